#pragma once

#include "services/assistant/ai_history.h"
#include "services/assistant/ai_history_entry.h"
#include "services/assistant/assistant_exchange.h"
#include "services/assistant/assistant_payload.h"
#include "widgets/assistant_panel/assistant_rules.h"
#include "widgets/ui/ui_base.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace lumaret {

class AssistantService;
class AssistantTurnView;
class ElidedLabel;
class GlyphButton;
class QuestionField;

// Everything one assistant dialog works with, settled before it opens.
struct AssistantSession {
    AssistantTopic topic;
    // The masked excerpt; it lives as long as the dialog.
    std::shared_ptr<const AiPayload> payload;
    // How many messages the report handed in (the payload may hold fewer).
    qsizetype handedIn = 0;
    // The backup's history as read before the dialog opens: its entries about this conversation
    // are the earlier turns.
    AiHistory::Read history;
    // A question to ask as soon as the dialog opens.
    std::optional<QString> autoAsk;
    ShowInThread onShowInThread;
    // Where questions go; nullptr: AssistantService::instance(). Outlives the dialog.
    AssistantService *service = nullptr;
};

// The assistant's chat about one conversation: the earlier questions about it from the backup's
// history (in place, the newest in view, from the first frame), the ready-made questions, the question field, and one question at a time sent to the
// remote service, each answer shown with clickable citations and kept in the history. Shown by
// showAssistant inside the window's modal host; UI thread only.
//
// Once its route is closed (closed() is true) a reply still on its way is dropped: nothing is
// shown and nothing is stored.
//
// A conversation may have thousands of earlier questions: the dialog builds the newest restored
// turns first, a batch at a time, and the older ones only as the list is scrolled up to them,
// keeping what is in view where it is. The list keeps its distance from the bottom whenever its
// content grows, so it opens on the newest turns.
class AssistantDialog final : public ThemedWidget {
public:
    // Restored turns built at a time: the newest ones at first, older ones as they come near.
    static constexpr qsizetype kTurnBatch = 5;

    explicit AssistantDialog(AssistantSession session, QWidget *parent = nullptr);
    ~AssistantDialog() override;

    // Asks the trimmed text; does nothing for an empty text or while a question is pending.
    void ask(const QString &text);
    bool busy() const { return _busy; }
    // Marks the dialog as closed: replies that come later are dropped.
    void markClosed() { _closed = true; }
    bool closed() const { return _closed; }

    const AssistantSession &session() const { return _session; }
    // The restored turns built so far (oldest first), then the turns asked here.
    QList<AssistantTurnView *> turns() const { return _turns; }
    // How many earlier questions of this conversation the history holds, and how many of them
    // (the newest) are built.
    qsizetype restoredCount() const { return _restored; }
    qsizetype restoredBuilt() const { return _restoredBuilt; }
    QString subtitle() const;
    bool welcomeShown() const;
    QString welcomeHeading() const;
    QList<QPushButton *> presetChips() const { return _chips; }
    QuestionField *input() const { return _input; }
    QPushButton *askButton() const { return _ask; }
    QPushButton *historyButton() const { return _history; }
    QScrollArea *turnScroll() const { return _scroll; }
    // The history entries stored from this dialog so far (their saves may still be running).
    int storedCount() const { return _stored; }

    // A share of the window's size, whatever the content would like.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }

protected:
    void applyColors(const AppColors &c) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildWelcome();
    QWidget *buildInputRow();
    void restore(const AiHistory::Read &history);
    void buildOlderTurns();
    void scrollRangeChanged(int maximum);
    void olderWanted();
    void showNotice(const QString &text);
    void answered(AssistantTurnView *turn, const QString &question, const AiAnswer &answer);
    void store(const QString &question, const QString &answer, const CitedMessages &cited);
    void setBusy(bool busy);
    void refreshWelcome();
    void toBottom();
    void openCitation(const CitedMessages &cited, int n);
    void openHistory();
    AssistantService &service() const;

    AssistantSession _session;
    QList<AssistantTurnView *> _turns;
    // Every restored entry, oldest first; the last _restoredBuilt of them have their turns.
    QList<AiHistoryEntry> _restoredEntries;
    qsizetype _restored = 0;
    qsizetype _restoredBuilt = 0;
    bool _olderQueued = false;
    // How far the list is scrolled up from its bottom; kept when the content grows.
    int _fromBottom = 0;
    bool _busy = false;
    bool _closed = false;
    int _stored = 0;
    bool _glyphsInstalled = false;

    ElidedLabel *_subtitle;
    QLabel *_title;
    QLabel *_disclaimer;
    QPushButton *_history;
    GlyphButton *_close;
    QScrollArea *_scroll;
    QVBoxLayout *_turnColumn;
    QWidget *_welcome;
    QWidget *_welcomeDivider;
    QLabel *_welcomeHeading;
    QLabel *_welcomeText;
    QList<QPushButton *> _chips;
    QuestionField *_input;
    QPushButton *_ask;
    QList<QWidget *> _stars;
    QVariantAnimation *_scrollAnimation;
};

}  // namespace lumaret
