/*
 * Drives the assistant dialog from question to answer against a local HTTP server, covering the
 * masking of names, failures, consent, history and scrolling. A test typically scripts a reply,
 * makes a service client, opens the dialog and asks, then waits until the turn has settled before
 * it reads the turns, the recorded requests or the history on disk. Server, window and backup path
 * are shared through the fixture, so a reply has to be scripted before the question that needs it
 * goes out. Answers that succeed are stored, and a later dialog on the same conversation restores
 * them as earlier turns.
 */
#include "assistant_test_support.h"

#include "widgets/assistant_panel/assistant_parts.h"
#include "widgets/assistant_panel/consent_dialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

namespace lumaret::test {
namespace {

using AssistantDialogTest = AssistantFixture;

// A body that is not valid JSON gives an empty object, so the lookups made on it return empty
// values and the comparison fails instead of crashing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A turn without an answer card, such as a failed one, gives an empty string. The text comes from
// the rendered document, so bold markers are already gone from it.
QString answerText(const AssistantTurnView *turn)
{
    return turn->answerCard() ? turn->answerCard()->view()->document()->toPlainText() : QString();
}

TEST_F(AssistantDialogTest, AQuestionLeavesMaskedAndItsAnswerComesBackWithTheNames)
{
    server.route("/api/ai", LocalHttpServer::answer(
                                 QStringLiteral("**Personne A** attend Personne B [#3]")));
    auto service = client();
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->subtitle(), "Jean Dupont · 4 messages analyzed");
    d->ask(QStringLiteral("  Que veut Jean Dupont de Paul ?  "));
    ASSERT_TRUE(settled(d));

    const QList<RecordedRequest> sent = server.requestsTo("/api/ai");
    ASSERT_EQ(sent.size(), 1);
    // The order is read from the raw bytes because a QJsonObject sorts its keys and would hide how
    // they were sent.
    EXPECT_EQ(jsonKeysInOrder(sent[0].body),
              QStringList({"question", "kind", "stats", "truncated", "messages"}));
    const QJsonObject body = bodyOf(sent[0]);
    // Each word of a name is masked by itself, so "Jean Dupont" turns into "Personne A" twice,
    // while "Paul" alone is enough to give "Personne B". The blanks around the question are
    // trimmed.
    EXPECT_EQ(body.value("question").toString(), "Que veut Personne A Personne A de Personne B ?");
    EXPECT_EQ(body.value("kind").toString(), "sms");
    EXPECT_EQ(body.value("messages").toArray().size(), 4);
    // The whole body is searched, not just the question, so a name left in the messages or the
    // statistics fails too.
    for (const QString &word : kPrivateWords)
        EXPECT_FALSE(QString::fromUtf8(sent[0].body).contains(word)) << word.toStdString();

    ASSERT_EQ(d->turns().size(), 1);
    const AssistantTurnView *turn = d->turns().first();
    EXPECT_EQ(turn->state(), AssistantTurnView::State::Answered);
    // The turn on screen keeps the question as typed, apart from the outer blanks; the masked form
    // exists only in the request. In the answer, "Personne B" comes back as the full name "Paul
    // Martin" although the question said only "Paul".
    EXPECT_EQ(turn->question(), "Que veut Jean Dupont de Paul ?");
    EXPECT_TRUE(answerText(turn).startsWith("Jean Dupont attend Paul Martin")) << answerText(turn).toStdString();
    EXPECT_FALSE(d->welcomeShown());
}

TEST_F(AssistantDialogTest, AWhatsAppConversationIsSentAsSuch)
{
    server.route("/api/ai", LocalHttpServer::answer(QStringLiteral("ok")));
    auto service = client();
    AssistantRequest r = request(service.get());
    r.topic.cat = QStringLiteral("whatsapp");
    AssistantDialog *d = open(std::move(r));
    ASSERT_NE(d, nullptr);
    d->ask(QStringLiteral("?"));
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(bodyOf(server.requests().first()).value("kind").toString(), "whatsapp");
}

TEST_F(AssistantDialogTest, AnAnswerIsStoredAndComesBackOnReopening)
{
    server.route("/api/ai", LocalHttpServer::answer(QStringLiteral("Réponse sur Personne A [#3]")));
    auto service = client();
    // The question travels with the request and is asked as the dialog opens, so there is no call
    // to ask() here.
    AssistantDialog *d = open(request(service.get(), groupConversation(), QStringLiteral("Le loyer ?")));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(settled(d));
    const QList<AiHistoryEntry> stored = storedEntries(1);
    ASSERT_EQ(stored.size(), 1);
    const AiHistoryEntry &entry = stored.first();
    EXPECT_EQ(entry.question, "Le loyer ?");
    // The history holds the answer with the real names put back, not the masked text that the
    // server returned.
    EXPECT_EQ(entry.answer, "Réponse sur Jean Dupont [#3]");
    EXPECT_EQ(entry.cat, "sms");
    EXPECT_EQ(entry.convoKey, "+33612345678");
    EXPECT_EQ(entry.convoTitle, "Jean Dupont");
    EXPECT_EQ(entry.scope, "4 messages analyzed · search “loyer”");
    // The cited message and its neighbours that the excerpt holds.
    EXPECT_EQ(entry.cited.keys(), QList<int>({1, 2, 3, 4}));
    EXPECT_EQ(entry.cited.value(3).text, "Le loyer de mars ?");
    // The id is the answer's time in microseconds: 1,700,000,000,123 ms with 456 extra
    // microseconds gives "1700000000123456".
    EXPECT_EQ(entry.id, QString::number(entry.at.toMSecsSinceEpoch() * 1000 + entry.atMicros));

    host->top()->close();
    AssistantDialog *again = open(request(service.get()));
    ASSERT_NE(again, nullptr);
    // The history is loaded in the background, so the restored turn may appear only some time
    // after the dialog has opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->restoredCount() == 1; }, 5000));
    const AssistantTurnView *restored = again->turns().first();
    EXPECT_EQ(restored->question(), "Le loyer ?");
    EXPECT_TRUE(restored->caption().endsWith(" · 4 messages analyzed · search “loyer”"));
    EXPECT_TRUE(answerText(restored).startsWith("Réponse sur Jean Dupont"));
    // Restored turns leave the welcome in place and only change its heading; a question asked in
    // this dialog is what hides it.
    EXPECT_TRUE(again->welcomeShown());
    EXPECT_EQ(again->welcomeHeading(), "New question");
}

// After two long answers the list is scrolled to its very end: the last card's bottom is in view.
TEST_F(AssistantDialogTest, ANewAnswerIsScrolledFullyIntoView)
{
    window.resize(1280, 800);
    QString answer = QStringLiteral("# Résumé\n");
    // i % 4 + 1 cycles through 2, 3, 4, 1, so each line cites one of the four messages of the
    // conversation.
    for (int i = 1; i <= 14; ++i)
        answer += QStringLiteral("- Point %1 : Personne A promet de rembourser le loyer de mars avant "
                                 "la fin du mois, et le rappelle le lendemain [#%2]\n").arg(i).arg(i % 4 + 1);
    server.route("/api/ai", LocalHttpServer::answer(answer));
    auto service = client();
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    // The second round starts from a list that is already long and scrolled down, which the first
    // does not cover.
    for (const char *question : {"Résume", "Et les dates ?"}) {
        d->ask(QString::fromUtf8(question));
        ASSERT_TRUE(settled(d));
        QTest::qWait(600);  // the scroll animation lasts 250 ms
        const QScrollBar *bar = d->turnScroll()->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << question;
        const AnswerCard *card = d->turns().last()->answerCard();
        ASSERT_NE(card, nullptr);
        const QWidget *viewport = d->turnScroll()->viewport();
        // A bar at its maximum proves little if its range was computed before the card had its
        // full height, so the card's bottom edge is also measured in viewport coordinates.
        const int bottom = card->mapTo(viewport, QPoint(0, card->height())).y();
        EXPECT_LE(bottom, viewport->height()) << question;
    }
}

TEST_F(AssistantDialogTest, EveryFailureShowsItsOwnMessageAndIsNotStored)
{
    const AppLocalizations &t = l10n::tr();
    // Replaces the JSON body with raw bytes, which lets a case send replies that no JSON writer
    // would produce, such as invalid UTF-8 or a text cut short.
    const auto body = [](int status, const QByteArray &bytes) {
        LocalHttpServer::Script script = LocalHttpServer::json(status, {});
        script.body = bytes;
        return script;
    };
    // Among the error statuses only 413 has its own message; 429, 503 and 400 share one, whatever
    // code the body carries. With status 200 the body decides: broken JSON is unreadable, an HTML
    // page is a foreign reply, and a missing, null or invisible answer is blank. 1e999999 exceeds
    // what a double can hold, so it spoils the reply although the answer beside it is fine. The
    // last case is one character over the limit, the shortest answer that must be refused.
    const struct {
        const char *name;
        LocalHttpServer::Script script;
        QString message;
    } cases[] = {
        {"413", LocalHttpServer::json(413, {}), t.assistantErrorTooLong()},
        {"503 with a code", LocalHttpServer::json(503, {{"error", "quota"}}), t.assistantErrorUnavailable()},
        {"429", LocalHttpServer::json(429, {}), t.assistantErrorUnavailable()},
        {"service's own code", LocalHttpServer::json(400, {{"error", "bad_request"}}), t.assistantErrorUnavailable()},
        {"bad bytes", body(200, "{\"answer\":\"\xff\"}"), t.assistantErrorUnreadable()},
        {"a sign-in page with 200", body(200, "<!DOCTYPE html><html>Sign in</html>"),
         t.assistantErrorForeignReply()},
        {"nested 200,000 levels deep",
         body(200, QByteArray(200'000, '[') + QByteArray(200'000, ']')), t.assistantErrorUnreadable()},
        {"cut short", body(200, R"({"answer":"Oui, le)"), t.assistantErrorUnreadable()},
        {"an empty answer", body(200, R"({"answer":""})"), t.assistantErrorBlankAnswer()},
        {"an answer of blanks", body(200, R"({"answer":" \n\u00a0\u3000\t"})"),
         t.assistantErrorBlankAnswer()},
        {"a null answer", body(200, R"({"answer":null})"), t.assistantErrorBlankAnswer()},
        {"no answer", body(200, "{}"), t.assistantErrorBlankAnswer()},
        {"only zero-width characters", body(200, R"({"answer":"\u200b\u2060\ufeff"})"),
         t.assistantErrorBlankAnswer()},
        {"a number out of range", body(200, R"({"answer": "Oui", "n": 1e999999})"),
         t.assistantErrorUnreadable()},
        {"an answer too long to show", LocalHttpServer::answer(QString(kMaxAnswerLength + 1, u'x')),
         t.assistantErrorAnswerTooLong()},
    };
    // A generous time-out: only the stalled reply below may run out of time, however loaded the
    // machine.
    auto service = client(std::nullopt, 20000);
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    for (const auto &c : cases) {
        // One reply is queued for each question, so they stay paired. The same dialog serves all
        // the cases, which also shows that a failed turn does not block the next question.
        server.enqueueFor("/api/ai", c.script);
        d->ask(QString::fromLatin1(c.name));
        ASSERT_TRUE(settled(d)) << c.name;
        const AssistantTurnView *turn = d->turns().last();
        EXPECT_EQ(turn->state(), AssistantTurnView::State::Failed) << c.name;
        EXPECT_EQ(turn->errorText(), c.message) << c.name;
        EXPECT_EQ(turn->answerCard(), nullptr) << c.name;
    }
    // Both the dialog's own count and the file on disk are checked, as either could go wrong
    // without the other.
    EXPECT_EQ(d->storedCount(), 0);
    EXPECT_TRUE(await(AiHistory::load(backupPath)).isEmpty());
    // An answer among 80,000 other members is an answer.
    QByteArray many = R"({"answer":"Oui")";
    // Appends members "k0":0 to "k79999":79999. The object is still open after the loop; its
    // closing brace is added when the reply is queued.
    for (int i = 0; i < 80000; ++i)
        many += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    server.enqueueFor("/api/ai", body(200, many + "}"));
    d->ask(QStringLiteral("many"));
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->turns().last()->state(), AssistantTurnView::State::Answered);
}

TEST_F(AssistantDialogTest, AServiceThatNeverAnswersIsANetworkFailure)
{
    LocalHttpServer::Script stall;
    stall.reply = LocalHttpServer::Reply::Stall;
    // The second argument is the time-out, 300 here against 20000 in the table of failures. The
    // stalled server never replies, so only this limit can end the turn.
    auto service = client(std::nullopt, 300);
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    server.enqueueFor("/api/ai", stall);
    d->ask(QStringLiteral("time-out"));
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->turns().last()->state(), AssistantTurnView::State::Failed);
    EXPECT_EQ(d->turns().last()->errorText(), l10n::tr().assistantErrorNetwork());
    EXPECT_EQ(d->storedCount(), 0);
}

TEST_F(AssistantDialogTest, WithoutAServiceAddressNothingIsSent)
{
    // Neither a null address nor a plain http address on a remote host is accepted. The turn still
    // appears and fails with its own message, so the user learns why there is no answer.
    for (const QString &address : {QString(), QStringLiteral("http://example.com")}) {
        auto service = client(address);
        AssistantDialog *d = open(request(service.get(), groupConversation(), QStringLiteral("?")));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(settled(d));
        EXPECT_EQ(d->turns().last()->errorText(), l10n::tr().assistantErrorNoService());
        host->top()->close();
    }
    // Connections are counted rather than requests, so even one opened without sending anything
    // would be noticed.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(AssistantDialogTest, RefusedConsentOpensNothingAndSendsNothing)
{
    AssistantService::Setup setup;
    setup.preferences = std::make_unique<MemoryPreferences>();  // no consent yet
    setup.environment = QProcessEnvironment();
    // The service gets a working address, so the absence of connections at the end comes from the
    // refused consent and not from a missing server.
    setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
    AssistantService asking(std::move(setup));
    closed = showAssistant(&window, request(&asking, groupConversation(), QStringLiteral("?")));
    // The only dialog on the host at this point is the consent one, and the assistant has to wait
    // behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->depth() == 1; }, 2000));
    auto *consent = dynamic_cast<ConsentDialog *>(host->top()->content());
    ASSERT_NE(consent, nullptr);
    consent->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }, 2000));
    // Leaves time for a dialog or a request that wrongly follows the refusal to show up before the
    // checks for zero.
    QTest::qWait(50);
    EXPECT_EQ(host->depth(), 0);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(asking.hasConsent());
}

TEST_F(AssistantDialogTest, OneQuestionAtATimeAndBlankQuestionsAreIgnored)
{
    LocalHttpServer::Script slow = LocalHttpServer::answer(QStringLiteral("ok"));
    // The delay keeps the first question pending while the checks below run.
    slow.delayMs = 300;
    server.route("/api/ai", slow);
    auto service = client();
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    // Blanks alone must not even create a turn, so nothing can be sent either.
    d->ask(QStringLiteral(" \t\n "));
    EXPECT_TRUE(d->turns().isEmpty());
    d->ask(QStringLiteral("first"));
    EXPECT_TRUE(d->busy());
    EXPECT_EQ(d->turns().first()->state(), AssistantTurnView::State::Pending);
    EXPECT_FALSE(d->askButton()->isEnabled());
    for (QPushButton *chip : d->presetChips())
        EXPECT_FALSE(chip->isEnabled());
    QTest::keyClicks(d->input(), "x");  // the field is disabled: nothing is typed
    // Calls the dialog directly, past the disabled button and field, so ask() itself has to
    // refuse. The second question is dropped, not queued: one turn and one request remain once the
    // first has settled.
    d->ask(QStringLiteral("second"));
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->turns().size(), 1);
    EXPECT_TRUE(d->askButton()->isEnabled());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AssistantDialogTest, APresetChipAsksItsQuestionAndEnterAsksTheField)
{
    server.route("/api/ai", LocalHttpServer::answer(QStringLiteral("ok")));
    auto service = client();
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->presetChips().size(), 6);
    EXPECT_EQ(d->welcomeHeading(), "What do you want to know about this conversation?");
    d->presetChips()[1]->click();
    // The field is disabled while a question is pending, so keys typed before this wait ends would
    // be lost.
    ASSERT_TRUE(settled(d));
    d->input()->setFocus();
    QTest::keyClicks(d->input(), "Combien ?");
    QTest::keyClick(d->input(), Qt::Key_Return);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(server.requests().size(), 2);
    // The chip sends the full preset question, and the two requests are recorded in the order they
    // were asked.
    EXPECT_EQ(bodyOf(server.requests()[0]).value("question").toString(),
              l10n::tr().assistantPresetDatesQuestion());
    EXPECT_EQ(bodyOf(server.requests()[1]).value("question").toString(), "Combien ?");
    EXPECT_TRUE(d->input()->toPlainText().isEmpty());
}

TEST_F(AssistantDialogTest, AReplyAfterTheDialogClosedIsDropped)
{
    LocalHttpServer::Script slow = LocalHttpServer::answer(QStringLiteral("tard"));
    slow.delayMs = 200;
    server.route("/api/ai", slow);
    auto service = client();
    AssistantDialog *d = open(request(service.get(), groupConversation(), QStringLiteral("?")));
    ASSERT_NE(d, nullptr);
    // The request must have reached the server before the dialog closes; otherwise there would be
    // no late reply to drop.
    ASSERT_TRUE(server.waitForRequests(1));
    auto *close = d->findChild<QAbstractButton *>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    close->click();  // the header's close icon
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }, 2000));
    // Once nothing is in flight the reply has been dealt with, and the short wait after it gives a
    // wrong save time to reach the disk. The dialog may be gone by now, so only the service and
    // the file are consulted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->inFlight() == 0; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(await(AiHistory::load(backupPath)).isEmpty());
}

TEST_F(AssistantDialogTest, RestoredTurnsComeBeforeAQuestionAskedAtOnce)
{
    AiHistoryEntry old = historyEntry({backupPath, "sms", "+33612345678", "Jean Dupont", ""},
                                      "Avant ?", "Oui", "4 messages analyzed", {}, 1'700'000'000'000'000);
    // A copy under another conversation key and id. It sits in the same file and must not be
    // restored here, which is why the restored count stays at 1.
    AiHistoryEntry other = old;
    other.id = "2";
    other.convoKey = "+33700000000";
    await(AiHistory::_save(backupPath, {other, old}));
    LocalHttpServer::Script stall;
    // The new question stays pending, so the order is checked while it is still open. The old turn
    // has to be placed above it even though the history arrives after the question was asked.
    stall.reply = LocalHttpServer::Reply::Stall;
    server.route("/api/ai", stall);
    auto service = client();
    AssistantDialog *d = open(request(service.get(), groupConversation(), QStringLiteral("Maintenant ?")));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->restoredCount() == 1; }, 5000));
    ASSERT_EQ(d->turns().size(), 2);
    EXPECT_EQ(d->turns()[0]->question(), "Avant ?");
    EXPECT_EQ(d->turns()[1]->question(), "Maintenant ?");
    EXPECT_FALSE(d->welcomeShown());
}

TEST_F(AssistantDialogTest, ALongHistoryOpensOnItsNewestTurnsAndBuildsOlderOnesOnTheWayUp)
{
    const AssistantTopic topic{backupPath, "sms", "+33612345678", "Jean Dupont", ""};
    constexpr int kCount = 45;
    QList<AiHistoryEntry> stored;
    for (int i = 0; i < kCount; ++i) {
        // Times are in microseconds, so 60'000'000 puts the entries one minute apart; the newest,
        // Q44, is 44 minutes after Q0.
        const qint64 at = 1'700'000'000'000'000 + qint64(i) * 60'000'000;
        // Prepending keeps the newest entry first. Each one is followed by a twin from another
        // conversation, so the file holds 90 entries of which 45 belong to this dialog.
        stored.prepend(historyEntry(topic, QStringLiteral("Q%1").arg(i),
                                    QStringLiteral("Réponse %1\n\n- un point\n- un autre").arg(i),
                                    "4 messages analyzed", {}, at));
        AiHistoryEntry other = stored.first();
        other.id += "0";
        other.convoKey = "+33700000000";
        stored.prepend(other);
    }
    await(AiHistory::_save(backupPath, stored));
    auto service = client();
    // What a dialog shows: its heading, the turns built and whether the newest is in view.
    const auto look = [](const AssistantDialog *d) {
        const QScrollBar *bar = d->turnScroll()->verticalScrollBar();
        return QStringLiteral("%1 | %2 turns | at the end: %3")
            .arg(d->welcomeHeading())
            .arg(d->restoredBuilt())
            .arg(bar->maximum() > 0 && bar->value() == bar->maximum());
    };
    // Has to exist before the dialog opens, or the first frame would be missed. The painted widget
    // can be any child, so its parents are climbed until the dialog is found; paints elsewhere
    // return nothing and do not count.
    const FirstPaint first([&](QWidget *painted) -> std::optional<QString> {
        for (QWidget *w = painted; w; w = w->parentWidget()) {
            if (const auto *d = dynamic_cast<const AssistantDialog *>(w))
                return look(d);
        }
        return std::nullopt;
    });
    AssistantDialog *d = open(request(service.get()));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->restoredCount() == kCount; }, 5000));
    // Only the newest turns are built, and the list opens on them.
    EXPECT_LT(d->restoredBuilt(), kCount);
    EXPECT_EQ(d->turns().last()->question(), QStringLiteral("Q%1").arg(kCount - 1));
    QScrollBar *bar = d->turnScroll()->verticalScrollBar();
    const auto atBottom = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    ASSERT_TRUE(QTest::qWaitFor(atBottom, 5000));
    QTest::qWait(300);  // the scroll to the end has run its course
    ASSERT_TRUE(atBottom());
    EXPECT_TRUE(d->welcomeShown());
    EXPECT_EQ(d->welcomeHeading(), "New question");
    // The first frame already showed it so: no empty welcome, no scroll down to the end.
    EXPECT_EQ(first.seen(), look(d));

    // Each time the list reaches its top, older turns come above without moving what is in view.
    QWidget *viewport = d->turnScroll()->viewport();
    // Each pass must build at least one more turn or the assertion below ends the test, so the
    // loop cannot run forever.
    while (d->restoredBuilt() < kCount) {
        const qsizetype built = d->restoredBuilt();
        // A new batch grows over a turn or two of the event loop as its answers are laid out.
        for (int range = -1; range != bar->maximum();) {
            range = bar->maximum();
            QTest::qWait(100);
        }
        bar->setValue(0);
        AssistantTurnView *top = d->turns().first();
        // Taken after the scroll to the top and before the older turns arrive. If they add 600
        // pixels above, the bar has to move from 0 to 600 for this turn to keep the same y.
        const int y = top->mapTo(viewport, QPoint()).y();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->restoredBuilt() > built; }, 5000));
        // Laid out, the new turns lie above the view.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return bar->value() > 0 && top->mapTo(viewport, QPoint()).y() == y; }, 5000))
            << "moved from " << y << " to " << top->mapTo(viewport, QPoint()).y();
    }
    ASSERT_EQ(d->turns().size(), kCount);
    // On screen the oldest turn comes first, the reverse of the stored order, and no twin has
    // slipped in between.
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(d->turns()[i]->question(), QStringLiteral("Q%1").arg(i));
}

TEST_F(AssistantDialogTest, ThePartialCountShowsWhenTheBudgetDropsMessages)
{
    QList<AiMessage> messages = groupConversation();
    // The oldest message alone has as many characters as the whole budget, so it cannot fit beside
    // the other four. Those are kept as the most recent, and the subtitle gives 4 out of 5.
    messages.prepend({"2024-03-01 10:00:00", "reçu", "+33612345678", "Jean Dupont",
                      QString(AiPayload::kBudget, u'x')});
    auto service = client();
    AssistantDialog *d = open(request(service.get(), messages));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->subtitle(), "Jean Dupont · 4 messages analyzed (the most recent of 5)");
}

}  // namespace
}  // namespace lumaret::test

namespace lumaret::test {
namespace {

TEST_F(AssistantDialogTest, AnUnreadableHistoryOrAFailedSaveIsSaidInTheWindow)
{
    // The snack bar host must be there before the dialog opens, because the notices checked below
    // are read from it. The window is its parent and deletes it.
    auto *snacks = new SnackBarHost(&window);
    // An unreadable history: kept aside and said so, never shown as "no questions yet".
    const QString file = AiHistory::_file(backupPath);
    QDir().mkpath(QFileInfo(file).path());
    writeAll(file, "{ not a history");
    auto service = client();
    ASSERT_NE(open(request(service.get())), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownSnackText(*snacks).isEmpty(); }, 5000));
    EXPECT_EQ(shownSnackText(*snacks),
              l10n::tr().assistantHistoryKeptAside(file + QStringLiteral(".unreadable")));
    // The bytes are moved aside unchanged, so nothing of the user's file is lost even though it
    // could not be parsed.
    EXPECT_EQ(readAll(file + QStringLiteral(".unreadable")), "{ not a history");
    host->top()->close();
    QTest::qWait(50);

    // A history with one entry that cannot be read: the others are kept and the notice says how
    // many were left out and where the file as it was went.
    QDir(QFileInfo(file).path()).removeRecursively();
    QDir().mkpath(QFileInfo(file).path());
    // The first entry is readable; the second has a 41-digit number as its id and is the one left
    // out, hence the count of 1 in the notice.
    writeAll(file, R"([{"id":"a","at":"2024-03-01T10:00:00.000","question":"q"},{"id":)"
                   + QByteArray(41, '9') + "}]");
    ASSERT_NE(open(request(service.get())), nullptr);
    const QString partly = l10n::tr().assistantHistorySomeKeptAside(1, file + QStringLiteral(".unreadable"));
    // Waits for this exact text, as the notice from the first part may still be showing and would
    // satisfy a check for any text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSnackText(*snacks) == partly; }, 5000))
        << qPrintable(shownSnackText(*snacks));
    EXPECT_EQ(AiHistory::load(backupPath).result().size(), 1);
    host->top()->close();
    QTest::qWait(50);

    // The history folder cannot be made: the answer stays on screen and the reason is said.
    const QString folder = AiHistory::_dir();
    QDir(folder).removeRecursively();
    // A plain file now occupies the folder's path, so creating the folder fails and with it the
    // save, while the question itself still gets its answer.
    writeAll(folder, "a file where the folder should be");
    server.route("/api/ai", LocalHttpServer::answer(QStringLiteral("Réponse")));
    AssistantDialog *d = open(request(service.get(), groupConversation(), QStringLiteral("Le loyer ?")));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(settled(d));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSnackText(*snacks).contains(u"could not be saved"); }, 5000))
        << qPrintable(shownSnackText(*snacks));
    // The reason names the parent of the history folder, since that is where the folder could not
    // be created.
    EXPECT_EQ(shownSnackText(*snacks),
              l10n::tr().assistantHistoryNotSaved(l10n::tr().commonWriteFailed(QFileInfo(folder).path())));
}

}  // namespace
}  // namespace lumaret::test
