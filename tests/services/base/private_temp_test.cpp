#include "services/base/fs_error.h"
#include "services/base/owned_fd.h"
#include "services/base/private_spool.h"
#include "services/base/private_temp.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;

namespace private_temp_test {
namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Points TMPDIR and XDG_CACHE_HOME at folders of a fresh temporary folder until the end of the
// scope, so that each case chooses its private folder anew.
class ScopedFolders final {
public:
    ScopedFolders() : _tmp(qgetenv("TMPDIR")), _cache(qgetenv("XDG_CACHE_HOME"))
    {
        qputenv("TMPDIR", native(_dir.mkdir(QStringLiteral("tmp"))));
        qputenv("XDG_CACHE_HOME", native(_dir.mkdir(QStringLiteral("cache"))));
        ::chmod(native(_dir.path(QStringLiteral("tmp"))).constData(), 01777);
    }
    ~ScopedFolders()
    {
        qputenv("TMPDIR", _tmp);
        qputenv("XDG_CACHE_HOME", _cache);
    }
    ScopedFolders(const ScopedFolders &) = delete;
    ScopedFolders &operator=(const ScopedFolders &) = delete;

    QString primary() const
    {
        return _dir.path(QStringLiteral("tmp/lumaret-")) + QString::number(::geteuid());
    }
    QString fallback() const { return _dir.path(QStringLiteral("cache/Lumaret/temp")); }
    QString path(const QString &rel) const { return _dir.path(rel); }

private:
    TempDir _dir;
    QByteArray _tmp;
    QByteArray _cache;
};

void writeFile(const QString &path, const QByteArray &bytes = "planted")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<absent>");
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(native(path).constData(), &st);
    return st;
}

struct FolderCase {
    const char *name;
    bool needsRoot;  // another user's folder
    // Puts something at the primary folder's name; victim is a folder outside with a file "keep".
    std::function<void(const ScopedFolders &, const QString &primary, const QString &victim)> plant;
    bool fallback;  // Lumaret works in the cache home's folder instead
    // What planted stays as it was ("" when everything planted must be gone).
    QString untouched;
};

const QList<FolderCase> kFolderCases = {
    {"missing", false, [](const ScopedFolders &, const QString &, const QString &) {}, false, {}},
    {"ours 0700 keeps its files", false,
     [](const ScopedFolders &, const QString &primary, const QString &) {
         QDir().mkpath(primary);
         ::chmod(native(primary).constData(), 0700);
         writeFile(primary + QStringLiteral("/lumaret_dec/copy"), "ours");
     },
     false, QStringLiteral("lumaret_dec/copy")},
    {"ours 0777 with planted files is replaced", false,
     [](const ScopedFolders &, const QString &primary, const QString &victim) {
         QDir().mkpath(primary);
         ::chmod(native(primary).constData(), 0777);
         writeFile(primary + QStringLiteral("/lumaret_dec/forged"));
         QFile::link(victim, primary + QStringLiteral("/lumaret_dec/sub"));
         QFile::link(victim, primary + QStringLiteral("/link"));
     },
     false, {}},
    {"another user's 0777 with a decrypted cache", true,
     [](const ScopedFolders &, const QString &primary, const QString &victim) {
         QDir().mkpath(primary);
         writeFile(primary + QStringLiteral("/lumaret_dec/copy"), "theirs");
         QFile::link(victim, primary + QStringLiteral("/lumaret_dec/sub"));
         ::chown(native(primary).constData(), 4242, 4242);
         ::chmod(native(primary).constData(), 0777);
     },
     true, QStringLiteral("lumaret_dec/copy")},
    {"another user's 0700", true,
     [](const ScopedFolders &, const QString &primary, const QString &) {
         writeFile(primary + QStringLiteral("/spool-x/0.png"), "theirs");
         ::chown(native(primary).constData(), 4242, 4242);
         ::chmod(native(primary).constData(), 0700);
     },
     true, QStringLiteral("spool-x/0.png")},
    {"a link to another folder", false,
     [](const ScopedFolders &, const QString &primary, const QString &victim) {
         QFile::link(victim, primary);
     },
     true, {}},
    {"a file", false,
     [](const ScopedFolders &, const QString &primary, const QString &) { writeFile(primary); },
     true, {}},
};

class PrivateTempFolder : public ::testing::TestWithParam<FolderCase> {};

// Whatever holds the name in the temporary folder, Lumaret ends up in a folder of its own, mode
// 0700, that it can write into through the descriptor it is given; what holds the name is
// checked before anything in it is touched, and left alone unless it is ours.
TEST_P(PrivateTempFolder, IsOursBeforeAnythingInItIsTouched)
{
    const FolderCase &c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs a folder of another user";
    const ScopedFolders folders;
    const QString victim = folders.path(QStringLiteral("victim"));
    writeFile(victim + QStringLiteral("/keep"), "victim");
    const QString primary = folders.primary();
    c.plant(folders, primary, victim);
    const struct stat planted = statOf(primary);

    const QString chosen = privateTempPath();
    EXPECT_EQ(chosen, c.fallback ? folders.fallback() : primary);
    EXPECT_EQ(ensurePrivateTempDir(), chosen);
    const OwnedFd fd = openPrivateTempDir();
    ASSERT_TRUE(fd.valid());
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    const struct stat atPath = statOf(chosen);
    EXPECT_TRUE(S_ISDIR(atPath.st_mode));
    EXPECT_EQ(st.st_ino, atPath.st_ino);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Written by descriptor, read back by path.
    const OwnedFd file(::openat(fd.get(), "written", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(::write(file.get(), "ok", 2), 2);
    EXPECT_EQ(readFile(chosen + QStringLiteral("/written")), "ok");

    EXPECT_EQ(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("keep")});
    EXPECT_EQ(readFile(victim + QStringLiteral("/keep")), "victim");
    if (c.fallback) {
        // Left exactly as it was: same kind, owner and rights.
        const struct stat after = statOf(primary);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_uid, planted.st_uid);
        EXPECT_EQ(after.st_mode, planted.st_mode);
    }
    if (!c.untouched.isEmpty()) {
        EXPECT_NE(readFile(primary + u'/' + c.untouched), "<absent>");
    } else if (!c.fallback) {
        EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("written")});
    }
    // Nothing moved aside is left behind.
    EXPECT_EQ(QDir(folders.path(QStringLiteral("tmp"))).entryList({QStringLiteral("*.untrusted-*")},
                                                                   QDir::AllEntries | QDir::Hidden),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateTempFolder, ::testing::ValuesIn(kFolderCases),
                         [](const auto &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
                             return name.toStdString();
                         });

// The choice holds for the process: a folder another user makes at the name later, after the
// fallback was chosen, is never used; and the work done in the fallback (a spool) goes there.
TEST(PrivateTemp, TheFallbackStaysChosenAndServesItsUsers)
{
    const ScopedFolders folders;
    QFile::link(folders.path(QStringLiteral("victim")), folders.primary());
    ASSERT_EQ(privateTempPath(), folders.fallback());
    QFile::remove(folders.primary());
    QDir().mkpath(folders.primary());
    ::chmod(native(folders.primary()).constData(), 0777);
    EXPECT_EQ(ensurePrivateTempDir(), folders.fallback());
    const std::shared_ptr<PrivateSpool> spool = PrivateSpool::create(QStringLiteral("choice"));
    EXPECT_TRUE(isStrictlyInside(spool->path(), folders.fallback()));
    EXPECT_EQ(statOf(folders.primary()).st_mode & 0777, 0777u);
}

// When the fallback cannot be had either, the failure says so plainly, and nothing of another
// user's is used meanwhile.
TEST(PrivateTemp, SaysPlainlyWhenNoPrivateFolderCanBeHad)
{
    const ScopedFolders folders;
    QFile::link(folders.path(QStringLiteral("victim")), folders.primary());
    // Others may write into the folder above the fallback: someone could take its name.
    QDir().mkpath(folders.path(QStringLiteral("cache/Lumaret")));
    ::chmod(native(folders.path(QStringLiteral("cache/Lumaret"))).constData(), 0777);
    EXPECT_EQ(privateTempPath(), folders.fallback());
    try {
        ensurePrivateTempDir();
        ADD_FAILURE() << "no failure";
    } catch (const FileSystemError &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("dossier temporaire impossible à créer"));
        EXPECT_EQ(failure.path(), folders.fallback());
    }
    EXPECT_THROW(openPrivateTempDir(), FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(folders.fallback()));
    EXPECT_FALSE(QFileInfo::exists(folders.path(QStringLiteral("victim"))));
}

}  // namespace
}  // namespace private_temp_test
