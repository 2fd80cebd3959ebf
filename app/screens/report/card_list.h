#pragma once

#include "screens/report/report_data_model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <vector>

namespace lumaret {

// What one card shows, prepared once per row from its record.
struct CardTexts {
    enum class Visual { CallMissed, CallOutgoing, CallIncoming, Avatar, Tile, CalendarDay };
    Visual visual = Visual::Tile;
    QString tileCategory;               // Tile: the category whose tile leads
    QString avatarName;                 // Avatar: the stored name
    std::optional<QDateTime> date;      // CalendarDay
    QString title;                      // "—" when empty
    QString detail;                     // "" leaves the line out
    QString body;                       // notes only
    QString trailing;                   // "" for none
};

// The card of one row of a card category ("calls", "contacts", "notes", "calendar", "safari";
// "photos" until its grid exists). UI thread (labels and dates come from the catalogue).
CardTexts cardTexts(const ReportIndex &index, const QString &cat, qint32 row);

// The date text of a card: medium date, " · ", time; "" without a date.
QString cardDateText(LocalStamp stamp);

// The cards of the filtered rows, at most kMaxCards, then one footer row naming the cut.
// Texts are prepared on first use of a row and kept until the rows change.
class CardListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxCards = 5000;
    enum Role { FooterRole = Qt::UserRole + 1, DetailRole, BodyRole, TrailingRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::shared_ptr<const ReportIndex> index, const QString &cat, QList<qint32> rows);
    qsizetype totalRows() const { return _rows.size(); }
    int cardCount() const;
    bool isFooter(int row) const { return row >= cardCount(); }
    const CardTexts &card(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::shared_ptr<const ReportIndex> _index;
    QString _cat;
    QList<qint32> _rows;
    mutable std::vector<std::optional<CardTexts>> _texts;
};

// Paints cards (and the footer line); paint and sizeHint share one geometry. Heights are kept
// per row for the current width.
class CardDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kGap = 6;
    explicit CardDelegate(QListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void clearHeights() { _heights.clear(); }

private:
    int heightOf(const CardListModel &model, int row, int width) const;

    QListView *_view;
    mutable QHash<int, int> _heights;
    mutable int _heightsWidth = -1;
};

// The virtual list of cards.
class CardList final : public QListView {
public:
    explicit CardList(QWidget *parent = nullptr);
    CardListModel *cards() const { return _model; }
    void setRows(std::shared_ptr<const ReportIndex> index, const QString &cat, QList<qint32> rows);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CardListModel *_model;
    CardDelegate *_delegate;
};

}  // namespace lumaret
