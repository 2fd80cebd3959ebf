#pragma once

#include "services/base/preferences.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumaret {

// The software updater: the automatic-check and automatic-download flags and the time of the last
// check live in the preferences; a check reads the feed address from the preference "updates.feed"
// and fetches a small JSON document {"version": "x.y.z", "url": "..."} from it (at most
// kMaxFeedBytes: a longer reply fails the check). Updates are never
// installed here: a newer version is announced through `notice` with its address. Feeds are
// accepted over https, from a local file, or over http only from the loopback host.
// UI thread only; the fetch runs asynchronously and nothing waits for it.
class Updater final : public QObject {
    Q_OBJECT
public:
    explicit Updater(std::unique_ptr<PreferencesStore> store, QObject *parent = nullptr);
    ~Updater() override;

    // Starts the updater: with automatic checking on, checks in the background when the last
    // check is a day old or more.
    void start();
    // A check the user asked for: every outcome is announced through `notice`.
    void checkForUpdates();
    bool checkInProgress() const { return !_reply.isNull(); }

    // The setters save at once: the choice holds for the run either way, and PreferencesError
    // says when it could not be saved.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);
    // The time the feed last answered, or none when no check ever succeeded.
    std::optional<QDateTime> lastUpdateCheckDate() const;

Q_SIGNALS:
    // A short text for the user, shown without blocking.
    void notice(const QString &text);
    void checkFinished();

private:
    void startCheck(bool userInitiated);
    void onFeedData();
    void onFeedFinished(bool userInitiated);
    void announce(bool userInitiated, const QString &text);

    std::unique_ptr<PreferencesStore> _store;
    QNetworkAccessManager *_network = nullptr;
    QPointer<QNetworkReply> _reply;
    // What the feed sent so far, never more than kMaxFeedBytes.
    QByteArray _feed;
    bool _feedTooLarge = false;
};

// The most a feed's reply may hold. A real feed is a few hundred bytes; anything past this is
// refused while it arrives, so that a reply without end never grows the window.
inline constexpr qint64 kMaxFeedBytes = 1024 * 1024;

// The version of the feed document when it is newer than `current`, else an empty text.
// Throws std::runtime_error with a short reason when the document is not a valid feed (whatever
// its shape, it is read in time and memory linear in its size).
QString newerFeedVersion(const QByteArray &document, const QString &current, QString *url);

}  // namespace lumaret
