#pragma once

#include "screens/report_data_model.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>

namespace lumaret {

// The conversations of a messaging category: title, second line (subtitle, else the last
// message's text) and the last message's date. Texts are prepared when the list is set.
class ReportConvoModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SecondLineRole = Qt::UserRole + 1, DateRole, KeyRole };
    using QAbstractListModel::QAbstractListModel;

    void setConvos(std::shared_ptr<const ReportIndex> index, const QString &cat,
                   const QList<Convo> &convos);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Line {
        QString key;
        QString title;
        QString second;
        QString date;
    };
    QList<Line> _lines;
};

class ReportConvoDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kHeight = 62;
    explicit ReportConvoDelegate(QListView *view) : QStyledItemDelegate(view), _view(view) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QListView *_view;
};

// The list of conversations; the selected one is the open conversation.
class ReportConvoList final : public QListView {
    Q_OBJECT
public:
    explicit ReportConvoList(QWidget *parent = nullptr);
    ReportConvoModel *convos() const { return _model; }
    // Shows the list with the conversation of openKey (else none) selected.
    void setConvos(std::shared_ptr<const ReportIndex> index, const QString &cat,
                   const QList<Convo> &convos, const QString &openKey);

Q_SIGNALS:
    void opened(const QString &key);

private:
    ReportConvoModel *_model;
};

}  // namespace lumaret
