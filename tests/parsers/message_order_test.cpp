// The message readers return their rows in exactly the order of their queries' ORDER BY, ties
// included, however the rows are stepped: many equal dates, integer and real dates that are
// equal, missing dates, messages in several chats, rowids out of date order, and layouts that the
// parallel reading does not cover.
#include "parsers/ordered_scan.h"
#include "parsers/reader_sql.h"
#include "parsers/sms.h"
#include "parsers/whatsapp.h"
#include "reader_backup.h"
#include "services/base/sqlite_db.h"
#include "support/phone_databases.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <limits>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// More rows than one range of the parallel reading holds, so that several ranges meet.
constexpr int kMessages = 40000;

}  // namespace

struct OrderCase {
    const char *name;
    const char *extraSql;  // run after the schema
    bool textDates;        // a few dates stored as text
};

namespace {

const OrderCase kCases[] = {
    {"as phones store them", "", false},
    {"with an index on the date", "CREATE INDEX test_by_date ON %1(%2);", false},
    {"with some dates stored as text", "", true},
};

// A date drawn from few values, so that many rows tie: integers, equal reals, nulls, negatives.
QVariant tiedDate(QRandomGenerator &rng, bool textDates)
{
    const int pick = int(rng.bounded(100));
    if (pick < 5)
        return QVariant();
    if (pick < 8)
        return qint64(-1000 - pick);
    if (textDates && pick < 10)
        return QStringLiteral("t%1").arg(pick);  // not a number, so it stays text
    const qint64 base = 700000000 + qint64(rng.bounded(60)) * 1000;
    return pick < 30 ? QVariant(double(base)) : QVariant(base);
}

QList<int> shuffledIds(QRandomGenerator &rng)
{
    QList<int> ids;
    for (int i = 1; i <= kMessages; ++i)
        ids.append(i);
    for (qsizetype i = ids.size() - 1; i > 0; --i)
        ids.swapItemsAt(i, qsizetype(rng.bounded(int(i + 1))));
    return ids;
}

// (text, conversation) of every row of sql on the database at path, in SQLite's order.
QList<QPair<QString, QString>> queryOrder(const QString &path, const char *sql, const char *key)
{
    const SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare(sql);
    const int text = st.column("text"), conv = st.column(key);
    QList<QPair<QString, QString>> out;
    while (st.next())
        out.append({st.text(text), st.isNull(conv) ? QStringLiteral("?") : st.text(conv)});
    return out;
}

}  // namespace

class MessageOrder : public testing::TestWithParam<OrderCase> {
protected:
    QString extraSql(const char *table, const char *column) const
    {
        const QString sql = QString::fromLatin1(GetParam().extraSql);
        return sql.isEmpty() ? sql : sql.arg(QLatin1String(table), QLatin1String(column));
    }
};

TEST_P(MessageOrder, SmsRowsComeInTheQueryOrder)
{
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.addSql(extraSql("message", "date"));
    QRandomGenerator rng(7);
    for (int c = 1; c <= 30; ++c) {
        db.insert("handle", {"ROWID", "id", "service"}, {c, QStringLiteral("h%1").arg(c), "SMS"});
        db.insert("chat", {"ROWID", "guid", "display_name"}, {c, QStringLiteral("c%1").arg(c), QStringLiteral("chat%1").arg(c)});
    }
    for (const int id : shuffledIds(rng)) {
        const int handle = int(rng.bounded(31));  // 0: no handle
        db.insert("message", {"ROWID", "guid", "text", "date", "handle_id"},
                  {id, QStringLiteral("g%1").arg(id), QStringLiteral("m%1").arg(id),
                   tiedDate(rng, GetParam().textDates), handle});
        const int chats = int(rng.bounded(3));  // none, one, or two chats
        for (int k = 0; k < chats; ++k)
            db.insert("chat_message_join", {"chat_id", "message_id"}, {1 + (id + k * 7) % 30, id});
    }
    db.writeTo(b.tmp.path("sms.db"));
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");

    auto expected = queryOrder(b.tmp.path("sms.db"), sql::smsMessages, "chat_name");
    const auto rows = b.read(parseSms);
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (expected[i].second == u"?")  // no chat: the handle names the conversation
            expected[i].second = rows[i].handle.isEmpty() ? QStringLiteral("?") : rows[i].handle.str();
        ASSERT_EQ(rows[i].text, expected[i].first) << "row " << i;
        ASSERT_EQ(rows[i].contact, expected[i].second) << "row " << i;
    }
}

TEST_P(MessageOrder, WhatsappRowsComeInTheQueryOrder)
{
    ReaderBackup b;
    PhoneDb db(schema::whatsapp);
    db.addSql(extraSql("ZWAMESSAGE", "ZMESSAGEDATE"));
    QRandomGenerator rng(11);
    for (int c = 1; c <= 20; ++c)
        db.insert("ZWACHATSESSION", {"Z_PK", "ZPARTNERNAME"}, {c, QStringLiteral("chat%1").arg(c)});
    for (const int id : shuffledIds(rng)) {
        db.insert("ZWAMESSAGE", {"Z_PK", "ZTEXT", "ZMESSAGEDATE", "ZCHATSESSION"},
                  {id, QStringLiteral("w%1").arg(id), tiedDate(rng, GetParam().textDates),
                   1 + int(rng.bounded(20))});
    }
    db.writeTo(b.tmp.path("wa.sqlite"));
    db.addTo(b.fixture, phone::whatsappDomain, phone::whatsappPath);

    const auto expected = queryOrder(b.tmp.path("wa.sqlite"), sql::whatsappMessages, "partner_name");
    const auto rows = b.read(parseWhatsapp);
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].text, expected[i].first) << "row " << i;
        ASSERT_EQ(rows[i].chat, expected[i].second) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MessageOrder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OrderCase> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

// Rowids spread over the whole 64-bit range (a hostile database) are read in a bounded number of
// ranges, in the query's order.
TEST(MessageOrderRanges, FarApartRowidsStayFewRanges)
{
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.insert("handle", {"ROWID", "id", "service"}, {1, "h1", "SMS"});
    const qint64 ids[] = {std::numeric_limits<qint64>::min(), -5, 0, 7,
                          std::numeric_limits<qint64>::max()};
    qint64 date = 700000500;
    for (const qint64 id : ids) {
        db.insert("message", {"ROWID", "guid", "text", "date", "handle_id"},
                  {id, QStringLiteral("g%1").arg(id), QStringLiteral("m%1").arg(id), date, 1});
        date -= 100;  // newest rowid first: the sort has work to do
    }
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");
    const auto rows = b.read(parseSms);
    QStringList texts;
    for (const SmsRow &r : rows)
        texts << r.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("m%1").arg(std::numeric_limits<qint64>::max()),
                                  "m7", "m0", "m-5",
                                  QStringLiteral("m%1").arg(std::numeric_limits<qint64>::min())}));
}

// A tie column named with a double quote (names come from the phone's own index) stays one
// quoted identifier in the ranged query.
TEST(MessageOrderRanges, TieColumnNamesAreQuoted)
{
    TempDir tmp;
    const QString path = tmp.path("t.sqlite");
    runSqlScript(path, "CREATE TABLE t (x INTEGER, \"a\"\"b\" INTEGER); INSERT INTO t VALUES (1, 2);");
    const OrderedQuery q{"SELECT\n    m.x AS x\nFROM t m\nORDER BY m.x ASC\n", "m", "t", {"x"}};
    RangePlan plan;
    plan.tieColumns = {"a\"b"};
    plan.descending = {false};
    const SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare(rangedSql(q, plan, 1, 1).constData());
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integer(st.column("_scan_tie0")), 2);
    EXPECT_EQ(st.integer(st.column("x")), 1);
}

// Damaged pages met while the ranges are stepped fail the reader with SQLite's own failure, as
// stepping the query as written does, so that the category records it.
TEST(MessageOrderRanges, DamagedPagesFailAsTheQueryDoes)
{
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.insert("handle", {"ROWID", "id", "service"}, {1, "h1", "SMS"});
    for (int id = 1; id <= kMessages; ++id) {
        db.insert("message", {"ROWID", "guid", "text", "date", "handle_id"},
                  {id, QStringLiteral("g%1").arg(id), QStringLiteral("message %1 ").arg(id).repeated(4),
                   700000000 + id, 1});
    }
    const QString path = b.tmp.path("sms.db");
    db.writeTo(path);
    // Damage the page that holds one message's text: a leaf of the message table, which every
    // way of reading the messages meets.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 at = file.readAll().indexOf("message 20000 message 20000");
    ASSERT_GT(at, 0);
    file.seek(at / 4096 * 4096);
    file.write(QByteArray(4096, '\xFF'));
    file.close();
    const auto damaged = [](const SqliteError &e) { return (e.code() & 0xff) == 11; };

    bool queryFailed = false;
    try {
        queryOrder(path, sql::smsMessages, "chat_name");
    } catch (const SqliteError &e) {
        queryFailed = damaged(e);
    }
    ASSERT_TRUE(queryFailed) << "the damage must be where the query reads";
    QFile damagedFile(path);
    ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly));
    b.fixture.addFile("HomeDomain", "Library/SMS/sms.db", damagedFile.readAll());
    try {
        b.read(parseSms);
        ADD_FAILURE() << "a damaged database read as if whole";
    } catch (const SqliteError &e) {
        EXPECT_TRUE(damaged(e)) << e.code();
    }
}
