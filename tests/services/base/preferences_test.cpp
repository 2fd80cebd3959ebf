#include "services/base/preferences.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList keptFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("Lumaret.conf.bad-*")}, QDir::Files);
}

// A preferences file whose folder is taken by a plain file: nothing can be saved there, even by
// root, until it is mended.
struct BrokenConfigFolder {
    TempDir dir;
    QString file = dir.path(QStringLiteral("config/Lumaret/Lumaret.conf"));

    BrokenConfigFolder() { dir.write(QStringLiteral("config"), "not a folder"); }
    bool mend() const
    {
        return QFile::remove(dir.path(QStringLiteral("config"))) &&
               QDir().mkpath(dir.path(QStringLiteral("config/Lumaret")));
    }
    void breakAgain() const
    {
        QDir(dir.path(QStringLiteral("config"))).removeRecursively();
        dir.write(QStringLiteral("config"), "not a folder");
    }
};

}  // namespace

TEST(SettingsPreferences, AnUnreadableFileIsKeptAsideBeforeANewOneIsWritten)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    QByteArray random(2048, '\0');
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    const Case cases[] = {
        {"random bytes", random},
        {"text with a NUL byte", QByteArray("[General]\nui.locale=fr\n\0\0\0", 25)},
        {"not UTF-8", QByteArray("[General]\nname=\xff\xfe\xfd\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.write(QStringLiteral("Lumaret/Lumaret.conf"), c.bytes);
        SettingsPreferences prefs(path);
        ASSERT_EQ(keptFiles(dir.path(QStringLiteral("Lumaret"))).size(), 1);
        EXPECT_EQ(prefs.keptAside(), dir.path(QStringLiteral("Lumaret/")) + keptFiles(dir.path("Lumaret"))[0]);
        EXPECT_EQ(readBytes(prefs.keptAside()), c.bytes) << "kept byte for byte";
        EXPECT_FALSE(prefs.value(QStringLiteral("ui.locale")).isValid()) << "nothing made of the bytes";
        commitValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("de"));
        EXPECT_EQ(SettingsPreferences(path).value(QStringLiteral("ui.locale")).toString(), QStringLiteral("de"));
        EXPECT_EQ(readBytes(prefs.keptAside()), c.bytes);
    }
}

// QSettings reads its file at once and waiting: a pipe in its place held the start for ever, a
// link to a device fed it without end. Such a thing is moved aside as it is, before anything reads.
TEST(SettingsPreferences, APipeOrADeviceInThePreferencesPlaceIsKeptAsideUnread)
{
    const struct {
        const char *name;
        std::function<void(const QString &path)> make;
        mode_t keptType;
    } cases[] = {
        {"a pipe", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         S_IFIFO},
        {"a link to /dev/zero", [](const QString &p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, S_IFLNK},
        {"a file far larger than preferences",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(64 * 1024 * 1024));
         },
         S_IFREG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("Lumaret"))));
        const QString path = dir.path(QStringLiteral("Lumaret/Lumaret.conf"));
        c.make(path);
        SettingsPreferences prefs(path);
        ASSERT_FALSE(prefs.keptAside().isEmpty());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(prefs.keptAside()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.keptType);
        EXPECT_FALSE(prefs.value(QStringLiteral("ui.locale")).isValid());
        commitValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("de"));
        EXPECT_EQ(SettingsPreferences(path).value(QStringLiteral("ui.locale")).toString(), QStringLiteral("de"));
    }
}

// The file is named without a QSettings, which would read it at once; it is the one QSettings
// uses.
TEST(SettingsPreferences, TheDefaultFileIsTheOneQSettingsUses)
{
    EXPECT_EQ(SettingsPreferences::defaultPath(),
              QSettings(QStringLiteral("Lumaret"), QStringLiteral("Lumaret")).fileName());
}

// A preferences file the user keeps elsewhere behind a link is read through it.
TEST(SettingsPreferences, ALinkToAPreferencesFileIsFollowed)
{
    TempDir dir;
    const QString real = dir.write(QStringLiteral("dotfiles/Lumaret.conf"), "[General]\nui.locale=fr\n");
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("Lumaret"))));
    const QString path = dir.path(QStringLiteral("Lumaret/Lumaret.conf"));
    ASSERT_TRUE(QFile::link(real, path));
    SettingsPreferences prefs(path);
    EXPECT_TRUE(prefs.keptAside().isEmpty());
    EXPECT_EQ(prefs.value(QStringLiteral("ui.locale")).toString(), QStringLiteral("fr"));
}

TEST(SettingsPreferences, AReadableFileIsReadAsItIs)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("Lumaret/Lumaret.conf"), "[General]\nui.locale=fr\n");
    SettingsPreferences prefs(path);
    EXPECT_TRUE(prefs.keptAside().isEmpty());
    EXPECT_EQ(prefs.value(QStringLiteral("ui.locale")).toString(), QStringLiteral("fr"));
    EXPECT_TRUE(keptFiles(dir.path(QStringLiteral("Lumaret"))).isEmpty());
}

TEST(SettingsPreferences, AFolderThatCannotBeWrittenFailsTheSaveWithItsCauseAndKeepsTheValue)
{
    TempDir dir;
    // The preferences' folder is taken by a file: nothing can be written there, even by root.
    dir.write(QStringLiteral("config"), "not a folder");
    SettingsPreferences prefs(dir.path(QStringLiteral("config/Lumaret/Lumaret.conf")));
    prefs.setValue(QStringLiteral("stats.launched"), true);
    try {
        prefs.sync();
        FAIL() << "the save cannot succeed";
    } catch (const PreferencesError &e) {
        EXPECT_NE(e.error, 0);
        EXPECT_EQ(e.folder, dir.path(QStringLiteral("config/Lumaret")));
    }
    EXPECT_TRUE(prefs.value(QStringLiteral("stats.launched")).toBool()) << "kept in memory";
}

TEST(SettingsPreferences, SavesLandAgainOnceTheFolderIsMended)
{
    const BrokenConfigFolder config;
    const QString &file = config.file;
    SettingsPreferences prefs(file);
    EXPECT_THROW(keepValue(prefs, QStringLiteral("stats.launched"), true), PreferencesError);
    EXPECT_THROW(keepValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("de")), PreferencesError);

    ASSERT_TRUE(config.mend());
    // Every later save is told as landed, and what was set while the folder was missing lands too.
    for (const char *code : {"fr", "it", "es"}) {
        SCOPED_TRACE(code);
        EXPECT_NO_THROW(keepValue(prefs, QStringLiteral("ui.locale"), QString::fromLatin1(code)));
        // Read as bytes: another QSettings in this process would share the unsaved values.
        const QByteArray saved = readBytes(file);
        EXPECT_TRUE(saved.contains("ui.locale=" + QByteArray(code))) << saved.constData();
        EXPECT_TRUE(saved.contains("stats.launched=true")) << saved.constData();
    }
    EXPECT_EQ(prefs.value(QStringLiteral("ui.locale")).toString(), QStringLiteral("es"));

    // Broken again: the failure is told again.
    config.breakAgain();
    EXPECT_THROW(keepValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("pt")), PreferencesError);
}

// Each part of the window keeps its own store on the one file. What one of them set while the
// folder was broken waits, even once that store is gone, and the next save of any store that
// lands writes it.
TEST(SettingsPreferences, WhatAnyStoreCouldNotSaveLandsWithTheNextSave)
{
    const BrokenConfigFolder config;
    const QString &file = config.file;
    {
        SettingsPreferences updater(file);
        EXPECT_THROW(keepValue(updater, QStringLiteral("updates.autoCheck"), true), PreferencesError);
        EXPECT_TRUE(updater.hasUnsaved());
    }
    // Made once no other store holds the file: Qt's own copy of the unsaved values is gone.
    SettingsPreferences window(file);
    EXPECT_EQ(window.value(QStringLiteral("updates.autoCheck")).toString(), QStringLiteral("true"))
        << "holds for the run";
    EXPECT_TRUE(window.hasUnsaved());
    EXPECT_THROW(window.sync(), PreferencesError);

    ASSERT_TRUE(config.mend());
    EXPECT_FALSE(window.saveProblem().has_value());
    EXPECT_NO_THROW(window.sync());
    EXPECT_FALSE(window.hasUnsaved());
    const QByteArray saved = readBytes(file);
    EXPECT_TRUE(saved.contains("updates.autoCheck=true")) << saved.constData();
    // What a restart reads.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("updates.autoCheck")).toString(),
              QStringLiteral("true"));
}

// A choice that could not be saved lands once the folder is mended, though nothing else is
// saved after it; and no try comes once the last store of the file is gone.
TEST(SettingsPreferences, AFailedSaveIsTriedAgainUntilItLands)
{
    SettingsPreferences::setSaveRetryInterval(std::chrono::milliseconds(20));
    // Runs the event loop until done or for at most ms.
    const auto runUntil = [](const std::function<bool()> &done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    const auto never = [] { return false; };
    const BrokenConfigFolder config;
    const QString &file = config.file;
    {
        SettingsPreferences prefs(file);
        EXPECT_THROW(keepValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("de")), PreferencesError);
        // Tries while the folder stays broken change nothing.
        runUntil(never, 100);
        EXPECT_TRUE(prefs.hasUnsaved());
        ASSERT_TRUE(config.mend());
        EXPECT_TRUE(runUntil([&] { return readBytes(file).contains("ui.locale=de"); }, 5000));
        EXPECT_FALSE(prefs.hasUnsaved());

        // Broken again, and the store goes before it is mended: nothing is tried any more.
        config.breakAgain();
        EXPECT_THROW(keepValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("it")), PreferencesError);
    }
    ASSERT_TRUE(QFile::remove(config.dir.path(QStringLiteral("config"))));
    runUntil(never, 100);
    EXPECT_FALSE(QFileInfo::exists(config.dir.path(QStringLiteral("config")))) << "nothing made after the run";
    SettingsPreferences::setSaveRetryInterval(std::chrono::milliseconds(3000));
}

TEST(SettingsPreferences, ASaveProblemIsFoundAtOnceAndLeavesNothingBehind)
{
    struct Case {
        const char *name;
        bool folderTaken;
        bool problem;
    };
    const Case cases[] = {
        {"a writable folder holding settings", false, false},
        {"a file standing where the folder should be", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QByteArray settings("[General]\nui.locale=fr\nstats.launched=true\n");
        if (c.folderTaken)
            dir.write(QStringLiteral("config/Lumaret"), "not a folder");
        else
            dir.write(QStringLiteral("config/Lumaret/Lumaret.conf"), settings);
        const SettingsPreferences prefs(dir.path(QStringLiteral("config/Lumaret/Lumaret.conf")));
        const std::optional<PreferencesError> problem = prefs.saveProblem();
        ASSERT_EQ(problem.has_value(), c.problem);
        if (problem) {
            EXPECT_NE(problem->error, 0);
            EXPECT_EQ(problem->folder, dir.path(QStringLiteral("config/Lumaret")));
        } else {
            EXPECT_EQ(QDir(dir.path(QStringLiteral("config/Lumaret"))).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("Lumaret.conf")});
            EXPECT_EQ(readBytes(dir.path(QStringLiteral("config/Lumaret/Lumaret.conf"))), settings);
        }
    }
}

// A pipe in the preferences' place inside a folder that refuses changes can be neither read nor
// moved aside: the values live in memory, and asking whether a save would land says it would not
// (it used to crash on the missing settings object). Run as another user where this is root, whom
// folder rights do not stop; that user reaches the folder through a descriptor opened before.
TEST(SettingsPreferences, AFileNeitherReadNorMovedAsideLeavesTheValuesInMemory)
{
    TempDir dir;
    const QString folder = dir.path(QStringLiteral("Lumaret"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Lumaret.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? 4242 : ::geteuid();
    if (root) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
        ::lchown(QFile::encodeName(folder).constData(), user, user);
        ::lchown(QFile::encodeName(path).constData(), user, user);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int top = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY);
    ASSERT_GE(top, 0);
    const QString reached = QStringLiteral("/proc/self/fd/%1/Lumaret").arg(top);
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0 ||
                     ::prctl(PR_SET_DUMPABLE, 1) != 0))
            ::_exit(2);
        SettingsPreferences prefs(reached + QStringLiteral("/Lumaret.conf"));
        prefs.setValue(QStringLiteral("ui.locale"), QStringLiteral("de"));
        const bool inMemory = prefs.value(QStringLiteral("ui.locale")).toString() == u"de";
        const std::optional<PreferencesError> problem = prefs.saveProblem();
        ::_exit(inMemory && prefs.keptAside().isEmpty() && problem && problem->folder == reached
                    ? 0
                    : 1);
    }
    ::close(top);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left where it was";
}

TEST(KeepValue, AValueThatCannotBeSavedStaysSetForTheRun)
{
    TempDir dir;
    dir.write(QStringLiteral("config"), "not a folder");
    SettingsPreferences prefs(dir.path(QStringLiteral("config/Lumaret/Lumaret.conf")));
    EXPECT_THROW(keepValue(prefs, QStringLiteral("ui.locale"), QStringLiteral("fr")), PreferencesError);
    EXPECT_EQ(prefs.value(QStringLiteral("ui.locale")).toString(), QStringLiteral("fr"));
    // Another store of the same file in this run reads it too.
    EXPECT_EQ(SettingsPreferences(dir.path(QStringLiteral("config/Lumaret/Lumaret.conf")))
                  .value(QStringLiteral("ui.locale"))
                  .toString(),
              QStringLiteral("fr"));
}
