// The report's links to the assistant: the caption of its filters, the messages it hands over,
// and the way back from the assistant's dialogs to a conversation and a day.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include "screens/report/report_assistant.h"
#include "screens/report/report_header.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "services/assistant/assistant.h"
#include "services/assistant/history_test_support.h"
#include "services/base/preferences.h"
#include "support/local_http_server.h"
#include "widgets/assistant_panel/assistant_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_test_support.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// Each row is one shape of the date range: equal bounds read "on", two different days "from … to",
// a lone start "from", a lone end "until". The kind "all" and an empty search add nothing, so the
// first row yields an empty caption. The parts present are joined by " · ".
TEST(ReportAiFilters, CaptionOfTheActiveFilters)
{
    // The expected captions hold English words and month-first dates, so 5 March must read
    // 3/5/2024 whatever the machine's language.
    ScopedLanguage english(QStringLiteral("en"));
    const QDateTime day = localDay(2024, 3, 5);
    const QDateTime later = localDay(2024, 3, 9);
    const struct {
        std::optional<QDateTime> from;
        std::optional<QDateTime> to;
        QString kind;
        QString search;
        QString caption;
    } cases[] = {
        {{}, {}, "all", "", ""},
        {day, day, "audio", "", "on 3/5/2024 · voice"},
        {day, later, "all", "", "from 3/5/2024 to 3/9/2024"},
        {day, {}, "all", "loyer", "from 3/5/2024 · search “loyer”"},
        {{}, later, "image", "", "until 3/9/2024 · photos"},
    };
    for (const auto &c : cases) {
        ReportFilters f;
        f.from = c.from;
        f.to = c.to;
        f.kind = c.kind;
        f.search = c.search;
        EXPECT_EQ(aiFiltersCaption(f), c.caption) << c.caption.toStdString();
    }
}

// The tests count on this layout: three messages with Ana Lima, of which the first and third
// contain "loyer" and the second has an image. Bob Stone's thread and the WhatsApp chat are the
// other places to jump to.
ReportData assistantChats()
{
    ReportData d;
    d.sms = {
        sms("2024-03-01 10:00:00", "+33611111111", "+33611111111", "Bonjour, le loyer", "Ana Lima"),
        sms("2024-03-02 10:00:00", "+33611111111", "+33611111111", "Photo", "Ana Lima", {medium("image")}),
        sms("2024-03-03 10:00:00", "+33611111111", "+33611111111", "Merci pour le loyer", "Ana Lima"),
        sms("2024-03-04 10:00:00", "+33622222222", "+33622222222", "Salut", "Bob Stone"),
    };
    d.whatsapp = {
        whatsapp("2024-03-05 10:00:00", "chat-1", "Hello", "Zoé Roux"),
    };
    return d;
}

class ReportAssistantTest : public ::testing::Test {
protected:
    // Leaves every test with the three-message SMS conversation open and no dialog shown.
    ReportAssistantTest()
    {
        installColors(&_window, AppColors::light());
        _window.resize(1100, 760);
        new ModalHost(&_window);
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<MemoryPreferences>();
        // Preferences and environment must be filled in before the move below hands the setup to
        // the service.
        setup.preferences->setValue(AssistantService::kConsentKey, true);
        // Starts empty instead of copying the process environment, so the local server's address
        // is the only variable the service gets here.
        setup.environment = QProcessEnvironment();
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), _server.url().toString());
        _service = std::make_unique<AssistantService>(std::move(setup));
        _server.route("/api/ai", LocalHttpServer::answer(QStringLiteral("ok")));
        ReportScreen::Setup s{.path = "/backups/00008030-001A", .deviceName = "Test Phone",
                              .onBack = [] {}, .assistant = _service.get(), .load = false};
        _screen = new ReportScreen(std::move(s), &_window);
        _screen->setGeometry(0, 0, 1100, 760);
        _window.show();
        // Order matters: the data comes first, then the category, then a key that belongs to that
        // category.
        _screen->applyLoaded(indexOf(assistantChats()));
        _screen->setCat("sms");
        _screen->openKey("+33611111111");
    }

    // The rows that the question about the open conversation sent.
    QJsonArray askAndSend()
    {
        // Counting first makes the wait below look for a new request, not one left from an earlier
        // call in the same test.
        const qsizetype before = _server.requests().size();
        _screen->openAssistant(QStringLiteral("?"));
        EXPECT_TRUE(_server.waitForRequests(int(before) + 1));
        const AssistantDialog *dialog = shownAssistant();
        // The request reaches the server before its answer is back in the dialog, so the dialog is
        // given up to five seconds to finish before it is closed.
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 5000));
        }
        closeDialogs();
        return QJsonDocument::fromJson(_server.requests().constLast().body)
            .object().value("messages").toArray();
    }

    // Null when there is no host, nothing is open, or the top overlay holds some other widget.
    AssistantDialog *shownAssistant() const
    {
        const ModalHost *host = ModalHost::of(_screen);
        return host && host->top() ? dynamic_cast<AssistantDialog *>(host->top()->content()) : nullptr;
    }

    // Closes from the top down, and relies on each close lowering the depth, or the loop would not
    // end.
    void closeDialogs()
    {
        ModalHost *host = ModalHost::of(_screen);
        while (host->depth() > 0)
            host->top()->close();
        QTest::qWait(10);  // the closed dialog's future settles
    }

    ScopedLanguage _english{QStringLiteral("en")};
    ScopedDataHome _dataHome;
    LocalHttpServer _server;
    // Members are destroyed in reverse order, so the window and the screen inside it go before the
    // service the screen points to, and the service before its server.
    std::unique_ptr<AssistantService> _service;
    QWidget _window;
    ReportScreen *_screen;
};

TEST_F(ReportAssistantTest, TheAssistantReadsTheMessagesTheSearchKeeps)
{
    EXPECT_EQ(askAndSend().size(), 3);
    _screen->setSearch("loyer");  // not in the title: only the messages that contain it
    const QJsonArray rows = askAndSend();
    ASSERT_EQ(rows.size(), 2);
    // The sent rows are numbered afresh: the matches are the first and third messages of the
    // conversation, yet they carry 1 and 2, not 1 and 3.
    EXPECT_EQ(rows[0].toArray()[0].toInt(), 1);
    EXPECT_EQ(rows[1].toArray()[0].toInt(), 2);
    // No message text contains "lima", so a count of three can only come from the match on the
    // name, which also ignores case.
    _screen->setSearch("lima");  // in the title: the whole conversation
    EXPECT_EQ(askAndSend().size(), 3);
    // Covers all three requests sent above. The number is checked without its +33 prefix, so a
    // national spelling would be caught too.
    for (const RecordedRequest &r : _server.requests()) {
        for (const char *word : {"Ana", "Lima", "611111111"})
            EXPECT_FALSE(r.body.contains(word)) << word;
    }
}

TEST_F(ReportAssistantTest, TheHeaderButtonOpensTheAssistantOnTheOpenConversation)
{
    QPushButton *button = _screen->header()->assistantButton();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // The dialog may appear only after the click has returned, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAssistant() != nullptr; }, 5000));
    const AssistantDialog *dialog = shownAssistant();
    EXPECT_EQ(dialog->session().topic.convoKey, "+33611111111");
    EXPECT_EQ(dialog->session().topic.cat, "sms");
    EXPECT_EQ(dialog->session().handedIn, 3);
    EXPECT_TRUE(dialog->turns().isEmpty());
    // Without a question, opening the dialog sends nothing: the three messages are counted but
    // stay local.
    EXPECT_EQ(_server.requests().size(), 0);
    closeDialogs();
}

TEST_F(ReportAssistantTest, ShowInThreadLeadsBackToAConversationAndADay)
{
    _screen->setKind("image");
    // Bob Stone's only message, "Salut", matches neither this search nor the image kind, so the
    // jump has to work against filters that would hide its target.
    _screen->setSearch("loyer");
    _screen->showInThread("sms", "+33622222222", QDate(2024, 3, 4));
    EXPECT_EQ(_screen->state().cat, "sms");
    EXPECT_EQ(_screen->state().kind, "image");  // same category: the kind stays
    // A single day becomes a range whose two bounds are equal.
    EXPECT_EQ(_screen->state().from, localDay(2024, 3, 4));
    EXPECT_EQ(_screen->state().to, localDay(2024, 3, 4));
    EXPECT_EQ(_screen->state().search, "");
    EXPECT_EQ(_screen->state().openKey, "+33622222222");

    // With no day given, the range left by the previous jump must be cleared, and the change of
    // category puts the kind back to "all".
    _screen->showInThread("whatsapp", "chat-1", std::nullopt);
    EXPECT_EQ(_screen->state().cat, "whatsapp");
    EXPECT_EQ(_screen->state().kind, "all");
    EXPECT_FALSE(_screen->state().from.has_value());
    EXPECT_FALSE(_screen->state().to.has_value());
    EXPECT_EQ(_screen->openConversation()->key, "chat-1");

    _screen->showInThread("nonsense", "x", std::nullopt);  // an unknown category is not shown
    EXPECT_EQ(_screen->state().cat, "whatsapp");
}

}  // namespace
