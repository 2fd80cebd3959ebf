#pragma once

#include <QLayout>
#include <QList>

namespace lumaret {

// Items side by side in rows that wrap at the layout's width, `spacing` apart both ways; each
// item keeps its size hint (cut to the row's width when wider) and sits in the middle of its row's
// height. Its height follows its width. Rows start at the left, or end at the right with
// setAlignment(Qt::AlignRight).
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    int gap() const { return _gap; }
    // Moves (or adds) `widget` to position `index` of the row.
    void insertWidget(int index, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect when `apply`; returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
};

}  // namespace lumaret
