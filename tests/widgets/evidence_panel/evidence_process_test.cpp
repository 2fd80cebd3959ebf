#include "l10n/app_localizations.h"
#include "screens/report/report_data_model.h"
#include "services/backup/backup_crypto.h"
#include "services/evidence/evidence_selection.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/pdf_tools.h"
#include "support/program_run.h"
#include "support/sample_backup.h"
#include "support/temp_home.h"
#include "widgets/ui/ui_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumaret {
namespace {

// The synthetic backup the program reads, in the output folder's backup/ under home.
QString writeEvidenceBackup(const test::TempDir &home)
{
    const QString backup = home.path(QStringLiteral("out/backup/00008150-EVIDENCE"));
    test::FixtureBackup b(backup);
    b.writeInfo(QStringLiteral("Demo iPhone"), QStringLiteral("17.4"), QStringLiteral("2024-05-01T10:00:00Z"));
    b.writeManifestPlist(false);
    test::writeSampleBackup(b, test::tinySampleSize());
    return backup;
}

// The private temporary folder of a run of the program in env.
QDir privateFolder(const QProcessEnvironment &env)
{
    return QDir(env.value(QStringLiteral("TMPDIR")) + QStringLiteral("/lumaret-") +
                QString::number(getuid()));
}

// The screenshots in the dossier spools of the runs in env.
QStringList spooledScreenshots(const QProcessEnvironment &env)
{
    const QDir dir = privateFolder(env);
    QStringList found;
    for (const QString &spool : dir.entryList({QStringLiteral("evidence-*")}, QDir::Dirs))
        found += QDir(dir.filePath(spool)).entryList({QStringLiteral("*.png")}, QDir::Files);
    return found;
}

// Starts the real program in the screenshot mode on the report of the backup under home: the
// builder names its messages from the selection file and writes the dossier to pdf, and the
// window capture ends the run after `wait` seconds.
void startSelectionRun(QProcess &process, const test::TempDir &home, const QString &select,
                       const QString &shot, const QString &pdf, int wait)
{
    QProcessEnvironment env = test::sandboxedProgramEnvironment(home);
    const std::pair<const char *, QString> variables[] = {
        {"ZQ_SNAPSHOT", shot}, {"ZQ_WAIT", QString::number(wait)},
        {"ZQ_DIR", home.path(QStringLiteral("out"))}, {"ZQ_PAGE", "report"}, {"ZQ_CAT", "sms"},
        {"ZQ_LANG", "en"}, {"ZQ_EVIDENCE", "Threats"}, {"ZQ_EVIDENCE_SELECT", select},
        {"ZQ_EVIDENCE_PDF", pdf}};
    for (const auto &[name, value] : variables)
        env.insert(QString::fromLatin1(name), value);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMARET_BINARY), {});
}

// The real program in the screenshot mode, building a dossier from a selection file over a
// synthetic backup: the report opens, then the builder, which names its messages from the file,
// captures each one and writes the PDF. The window capture ends the run after ZQ_WAIT seconds,
// well after the two captures (about 2 s each) and the PDF are done.
TEST(EvidenceProcess, SelectionFileGivesADossierAndItsResult)
{
    const test::ScopedLanguage english{QStringLiteral("en")};
    test::TempDir home;
    const QString backup = writeEvidenceBackup(home);
    // The messages to name: three of the conversation the report opens first.
    const auto index = ReportIndex::build(readBackupData(backup, std::nullopt), l10n::tr());
    const QList<Convo> convos = makeConvos(*index, QStringLiteral("sms"), ReportFilters{});
    ASSERT_FALSE(convos.isEmpty());
    const Convo &open = convos.first();
    ASSERT_GE(open.messages.size(), 3);
    QJsonArray selection;
    const QStringList themes = {QStringLiteral("Menaces"), QStringLiteral("Argent"),
                                QStringLiteral("Ignored")};
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        const qint32 r = open.messages[i];
        const QString when = index->messageStamp(u"sms", r).text().left(16);
        texts.append(index->messageText(u"sms", r));
        // A word of the text, in capitals: matching ignores case.
        const QString word = texts[i].section(u' ', 0, 0).toUpper();
        selection.append(QJsonObject{{"at", when}, {"cat", "sms"}, {"match", word},
                                     {"theme", themes[i]}, {"why", QStringLiteral("Note %1").arg(i + 1)},
                                     {"keep", i < 2}});
    }
    selection.append(QJsonObject{{"at", "2001-01-01T00:00"}, {"cat", "sms"}});
    const QString select = home.path(QStringLiteral("select.json"));
    QFile file(select);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(selection).toJson());
    file.close();

    const QString pdf = home.path(QStringLiteral("dossier.pdf"));
    QProcess process;
    startSelectionRun(process, home, select, home.path(QStringLiteral("shot.png")), pdf, 20);
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();

    QFile result(select + QStringLiteral(".bilan.json"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QJsonObject bilan = QJsonDocument::fromJson(result.readAll()).object();
    EXPECT_EQ(bilan["trouves"].toInt(), 3);
    EXPECT_EQ(bilan["introuvables"].toArray().size(), 1);

    // Cover, index, two kept messages, notes.
    EXPECT_EQ(test::pdfPages(pdf), 5);
    EXPECT_EQ(test::pdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Message record"));
    const QStringList pages = test::pdfText(pdf).split(u'\f');
    ASSERT_GE(pages.size(), 5);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Conversation with ") + open.title));
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("\\b1\\s.*SMS.*Menaces.*\\s3\\s*\\n"))))
        << pages[1].toStdString();
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("\\b2\\s.*SMS.*Argent.*\\s4\\s*\\n"))));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Ignored")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("No. 1")));
    EXPECT_TRUE(pages[3].contains(QStringLiteral("No. 2")));
    EXPECT_TRUE(pages[4].contains(QStringLiteral("Explanatory notes")));
    EXPECT_TRUE(pages[4].contains(QRegularExpression(QStringLiteral("\\b2\\s+Argent\\s+Note 2\\s+4\\b"))));
    // Each item page holds its screenshot.
    const QString images = test::popplerOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    EXPECT_EQ(images.count(QStringLiteral(" image ")), 2) << images.toStdString();
}

// A selection file the real program refuses ends the run at once: the reason on standard error, in
// the window's language where the builder has words for it, and a status that says it failed;
// no capture and no dossier are made.
TEST(EvidenceProcess, RefusedSelectionFileSaysWhyOnStandardErrorAndFails)
{
    const test::ScopedLanguage english{QStringLiteral("en")};
    test::TempDir home;
    writeEvidenceBackup(home);
    const QByteArray entry = R"({"at": "2024-03-01T10:00", "cat": "sms"},)";
    const struct {
        const char *name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"not JSON", "not json", QStringLiteral("sélection : JSON illisible")},
        {"one entry too many", "[" + entry.repeated(kMaxSelectionEntries) + entry.chopped(1) + "]",
         l10n::tr().evidenceSelectionTooMany(int(kMaxSelectionEntries))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString select = home.path(QStringLiteral("select.json"));
        QFile file(select);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const QString shot = home.path(QStringLiteral("shot.png"));
        const QString pdf = home.path(QStringLiteral("dossier.pdf"));
        QProcess process;
        startSelectionRun(process, home, select, shot, pdf, 60);
        ASSERT_TRUE(process.waitForStarted(5000));
        // Well before the capture's 60 s: the refusal ends the run.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(error.contains(QStringLiteral("the selection file ") + select
                                   + QStringLiteral(" was refused: ") + c.reason))
            << error.toStdString();
        EXPECT_FALSE(QFile::exists(shot));
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// Starts the real program building a dossier of every message of the conversation the report
// opens first, a build long enough to be stopped mid-way, and waits until its first screenshots
// are in its spool. env is the sandbox of the run.
void startLongBuild(const test::TempDir &home, const QProcessEnvironment &env, QProcess &process)
{
    const QString backup = writeEvidenceBackup(home);
    const auto index = ReportIndex::build(readBackupData(backup, std::nullopt), l10n::tr());
    const QList<Convo> convos = makeConvos(*index, QStringLiteral("sms"), ReportFilters{});
    ASSERT_FALSE(convos.isEmpty());
    QJsonArray selection;
    for (const qint32 r : convos.first().messages)
        selection.append(QJsonObject{{"at", index->messageStamp(u"sms", r).text().left(16)},
                                     {"cat", "sms"}});
    ASSERT_GE(selection.size(), 3);
    const QString select = home.path(QStringLiteral("select.json"));
    QFile file(select);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(selection).toJson());
    file.close();

    const std::pair<const char *, QString> variables[] = {
        {"ZQ_SNAPSHOT", home.path(QStringLiteral("shot.png"))}, {"ZQ_WAIT", "30"},
        {"ZQ_DIR", home.path(QStringLiteral("out"))}, {"ZQ_PAGE", "report"}, {"ZQ_CAT", "sms"},
        {"ZQ_LANG", "en"}, {"ZQ_EVIDENCE", "Threats"}, {"ZQ_EVIDENCE_SELECT", select},
        {"ZQ_EVIDENCE_PDF", home.path(QStringLiteral("dossier.pdf"))}};
    QProcessEnvironment building = env;
    for (const auto &[name, value] : variables)
        building.insert(QString::fromLatin1(name), value);
    process.setProcessEnvironment(building);
    process.start(QStringLiteral(LUMARET_BINARY), {});
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spooledScreenshots(env).isEmpty(); }, 40000));
}

// A build killed mid-way (SIGKILL: no chance to clean up) leaves its screenshots; the next start
// removes them, and leaves alone the spool of a build that another process runs (held here).
TEST(EvidenceProcess, AStartRemovesTheSpoolOfAKilledBuildButNotALiveOne)
{
    const test::ScopedLanguage english{QStringLiteral("en")};
    test::TempDir home;
    const QProcessEnvironment env = test::sandboxedProgramEnvironment(home);
    QProcess process;
    ASSERT_NO_FATAL_FAILURE(startLongBuild(home, env, process));
    process.kill();
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_FALSE(spooledScreenshots(env).isEmpty()) << "a killed build leaves its screenshots";
    const QDir privateDir = privateFolder(env);

    // Another window's build, alive: its spool is locked.
    ASSERT_TRUE(privateDir.mkdir(QStringLiteral("evidence-live")));
    QFile shot(privateDir.filePath(QStringLiteral("evidence-live/0.png")));
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
    shot.close();
    const int live = ::open(QFile::encodeName(privateDir.filePath(QStringLiteral("evidence-live"))).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    // The next start, on the home page.
    QProcessEnvironment next = env;
    next.insert(QStringLiteral("ZQ_SNAPSHOT"), home.path(QStringLiteral("home.png")));
    next.insert(QStringLiteral("ZQ_WAIT"), QStringLiteral("1"));
    const test::ProgramRun run = test::runProgram(QStringLiteral(LUMARET_BINARY), next);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_EQ(privateDir.entryList({QStringLiteral("evidence-*")}, QDir::Dirs),
              QStringList{QStringLiteral("evidence-live")});
    EXPECT_TRUE(shot.exists());
    ::close(live);
}

// SIGTERM (what a logout sends) in the middle of a build ends the window as a quit does: the
// screenshots of private messages go with it, not at some later start.
TEST(EvidenceProcess, AnEndingSignalMidBuildLeavesNoScreenshots)
{
    const test::ScopedLanguage english{QStringLiteral("en")};
    test::TempDir home;
    const QProcessEnvironment env = test::sandboxedProgramEnvironment(home);
    QProcess process;
    ASSERT_NO_FATAL_FAILURE(startLongBuild(home, env, process));
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "it dies of the signal";
    EXPECT_EQ(privateFolder(env).entryList({QStringLiteral("evidence-*")}, QDir::Dirs | QDir::Hidden),
              QStringList());
}

}  // namespace
}  // namespace lumaret
