/*
 * Shows a bar of chips, one per kind, with the current one accented, and emits kindChosen when one
 * is clicked. The chips sit either in a wrapping flow or in a single row that scrolls sideways;
 * the constructor fixes which, and the other code tells them apart by whether _flow is set. Each
 * call to setLabelledChips brings the existing buttons in line with the new list instead of
 * rebuilding them, then recolours them all.
 */
#include "widgets/ui/kind_bar.h"

#include "theme.h"
#include "widgets/ui/flow_layout.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaret {

// The first part opens the rule and shape closes it, so the two must stay joined in this order.
// The accented chip uses one colour for text and border and has no hover rule, so it looks the
// same under the pointer.
QString chipStyleSheet(const AppColors &c, bool accent)
{
    const QString shape = QStringLiteral(" border-radius: 9px; padding: 5px 12px; min-height: 18px;"
                                         " font-size: 9.5pt; font-weight: 500; }");
    return accent ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2;")
                            .arg(c.accentSoft.name(), c.accent.name()) + shape
                  : QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;")
                            .arg(c.card.name(), c.text.name(), c.border.name()) + shape +
                        QStringLiteral("QPushButton:hover { background: %1; }").arg(c.hover.name());
}

KindBar::KindBar(Arrangement arrangement, QWidget *parent) : ThemedWidget(parent)
{
    if (arrangement == Arrangement::Wrap) {
        _flow = new FlowLayout(this, 6);
        // The height depends on how many rows the width forces, so the policy tells the parent's
        // layout to ask for a height to suit the width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        return;
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the strip grow to fill the view when the chips need less than its width.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget"
        " { background: transparent; }"));
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    _row = new QHBoxLayout(strip);
    _row->setContentsMargins(16, 0, 16, 10);
    _row->setSpacing(6);
    // The stretch stays last, as chips are inserted before it, and keeps them together at the
    // left.
    _row->addStretch(1);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    setFixedHeight(44);
}

// The wrapping bar asks for the width of all its chips on one row: chips of 50 and 70 with a gap
// of 6 give 126. No gap is added before the first.
QSize KindBar::sizeHint() const
{
    if (!_flow)
        return ThemedWidget::sizeHint();
    int width = 0;
    int height = 0;
    for (const QString &kind : _order) {
        const QSize chip = _chips.value(kind)->sizeHint();
        width += chip.width() + (width > 0 ? _flow->gap() : 0);
        height = std::max(height, chip.height());
    }
    return {width, height};
}

// Chips are found by kind, so kinds in the list must differ. A kind already shown keeps its button
// and only gets the new label.
void KindBar::setLabelledChips(const QList<QPair<QString, QString>> &chips, const QString &current)
{
    QStringList order;
    for (const auto &[kind, label] : chips) {
        order << kind;
        QPushButton *chip = _chips.value(kind);
        if (!chip) {
            chip = new QPushButton;
            chip->setCursor(Qt::PointingHandCursor);
            chip->setObjectName(QStringLiteral("kind_") + kind);
            // The lambda keeps its own copy of the kind, since the loop's reference is gone by the
            // time of a click.
            connect(chip, &QPushButton::clicked, this,
                    [this, kind = kind] { Q_EMIT kindChosen(kind); });
            _chips.insert(kind, chip);
        }
        chip->setText(label);
    }
    for (auto it = _chips.begin(); it != _chips.end();) {
        if (!order.contains(it.key())) {
            // Deleting the button also takes it out of its layout.
            delete it.value();
            it = _chips.erase(it);
        } else {
            ++it;
        }
    }
    if (order != _order) {
        // Inserting a button that is already in the layout moves it. Going up from 0 settles each
        // position before the next, and an unchanged order skips the work.
        for (int i = 0; i < order.size(); ++i) {
            if (_flow)
                _flow->insertWidget(i, _chips.value(order[i]));
            else
                _row->insertWidget(i, _chips.value(order[i]));
        }
        _order = order;
    }
    // Must be set before applyColors, which compares each kind with it. The colours are applied
    // even when the order is unchanged, because the current kind may differ.
    _current = current;
    applyColors(colors());
}

// A current kind that matches no chip leaves them all plain.
void KindBar::applyColors(const AppColors &c)
{
    for (auto it = _chips.cbegin(); it != _chips.cend(); ++it)
        it.value()->setStyleSheet(chipStyleSheet(c, it.key() == _current));
}

}  // namespace lumaret
