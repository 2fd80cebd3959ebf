#pragma once

#include "screens/thread/thread_input.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <optional>

namespace lumaret {

class ReportScreen;
class ThreadView;

// The longest a capture of one message waits for the thread to settle: after the window of
// messages is set, and after the message is in view (for its pictures to be decoded). Either
// wait ends as soon as the thread is settled; at the limit the capture is taken as it is.
struct MessageCaptureTiming {
    int settleMs = 300;
    int loadMs = 1800;
};

// Where a capture is taken: in the report's thread as the window shows it, or in the dossier's
// thread of a fixed size (DossierThread), which leaves the report as it is.
enum class CaptureView { Report, Dossier };

// The capture of one message: the report shows the message's conversation with every filter
// cleared, narrows the thread to at most 30 messages before and 30 after it, brings it to the
// middle of the view, waits until the bubbles in view are laid out and every picture in view is
// decoded or has failed, and renders the thread as PNG. The report stays on that conversation
// afterwards. A dossier capture takes the same steps in the dossier's thread and changes nothing
// of the report. Lives as a child of the screen and deletes itself when done; the future finishes
// on a later turn of the event loop, with empty bytes when there is no thread to render or the
// screen went away. A caller that cancels the future ends the capture at its next step. UI
// thread.
class MessageCapture final : public QObject {
    Q_OBJECT
public:
    static constexpr int kAround = 30;

    static QFuture<QByteArray> start(ReportScreen *screen, const QString &cat, const QString &key,
                                     qint32 row, MessageCaptureTiming timing,
                                     CaptureView view = CaptureView::Report);
    ~MessageCapture() override;

private:
    MessageCapture(ReportScreen *screen, QString key, qint32 row, MessageCaptureTiming timing,
                   CaptureView view);
    void whenViewsShown();
    void setWindow();
    void openDossierThread(const QString &cat);
    ThreadView *thread() const;
    // The thread shows the whole conversation again (the report's) or lets its pictures go.
    void endWindow();
    // Calls next once the thread is settled, or after limitMs at the latest; never at once.
    void whenSettled(int limitMs, void (MessageCapture::*next)());
    void bringIntoView();
    void centreAgain();
    void render();
    void finish(const QByteArray &bytes);

    QPointer<ReportScreen> _screen;
    QString _key;
    qint32 _row;
    MessageCaptureTiming _timing;
    CaptureView _view;
    QPromise<QByteArray> _promise;
    bool _finished = false;
    int _index = -1;  // the message among the conversation's messages
    int _shown = -1;  // the message among the thread's rows
    QDeadlineTimer _loadLimit;
    int _wait = 0;    // bumped at the end of each wait: its other ending is stale then
    QMetaObject::Connection _settled;
    std::optional<CaptureWindow> _window;
    quint64 _opening = 0;  // the dossier thread's opening this capture made
};

}  // namespace lumaret
