#pragma once

#include "screens/thread/thread_input.h"
#include "screens/thread/thread_list.h"
#include "screens/thread/thread_model.h"
#include "widgets/ui/ui_base.h"

#include <QImage>

#include <optional>

class QToolButton;

namespace lumaret {

class ThreadHeader;

// The thread of one conversation: a header (avatar, title, subtitle and count, capture button),
// a rule, and the messages with the floating day chip. Opens on the newest message. UI thread.
class ThreadView final : public ThemedWidget {
    Q_OBJECT
public:
    explicit ThreadView(QWidget *parent = nullptr);

    // Shows a conversation. Another conversation opens at its newest message; the same one
    // (another search or capture window) keeps the message in view.
    void setInput(const ThreadInput &input);
    // Narrows the thread to a window of messages while one of them is captured; none restores.
    void setCaptureWindow(const std::optional<CaptureWindow> &window);
    // Hides the capture button, keeping its place, while the thread is rendered.
    void setCapturing(bool capturing);
    // The thread as an image at that pixel ratio: the header, then the messages in view that are
    // whole (see ThreadList::captureFrame) between bands of background, the day chip at its
    // place under the header when it shows; no capture button and no scroll bar.
    QImage captureImage(qreal ratio);
    // Brings a message (index among the shown messages) into view.
    void jumpTo(int index);

    ThreadModel *model() const { return _model; }
    ThreadList *list() const { return _list; }
    QToolButton *captureButton() const;
    // The messages the thread shows, oldest first.
    const QList<ThreadMessage> &threadMessages() const { return _model->messages(); }

Q_SIGNALS:
    // The capture button was pressed for this conversation.
    void captureRequested(const QString &convoKey);
    // The save button of an attachment of this message was pressed.
    void saveRequested(const ThreadMessage &message, const MediaItem &item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThreadModel *_model;
    ThreadHeader *_header;
    ThreadList *_list;
    bool _barShownBeforeCapture = false;
};

}  // namespace lumaret
