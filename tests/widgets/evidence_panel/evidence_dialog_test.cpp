#include "evidence_test_support.h"
#include "support/fake_desktop.h"
#include "support/pdf_tools.h"
#include "widgets/evidence_panel/evidence_review_list.h"
#include "widgets/evidence_panel/evidence_review_view.h"
#include "widgets/evidence_panel/evidence_setup_view.h"
#include "services/base/private_temp.h"
#include "theme.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemModelTester>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::LocalHttpServer;

AiMessage message(const char *when, const char *direction, const char *text,
                  const char *handle = "", const char *name = "")
{
    return test::evidenceMessage(when, direction, text, handle, name);
}

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A builder over three conversations, talking to a local stand-in of the remote service.
class EvidenceDialogTest : public test::EvidenceFixture {
protected:
    // Three flagged messages of two conversations; the build that follows waits on its second
    // screenshot (pending) until the test lets it go. Wait for the review step before building.
    EvidenceDialog *reviewOfThree()
    {
        answerItems({QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}, QJsonObject{{"id", 4}}});
        EvidenceDialog *dialog = open({QStringLiteral("sms|+33611111111"),
                                       QStringLiteral("whatsapp|3361@s.whatsapp.net")});
        dialog->setGoal(QStringLiteral("x"));
        dialog->run();
        pending = std::make_unique<QPromise<QByteArray>>();
        return dialog;
    }

    EvidenceDialog *open(QSet<QString> preselected = {QStringLiteral("sms|+33611111111")},
                         std::optional<SnapshotSettings> snapshot = SnapshotSettings{})
    {
        EvidenceBuilderSetup setup;
        setup.sources = sources;
        setup.preselected = std::move(preselected);
        setup.capture = [this](const EvidenceSource &source, const AiMessage &m) {
            captured.append(source.key + u'/' + m.text);
            if (pending && captured.size() > 1) {
                pending->start();
                return pending->future();
            }
            return QtFuture::makeReadyFuture(captureGives);
        };
        setup.reveal = [this](const QString &path) { revealed.append(path); };
        setup.dialogs = &desktop.dialogs;
        setup.snapshot = std::move(snapshot);
        return openBuilder(std::move(setup));
    }

    // The service flags these items, each with a theme and an explanation unless it gives its
    // own.
    void answerItems(QJsonArray items)
    {
        for (auto &&value : items) {
            QJsonObject item = value.toObject();
            if (!item.contains("theme"))
                item["theme"] = "A";
            if (!item.contains("why"))
                item["why"] = "B";
            value = item;
        }
        server.route("/api/ai/evidence", LocalHttpServer::json(200, {{"items", items}}));
    }

    bool waitStep(EvidenceDialog *dialog, EvidenceStep step)
    {
        return QTest::qWaitFor([&] { return dialog->state().step == step; }, 10000);
    }

    test::FakeDesktop desktop;
    QStringList captured;
    QStringList revealed;
    QByteArray captureGives = pngOf(300, 600);
    // When set, every capture after the first waits for it.
    std::unique_ptr<QPromise<QByteArray>> pending;
    QList<EvidenceSource> sources = {
        {QStringLiteral("whatsapp"), QStringLiteral("3361@s.whatsapp.net"), QStringLiteral("Zoé Durand"),
         {message("2024-03-05 09:00:30", "reçu", "Élève absent, appelle-moi"),
          message("2024-03-06 00:00:00", "envoyé", "Le loyer de mars")}},
        {QStringLiteral("sms"), QStringLiteral("+33611111111"), QStringLiteral("Paul Martin"),
         {message("2024-03-05 09:00:10", "reçu", "Paul Martin écrit au 06 12 34 56 78",
                  "+33611111111", "Paul Martin"),
          message("2024-03-05 23:59:59", "envoyé", "Je viens à l’école")}},
        {QStringLiteral("sms"), QStringLiteral("+33622222222"), QStringLiteral("Anne"),
         {message("2023-01-01 10:00:00", "reçu", "Ancien", "+33622222222", "Anne")}},
    };
};

TEST_F(EvidenceDialogTest, PreselectedSourceIsCheckedFirstAndCounted)
{
    EvidenceDialog *dialog = open();
    QTest::qWait(10);
    EvidenceSetupView *setup = dialog->setupView();
    ASSERT_FALSE(setup->rows().isEmpty());
    EXPECT_EQ(setup->rows().first(), 1);
    const QAbstractItemModel *list = setup->sourceList()->model();
    EXPECT_EQ(list->index(0, 0).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(list->index(1, 0).data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_FALSE(setup->runButton()->isEnabled());
    EXPECT_EQ(setup->statusText()->text(),
              QStringLiteral("Choose at least one conversation and say what to look for."));
    dialog->setSourceSearch(QStringLiteral("ANNE"));
    QTest::qWait(10);
    EXPECT_EQ(setup->rows(), (QList<qsizetype>{1, 2}));
}

// Checking or unchecking a row leaves every row where it is, so the next click lands on the
// conversation the user sees; the chosen ones move to the top when the search changes or the
// step is entered again.
TEST_F(EvidenceDialogTest, RowsStayPutWhileTheyAreChecked)
{
    EvidenceDialog *dialog = open();
    QTest::qWait(10);
    EvidenceSetupView *setup = dialog->setupView();
    ASSERT_EQ(setup->rows(), (QList<qsizetype>{1, 0, 2}));
    dialog->setChosen(2, true);
    QTest::qWait(10);
    EXPECT_EQ(setup->rows(), (QList<qsizetype>{1, 0, 2}));
    dialog->setChosen(1, false);
    QTest::qWait(10);
    EXPECT_EQ(setup->rows(), (QList<qsizetype>{1, 0, 2}));

    // A click on a row checks the conversation drawn there.
    QListView *view = setup->sourceList();
    QAbstractItemModelTester tester(view->model());
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QTest::qWait(10);
    EXPECT_EQ(dialog->state().chosen, (QList<qsizetype>{2, 0}));
    EXPECT_EQ(setup->rows(), (QList<qsizetype>{1, 0, 2}));
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_EQ(view->model()->index(1, 0).data(Qt::CheckStateRole), Qt::Checked);

    dialog->setSourceSearch(QStringLiteral("a"));
    QTest::qWait(10);
    EXPECT_EQ(setup->rows(), (QList<qsizetype>{0, 2, 1}));
}

TEST_F(EvidenceDialogTest, ReadinessGoalFromThemesAndPeriod)
{
    EvidenceDialog *dialog = open();
    dialog->setGoal(QStringLiteral("   "));
    EXPECT_FALSE(dialog->ready());
    dialog->toggleTheme(1);
    EXPECT_TRUE(dialog->ready());
    EXPECT_EQ(dialog->goalText(),
              QStringLiteral("Pick out the messages that fall under these themes: Threats."));
    dialog->setChosen(0, true);
    EXPECT_EQ(dialog->messageCount(), 4);
    dialog->setPeriod({QDate(2024, 3, 5), QDate(2024, 3, 5)});
    EXPECT_EQ(dialog->messageCount(), 3);  // 6 March at midnight is out
    EXPECT_EQ(dialog->setupView()->statusText()->text(), QStringLiteral("2 conversations · 3 messages"));
}

TEST_F(EvidenceDialogTest, RequestIsMaskedKeyedInOrderAndItsItemsReviewed)
{
    answerItems({QJsonObject{{"id", 2}, {"theme", "Menaces"}, {"why", "Personne A écrit"}, {"force", 3}},
                 QJsonObject{{"id", 1}, {"theme", "Insultes"}, {"force", 2.9}},
                 QJsonObject{{"id", 99}, {"theme", "inconnu"}}});
    EvidenceDialog *dialog = open();
    dialog->setChosen(0, true);
    dialog->setGoal(QStringLiteral("Ce que dit Paul Martin"));
    dialog->toggleTheme(0);
    dialog->run();
    EXPECT_EQ(dialog->state().step, EvidenceStep::Running);
    EXPECT_FALSE(dialog->closeButton()->isVisible());
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));

    const QList<test::RecordedRequest> requests = server.requestsTo("/api/ai/evidence");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(test::jsonKeysInOrder(requests[0].body),
              (QStringList{"goal", "themes", "kind", "stats", "truncated", "messages"}));
    const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
    // The first chosen title names the conversation ("Personne A"); Paul's own number then makes
    // him a participant of his own, whose name words mask to his label.
    EXPECT_EQ(body["goal"].toString(), QStringLiteral("Ce que dit Personne B Personne B"));
    EXPECT_EQ(body["themes"].toArray(), QJsonArray{"Insults"});
    EXPECT_EQ(body["kind"].toString(), QStringLiteral("sms"));
    const QJsonArray rows = body["messages"].toArray();
    ASSERT_EQ(rows.size(), 4);
    // Both conversations merged by time: Paul (first chosen) 09:00:10 before Zoé 09:00:30.
    EXPECT_EQ(rows[0].toArray()[2].toString(), QStringLiteral("Personne B"));
    EXPECT_EQ(rows[0].toArray()[3].toString(),
              QStringLiteral("Personne B Personne B écrit au [numéro]"));
    // Zoé's WhatsApp messages carry no handle: they are sent under her conversation's title.
    EXPECT_EQ(rows[1].toArray()[2].toString(), QStringLiteral("Personne C"));
    EXPECT_FALSE(requests[0].body.contains("Zo\xc3\xa9"));

    ASSERT_EQ(dialog->state().items.size(), 2);
    EXPECT_EQ(dialog->state().items[0].why, QStringLiteral("Paul Martin écrit"));  // unmasked
    EXPECT_TRUE(dialog->state().items[0].keep);
    EXPECT_FALSE(dialog->state().items[1].keep);
    EvidenceReviewView *review = dialog->reviewView();
    EXPECT_EQ(review->heading()->text(), QStringLiteral("2 messages found"));
    EXPECT_EQ(review->generateButton()->text(), QStringLiteral("Create the PDF (1 screenshot)"));
}

TEST_F(EvidenceDialogTest, AFailedRunKeepsTheChoicesAndReusesThePayloadUntilAChange)
{
    server.route("/api/ai/evidence", LocalHttpServer::json(413, {}));
    EvidenceDialog *dialog = open();
    dialog->setGoal(QStringLiteral("loyer"));
    dialog->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().error.has_value(); }, 10000));
    EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
    EXPECT_EQ(dialog->setupView()->errorText()->text(),
              QStringLiteral("Too many messages for a single analysis: narrow the date range or "
                             "choose fewer conversations."));
    ASSERT_TRUE(dialog->state().prepared.has_value());
    const AiPayload first = dialog->state().prepared->payload;
    dialog->run();
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().step == EvidenceStep::Setup; }, 10000));
    EXPECT_EQ(dialog->state().prepared->payload.messages(), first.messages());
    dialog->setGoal(QStringLiteral("loyer de mars"));
    EXPECT_FALSE(dialog->state().prepared.has_value());
    EXPECT_EQ(dialog->state().goal, QStringLiteral("loyer de mars"));
}

// A reply that came but cannot be taken says so in the setup step, never that the server could
// not be reached; a flagged message without a theme or an explanation makes the whole reply
// unreadable rather than being dropped from a selection that would look complete.
TEST_F(EvidenceDialogTest, AReplyThatCannotBeTakenSaysWhatItIs)
{
    const AppLocalizations &t = l10n::tr();
    const auto body = [](const QByteArray &bytes) {
        LocalHttpServer::Script script;
        script.body = bytes;
        return script;
    };
    const QByteArray item = R"({"id":1,"theme":"Menaces","why":"Personne A menace"})";
    const struct {
        const char *name;
        LocalHttpServer::Script script;
        QString message;
    } cases[] = {
        {"a blank theme", body(R"({"items":[)" + item + R"(,{"id":2,"theme":" ","why":"W"}]})"),
         t.assistantErrorUnreadable()},
        {"no explanation", body(R"({"items":[)" + item + R"(,{"id":2,"theme":"T"}]})"),
         t.assistantErrorUnreadable()},
        {"an explanation of zero-width spaces",
         body(R"({"items":[{"id":2,"theme":"T","why":"\u200b\u200b"}]})"), t.assistantErrorUnreadable()},
        {"nested 200,000 levels deep", body(QByteArray(200'000, '[') + QByteArray(200'000, ']')),
         t.assistantErrorUnreadable()},
        {"an id as text", body(R"({"items":[{"id":"1","theme":"T","why":"W"}]})"),
         t.assistantErrorUnreadable()},
        {"a sign-in page", body("<html><body>Sign in to the Wi-Fi</body></html>"),
         t.assistantErrorForeignReply()},
    };
    EvidenceDialog *dialog = open();
    dialog->setGoal(QStringLiteral("loyer"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/api/ai/evidence", c.script);
        dialog->run();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().error.has_value(); }, 10000));
        EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
        EXPECT_TRUE(dialog->state().items.isEmpty());
        EXPECT_EQ(dialog->setupView()->errorText()->text(), c.message);
        EXPECT_NE(c.message, t.assistantErrorNetwork());
    }
}

// The builder and the assistant give one message when no service is set up, and send nothing.
TEST_F(EvidenceDialogTest, WithoutAServiceAddressTheSetupSaysWhereToSetOne)
{
    AssistantService::Setup setup;
    setup.preferences = std::make_unique<test::SharedPreferences>(prefs);
    setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), QString());
    service = std::make_unique<AssistantService>(std::move(setup));
    EvidenceDialog *dialog = open();
    dialog->setGoal(QStringLiteral("loyer"));
    dialog->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().error.has_value(); }, 10000));
    EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
    EXPECT_EQ(dialog->setupView()->errorText()->text(), l10n::tr().assistantErrorNoService());
    EXPECT_TRUE(l10n::tr().assistantErrorNoService().contains(u"LUMARET_SERVICE_URL"));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(EvidenceDialogTest, ReviewSearchFoldsAccentsAndChecksOnlyWhatIsShown)
{
    answerItems({QJsonObject{{"id", 1}, {"force", 1}}, QJsonObject{{"id", 2}, {"force", 1}},
                 QJsonObject{{"id", 3}, {"force", 1}}, QJsonObject{{"id", 4}, {"force", 1}}});
    EvidenceDialog *dialog = open({QStringLiteral("sms|+33611111111"),
                                   QStringLiteral("whatsapp|3361@s.whatsapp.net")});
    dialog->setGoal(QStringLiteral("x"));
    dialog->run();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
    const struct {
        const char *search;
        QList<qsizetype> shown;
    } cases[] = {{"eleve", {1}},      {"l'ecole", {2}},  {"loyer mars", {3}}, {"", {0, 1, 2, 3}},
                 {"whatsapp", {1, 3}}, {"me loyer", {3}}, {"introuvable", {}},
                 // Numbers find whole parts of the date ("3/5/2024 09:00"), or the text.
                 {"4", {0}},           {"5", {0, 1, 2}}, {"2024", {0, 1, 2, 3}}, {"23:59", {2}}};
    for (const auto &c : cases) {
        dialog->setReviewSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(dialog->shownItems(), c.shown) << c.search;
    }
    dialog->setReviewSearch(QStringLiteral("whatsapp"));
    EXPECT_EQ(dialog->reviewView()->checkButton()->text(), QStringLiteral("Check results"));
    dialog->setKeepShown(true);
    QList<bool> keep;
    for (const EvidenceItem &item : dialog->state().items)
        keep.append(item.keep);
    EXPECT_EQ(keep, (QList<bool>{false, true, false, true}));
    EXPECT_FALSE(dialog->reviewView()->rowShown(0));
    dialog->setReviewSearch({});
    EXPECT_EQ(dialog->reviewView()->checkButton()->text(), QStringLiteral("Check all"));
}

// Many flagged messages are taken into the review's list at once, every row with its keep box
// and theme, shown or hidden by the search like the first ones, and Generate counts every kept
// item, also those the search hides.
TEST_F(EvidenceDialogTest, ManyFlaggedMessagesAreReviewedWithTheirKeepBoxesAndThemes)
{
    constexpr int kCount = 400;
    EvidenceSource many{QStringLiteral("sms"), QStringLiteral("+33633333333"), QStringLiteral("Luc"), {}};
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    QJsonArray items;
    for (int i = 0; i < kCount; ++i) {
        const QByteArray when = start.addSecs(600 * i).toString("yyyy-MM-dd HH:mm:ss").toLatin1();
        const QByteArray text = "Message " + QByteArray::number(i) + ": on se voit samedi devant l'école";
        many.messages.append(message(when.constData(), i % 2 ? "reçu" : "envoyé", text.constData()));
        items.append(QJsonObject{{"id", i + 1}, {"force", i % 3 ? 3 : 2},
                                 {"theme", i % 50 ? "Insultes" : "Menaces"}});
    }
    sources.append(many);
    answerItems(items);
    EvidenceDialog *dialog = open({QStringLiteral("sms|+33633333333")});
    dialog->setGoal(QStringLiteral("x"));
    EvidenceReviewView *review = dialog->reviewView();
    QAbstractItemModelTester tester(review->list()->model());
    dialog->run();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
    ASSERT_EQ(dialog->state().items.size(), kCount);
    EXPECT_EQ(review->heading()->text(), QStringLiteral("400 messages found"));
    const auto expectRow = [&](int i) {
        const QModelIndex row = review->rowOf(i);
        EXPECT_EQ(row.data(Qt::CheckStateRole), i % 3 ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(row.data(Qt::EditRole).toString(), i % 50 ? "Insultes" : "Menaces");
    };
    dialog->setReviewSearch(QStringLiteral("menaces"));
    EXPECT_EQ(review->list()->model()->rowCount(), kCount / 50);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(review->rowShown(i), i % 50 == 0);
        if (i % 50 == 0)
            expectRow(i);
    }
    EXPECT_EQ(review->generateButton()->text(), QStringLiteral("Create the PDF (266 screenshots)"));
    dialog->setReviewSearch({});
    ASSERT_EQ(review->list()->model()->rowCount(), kCount);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(review->rowShown(i));
        expectRow(i);
    }
    EXPECT_EQ(review->generateButton()->text(), QStringLiteral("Create the PDF (266 screenshots)"));
}

TEST_F(EvidenceDialogTest, BuildAsksWhereCapturesInOrderAndRevealsTheFile)
{
    answerItems({QJsonObject{{"id", 4}, {"theme", "Loyer"}}, QJsonObject{{"id", 1}, {"force", 2}},
                 QJsonObject{{"id", 2}, {"theme", "Menaces"}}});
    EvidenceDialog *dialog = open({QStringLiteral("sms|+33611111111"),
                                   QStringLiteral("whatsapp|3361@s.whatsapp.net")});
    dialog->setGoal(QStringLiteral("x"));
    dialog->run();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
    desktop.dialogs.answer = dir.path(QStringLiteral("Dossier"));
    captureGives.clear();  // the second capture gives nothing
    dialog->build();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Done));
    ASSERT_EQ(desktop.dialogs.saveRequests.size(), 1);
    EXPECT_EQ(desktop.dialogs.saveRequests[0].suggestedName,
              QString::fromUtf8("Message record - Zoé Durand, Paul Martin.pdf"));
    // Kept items only, in item order, one after the other.
    EXPECT_EQ(captured, (QStringList{QStringLiteral("3361@s.whatsapp.net/Le loyer de mars"),
                                     QStringLiteral("3361@s.whatsapp.net/Élève absent, appelle-moi")}));
    const QString pdf = dir.path(QStringLiteral("Dossier.pdf"));
    EXPECT_EQ(dialog->state().savedPath, pdf);
    EXPECT_EQ(test::pdfPages(pdf), 5);
    dialog->reveal();
    EXPECT_EQ(revealed, QStringList{pdf});
    // The done step's texts are given the height their wrapped lines need.
    QTest::qWait(20);
    EXPECT_EQ(test::squeezedLabels(dialog), QStringList());
}

TEST_F(EvidenceDialogTest, AnUnwritablePdfReturnsToTheReviewWithAMessage)
{
    answerItems({QJsonObject{{"id", 1}, {"theme", "A"}}, QJsonObject{{"id", 2}, {"force", 1}}});
    EvidenceDialog *dialog = open();
    dialog->setGoal(QStringLiteral("x"));
    dialog->run();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
    dialog->setTheme(0, QStringLiteral("Edited"));
    QSignalSpy failed(dialog, &EvidenceDialog::buildFailed);
    dialog->build(dir.path(QStringLiteral("missing/folder/x.pdf")));
    // The failure may come at once (the folder is refused before any capture) or later.
    ASSERT_TRUE(!failed.isEmpty() || failed.wait(10000));
    EXPECT_EQ(dialog->state().step, EvidenceStep::Review);
    EXPECT_TRUE(dialog->closeButton()->isVisible());
    ASSERT_EQ(dialog->state().items.size(), 2);
    EXPECT_EQ(dialog->state().items[0].theme, QStringLiteral("Edited"));
    EXPECT_TRUE(dialog->reviewView()->failureText()->text().startsWith(QStringLiteral("Couldn't save: ")));
    EXPECT_FALSE(dialog->reviewView()->failureText()->isHidden());
    // Cancelling the save dialog changes nothing.
    desktop.dialogs.answer.clear();
    dialog->build();
    EXPECT_EQ(dialog->state().step, EvidenceStep::Review);
}

// The spool folders of dossiers being built.
QStringList spoolFolders()
{
    return QDir(ensurePrivateTempDir()).entryList({QStringLiteral("evidence-*")}, QDir::Dirs);
}

// A build stopped by the Cancel button, Escape or the close box ends at once: the capture under
// way is called off, the review comes back with its choices, and within a second neither the
// spooled screenshots nor any part of the PDF are left.
TEST_F(EvidenceDialogTest, ABuildStopsAndLeavesNothingBehind)
{
    const struct {
        const char *name;
        std::function<void(EvidenceDialog *)> stop;
    } ways[] = {
        {"Cancel", [](EvidenceDialog *d) { QTest::mouseClick(d->cancelBuildButton(), Qt::LeftButton); }},
        {"Escape", [](EvidenceDialog *d) { QTest::keyClick(d->cancelBuildButton(), Qt::Key_Escape); }},
        {"close box", [](EvidenceDialog *d) { QTest::mouseClick(d->closeButton(), Qt::LeftButton); }},
    };
    answerItems({QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}, QJsonObject{{"id", 3}, {"force", 2}},
                 QJsonObject{{"id", 4}}});
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        EvidenceDialog *dialog = open({QStringLiteral("sms|+33611111111"),
                                       QStringLiteral("whatsapp|3361@s.whatsapp.net")});
        dialog->setGoal(QStringLiteral("x"));
        dialog->run();
        ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
        dialog->setTheme(0, QStringLiteral("Edited"));
        dialog->setKeep(1, false);
        const QList<EvidenceItem> before = dialog->state().items;
        captured.clear();
        pending = std::make_unique<QPromise<QByteArray>>();
        const QStringList spoolsBefore = spoolFolders();
        const QDir target(dir.path(QStringLiteral("out-") + QString::fromLatin1(way.name)));
        ASSERT_TRUE(QDir().mkpath(target.path()));
        dialog->build(target.filePath(QStringLiteral("Dossier.pdf")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return captured.size() == 2; }, 5000));
        ASSERT_EQ(dialog->state().step, EvidenceStep::Building);
        EXPECT_TRUE(dialog->closeButton()->isVisible());
        EXPECT_GT(spoolFolders().size(), spoolsBefore.size());

        QElapsedTimer clock;
        clock.start();
        way.stop(dialog);
        EXPECT_EQ(dialog->state().step, EvidenceStep::Review);
        EXPECT_TRUE(pending->future().isCanceled()) << "the capture under way is called off";
        const auto empty = [&] {
            return spoolFolders() == spoolsBefore
                   && target.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
        };
        EXPECT_TRUE(QTest::qWaitFor(empty, 1000));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(ModalRoute::of(dialog)) << "the dialog stays open";
        ASSERT_EQ(dialog->state().items.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            EXPECT_EQ(dialog->state().items[i].keep, before[i].keep) << i;
            EXPECT_EQ(dialog->state().items[i].theme, before[i].theme) << i;
        }
        EXPECT_FALSE(dialog->state().buildFailure.has_value());
        EXPECT_TRUE(dialog->reviewView()->generateButton()->isEnabled());
        pending->finish();
        pending.reset();
        // The next build runs to its end.
        dialog->build(target.filePath(QStringLiteral("Again.pdf")));
        ASSERT_TRUE(waitStep(dialog, EvidenceStep::Done));
        EXPECT_EQ(test::pdfPages(target.filePath(QStringLiteral("Again.pdf"))), 2 + 2 + 1);
        dialog->close();
        QApplication::processEvents();
    }
}

// Quitting during a build (Ctrl+Q closes every window without asking, as the window's close box
// does) stops it as Cancel does: once the event loop has ended, no screenshot is left in the
// private folder, and the unfinished PDF goes too.
TEST_F(EvidenceDialogTest, QuittingDuringABuildLeavesNoScreenshot)
{
    EvidenceDialog *dialog = reviewOfThree();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
    const QStringList spoolsBefore = spoolFolders();
    const QDir target(dir.path(QStringLiteral("quit")));
    ASSERT_TRUE(QDir().mkpath(target.path()));
    dialog->build(target.filePath(QStringLiteral("Dossier.pdf")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured.size() == 2; }, 5000));
    const QStringList spools = spoolFolders();
    ASSERT_GT(spools.size(), spoolsBefore.size());
    const QDir spool(ensurePrivateTempDir() + u'/' + spools.constLast());
    // The first screenshot reaches the spool.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spool.entryList({"*.png"}, QDir::Files).isEmpty(); },
                                5000));

    QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
    // Should the window not end the loop, the test still ends (and fails below).
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0) << "closing the last window quits";
    EXPECT_EQ(spoolFolders(), spoolsBefore) << "removed before the process goes on to its end";
    EXPECT_TRUE(pending->future().isCanceled());
    EXPECT_EQ(dialog->state().step, EvidenceStep::Review);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return target.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty(); },
        2000));
    pending->finish();
    pending.reset();
    window.show();
}

// While the screenshots are taken the bar counts them as the text does; the PDF's last step
// shows it full.
TEST_F(EvidenceDialogTest, TheBuildingBarCountsTheScreenshots)
{
    EvidenceDialog *dialog = reviewOfThree();
    ASSERT_TRUE(waitStep(dialog, EvidenceStep::Review));
    dialog->build(dir.path(QStringLiteral("Bar.pdf")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured.size() == 2; }, 5000));
    const QProgressBar *bar = dialog->buildingBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(dialog->state().progress.startsWith(QStringLiteral("Screenshot 2 of 3")));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 3) << "a bar with a count, not a moving stripe";
    EXPECT_EQ(bar->value(), 2);
    pending->addResult(pngOf(300, 600));
    pending->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured.size() == 3; }, 5000));
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(bar->maximum(), 3);
    pending.reset();
    dialog->cancelBuild();
}

// At the window's minimum size, in every language, the request's column shows the goal's
// counter and the period's buttons whole, without scrolling: each as large as it asks, inside
// the column's view.
TEST_F(EvidenceDialogTest, TheRequestColumnIsWholeAtTheMinimumSize)
{
    // The window's own style: its paddings make the controls as tall as they are in use.
    installTheme(*qApp, buildTheme(Brightness::Light));
    window.resize(900, 600);
    for (const char *language : {"en", "de", "fr", "es", "it", "pt"}) {
        SCOPED_TRACE(language);
        const test::ScopedLanguage scoped{QString::fromLatin1(language)};
        EvidenceDialog *dialog = open();
        QApplication::processEvents();
        QTest::qWait(20);
        EvidenceSetupView *setup = dialog->setupView();
        const QScrollArea *pane = setup->requestPane();
        const QWidget *content = pane->widget();
        const QWidget *viewport = pane->viewport();
        EXPECT_LE(content->width(), viewport->width()) << "nothing beyond the right edge";
        EXPECT_GE(pane->verticalScrollBar()->maximum(),
                  std::max(0, content->height() - viewport->height()));
        const QList<QWidget *> parts = {setup->goalCounter(), setup->startButton(), setup->endButton()};
        for (QWidget *w : parts) {
            SCOPED_TRACE(w->metaObject()->className());
            EXPECT_TRUE(w->isVisible());
            EXPECT_GE(w->width(), w->sizeHint().width());
            EXPECT_GE(w->height(), w->sizeHint().height());
            const QRect place(w->mapTo(content, QPoint(0, 0)), w->size());
            EXPECT_TRUE(content->rect().contains(place)) << place.x() << "," << place.y() << " "
                                                         << place.width() << "x" << place.height()
                                                         << " in " << content->width() << "x"
                                                         << content->height();
            const QRect seen(w->mapTo(viewport, QPoint(0, 0)), w->size());
            EXPECT_TRUE(viewport->rect().contains(seen))
                << seen.y() << "+" << seen.height() << " in " << viewport->height();
        }
        if (ModalRoute *route = ModalRoute::of(dialog))
            route->close();
        QApplication::processEvents();
    }
}

// The theme chips wrap in their row, each as wide as its whole label (never cells of one width
// that cut the longer labels), even in Spanish at the window's minimum size.
TEST_F(EvidenceDialogTest, ThemeChipsShowTheirWholeLabelsAtTheMinimumSize)
{
    const test::ScopedLanguage spanish{QStringLiteral("es")};
    window.resize(900, 600);
    QApplication::processEvents();
    EvidenceDialog *dialog = open();
    QApplication::processEvents();
    ASSERT_LE(dialog->width(), 900);
    const QStringList themes = evidenceThemes();
    int seen = 0;
    for (QPushButton *chip : dialog->findChildren<QPushButton *>()) {
        if (!themes.contains(chip->text()))
            continue;
        ++seen;
        SCOPED_TRACE(chip->text().toStdString());
        EXPECT_EQ(chip->width(), chip->sizeHint().width());
        EXPECT_LE(chip->geometry().right(), chip->parentWidget()->width());
    }
    EXPECT_EQ(seen, themes.size());
    EXPECT_EQ(test::squeezedLabels(dialog), QStringList());
}

}  // namespace
}  // namespace lumaret
