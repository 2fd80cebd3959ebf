#include "page_scaffold.h"

#include "widgets/ui/ui_base.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaret {

namespace {

constexpr QMargins kPadding{32, 44, 32, 32};
// What is left of the right padding beside a scroll bar.
constexpr int kMinRightPadding = 16;

// The scrolled content: the column, centred, at most kMaxWidth wide. Its height follows the
// column's height at the width the column really gets, so wrapped texts are measured right. The
// column is placed against the scroll area's whole width: a scroll bar that appears takes room
// from the right padding instead of moving the column.
class CentredColumn final : public QWidget {
public:
    CentredColumn(QWidget *column, QScrollArea *area) : _column(column), _area(area)
    {
        _column->setParent(this);
        _column->installEventFilter(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return kPadding.top() + kPadding.bottom() + columnHeight(columnWidth(width));
    }
    QSize sizeHint() const override
    {
        const int width = PageScaffold::kMaxWidth + kPadding.left() + kPadding.right();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A child shown, hidden or changed: measure again and tell the scroll area.
        if (watched == _column && event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
            QCoreApplication::postEvent(_area, new QEvent(QEvent::LayoutRequest));
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // The page's whole width: the scroll area's, scroll bar included; never less than `width`.
    int pageWidth(int width) const { return std::max(width, _area->width()); }
    int columnWidth(int width) const
    {
        const int room = std::min(pageWidth(width) - kPadding.left() - kPadding.right(),
                                  width - kMinRightPadding - kPadding.left());
        return std::clamp(room, 0, PageScaffold::kMaxWidth);
    }
    int columnHeight(int width) const
    {
        const QLayout *layout = _column->layout();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                           : layout->totalSizeHint().height();
    }
    void place()
    {
        const int w = columnWidth(width());
        const int centred = (pageWidth(width()) - w) / 2;
        const int x = std::max(0, std::min(centred, width() - kMinRightPadding - w));
        _column->setGeometry(x, kPadding.top(), w, columnHeight(w));
    }

    QWidget *_column;
    QScrollArea *_area;
};

}  // namespace

PageScaffold::PageScaffold(QWidget *header, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page shows the screen's background through it, by a rule of the application's style
    // sheet: a sheet of its own would make Qt restyle the whole page each time a part is added,
    // polishing labels before their cards colour them, so that they lose their colours.
    setObjectName(QString::fromLatin1(kObjectName));
    viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    _column = makeColumn(column);
    _column->addWidget(header);
    _column->addSpacing(24);
    auto *inner = new CentredColumn(column, this);
    inner->setAutoFillBackground(false);
    setWidget(inner);
}

void PageScaffold::addChild(QWidget *child)
{
    _column->addWidget(child);
}

void PageScaffold::addGap(int height)
{
    _column->addSpacing(height);
}

}  // namespace lumaret
