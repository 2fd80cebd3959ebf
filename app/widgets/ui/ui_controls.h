#pragma once

#include <QAbstractButton>
#include <QPushButton>

#include "widgets/ui/ui_glyphs.h"

namespace lumaret {

// The three looks of a button that the application style sheet knows.
enum class ButtonKind { Filled, Outlined, Text };

void setButtonKind(QPushButton *button, ButtonKind kind);
QPushButton *makeButton(const QString &text, ButtonKind kind, QWidget *parent = nullptr);

// A borderless button that shows one glyph, in the palette's button-text colour unless given.
class GlyphButton final : public QAbstractButton {
public:
    GlyphButton(Glyph glyph, qreal glyphSize, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph;
    qreal _glyphSize;
    QColor _color;
};

// An on/off switch: a white thumb on a track in the success colour when on, otherwise the
// tertiary text colour at 45 % opacity. Checkable; toggled() reports the change.
class Switch final : public QAbstractButton {
public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace lumaret
