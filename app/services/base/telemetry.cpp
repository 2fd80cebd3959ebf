/*
 * Turns usage events into JSON posts that finish on their own. Events pass through send(), which
 * applies the switch and the snapshot mode, then _post(), which hands the body to a network client
 * owned by this object; the reply's finished signal ends in settle(). The switch starts as true,
 * so load() has to run before launch() or send() for a stored refusal to count.
 */
#include "telemetry.h"

#include "services/base/preferences.h"
#include "services/base/snapshot_settings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace lumaret {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kVersion[] = "1.9.2";
constexpr char kPlatform[] = "linux";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Kept apart from the signed case so that values above the signed 64-bit maximum stay
        // positive.
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return utf8(value.toString());
    }
}

}  // namespace

// Members are built in the order the header declares them: _address reads setup.environment before
// _environment takes it over by move, and _source then has to ask the member, not the emptied
// setup.
Telemetry::Telemetry(Setup setup, QObject *parent)
    : QObject(parent),
      _preferences(setup.preferences ? std::move(setup.preferences)
                                     : std::make_unique<SettingsPreferences>()),
      _address(*_preferences, setup.environment),
      _environment(std::move(setup.environment)),
      _source(_environment.contains(QStringLiteral("APP_SANDBOX_CONTAINER_ID"))
                  ? QStringLiteral("mac_app_store")
                  : QStringLiteral("site")),
      _snapshotMode(setup.snapshotMode),
      _connectTimeoutMs(setup.connectTimeoutMs),
      _replyTimeoutMs(setup.replyTimeoutMs)
{
}

Telemetry::~Telemetry() = default;

Telemetry &Telemetry::instance()
{
    // The application object owns the instance; the QPointer turns null when it is deleted, so a
    // later call makes a new one instead of returning a dangling reference.
    static QPointer<Telemetry> telemetry;
    if (!telemetry) {
        Setup setup;
        setup.snapshotMode = SnapshotSettings::current().modeOn();
        telemetry = new Telemetry(std::move(setup), QCoreApplication::instance());
    }
    return *telemetry;
}

void Telemetry::load()
{
    const QVariant stored = _preferences->value(QString::fromLatin1(kEnabledKey));
    _enabled = stored.isValid() ? stored.toBool() : true;
}

void Telemetry::setEnabled(bool value)
{
    _enabled = value;
    keepValue(*_preferences, QString::fromLatin1(kEnabledKey), value);
}

void Telemetry::launch()
{
    const QString key = QString::fromLatin1(kLaunchedKey);
    const bool first = !_preferences->value(key).toBool();
    // Recorded even while statistics are off: after a first launch with the switch off, a later
    // launch with it on reports "premier" as false.
    if (first)
        keepValue(*_preferences, key, true);
    send(QStringLiteral("lancement"),
         {{QStringLiteral("premier"), first},
          {QStringLiteral("langue"), systemLocaleName(_environment)}});
}

void Telemetry::send(const QString &name, const EventProperties &properties)
{
    if (!_enabled || _snapshotMode)
        return;
    _post(name, properties);
}

bool Telemetry::sendOnce(const QString &key, const QString &name,
                         const EventProperties &properties)
{
    if (_once.contains(key))
        return false;
    // The key is used up before send() looks at the switch, so an event dropped while statistics
    // are off is not sent by a later call with the same key.
    _once.insert(key);
    send(name, properties);
    return true;
}

QByteArray Telemetry::eventBody(const QString &name, const EventProperties &properties,
                                const QString &source)
{
    Json props = Json::object();
    for (const auto &[key, value] : properties)
        props[utf8(key)] = toJson(value);
    // Set after the caller's properties, so the fixed values win over any of the same name.
    props["source"] = utf8(source);
    props["version"] = kVersion;
    props["plateforme"] = kPlatform;
    Json body = Json::object();
    body["name"] = utf8(name);
    body["properties"] = std::move(props);
    // Invalid UTF-8 becomes U+FFFD; the default handler would throw here.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString Telemetry::systemLocaleName(const QProcessEnvironment &environment)
{
    QString name;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = environment.value(QString::fromLatin1(variable));
        if (!name.isEmpty())
            break;
    }
    if (name.isEmpty())
        name = QLocale::system().name();
    // "fr_FR.UTF-8" gives "fr_FR"; a name without a dot, such as "C", stays whole.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

void Telemetry::_post(const QString &name, const EventProperties &properties)
{
    const std::optional<QUrl> url = _address.endpoint(QStringLiteral("/api/event"));
    if (!url)
        return;
    // A client of its own per event: a fresh connection, and nothing shared between events.
    auto *client = new QNetworkAccessManager(this);
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    QNetworkReply *reply = client->post(request, eventBody(name, properties, _source));
    ++_inFlight;

    // Connecting and sending are bounded by one limit, the reply by the other.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Starting the running timer again replaces its deadline: with the default limits, up to 10 s
    // until the request is sent, then up to 15 s more for the reply.
    connect(reply, &QNetworkReply::requestSent, limit,
            [limit, ms = _replyTimeoutMs] { limit->start(ms); });
    connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->readAll(); });
    // abort() also ends in finished, so a timeout settles the count the same way as an answer. An
    // aborted reply is already closed, hence the isOpen() check. Deletion is deferred because the
    // reply is still emitting; the timer goes with it as its child.
    connect(reply, &QNetworkReply::finished, this, [this, client, reply] {
        if (reply->isOpen())
            reply->readAll();
        reply->deleteLater();
        client->deleteLater();
        settle();
    });
    limit->start(_connectTimeoutMs);
}

void Telemetry::settle()
{
    // Lowered before the signal, so that slots see the new inFlight().
    --_inFlight;
    Q_EMIT postSettled();
}

}  // namespace lumaret
