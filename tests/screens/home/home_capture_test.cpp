// Runs the real program in the screenshot mode, from a copy whose Helpers folder holds fake device
// tools, against a synthetic library, and checks the captured window.
#include "support/fake_tools.h"
#include "support/fixture_backup.h"
#include "support/program_run.h"
#include "support/sample_backup.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace lumaret::test {
namespace {

class HomeCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new TempDir;
        // A copy of the program, so that its Helpers folder is ours; the library beside it is
        // the built one.
        QDir().mkpath(shared->path(QStringLiteral("app/bin")));
        const QFileInfo built(QStringLiteral(LUMARET_BINARY));
        ASSERT_TRUE(QFile::copy(built.filePath(), program()));
        ASSERT_TRUE(QFile::link(built.dir().filePath(QStringLiteral("libApp.so")),
                                shared->path(QStringLiteral("app/bin/libApp.so"))));
        FakeTools tools(shared->path(QStringLiteral("app/Helpers")));
        FakeTool list;
        list.responses = {FakeResponse::when(QStringLiteral("-l")).out("")};
        tools.install(QStringLiteral("idevice_id"), list);
        makeLibrary();
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    static QString program() { return shared->path(QStringLiteral("app/bin/Lumaret")); }
    static QString libraryDir() { return shared->path(QStringLiteral("library")); }
    static QString lockedLibraryDir() { return shared->path(QStringLiteral("locked")); }

    static void makeLibrary()
    {
        FixtureBackup plain(shared->path(QStringLiteral("library/backup/00008150-PLAIN")));
        plain.writeInfo(QStringLiteral("Anna's iPhone"), QStringLiteral("17.4"),
                        QStringLiteral("2024-05-01T10:00:00Z"));
        plain.writeManifestPlist(false);
        plain.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"),
                      QByteArray(2000, 'a'));
        plain.writeManifestDb();

        EncryptionOptions options;
        options.password = QStringLiteral("letmein");
        FixtureBackup locked(shared->path(QStringLiteral("locked/backup/00008150-LOCKED")), options);
        locked.writeInfo(QStringLiteral("Ben's iPhone"), QStringLiteral("17.4"),
                         QStringLiteral("2024-05-01T10:00:00Z"));
        locked.writeManifestPlist(true);
        writeSampleBackup(locked, tinySampleSize());
    }

    // The decrypted copies this run's home holds.
    QStringList decryptedCopies() const
    {
        QStringList names;
        const QString root = home.path(QStringLiteral("tmp/lumaret-%1/lumaret_dec").arg(getuid()));
        QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names.append(QFileInfo(files.next()).fileName());
        return names;
    }

    // The capture of one run, checked for its size; a null image on failure.
    QImage run(std::initializer_list<std::pair<const char *, QString>> variables)
    {
        QProcessEnvironment env = sandboxedProgramEnvironment(home);
        env.insert(QStringLiteral("ZQ_SNAPSHOT"), shot());
        env.insert(QStringLiteral("ZQ_WAIT"), QStringLiteral("1"));
        env.insert(QStringLiteral("ZQ_SIZE"), QStringLiteral("1000x700"));
        for (const auto &[name, value] : variables)
            env.insert(QString::fromLatin1(name), value);
        const ProgramRun result = runProgram(program(), env);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
        QImage image(shot());
        EXPECT_EQ(image.size(), QSize(2000, 1400));
        if (const QByteArray keep = qgetenv("LUMARET_KEEP_CAPTURES"); !keep.isEmpty())
            image.save(QString::fromLocal8Bit(keep) + u'/' + QString::number(++kept) + ".png");
        return image;
    }
    QString shot() const { return home.path(QStringLiteral("shot.png")); }

    // The colour at a logical point of the capture.
    static QColor at(const QImage &image, int x, int y) { return image.pixelColor(2 * x, 2 * y); }
    // Whether a logical rectangle holds a pixel close to `color`.
    static bool holds(const QImage &image, const QRect &area, const QColor &color)
    {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = at(image, x, y);
                if (std::abs(c.red() - color.red()) < 12 && std::abs(c.green() - color.green()) < 12 &&
                    std::abs(c.blue() - color.blue()) < 12)
                    return true;
            }
        }
        return false;
    }

    static inline TempDir *shared = nullptr;
    static inline int kept = 0;
    TempDir home;
};

const QColor kAccent(0x0A, 0x84, 0xFF);
const QColor kOrange(0xFF, 0x95, 0x00);
// The hero card's area and the sidebar's progress panel area, in logical pixels at 1000 × 700.
const QRect kHero(260, 130, 700, 200);
const QRect kOptions(260, 380, 80, 160);
const QRect kSidebarBottom(20, 560, 200, 100);
// The job panel's meter, and the row below it with the percentage and Cancel.
const QRect kSidebarMeter(20, 585, 200, 22);
const QRect kSidebarJobActions(20, 610, 200, 30);
const QRect kProblemPhone(500, 150, 250, 200);
const QRect kProblemAction(300, 300, 650, 250);
const QRect kFirstTile(700, 100, 280, 120);

TEST_F(HomeCapture, NoPhoneFromTheToolsShowsTheInvitation)
{
    const QImage image = run({{"ZQ_DIR", libraryDir()}});
    ASSERT_FALSE(image.isNull());
    // Sidebar, then content background; no blue start button and no orange badge.
    EXPECT_NE(at(image, 100, 690), at(image, 600, 690));
    EXPECT_FALSE(holds(image, kHero, kAccent));
    EXPECT_FALSE(holds(image, QRect(500, 200, 200, 200), kOrange));
}

// Each run below also shows one language.
TEST_F(HomeCapture, DemoPhoneWithAndWithoutEncryption)
{
    for (const auto &[encrypts, lang] : {std::pair{"0", "en"}, std::pair{"1", "de"}}) {
        SCOPED_TRACE(encrypts);
        const QImage image =
            run({{"ZQ_DIR", libraryDir()}, {"ZQ_DEVICE", "1"}, {"ZQ_LANG", QString::fromLatin1(lang)},
                 {"ZQ_ENCRYPTS", QString::fromLatin1(encrypts)}});
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(holds(image, kHero, kAccent));  // the start button
        // The orange lock tile of the "Encryption is on" row.
        EXPECT_EQ(holds(image, kOptions, QColor(0xFF, 0x9F, 0x0A)), QByteArray(encrypts) == "1");
    }
}

TEST_F(HomeCapture, ProblemsShowTheirBadge)
{
    for (const auto &[problem, lang] : {std::pair{"tool", "fr"}, std::pair{"pair", "es"}}) {
        SCOPED_TRACE(problem);
        const QImage image = run({{"ZQ_PROBLEM", QString::fromLatin1(problem)},
                                  {"ZQ_LANG", QString::fromLatin1(lang)}});
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(holds(image, kProblemPhone, kOrange));
        EXPECT_TRUE(holds(image, kProblemAction, kAccent));  // copy or pair button
    }
}

TEST_F(HomeCapture, RunningBackupShowsTheProgressPanel)
{
    for (const auto &[pct, lang] : {std::pair{"0", "it"}, std::pair{"45", "pt"}}) {
        SCOPED_TRACE(pct);
        const QImage image = run({{"ZQ_DEVICE", "1"}, {"ZQ_PCT", QString::fromLatin1(pct)},
                                  {"ZQ_LANG", QString::fromLatin1(lang)}});
        ASSERT_FALSE(image.isNull());
        // The meter's fill shows from 45 %, the panel's card and its Cancel in both.
        EXPECT_EQ(holds(image, kSidebarMeter, kAccent), QByteArray(pct) == "45");
        EXPECT_TRUE(holds(image, kSidebarBottom, QColor(Qt::white)));
        EXPECT_TRUE(holds(image, kSidebarJobActions, kAccent));
    }
}

TEST_F(HomeCapture, LibraryInLightAndDark)
{
    const QImage light = run({{"ZQ_DIR", libraryDir()}, {"ZQ_PAGE", "library"}});
    ASSERT_FALSE(light.isNull());
    EXPECT_TRUE(holds(light, kFirstTile, kAccent));  // the Explore button
    EXPECT_GT(at(light, 600, 690).lightness(), 200);
    const QImage dark = run({{"ZQ_DIR", libraryDir()}, {"ZQ_PAGE", "library"}, {"ZQ_DARK", "1"}});
    ASSERT_FALSE(dark.isNull());
    EXPECT_TRUE(holds(dark, kFirstTile, kAccent));
    EXPECT_LT(at(dark, 600, 690).lightness(), 60);
}

TEST_F(HomeCapture, ThePresetPasswordOpensTheEncryptedBackupInTheReport)
{
    const QImage library = run({{"ZQ_DIR", lockedLibraryDir()}, {"ZQ_PAGE", "library"}});
    ASSERT_FALSE(library.isNull());
    const QImage report = run({{"ZQ_DIR", lockedLibraryDir()},
                               {"ZQ_PAGE", "report"},
                               {"ZQ_PASSWORD", "letmein"},
                               {"ZQ_WAIT", "4"}});
    ASSERT_FALSE(report.isNull());
    // Unlocked with the preset password and read: the library page made way for the report.
    EXPECT_TRUE(holds(library, kFirstTile, kAccent));
    EXPECT_FALSE(holds(report, kFirstTile, kAccent));
    // The decrypted copies went with the window (window_copies_process_test.cpp watches them
    // while it runs).
    EXPECT_TRUE(decryptedCopies().isEmpty()) << decryptedCopies().join(u',').toStdString();
}

TEST_F(HomeCapture, AWrongPresetPasswordLeavesTheBackupLocked)
{
    const QImage image = run({{"ZQ_DIR", lockedLibraryDir()},
                              {"ZQ_PAGE", "report"},
                              {"ZQ_PASSWORD", "nope"},
                              {"ZQ_WAIT", "3"}});
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(decryptedCopies().isEmpty());
}

}  // namespace
}  // namespace lumaret::test
