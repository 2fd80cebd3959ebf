#pragma once

#include "widgets/ui/ui_base.h"

#include <QList>
#include <QString>

namespace lumaret {

class CategoryTile;

// One category of the rail: its tile, its label and its row count. An item without rows is
// drawn at 45 % opacity and ignores clicks, unless its reader failed: the user can then open it
// to see why it is empty.
class RailItem final : public ThemedWidget {
    Q_OBJECT
public:
    explicit RailItem(const QString &cat, QWidget *parent = nullptr);
    void setState(qint64 count, bool selected, bool compact, bool failed = false);
    QString category() const { return _cat; }
    bool selectable() const { return _count > 0 || _failed; }

Q_SIGNALS:
    void chosen(const QString &cat);

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _cat;
    CategoryTile *_tile;
    QLabel *_label;
    QLabel *_countLabel;
    qint64 _count = 0;
    bool _selected = false;
    bool _compact = false;
    bool _failed = false;
};

// The category list: one item per category key in display order, 62 wide when compact, 208
// otherwise, on the sidebar colour.
class CategoryRail final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 62;
    static constexpr int kWideWidth = 208;
    explicit CategoryRail(QWidget *parent = nullptr);

    // `failed`: the categories whose reader failed.
    void setState(const QList<qint64> &counts, const QString &current, bool compact,
                  const QStringList &failed = {});
    RailItem *item(const QString &cat) const;

Q_SIGNALS:
    void chosen(const QString &cat);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<RailItem *> _items;
};

}  // namespace lumaret
