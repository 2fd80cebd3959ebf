#include "screens/report/report_fixture.h"
#include "support/program_run.h"
#include "support/temp_home.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// The real program in the screenshot mode on the report of a sample backup, offscreen, with its
// own home.
class ReportAutomationProcess : public ::testing::Test {
protected:
    ReportAutomationProcess()
    {
        test::writeSmallSampleBackup(home.path(QStringLiteral("library/backup/00008150-SAMPLE")));
    }

    using Run = test::ProgramRun;

    Run run(std::initializer_list<std::pair<const char *, QString>> variables)
    {
        QProcessEnvironment env = test::sandboxedProgramEnvironment(home);
        env.insert(QStringLiteral("ZQ_SNAPSHOT"), home.path(QStringLiteral("window.png")));
        env.insert(QStringLiteral("ZQ_PAGE"), QStringLiteral("report"));
        env.insert(QStringLiteral("ZQ_DIR"), home.path(QStringLiteral("library")));
        env.insert(QStringLiteral("ZQ_SIZE"), QStringLiteral("1200x760"));
        for (const auto &[name, value] : variables)
            env.insert(QString::fromLatin1(name), value);
        return test::runProgram(QStringLiteral(LUMARET_BINARY), env);
    }

    test::TempDir home;
};

TEST_F(ReportAutomationProcess, WritesTheThreadImageAndTheReportPdf)
{
    const QString shot = home.path(QStringLiteral("thread.png"));
    const QString pdf = home.path(QStringLiteral("report.pdf"));
    // The thread's image is encoded on a worker of lowered priority: on a loaded machine it may
    // take some seconds after the shot is asked for, 5 s in.
    const Run result = run({{"ZQ_WAIT", "12"}, {"ZQ_SHOT", shot}, {"ZQ_PDF", pdf}});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.constData();
    const QImage thread(shot);
    ASSERT_FALSE(thread.isNull());
    // As high as its whole messages need.
    EXPECT_GT(thread.width(), 800) << "the thread at twice its size";
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(u"Messages · "))
        << "the export's title, as the screen shows it";
}

TEST_F(ReportAutomationProcess, ABatchEndsTheProcessWhenItsResultIsWritten)
{
    const QString batch = home.path(QStringLiteral("batch.json"));
    const QString png = home.path(QStringLiteral("found.png"));
    QFile file(batch);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"([{"at": "2023-06-01T12:00:00", "out": "%1", "id": 7}])")
                   .arg(png).toUtf8());
    file.close();
    // The window capture would end the run much later.
    const Run result = run({{"ZQ_WAIT", "50"}, {"ZQ_BATCH", batch}});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.constData();
    EXPECT_FALSE(QFile::exists(home.path(QStringLiteral("window.png"))));
    QFile bilan(batch + ".bilan.json");
    ASSERT_TRUE(bilan.open(QIODevice::ReadOnly));
    const QJsonArray results = QJsonDocument::fromJson(bilan.readAll()).array();
    ASSERT_EQ(results.size(), 1);
    const QJsonObject first = results[0].toObject();
    EXPECT_EQ(first.value("id").toInt(), 7);
    EXPECT_TRUE(first.value("trouve").toBool());
    EXPECT_FALSE(first.value("fil").toString().isEmpty());
    EXPECT_FALSE(QImage(png).isNull());
}

}  // namespace
}  // namespace lumaret
