#pragma once

#include "screens/thread/thread_input.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <optional>

namespace lumaret {

class ReportScreen;

// How long a capture of one message lets the thread settle: after the window of messages is
// set, and after the message is in view (so that thumbnails and pictures can load).
struct MessageCaptureTiming {
    int settleMs = 300;
    int loadMs = 1800;
};

// The capture of one message: the report shows the message's conversation with every filter
// cleared, narrows the thread to at most 30 messages before and 30 after it, brings it to the
// middle of the view, waits for the pictures, and renders the thread as PNG. The report stays on
// that conversation afterwards. Lives as a child of the screen and deletes itself when done; the
// future gives empty bytes when there is no thread to render or the screen went away. UI thread.
class MessageCapture final : public QObject {
    Q_OBJECT
public:
    static constexpr int kAround = 30;

    static QFuture<QByteArray> start(ReportScreen *screen, const QString &cat, const QString &key,
                                     qint32 row, MessageCaptureTiming timing);
    ~MessageCapture() override;

private:
    MessageCapture(ReportScreen *screen, QString key, qint32 row, MessageCaptureTiming timing);
    void whenViewsShown();
    void setWindow();
    void bringIntoView();
    void render();
    void finish(const QByteArray &bytes);

    QPointer<ReportScreen> _screen;
    QString _key;
    qint32 _row;
    MessageCaptureTiming _timing;
    QPromise<QByteArray> _promise;
    bool _finished = false;
    int _index = -1;  // the message among the conversation's messages
    std::optional<CaptureWindow> _window;
};

}  // namespace lumaret
