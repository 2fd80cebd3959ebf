/*
 * Launches the built binary with environment variables that ask for a capture, waits for it to
 * exit and judges the run from outside: exit code, standard error, the PNG, the settings file, the
 * stall log and the connections seen by the local server. run() lays a test's variables over a
 * sandboxed environment, and the fixture's home and server serve both the run and the checks after
 * it. Where a capture should succeed, the exit code is asserted first, so a failed launch prints
 * the program's own error rather than a missing image.
 */
#include "support/local_http_server.h"
#include "support/program_run.h"
#include "support/temp_home.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace lumaret {
namespace {

// Runs the real program in the screenshot mode, offscreen, with its own home and settings.
class SnapshotProcess : public ::testing::Test {
protected:
    using Run = test::ProgramRun;

    Run run(std::initializer_list<std::pair<const char *, QString>> variables)
    {
        QProcessEnvironment env = test::sandboxedProgramEnvironment(home);
        env.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
        // Inserted last: insert() replaces an existing value, so a test can override the service
        // address set above.
        for (const auto &[name, value] : variables)
            env.insert(QString::fromLatin1(name), value);
        // The event loop keeps turning, so the local service would see any request.
        return test::runProgram(QStringLiteral(LUMARET_BINARY), env, 30000);
    }

    QString shot() const { return home.path(QStringLiteral("shot.png")); }

    test::TempDir home;
    test::LocalHttpServer server;
};

TEST_F(SnapshotProcess, WritesTheWindowAtTwiceTheGivenSizeAndEnds)
{
    const Run result =
        run({{"ZQ_SNAPSHOT", shot()}, {"ZQ_WAIT", "1"}, {"ZQ_SIZE", "640x400"}});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.constData();
    const QImage image(shot());
    ASSERT_FALSE(image.isNull());
    // ZQ_SIZE counts logical pixels and the capture doubles them: 640x400 becomes 1280x800.
    EXPECT_EQ(image.size(), QSize(1280, 800));
    // Image pixel (20, 20) is (10, 10) in the window. Lightness runs from 0 to 255, so over 200
    // means a light background.
    EXPECT_GT(image.pixelColor(20, 20).lightness(), 200);
    // The launch was recorded, but the screenshot mode sent no usage event.
    QSettings settings(home.path(QStringLiteral("config/Lumaret/Lumaret.conf")),
                       QSettings::IniFormat);
    EXPECT_TRUE(settings.value(QStringLiteral("stats.launched")).toBool());
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(SnapshotProcess, AStallLogEndsWithTheLongestStallWhenTheCaptureEndsTheRun)
{
    const QString log = home.path(QStringLiteral("stalls.log"));
    const Run result =
        run({{"ZQ_SNAPSHOT", shot()}, {"ZQ_WAIT", "1"}, {"LUMARET_STALL_LOG", log}});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.constData();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // trimmed() removes the final line break, which would otherwise leave an empty last element.
    // split() returns at least one element, so last() is valid even for an empty log.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // Whatever stalled on the way (the capture itself may), the last line is the longest.
    EXPECT_TRUE(lines.last().startsWith("longest")) << lines.last().constData();
    for (const QByteArray &line : lines.first(lines.size() - 1))
        EXPECT_TRUE(line.startsWith("stall ")) << line.constData();
}

TEST_F(SnapshotProcess, DarkFlagGivesADarkBackground)
{
    const Run result = run({{"ZQ_SNAPSHOT", shot()},
                            {"ZQ_WAIT", "1"},
                            {"ZQ_SIZE", "640x400"},
                            {"ZQ_DARK", "1"}});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.constData();
    const QImage image(shot());
    ASSERT_EQ(image.size(), QSize(1280, 800));
    EXPECT_LT(image.pixelColor(20, 20).lightness(), 60);
}

TEST_F(SnapshotProcess, AnUnwritablePathEndsWithStatusOneAndTheReason)
{
    // The parent folder is not created, so the PNG cannot be opened for writing.
    const QString path = home.path(QStringLiteral("no-such-folder/shot.png"));
    const Run result = run({{"ZQ_SNAPSHOT", path}, {"ZQ_WAIT", "0"}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(path.toUtf8())) << result.standardError.constData();
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace lumaret
