/*
 * Checks which texts are accepted as the address of a service and where that address is looked up.
 * A table feeds single texts to the parser and compares the normalised URL, or the refusal. The
 * other tests build the address from stored preferences and a process environment, then ask for
 * endpoints by path.
 */
#include "services/base/preferences.h"
#include "services/base/service_address.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// expected is the URL after normalising, or nullopt when the text must be refused.
struct AddressCase {
    const char *name;
    QString text;
    std::optional<QString> expected;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServiceAddressParse : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServiceAddressParse, KeepsOnlySafeAddresses)
{
    const std::optional<QUrl> url = ServiceAddress::parse(GetParam().text);
    // Stops here on a mismatch, so that expected is dereferenced below only when it holds a value.
    ASSERT_EQ(url.has_value(), GetParam().expected.has_value());
    if (url) {
        EXPECT_EQ(url->toString(), *GetParam().expected);
    }
}

// In these rows plain http passes only towards the machine itself, and the host counts as a whole:
// a name that merely begins like a loopback address is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceAddressParse,
    ::testing::Values(
        AddressCase{"Https", "https://stats.example.org", "https://stats.example.org"},
        AddressCase{"TrailingSlashesGo", "https://stats.example.org:8443//",
                    "https://stats.example.org:8443"},
        AddressCase{"PathPrefixKept", "https://example.org/lumaret/", "https://example.org/lumaret"},
        AddressCase{"HttpToLocalhost", "http://localhost:8080", "http://localhost:8080"},
        AddressCase{"HttpToLoopbackV4", "http://127.0.0.1:9", "http://127.0.0.1:9"},
        AddressCase{"HttpToLoopbackV6", "http://[::1]:9", "http://[::1]:9"},
        AddressCase{"HttpElsewhereRefused", "http://example.org", std::nullopt},
        AddressCase{"HttpToLookalikeRefused", "http://127.0.0.1.example.org", std::nullopt},
        AddressCase{"Empty", "", std::nullopt},
        AddressCase{"OtherScheme", "file:///etc/passwd", std::nullopt},
        AddressCase{"UserInfoRefused", "https://user:pw@example.org", std::nullopt},
        AddressCase{"QueryRefused", "https://example.org?x=1", std::nullopt},
        AddressCase{"NoHost", "https://", std::nullopt}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

TEST(ServiceAddress, TheEnvironmentReplacesThePreferenceEvenWhenEmpty)
{
    MemoryPreferences preferences;
    preferences.setValue(ServiceAddress::kPreferenceKey, QStringLiteral("https://a.example"));
    EXPECT_EQ(ServiceAddress(preferences, {}).endpoint(QStringLiteral("/api/event"))->toString(),
              "https://a.example/api/event");

    QProcessEnvironment env;
    // The slash at the end must go before the path is joined, or the endpoint would hold two in a
    // row.
    env.insert(ServiceAddress::kEnvironmentVariable, QStringLiteral("http://127.0.0.1:5000/"));
    EXPECT_EQ(ServiceAddress(preferences, env).endpoint(QStringLiteral("/api/ai"))->toString(),
              "http://127.0.0.1:5000/api/ai");

    // Set but empty differs from unset: the stored preference is not fallen back on, which leaves
    // no base at all.
    env.insert(ServiceAddress::kEnvironmentVariable, QString());
    EXPECT_FALSE(ServiceAddress(preferences, env).base());
}

TEST(ServiceAddress, NothingConfiguredMeansNoService)
{
    MemoryPreferences preferences;
    EXPECT_FALSE(ServiceAddress(preferences, {}).endpoint(QStringLiteral("/api/event")));
}

}  // namespace
}  // namespace lumaret
