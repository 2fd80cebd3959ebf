/*
 * Checks how a backup that stopped early is judged, and what a failed or cancelled run reports. A
 * fixture backup is built once per test, and a fake tool copies its files into the target up to a
 * chosen stage, then exits with a chosen code. createBackup runs that tool, and listBackups
 * afterwards tells whether the folder counts as complete. The last tests cover picking the error
 * line out of the tool's output and stopping the processes a cancelled run leaves behind.
 */
#include "device_fixture.h"

#include "services/backup/backup_service.h"
#include "support/fixture_backup.h"

#include <QFile>
#include <QThread>

#include <sys/types.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kRunTool = QStringLiteral("idevicebackup2");
const QString kPhone = QStringLiteral("UDID-HOLDOUT");

}  // namespace

// The files a backup run leaves, in the order the tool writes them: the device's description,
// the snapshot's state, the manifest, the stored files, the catalogue, and at last the finished
// state. A stage is how far the run got.
class InterruptedRunTest : public DeviceFixture {
protected:
    // These initialisers build on each other, so their order of declaration matters: root needs
    // out, and target needs root.
    QString out = temp.path(QStringLiteral("out"));
    QString root = out + QStringLiteral("/backup");
    QString target = root + QLatin1Char('/') + kPhone;
    QString source = temp.path(QStringLiteral("phone"));
    QString storedFile;

    void SetUp() override
    {
        FixtureBackup b(source);
        b.writeInfo(QStringLiteral("Holdout Phone"), QStringLiteral("17.5"));
        b.writeManifestPlist(false);
        // storedFile is overwritten on each pass and ends as the path of the last file, f59, the
        // one stored file the fake tool copies.
        for (int i = 0; i < 60; ++i)
            storedFile = b.storedPath(b.addFile(QStringLiteral("HomeDomain"),
                                                QStringLiteral("Library/f%1").arg(i), QByteArray(300, 'x')));
        b.writeManifestDb();
        QFile::copy(source + QStringLiteral("/Manifest.db"), source + QStringLiteral("/Manifest.db.cut"));
        QFile cut(source + QStringLiteral("/Manifest.db.cut"));
        // Keeps the first 45 percent of the catalogue, as if the transfer had stopped while
        // writing it: 100000 bytes would become 45000.
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite) && cut.resize(cut.size() * 45 / 100));
        b.writeStatusPlist(QStringLiteral("uploading"));
        // Moved aside because the next call writes Status.plist again; both states are needed, one
        // for an early stage and one for the last.
        QFile::rename(source + QStringLiteral("/Status.plist"), source + QStringLiteral("/Status.uploading"));
        b.writeStatusPlist(QStringLiteral("finished"));
    }

    // The tool's answer when it gets to `stage` files and then stops with exitCode.
    FakeResponse runTo(int stage, int exitCode) const
    {
        // Each pair is the source name and the name it gets in the target. Two targets occur
        // twice: stage 5 puts down the cut catalogue and stage 6 the whole one, while Status.plist
        // says uploading from stage 2 and finished at stage 7.
        const QList<QPair<QString, QString>> steps = {
            {QStringLiteral("Info.plist"), QStringLiteral("Info.plist")},
            {QStringLiteral("Status.uploading"), QStringLiteral("Status.plist")},
            {QStringLiteral("Manifest.plist"), QStringLiteral("Manifest.plist")},
            {storedFile.mid(source.size() + 1), storedFile.mid(source.size() + 1)},
            {QStringLiteral("Manifest.db.cut"), QStringLiteral("Manifest.db")},
            {QStringLiteral("Manifest.db"), QStringLiteral("Manifest.db")},
            {QStringLiteral("Status.plist"), QStringLiteral("Status.plist")},
        };
        FakeResponse r = FakeResponse::when(QStringLiteral("backup")).onTerminal();
        for (int i = 0; i < stage && i < steps.size(); ++i)
            r.copies(source + QLatin1Char('/') + steps[i].first, target + QLatin1Char('/') + steps[i].second);
        return r.out("[=====     ]  45% (1.2 GB/2.7 GB)\r\n").exit(exitCode);
    }

    void install(const FakeResponse &r) const
    {
        FakeTool t;
        t.responses = {r};
        tools.install(kRunTool, t);
    }
};

TEST_F(InterruptedRunTest, AFolderLeftAtAnyStageIsIncomplete)
{
    for (int stage = 0; stage <= 7; ++stage) {
        SCOPED_TRACE(stage);
        // Without this, files from the previous stage would remain and make this one look further
        // along than it is.
        QDir(target).removeRecursively();
        install(runTo(stage, 1));
        EXPECT_THROW(backups().createBackup(root, QString(), {}, kPhone), BackupError);
        const QList<BackupSummary> list = listBackups(out);
        // At stage 0 the tool copies nothing, so having no folder is fine. If createBackup made
        // one anyway, it falls through and must be listed as incomplete.
        if (stage == 0 && !QFileInfo::exists(target)) {
            EXPECT_TRUE(list.isEmpty()) << "nothing was written";
            continue;
        }
        ASSERT_EQ(list.size(), 1);
        // Stage 7 copies the same files as the successful run in the next test, so the files the
        // tool wrote cannot settle the matter: the failed exit has to make a difference to what
        // listBackups finds.
        EXPECT_FALSE(list[0].complete()) << "even a run whose files all came failed at the end";
    }
}

TEST_F(InterruptedRunTest, ACancelledRunIsIncompleteAndASuccessfulOneIsWhole)
{
    CancelFlag cancel;
    // The tool waits after its first progress line; cancelling then stops it there.
    FakeTool slow;
    FakeResponse r = runTo(5, 0);
    r.stdoutParts = {"[=====     ]  45%\r\n", "[==========] 100%\r\n"};
    // Far longer than the test should take, so the run ends through the cancel and not by the tool
    // finishing.
    r.pauseSeconds = 30;
    slow.responses = {r};
    tools.install(kRunTool, slow);
    EXPECT_THROW(backups().createBackup(root, QString(),
                                        [&](int pct) {
                                            // Runs while createBackup is still reading the tool's
                                            // output; the first line's 45 percent is enough to
                                            // trigger it.
                                            if (pct >= 45)
                                                cancel.cancel();
                                        },
                                        kPhone, cancel),
                 DeviceJobCancelled);
    ASSERT_EQ(listBackups(out).size(), 1);
    EXPECT_FALSE(listBackups(out)[0].complete());

    // The target is not emptied first: a successful run over the cancelled one's folder must turn
    // it into a complete backup.
    install(runTo(7, 0));
    EXPECT_EQ(backups().createBackup(root, QString(), {}, kPhone), target);
    ASSERT_EQ(listBackups(out).size(), 1);
    EXPECT_TRUE(listBackups(out)[0].complete()) << qPrintable(backupGapCode(listBackups(out)[0].gap));
}

TEST(ToolErrorLine, KeepsTheLastErrorLineWhateverTheChunks)
{
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QString expected;
    };
    // Progress is redrawn with a bare carriage return, so that ends a line too, and "ERR" must be
    // joined with the "OR:" of the next chunk. The endless line is cut to its last 300 characters:
    // the closing text has 17, leaving 283 of the x's.
    const QList<Case> cases = {
        {"no error", {"Backup Started.\r\n[=== ] 45%\r"}, ""},
        {"last of two, split across chunks",
         {"ERROR: Could not receive\r\n[=== ] 45%\rERR", "OR: Device disconnected\r\n[=== ] 45%\r"},
         "ERROR: Device disconnected"},
        {"unfinished last line", {"Received 12 files\nBackup Failed (Error Code -4)."}, "Backup Failed (Error Code -4)."},
        {"endless line kept by its end", {QByteArray(100000, 'x') + " error at the end"},
         QString(QByteArray(300 - 17, 'x') + " error at the end")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolErrorLine line;
        for (const QByteArray &chunk : c.chunks)
            line.feed(chunk);
        EXPECT_EQ(line.line(), c.expected);
    }
}

TEST_F(InterruptedRunTest, AFailedRunSaysWhatTheToolSaidWithItsCode)
{
    FakeResponse r = runTo(4, 1);
    // Appended after the progress line, whose line break makes the error start on a line of its
    // own.
    r.stdoutParts << "ERROR: Device disconnected\r\n";
    install(r);
    try {
        backups().createBackup(root, QString(), {}, kPhone);
        FAIL() << "the run failed";
    } catch (const BackupError &e) {
        // The code is the exit code given to runTo, and the message shown to the user has to carry
        // both it and the tool's own line.
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.toolMessage, QStringLiteral("ERROR: Device disconnected"));
        EXPECT_EQ(e.message(), texts().backupFailedWithError(1, QStringLiteral("ERROR: Device disconnected")));
    }
}

TEST_F(InterruptedRunTest, CancellingStopsTheToolAndWhatItStarted)
{
    // The tool starts a helper of its own that would outlive it, as a stuck transfer can.
    const QString helperPid = temp.path(QStringLiteral("helper.pid"));
    FakeResponse r = runTo(1, 0);
    // The first line triggers the callback that cancels; the second would come after a pause the
    // test does not sit through.
    r.stdoutParts = {"[=     ]  0% Preparing\r\n", "never\r\n"};
    r.pauseSeconds = 60;
    r.copyFiles.append({QStringLiteral("/dev/null"), temp.path(QStringLiteral("started"))});
    FakeTool t;
    t.responses = {r};
    tools.install(kRunTool, t);
    // Wrap the fake so that it first starts a sleeping helper in its own process group.
    const QString script = tools.path(kRunTool);
    QFile::rename(script, script + QStringLiteral(".real"));
    QFile wrapper(script);
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    // The version query is answered before the helper starts, so it leaves no helper or pid file
    // behind. exec then turns the shell into the fake tool under the same process id, with the
    // helper in the same process group.
    wrapper.write(QStringLiteral("#!/bin/bash\n[ \"$1\" = -v ] && { echo 1.4.0; exit 0; }\n"
                                 "sleep 120 & echo $! > '%1'\nexec '%2.real' \"$@\"\n")
                      .arg(helperPid, script)
                      .toUtf8());
    wrapper.close();
    // The wrapper is a newly created file, so it needs the execute right before it can take the
    // tool's place.
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);

    CancelFlag cancel;
    EXPECT_THROW(backups().createBackup(root, QString(), [&](int) { cancel.cancel(); }, kPhone, cancel),
                 DeviceJobCancelled);
    const pid_t helper = waitForPidFile(helperPid);
    ASSERT_GT(helper, 0);
    // The helper would sleep for 120 seconds, so its early end shows that cancelling reached it
    // too. Ending the tool's own process would not be enough.
    EXPECT_TRUE(processEnds(helper)) << "the helper outlived the cancelled tool";
    ASSERT_EQ(listBackups(out).size(), 1);
    EXPECT_FALSE(listBackups(out)[0].complete());
}
