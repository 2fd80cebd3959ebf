#include "screens/exports/message_capture.h"

#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_view.h"

#include <QTimer>

#include <algorithm>

namespace lumaret {

QFuture<QByteArray> MessageCapture::start(ReportScreen *screen, const QString &cat,
                                          const QString &key, qint32 row,
                                          MessageCaptureTiming timing)
{
    auto *capture = new MessageCapture(screen, key, row, timing);
    QFuture<QByteArray> future = capture->_promise.future();
    capture->_promise.start();
    screen->showConversation(cat, key);
    capture->whenViewsShown();
    return future;
}

MessageCapture::MessageCapture(ReportScreen *screen, QString key, qint32 row,
                               MessageCaptureTiming timing)
    : QObject(screen), _screen(screen), _key(std::move(key)), _row(row), _timing(timing)
{
}

MessageCapture::~MessageCapture()
{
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
    if (_index >= 0) {
        const int count = int(convo->messages.size());
        _window = CaptureWindow{_key, std::clamp(_index - kAround, 0, count),
                                std::clamp(_index + kAround + 1, 0, count)};
        _screen->setCaptureWindow(_window);
    }
    QTimer::singleShot(_timing.settleMs, this, [this] {
        if (_screen)
            bringIntoView();
    });
}

void MessageCapture::bringIntoView()
{
    ThreadView *thread = _screen->messagesView()->thread();
    ThreadList *list = thread->list();
    list->scrollToBottom();
    const ThreadModel *model = thread->model();
    int shown = _index;
    if (_window && model->input().captureWindow == _window
        && model->rowCount() == _window->end - _window->start)
        shown = _index - _window->start;
    if (shown >= 0 && shown < model->rowCount())
        list->jumpTo(shown);
    QTimer::singleShot(_timing.loadMs, this, [this] {
        if (_screen)
            render();
    });
}

void MessageCapture::render()
{
    QFuture<QByteArray> png = _screen->threadPng();
    if (_window)
        _screen->setCaptureWindow(std::nullopt);
    png.then(this, [this](QFuture<QByteArray> done) { finish(done.result()); });
}

void MessageCapture::finish(const QByteArray &bytes)
{
    _finished = true;
    _promise.addResult(bytes);
    _promise.finish();
    deleteLater();
}

}  // namespace lumaret
