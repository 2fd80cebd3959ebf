/*
 * Lets the evidence builder run by itself from the settings in `snapshot` and checks the state it
 * reaches and the files it leaves. Each test fills the settings, opens the dialog on the same two
 * conversations, then waits for a step or a file. The messages come either from a selection file,
 * which names them by minute and text, or from a run that asks the local test server; both can end
 * in a PDF. Tests that expect nothing to happen wait over a second before they look.
 */
#include "evidence_test_support.h"
#include "l10n/app_localizations.h"
#include "services/evidence/evidence_selection.h"
#include "support/pdf_tools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::LocalHttpServer;

AiMessage row(const char *when, const char *direction, const char *text)
{
    return test::evidenceMessage(when, direction, text);
}

// The builder driven by the screenshot mode's variables, without a user.
class EvidenceAutomation : public test::EvidenceFixture {
protected:
    EvidenceAutomation() : EvidenceFixture(true)
    {
        // These two values are common to all the tests; each adds the settings it needs before
        // calling open().
        snapshot.snapshotPath = dir.path(QStringLiteral("shot.png"));
        snapshot.snapshotEvidence = QStringLiteral("Trouver les menaces");
    }

    EvidenceDialog *open()
    {
        EvidenceBuilderSetup setup;
        // Across both conversations the time order is "Tu viens demain ?" (09:00:10), "Coucou"
        // (09:00:20), "Non" (09:00:50), "Alors tant pis" (10:00). Three of them share the minute
        // 09:00, which the selection test depends on.
        setup.sources = {{QStringLiteral("sms"), QStringLiteral("+33611111111"), QStringLiteral("Paul"),
                          {row("2024-03-05 09:00:10", "reçu", "Tu viens demain ?"),
                           row("2024-03-05 09:00:50", "envoyé", "Non"),
                           row("2024-03-05 10:00:00", "reçu", "Alors tant pis")}},
                         {QStringLiteral("whatsapp"), QStringLiteral("c@s"), QStringLiteral("Zoé"),
                          {row("2024-03-05 09:00:20", "reçu", "Coucou")}}};
        // Each key is the category and the conversation key joined by a bar, and has to match a
        // source above.
        setup.preselected = {QStringLiteral("sms|+33611111111"), QStringLiteral("whatsapp|c@s")};
        // The capture finishes at once with no bytes, so no message is drawn as a picture.
        setup.capture = [](const EvidenceSource &, const AiMessage &) {
            return QtFuture::makeReadyFuture(QByteArray());
        };
        // The settings are copied here, so changing `snapshot` after open() has no effect on that
        // dialog.
        setup.snapshot = snapshot;
        return openBuilder(std::move(setup));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.path(name);
        QFile file(path);
        // An EXPECT is used because an ASSERT cannot appear in a function that returns a value.
        // The file is closed, and so fully written, when it goes out of scope on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    SnapshotSettings snapshot;
};

TEST_F(EvidenceAutomation, RequestComesFromTheVariables)
{
    // Themes are numbered from 1 here and from 0 in the state: 3 and 1 become 2 and 0 in the order
    // given, and 9, which names no theme, is dropped.
    snapshot.snapshotEvidenceThemes = {3, 9, 1};
    snapshot.snapshotFrom = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    snapshot.snapshotTo = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    snapshot.snapshotEvidenceRun = false;
    EvidenceDialog *dialog = open();
    EXPECT_EQ(dialog->state().goal, QStringLiteral("Trouver les menaces"));
    EXPECT_EQ(dialog->state().themes, (QList<int>{2, 0}));
    EXPECT_EQ(dialog->state().period, (EvidencePeriod{QDate(2024, 3, 1), QDate(2024, 3, 5)}));
    // The wait leaves time for an automatic run to start, so the absence of any request means that
    // it was really held back.
    QTest::qWait(1300);
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
}

TEST_F(EvidenceAutomation, SelectionFileNamesTheMessagesAndTheDossierKeepsTheCheckedOnes)
{
    // A message can be taken once. The first entry takes "Tu viens demain ?" and the second takes
    // "Non", whatever its case, so the third finds no text message left at 09:00. The fourth
    // matches despite its case and extra spaces, and the fifth finds "Coucou". That makes four
    // found and one not found. The date may be written with a T or a space.
    snapshot.snapshotEvidenceSelect = writeFile(QStringLiteral("select.json"), R"([
        {"at": "2024-03-05T09:00", "cat": "sms", "theme": "Menaces", "why": "ton \u2600"},
        {"at": "2024-03-05 09:00", "cat": "sms", "match": "NON", "keep": false},
        {"at": "2024-03-05T09:00", "cat": "sms"},
        {"at": "2024-03-05T10:00", "cat": "sms", "match": "  tant   PIS "},
        {"at": "2024-03-05T09:00", "cat": "whatsapp"}])");
    snapshot.snapshotEvidencePdf = dir.path(QStringLiteral("dossier.pdf"));
    EvidenceDialog *dialog = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().step == EvidenceStep::Done; }, 15000));
    // The result file sits beside the selection file, with a suffix added to its full name.
    QFile result(*snapshot.snapshotEvidenceSelect + QStringLiteral(".bilan.json"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QJsonObject bilan = QJsonDocument::fromJson(result.readAll()).object();
    EXPECT_EQ(bilan["trouves"].toInt(), 4);
    ASSERT_EQ(bilan["introuvables"].toArray().size(), 1);
    EXPECT_EQ(bilan["introuvables"][0]["cat"].toString(), QStringLiteral("sms"));
    ASSERT_EQ(dialog->state().items.size(), 4);
    // Items in time order: the unchecked "Non" of 09:00:50 comes after Zoé's 09:00:20.
    EXPECT_FALSE(dialog->state().items[2].keep);
    // The file gave no force for this entry; the item has 2.
    EXPECT_EQ(dialog->state().items[2].force, 2);
    // Cover, index, three kept messages, notes.
    EXPECT_EQ(test::pdfPages(*snapshot.snapshotEvidencePdf), 6);
    const QString text = test::pdfText(*snapshot.snapshotEvidencePdf);
    // An unchecked message must be absent from the whole document, index included.
    EXPECT_FALSE(text.contains(QStringLiteral("Non")));
    EXPECT_TRUE(text.contains(QStringLiteral("Coucou")));
    EXPECT_TRUE(text.contains(QStringLiteral("Alors tant pis")));
}

TEST_F(EvidenceAutomation, UnusableSelectionFilesStopInTheSetupStepWithoutAResult)
{
    // In turn: text that is not JSON, an object where a list is needed, a list of items that are
    // not objects, and a date that cannot be read.
    const QByteArray bad[] = {"not json", "{}", "[1, 2]", R"([{"at": "hier", "cat": "sms"}])"};
    int n = 0;
    for (const QByteArray &bytes : bad) {
        // A new name for each case keeps one case's result file from being taken for another's.
        snapshot.snapshotEvidenceSelect = writeFile(QStringLiteral("bad%1.json").arg(++n), bytes);
        EvidenceDialog *dialog = open();
        QTest::qWait(1400);
        EXPECT_EQ(dialog->state().step, EvidenceStep::Setup) << bytes.constData();
        EXPECT_FALSE(QFile::exists(*snapshot.snapshotEvidenceSelect + QStringLiteral(".bilan.json")));
        dialog->close();
    }
    // A path that leads to no file ends in the same way as an unusable one.
    snapshot.snapshotEvidenceSelect = dir.path(QStringLiteral("missing.json"));
    EvidenceDialog *dialog = open();
    QTest::qWait(1400);
    EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("missing.json.bilan.json"))));
}

// A selection file beyond its bounds is refused on the worker: the builder stays in its setup step
// and the result file says why, in the window's language.
TEST_F(EvidenceAutomation, SelectionFilesBeyondTheirBoundsSayWhyInTheResultFile)
{
    const QByteArray entry = R"({"at": "2024-03-05T09:00", "cat": "sms"},)";
    // Each copy of the entry ends with a comma, and the last one is cut off so that the list stays
    // valid JSON. Only the number of entries is then wrong, by one.
    QByteArray tooMany = "[" + entry.repeated(kMaxSelectionEntries + 1);
    tooMany.chop(1);
    tooMany += "]";
    // The second case is kMaxSelectionBytes - 1 spaces plus "[]", one byte over the limit. Spaces
    // before a list are valid JSON, so only the size can cause the refusal. Shifting by 20 turns
    // bytes into the mebibytes named in the message.
    const struct {
        const char *name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"one entry too many", tooMany, l10n::tr().evidenceSelectionTooMany(int(kMaxSelectionEntries))},
        {"one byte too large", QByteArray(kMaxSelectionBytes - 1, ' ') + "[]",
         l10n::tr().evidenceSelectionTooLarge(int(kMaxSelectionBytes >> 20))},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        snapshot.snapshotEvidenceSelect = writeFile(QStringLiteral("big%1.json").arg(++n), c.bytes);
        const QString resultPath = *snapshot.snapshotEvidenceSelect + QStringLiteral(".bilan.json");
        EvidenceDialog *dialog = open();
        // The step never changes here, so the appearance of the result file is what tells that the
        // builder has finished with the selection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(resultPath); }, 15000));
        QFile result(resultPath);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        const QJsonObject bilan = QJsonDocument::fromJson(result.readAll()).object();
        EXPECT_EQ(bilan["erreur"].toString(), c.error);
        EXPECT_EQ(bilan["trouves"].toInt(), 0);
        EXPECT_TRUE(bilan["introuvables"].toArray().isEmpty());
        // A short extra wait would reveal a builder that moved on after writing its result.
        QTest::qWait(200);
        EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
        dialog->close();
    }
}

TEST_F(EvidenceAutomation, RunWritesTheListAndKeepsTheServiceChoiceWhenAsked)
{
    // Ids count the messages of both conversations together in time order, from 1: id 3 is "Non",
    // after Zoé's message, and id 1 is "Tu viens demain ?". The second item has no force.
    server.route("/api/ai/evidence",
                 LocalHttpServer::json(200, {{"items", QJsonArray{QJsonObject{{"id", 3}, {"force", 2}, {"theme", "T"}, {"why", "W"}},
                                                                  QJsonObject{{"id", 1}, {"theme", "T"}, {"why", "W"}}}}}));
    snapshot.snapshotEvidenceKeepAi = true;
    snapshot.snapshotEvidenceSearch = QStringLiteral("tu viens");
    snapshot.snapshotEvidenceList = dir.path(QStringLiteral("list.json"));
    snapshot.snapshotEvidencePdf = dir.path(QStringLiteral("ai.pdf"));
    EvidenceDialog *dialog = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state().step == EvidenceStep::Done; }, 15000));
    EXPECT_EQ(dialog->state().reviewSearch, QStringLiteral("tu viens"));
    QFile list(*snapshot.snapshotEvidenceList);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QJsonArray items = QJsonDocument::fromJson(list.readAll()).array();
    // The list has id 3 before id 1, as in the reply, although id 1 is the earlier message.
    ASSERT_EQ(items.size(), 2);
    // The item with force 2 comes out unchecked, while the one without a force is kept.
    EXPECT_EQ(items[0]["keep"].toBool(), false);
    EXPECT_EQ(items[0]["date"].toString(), QStringLiteral("2024-03-05T09:00:50"));
    EXPECT_EQ(items[0]["author"].toString(), QStringLiteral("Me"));
    EXPECT_EQ(items[1]["conversation"].toString(), QStringLiteral("Paul"));
    EXPECT_EQ(items[1]["text"].toString(), QStringLiteral("Tu viens demain ?"));
    // Cover, index, one message and notes.
    EXPECT_EQ(test::pdfPages(*snapshot.snapshotEvidencePdf), 4);  // only the kept one
}

// A service that fails, or flags a message without a theme, gives no list and no PDF.
TEST_F(EvidenceAutomation, AFailedRunStillWritesAnEmptyListAndNoPdf)
{
    // The second theme is a zero-width space and a space: not empty, and trimming would not empty
    // it either, since a zero-width space does not count as white space. This one item rejects the
    // whole reply, so the valid first item is lost with it.
    const QJsonArray blankTheme{QJsonObject{{"id", 1}, {"theme", "T"}, {"why", "W"}},
                                QJsonObject{{"id", 3}, {"theme", "\u200b "}, {"why", "W"}}};
    const struct {
        const char *name;
        LocalHttpServer::Script script;
        QString error;
    } cases[] = {
        {"unavailable", LocalHttpServer::json(503, {}), QStringLiteral("unavailable")},
        {"a blank theme", LocalHttpServer::json(200, {{"items", blankTheme}}),
         QStringLiteral("unreadable_reply")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/api/ai/evidence", c.script);
        snapshot.snapshotEvidenceList = dir.path(QStringLiteral("list-%1.json").arg(c.name));
        // Both cases can share this name because the file must never appear.
        snapshot.snapshotEvidencePdf = dir.path(QStringLiteral("none.pdf"));
        EvidenceDialog *dialog = open();
        // The list is written even after a failure, so its appearance marks the end of the run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(*snapshot.snapshotEvidenceList); }, 15000));
        QFile list(*snapshot.snapshotEvidenceList);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        // The content is an empty JSON list and not an empty file, so a reader can parse it as it
        // would any other result.
        EXPECT_EQ(list.readAll(), QByteArray("[]"));
        QTest::qWait(200);
        EXPECT_EQ(dialog->state().step, EvidenceStep::Setup);
        // The assertion comes first because reading an empty optional on the next line would be
        // undefined.
        ASSERT_TRUE(dialog->state().error.has_value());
        EXPECT_EQ(dialog->state().error->error, c.error);
        EXPECT_FALSE(QFile::exists(*snapshot.snapshotEvidencePdf));
        dialog->close();
    }
}

}  // namespace
}  // namespace lumaret
