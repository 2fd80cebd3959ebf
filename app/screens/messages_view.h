#pragma once

#include "screens/convo_list.h"
#include "screens/thread_input.h"
#include "screens/thread_view.h"
#include "services/clock.h"
#include "widgets/ui_base.h"

#include <optional>

class QStackedLayout;

namespace lumaret {

// What the messaging view shows: the conversations of a messaging category under the report's
// filters, in their order, and the key of the selected one ("" for the first).
struct MessagesInput {
    QString category;
    QString search;
    QList<ThreadConvo> convos;
    QString openKey;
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

    void setInput(const MessagesInput &input);
    const MessagesInput &input() const { return _input; }
    // The key of the conversation the thread shows ("" when none).
    QString openKey() const;

    ThreadView *thread() const { return _thread; }
    ConvoListView *convoList() const { return _list; }
    ConvoListModel *convoModel() const { return _convoModel; }

Q_SIGNALS:
    // A conversation entry was clicked; the host stores the key and calls setInput again.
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
