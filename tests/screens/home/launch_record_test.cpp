// What the start-up says about preferences that cannot be saved.
#include "l10n/app_localizations.h"
#include "main.h"
#include "services/base/telemetry.h"
#include "support/failing_preferences.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::SharedPreferences;

// The expected sentences are English, while the catalogue set through l10n::setTr is shared by the
// whole process. Each test therefore switches it before running and puts French back afterwards,
// so the language does not leak into tests that run later.
class LaunchRecordTest : public ::testing::Test {
protected:
    void SetUp() override { l10n::setTr(*lookupAppLocalizations(u"en")); }
    void TearDown() override { l10n::setTr(*lookupAppLocalizations(u"fr")); }
};

// Every start where the preferences cannot be saved says so once, whether or not this launch has
// anything to write.
TEST_F(LaunchRecordTest, EveryStartWhosePreferencesCannotBeSavedSaysItOnce)
{
    struct Case {
        const char *name;
        bool launchedBefore;
        bool failing;
        bool said;
    };
    const Case cases[] = {
        {"first launch, writable folder", false, false, false},
        {"first launch, read-only folder", false, true, true},
        {"earlier settings, read-only folder", true, true, true},
        {"earlier settings, writable folder", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<SharedPreferences::State>();
        if (c.launchedBefore) {
            // The seeds go straight into the shared map, before failing is set and before load()
            // reads it, so the read-only row with earlier settings still finds them.
            state->values.insert(QString::fromLatin1(Telemetry::kLaunchedKey), true);
            state->values.insert(QStringLiteral("ui.locale"), QStringLiteral("fr"));
        }
        state->failing = c.failing;
        Telemetry::Setup setup;
        setup.preferences = std::make_unique<SharedPreferences>(state);
        setup.environment = QProcessEnvironment();
        Telemetry telemetry(std::move(setup));
        telemetry.load();
        // The first SharedPreferences was moved into telemetry along with setup, so a second one
        // is opened over the same state. Both see the same values and the same failing flag.
        const SharedPreferences opened(state);

        const std::optional<PreferencesError> unsaved = recordLaunch(telemetry, opened);
        EXPECT_EQ(unsaved.has_value(), c.said);
        // The launch is recorded for the run either way.
        EXPECT_EQ(state->values.value(QString::fromLatin1(Telemetry::kLaunchedKey)), true);
        // The empty first argument means no file was kept aside, which leaves the failed save as
        // the one possible notice.
        const QStringList notices = preferenceNotices(QString(), unsaved);
        if (c.said) {
            // An ASSERT rather than an EXPECT, because first() must not be called on an empty
            // list.
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices.first(),
                      "Settings can't be saved (disk full in /home/anna/.config/Lumaret): changes "
                      "last until Lumaret closes.");
        } else {
            EXPECT_TRUE(notices.isEmpty());
        }
    }
}

TEST_F(LaunchRecordTest, AFileKeptAsideAndAFolderThatCannotBeWrittenAreBothSaid)
{
    const QStringList notices = preferenceNotices(
        QStringLiteral("/home/anna/.config/Lumaret/Lumaret.conf.bad-20261217-120000"),
        PreferencesError("read-only", EROFS, QStringLiteral("/home/anna/.config/Lumaret")));
    // The order counts as well as the number: the file kept aside comes first, the folder that
    // cannot be written second.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[0].contains(u"Lumaret.conf.bad-20261217-120000"));
    EXPECT_TRUE(notices[1].startsWith(u"Settings can't be saved (")) << notices[1].toStdString();
}

}  // namespace
}  // namespace lumaret
