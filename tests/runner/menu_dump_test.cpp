/*
 * Checks the text dump of a menu bar at two levels. A hand-made QMenuBar pins the format of the
 * lines and of the written file, then the built program is run as a child process with the dump
 * path in its environment, and its exit status and file are examined. Each test writes into its
 * own temporary folder, which for the child also serves as home and configuration folder.
 */
#include "menu_dump.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>

namespace lumaret {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(MenuDump, FixtureMenuLines)
{
    QMenuBar bar;
    // The fixture holds one example of each form. The mnemonic mark is dropped, so "&File" gives
    // "File", while the doubled "&&" gives one literal "&". The separator gives no line, an object
    // name follows an arrow, and a disabled item ends in "(grisé)".
    QMenu *file = bar.addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open…"))->setObjectName(QStringLiteral("openDocument:"));
    file->addSeparator();
    QAction *disabled = file->addAction(QStringLiteral("Rock && Roll"));
    disabled->setEnabled(false);
    QAction *greyedWithAction = file->addAction(QStringLiteral("Print"));
    greyedWithAction->setObjectName(QStringLiteral("print:"));
    greyedWithAction->setEnabled(false);
    // An entry without a menu and a menu without items both give just their bracketed title.
    bar.addAction(QStringLiteral("Bare"));
    bar.addMenu(QStringLiteral("Empty"));

    const QStringList expected = {
        QStringLiteral("[File]"),
        QStringLiteral("  Open… → openDocument:"),
        QStringLiteral("  Rock & Roll (grisé)"),
        QStringLiteral("  Print → print: (grisé)"),
        QStringLiteral("[Bare]"),
        QStringLiteral("[Empty]"),
    };
    EXPECT_EQ(menuDumpLines(&bar), expected);

    test::TempDir dir;
    const QString path = dir.path(QStringLiteral("menu.txt"));
    writeMenuDump(&bar, path);
    // Joined by line feeds, with no final one.
    EXPECT_EQ(readText(path), expected.join(QLatin1Char('\n')));
}

// The program's exit status; -1 when it crashed or did not end in time.
int runLumaretWithDump(const QString &dumpPath, const test::TempDir &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_MENU_DUMP"), dumpPath);
    // The offscreen platform lets the child run without a display, and the folders set below keep
    // it away from the settings of the user running the tests.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMARET_BINARY), {});
    // This is also false when the program could not be started. After kill(), the second wait lets
    // the process end before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 and cannot
    // pass for status 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(MenuDump, LumaretWritesItsMenuAndEnds)
{
    test::TempDir dir;
    const QString path = dir.path(QStringLiteral("menu.txt"));
    ASSERT_EQ(runLumaretWithDump(path, dir), 0);
    const QStringList lines = readText(path).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Lumaret]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  Check for Updates… → checkForUpdates:")));
    for (const char *menu : {"[Edit]", "[Window]", "[Help]"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(menu))) << menu;
}

TEST(MenuDump, MissingFolderStillEndsWithStatusZero)
{
    test::TempDir dir;
    const QString path = dir.path(QStringLiteral("missing/menu.txt"));
    // A dump that cannot be written does not change the exit status, and the missing folder is not
    // created for it.
    ASSERT_EQ(runLumaretWithDump(path, dir), 0);
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace lumaret
