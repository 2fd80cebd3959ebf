#pragma once

#include "services/base/service_address.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

namespace lumaret {

class PreferencesStore;

// The properties of one usage event, in the order they are sent. Values are bool, integers,
// double or QString; anything else is sent as its text.
using EventProperties = QList<std::pair<QString, QVariant>>;

// Anonymous usage events to the remote service ("/api/event"). Fire-and-forget: sending never
// waits, never fails and never reports anything; nothing is sent while statistics are off, in the
// screenshot-automation mode, or when no service address is configured. UI thread only; each
// event travels on the UI thread's event loop with its own network client and connection.
class Telemetry final : public QObject {
    Q_OBJECT
public:
    static constexpr char kEnabledKey[] = "stats.enabled";
    static constexpr char kLaunchedKey[] = "stats.launched";
    static constexpr int kConnectTimeoutMs = 10'000;
    static constexpr int kReplyTimeoutMs = 15'000;

    struct Setup {
        std::unique_ptr<PreferencesStore> preferences;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        bool snapshotMode = false;
        // Tests shorten the two limits.
        int connectTimeoutMs = kConnectTimeoutMs;
        int replyTimeoutMs = kReplyTimeoutMs;
    };

    explicit Telemetry(Setup setup, QObject *parent = nullptr);
    ~Telemetry() override;

    // The process's instance, made at the first call from the user's preferences, the process
    // environment and the screenshot settings.
    static Telemetry &instance();

    // enabled = preference `stats.enabled`, true when absent.
    void load();
    bool enabled() const { return _enabled; }
    // Uses the switch at once, then stores it; throws PreferencesError when the store cannot save
    // it, the switch staying as set for the rest of the run.
    void setEnabled(bool value);
    // Records the first launch in `stats.launched` (throws PreferencesError when that cannot be
    // saved, before anything is sent), then sends "lancement".
    void launch();

    // Sends one event and returns at once.
    void send(const QString &name, const EventProperties &properties);
    // Sends only when `key` was not used by sendOnce before in this run. Returns whether it was
    // new (whether or not statistics are on).
    bool sendOnce(const QString &key, const QString &name, const EventProperties &properties);

    // "mac_app_store" when APP_SANDBOX_CONTAINER_ID is set, else "site".
    QString source() const { return _source; }
    // Events posted and not yet answered, failed or timed out.
    int inFlight() const { return _inFlight; }

    // The request body: {"name": ..., "properties": {...properties, source, version,
    // plateforme}}, UTF-8 JSON; a property named like a fixed one is replaced in its place.
    static QByteArray eventBody(const QString &name, const EventProperties &properties,
                                const QString &source);
    // The operating system's locale name, up to its first ".": LC_ALL, LC_MESSAGES or LANG,
    // the first that is set and not empty; Qt's system locale name otherwise.
    static QString systemLocaleName(const QProcessEnvironment &environment);

Q_SIGNALS:
    // One posted event has come to its end (answered, failed or timed out).
    void postSettled();

private:
    void _post(const QString &name, const EventProperties &properties);
    void settle();

    std::unique_ptr<PreferencesStore> _preferences;
    ServiceAddress _address;
    QProcessEnvironment _environment;
    QString _source;
    bool _snapshotMode;
    int _connectTimeoutMs;
    int _replyTimeoutMs;
    bool _enabled = true;
    QSet<QString> _once;
    int _inFlight = 0;
};

}  // namespace lumaret
