#pragma once

#include "widgets/ui/ui_glyphs.h"

#include <QColor>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lumaret {

// Pieces shared by the home screen's dialogs.

class GlyphIcon;

// A dialog's title (weight 700): it wraps onto further lines rather than being cut, whatever the
// language and however small the window, since the host gives a dialog the height its content
// needs at the width it has.
QLabel *makeDialogTitle(const QString &title, qreal size = 17);

// The dialog's head: a glyph at 26 above the title (size 17, weight 700). The dialog colours the
// glyph through *icon once its theme is known.
QWidget *dialogHeader(Glyph glyph, const QString &title, GlyphIcon **icon);

// A password field: characters hidden as "•", `hint` as placeholder, a key glyph in front.
QLineEdit *makePasswordField(const QString &hint);

// A filled button in the danger colour (the destructive action of a dialog).
void setDangerLook(QPushButton *button, const QColor &danger);

// The right-aligned row of a dialog's actions; they go on two lines when one is too narrow.
QWidget *dialogActions(QWidget *cancel, QWidget *confirm);

}  // namespace lumaret
