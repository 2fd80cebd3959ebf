#pragma once

#include "screens/thread/convo_list.h"
#include "screens/thread/thread_input.h"
#include "screens/thread/thread_view.h"
#include "services/base/clock.h"
#include "widgets/ui/ui_base.h"

#include <optional>

class QStackedLayout;

namespace lumaret {

// What the messaging view shows: the entries of the conversations of a messaging category under
// the report's filters, in their order, and the open one with its messages. Only the open
// conversation carries messages: a category of hundreds of thousands of messages hands over one
// entry per conversation and the messages of one.
struct MessagesInput {
    QString category;
    QString search;
    QList<ConvoEntry> convos;
    ThreadConvo open;  // one of convos, by key; ignored while convos is empty
    std::optional<CaptureWindow> captureWindow;
};

// The body of the report for a messaging category: the conversation list (270 wide), a rule
// and the thread of the open conversation; the empty state when no conversation is left.
// UI thread.
class MessagesView final : public ThemedWidget {
    Q_OBJECT
public:
    // emptyState is shown instead of the two columns; the view takes it over.
    MessagesView(QWidget *emptyState, const Clock &clock, QWidget *parent = nullptr);

    // Resets the list only when its entries change, and the thread only when the open
    // conversation, the search or the capture window change.
    void setInput(const MessagesInput &input);
    const MessagesInput &input() const { return _input; }
    // The key of the conversation the thread shows ("" when none).
    QString openKey() const;

    ThreadView *thread() const { return _thread; }
    ConvoListView *convoList() const { return _list; }
    ConvoListModel *convoModel() const { return _convoModel; }

Q_SIGNALS:
    // A conversation entry was clicked; the host stores the key and calls setInput again with
    // that conversation open.
    void openKeyRequested(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MessagesInput _input;
    QStackedLayout *_pages;
    QWidget *_columns;
    ConvoListModel *_convoModel;
    ConvoListView *_list;
    ThreadView *_thread;
};

}  // namespace lumaret
