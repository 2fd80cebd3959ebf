/*
 * Fetches a small JSON feed, compares the version it offers with the running one and tells the
 * user through a signal. A check goes from startCheck, which vets the stored address, to
 * onFeedData, which gathers the reply under a size bound, and ends in onFeedFinished, which parses
 * it and announces the result. The reply pointer doubles as the "check in progress" state, so one
 * check runs at a time. Background checks take the same path but stay silent unless a newer
 * version is found.
 */
#include "updater.h"

#include "l10n/app_localizations.h"
#include "services/base/bounded_json.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVersionNumber>

#include <stdexcept>
#include <utility>

namespace lumaret {

namespace {

const QString kAutoCheckKey = QStringLiteral("updates.autoCheck");
const QString kAutoDownloadKey = QStringLiteral("updates.autoDownload");
const QString kLastCheckKey = QStringLiteral("updates.lastCheck");
const QString kFeedKey = QStringLiteral("updates.feed");
const QString kAppName = QStringLiteral("Lumaret");
// A transfer timeout counts time without any bytes moving, so a slow but steady reply may take
// longer than this in all.
constexpr int kFeedTimeoutMs = 15000;
constexpr qint64 kAutomaticIntervalSecs = 24 * 60 * 60;

bool isLoopback(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// An address the updater may fetch, or an empty URL.
QUrl acceptedFeedUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return url;
    if (scheme == QLatin1String("http") && isLoopback(url.host()))
        return url;
    return {};
}

// A flag that was never written reads as off, so nothing is fetched automatically until the user
// turns checking on.
bool readFlag(const PreferencesStore &store, const QString &key)
{
    const QVariant v = store.value(key);
    return v.isValid() && v.toBool();
}

// The member `name` of a feed when it is a text, else an empty text.
QString feedText(const nlohmann::ordered_json &feed, const char *name)
{
    const auto member = feed.find(name);
    if (member == feed.end() || !member->is_string())
        return {};
    return QString::fromStdString(member->get_ref<const std::string &>());
}

}  // namespace

QString newerFeedVersion(const QByteArray &document, const QString &current, QString *url)
{
    // Only the two members read are built; the rest of the text is checked and let go.
    const nlohmann::ordered_json feed =
        parseBoundedJson(document, nullptr, kMaxJsonDepth, JsonKeep{{"version", "url"}, 16});
    if (!feed.is_object())
        throw std::runtime_error("the feed is not a JSON object");
    const QString version = feedText(feed, "version");
    qsizetype suffix = 0;
    const QVersionNumber offered = QVersionNumber::fromString(version, &suffix);
    // The suffix index is where the numeric part stops, so the whole text must be digits and dots.
    // "1.2.3-beta" stops at 5 of 10 characters and is refused.
    if (offered.isNull() || suffix != version.size())
        throw std::runtime_error("the feed names no valid version");
    // Segments compare as numbers, so 1.10.0 is newer than 1.9.0. An equal or older offer is a
    // normal outcome, told apart from a bad feed by the empty return instead of an exception.
    if (offered <= QVersionNumber::fromString(current))
        return {};
    const QString link = feedText(feed, "url");
    // A link that is not https is dropped without failing the check; the newer version is then
    // announced without an address.
    if (url)
        *url = QUrl(link).scheme() == QLatin1String("https") ? link : QString();
    return version;
}

Updater::Updater(std::unique_ptr<PreferencesStore> store, QObject *parent)
    : QObject(parent), _store(std::move(store)), _network(new QNetworkAccessManager(this))
{
    // Redirects are not followed, because their target would not have passed acceptedFeedUrl. A
    // 3xx answer therefore ends as a failed check in onFeedFinished.
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Updater::~Updater() = default;

void Updater::start()
{
    if (!automaticallyChecksForUpdates())
        return;
    const auto last = lastUpdateCheckDate();
    // A last check 23 hours ago is 82800 seconds old, below 86400, so nothing is fetched. A
    // missing or unreadable date counts as due.
    if (!last || last->secsTo(QDateTime::currentDateTimeUtc()) >= kAutomaticIntervalSecs)
        startCheck(false);
}

void Updater::checkForUpdates()
{
    startCheck(true);
}

bool Updater::automaticallyChecksForUpdates() const
{
    return readFlag(*_store, kAutoCheckKey);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    keepValue(*_store, kAutoCheckKey, on);
}

bool Updater::automaticallyDownloadsUpdates() const
{
    return readFlag(*_store, kAutoDownloadKey);
}

void Updater::setAutomaticallyDownloadsUpdates(bool on)
{
    keepValue(*_store, kAutoDownloadKey, on);
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const
{
    const QDateTime when =
        QDateTime::fromString(_store->value(kLastCheckKey).toString(), Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

void Updater::startCheck(bool userInitiated)
{
    // This test comes before the feed buffer and flag are reset, since a running check is still
    // using both. The early returns here do not emit checkFinished, as no fetch was started.
    if (checkInProgress()) {
        announce(userInitiated, l10n::tr().updatesBusy());
        return;
    }
    const QString feed = _store->value(kFeedKey).toString().trimmed();
    if (feed.isEmpty()) {
        announce(userInitiated, l10n::tr().updatesNoSource());
        return;
    }
    const QUrl url = acceptedFeedUrl(feed);
    if (url.isEmpty()) {
        announce(userInitiated, l10n::tr().updatesBadSource());
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kFeedTimeoutMs);
    _feed.clear();
    _feedTooLarge = false;
    _reply = _network->get(request);
    // The reply's own buffer stays small: what arrives is taken out as it comes.
    _reply->setReadBufferSize(64 * 1024);
    connect(_reply, &QNetworkReply::readyRead, this, &Updater::onFeedData);
    connect(_reply, &QNetworkReply::finished, this,
            [this, userInitiated] { onFeedFinished(userInitiated); });
}

void Updater::onFeedData()
{
    QNetworkReply *reply = _reply.data();
    if (!reply || _feedTooLarge)
        return;
    // One byte past the bound is enough to know the reply is too long.
    _feed += reply->read(kMaxFeedBytes + 1 - _feed.size());
    if (_feed.size() > kMaxFeedBytes) {
        // Set before abort(), because abort() makes the reply emit finished: onFeedFinished then
        // sees the flag, and its own call to onFeedData returns at once.
        _feedTooLarge = true;
        _feed.clear();
        _feed.squeeze();
        reply->abort();
    }
}

void Updater::onFeedFinished(bool userInitiated)
{
    QNetworkReply *reply = _reply.data();
    if (!reply)
        return;
    // Takes out bytes still in the reply's buffer, which may not have been announced by a last
    // readyRead. It must run before _reply is cleared, as onFeedData reads through that pointer.
    onFeedData();
    // Cleared before any signal goes out, so a listener sees no check in progress and may start
    // another. The reply object itself lives on until the event loop deletes it, which keeps the
    // reads below valid.
    _reply.clear();
    reply->deleteLater();
    const QByteArray feed = std::exchange(_feed, {});
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (_feedTooLarge) {
        announce(userInitiated, l10n::tr().updatesTooLarge());
        Q_EMIT checkFinished();
        return;
    }
    // A local file has no HTTP status, so the attribute converts to 0 and is accepted; over HTTP
    // only 200 will do.
    if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        announce(userInitiated, l10n::tr().updatesFailed());
        Q_EMIT checkFinished();
        return;
    }
    // Stored before parsing: a feed that answered with an invalid document still counts as
    // checked, and the next automatic check waits a full day.
    _store->setValue(kLastCheckKey,
                     QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    try {
        QString link;
        const QString version =
            newerFeedVersion(feed, QStringLiteral(LUMARET_VERSION), &link);
        if (version.isEmpty())
            announce(userInitiated,
                     l10n::tr().updatesUpToDate(kAppName, QStringLiteral(LUMARET_VERSION)));
        else
            // A newer version is worth telling about even when the check ran by itself.
            announce(true, link.isEmpty()
                               ? l10n::tr().updatesAvailable(kAppName, version)
                               : l10n::tr().updatesAvailableAt(kAppName, version, link));
    } catch (const std::runtime_error &) {
        announce(userInitiated, l10n::tr().updatesFailed());
    }
    Q_EMIT checkFinished();
}

void Updater::announce(bool userInitiated, const QString &text)
{
    if (userInitiated)
        Q_EMIT notice(text);
}

}  // namespace lumaret
