/*
 * Keeps a stack of dialogs inside a window. The host is a child that covers its widget and stays
 * hidden while no dialog is open; opening one adds a route to its list, shows it on top and moves
 * the focus into it. The route draws the barrier, places its frame and handles keys and clicks.
 * Closing goes back through the host, which hides itself or focuses the dialog now on top. The
 * list holds guarded pointers, so a route destroyed without being closed leaves a null entry until
 * the next close.
 */
#include "modal_host.h"

#include "widgets/ui/ui_base.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace lumaret {

namespace {

constexpr int kInsetX = 40;
constexpr int kInsetY = 24;
constexpr int kMinWidth = 280;

// The card a framed dialog sits in.
class DialogFrame final : public ThemedWidget {
public:
    explicit DialogFrame(QWidget *content, QWidget *parent) : ThemedWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors().card);
        painter.drawRoundedRect(rect(), 14, 14);
    }
};

// isVisibleTo() looks at the hidden state of the widget and its ancestors below the window, so a
// field on a hidden part of the dialog is passed over even though it is not hidden itself.
bool isFocusable(const QWidget *w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(w->window());
}

}  // namespace

ModalHost::ModalHost(QWidget *over) : QWidget(over)
{
    setObjectName(QStringLiteral("modalHost"));
    setGeometry(over->rect());
    over->installEventFilter(this);
    hide();
}

// Looks only at the direct children of each ancestor, starting from `widget` itself, so the
// nearest host wins over one further up.
ModalHost *ModalHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<ModalHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

ModalRoute *ModalHost::open(QWidget *content, const ModalOptions &options, Closed onClosed)
{
    auto *route = new ModalRoute(this, content, options, std::move(onClosed));
    _routes.append(route);
    route->setGeometry(rect());
    show();
    raise();
    // Shown before the focus search: under a route that is still hidden, no field would count as
    // focusable.
    route->show();
    route->raise();
    route->focusFirst();
    return route;
}

int ModalHost::depth() const
{
    return static_cast<int>(_routes.size());
}

ModalRoute *ModalHost::top() const
{
    return _routes.isEmpty() ? nullptr : _routes.last().data();
}

bool ModalHost::eventFilter(QObject *watched, QEvent *event)
{
    // Covered dialogs are resized too, so they already fit when the ones above them close. Each
    // new geometry reaches placeFrame() through the route's resizeEvent().
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        for (const auto &route : std::as_const(_routes)) {
            if (route)
                route->setGeometry(rect());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ModalHost::routeClosed(ModalRoute *route)
{
    _routes.removeAll(route);
    _routes.removeAll(nullptr);
    if (_routes.isEmpty())
        hide();
    else
        _routes.last()->focusFirst();
}

// The focused widget is noted here, before open() moves the focus into the dialog. With `framed`
// off the content is its own frame, so _frame and _content are the same widget.
ModalRoute::ModalRoute(ModalHost *host, QWidget *content, const ModalOptions &options,
                       ModalHost::Closed onClosed)
    : QWidget(host),
      _host(host),
      _content(content),
      _options(options),
      _onClosed(std::move(onClosed)),
      _previousFocus(QApplication::focusWidget())
{
    setObjectName(QStringLiteral("modalRoute"));
    if (_options.framed)
        _frame = new DialogFrame(content, this);
    else {
        _frame = content;
        content->setParent(this);
    }
    _frame->installEventFilter(this);
}

ModalRoute *ModalRoute::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *route = dynamic_cast<const ModalRoute *>(w))
            return const_cast<ModalRoute *>(route);
    }
    return nullptr;
}

// The order matters. The flag goes first so that a nested call returns at once, and the route
// leaves the host's list before the depth is read, so the old focus comes back only after the last
// dialog. Deletion is deferred because a button inside the dialog may be what closes it. The
// callback runs last, when the host is up to date, so it can open another dialog.
void ModalRoute::close(const QVariant &result)
{
    if (_closed)
        return;
    _closed = true;
    hide();
    _host->routeClosed(this);
    if (_host->depth() == 0 && _previousFocus)
        _previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
    if (_onClosed)
        _onClosed(result);
}

void ModalRoute::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), _options.barrierColor);
}

void ModalRoute::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from going on to the page. Presses inside the frame that no
    // child took arrive here as well, hence the geometry test; an unframed dialog fills the route,
    // so no press counts as outside it.
    event->accept();
    if (_options.dismissible && !_frame->geometry().contains(event->position().toPoint()))
        close();
}

void ModalRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (_options.escapeCloses)
            close();
        return;
    }
    // Keys that the dialog leaves alone stop here rather than reach the page behind.
    event->accept();
}

void ModalRoute::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFrame();
}

bool ModalRoute::eventFilter(QObject *watched, QEvent *event)
{
    // The frame's layout asks for this when its content changes size, for example when a label
    // gets a longer text, and the card is measured and centred again.
    if (watched == _frame && event->type() == QEvent::LayoutRequest)
        placeFrame();
    return QWidget::eventFilter(watched, event);
}

bool ModalRoute::focusNextPrevChild(bool next)
{
    // Tab goes round the dialog's own fields, in focus-chain order, and never into the page
    // behind the barrier.
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && isFocusable(w))
            chain.append(w);
    }
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype n = chain.size();
    // Adding n - 1 steps back without going negative: with 3 fields, Shift+Tab from index 0 gives
    // (0 + 2) % 3 = 2. When the focus is on none of them, both directions start at index 0.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalRoute::placeFrame()
{
    if (!_options.framed) {
        _frame->setGeometry(rect());
        return;
    }
    const QRect available = rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    const QSize hint = _frame->sizeHint().expandedTo(_frame->minimumSizeHint());
    // The lower bound shrinks with the window so that it never passes the upper one, which
    // std::clamp requires. A route 400 wide has 320 available and allows 280 to 320; one 300 wide
    // has 220 and gives exactly 220. The height is worked out afterwards because wrapped text
    // depends on the width.
    const int width = std::clamp(hint.width(), std::min(kMinWidth, available.width()),
                                 std::max(0, available.width()));
    const int wanted = _frame->hasHeightForWidth() ? _frame->heightForWidth(width) : hint.height();
    const int height = std::clamp(wanted, 0, std::max(0, available.height()));
    _frame->setGeometry(QRect(QPoint(0, 0), QSize(width, height)).translated(
        (this->width() - width) / 2, (this->height() - height) / 2));
}

void ModalRoute::focusFirst()
{
    if (isFocusable(_content)) {
        _content->setFocus(Qt::PopupFocusReason);
        return;
    }
    for (QWidget *w : _content->findChildren<QWidget *>()) {
        if (isFocusable(w)) {
            w->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    // With no field to focus, the route takes the keyboard itself, so Escape still arrives at its
    // keyPressEvent() and other keys stay off the page.
    setFocus(Qt::PopupFocusReason);
}

}  // namespace lumaret
