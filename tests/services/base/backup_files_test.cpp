/*
 * Builds real file trees in temporary folders and checks what openBackupFile makes of them, both
 * when given a backup folder with a relative path and when given one full path. Each call goes
 * through outcome, which turns the bytes read or the error message into one string, so success and
 * failure are compared the same way. The first test varies what stands at the stored file's place
 * and expects links and special files below the folder to be refused. The second makes the backup
 * folder itself a link, which is followed, then asks for absent files and malformed relative
 * paths.
 */
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "support/special_files.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kId = QStringLiteral("ab0123456789");
// Gives "ab/ab0123456789": a stored file lies in a folder named after the first two characters of
// its id. kId has to stay above this line, since objects in one file are initialised in order.
const QString kStored = QStringLiteral("ab/") + kId;

// What opening the stored file gives: its bytes, or "error: " and the message; the error's path
// must name the file.
QString outcome(const std::function<RegularFile()> &open, const QString &expectedPath)
{
    try {
        RegularFile file = open();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a QString.
        EXPECT_EQ(file.path(), expectedPath);
        return QString::fromLatin1(file.readAll(1 << 20));
    } catch (const FileSystemError &e) {
        // Only FileSystemError becomes text; an exception of another type leaves this function and
        // fails the test.
        EXPECT_EQ(e.path(), expectedPath);
        return QStringLiteral("error: ") + e.message();
    }
}

struct Layout {
    const char *name;
    // Prepares what lies at root/ab/<id>; outside is a folder beside the backup holding the same
    // layout with other bytes.
    std::function<bool(const QString &root, const QString &outside)> make;
    // Chooses between two results: "inside", or the error text for a file that is not regular.
    // "outside" matches neither, so a link that was followed shows up as a mismatch.
    bool read;  // the backup's own bytes are read; otherwise "not an ordinary file"
};

}  // namespace

// A stored file is reached from the backup folder's descriptor: nothing below the folder is
// followed if it is a link, and only a regular file is opened, at once.
TEST(BackupFiles, OnlyARegularFileBelowTheBackupFolderIsOpened)
{
    const auto storedFile = [](const QString &root) { return root + QLatin1Char('/') + kStored; };
    const auto writeStored = [](const QString &root, const QByteArray &bytes) {
        // QFile does not create missing folders, so the two-character folder has to exist before
        // the open.
        QDir().mkpath(root + QStringLiteral("/ab"));
        QFile f(root + QLatin1Char('/') + kStored);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const Layout layouts[] = {
        {"a regular file", [&](const QString &root, const QString &) { return writeStored(root, "inside"); }, true},
        {"the file is a link to a file outside",
         [&](const QString &root, const QString &outside) {
             QDir().mkpath(root + QStringLiteral("/ab"));
             return makeSpecialFile(SpecialFile::Link, storedFile(root), storedFile(outside));
         },
         false},
        {"its two-character folder is a link to a folder outside",
         [&](const QString &root, const QString &outside) {
             // Nothing creates root/ab first, since the link needs that name. The id exists in the
             // folder it points to, so the last component alone would look like an ordinary file;
             // the refusal must come from the component before it.
             return makeSpecialFile(SpecialFile::Link, root + QStringLiteral("/ab"), outside + QStringLiteral("/ab"));
         },
         false},
        {"its two-character folder is a regular file",
         [&](const QString &root, const QString &) {
             // Opening for writing is enough to create an empty file, which leaves "ab" unable to
             // hold the id below it.
             QFile f(root + QStringLiteral("/ab"));
             return f.open(QIODevice::WriteOnly);
         },
         false},
        {"a pipe", [&](const QString &root, const QString &) {
             QDir().mkpath(root + QStringLiteral("/ab"));
             // A plain blocking open of a pipe for reading waits for a writer, and none ever comes
             // here, so a wrong open would hang the test rather than fail it.
             return makeSpecialFile(SpecialFile::Pipe, storedFile(root));
         }, false},
        {"a socket", [&](const QString &root, const QString &) {
             QDir().mkpath(root + QStringLiteral("/ab"));
             return makeSpecialFile(SpecialFile::Socket, storedFile(root));
         }, false},
        {"a folder", [&](const QString &root, const QString &) { return QDir().mkpath(storedFile(root)); }, false},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A new folder for each layout, so that nothing left by the previous one stands at
        // root/ab.
        TempDir tmp;
        const QString root = tmp.mkdir("backup");
        const QString outside = tmp.mkdir("outside");
        // Written before the layout is made, so both link cases point at something readable. With
        // a dangling target, a followed link would fail too and the test would prove less.
        ASSERT_TRUE(writeStored(outside, "outside"));
        ASSERT_TRUE(layout.make(root, outside));
        const QString want = layout.read ? QStringLiteral("inside")
                                         : QStringLiteral("error: ") + notRegularFileText();
        EXPECT_EQ(outcome([&] { return openBackupFile(root, kStored); }, storedFile(root)), want);
        // From the path alone: the layout tells where the backup folder is.
        EXPECT_EQ(outcome([&] { return openBackupFile(storedFile(root)); }, storedFile(root)), want);
    }
}

TEST(BackupFiles, TheBackupFolderItselfMayBeALinkAndAbsentFilesAreSaidUnreadable)
{
    TempDir tmp;
    const QString real = tmp.write(QStringLiteral("elsewhere/") + kStored, "kept elsewhere");
    tmp.write(QStringLiteral("elsewhere/Info.plist"), "<plist/>");
    ASSERT_TRUE(QFile::link(tmp.path("elsewhere"), tmp.path("linked")));
    const QString linked = tmp.path("linked");

    // The path expected is the one given, through "linked", not the resolved one under
    // "elsewhere".
    EXPECT_EQ(outcome([&] { return openBackupFile(linked, kStored); }, linked + "/" + kStored),
              "kept elsewhere");
    EXPECT_EQ(outcome([&] { return openBackupFile(linked + "/" + kStored); }, linked + "/" + kStored),
              "kept elsewhere");
    EXPECT_EQ(outcome([&] { return openBackupFile(linked, "Info.plist"); }, linked + "/Info.plist"),
              "<plist/>");
    // Here the backup folder is the file's direct parent, while for "ab/ab0123456789" it is two
    // levels up; the form that takes one path has to handle both.
    EXPECT_EQ(outcome([&] { return openBackupFile(linked + "/Info.plist"); }, linked + "/Info.plist"),
              "<plist/>");

    const QString unreadable = QStringLiteral("error: lecture impossible");
    // Three depths of absence follow: the file in an existing "ab", then the folder "cd" as well,
    // then the backup folder itself. They share one message, distinct from the one for files that
    // are not regular.
    EXPECT_EQ(outcome([&] { return openBackupFile(linked, "ab/ab99"); }, linked + "/ab/ab99"), unreadable);
    EXPECT_EQ(outcome([&] { return openBackupFile(linked, "cd/cd99"); }, linked + "/cd/cd99"), unreadable);
    EXPECT_EQ(outcome([&] { return openBackupFile(tmp.path("none"), "Info.plist"); },
                      tmp.path("none") + "/Info.plist"),
              unreadable);
    // A relative path that climbs out, or names nothing, is never walked.
    for (const QString &bad : {QStringLiteral("../elsewhere/Info.plist"), QStringLiteral("ab//x"),
                              QStringLiteral("./Info.plist"), QString()}) {
        SCOPED_TRACE(qPrintable(bad));
        // A plain open would succeed for "../elsewhere/Info.plist" and "./Info.plist", since both
        // lead to the file written above, so the error shows that the path's form was refused. The
        // error's path keeps the bad text as given, and ends in a slash when it is empty.
        EXPECT_EQ(outcome([&] { return openBackupFile(linked, bad); }, linked + "/" + bad), unreadable);
    }
    EXPECT_TRUE(QFileInfo::exists(real));
}
