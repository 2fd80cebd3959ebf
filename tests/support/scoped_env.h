#pragma once

#include "l10n/app_localizations.h"

#include <QByteArray>

#include <ctime>
#include <memory>

namespace lumaret::test {

// Makes `language` the catalogue of l10n::tr() until the end of the scope.
class ScopedLanguage final {
public:
    explicit ScopedLanguage(const QString &language)
        : _previous(lookupAppLocalizations(l10n::tr().localeName)),
          _current(lookupAppLocalizations(language))
    {
        l10n::setTr(*_current);
    }
    ~ScopedLanguage() { l10n::setTr(*_previous); }

private:
    std::unique_ptr<AppLocalizations> _previous;
    std::unique_ptr<AppLocalizations> _current;
};

// Runs the scope in another local time zone (the process's TZ).
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const char *zone) : _previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        qputenv("TZ", _previous);
        tzset();
    }

private:
    QByteArray _previous;
};

}  // namespace lumaret::test
