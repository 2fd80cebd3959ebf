#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "widgets/ui/desktop_services.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumaret {
namespace {

using namespace std::chrono_literals;

// The desktop's opener with a file manager service that no bus has and a stand-in for xdg-open,
// so that what it does with the folder program's answer shows.
TEST(RevealInFileManager, SaysSoOnlyWhenNoFileManagerTookTheFolder)
{
    struct Case {
        const char *name;
        bool installed;
        int exitCode;
        double seconds;  // before the stand-in answers
        std::chrono::milliseconds answerWithin;
        bool contextGone;
        bool notShown;
    };
    const Case cases[] = {
        {"a file manager took it", true, 0, 0, 5s, false, false},
        {"no handler for folders", true, 3, 0, 5s, false, true},
        {"the handler failed", true, 4, 0, 5s, false, true},
        {"no folder program at all", false, 0, 0, 5s, false, true},
        // Its exit code, when the user closes it much later, says nothing about the showing.
        {"a file manager that keeps the program waiting", true, 1, 0.4, 100ms, false, false},
        {"the asker went away first", true, 3, 0, 5s, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        test::FakeTools tools(temp.path(QStringLiteral("bin")));
        if (c.installed) {
            test::FakeTool opener;
            opener.responses = {test::FakeResponse::when(QString()).exit(c.exitCode).delay(c.seconds)};
            tools.install(QStringLiteral("xdg-open"), opener);
        }
        FileManagerSetup setup;
        setup.service = QStringLiteral("org.lumaret.test.NoFileManager");
        setup.folderProgram = tools.path(QStringLiteral("xdg-open"));
        setup.answerWithin = c.answerWithin;
        const std::unique_ptr<UrlOpener> urls = makeDesktopUrlOpener(setup);
        const QString backup = temp.mkdir(QStringLiteral("out/backup/UDID-1"));
        auto context = std::make_unique<QObject>();
        int said = 0;
        urls->reveal(backup, context.get(), [&] { ++said; });
        if (c.contextGone)
            context.reset();
        if (c.notShown)
            EXPECT_TRUE(QTest::qWaitFor([&] { return said > 0; }, 3000));
        else
            QTest::qWait(c.seconds > 0 ? 600 : 300);
        EXPECT_EQ(said, c.notShown ? 1 : 0);
        if (c.installed) {
            const QList<test::FakeToolCall> runs = tools.runs(QStringLiteral("xdg-open"));
            ASSERT_EQ(runs.size(), 1);
            EXPECT_EQ(runs[0].arguments, QStringList{temp.path(QStringLiteral("out/backup"))})
                << "the folder that holds it";
        }
    }
}

}  // namespace
}  // namespace lumaret
