#pragma once

#include "widgets/ui/ui_base.h"

#include <QList>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace lumaret {

class EvidenceDialog;
class EvidenceSourceModel;
class GlyphButton;
class GlyphIcon;

// The evidence builder's first step: the conversations to read, what to look for (themes and
// goal), the period, the last failure and the button that starts the analysis.
class EvidenceSetupView final : public ThemedWidget {
public:
    explicit EvidenceSetupView(EvidenceDialog *dialog);

    // Shows the dialog's state. The conversation list keeps its order while rows are checked
    // (a row never moves under the mouse); it is sorted again, after the current event, when
    // the search changes or after resort().
    void refresh();
    // Sorts the list again at the next refresh: the step is entered anew.
    void resort();

    QLineEdit *searchField() const { return _search; }
    QListView *sourceList() const { return _list; }
    const QList<QPushButton *> &themeChips() const { return _chips; }
    QPlainTextEdit *goalField() const { return _goal; }
    QPushButton *startButton() const { return _start; }
    QPushButton *endButton() const { return _end; }
    QLabel *goalCounter() const { return _counter; }
    // The right column: themes, goal and period, scrolling when the dialog is short.
    QScrollArea *requestPane() const { return _requestPane; }
    QLabel *statusText() const { return _status; }
    QLabel *errorText() const { return _errorText; }
    QPushButton *runButton() const { return _run; }
    // The source shown on each row of the list, in row order.
    const QList<qsizetype> &rows() const { return _rows; }

protected:
    void applyColors(const AppColors &c) override;

private:
    QWidget *buildSources();
    QWidget *buildRequest();
    QWidget *buildPeriod();
    void fillList();
    void goalEdited();

    EvidenceDialog *_dialog;
    QLabel *_who;
    QLineEdit *_search;
    QListView *_list;
    EvidenceSourceModel *_model;
    QList<qsizetype> _rows;
    std::optional<QString> _sortedSearch;  // the search the list's order was made for
    bool _fillQueued = false;
    QList<QPushButton *> _chips;
    QPlainTextEdit *_goal;
    QLabel *_counter;
    QScrollArea *_requestPane;
    QPushButton *_start;
    QPushButton *_end;
    GlyphButton *_clearDays;
    QWidget *_errorBox;
    GlyphIcon *_errorIcon;
    QLabel *_errorText;
    QLabel *_status;
    QPushButton *_run;
    QList<QLabel *> _sections;
};

}  // namespace lumaret
