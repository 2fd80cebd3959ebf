#pragma once

#include "widgets/ui/kind_bar.h"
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

// The kind chips' labels: the kind's name, two blanks and its count in the language's digits.
QList<QPair<QString, QString>> kindChipLabels(const QList<QPair<QString, qint64>> &chips);

}  // namespace lumaret
