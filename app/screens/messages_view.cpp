/*
 * Shows the conversations of one messaging category as a list beside the open thread, or a given
 * placeholder when there are none. Both stand as pages of one stacked layout, the placeholder at
 * index 0 and the columns at index 1. Data comes in through setInput, which keeps the input,
 * refills the list model if its entries changed and passes the open conversation to the thread. A
 * click changes nothing here: it goes out as openKeyRequested, and the selection moves with the
 * next setInput.
 */
#include "screens/messages_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>

namespace lumaret {

namespace {

// The thin vertical rule between the list and the thread.
class VerticalRule final : public ThemedWidget {
public:
    explicit VerticalRule(QWidget *parent) : ThemedWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), colors().border);
    }
};

// The list shows the same entries: same conversations, titles and last messages.
bool sameEntries(const QList<ThreadConvo> &a, const QList<ThreadConvo> &b)
{
    if (a.size() != b.size())
        return false;
    // The sizes are equal from here on, so `i` is valid in both lists; likewise last() on `y` is
    // reached only after both message counts matched and `x` proved not empty.
    for (int i = 0; i < a.size(); ++i) {
        const ThreadConvo &x = a[i];
        const ThreadConvo &y = b[i];
        if (x.key != y.key || x.title != y.title || x.messages.size() != y.messages.size()
            || (!x.messages.isEmpty() && x.messages.last().datetime != y.messages.last().datetime))
            return false;
    }
    return true;
}

}  // namespace

MessagesView::MessagesView(QWidget *emptyState, const Clock &clock, QWidget *parent)
    : ThemedWidget(parent), _pages(new QStackedLayout(this)), _columns(new QWidget(this)),
      _convoModel(new ConvoListModel(clock, this)), _list(new ConvoListView(_convoModel, _columns)),
      _thread(new ThreadView(_columns))
{
    auto *row = new QHBoxLayout(_columns);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_list);
    row->addWidget(new VerticalRule(_columns));
    row->addWidget(_thread, 1);
    _pages->addWidget(emptyState);
    _pages->addWidget(_columns);
    connect(_list, &ConvoListView::convoClicked, this, &MessagesView::openKeyRequested);
}

QString MessagesView::openKey() const
{
    for (const ThreadConvo &convo : _input.convos)
        if (convo.key == _input.openKey)
            return convo.key;
    // A selected key that is no longer among the conversations falls back to the first one.
    return _input.convos.isEmpty() ? QString() : _input.convos.first().key;
}

void MessagesView::setInput(const MessagesInput &input)
{
    // Compared before _input is overwritten below, while it still holds the previous state.
    const bool convosChanged = input.category != _input.category
                               || !sameEntries(input.convos, _input.convos);
    _input = input;
    if (_input.convos.isEmpty()) {
        _pages->setCurrentIndex(0);
        return;
    }
    _pages->setCurrentIndex(1);
    if (convosChanged || _convoModel->rowCount() == 0)
        _convoModel->setConvos(_input.convos);
    const QString key = openKey();
    _convoModel->setOpenKey(key);
    // The key comes from a non-empty _input.convos, and the model holds the same keys in the same
    // order, so the row also indexes that list.
    const int row = _convoModel->rowOfKey(key);
    ThreadInput thread{_input.category, _input.search, _input.convos[row], _input.captureWindow};
    _thread->setInput(thread);
}

void MessagesView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colors().background);
}

}  // namespace lumaret
