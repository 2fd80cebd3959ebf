// Renders the shared components, a dialog and a snack bar in the light and the dark theme to
// PNG files at pixel ratio 2, to look at them without a screen:
//   QT_QPA_PLATFORM=offscreen build/bin/ui_gallery OUTPUT_FOLDER
#include "l10n/app_localizations.h"
#include "theme.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using namespace lumaret;

// Row 0 holds the category tiles and row 1 the icon tiles, with the loop index as the column. Both
// rows share the grid's columns, so the eleven glyphs reach two columns past the nine keys.
QWidget *tiles()
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    const QStringList keys = {QStringLiteral("sms"),      QStringLiteral("whatsapp"),
                              QStringLiteral("calls"),    QStringLiteral("contacts"),
                              QStringLiteral("notes"),    QStringLiteral("calendar"),
                              QStringLiteral("safari"),   QStringLiteral("photos"),
                              QStringLiteral("unknown")};
    for (int i = 0; i < keys.size(); ++i)
        grid->addWidget(new CategoryTile(keys[i], 40), 0, i);
    const QList<Glyph> glyphs = {Glyph::Info,  Glyph::Warning,  Glyph::Error,  Glyph::CheckCircle,
                                 Glyph::Close, Glyph::Lock,     Glyph::LockOpen, Glyph::Copy,
                                 Glyph::Search, Glyph::Smartphone, Glyph::Refresh};
    // The hex colour is read as a QRgb, whose alpha this QColor constructor ignores: red 0A, green
    // 84, blue FF.
    for (int i = 0; i < glyphs.size(); ++i)
        grid->addWidget(new IconTile(glyphs[i], QColor(0xFF0A84FF), 32), 1, i);
    return box;
}

// Returns a widget without a parent, so the caller owns it. Widgets added to the layouts become
// children of root and go with it when main deletes it.
QWidget *page()
{
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(new PageHeader(QStringLiteral("Backups on this computer"),
                                     QStringLiteral("3 backups · 41.2 GB"),
                                     {makeButton(QStringLiteral("Refresh"), ButtonKind::Outlined),
                                      makeButton(QStringLiteral("Back up now"),
                                                 ButtonKind::Filled)}));
    column->addWidget(new SectionLabel(QStringLiteral("Device")));
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    // No margins of its own: the Panel below is given the 16 and 8 pixels to keep around the rows.
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    rowsLayout->addWidget(new KeyValueRow(QStringLiteral("Model"), QStringLiteral("iPhone 13"), false));
    rowsLayout->addWidget(new KeyValueRow(QStringLiteral("iOS"), QStringLiteral("17.4.1"), true));
    auto *meterRow = new QHBoxLayout;
    meterRow->addWidget(new StatusDot(true, false, QStringLiteral("Connected")));
    meterRow->addWidget(new StatusDot(false, true, QStringLiteral("Locked")));
    meterRow->addWidget(new StatusDot(false, false, QStringLiteral("Offline")));
    // The stretch of 1 gives the meter the width that the dots and switches leave over.
    meterRow->addWidget(new Meter(0.62, std::nullopt, 6), 1);
    auto *sw = new Switch;
    sw->setChecked(true);
    meterRow->addWidget(sw);
    meterRow->addWidget(new Switch);
    // Until this call meterRow belongs to no widget; here its dots, meter and switches become
    // children of rows.
    rowsLayout->addLayout(meterRow);
    column->addWidget(new Panel(rows, QMargins(16, 8, 16, 8)));
    column->addWidget(new Notice(Glyph::Info, QStringLiteral("Backups are kept in the folder you "
                                                             "choose. Encrypted backups also keep "
                                                             "passwords and health data."),
                                 false));
    column->addWidget(new Notice(Glyph::Warning, QStringLiteral("Turn off Find My before restoring."),
                                 true));
    auto *phones = new QHBoxLayout;
    phones->addWidget(new PhoneGlyph(64, true));
    phones->addWidget(new PhoneGlyph(64, false));
    // One with a share done, one without a value and one at 1.0, the full end.
    phones->addWidget(new PhoneProgress(0.45));
    phones->addWidget(new PhoneProgress(std::nullopt));
    phones->addWidget(new PhoneProgress(1.0));
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Password"));
    phones->addWidget(field);
    column->addLayout(phones);
    column->addWidget(tiles());
    column->addWidget(new EmptyState(new PhoneGlyph(56, false), QStringLiteral("No backups yet"),
                                     QStringLiteral("Connect your iPhone with a cable and back "
                                                    "it up to see it here."),
                                     makeButton(QStringLiteral("Choose folder"), ButtonKind::Text)));
    return root;
}

// Builds the content alone, without a parent; main passes it to ModalHost::open. Its buttons are
// connected to nothing here, as it is there to be looked at.
QWidget *dialog()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->addWidget(makeLabel(QStringLiteral("Unlock backup"), uiFont(17, 600)));
    layout->addWidget(new QLineEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeButton(QStringLiteral("Cancel"), ButtonKind::Text));
    auto *disabled = makeButton(QStringLiteral("Unlock"), ButtonKind::Filled);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    layout->addLayout(buttons);
    return content;
}

// Draws at twice the size: a 760 x 760 widget gives a 1520 x 1520 image. The device pixel ratio
// scales the painting to match; without it the widget would fill just the top left quarter.
bool save(QWidget *w, const QString &path)
{
    QImage image(w->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialised pixels, so it is cleared before the widget is drawn over
    // it.
    image.fill(Qt::transparent);
    w->render(&image);
    return image.save(path);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Counted after QApplication has removed the options it handles itself, such as -platform,
    // from argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
        // The theme goes in before page() runs, and the page is built afresh for each theme, so no
        // widget carries colours over from the other.
        installTheme(app, buildTheme(b));
        const QString name = b == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        QWidget *root = page();
        root->resize(760, 760);
        auto *modal = new ModalHost(root);
        auto *snacks = new SnackBarHost(root);
        root->show();
        // Handles the pending show and layout events, so that the picture has the widgets in their
        // places.
        QApplication::processEvents();
        // Nothing here creates the output folder; if it is missing, the save fails and the run
        // ends with 1.
        if (!save(root, out.filePath(name + QStringLiteral("_page.png"))))
            return 1;
        // Shown after the first picture, so _page.png has neither the snack bar nor the dialog.
        snacks->show(QStringLiteral("Screenshot saved: Conversation.png"),
                     SnackAction{QStringLiteral("Show"), {}});
        modal->open(dialog(), ModalOptions{}, {});
        QApplication::processEvents();
        if (!save(root, out.filePath(name + QStringLiteral("_overlays.png"))))
            return 1;
        delete root;
    }
    return 0;
}
