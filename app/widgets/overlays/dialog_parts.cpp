/*
 * Builds the parts that dialogs are put together from. The functions keep no state between calls,
 * and the widgets they create have no parent yet, so the caller has to put them in a layout or
 * give them an owner. The head gets its title from the same function that a dialog without a glyph
 * can call directly.
 */
#include "dialog_parts.h"

#include "theme.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/ui_base.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

// `icon` must not be null: the new glyph is stored through it before it goes into the layout.
QWidget *dialogHeader(Glyph glyph, const QString &title, GlyphIcon **icon)
{
    auto *head = new QWidget;
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    *icon = new GlyphIcon(glyph, 26);
    column->addWidget(*icon, 0, Qt::AlignHCenter);
    QLabel *label = makeDialogTitle(title);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return head;
}

QLabel *makeDialogTitle(const QString &title, qreal size)
{
    QLabel *label = makeLabel(title, uiFont(size, 700));
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("dialogTitle"));
    return label;
}

QLineEdit *makePasswordField(const QString &hint)
{
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(hint);
    // U+2022 in place of the style's own mask character.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    // 36 device pixels at ratio 2 make an 18 by 18 logical picture, so the 16 by 16 glyph at (1,
    // 1) keeps 1 unit clear on each side.
    QPixmap key(QSize(36, 36));
    key.setDevicePixelRatio(2);
    key.fill(Qt::transparent);
    {
        // The painter has its own block so that it has ended before the pixmap is copied into the
        // icon.
        QPainter painter(&key);
        painter.setRenderHint(QPainter::Antialiasing);
        paintGlyph(painter, Glyph::Lock, QRectF(1, 1, 16, 16), QColor(0x8E, 0x8E, 0x93));
    }
    field->addAction(QIcon(key), QLineEdit::LeadingPosition);
    return field;
}

void setDangerLook(QPushButton *button, const QColor &danger)
{
    // name() alone drops the alpha, so the two translucent colours of the disabled state are
    // written as #AARRGGBB. An alpha of 70 out of 255 leaves the background about 27 % opaque.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(danger.name(), danger.darker(110).name(),
                                   QColor(danger.red(), danger.green(), danger.blue(), 70)
                                       .name(QColor::HexArgb),
                                   QColor(255, 255, 255, 200).name(QColor::HexArgb)));
}

QWidget *dialogActions(QWidget *cancel, QWidget *confirm)
{
    auto *row = new QWidget;
    // Labels that do not fit side by side in a long language go one above the other.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask the row for its height at a given width, and
    // a second line of buttons would get no room.
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
    auto *layout = new FlowLayout(row, 8);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setAlignment(Qt::AlignRight);
    layout->addWidget(cancel);
    layout->addWidget(confirm);
    return row;
}

}  // namespace lumaret
