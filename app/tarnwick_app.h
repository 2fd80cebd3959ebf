#pragma once

#include "services/base/snapshot_settings.h"
#include "theme.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace lumaret {

class LocaleController;
class ModalHost;
class SnackBarHost;

// The application's root widget. Installs the light or dark theme (dark with ZQ_DARK, else as the
// desktop's own palette is), keeps l10n::tr() and Qt's own texts in the language shown, and
// holds the home screen inside the capture boundary (named kSnapshotKey), together with the
// window's dialog and snack-bar hosts so that captures include them. When the language shown
// changes, the home screen is made again from scratch. With ZQ_SIZE the boundary has exactly that
// size, at the top-left corner; otherwise it fills the root. UI thread only.
class TarnwickApp final : public QWidget {
    Q_OBJECT
public:
    // Makes a fresh home screen as a child of `parent`.
    using HomeFactory = std::function<QWidget *(QWidget *parent)>;

    // `locale` must outlive the root. Without a factory the home is an empty page.
    TarnwickApp(LocaleController &locale, SnapshotSettings snapshot, HomeFactory home = {},
                QWidget *parent = nullptr);

    QWidget *boundary() const { return _boundary; }
    QWidget *home() const { return _home; }
    ModalHost *modalHost() const { return _modalHost; }
    SnackBarHost *snackBars() const { return _snackBars; }
    // The catalogue language shown now.
    QString shownLocale() const { return _shownLocale; }
    Brightness brightness() const { return _brightness; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void placeBoundary();

    LocaleController &_locale;
    SnapshotSettings _snapshot;
    HomeFactory _makeHome;
    Brightness _brightness;
    QWidget *_boundary;
    QPointer<QWidget> _home;
    ModalHost *_modalHost;
    SnackBarHost *_snackBars;
    QString _shownLocale;
};

// The desktop's appearance before the application's theme replaces its palette: dark when its
// window colour is dark. Read once per process.
Brightness systemBrightness();

}  // namespace lumaret
