#pragma once

#include "widgets/ui/ui_base.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumaret {

class FlowLayout;

struct ToolbarState {
    QString cat;
    QString search;
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    QString count;
};

// Search field, date chips, the clear-dates button and the count. The field is made once and
// only updated, so typing never loses focus or cursor.
class ReportToolbar final : public ThemedWidget {
    Q_OBJECT
public:
    explicit ReportToolbar(QWidget *parent = nullptr);
    void setState(const ToolbarState &state);

    QLineEdit *searchField() const { return _search; }
    QPushButton *fromChip() const { return _from; }
    QPushButton *toChip() const { return _to; }
    QToolButton *clearDatesButton() const { return _clearDates; }
    QString countText() const;

Q_SIGNALS:
    void searchEdited(const QString &text);
    void pickDate(bool isFrom);
    void clearDates();

protected:
    void applyColors(const AppColors &c) override;

private:
    void styleChip(QPushButton *chip, bool set);

    QLineEdit *_search;
    QAction *_clearSearch;
    QPushButton *_from;
    QPushButton *_to;
    QToolButton *_clearDates;
    QLabel *_count;
    ToolbarState _state;
};

// The kind chips of a messaging category, in one horizontally scrollable row, or (Wrap) in a row
// that continues on a new line when the width runs out.
class KindBar final : public ThemedWidget {
    Q_OBJECT
public:
    enum class Arrangement { Scroll, Wrap };
    explicit KindBar(Arrangement arrangement = Arrangement::Scroll, QWidget *parent = nullptr);
    // chips: kind and count, in order; current is drawn in the accent colours.
    void setChips(const QList<QPair<QString, qint64>> &chips, const QString &current);
    // chips: key and whole label, in order.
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
