#pragma once

#include "widgets/ui/ui_base.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QPushButton;

namespace lumaret {

class FlowLayout;

// The look of a filter chip: rounded like the buttons, in the outlined buttons' type, the chosen
// one (accent) in the accent colours.
QString chipStyleSheet(const AppColors &c, bool accent);

// A row of filter chips (a messaging category's kinds, the photo library's filters), in one
// horizontally scrollable row, or (Wrap) in a row that continues on a new line when the width
// runs out.
class KindBar final : public ThemedWidget {
    Q_OBJECT
public:
    enum class Arrangement { Scroll, Wrap };
    explicit KindBar(Arrangement arrangement = Arrangement::Scroll, QWidget *parent = nullptr);
    // chips: key and whole label, in order; current is drawn in the accent colours.
    void setLabelledChips(const QList<QPair<QString, QString>> &chips, const QString &current);
    QPushButton *chip(const QString &kind) const { return _chips.value(kind); }
    QStringList kinds() const { return _order; }
    // Wrap: the width of all chips on one line, which the row asks for before it wraps.
    QSize sizeHint() const override;

Q_SIGNALS:
    void kindChosen(const QString &kind);

protected:
    void applyColors(const AppColors &c) override;

private:
    QHBoxLayout *_row = nullptr;
    FlowLayout *_flow = nullptr;
    QHash<QString, QPushButton *> _chips;
    QStringList _order;
    QString _current;
};

}  // namespace lumaret
