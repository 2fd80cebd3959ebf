#pragma once

#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_glyphs.h"

#include <optional>

namespace lumaret {

// Paints the tile of IconTile into a square box (list delegates draw tiles without widgets).
void paintIconTile(QPainter &painter, const QRectF &box, Glyph icon, const QColor &color);

// A rounded square with a vertical gradient of one colour and a white glyph in the middle.
class IconTile : public ThemedWidget {
public:
    IconTile(Glyph icon, const QColor &color, qreal size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _icon;
    QColor _color;
    qreal _size;
};

// The tile of a category key: its glyph and colour, a grey folder for an unknown key.
class CategoryTile final : public IconTile {
public:
    CategoryTile(const QString &category, qreal size, QWidget *parent = nullptr);
};

// A small dot and a label in one colour: success when on, orange when warn, else tertiary.
class StatusDot final : public ThemedWidget {
public:
    StatusDot(bool on, bool warn, const QString &label, QWidget *parent = nullptr);
    void set(bool on, bool warn, const QString &label);
    QString label() const { return _label; }
    QSize sizeHint() const override;
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _on;
    bool _warn;
    QString _label;
};

// A determinate bar: value clamped to 0..1 over a track, rounded to its thickness.
class Meter final : public ThemedWidget {
public:
    Meter(double value, std::optional<QColor> color, qreal height, QWidget *parent = nullptr);
    double value() const { return _value; }
    void setValue(double value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _value;
    std::optional<QColor> _color;
    qreal _height;
};

}  // namespace lumaret
