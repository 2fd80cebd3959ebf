#pragma once

#include "widgets/ui/ui_base.h"

#include <QList>
#include <QModelIndex>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumaret {

class EvidenceDialog;
class EvidenceReviewList;
class GlyphButton;

// The evidence builder's review: the flagged messages with their keep boxes and themes, a
// search over them, and the buttons that go back or make the PDF.
class EvidenceReviewView final : public ThemedWidget {
public:
    explicit EvidenceReviewView(EvidenceDialog *dialog);

    // The items changed (a new run or selection): the list takes them, each with its texts
    // prepared once; rows are laid out as they come into view.
    void reset();
    // Shows the search, the keep boxes and the counts.
    void refresh();
    // The items the review search shows, in item order.
    QList<qsizetype> matching(const QString &search) const;

    QLineEdit *searchField() const { return _search; }
    QAbstractButton *clearSearchButton() const;
    QPushButton *checkButton() const { return _check; }
    QPushButton *uncheckButton() const { return _uncheck; }
    QPushButton *backButton() const { return _back; }
    QPushButton *generateButton() const { return _generate; }
    QLabel *heading() const { return _heading; }
    QLabel *failureText() const { return _failure; }
    EvidenceReviewList *list() const { return _list; }
    // The row of an item in the list's model; invalid when the search hides it.
    QModelIndex rowOf(qsizetype item) const;
    bool rowShown(qsizetype item) const { return rowOf(item).isValid(); }

protected:
    void applyColors(const AppColors &c) override;

private:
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
    EvidenceReviewList *_list;
    QPushButton *_back;
    QPushButton *_generate;
};

}  // namespace lumaret
