/*
 * Drives the backup, restore and encryption jobs against fake command line tools and checks what
 * they start, report and refuse. A test installs a fake idevicebackup2 with prepared answers, runs
 * a job through backups(), then reads from the fake's log which arguments it got, whether it ran
 * on a terminal and whether a password was in its environment. Fake phone answers come from
 * phone() and listPhones(), which must be set before a job that asks for them. Other tests cover
 * the lock that keeps two jobs off one phone and the run record written before a backup tool may
 * start.
 */
#include "device_fixture.h"

#include "support/fixture_backup.h"

#include "services/backup/backup_completeness.h"
#include "services/device/phone_job_lock.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;
using namespace std::chrono_literals;

namespace {

const QString kBackupTool = QStringLiteral("idevicebackup2");
const QString kUdid = QStringLiteral("UDID-A");
const QString kSecret = QStringLiteral("s3cret pass");

// A failing ASSERT leaves only this function, so the calling test goes on without the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class BackupTest : public DeviceFixture {
protected:
    // Only a path: createBackup() is expected to make the folder, which
    // FailedBackupThrowsItsExitCode checks.
    QString root = temp.path(QStringLiteral("out/backup"));
    // Percentages in the order they were reported. They add up over several runs, so a loop that
    // compares them clears the list for each case.
    QList<int> progress;
    ProgressCallback record = [this](int p) { progress << p; };

    void installBackupTool(const QList<FakeResponse> &responses) const
    {
        FakeTool t;
        t.responses = responses;
        tools.install(kBackupTool, t);
    }

    // A connected phone; Find My and WillEncrypt as given ("" leaves the key out).
    void phone(const QByteArray &findMy, const QByteArray &willEncrypt = "false") const
    {
        listPhones({kUdid});
        // The entry with the empty domain answers the general query. phone("true") gives
        // "IsAssociated: true" and, by default, "WillEncrypt: false"; an empty argument leaves
        // that domain's answer without a line, as from a phone that does not say.
        installInfo({info(QStringLiteral("com.apple.fmip"),
                          findMy.isEmpty() ? QByteArray() : "IsAssociated: " + findMy + "\n"),
                     info(QStringLiteral("com.apple.mobile.backup"),
                          willEncrypt.isEmpty() ? QByteArray() : "WillEncrypt: " + willEncrypt + "\n"),
                     info(QString(), "DeviceName: Phone\n")});
    }

    // A finished backup in the library folder.
    QString localBackup(const QString &name, bool encrypted) const
    {
        // The folder's name stands for the phone the backup came from; a restore compares it with
        // the phone it writes to.
        const QString dir = temp.path(QStringLiteral("library/") + name);
        std::optional<EncryptionOptions> keys;
        if (encrypted)
            keys = EncryptionOptions{kSecret};
        FixtureBackup b(dir, keys);
        b.writeInfo(QStringLiteral("Phone"), QStringLiteral("17.5"));
        b.writeManifestPlist(encrypted);
        b.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/a"), "a");
        b.writeManifestDb();
        // The state "finished" lets a restore accept the folder. The "cut" case below overwrites
        // it with "uploading" and is refused.
        b.writeStatusPlist(QStringLiteral("finished"));
        return dir;
    }

    void expectPasswordNeverInArguments() const
    {
        // Searches inside each argument and not for an equal one, so a password joined to an
        // option would be found too.
        for (const QString &name : {QStringLiteral("idevice_id"), QStringLiteral("ideviceinfo"), kBackupTool})
            for (const FakeToolCall &c : tools.calls(name))
                for (const QString &a : c.arguments)
                    EXPECT_FALSE(a.contains(kSecret)) << qPrintable(name) << " got the password";
    }
};

// A bar that arrives in three pieces and should be reported as 45, 52, 100. The 40% is lower than
// the 52 before it and is dropped, although its line is split between the second and third piece.
// The 150% is cut to 100.
const QList<QByteArray> kBarParts = {"Backup Started.\r\n\r[=====     ]  45% (1.2 GB/2.7 GB)",
                                     "\r[======    ]  52% (1.4 GB/2.7 GB)\r[====      ]  40%",
                                     " (1.0 GB/2.7 GB)\r[==========] 150% (2.7 GB/2.7 GB)\r\nFinished\r\n"};

TEST_F(BackupTest, BackupOnATerminalReportsRisingProgress)
{
    installBackupTool({FakeResponse::when(QStringLiteral("backup")).onTerminal()
                           .outParts(kBarParts)
                           .pause(0.05)
                           .creates(root + QStringLiteral("/UDID-A/Manifest.db"))});
    // With a udid given, the result is the library folder plus that udid.
    const QString folder = backups().createBackup(root, QString(), record, kUdid);
    EXPECT_EQ(folder, root + QStringLiteral("/UDID-A"));
    EXPECT_EQ(progress, (QList<int>{45, 52, 100}));
    const auto runs = tools.runs(kBackupTool);
    ASSERT_EQ(runs.size(), 1) << "no password: encryption is left alone";
    // The tool gets the parent folder, not the phone's own folder that createBackup() returns.
    EXPECT_EQ(runs[0].arguments, (QStringList{"-u", kUdid, "backup", "--full", root}));
    EXPECT_TRUE(runs[0].onTerminal);
    EXPECT_FALSE(runs[0].hasPassword);
    EXPECT_FALSE(runs[0].hasNewPassword);
}

TEST_F(BackupTest, AStepsLastPercentageShowsWhileTheToolIsStillAtWork)
{
    // The tool ends a step's bar with "Finished" and no line break, then works on in silence: the
    // percentage must come while it is silent, not when the next step begins.
    installBackupTool({FakeResponse::when(QStringLiteral("backup")).onTerminal()
                           .outParts({"Backup Started.\r\n\r[====      ]  37% Finished",
                                      "\r\n[==========] 100% Finished\r\n"})
                           .pause(30)});
    DeviceToolOptions o = options();
    // Only a parser that waits for the line break would reach this limit.
    o.jobTimeout = 5s;
    CancelFlag cancel;
    QElapsedTimer clock;
    clock.start();
    // The callback cancels from inside the job at the first percentage, while the fake is in its
    // 30 s pause. The job has to notice the flag without further output from the tool.
    EXPECT_THROW(backups(o).createBackup(root, QString(),
                                         [&](int pct) {
                                             progress << pct;
                                             cancel.cancel();
                                         },
                                         kUdid, cancel),
                 DeviceJobCancelled);
    // A second value would mean that the run went on to the 100% after the pause.
    EXPECT_EQ(progress, QList<int>{37});
    // Below both the 5 s limit and the 30 s pause, so neither of them can have ended the run.
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST_F(BackupTest, PasswordSwitchesEncryptionOnThroughTheEnvironmentOnly)
{
    // The tool exits with 255 both when encryption is already on and when it could not do its
    // work, so only the text tells them apart. The second case must go on to the backup, the third
    // must stop before it.
    struct Case {
        const char *name;
        QByteArray answer;
        int exitCode;
        bool backupRuns;
    } cases[] = {
        {"switched on", "Backup encryption has been enabled successfully.\n", 0, true},
        {"already on", "ERROR: Backup encryption is already enabled. Aborting.\n", 255, true},
        {"refused", "ERROR: Could not connect to lockdownd\n", 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        installBackupTool({FakeResponse::when(QStringLiteral("encryption on")).out(c.answer).exit(c.exitCode),
                           FakeResponse::when(QStringLiteral("backup")).onTerminal().outParts(kBarParts)});
        // Either outcome is checked: a job that returns must be one whose backup runs, a job that
        // throws must be one that was refused.
        try {
            backups().createBackup(root, kSecret, record, kUdid);
            EXPECT_TRUE(c.backupRuns);
        } catch (const DeviceJobError &e) {
            EXPECT_FALSE(c.backupRuns);
            EXPECT_EQ(e.message(), texts().backupEncryptionFailed());
        }
        const auto runs = tools.runs(kBackupTool);
        // Installing the fake anew starts its log afresh, so these counts belong to this case
        // alone: first the switch, then the backup.
        ASSERT_EQ(runs.size(), c.backupRuns ? 2 : 1);
        EXPECT_EQ(runs[0].arguments, (QStringList{"-u", kUdid, "encryption", "on"}));
        // Switching on hands the password over as the new one; the backup that follows hands over
        // the same password as the current one.
        EXPECT_TRUE(runs[0].hasNewPassword);
        EXPECT_FALSE(runs[0].hasPassword);
        if (c.backupRuns) {
            EXPECT_TRUE(runs[1].hasPassword);
            EXPECT_FALSE(runs[1].hasNewPassword);
            EXPECT_EQ(progress, (QList<int>{45, 52, 100}));
        }
        expectPasswordNeverInArguments();
    }
}

TEST_F(BackupTest, FailedBackupThrowsItsExitCode)
{
    // A tool that says nothing about its failure: the code alone.
    installBackupTool({FakeResponse::when(QStringLiteral("backup")).onTerminal().out("Receiving files\n").exit(3)});
    try {
        backups().createBackup(root, QString(), record, kUdid);
        ADD_FAILURE() << "no BackupError";
    } catch (const BackupError &e) {
        EXPECT_EQ(e.code, 3);
        EXPECT_EQ(e.message(), texts().backupFailed(3));
        // "Receiving files" is ordinary output and must not be passed on as the tool's error
        // message.
        EXPECT_TRUE(e.toolMessage.isEmpty());
    }
    EXPECT_TRUE(QFileInfo(root).isDir()) << "the receiving folder is made first";
}

TEST_F(BackupTest, BackupWithoutUdidReturnsTheFolderJustWritten)
{
    // This folder comes first by name, so a choice by name order would return it; only its age
    // tells that it is not the one just written.
    const QString older = root + QStringLiteral("/AAA-OTHER-PHONE/Manifest.db");
    writeFile(older, "SQLite format 3");
    QFile f(older);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Qt changes a file's time only while the file is open. Three days keep the two folders
    // clearly apart whatever the file system's time resolution.
    f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    f.close();
    installBackupTool({FakeResponse::when(QStringLiteral("backup")).onTerminal()
                           .out("done\n")
                           .creates(root + QStringLiteral("/ZZZ-THIS-PHONE/Manifest.db"))});
    // Without a udid the arguments have no -u either, so the folder's name is known only once the
    // tool has written it.
    EXPECT_EQ(backups().createBackup(root, QString(), record), root + QStringLiteral("/ZZZ-THIS-PHONE"));
    EXPECT_EQ(tools.runs(kBackupTool)[0].arguments, (QStringList{"backup", "--full", root}));
}

TEST_F(BackupTest, InheritedPasswordNeverReachesATool)
{
    // Set only around the making of the options, so the test covers what these pick up from the
    // environment at that moment, and later tests do not see the variables.
    qputenv("BACKUP_PASSWORD", "from-the-shell");
    qputenv("BACKUP_PASSWORD_NEW", "from-the-shell");
    // Built here and not through options(), because it has to be made while both variables are
    // set. The search folder must then be given by hand, so that the fake tool is found.
    DeviceToolOptions o;
    qunsetenv("BACKUP_PASSWORD");
    qunsetenv("BACKUP_PASSWORD_NEW");
    o.helpersDir = QString();
    o.searchDirs = {tools.dir()};
    installBackupTool({FakeResponse::when(QStringLiteral("backup")).onTerminal().out("done\n")});
    backups(o).createBackup(root, QString(), record, kUdid);
    EXPECT_FALSE(tools.runs(kBackupTool)[0].hasPassword);
    EXPECT_FALSE(tools.runs(kBackupTool)[0].hasNewPassword);
}

TEST_F(BackupTest, RestorePassesSourceOnlyWhenNamedDifferently)
{
    phone("false");
    installBackupTool({FakeResponse::when(QStringLiteral("restore")).onTerminal().outParts(kBarParts)});
    for (const QString &name : {kUdid, QStringLiteral("UDID-OLD")}) {
        SCOPED_TRACE(qPrintable(name));
        progress.clear();
        const QString dir = localBackup(name, false);
        backups().restoreBackup(dir, kUdid, record);
        // For UDID-A the arguments are -u UDID-A restore --system and the library folder. For
        // UDID-OLD, -s UDID-OLD comes before "restore", as the tool would otherwise look for a
        // backup named after the connected phone.
        QStringList expected{"-u", kUdid};
        if (name != kUdid)
            expected << "-s" << name;
        // The parent folder, not the backup's own: the tool finds the backup in it by udid.
        expected << "restore" << "--system" << temp.path(QStringLiteral("library"));
        // One install serves both rounds, so the log still holds the earlier run and the last
        // entry is this round's.
        const FakeToolCall run = tools.runs(kBackupTool).last();
        EXPECT_EQ(run.arguments, expected);
        EXPECT_TRUE(run.onTerminal);
        EXPECT_FALSE(run.hasPassword);
        EXPECT_EQ(progress, (QList<int>{45, 52, 100}));
    }
}

TEST_F(BackupTest, RestoreChecksStopBeforeTheBackupTool)
{
    installBackupTool({FakeResponse::when(QStringLiteral("restore")).onTerminal().out("ok\n")});
    const QString plain = localBackup(QStringLiteral("plain"), false);
    const QString encrypted = localBackup(QStringLiteral("locked"), true);
    // A folder without Manifest.db is no backup at all, unlike "cut" below, which has all its
    // files but an unfinished state.
    const QString empty = temp.mkdir(QStringLiteral("library/empty"));
    const QString cut = localBackup(QStringLiteral("cut"), false);
    FixtureBackup(cut).writeStatusPlist(QStringLiteral("uploading"));
    // Each case breaks one condition of a restore. In the last one the phone does not say whether
    // Find My is on; that alone does not stop the restore, so the missing password is what gets
    // reported.
    struct Case {
        const char *name;
        QString dir;
        QStringList connected;
        QByteArray findMy;
        QString expected;
    } cases[] = {
        {"no Manifest.db", empty, {kUdid}, "false", texts().backupInvalid(empty)},
        {"a backup that did not finish", cut, {kUdid}, "false", texts().backupIncomplete(cut)},
        {"not connected", plain, {QStringLiteral("UDID-B")}, "false", texts().backupDeviceNotConnected()},
        {"Find My on", plain, {kUdid}, "true", texts().backupFindMyMessage()},
        {"encrypted, no password", encrypted, {kUdid}, "", texts().backupPasswordRequired()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        phone(c.findMy);
        // Has to follow phone(), which lists UDID-A as connected; called before it, the "not
        // connected" case would have its phone.
        listPhones(c.connected);
        try {
            backups().restoreBackup(c.dir, kUdid, record);
            ADD_FAILURE() << "no DeviceJobError";
        } catch (const DeviceJobError &e) {
            EXPECT_EQ(e.message(), c.expected);
        }
        EXPECT_TRUE(tools.calls(kBackupTool).isEmpty()) << "the backup tool was started";
    }
    EXPECT_EQ(findMyMessage(texts()), texts().backupFindMyMessage());
}

TEST_F(BackupTest, EncryptedRestoreGetsThePasswordAndReportsFailure)
{
    phone("false");
    installBackupTool({FakeResponse::when(QStringLiteral("restore")).onTerminal().out("fail\n").exit(2)});
    try {
        backups().restoreBackup(localBackup(kUdid, true), kUdid, record, kSecret);
        ADD_FAILURE() << "no DeviceJobError";
    } catch (const DeviceJobError &e) {
        // The tool's exit code 2 has to show up in the text the user gets.
        EXPECT_EQ(e.message(), texts().backupRestoreFailed(2));
    }
    // The password must have reached the tool's environment even though the run failed; otherwise
    // its absence from the arguments would prove little.
    EXPECT_TRUE(tools.runs(kBackupTool).last().hasPassword);
    expectPasswordNeverInArguments();
}

TEST_F(BackupTest, SwitchingOffAnswersWithAReason)
{
    const FakeResponse kOff = FakeResponse::when(QStringLiteral("encryption off"));
    // A case without a reason is a success. The other reasons are short fixed codes, compared
    // letter by letter, so a changed spelling breaks this test.
    struct Case {
        const char *name;
        FakeResponse answer;
        QByteArray willEncryptAfter;  // "" : the phone does not say
        std::optional<QString> reason;
    } cases[] = {
        {"switched off", kOff, "false", std::nullopt},
        {"wrong password", FakeResponse(kOff).out("ERROR: Invalid password\n").exit(255), "true",
         QStringLiteral("mot_de_passe")},
        {"domain error on stderr",
         FakeResponse(kOff).err("ErrorDescription: failed (MBErrorDomain/205)\n").exit(255), "true",
         QStringLiteral("MBErrorDomain/205")},
        {"plain exit code", FakeResponse(kOff).exit(3), "true", QStringLiteral("code_3")},
        {"tool says done, phone disagrees", kOff, "true", QStringLiteral("toujours_actif")},
        {"flag unknown counts as on", kOff, "", QStringLiteral("toujours_actif")},
        {"time-out", FakeResponse(kOff).delay(20), "true", QStringLiteral("delai")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the time-out case runs against a short limit: a loaded machine may take longer
        // than that just to start the fake tool.
        const bool timeOut = c.reason == QStringLiteral("delai");
        DeviceToolOptions o = options();
        // The fake waits 20 s in the time-out case. That is over 1000 ms but under 30000 ms, so
        // with the long limit this case would not time out at all.
        o.encryptionOffTimeout = timeOut ? 1000ms : 30000ms;
        // The phone's own answer after the switch has the last word: a tool that exits with 0
        // while WillEncrypt is still true, or is missing, gives toujours_actif and no success.
        phone("false", c.willEncryptAfter);
        FakeTool t;
        t.responses = {c.answer};
        tools.install(kBackupTool, t);
        const EncryptionOffResult r = backups(o).disableBackupEncryptionDetailed(kUdid, kSecret);
        // Success and reason must agree: a success has no reason, a failure has one.
        EXPECT_EQ(r.success, !c.reason.has_value());
        EXPECT_EQ(r.reason, c.reason);
        const auto runs = tools.runs(kBackupTool);
        if (timeOut && runs.isEmpty())
            continue;  // killed before it could log its arguments
        ASSERT_FALSE(runs.isEmpty());
        const FakeToolCall run = runs.last();
        EXPECT_EQ(run.arguments, (QStringList{"-u", kUdid, "encryption", "off"}));
        EXPECT_TRUE(run.hasPassword);
        expectPasswordNeverInArguments();
    }
}

TEST_F(BackupTest, APhoneBusyInAnotherProcessStartsNothing)
{
    phone("false", "false");
    // One answer for whatever arguments come, since three different jobs run against this fake.
    installBackupTool({FakeResponse::when(QString()).onTerminal().out("done\n")});
    const QString library = localBackup(kUdid, false);
    DeviceToolOptions o = options();
    // The jobs and the lock taken below must use the same folder, or they could not meet.
    o.phoneLockDir = temp.path(QStringLiteral("locks"));
    struct Case {
        const char *name;
        std::function<void()> job;
    };
    const Case jobs[] = {
        {"backup", [&] { backups(o).createBackup(root, QString(), record, kUdid); }},
        {"restore", [&] { backups(o).restoreBackup(library, kUdid, record); }},
        {"encryption switch", [&] { backups(o).disableBackupEncryptionDetailed(kUdid, kSecret); }},
    };
    {
        // Another process's lock: a lock file opened apart is refused as another process is.
        const PhoneJobLock held = PhoneJobLock::take(*o.phoneLockDir, kUdid, QString());
        for (const Case &c : jobs) {
            SCOPED_TRACE(c.name);
            try {
                c.job();
                ADD_FAILURE() << "ran while the phone was busy";
            } catch (const PhoneBusyError &e) {
                EXPECT_EQ(e.message(), texts().backupPhoneBusy());
            }
        }
        EXPECT_TRUE(tools.runs(kBackupTool).isEmpty());
        // The refusal has to come before the record is written; a record left by a refused job
        // would mark as unfinished a backup that nobody touched.
        EXPECT_FALSE(QFileInfo::exists(unfinishedRunRecord(root, kUdid))) << "nothing marked either";
        // Another phone is not held back.
        EXPECT_NO_THROW(PhoneJobLock::take(*o.phoneLockDir, QStringLiteral("UDID-B"), QString()));
    }
    // Released with its holder: the next run goes ahead, and holds the lock only while it runs.
    EXPECT_NO_THROW(backups(o).createBackup(root, QString(), record, kUdid));
    // Exactly one: the run that just went through. The three refused jobs added nothing to the
    // log.
    EXPECT_EQ(tools.runs(kBackupTool).size(), 1);
    // Can only be taken if the finished backup gave the lock back. This one is a temporary and is
    // released at the end of the statement.
    EXPECT_NO_THROW(PhoneJobLock::take(*o.phoneLockDir, kUdid, QString()));
}

// A restore onto another phone holds the folder it reads as that folder's phone: no backup writes
// into it, no deletion erases it and no other restore reads it until the restore has ended.
QString failureMessage(const std::exception_ptr &failure)
{
    // The pointer must not be null, as rethrow_exception() requires one that holds an exception.
    // MessageError is tried first, so its own text is used; an exception of neither type goes on
    // to the caller.
    try {
        std::rethrow_exception(failure);
    } catch (const MessageError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

TEST_F(BackupTest, ARestoreHoldsTheFolderItReadsUntilItEnds)
{
    phone("false");
    // Draws the bar again and again, so the restore is still at work while the other jobs are
    // tried against it.
    installBackupTool({FakeResponse::when(QStringLiteral("restore"))
                           .onTerminal()
                           .repeats("\r[==        ]  20% (0.5 GB/2.7 GB)", 0.05, 30)});
    // Differs from the connected phone, so this restore concerns two udids: it reads the folder of
    // UDID-OLD and writes to UDID-A.
    const QString source = QStringLiteral("UDID-OLD");
    const QString folder = localBackup(source, false);
    DeviceToolOptions o = options();
    o.phoneLockDir = temp.path(QStringLiteral("locks"));
    const QString locks = *o.phoneLockDir;
    const CancelFlag cancel;
    // Set by the restore's thread and polled by the test: running at the first percentage, over
    // when the job has ended in whatever way. The exception is stored before over is set, so a
    // loop that stops on over can already read it.
    std::atomic<bool> running{false};
    std::atomic<bool> over{false};
    std::exception_ptr ended;
    std::thread restore([&] {
        // An exception that left the thread's function would end the whole test program, so it is
        // kept and looked at after the join.
        try {
            backups(o).restoreBackup(folder, kUdid, [&running](int) { running = true; }, QString(), cancel,
                                     source);
        } catch (...) {
            ended = std::current_exception();
        }
        over = true;
    });
    // A failing ASSERT returns from the test early, and destroying a thread that was not joined
    // would end the program. The guard cancels first, or the join would wait for the restore's own
    // end. On the normal path the thread is already joined and nothing is left to wait for.
    const auto joined = qScopeGuard([&] {
        cancel.cancel();
        if (restore.joinable())
            restore.join();
    });
    QElapsedTimer clock;
    clock.start();
    // Leaves early when the restore has failed, so the message below can tell why without waiting
    // out the 20 s.
    while (!running && !over && clock.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_TRUE(running) << "the restore never drew its bar: "
                         << (ended ? failureMessage(ended).toStdString() : std::string("no failure"));
    // One job holds two locks here, and each is asked for by its own udid.
    EXPECT_EQ(PhoneJobLock::holder(locks, source), PhoneJobKind::Restore) << "the folder read";
    EXPECT_EQ(PhoneJobLock::holder(locks, kUdid), PhoneJobKind::Restore) << "the phone written";

    struct Refused {
        const char *name;
        std::function<void()> job;
        QString text;
    };
    // Each job collides on UDID-OLD alone. The second restore writes to the free phone UDID-C, so
    // it is told that its source is busy and not its phone. The deletion gets back the text it
    // passed to take().
    const Refused refused[] = {
        {"a backup into the folder", [&] { backups(o).createBackup(root, QString(), record, source); },
         texts().backupPhoneBusy()},
        {"another restore from it",
         [&] { backups(o).restoreBackup(folder, QStringLiteral("UDID-C"), record, QString(), {}, source); },
         texts().backupSourceBusy()},
        {"its deletion",
         [&] { PhoneJobLock::take(locks, source, QStringLiteral("busy"), PhoneJobKind::Removal); },
         QStringLiteral("busy")},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        try {
            r.job();
            ADD_FAILURE() << "not refused";
        } catch (const PhoneBusyError &e) {
            EXPECT_EQ(e.message(), r.text);
        }
    }
    EXPECT_EQ(tools.runs(kBackupTool).size(), 1) << "only the restore's tool ran";
    // Must come before the join, which would otherwise wait for the fake to finish drawing.
    cancel.cancel();
    restore.join();
    // Rethrowing a null pointer is undefined, so a restore that ended without an exception has to
    // stop the test here.
    ASSERT_TRUE(ended);
    EXPECT_THROW(std::rethrow_exception(ended), DeviceJobCancelled);
    // Asked only after the join, as the locks are held until the restore has ended.
    EXPECT_EQ(PhoneJobLock::holder(locks, source), std::nullopt) << "released as the restore ended";
    EXPECT_EQ(PhoneJobLock::holder(locks, kUdid), std::nullopt);
}

TEST_F(BackupTest, ARunRecordThatCannotBeWrittenStartsNoTool)
{
    installBackupTool({FakeResponse::when(QStringLiteral("backup")).onTerminal().out("ERROR: gone\n").exit(1)});
    // A udid as long as a file name may be (or a little shorter, when the record's temporary
    // name would be too long): its record still gets a name, and marks the run with its start.
    for (const QString &longUdid : {QString(250, u'F'), QString(230, u'E')}) {
        // One millisecond of room on either side, so a start time rounded to whole milliseconds
        // still falls between the two.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        // The fake fails with exit code 1. The record is looked for afterwards, so a failed run
        // has to leave it in place.
        EXPECT_THROW(backups().createBackup(root, QString(), record, longUdid), BackupError);
        const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
        const QFileInfo longRecord(unfinishedRunRecord(root, longUdid));
        EXPECT_TRUE(longRecord.isFile());
        // File names are limited to 255 bytes on common file systems, counted in encoded bytes,
        // hence encodeName(). A udid of 250 characters leaves only 5 for whatever the record's
        // name adds to it.
        EXPECT_LE(QFile::encodeName(longRecord.fileName()).size(), 255);
        const QDateTime started =
            QDateTime::fromString(unfinishedRunStart(root, longUdid), Qt::ISODateWithMs);
        EXPECT_TRUE(started >= before && started <= after) << qPrintable(started.toString(Qt::ISODateWithMs));
    }
    // The two udids share their first 250 characters, so a name that was simply cut off would give
    // both phones the same record.
    EXPECT_NE(unfinishedRunRecord(root, QString(250, u'F')), unfinishedRunRecord(root, QString(250, u'F') + u'G'));
    // One run for each of the two long udids. The same count at the end of the test shows that the
    // blocked library started none.
    EXPECT_EQ(tools.runs(kBackupTool).size(), 2);

    // A library folder that cannot take the record: the tool is not started, and the user is
    // told why.
    const QString blocked = temp.write(QStringLiteral("blocked"), "a file, not a folder");
    // The library's path is an ordinary file, so no folder can be made there and no record written
    // into it.
    try {
        backups().createBackup(blocked, QString(), record, kUdid);
        ADD_FAILURE() << "the backup ran unguarded";
    } catch (const DeviceJobError &e) {
        EXPECT_EQ(e.message(), texts().backupRecordFailed(QDir::toNativeSeparators(blocked)));
    }
    EXPECT_EQ(tools.runs(kBackupTool).size(), 2);
}

TEST_F(BackupTest, ARunRecordThatIsALinkAFolderOrAPipeStartsNoToolAndIsLeftAlone)
{
    struct Case {
        const char *name;
        // Gets the record's path already encoded for system calls, and the folder outside the
        // library that the links point into.
        std::function<void(const QByteArray &record, const QString &outside)> plant;
    };
    // Writing through the first link would change keep.txt, through the dangling one it would
    // create new.txt, and opening the pipe to write could block until a reader comes. The folder
    // cannot be opened as a file at all.
    const Case cases[] = {
        {"link to a file",
         [](const QByteArray &record, const QString &outside) {
             ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/keep.txt")).constData(),
                                 record.constData()), 0);
         }},
        {"dangling link",
         [](const QByteArray &record, const QString &outside) {
             ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/new.txt")).constData(),
                                 record.constData()), 0);
         }},
        {"pipe", [](const QByteArray &record, const QString &) { ASSERT_EQ(::mkfifo(record.constData(), 0600), 0); }},
        {"folder", [](const QByteArray &record, const QString &) { ASSERT_EQ(::mkdir(record.constData(), 0700), 0); }},
    };
    // With a password the encryption switch would run first: it must not either.
    phone("false", "false");
    installBackupTool({FakeResponse::when(QString()).onTerminal().out("done\n")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new place for each case, so the entry planted in one is not in the way of the next.
        TempDir place;
        const QString library = place.mkdir(QStringLiteral("backup"));
        const QString outside = place.mkdir(QStringLiteral("elsewhere"));
        writeFile(outside + QStringLiteral("/keep.txt"), "the user's own file\n");
        // The path can be worked out before there is a record, which lets the test put something
        // else in its place.
        const QString recordPath = unfinishedRunRecord(library, kUdid);
        c.plant(QFile::encodeName(recordPath), outside);
        struct stat planted {};
        // lstat() looks at the link itself, where stat() would follow it and fail on the dangling
        // one. It also catches a plant that did not work, as an ASSERT inside the lambda leaves
        // only the lambda.
        ASSERT_EQ(::lstat(QFile::encodeName(recordPath).constData(), &planted), 0);
        try {
            backups().createBackup(library, kSecret, record, kUdid);
            ADD_FAILURE() << "the backup ran through the record";
        } catch (const DeviceJobError &e) {
            EXPECT_EQ(e.message(), texts().backupRecordNotAFile(QDir::toNativeSeparators(recordPath)));
        }
        EXPECT_TRUE(tools.runs(kBackupTool).isEmpty()) << "no tool started";
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(recordPath).constData(), &after), 0);
        // An entry swapped for a new file by a rename would show another inode number.
        EXPECT_EQ(after.st_ino, planted.st_ino) << "the planted entry stays as it was";
        // A new.txt beside keep.txt would mean that the dangling link was followed.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep.txt")})
            << "nothing created outside";
        // The list of names cannot show a write through the first link, so the content is compared
        // as well.
        QFile kept(outside + QStringLiteral("/keep.txt"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "the user's own file\n");
        // Qt leaves pipes and dangling links out of a listing unless System is given, and names
        // with a leading dot unless Hidden is. Without these flags the planted entry itself could
        // be missing.
        EXPECT_EQ(QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(recordPath).fileName()})
            << "nothing else written into the library";
    }
    // Told in every language, naming the entry to remove.
    QSet<QString> texts;
    // From here on texts is the local set, which hides the texts() used above.
    for (const char *language : {"en", "fr", "de", "es", "it", "pt"}) {
        const QString text = lookupAppLocalizations(QString::fromLatin1(language))->backupRecordNotAFile(
            QStringLiteral("/x/.UDID.unfinished"));
        EXPECT_TRUE(text.contains(QStringLiteral("/x/.UDID.unfinished"))) << language;
        texts.insert(text);
    }
    // A language that fell back to another one's text would add nothing new, and the set would be
    // smaller than six.
    EXPECT_EQ(texts.size(), 6);
}

TEST(EncryptionOffReasons, FirstApplicableReasonWins)
{
    // A time-out wins over all else, even where the text names both a wrong password and a domain
    // error.
    EXPECT_EQ(encryptionOffReason(QStringLiteral("incorrect (mberrordomain/207)"), true, -1),
              QStringLiteral("delai"));
    // The wrong password comes before the domain error in the same text, and before the exit code
    // 1.
    EXPECT_EQ(encryptionOffReason(QStringLiteral("wrong password mberrordomain/207"), false, 1),
              QStringLiteral("mot_de_passe"));
    // The domain error counts even with exit code 0. Only its number is taken from the text:
    // nserrordomain/9 is reported as MBErrorDomain/9.
    EXPECT_EQ(encryptionOffReason(QStringLiteral("x nserrordomain/9 y"), false, 0),
              QStringLiteral("MBErrorDomain/9"));
    EXPECT_EQ(encryptionOffReason(QStringLiteral("errordomain/9"), false, 4), QStringLiteral("code_4"))
        << "the domain needs letters before errordomain";
    // No text, no time-out and exit code 0 give no reason. Whether encryption is really off is
    // then for the phone's answer to tell, as the toujours_actif cases above show.
    EXPECT_EQ(encryptionOffReason(QString(), false, 0), std::nullopt);
}

}  // namespace
