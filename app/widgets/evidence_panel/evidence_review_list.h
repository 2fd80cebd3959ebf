#pragma once

#include "services/assistant/assistant_exchange.h"

#include <QAbstractListModel>
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

namespace lumaret {

// What one flagged message's row shows, and what the review search looks in, made once per item
// when the items change.
struct EvidenceReviewEntry {
    QString meta;  // date and time, "WhatsApp" or "SMS", author, joined by " · "
    QString text;  // the message text
    QString why;   // the service's explanation, shown whole
    QString theme;
    bool keep = false;
    // Folded once: the theme, a line break, then the text, explanation, author, conversation
    // title and source name; the theme leads so that an edit replaces only its own part.
    QString haystack;
    qsizetype themeLength = 0;  // of the folded theme at the head of haystack
    QString foldedDate;         // the folded date line, empty when the date does not parse
};

// Makes an entry's folded texts; `fixedLines` are its lines other than the theme.
EvidenceReviewEntry makeEvidenceReviewEntry(EvidenceReviewEntry entry, const QStringList &fixedLines,
                                            const QString &dateLine);

// The review's flagged messages: every item has an entry, the rows are the items the search
// shows, in item order. Edits through setData (the keep mark, the theme) change the entry and are
// passed on by keepToggled and themeEdited; the owner's own changes come back through sync.
// UI thread only.
class EvidenceReviewModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, MetaRole, WhyRole, ThemeRole };

    using QAbstractListModel::QAbstractListModel;

    // New items: every one is shown.
    void setEntries(QList<EvidenceReviewEntry> entries);
    qsizetype entryCount() const { return _entries.size(); }
    const EvidenceReviewEntry &entry(qsizetype item) const { return _entries[item]; }
    // The items whose folded texts hold every folded search piece, in item order; all without
    // pieces. Linear in the folded texts, and lays nothing out.
    QList<qsizetype> matching(const QStringList &pieces) const;
    // Shows these items (ascending indexes) as the rows; the same ones again change nothing.
    void setShown(const QList<qsizetype> &items);
    // The row of an item, -1 when the search hides it; the item of a row.
    int rowOf(qsizetype item) const;
    qsizetype itemAt(int row) const { return _shown[row]; }
    // The owner's keep marks and themes, one per entry; rows whose marks or themes differ are
    // shown anew.
    void sync(const QList<EvidenceItem> &items);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void keepToggled(qsizetype item, bool keep);
    void themeEdited(qsizetype item, const QString &theme);

private:
    void setTheme(qsizetype item, const QString &theme);

    QList<EvidenceReviewEntry> _entries;
    QList<qsizetype> _shown;
    QList<int> _rows;  // per item: its row, or -1
};

class EvidenceReviewList;

// Paints a flagged message's row: the keep box, the small line, the message text in at most four
// lines cut with an ellipsis, the whole explanation in italics, the theme field at the right and a
// thin rule under it. paint() and sizeHint() share one geometry; heights are kept per item for the
// list's width, and the texts' layouts, made once, for the rows shown last. A layout pass measures
// rows for a few milliseconds and guesses the rest from their length, which the next passes
// measure, so that no pass holds the window however long the explanations.
class EvidenceReviewDelegate final : public QStyledItemDelegate {
public:
    // The parts of a row that answer the mouse.
    enum class Part { None, Keep, Theme };

    explicit EvidenceReviewDelegate(EvidenceReviewList *list);
    ~EvidenceReviewDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // What lies at `pos` in the row drawn at `rect`.
    Part partAt(const QRect &rect, QPoint pos) const;
    // The exact height of an item's row at a list width, measured now.
    int measuredHeight(qsizetype item, int width) const;
    // A row's height guessed from the length of its texts, without laying them out.
    int estimatedHeight(qsizetype item, int width) const;
    // Whether every row of the model has its exact height at the list's width.
    bool allMeasured() const;
    // Forgets heights and layouts: new items, or a new width.
    void clear();

private:
    struct Layouts;
    const EvidenceReviewModel &model() const;
    // The item's texts laid out for a list of `width`, made now unless kept.
    const Layouts &layouts(qsizetype item, int width) const;
    int listWidth() const;

    EvidenceReviewList *_list;
    mutable QHash<qsizetype, int> _heights;  // exact heights at _width
    mutable int _width = -1;
    mutable QCache<qsizetype, Layouts> _layouts;
    // The measuring of the current turn of the event loop.
    mutable QElapsedTimer _turn;
    mutable bool _turnOpen = false;
    mutable bool _guessed = false;
};

// The review's virtual list: a painting delegate over the model, rows laid out as they come into
// view. Space toggles the current row's keep box, Return (or F2) edits its theme; a click on a
// box toggles it, a click on a theme field edits it there.
class EvidenceReviewList final : public QListView {
    Q_OBJECT
public:
    explicit EvidenceReviewList(QWidget *parent = nullptr);

    EvidenceReviewModel *reviewModel() const { return _model; }
    EvidenceReviewDelegate *reviewDelegate() const { return _delegate; }
    // New items: heights forgotten, back to the top.
    void setEntries(QList<EvidenceReviewEntry> entries);
    // Lays the rows out again on the next turn of the event loop (heights measured since).
    void relayout() { scheduleDelayedItemsLayout(); }
    // As tall as the items' rows, guessed, up to a screenful; set by the items, not by the
    // search, so that the dialog keeps its height while the user types.
    QSize sizeHint() const override;

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    EvidenceReviewModel *_model;
    EvidenceReviewDelegate *_delegate;
    int _hintHeight = 0;
};

}  // namespace lumaret
