/*
 * Tests taking images of messages in a batch, from the single steps up to whole runs. The first
 * tests call the text normalising, the request parsing and the result writing directly. The
 * fixture then puts a report on screen, writes requests to a JSON file, hands it to
 * ReportAutomation and waits for the run to end. What is checked afterwards is what the run leaves
 * behind: the images, the result file beside the input and the status recorded for the end of the
 * process. The last test scrolls a thread through the same class without a batch.
 */
#include "screens/automation/batch_capture.h"
#include "screens/automation/report_automation.h"
#include "screens/report/report_fixture.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_list.h"
#include "screens/thread/thread_view.h"
#include "support/temp_home.h"
#include "widgets/ui/ui_test_support.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

TEST(BatchText, Normalising)
{
    // Typographic quotes and the backtick become a plain apostrophe, letters go to lower case,
    // each run of blanks becomes one blank, no-break and thin spaces included, and the ends are
    // trimmed.
    const QList<std::pair<QString, QString>> cases = {
        {"L’heure  du Train", "l'heure du train"},
        {QString::fromUtf8("\t C‘est `ici`\u00A0et\u2009là \n"), "c'est 'ici' et là"},
        {"", ""},
    };
    for (const auto &[text, normalised] : cases)
        EXPECT_EQ(normaliseBatchText(text), normalised) << text.toStdString();
}

TEST(BatchText, Requests)
{
    // Without a zone the time is local; the category falls back to sms and the match to an empty
    // text.
    const BatchQuery local = batchQuery(BatchJson::parse(R"({"at": "2024-03-01 10:00:00"})"));
    EXPECT_EQ(local.at, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    EXPECT_EQ(local.cat, "sms");
    EXPECT_EQ(local.match, "");
    // 10:00 at +02:00 is 08:00 UTC. Comparing milliseconds since the epoch keeps the check
    // independent of the machine's own zone. The match comes back already normalised.
    const BatchQuery zoned = batchQuery(
        BatchJson::parse(R"({"at": "2024-03-01T10:00:00.250+02:00", "cat": "whatsapp", "match": " A "})"));
    EXPECT_EQ(zoned.at.toMSecsSinceEpoch(),
              QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0, 250), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(zoned.cat, "whatsapp");
    EXPECT_EQ(zoned.match, "a");
    for (const char *bad : {R"({})", R"({"at": "yesterday"})", R"({"at": "2024-13-01T10:00:00"})",
                            R"({"at": 20240301})"})
        EXPECT_THROW(batchQuery(BatchJson::parse(bad)), BatchError) << bad;
    // The top level must be a list and its entries objects. Dates are not checked at this stage: a
    // run captures its first request before it fails on the date of the second, as a test below
    // shows.
    for (const char *bad : {"{}", "[1]", "[{}, []]", "not json"})
        EXPECT_THROW(batchRequests(bad), BatchError) << bad;
    // Nested past the bound for JSON from outside.
    const QByteArray deep = "[{\"at\": " + QByteArray(200, '[') + QByteArray(200, ']') + "}]";
    // The brackets balance, so it is the depth that is refused, not the syntax.
    EXPECT_THROW(batchRequests(deep), BatchError);
    EXPECT_EQ(batchRequests("[]").size(), 0);
}

// The result file names the conversation and quotes the message as the screen shows them.
TEST(BatchText, ResultsWriteNamesAndTextsWithoutDirectionControls)
{
    ScopedLanguage en{"en"};
    ReportData d;
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", "pay \u202E1.99\u202C now", "Ana")};
    const auto index = indexOf(std::move(d));
    // The result takes the name from the hit and the text from the message; both carry controls
    // that would reorder what a reader of the file sees.
    const BatchHit hit{"+331", "\u2067Ana\u2069 Mar\u202Etin", 0, 5};
    const BatchJson result = batchResult(BatchJson::object(), *index, "sms", hit);
    EXPECT_EQ(result["fil"], "Ana Martin");
    EXPECT_EQ(result["texte"], "pay 1.99 now");
}

ReportData conversations()
{
    // Times chosen for the requests below: 12:00:10 lies 10 seconds from both Ana's and Bo's
    // message, whose texts both contain the same words. No WhatsApp message exists, so that
    // category finds nothing.
    ReportData d;
    d.sms = {sms("2024-03-01 09:00:00", "+331", "+331", "Bonjour", "Ana"),
             sms("2024-03-01 10:00:30", "+331", "+331", "L'heure du train est changée", "Ana"),
             sms("2024-03-01 12:00:00", "+331", "+331", "on se voit demain", "Ana"),
             sms("2024-03-01 12:00:20", "+332", "+332", "On se voit demain ?", "Bo"),
             sms("2024-03-02 08:00:00", "+332", "+332", "Salut", "Bo")};
    return d;
}

// A report screen over conversations() and the automation of its batch capture, the end of the
// process recorded instead of taken.
class BatchCaptureTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the language before the screen that
    // is built in it, the screen before its automation. _ended comes last, so the callback must
    // not run during construction.
    BatchCaptureTest()
        : _shown(conversations()), _screen(_shown.screen.get()),
          _automation(new ReportAutomation(_screen, SnapshotSettings{},
                                           [this](int status) { _ended.append(status); }))
    {
    }

    // Each call overwrites the same file. The QFile closes on return, so the content is on disk
    // before the run reads it.
    QString batch(const QByteArray &json)
    {
        const QString path = _dir.path("batch.json");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        return path;
    }

    // The captures need the event loop, which qWaitFor keeps turning for up to 20 seconds.
    void run(const QString &path)
    {
        _automation->runBatch(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !_automation->batchRunning(); }, 20000));
    }

    // A file that cannot be opened reads as empty, so comparing two files says nothing unless one
    // is also checked not to be empty.
    QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ScopedLanguage _en{"en"};
    TempDir _dir;
    ShownReport _shown;
    ReportScreen *_screen;
    ReportAutomation *_automation;
    QList<int> _ended;
};

TEST_F(BatchCaptureTest, FindsMessagesWritesTheirImagesAndTheResultFile)
{
    const QString one = _dir.path("one.png");
    const QString two = _dir.path("two.png");
    const QString tie = _dir.path("tie.png");
    const QString none = _dir.path("none.png");
    // The second request already has a key named like one of the result's. The fourth has no
    // match, so time alone decides: 10:00:30 is 90 seconds away, 09:00:00 is 3540. The third and
    // fifth share a target that must not be written.
    const QString path = batch(QStringLiteral(R"([
        {"at": "2024-03-01T10:00:00", "match": "l’heure  du Train", "out": "%1", "note": "x"},
        {"trouve": "?", "at": "2024-03-01T12:00:10", "match": "On se voit demain", "out": "%2"},
        {"at": "2024-03-01T10:00:00", "match": "zzz", "out": "%3"},
        {"at": "2024-03-01T09:59:00", "out": "%4"},
        {"at": "2024-03-01T10:00:00", "cat": "whatsapp", "out": "%3"}
    ])").arg(one, tie, none, two).toUtf8());
    run(path);

    // Keys of the request keep their order and values, unknown ones such as note included; the
    // result's keys follow. An existing trouve is overwritten in its place. Of the two messages
    // equally near, the later one is taken.
    const QString expected = QStringLiteral(R"([
 {
  "at": "2024-03-01T10:00:00",
  "match": "l’heure  du Train",
  "out": "%1",
  "note": "x",
  "trouve": true,
  "fil": "Ana",
  "date": "2024-03-01 10:00:30",
  "ecart_s": 30,
  "texte": "L'heure du train est changée"
 },
 {
  "trouve": true,
  "at": "2024-03-01T12:00:10",
  "match": "On se voit demain",
  "out": "%2",
  "fil": "Bo",
  "date": "2024-03-01 12:00:20",
  "ecart_s": 10,
  "texte": "On se voit demain ?"
 },
 {
  "at": "2024-03-01T10:00:00",
  "match": "zzz",
  "out": "%3",
  "trouve": false
 },
 {
  "at": "2024-03-01T09:59:00",
  "out": "%4",
  "trouve": true,
  "fil": "Ana",
  "date": "2024-03-01 10:00:30",
  "ecart_s": 90,
  "texte": "L'heure du train est changée"
 },
 {
  "at": "2024-03-01T10:00:00",
  "cat": "whatsapp",
  "out": "%3",
  "trouve": false
 }
])").arg(one, tie, none, two);
    EXPECT_EQ(QString::fromUtf8(read(path + ".bilan.json")), expected);
    // Requests that find nothing do not count as a failure: the run ends once, with status 0.
    EXPECT_EQ(_ended, QList<int>{0});
    for (const QString &png : {one, two, tie})
        EXPECT_FALSE(QImage(png).isNull()) << png.toStdString();
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_EQ(_screen->state().cat, "whatsapp") << "the last request's category, without filters";
}

TEST_F(BatchCaptureTest, TheSameMessageTwiceIsWrittenTwice)
{
    const QString first = _dir.path("a.png");
    const QString second = _dir.path("b.png");
    // The second request is a second later than the newest message, so both find that one. The gap
    // is written without a sign: 1 here, and 30 above where the message came after the request.
    const QString path = batch(QStringLiteral(R"([{"at": "2024-03-02T08:00:00", "out": "%1"},
                                                  {"at": "2024-03-02T08:00:01", "out": "%2"}])")
                                   .arg(first, second).toUtf8());
    run(path);
    const BatchJson results = BatchJson::parse(read(path + ".bilan.json").toStdString());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["date"], "2024-03-02 08:00:00");
    EXPECT_EQ(results[1]["date"], "2024-03-02 08:00:00");
    EXPECT_EQ(results[1]["ecart_s"], 1);
    // Equal bytes mean that the first capture leaves nothing behind that changes the second.
    EXPECT_EQ(read(first), read(second));
    EXPECT_FALSE(read(first).isEmpty());
}

TEST_F(BatchCaptureTest, BadInputStopsWithoutAResultAndWithoutEnding)
{
    const QString earlier = _dir.path("earlier.png");
    // In order: no JSON, an object instead of a list, a bad date after a request that succeeds,
    // and a target in a folder that does not exist.
    const QList<QByteArray> files = {
        "not json",
        R"({"at": "2024-03-01T10:00:00"})",
        R"([{"at": "2024-03-01T10:00:00", "out": ")" + earlier.toUtf8()
            + R"("}, {"at": "soon", "out": "x.png"}])",
        R"([{"at": "2024-03-01T10:00:00", "out": ")" + _dir.path("missing/folder.png").toUtf8() + R"("}])",
    };
    for (const QByteArray &json : files) {
        const QString path = batch(json);
        // A new spy for each file, so the count is that of one run.
        QSignalSpy failed(_automation, &ReportAutomation::batchFailed);
        run(path);
        EXPECT_EQ(failed.count(), 1) << json.toStdString();
        EXPECT_FALSE(QFile::exists(path + ".bilan.json")) << json.toStdString();
    }
    run(_dir.path("no-such-file.json"));
    EXPECT_TRUE(_ended.isEmpty());
    EXPECT_FALSE(QImage(earlier).isNull()) << "the images of earlier requests stay";
}

TEST(ReportAutomationScroll, MovesTheThreadFromItsNewestEnd)
{
    ScopedLanguage en("en");
    ReportData data;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < 100; ++i)
        data.sms.append(sms(start.addSecs(600 * i).toString("yyyy-MM-dd HH:mm:ss"), "+331", "+331",
                            QStringLiteral("Message %1").arg(i), "Ana"));
    ShownReport shown(data);
    auto *automation = new ReportAutomation(shown.screen.get(), SnapshotSettings{}, {});
    ThreadList *list = shown.screen->messagesView()->thread()->list();
    // Moves away first: scrollThread has to measure from the newest end, not from where the thread
    // happens to be.
    list->scrollByPixels(1000);
    automation->scrollThread(300.4);
    const std::optional<QRect> newest = list->itemRect(99);
    ASSERT_TRUE(newest.has_value());
    // At the newest end the last message stops 8 pixels above the bottom of the view; scrolling
    // 300 back pushes it that much lower. QRect::bottom() is the last row inside, hence the + 1.
    EXPECT_EQ(newest->bottom() + 1, list->viewport()->height() - 8 + 300)
        << "300 pixels above the newest end";
}

}  // namespace
