#pragma once

#include <QLayout>
#include <QList>

namespace lumaret {

// Lays its widgets out left to right, `spacing` apart, and starts a new line, `spacing` below,
// whenever the next one would not fit: a row that wraps instead of cutting or scrolling. Its
// height follows its width. UI thread only.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    // Moves (or adds) `widget` to position `index` of the row.
    void insertWidget(int index, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only measures when `apply` is false); returns the height used.
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
};

}  // namespace lumaret
