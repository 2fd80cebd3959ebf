/*
 * Captures one message as a chain of steps separated by turns of the event loop: show the
 * conversation, narrow it, wait, bring the message to the middle, wait again, render, finish. The
 * report and the dossier captures differ in the thread they drive and in how they open and release
 * it; the waiting and scrolling steps are shared. Each wait can end in several ways, and a counter
 * lets only the first ending continue the chain. The promise is completed once, by the last step
 * or by the destructor.
 */
#include "screens/exports/message_capture.h"

#include "screens/exports/dossier_thread.h"
#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_view.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace lumaret {

QFuture<QByteArray> MessageCapture::start(ReportScreen *screen, const QString &cat,
                                          const QString &key, qint32 row,
                                          MessageCaptureTiming timing, CaptureView view)
{
    auto *capture = new MessageCapture(screen, key, row, timing, view);
    QFuture<QByteArray> future = capture->_promise.future();
    capture->_promise.start();
    if (view == CaptureView::Dossier) {
        // The dossier's thread is filled when open returns, so this path has no views to wait for,
        // unlike the report's conversation below.
        capture->openDossierThread(cat);
        return future;
    }
    screen->showConversation(cat, key);
    capture->whenViewsShown();
    return future;
}

MessageCapture::MessageCapture(ReportScreen *screen, QString key, qint32 row,
                               MessageCaptureTiming timing, CaptureView view)
    : QObject(screen), _screen(screen), _key(std::move(key)), _row(row), _timing(timing),
      _view(view)
{
}

// Looked up again at each step. The dossier's view is created by its first successful open, so
// this may be called for a dossier only after openDossierThread has succeeded.
ThreadView *MessageCapture::thread() const
{
    return _view == CaptureView::Dossier ? _screen->dossierThread()->view()
                                         : _screen->messagesView()->thread();
}

void MessageCapture::openDossierThread(const QString &cat)
{
    const std::optional<DossierThread::Opened> opened =
        _screen->dossierThread()->open(_screen->state().data, cat, _key, _row, kAround);
    // Nothing was opened, so there is no window to end: the capture goes straight to its empty
    // result.
    if (!opened) {
        finish(QByteArray());
        return;
    }
    _index = opened->index;
    _window = opened->window;
    _opening = opened->opening;
    whenSettled(_timing.settleMs, &MessageCapture::bringIntoView);
}

void MessageCapture::endWindow()
{
    if (_view == CaptureView::Dossier)
        _screen->dossierThread()->close(_opening);
    else if (_window)
        _screen->setCaptureWindow(std::nullopt);
}

MessageCapture::~MessageCapture()
{
    // A capture destroyed halfway, for instance with its parent screen, still completes its
    // future, so a caller waiting on it gets empty bytes instead of waiting for ever.
    if (!_finished) {
        _promise.addResult(QByteArray());
        _promise.finish();
    }
}

// Large categories compute their views on a worker: the conversation is known once they are on
// screen.
void MessageCapture::whenViewsShown()
{
    if (!_screen->viewsPending()) {
        setWindow();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(_screen, &ReportScreen::viewsShown, this, [this, connection] {
        if (_screen->viewsPending())
            return;
        // Without this, the next viewsShown would set the window again and start a second chain of
        // waits in the same capture.
        disconnect(*connection);
        setWindow();
    });
}

void MessageCapture::setWindow()
{
    const QList<Convo> &convos = _screen->views().convos;
    const auto convo = std::find_if(convos.cbegin(), convos.cend(),
                                    [this](const Convo &c) { return c.key == _key; });
    if (convo != convos.cend())
        _index = int(convo->messages.indexOf(_row));
    // The end is exclusive, hence the + 1. Message 5 of 100 gives 0 to 36, message 98 gives 68 to
    // 100. With no such conversation or row the index stays -1, no window is set, and the capture
    // goes on with the thread as it is.
    if (_index >= 0) {
        const int count = int(convo->messages.size());
        _window = CaptureWindow{_key, std::clamp(_index - kAround, 0, count),
                                std::clamp(_index + kAround + 1, 0, count)};
        _screen->setCaptureWindow(_window);
    }
    whenSettled(_timing.settleMs, &MessageCapture::bringIntoView);
}

void MessageCapture::whenSettled(int limitMs, void (MessageCapture::*next)())
{
    ThreadList *list = thread()->list();
    const int wait = ++_wait;
    const auto go = [this, wait, next] {
        // The signal, the time limit and the check on the next turn all call go. If this wait has
        // number 1, the first call raises the counter to 2, and the others then compare 1 with 2
        // and return.
        if (wait != _wait)
            return;
        ++_wait;
        disconnect(_settled);
        // The screen is being destroyed: no step may use it, and the destructor completes the
        // future.
        if (!_screen)
            return;
        // Nobody waits for the image any more: the thread gets its whole conversation back.
        if (_promise.isCanceled()) {
            endWindow();
            finish(QByteArray());
            return;
        }
        (this->*next)();
    };
    _settled = connect(list, &ThreadList::settledNow, this, go);
    QTimer::singleShot(limitMs, this, go);
    // Settled already (a thread without pictures): on the next turn, after the layouts that
    // showing the conversation asked for.
    QTimer::singleShot(0, this, [list = QPointer(list), go] {
        if (list && list->settled())
            go();
    });
}

void MessageCapture::bringIntoView()
{
    ThreadList *list = thread()->list();
    // A fixed starting point, and also where the view stays when the message has no row to jump
    // to.
    list->scrollToBottom();
    const ThreadModel *model = thread()->model();
    int shown = _index;
    // The index is shifted only if the model already holds this very window with the expected
    // number of rows. Message 50 of 100 has the window 20 to 81, so it is row 30 of 61. Otherwise
    // the index in the whole conversation is used.
    if (_window && model->input().captureWindow == _window
        && model->rowCount() == _window->end - _window->start)
        shown = _index - _window->start;
    if (shown >= 0 && shown < model->rowCount())
        _shown = shown;
    // Started once here and shared by both waits for pictures, so the second one cannot prolong
    // the total.
    _loadLimit.setRemainingTime(_timing.loadMs);
    if (_shown >= 0)
        list->jumpTo(_shown);
    whenSettled(_timing.loadMs, &MessageCapture::centreAgain);
}

// Pictures that learned their shape meanwhile moved the message: it comes back to the middle,
// and whatever came into view with it is waited for within the same limit.
void MessageCapture::centreAgain()
{
    ThreadList *list = thread()->list();
    const std::optional<QRect> item = _shown >= 0 ? list->itemRect(_shown) : std::nullopt;
    const int middle = list->viewport()->height() / 2;
    // Two pixels off the middle still count as centred. With a viewport 800 high, a centre at 402
    // is rendered as it is and one at 403 causes another jump. A message without a row or a spent
    // limit also goes straight to rendering.
    if (!item || _loadLimit.hasExpired() || std::abs(item->center().y() - middle) <= 2) {
        render();
        return;
    }
    list->jumpTo(_shown);
    // Only what is left of the limit: after 1100 of 1800 ms, at most 700 ms more.
    whenSettled(int(_loadLimit.remainingTime()), &MessageCapture::render);
}

void MessageCapture::render()
{
    QFuture<QByteArray> png =
        _view == CaptureView::Dossier ? _screen->dossierPng() : _screen->threadPng();
    endWindow();
    png.then(this, [this](QFuture<QByteArray> done) { finish(done.result()); });
}

// The caller's continuation (often the next capture) runs from the event loop, not inside
// this capture's steps.
void MessageCapture::finish(const QByteArray &bytes)
{
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
            // Tells the destructor that the promise is complete. Until this queued call has run, a
            // destroyed capture still gives its empty result there.
            _finished = true;
            _promise.addResult(bytes);
            _promise.finish();
            deleteLater();
        },
        Qt::QueuedConnection);
}

}  // namespace lumaret
