#pragma once

#include "widgets/ui/ui_glyphs.h"

#include <QObject>

class QPushButton;
class QVariantAnimation;

namespace lumaret {

// The glyph in front of a button's label, in the colour of the button's kind (white on a filled
// button, the text colour on an outlined one, the accent on a text button, the tertiary colour
// when disabled), drawn again on every change of palette or of the enabled state. In place of the
// glyph it can show a small turning spinner. Owned by its button.
class ButtonGlyph final : public QObject {
public:
    static constexpr int kGlyphSize = 16;
    static constexpr int kSpinnerSize = 14;
    // A button with this property set to true draws its glyph in the accent colour instead.
    static constexpr char kAccentProperty[] = "glyphAccent";

    // Installs (or replaces) the glyph of `button`.
    static ButtonGlyph *install(QPushButton *button, Glyph glyph);
    // The glyph helper of `button`, or nullptr.
    static ButtonGlyph *of(const QPushButton *button);

    void setSpinning(bool spinning);
    bool spinning() const { return _spinning; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ButtonGlyph(QPushButton *button, Glyph glyph);
    void redraw();

    QPushButton *_button;
    Glyph _glyph;
    bool _spinning = false;
    QVariantAnimation *_turn;
};

}  // namespace lumaret
