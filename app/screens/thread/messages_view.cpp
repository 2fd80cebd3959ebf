/*
 * Shows either the empty state or two columns, the conversation list and the thread of the open
 * conversation, as pages of one stacked layout. setInput compares each new input with the stored
 * one and passes on to the list model and the thread just the parts that differ. A click goes the
 * other way: it leaves as openKeyRequested and changes nothing here until setInput is called with
 * the new conversation open.
 */
#include "messages_view.h"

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
    // setInput picks the pages by number, so this order matters: 0 is the empty state, 1 the
    // columns.
    _pages->addWidget(emptyState);
    _pages->addWidget(_columns);
    connect(_list, &ConvoListView::convoClicked, this, &MessagesView::openKeyRequested);
}

QString MessagesView::openKey() const
{
    return _input.convos.isEmpty() ? QString() : _input.open.key;
}

void MessagesView::setInput(const MessagesInput &input)
{
    // These comparisons need the previous input, so they come before _input is overwritten.
    const bool categoryChanged = input.category != _input.category;
    const bool entriesChanged = categoryChanged || input.convos != _input.convos;
    // New entries count as a change of the open one, since they can put it on another row.
    const bool openChanged = entriesChanged || input.open.key != _input.open.key;
    const bool threadChanged = categoryChanged || input.search != _input.search
                               || input.open != _input.open
                               || input.captureWindow != _input.captureWindow;
    _input = input;
    if (_input.convos.isEmpty()) {
        _pages->setCurrentIndex(0);
        return;
    }
    _pages->setCurrentIndex(1);
    if (entriesChanged)
        _convoModel->setConvos(_input.convos);
    _convoModel->setOpenKey(_input.open.key);
    // A conversation opened from elsewhere (a link to it, the automation) is shown in the list.
    if (openChanged)
        _list->showKey(_input.open.key);
    if (threadChanged)
        _thread->setInput({_input.category, _input.search, _input.open, _input.captureWindow});
}

void MessagesView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colors().background);
}

}  // namespace lumaret
