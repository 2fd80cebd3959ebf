#include "tarnwick_app.h"

#include "l10n/app_localizations.h"
#include "l10n/qt_translations.h"
#include "locale_controller.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/ui_base.h"

#include <QApplication>
#include <QPainter>

namespace lumaret {

namespace {

// The capture boundary: paints the theme's background so that every capture is opaque.
class SnapshotBoundary final : public ThemedWidget {
public:
    explicit SnapshotBoundary(QWidget *parent) : ThemedWidget(parent)
    {
        setObjectName(QString::fromLatin1(kSnapshotKey));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), colors().background);
    }
};

QWidget *emptyHome(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("homeScreen"));
    return page;
}

}  // namespace

Brightness systemBrightness()
{
    static const Brightness brightness =
        QApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::Dark
                                                                          : Brightness::Light;
    return brightness;
}

TarnwickApp::TarnwickApp(LocaleController &locale, SnapshotSettings snapshot, HomeFactory home,
                         QWidget *parent)
    : QWidget(parent),
      _locale(locale),
      _snapshot(std::move(snapshot)),
      _makeHome(home ? std::move(home) : emptyHome),
      _brightness(_snapshot.snapshotDark ? Brightness::Dark : systemBrightness())
{
    setObjectName(QStringLiteral("appRoot"));
    setWindowTitle(QStringLiteral("Lumaret"));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        installTheme(*app, buildTheme(_brightness));
    _boundary = new SnapshotBoundary(this);
    _modalHost = new ModalHost(_boundary);
    _snackBars = new SnackBarHost(_boundary);
    connect(&_locale, &LocaleController::valueChanged, this, &TarnwickApp::rebuild);
    rebuild();
    placeBoundary();
}

void TarnwickApp::rebuild()
{
    const QString locale = _locale.locale();
    l10n::setTr(*lookupAppLocalizations(locale));
    // A new choice that resolves to the language already shown keeps the home screen's state.
    if (_home && locale == _shownLocale)
        return;
    _shownLocale = locale;
    QLocale::setDefault(QLocale(locale));
    installQtTranslations(locale);
    // A passing notice was written in the language left: it goes with the page that showed it.
    _snackBars->hideCurrent();
    delete _home;
    _home = _makeHome(_boundary);
    _home->setGeometry(_boundary->rect());
    _home->show();
    // The dialogs stay above the page that replaces the old one.
    _modalHost->raise();
}

void TarnwickApp::placeBoundary()
{
    const QSize size = _snapshot.snapshotSize.value_or(this->size());
    _boundary->setGeometry(QRect(QPoint(0, 0), size));
    if (_home)
        _home->setGeometry(_boundary->rect());
}

void TarnwickApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBoundary();
}

void TarnwickApp::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppColorsX::c(this).background);
}

}  // namespace lumaret
