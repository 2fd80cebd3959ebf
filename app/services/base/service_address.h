#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaret {

class PreferencesStore;

// Where the remote service lives: the preference `service.baseAddress`, replaced by the
// environment variable `LUMARET_SERVICE_URL` when that is set (even to an empty text). Only an
// https address, or an http address of this computer (loopback), is used; anything else, like an
// empty text, means there is no service and nothing may connect.
class ServiceAddress final {
public:
    static constexpr char kPreferenceKey[] = "service.baseAddress";
    static constexpr char kEnvironmentVariable[] = "LUMARET_SERVICE_URL";

    // `preferences` must outlive this object. Reads happen on each call, on the caller's thread.
    explicit ServiceAddress(const PreferencesStore &preferences,
                            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // The base address (scheme, host, optional port and path, no trailing slash), or nullopt.
    std::optional<QUrl> base() const;
    // base() followed by `path` (which starts with "/"), or nullopt without a service.
    std::optional<QUrl> endpoint(const QString &path) const;

    // The usable base address in `text`, or nullopt: https, or http to a loopback host; no user
    // name, query or fragment.
    static std::optional<QUrl> parse(const QString &text);

private:
    const PreferencesStore &_preferences;
    QProcessEnvironment _environment;
};

}  // namespace lumaret
