/*
 * Checks the permission bits and contents of files made by replaceFileAtomically and
 * copyToNewFile, in temporary folders on the real file system. ScopedUmask sets the process's
 * umask and modeOf reads back the mode that results. Files written with kUserFileMode follow the
 * umask, those written without a mode stay at 0600, and a failed copy must leave its destination
 * as it was.
 */
#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaret {
namespace {

unsigned modeOf(const QString &path)
{
    // Zeroed, so a failed stat reports mode 0 instead of stale memory.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so an
    // unexpected one of those fails the comparison too.
    return st.st_mode & 07777;
}

// The process's umask for the scope.
class ScopedUmask final {
public:
    explicit ScopedUmask(mode_t mask) : _previous(::umask(mask)) {}
    // Runs also when an ASSERT returns early, so the mask does not leak into later tests; the
    // umask belongs to the whole process.
    ~ScopedUmask() { ::umask(_previous); }

private:
    mode_t _previous;
};

TEST(FileModes, UserFilesFollowTheUmaskPrivateOnesStayPrivate)
{
    // For user files these give 0644, 0600 and 0664. The trace prints the masks in decimal: 18, 63
    // and 2.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        const ScopedUmask umask(mask);
        test::TempDir tmp;
        replaceFileAtomically(tmp.path("export.csv"), "a,b", kUserFileMode);
        EXPECT_EQ(modeOf(tmp.path("export.csv")), 0666u & ~unsigned(mask));
        replaceFileAtomically(tmp.path("history.json"), "[]");
        EXPECT_EQ(modeOf(tmp.path("history.json")), 0600u);

        // A decrypted copy is private; what the user exports from it is not.
        const QString source = tmp.path("decrypted");
        // The source has mode 0600, so the copy's wider mode can only come from the argument.
        replaceFileAtomically(source, QByteArray(3 << 20, 'x'));
        copyToNewFile(source, tmp.path("photo.jpg"), kUserFileMode);
        EXPECT_EQ(modeOf(tmp.path("photo.jpg")), 0666u & ~unsigned(mask));
        QFile copy(tmp.path("photo.jpg"));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray(3 << 20, 'x'));
    }
}

TEST(FileModes, CopyToNewFileNeverReplacesAndLeavesNothingOnFailure)
{
    test::TempDir tmp;
    replaceFileAtomically(tmp.path("source"), "new");
    replaceFileAtomically(tmp.path("taken"), "old");
    EXPECT_THROW(copyToNewFile(tmp.path("source"), tmp.path("taken"), kUserFileMode),
                 FileSystemError);
    QFile taken(tmp.path("taken"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "old");
    EXPECT_THROW(copyToNewFile(tmp.path("missing"), tmp.path("copy"), kUserFileMode),
                 FileSystemError);
    EXPECT_FALSE(QFile::exists(tmp.path("copy")));
}

}  // namespace
}  // namespace lumaret
