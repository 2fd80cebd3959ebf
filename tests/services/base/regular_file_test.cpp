/*
 * Checks how regular files are read, and that a pipe, a device or a folder in their place gives an
 * error. The first test runs a table of things placed at one path and compares the outcome of a
 * whole read under each link policy. The second follows an open file from a partial read to its
 * handover, and the last puts a pipe and links where a database is expected.
 */
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"
#include "services/base/sqlite_db.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>
#include <sys/stat.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// The FileSystemError message of reading path whole, or the bytes read.
QString outcomeOf(const QString &path, qint64 maxBytes, Links links)
{
    // The bytes and the error text share one string, so that a table row can state either; the
    // prefix tells them apart. The exception must also name the path as it was asked for, even
    // when that path is a link.
    try {
        return QString::fromLatin1(readRegularFile(path, maxBytes, links));
    } catch (const FileSystemError &e) {
        EXPECT_EQ(e.path(), path);
        return QStringLiteral("error: ") + e.message();
    }
}

// One thing to put at the path under test. make gets a path where nothing exists yet, and the last
// two fields hold the text outcomeOf() must give.
struct Place {
    const char *name;
    std::function<void(const TempDir &tmp, const QString &path)> make;
    const char *refused;  // the outcome with links refused
    const char *followed; // with links followed
};

}  // namespace

// Nothing but a regular file is read, and a pipe or a device is refused at once instead of being
// waited on or read without end; its size is checked on the open file.
TEST(RegularFile, OnlyARegularFileIsReadAndNothingElseIsWaitedOn)
{
    const QString notRegular = QStringLiteral("error: ") + notRegularFileText();
    // The table rows keep raw pointers into this array, so it must outlive them and stay
    // unmodified.
    const QByteArray pipeError = notRegular.toUtf8();
    const Place places[] = {
        {"a regular file", [](const TempDir &t, const QString &p) { t.write(QFileInfo(p).fileName(), "12345"); },
         "12345", "12345"},
        {"a file above the bound",
         [](const TempDir &t, const QString &p) { t.write(QFileInfo(p).fileName(), "123456"); },
         "error: fichier trop volumineux", "error: fichier trop volumineux"},
        {"nothing there", [](const TempDir &, const QString &) {}, "error: lecture impossible",
         "error: lecture impossible"},
        {"a pipe without a writer",
         [](const TempDir &, const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         pipeError.constData(), pipeError.constData()},
        {"a link to /dev/zero (a device of size 0)",
         [](const TempDir &, const QString &p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
         pipeError.constData(), pipeError.constData()},
        {"a folder", [](const TempDir &, const QString &p) { ASSERT_TRUE(QDir().mkpath(p)); },
         pipeError.constData(), pipeError.constData()},
        {"a link to a regular file",
         [](const TempDir &t, const QString &p) { ASSERT_TRUE(QFile::link(t.write("target", "abc"), p)); },
         pipeError.constData(), "abc"},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        TempDir tmp;
        const QString path = tmp.path("file");
        place.make(tmp, path);
        // The bound of 5 is inclusive: 12345 comes back whole, while the sixth byte of 123456
        // turns the outcome into an error.
        EXPECT_EQ(outcomeOf(path, 5, Links::Refuse), QString::fromUtf8(place.refused));
        EXPECT_EQ(outcomeOf(path, 5, Links::Follow), QString::fromUtf8(place.followed));
    }
}

TEST(RegularFile, ReadsTheHeadAndHandsTheOpenFileOver)
{
    TempDir tmp;
    const QString path = tmp.write("f", "SQLite format 3, then pages");
    EXPECT_EQ(readRegularFileHead(path, 15), QByteArray("SQLite format 3"));
    // Asking for more than the file holds gives the 27 bytes there are, without an error.
    EXPECT_EQ(readRegularFileHead(path, 1000), QByteArray("SQLite format 3, then pages"));

    RegularFile file(path);
    EXPECT_EQ(file.size(), 27);
    EXPECT_EQ(file.read(6), QByteArray("SQLite"));
    QFile handed;
    // The six bytes already read moved the file position, so the handed file goes on at the
    // seventh, the blank before "format".
    file.handTo(handed);
    EXPECT_EQ(handed.readAll(), QByteArray(" format 3, then pages"));
    EXPECT_THROW(file.read(1), FileSystemError);  // nothing held any more
}

// SQLite opens its files without O_NONBLOCK: a pipe in a database's place is refused before it.
TEST(RegularFile, ADatabaseIsOpenedOnlyWhenItIsARegularFile)
{
    TempDir tmp;
    runSqlScript(tmp.path("real.db"), "CREATE TABLE t (v);");
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.path("pipe.db")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", tmp.path("zero.db")));
    ASSERT_TRUE(QFile::link(tmp.path("real.db"), tmp.path("link.db")));
    // link.db leads to the real database and is refused all the same: the link itself is what
    // counts here, not its target.
    for (const char *name : {"pipe.db", "zero.db", "link.db"}) {
        SCOPED_TRACE(name);
        try {
            SqliteDb::openReadOnly(tmp.path(QString::fromLatin1(name)));
            ADD_FAILURE() << "opened";
        } catch (const SqliteError &e) {
            EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
        }
    }
    EXPECT_TRUE(SqliteDb::openReadOnly(tmp.path("real.db")).hasTable("t"));
}
