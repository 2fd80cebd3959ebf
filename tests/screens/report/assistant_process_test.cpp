// The assistant driven by the screenshot automation in a run of the real program, against the
// local stand-in of the remote service: what leaves the machine, and what is kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "support/fixture_backup.h"
#include "support/local_http_server.h"
#include "support/program_run.h"
#include "support/sample_backup.h"
#include "support/temp_home.h"

namespace lumaret {
namespace {

class AssistantProcess : public ::testing::Test {
protected:
    AssistantProcess()
    {
        test::FixtureBackup backup(home.path(QStringLiteral("output/backup/00008030-001A")));
        backup.writeInfo("Fixture Phone", "17.4", "2024-05-01T10:00:00Z");
        backup.writeManifestPlist(false);
        test::writeSampleBackup(backup, test::tinySampleSize());
    }

    int run(std::initializer_list<std::pair<const char *, QString>> variables)
    {
        QProcessEnvironment env = test::sandboxedProgramEnvironment(home);
        env.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
        env.insert(QStringLiteral("ZQ_SNAPSHOT"), home.path(QStringLiteral("shot.png")));
        env.insert(QStringLiteral("ZQ_WAIT"), QStringLiteral("4"));
        env.insert(QStringLiteral("ZQ_PAGE"), QStringLiteral("report"));
        env.insert(QStringLiteral("ZQ_DIR"), home.path(QStringLiteral("output")));
        for (const auto &[name, value] : variables)
            env.insert(QString::fromLatin1(name), value);
        // The local service answers while the program runs.
        return test::runProgram(QStringLiteral(LUMARET_BINARY), env, 60000).exitCode;
    }

    QJsonArray storedHistory() const
    {
        QFile file(home.path(QStringLiteral("data/Lumaret/ai_history/00008030-001A.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array()
                                              : QJsonArray();
    }

    test::TempDir home;
    test::LocalHttpServer server;
};

TEST_F(AssistantProcess, AskedQuestionLeavesMaskedIsAnsweredAndListedInTheHistory)
{
    server.route("/api/ai", test::LocalHttpServer::answer(QStringLiteral("Personne A a écrit [#1]")));
    // The question goes out once the conversation's history is read: time enough for a loaded
    // machine and an instrumented build.
    ASSERT_EQ(run({{"ZQ_CAT", "sms"}, {"ZQ_ASK", "Qu'a-t-on convenu ?"}, {"ZQ_WAIT", "8"}}), 0);

    const QList<test::RecordedRequest> sent = server.requestsTo("/api/ai");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
    EXPECT_EQ(body.value("question").toString(), "Qu'a-t-on convenu ?");
    EXPECT_EQ(body.value("kind").toString(), "sms");
    EXPECT_FALSE(body.value("messages").toArray().isEmpty());

    const QJsonArray history = storedHistory();
    ASSERT_EQ(history.size(), 1);
    const QJsonObject entry = history[0].toObject();
    const QString title = entry.value("convoTitle").toString();
    const QString key = entry.value("convoKey").toString();
    ASSERT_FALSE(title.isEmpty());
    ASSERT_NE(title, key);  // a conversation with a named correspondent
    EXPECT_EQ(entry.value("answer").toString(), title + " a écrit [#1]");
    EXPECT_FALSE(entry.value("cited").toObject().isEmpty());
    // Neither the correspondent's name nor their number left the machine.
    const QString sentText = QString::fromUtf8(sent[0].body);
    for (const QString &word : title.split(u' ', Qt::SkipEmptyParts)) {
        if (word.size() >= 3) {
            EXPECT_FALSE(sentText.contains(word, Qt::CaseInsensitive)) << word.toStdString();
        }
    }
    // Every number of the sample backup is +3361 and seven digits.
    EXPECT_FALSE(sentText.contains(QRegularExpression(QStringLiteral("61\\d{7}"))))
        << key.toStdString();

    // A later run lists it without sending anything.
    ASSERT_EQ(run({{"ZQ_AI_HISTORY", "1"}}), 0);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(storedHistory().size(), 1);
}

// An answer that shows nothing, in each shape the service may send it, is an error: the question
// went out and came back, and nothing is kept.
TEST_F(AssistantProcess, ABlankAnswerIsNeverKept)
{
    for (const QByteArray &body :
         {QByteArray(R"({"answer":""})"), QByteArray(R"({"answer":" \n\u00a0\u200b "})"),
          QByteArray(R"({"answer":null})")}) {
        SCOPED_TRACE(body.toStdString());
        test::LocalHttpServer::Script blank;
        blank.body = body;
        server.route("/api/ai", blank);
        const qsizetype before = server.requestsTo("/api/ai").size();
        ASSERT_EQ(run({{"ZQ_CAT", "sms"}, {"ZQ_ASK", "Qu'a-t-on convenu ?"}, {"ZQ_WAIT", "8"}}), 0);
        EXPECT_EQ(server.requestsTo("/api/ai").size(), before + 1);
        EXPECT_FALSE(QFile::exists(home.path(QStringLiteral("data/Lumaret/ai_history/00008030-001A.json"))));
    }
}

TEST_F(AssistantProcess, ADashOpensTheAssistantWithoutAQuestion)
{
    ASSERT_EQ(run({{"ZQ_CAT", "sms"}, {"ZQ_ASK", "-"}}), 0);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(storedHistory().isEmpty());
}

}  // namespace
}  // namespace lumaret
