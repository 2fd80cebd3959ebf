#pragma once

#include "widgets/ui/ui_base.h"

#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumaret {

class EvidenceDialog;
class GlyphButton;

// The evidence builder's review: the flagged messages with their keep boxes and themes, a
// search over them, and the buttons that go back or make the PDF.
class EvidenceReviewView final : public ThemedWidget {
public:
    explicit EvidenceReviewView(EvidenceDialog *dialog);

    // The items changed (a new run or selection): makes one row per item, the first ones at
    // once and the others on the next turns of the event loop.
    void reset();
    // The rows made so far, in item order.
    qsizetype rowCount() const { return _rows.size(); }
    // Shows the search, the keep boxes and the counts.
    void refresh();

    QLineEdit *searchField() const { return _search; }
    QPushButton *checkButton() const { return _check; }
    QPushButton *uncheckButton() const { return _uncheck; }
    QPushButton *backButton() const { return _back; }
    QPushButton *generateButton() const { return _generate; }
    QLabel *heading() const { return _heading; }
    QLabel *failureText() const { return _failure; }
    QCheckBox *keepBox(qsizetype item) const { return _rows.value(item).keep; }
    QLineEdit *themeField(qsizetype item) const { return _rows.value(item).theme; }
    bool rowShown(qsizetype item) const;

protected:
    void applyColors(const AppColors &c) override;

private:
    struct Row {
        QWidget *widget = nullptr;
        QCheckBox *keep = nullptr;
        QLineEdit *theme = nullptr;
        QList<QLabel *> secondary;
    };
    Row makeRow(qsizetype item);
    void buildRows();

    EvidenceDialog *_dialog;
    QLabel *_heading;
    QLabel *_verify;
    QWidget *_tools;
    QLineEdit *_search;
    GlyphButton *_clearSearch;
    QPushButton *_check;
    QPushButton *_uncheck;
    QLabel *_shown;
    QLabel *_noMatch;
    QLabel *_failure;
    QWidget *_listHost;
    QVBoxLayout *_list;
    QList<Row> _rows;
    // The boxes that hold the rows, a batch each; rows still to make after a reset are dropped
    // when a later reset comes first.
    QList<QWidget *> _boxes;
    quint64 _rowsGeneration = 0;
    QPushButton *_back;
    QPushButton *_generate;
};

}  // namespace lumaret
