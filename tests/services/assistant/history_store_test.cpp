/*
 * Checks the history store on real files: where a history lives, its order and permissions, what
 * is kept aside when it cannot be read, failed writes and overlapping calls. It also covers
 * jsonArrayElements, which splits an array's text, and the messages for write errors. Store tests
 * have a data home of their own; many plant bytes at AiHistory::_file, then read or change the
 * history and look at both the result and the folder. The calls return futures, and await hands
 * over their value or throws their failure. Tables that plant files empty the folder between rows,
 * so that names of files kept aside start afresh.
 */
#include "history_test_support.h"

#include "services/assistant/ai_history.h"
#include "services/assistant/json_array_elements.h"
#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "support/json_numbers.h"
#include "support/peak_memory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret::test {
namespace {

// The folder need not exist: the history takes just its last component, which gives the
// 00008030-001A.json expected in the folder listings below.
const QString kBackup = QStringLiteral("/media/disk/backup/00008030-001A");

QStringList questionsOf(const QList<AiHistoryEntry> &entries)
{
    QStringList out;
    for (const AiHistoryEntry &e : entries)
        out << e.question;
    return out;
}

// The folder's entries besides the lock files that writers share.
QStringList folderListing()
{
    // Hidden and System are included so that stray files, pipes and broken links would show up
    // too. Sorting by name lets callers compare whole lists.
    QStringList names = QDir(AiHistory::_dir()).entryList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    names.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".json.lock")); });
    return names;
}

// The text of the FileSystemError that run() throws.
template <typename F>
QString failureOf(F &&run)
{
    try {
        run();
    } catch (const FileSystemError &e) {
        return e.message();
    }
    // Matches none of the expected messages, so a call that wrongly succeeds fails the comparison.
    // Exceptions of other types are not caught and fail the test themselves.
    return QStringLiteral("(no failure)");
}

// GoogleTest builds a new fixture for each test, so no test sees the histories of another.
class HistoryStore : public ::testing::Test {
protected:
    ScopedDataHome home;
};

TEST_F(HistoryStore, FileIsNamedAfterTheBackupFolderAndStaysInTheHistoryFolder)
{
    // The path is cleaned before its last component is taken: "one/../two" gives "two", and
    // "/backups/.." comes down to the root, which has no name, hence the fallback. In "Été:2024"
    // the two accented letters and the colon become one underscore each, giving "_t__2024". A name
    // of 300 letters is cut to 200 before the extension.
    const struct {
        QString path;
        QString file;
    } cases[] = {
        {QStringLiteral("/Volumes/Disk/backup/00008030-001A"), QStringLiteral("00008030-001A.json")},
        {QStringLiteral("/Volumes/Disk/backup/00008030-001A/"), QStringLiteral("00008030-001A.json")},
        {QStringLiteral("/Volumes/Disk/backup/Sauvegarde du 5 mars"), QStringLiteral("Sauvegarde_du_5_mars.json")},
        {QStringLiteral("/backups/Été:2024/./"), QStringLiteral("_t__2024.json")},
        {QStringLiteral("/backups/one/../two"), QStringLiteral("two.json")},
        {QStringLiteral("/backups/.."), QStringLiteral("sauvegarde.json")},
        {QStringLiteral(".."), QStringLiteral("sauvegarde.json")},
        {QStringLiteral("../../etc"), QStringLiteral("etc.json")},
        {QStringLiteral("."), QStringLiteral("sauvegarde.json")},
        {QStringLiteral("/"), QStringLiteral("sauvegarde.json")},
        {QString(), QStringLiteral("sauvegarde.json")},
        {QStringLiteral("/b/a\\..\\x"), QStringLiteral("a_.._x.json")},
        {QStringLiteral("/b/") + QString(300, u'z'), QString(200, u'z') + QStringLiteral(".json")},
    };
    for (const auto &c : cases) {
        const QString file = AiHistory::_file(c.path);
        EXPECT_EQ(QFileInfo(file).fileName(), c.file) << c.path.toStdString();
        // Holds for every row: no separator or ".." in the input may lead out of the folder.
        EXPECT_EQ(QFileInfo(file).path(), AiHistory::_dir()) << c.path.toStdString();
    }
    EXPECT_EQ(AiHistory::_dir(), home.dir().path(QStringLiteral("data/Lumaret/ai_history")));
}

TEST_F(HistoryStore, FolderFollowsTheDataHomeOrFallsBackToTheHomeFolder)
{
    // The environment belongs to the whole process, so HOME is saved here and put back at the end
    // for the tests that follow.
    const QByteArray home0 = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    // A relative XDG_DATA_HOME is treated as if it were not set, so both checks expect the same
    // folder below HOME.
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(AiHistory::_dir(), QStringLiteral("/home/someone/.local/share/Lumaret/ai_history"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(AiHistory::_dir(), QStringLiteral("/home/someone/.local/share/Lumaret/ai_history"));
    qputenv("HOME", home0);
}

TEST_F(HistoryStore, AddedEntriesComeBackNewestFirstInAPrivateFile)
{
    // A missing file is an empty history, not a failure.
    EXPECT_TRUE(await(AiHistory::load(kBackup)).isEmpty());
    // Both times have the same text, and just 456 against 457 tells them apart, so sorting has to
    // look further than the milliseconds.
    const AiHistoryEntry older = makeEntry(QStringLiteral("older"), QStringLiteral("2024-03-05T14:07:09.123"), 456);
    const AiHistoryEntry newer = makeEntry(QStringLiteral("newer"), QStringLiteral("2024-03-05T14:07:09.123"), 457);
    // The newer entry is added first, so that the order of adding is the reverse of the order
    // expected from load.
    await(AiHistory::add(kBackup, newer));
    await(AiHistory::add(kBackup, older));

    const QList<AiHistoryEntry> loaded = await(AiHistory::load(kBackup));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0], newer);
    EXPECT_EQ(loaded[1], older);

    // On disk the newest added is first, whatever the times say; reading sorts.
    const QJsonArray onDisk = QJsonDocument::fromJson(readAll(AiHistory::_file(kBackup))).array();
    EXPECT_EQ(onDisk.at(0).toObject().value(u"question").toString(), QStringLiteral("older"));
    EXPECT_FALSE(readAll(AiHistory::_file(kBackup)).contains('\n'));

    struct stat folder {}, file {};
    ASSERT_EQ(::stat(QFile::encodeName(AiHistory::_dir()).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(AiHistory::_file(kBackup)).constData(), &file), 0);
    // The mask drops the file type and keeps the permission bits along with set-id and sticky
    // bits, so an extra bit would fail the check too.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folderListing(), QStringList{QStringLiteral("00008030-001A.json")});
}

TEST_F(HistoryStore, ExistingLooseFolderIsTightened)
{
    // The folder is made in advance with looser rights, so setting the mode at creation would not
    // be enough to pass.
    QDir().mkpath(AiHistory::_dir());
    ::chmod(QFile::encodeName(AiHistory::_dir()).constData(), 0755);
    await(AiHistory::add(kBackup, makeEntry(QStringLiteral("q"), QStringLiteral("2024-03-05T14:07:09.000"))));
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(AiHistory::_dir()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(HistoryStore, MalformedEntryLosesOnlyItselfAndTheFileIsKeptAsideBeforeTheNextWrite)
{
    QDir().mkpath(AiHistory::_dir());
    // Entry b falls by its time, c because citation 1 is text, d because its citations are an
    // array, and the three bare values are no entries. That leaves a and e, which come back newest
    // first as "last", "first".
    const QByteArray bytes = R"([{"id":"a","at":"2024-03-01T10:00:00.000","question":"first"},)"
                             R"({"id":"b","at":"not a date","question":"bad time"},)"
                             R"({"id":"c","at":"2024-03-02T10:00:00.000","cited":{"1":"not a message"}},)"
                             R"({"id":"d","at":"2024-03-03T10:00:00.000","cited":[]},)"
                             R"(5,"text",null,)"
                             R"({"id":"e","at":"2024-03-04T10:00:00.000","question":"last"}])";
    const QString file = AiHistory::_file(kBackup);
    writeAll(file, bytes);
    EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))),
              (QStringList{QStringLiteral("last"), QStringLiteral("first")}));

    // The next save writes the survivors only, the file as it was kept aside whole.
    await(AiHistory::remove(kBackup, QStringLiteral("no such id")));
    const QJsonArray onDisk = QJsonDocument::fromJson(readAll(file)).array();
    EXPECT_EQ(onDisk.size(), 2);
    // The whole file is kept, byte for byte, not just the elements that were refused.
    EXPECT_EQ(readAll(file + QStringLiteral(".unreadable")), bytes);
    // Once written again, the history is whole: nothing more is kept aside.
    await(AiHistory::remove(kBackup, QStringLiteral("no such id")));
    // A second file set aside would appear here as .unreadable-2.
    EXPECT_EQ(folderListing(), (QStringList{QStringLiteral("00008030-001A.json"),
                                            QStringLiteral("00008030-001A.json.unreadable")}));
}

// One entry of any hostile shape beside good ones costs only itself: the others are read, the
// file as it was is kept aside (and named) before the history is written again with the good
// entries, and nothing more is set aside after that.
// The shapes are written at their full size (a few seconds in all): the bounds they
// pass, and the memory a read of them costs, are what is tested.
TEST_F(HistoryStore, OneHostileEntryCostsOnlyItselfAndIsKeptAside)
{
    using Sink = std::function<void(QByteArrayView)>;
    // A value written piece by piece: the test itself holds no more than a megabyte of it.
    const auto repeated = [](QByteArray head, QByteArray piece, qsizetype count, QByteArray tail) {
        // Captures by copy, since the returned writer is called after the arguments of this call
        // are gone.
        return [=](const Sink &write) {
            write(head);
            // Rows with a count of zero have an empty piece, so leaving here also avoids the
            // division by its size below.
            if (count == 0) {
                write(tail);
                return;
            }
            // A run holds about one MiB of whole pieces, and at least one piece however long it
            // is. With ",0" that is 524,288 pieces, so 9,999,999 of them take 19 full runs and a
            // last one cut to 38,527.
            const QByteArray run = piece.repeated(std::max<qsizetype>(1, (1 << 20) / piece.size()));
            const qsizetype perRun = run.size() / piece.size();
            for (qsizetype left = count; left > 0; left -= perRun)
                write(QByteArrayView(run).first(std::min(left, perRun) * piece.size()));
            write(tail);
        };
    };
    const auto manyKeys = [](const Sink &write) {
        write("{");
        QByteArray keys;
        for (int i = 0; i < 3'000'000; ++i) {
            keys += (i ? ",\"" : "\"") + QByteArray::number(i) + "\":0";
            // Flushing past one MiB keeps the buffer small while three million distinct keys go
            // by.
            if (keys.size() > (1 << 20)) {
                write(keys);
                keys.clear();
            }
        }
        write(keys + "}");
    };
    const struct {
        const char *name;
        std::function<void(const Sink &)> value;
    } cases[] = {
        {"a 41-digit number in a member never read", repeated("1", "7", 40, "")},
        {"a 63 MiB number", repeated("1", "3", 63 << 20, "")},
        {"ten million zeros", repeated("[0", ",0", 10'000'000 - 1, "]")},
        {"100,000 levels of nesting", repeated("", "[", 100'000, QByteArray(100'000, ']'))},
        {"bytes that are not UTF-8", repeated("\"\xff\xfe\xc3\"", "", 0, "")},
        {"a lone surrogate", repeated(R"("\ud800")", "", 0, "")},
        {"three million keys", manyKeys},
    };
    const QByteArray first = R"({"id":"a","at":"2024-03-01T10:00:00.000","question":"first"})";
    const QByteArray last = R"({"id":"c","at":"2024-03-03T10:00:00.000","question":"last"})";
    // The hostile value follows a valid id, time and question, so it alone can be the reason why
    // the entry is lost. The closing brace is written after it.
    const QByteArray head = R"({"id":"b","at":"2024-03-02T10:00:00.000","question":"bad","x":)";
    const QString file = AiHistory::_file(kBackup);
    const QStringList good{QStringLiteral("last"), QStringLiteral("first")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AiHistory::_dir()).removeRecursively();
        QDir().mkpath(AiHistory::_dir());
        // Fed while the file is written, so no copy of the contents has to be held for the
        // comparison.
        QCryptographicHash saved(QCryptographicHash::Sha256);
        {
            // The block ends before the history is read, because the file's destructor is what
            // flushes and closes it.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const Sink write = [&](QByteArrayView bytes) {
                f.write(bytes.data(), bytes.size());
                saved.addData(bytes);
            };
            write("[" + first + "," + head);
            c.value(write);
            write("}," + last + "]");
        }
        const AiHistory::Read read = await(AiHistory::read(kBackup));
        EXPECT_EQ(questionsOf(read.entries), good);
        EXPECT_EQ(read.keptAside, file + QStringLiteral(".unreadable"));
        EXPECT_EQ(read.skipped, 1);
        EXPECT_EQ(QCryptographicHash::hash(readAll(read.keptAside), QCryptographicHash::Sha256),
                  saved.result())
            << "nothing the user saved is lost";
        EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))), good);
        // The earlier read already dealt with the bad entry, so there is nothing left to report.
        EXPECT_EQ(await(AiHistory::read(kBackup)).keptAside, QString());
        await(AiHistory::add(kBackup, makeEntry(QStringLiteral("new"), QStringLiteral("2024-03-05T14:07:09.000"))));
        EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))),
                  (QStringList{QStringLiteral("new"), QStringLiteral("last"), QStringLiteral("first")}));
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".unreadable-2")));
        // The bound is 300 million bytes expressed in KiB, which is 292,968.
        EXPECT_LT(peakResidentKiB(), 300'000'000 / 1024);
    }
}

TEST_F(HistoryStore, UnreadableFileReadsEmptyAndIsKeptAsideBeforeTheNextWrite)
{
    // A break in the outer array costs all its entries, even well-formed ones: two good entries
    // without a comma between them read as none. In the UTF-8 row the array itself is intact, but
    // its one entry is lost. The empty file must stay the last row, because the check after the
    // loop expects its .unreadable to be empty.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "this is not JSON"},
        {"cut short", R"([{"id":"a","at":"2024-03-01T10:00:00.000")"},
        {"object at the top", R"({"id":"a","at":"2024-03-01T10:00:00.000"})"},
        {"bytes that are not UTF-8", "[{\"id\":\"a\",\"at\":\"2024-03-01T10:00:00\",\"question\":\"\xff\xfe\"}]"},
        {"arrays nested 200,000 deep", QByteArray(200001, '[') + QByteArray(200001, ']')},
        {"text after the array", R"([{"id":"a","at":"2024-03-01T10:00:00.000"}] x)"},
        {"two entries without a comma",
         R"([{"id":"a","at":"2024-03-01T10:00:00.000"} {"id":"b","at":"2024-03-02T10:00:00.000"}])"},
        {"a comma after the last entry", R"([{"id":"a","at":"2024-03-01T10:00:00.000"},])"},
        {"empty file", ""},
    };
    const QString file = AiHistory::_file(kBackup);
    for (const auto &c : cases) {
        // Without this, the second row's file would be kept as .unreadable-2 and the check on
        // .unreadable would see the bytes of the first row.
        QDir(AiHistory::_dir()).removeRecursively();
        QDir().mkpath(AiHistory::_dir());
        writeAll(file, c.bytes);
        EXPECT_TRUE(await(AiHistory::load(kBackup)).isEmpty()) << c.name;
        await(AiHistory::add(kBackup, makeEntry(QStringLiteral("new"), QStringLiteral("2024-03-05T14:07:09.000"))));
        EXPECT_EQ(readAll(file + QStringLiteral(".unreadable")), c.bytes) << c.name;
        EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))), QStringList{QStringLiteral("new")}) << c.name;
    }

    // A second unreadable file never replaces the first one kept aside.
    writeAll(file, "garbage again");
    await(AiHistory::remove(kBackup, QStringLiteral("new")));
    EXPECT_EQ(readAll(file + QStringLiteral(".unreadable")), QByteArray());
    EXPECT_EQ(readAll(file + QStringLiteral(".unreadable-2")), QByteArray("garbage again"));
    // Removing from an unreadable history still writes a readable one. No entry is left, so the
    // file holds an empty array; it is clear that deletes the file.
    EXPECT_EQ(readAll(file), QByteArray("[]"));
}

// Something other than a regular file in the history's place is neither waited on (a pipe) nor
// read without end (a link to a device): it is refused at once and kept aside like any unreadable
// history, the user is told where, and the new answer is kept.
TEST_F(HistoryStore, APipeOrALinkToADeviceInTheHistorysPlaceIsKeptAsideAtOnce)
{
    // `make` runs twice per row, once for a read and once for an add. `keptType` is the type of
    // the object kept aside: for the links it is the link itself that moves, not what it points
    // to.
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        mode_t keptType;
    } cases[] = {
        {"a pipe",
         [](const QString &file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         S_IFIFO},
        {"a link to /dev/zero",
         [](const QString &file) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file)); },
         S_IFLNK},
        {"a link to a history elsewhere",
         [](const QString &file) {
             // The target is a valid history, so the refusal must come from the link and not from
             // the contents behind it.
             const QString elsewhere = file + QStringLiteral(".elsewhere");
             writeAll(elsewhere, R"([{"id":"a","at":"2024-03-01T10:00:00.000"}])");
             ASSERT_TRUE(QFile::link(elsewhere, file));
         },
         S_IFLNK},
    };
    const QString file = AiHistory::_file(kBackup);
    // lstat does not follow links, which is what lets S_IFLNK be seen. A missing path gives 0,
    // which matches none of the expected types.
    const auto typeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AiHistory::_dir()).removeRecursively();
        QDir().mkpath(AiHistory::_dir());
        c.make(file);
        // load has no means of telling that something was kept aside, so the read that comes after
        // it must still name the file.
        EXPECT_TRUE(await(AiHistory::load(kBackup)).isEmpty());
        const AiHistory::Read read = await(AiHistory::read(kBackup));
        EXPECT_TRUE(read.entries.isEmpty());
        EXPECT_EQ(read.keptAside, file + QStringLiteral(".unreadable"));
        EXPECT_EQ(typeOf(read.keptAside), c.keptType);

        // This also shows that the place was freed: mkfifo and link both fail when the name is
        // still taken.
        c.make(file);
        await(AiHistory::add(kBackup, makeEntry(QStringLiteral("new"), QStringLiteral("2024-03-05T14:07:09.000"))));
        EXPECT_EQ(typeOf(file + QStringLiteral(".unreadable-2")), c.keptType);
        // The answer went to a new regular file and was not written through the pipe or link.
        EXPECT_EQ(typeOf(file), mode_t(S_IFREG));
        EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))), QStringList{QStringLiteral("new")});
    }
}

TEST(JsonArrayElements, SplitsAPlainArrayAndRefusesAnythingElse)
{
    // No value in `elements` means that the text is refused as a whole. An accepted element is
    // expected as its own text without the blanks around it, and brackets, commas or escaped
    // quotes inside a string must not end it.
    const struct {
        const char *name;
        QByteArray text;
        std::optional<QList<QByteArray>> elements;
    } cases[] = {
        {"empty", " [ ]\n", QList<QByteArray>{}},
        {"one number", "[1]", QList<QByteArray>{"1"}},
        {"brackets, commas and quotes inside strings",
         R"( [ {"a":"x,]}[{","b":[1,[2]]} , "q\"],",null ] )",
         QList<QByteArray>{R"({"a":"x,]}[{","b":[1,[2]]})", R"("q\"],")", "null"}},
        {"nothing", "", std::nullopt},
        {"an object", R"({"a":1})", std::nullopt},
        {"an empty element", "[1,,2]", std::nullopt},
        {"a comma at the end", "[1,]", std::nullopt},
        {"not closed", "[1,[2]", std::nullopt},
        {"an open string", R"(["a])", std::nullopt},
        {"brackets that do not pair", "[[1}]", std::nullopt},
        {"text after it", "[1] 2", std::nullopt},
        {"a byte-order mark", "\xEF\xBB\xBF[1]", std::nullopt},
    };
    for (const auto &c : cases) {
        // The views point into c.text, which has to outlive them.
        const std::optional<QList<QByteArrayView>> got = jsonArrayElements(c.text);
        ASSERT_EQ(got.has_value(), c.elements.has_value()) << c.name;
        if (!got)
            continue;
        QList<QByteArray> texts;
        for (const QByteArrayView element : *got)
            texts.append(element.toByteArray());
        EXPECT_EQ(texts, *c.elements) << c.name;
    }
}

// Counts the values of a plain array as the history's bound does, stopping past the bound.
TEST(JsonArrayElements, CountsValuesAndStopsPastTheBound)
{
    // The numbers match one for each opening bracket or brace and one for each comma outside
    // strings. "[{},{}]" has three of the first and one of the second, hence 4. The nested row has
    // four and three, hence 7.
    const struct {
        const char *name;
        QByteArray text;
        std::size_t values;  // the fewest the text passes with
    } cases[] = {
        {"scalars", "[1,2,3]", 3},
        {"empty objects count as much as their place", "[{},{}]", 4},
        {"nested, with commas inside strings not counted", R"([[1,2],{"a":",,[{","b":[]}])", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so that the call has to clear it and cannot pass by leaving it alone.
        bool tooLarge = true;
        EXPECT_TRUE(jsonArrayElements(c.text, c.values, &tooLarge).has_value());
        EXPECT_FALSE(tooLarge);
        // One less than the fewest must fail, which pins the bound exactly and not just roughly.
        EXPECT_FALSE(jsonArrayElements(c.text, c.values - 1, &tooLarge).has_value());
        EXPECT_TRUE(tooLarge);
    }
    bool tooLarge = true;
    EXPECT_FALSE(jsonArrayElements("[1,,2]", 100, &tooLarge).has_value());
    // Malformed text is refused without the flag, so a caller can tell a broken array from one
    // that is too large.
    EXPECT_FALSE(tooLarge);
}

// An element past its own bound is stepped over, given as a null view, and counts as one value
// of the whole: the elements after it are still told apart.
TEST(JsonArrayElements, AnElementPastItsOwnBoundIsSteppedOverAndGivenNull)
{
    const QByteArray text = R"([[1,2],{"a":[1,2,3],"b":"],["},{"c":1}])";
    bool tooLarge = true;
    // The whole may hold 8 values and one element 4. By the count used above, the second element
    // has 5 by itself (two openings and three commas) and is stepped over. The entire text would
    // come to 11, past the bound of 8, which is why the call without an element bound fails below.
    const auto elements = jsonArrayElements(text, 8, &tooLarge, 4);
    ASSERT_TRUE(elements.has_value());
    EXPECT_FALSE(tooLarge);
    ASSERT_EQ(elements->size(), 3);
    EXPECT_EQ((*elements)[0], QByteArrayView("[1,2]"));
    // Null, not merely empty: this is how a caller sees that an element was there but was left
    // out, while its neighbours keep their positions.
    EXPECT_TRUE((*elements)[1].isNull());
    EXPECT_EQ((*elements)[2], QByteArrayView(R"({"c":1})"));
    // Counted whole, the same text passes the bound of the whole.
    EXPECT_FALSE(jsonArrayElements(text, 8, &tooLarge).has_value());
    EXPECT_TRUE(tooLarge);
}

// A history of millions of tiny values, at the file's size bound, is no history of text: it is
// refused before it is built, kept aside with the user told, and the new answer is saved; reading
// and saving stay within 300 MB.
TEST_F(HistoryStore, AHistoryOfMillionsOfTinyValuesIsKeptAsideWithinBoundedMemory)
{
    const QByteArray entry = R"({"id":"old","at":"2024-03-01T10:00:00.000","question":"old"})";
    // `piece` is repeated between `head` and `tail` until the file is nearly full. Some rows carry
    // a valid entry, which is expected to be lost too: here the array is refused as a whole,
    // unlike a single bad element.
    const struct {
        const char *name;
        QByteArray head, piece, tail;
    } cases[] = {
        {"22 million empty objects beside an entry", "[" + entry, ",{}", "]"},
        {"32 million zeros", "[0", ",0", "]"},
        {"deep arrays", "[" + entry, "," + QByteArray(62, '[') + QByteArray(62, ']'), "]"},
        {"one entry citing millions of empty objects",
         R"([{"id":"old","at":"2024-03-01T10:00:00.000","cited":{"0":{})", R"(,"1":{})", "}}]"},
        {"zeros behind a byte-order mark", "\xEF\xBB\xBF[0", ",0", "]"},
    };
    const QString file = AiHistory::_file(kBackup);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AiHistory::_dir()).removeRecursively();
        QDir().mkpath(AiHistory::_dir());
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.head);
            const QByteArray run = c.piece.repeated((1 << 20) / c.piece.size());
            // Stops before a run would bring the file within 4096 bytes of 64 MiB, so it is the
            // number of values that is tested and not a file that is too long. Whole runs are
            // written, so the text stays well-formed.
            while (f.size() + run.size() + c.tail.size() < (64 << 20) - 4096)
                f.write(run);
            f.write(c.tail);
        }
        const AiHistory::Read read = await(AiHistory::read(kBackup));
        EXPECT_TRUE(read.entries.isEmpty());
        EXPECT_EQ(read.keptAside, file + QStringLiteral(".unreadable"));
        await(AiHistory::add(kBackup, makeEntry(QStringLiteral("new"), QStringLiteral("2024-03-05T14:07:09.000"))));
        EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))), QStringList{QStringLiteral("new")});
        EXPECT_LT(peakResidentKiB(), 300'000'000 / 1024);
    }
}

// A number longer than any real value makes its entry unreadable wherever it stands: it is
// refused before it is read whole and the file kept aside; the longest real numbers read as
// before.
TEST_F(HistoryStore, ANumberLongerThanAnyRealValueMakesItsEntryUnreadable)
{
    const QByteArray entry = R"({"id":"a","at":"2024-03-01T10:00:00.000","question":"q"})";
    // The percent sign marks where the number goes: as a question, as the text of a citation, or
    // as an element beside a good entry.
    const QList<QByteArray> places = {
        R"([{"id":"a","at":"2024-03-01T10:00:00.000","question":%}])",
        R"([{"id":"a","at":"2024-03-01T10:00:00.000","cited":{"4":{"datetime":"2024-03-01 )"
        R"(10:00:00","text":%,"direction":"reçu"}}}])",
        "[" + entry + ",%]",
    };
    const QString file = AiHistory::_file(kBackup);
    const auto readWith = [&](const QByteArray &place, const test::JsonNumber &number) {
        QDir(AiHistory::_dir()).removeRecursively();
        QDir().mkpath(AiHistory::_dir());
        // replace works in place, so it is given a copy and the row can be used again with the
        // next number.
        writeAll(file, QByteArray(place).replace('%', number.text));
        return await(AiHistory::read(kBackup));
    };
    for (const QByteArray &place : places) {
        SCOPED_TRACE(place.toStdString());
        // Beside the entry, the number costs only its own element.
        const qsizetype kept = place.startsWith("[" + entry) ? 1 : 0;
        for (const test::JsonNumber &number : test::overlongJsonNumbers()) {
            const AiHistory::Read read = readWith(place, number);
            EXPECT_EQ(read.entries.size(), kept) << number.name;
            EXPECT_EQ(read.keptAside, file + QStringLiteral(".unreadable")) << number.name;
        }
        for (const test::JsonNumber &number : test::longRealJsonNumbers()) {
            const AiHistory::Read read = readWith(place, number);
            EXPECT_EQ(read.entries.size(), 1) << number.name;
            // A number beside the entry is read, but is no entry: the file is kept aside.
            EXPECT_EQ(read.keptAside.isEmpty(), kept == 0) << number.name;
        }
    }
}

TEST_F(HistoryStore, ALongHistoryReadInSlicesComesBackWholeAndInOrder)
{
    // Enough entries for several slices, with texts that look like the array's own syntax.
    QList<AiHistoryEntry> written;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00.000"), Qt::ISODateWithMs);
    for (int i = 0; i < 1500; ++i) {
        // The times repeat after 700 entries: numbers 5 and 705 both fall at 10:05, so the result
        // also shows what happens to equal times.
        AiHistoryEntry e = makeEntry(QStringLiteral("q%1 \"], [{\\ ,").arg(i),
                                     start.addSecs(i % 700 * 60).toString(Qt::ISODateWithMs));
        e.id = QString::number(i);
        written.append(e);
    }
    await(AiHistory::_save(kBackup, written));
    // A plain sort could swap entries of equal time, and the expected order would then not be
    // fixed.
    QList<AiHistoryEntry> expected = written;
    // Newest first; entries of the same time keep their order in the file.
    std::stable_sort(expected.begin(), expected.end(), newerThan);
    EXPECT_EQ(await(AiHistory::load(kBackup)), expected);
}

TEST_F(HistoryStore, LeftoverPartFileNeitherBreaksReadingNorWriting)
{
    const QString file = AiHistory::_file(kBackup);
    await(AiHistory::add(kBackup, makeEntry(QStringLiteral("kept"), QStringLiteral("2024-03-05T14:07:09.000"))));
    // Stands for a write that was cut off before its file was put in place.
    writeAll(file + QStringLiteral(".part"), R"([{"id":"half","at":"2024-03-0)");
    EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))), QStringList{QStringLiteral("kept")});

    await(AiHistory::add(kBackup, makeEntry(QStringLiteral("next"), QStringLiteral("2024-03-06T14:07:09.000"))));
    EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))),
              (QStringList{QStringLiteral("next"), QStringLiteral("kept")}));
    // The next save also got rid of the leftover, or it would be listed here.
    EXPECT_EQ(folderListing(), QStringList{QStringLiteral("00008030-001A.json")});
}

TEST_F(HistoryStore, RemoveDropsEveryEntryWithTheIdAndClearDeletesTheFile)
{
    const QString file = AiHistory::_file(kBackup);
    // makeEntry uses the question as the id too, so the two copies share the id "twin" and a
    // single remove must drop both.
    AiHistoryEntry twin = makeEntry(QStringLiteral("twin"), QStringLiteral("2024-03-01T10:00:00.000"));
    await(AiHistory::_save(kBackup, {makeEntry(QStringLiteral("keep"), QStringLiteral("2024-03-02T10:00:00.000")),
                                     twin, twin}));
    const QByteArray before = readAll(file);
    await(AiHistory::remove(kBackup, QStringLiteral("unknown")));
    // An id that is not there is no failure, and the contents stay the same to the byte.
    EXPECT_EQ(readAll(file), before);

    await(AiHistory::remove(kBackup, QStringLiteral("twin")));
    EXPECT_EQ(questionsOf(await(AiHistory::load(kBackup))), QStringList{QStringLiteral("keep")});

    await(AiHistory::clear(kBackup));
    EXPECT_FALSE(QFileInfo::exists(file));
    await(AiHistory::clear(kBackup));  // nothing to delete: no failure
    EXPECT_TRUE(await(AiHistory::load(kBackup)).isEmpty());
}

TEST_F(HistoryStore, OverlappingCallsRunInCallOrderAndLoseNothing)
{
    const QString other = QStringLiteral("/media/disk/backup/OTHER");
    QList<QFuture<void>> writes;
    // Odd numbers go to kBackup and even ones to the other history, 12 each. Nothing is waited for
    // inside the loop, so the calls overlap.
    for (int i = 0; i < 24; ++i) {
        const QString at = QStringLiteral("2024-03-05T14:%1:00.000").arg(i, 2, 10, QLatin1Char('0'));
        writes << AiHistory::add(i % 2 ? kBackup : other, makeEntry(QString::number(i), at));
    }
    writes << AiHistory::remove(kBackup, QStringLiteral("23"));
    // The order of the last two calls matters: removing 23 leaves 11 entries and adding it again
    // makes 12. The other way round, both would be gone and 11 would remain.
    writes << AiHistory::add(kBackup, makeEntry(QStringLiteral("23"), QStringLiteral("2024-03-05T15:00:00.000")));
    QFuture<QList<AiHistoryEntry>> seen = AiHistory::load(kBackup);  // queued behind the writes
    const QStringList mine = questionsOf(await(seen));
    // Also throws the failure of a write that went wrong, so that it cannot pass unnoticed.
    for (QFuture<void> &w : writes)
        w.waitForFinished();

    EXPECT_EQ(mine.size(), 12);
    EXPECT_EQ(mine.first(), QStringLiteral("23"));
    // Hour 15 belongs to the second "23"; the one that was removed had 14:23.
    EXPECT_EQ(await(AiHistory::load(kBackup)).first().at.time().hour(), 15);
    EXPECT_EQ(await(AiHistory::load(other)).size(), 12);
}

TEST_F(HistoryStore, UnwritableFolderFailsClearlyAndLeavesNothingBehind)
{
    // The data home is a plain file: no folder can be made below it, whoever runs the test.
    writeAll(home.dir().path(QStringLiteral("data")), "not a folder");
    const AiHistoryEntry entry = makeEntry(QStringLiteral("q"), QStringLiteral("2024-03-05T14:07:09.000"));
    EXPECT_EQ(failureOf([&] { await(AiHistory::add(kBackup, entry)); }),
              QStringLiteral("dossier impossible à créer"));
    // Reading does not fail where writing does: a folder that cannot exist counts as an empty
    // history.
    EXPECT_TRUE(await(AiHistory::load(kBackup)).isEmpty());
}

TEST_F(HistoryStore, FailedWriteKeepsThePreviousFileWhole)
{
    const QString file = AiHistory::_file(kBackup);
    await(AiHistory::add(kBackup, makeEntry(QStringLiteral("safe"), QStringLiteral("2024-03-05T14:07:09.000"))));
    const QByteArray before = readAll(file);

    // A file-size limit makes the write stop part-way, as a full disk does.
    struct rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // store can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = previous;
    // 64 bytes is less than one entry takes. Just the soft limit is lowered, so it can be raised
    // again without special rights.
    tight.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    // failureOf catches the store's exception, so the lines that put the limit and the signal
    // handler back are reached. Left in place, the limit would hit later writes of the whole
    // process.
    const QString failure = failureOf([&] {
        await(AiHistory::add(kBackup, makeEntry(QStringLiteral("lost"), QStringLiteral("2024-03-06T14:07:09.000"))));
    });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failure, QStringLiteral("écriture impossible"));
    EXPECT_EQ(readAll(file), before);
    // The part already written was removed, and no copy was kept aside, since the old file was
    // readable.
    EXPECT_EQ(folderListing(), QStringList{QStringLiteral("00008030-001A.json")});
}

TEST(HistoryWriteFailure, NamesTheCauseOfTheFailure)
{
    // A full disk and a used-up quota share one text, as do missing rights and a read-only file
    // system. EFBIG gets the general text, which is the one expected under the size limit in the
    // test above.
    const struct {
        int error;
        const char *text;
    } cases[] = {
        {ENOSPC, "disque plein"},       {EDQUOT, "disque plein"},       {EACCES, "écriture refusée"},
        {EPERM, "écriture refusée"},    {EROFS, "écriture refusée"},    {EIO, "écriture impossible"},
        {EFBIG, "écriture impossible"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(writeFailureText(c.error), QString::fromUtf8(c.text)) << c.error;
}

}  // namespace
}  // namespace lumaret::test
