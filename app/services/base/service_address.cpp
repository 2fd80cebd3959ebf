/*
 * Turns a setting's text into a base URL or nothing: base() picks the source on each call, parse()
 * checks and normalises the text, and endpoint() appends to the result.
 */
#include "service_address.h"

#include "services/base/preferences.h"

#include <QRegularExpression>

namespace lumaret {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    // 127.0.0.0/8 and ::1, written the way QUrl gives hosts back.
    static const QRegularExpression ipv4Loopback(
        QStringLiteral("^127\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = ipv4Loopback.match(host);
    if (match.hasMatch()) {
        for (int i = 1; i <= 3; ++i) {
            if (match.captured(i).toInt() > 255)
                return false;
        }
        return true;
    }
    return host == u"::1";
}

}  // namespace

ServiceAddress::ServiceAddress(const PreferencesStore &preferences, QProcessEnvironment environment)
    : _preferences(preferences), _environment(std::move(environment))
{
}

std::optional<QUrl> ServiceAddress::base() const
{
    const QString variable = QString::fromLatin1(kEnvironmentVariable);
    // A variable that is set but unusable gives nullopt; the preference is not tried.
    if (_environment.contains(variable))
        return parse(_environment.value(variable));
    return parse(_preferences.value(QString::fromLatin1(kPreferenceKey)).toString());
}

std::optional<QUrl> ServiceAddress::endpoint(const QString &path) const
{
    std::optional<QUrl> url = base();
    if (url)
        url->setPath(url->path() + path);
    return url;
}

std::optional<QUrl> ServiceAddress::parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // An empty or relative text has no host and stops here.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && !(scheme == u"http" && isLoopbackHost(url.host())))
        return std::nullopt;
    QUrl clean = url;
    QString path = clean.path();
    // A path of /api// becomes /api, and / becomes empty, so endpoint("/v1") gives /api/v1 or /v1
    // without a doubled slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    clean.setPath(path);
    return clean;
}

}  // namespace lumaret
