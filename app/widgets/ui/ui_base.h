#pragma once

#include "theme.h"

#include <QLabel>
#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace lumaret {

// A component that takes its colours from the theme in effect where it sits. applyColors runs
// before the first paint and again on every change of palette (a change of theme).
class ThemedWidget : public QWidget {
public:
    explicit ThemedWidget(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    const AppColors &colors() const { return AppColorsX::c(this); }
    virtual void applyColors(const AppColors &) {}
    bool event(QEvent *event) override;
};

// A blurred drop shadow under a rounded card, approximated by rings of decreasing opacity
// (enough for the faint shadows of cards and snack bars). Paints outside `card` too.
void paintSoftShadow(QPainter &painter, const QRectF &card, qreal radius, qreal opacity,
                     qreal offsetY, qreal blur);

// A label in the interface font at a pixel size, weight and letter spacing.
QLabel *makeLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);
void setLabelColor(QLabel *label, const QColor &color);
// Word-wrapped plain text with the given line height (a multiple of the font's).
void setWrappedText(QLabel *label, const QString &text, qreal lineHeight);

// A column layout on `owner` without margins, its items `spacing` apart.
QVBoxLayout *makeColumn(QWidget *owner, int spacing = 0);

// One line of text cut with an ellipsis when it does not fit.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Wrapped text of at most `lines` lines, the last cut with an ellipsis when more would be needed.
// It is always as tall as `lines` lines, so that what sits below it stays in place whatever the
// text.
class ClampedLabel final : public QLabel {
public:
    ClampedLabel(int lines, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _lines;
};

}  // namespace lumaret
