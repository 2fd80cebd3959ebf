#include "services/base/private_spool.h"
#include "services/base/private_temp.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {
namespace {

const QString kPrefix = QStringLiteral("spooltest");

QStringList spools()
{
    // Sorted as the expected lists are (the folder's own order ignores case).
    QStringList names = QDir(ensurePrivateTempDir()).entryList({kPrefix + QStringLiteral("-*")}, QDir::Dirs);
    names.sort();
    return names;
}

// A spool is private, holds what is written until it is removed, and takes nothing afterwards
// (a write still under way when a build stops leaves no file).
TEST(PrivateSpool, HoldsItsFilesUntilRemoved)
{
    std::shared_ptr<PrivateSpool> spool = PrivateSpool::create(kPrefix);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(spool->path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(spool->write(QStringLiteral("0.png"), "png"));
    QFile file(spool->filePath(QStringLiteral("0.png")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "png");
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    spool->remove();
    EXPECT_FALSE(QFileInfo::exists(spool->path()));
    EXPECT_FALSE(spool->write(QStringLiteral("1.png"), "late"));
    EXPECT_FALSE(QFileInfo::exists(spool->path()));
    // Going, it removes its folder.
    const QString path = PrivateSpool::create(kPrefix)->path();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A start removes the spools nobody holds (a process that died) and leaves the held ones, this
// process's or another's.
TEST(PrivateSpool, AStartRemovesOnlyTheSpoolsNobodyHolds)
{
    const QDir parent(ensurePrivateTempDir());
    std::shared_ptr<PrivateSpool> ours = PrivateSpool::create(kPrefix);
    ASSERT_TRUE(ours->write(QStringLiteral("0.png"), "live"));
    ASSERT_TRUE(parent.mkpath(kPrefix + QStringLiteral("-dead/sub")));
    QFile left(parent.filePath(kPrefix + QStringLiteral("-dead/sub/3.png")));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    ASSERT_TRUE(parent.mkdir(kPrefix + QStringLiteral("-other")));
    const QByteArray otherPath = QFile::encodeName(parent.filePath(kPrefix + QStringLiteral("-other")));
    const int other = ::open(otherPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // A folder of another prefix is not looked at.
    ASSERT_TRUE(parent.mkdir(QStringLiteral("unrelated-") + kPrefix));

    EXPECT_EQ(removeAbandonedSpools(kPrefix), 1);
    QStringList expected = {QFileInfo(ours->path()).fileName(), kPrefix + QStringLiteral("-other")};
    expected.sort();
    EXPECT_EQ(spools(), expected);
    EXPECT_TRUE(QFileInfo::exists(ours->filePath(QStringLiteral("0.png"))));
    EXPECT_TRUE(parent.exists(QStringLiteral("unrelated-") + kPrefix));
    ::close(other);
    EXPECT_EQ(removeAbandonedSpools(kPrefix), 1);
    EXPECT_EQ(spools(), QStringList{QFileInfo(ours->path()).fileName()});
    ours.reset();
    EXPECT_EQ(spools(), QStringList());
    parent.rmdir(QStringLiteral("unrelated-") + kPrefix);
}

}  // namespace
}  // namespace lumaret
