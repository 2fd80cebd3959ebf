// The message readers give the same records in the same order whatever indexes the phone's
// databases carry (backups come from older phones, damaged or partial databases, other apps'
// stores), and read them in rowid ranges even where a join has no index of its own to search.
#include "parsers/ordered_scan.h"
#include "parsers/reader_sql.h"
#include "parsers/sms.h"
#include "parsers/whatsapp.h"
#include "reader_backup.h"
#include "services/base/sqlite_db.h"
#include "support/phone_databases.h"
#include "support/sample_backup.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace lumaret;
using namespace lumaret::test;

namespace {
namespace schemas {

// More messages than one range of the parallel reading holds, so that several ranges meet.
constexpr int kSchemaMessages = 12000;

struct SchemaCase {
    const char *name;
    MessageIndexes indexes;
    const char *smsSql;       // run after the indexes
    const char *whatsappSql;  // likewise
    qint64 rowidStride;       // message rowids are 1, 2, 3... times this
    bool joinSearched;        // whether sms.db's join as written may be read in ranges
};

const SchemaCase kSchemas[] = {
    {"phones indexes", MessageIndexes::Phone, "", "", 1, true},
    {"primary keys only", MessageIndexes::Bare, "", "", 1, false},
    {"join indexed by chat then message only", MessageIndexes::Bare,
     "DROP TABLE chat_message_join;"
     "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER,"
     " message_date INTEGER DEFAULT 0);"
     "CREATE INDEX chat_message_join_idx_chat_message ON chat_message_join(chat_id, message_id);",
     "", 1, false},
    {"date indexes", MessageIndexes::Sample, "CREATE INDEX message_idx_date ON message(date);",
     "CREATE INDEX Z_WAMessage_byMessageDateIndex ON ZWAMESSAGE (ZMESSAGEDATE);", 1, true},
    {"date indexes without join indexes", MessageIndexes::Bare,
     "CREATE INDEX message_idx_date ON message(date);",
     "CREATE INDEX Z_WAMessage_byMessageDateIndex ON ZWAMESSAGE (ZMESSAGEDATE);", 1, false},
    {"rowids far apart", MessageIndexes::Phone, "", "", 100000000000LL, true},
    {"rowids far apart without indexes", MessageIndexes::Bare, "", "", 100000000000LL, false},
};

// Messages of one date keep the order SQLite gives them, which follows the index it walks (the
// phone's index on the handle, for one): here each message has a date of its own, out of rowid
// order, stored as an integer or a real, negative for a few; one has none.
QVariant dateOf(int n)
{
    if (n == kSchemaMessages / 2)
        return QVariant();
    const qint64 date = n % 7 == 0 ? -1000 - n : 700000000 + qint64(n * 7919 % kSchemaMessages) * 1000;
    return n % 3 == 0 ? QVariant(double(date)) : QVariant(date);
}

// The same messages under every schema: shuffled rowids, messages in no chat, in one
// or in two (the second chat's join row sometimes added first), join rows naming a chat that does
// not exist or none.
void writeSms(ReaderBackup &b, const SchemaCase &c)
{
    PhoneDb db(schema::sms);
    db.addSql(messageIndexSql(c.indexes, true) + QString::fromLatin1(c.smsSql));
    QRandomGenerator rng(17);
    for (int i = 1; i <= 30; ++i) {
        db.insert("handle", {"ROWID", "id", "service"}, {i, QStringLiteral("h%1").arg(i), "SMS"});
        db.insert("chat", {"ROWID", "guid", "display_name", "chat_identifier"},
                  {i, QStringLiteral("c%1").arg(i), i % 3 ? QStringLiteral("chat%1").arg(i) : QString(""),
                   QStringLiteral("id%1").arg(i)});
    }
    QList<int> order;
    for (int i = 1; i <= kSchemaMessages; ++i)
        order.append(i);
    for (qsizetype i = order.size() - 1; i > 0; --i)
        order.swapItemsAt(i, qsizetype(rng.bounded(int(i + 1))));
    for (const int n : order) {
        const qint64 id = n * c.rowidStride;
        db.insert("message", {"ROWID", "guid", "text", "date", "handle_id", "is_from_me"},
                  {id, QStringLiteral("g%1").arg(n), QStringLiteral("m%1").arg(n), dateOf(n),
                   int(rng.bounded(31)), n % 2});
        const int pick = int(rng.bounded(20));
        QList<QVariant> chats;
        if (pick == 0)
            chats = {99};  // no such chat
        else if (pick == 1)
            chats = {QVariant()};
        else if (pick < 5)
            chats = {1 + (n + 11) % 30, 1 + n % 30};
        else if (pick < 18)
            chats = {1 + n % 30};
        for (const QVariant &chat : chats)
            db.insert("chat_message_join", {"chat_id", "message_id"}, {chat, id});
    }
    db.writeTo(b.tmp.path("sms.db"));
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");
}

void writeWhatsapp(ReaderBackup &b, const SchemaCase &c)
{
    PhoneDb db(schema::whatsapp);
    db.addSql(messageIndexSql(c.indexes, false) + QString::fromLatin1(c.whatsappSql));
    QRandomGenerator rng(19);
    for (int i = 1; i <= 20; ++i) {
        db.insert("ZWACHATSESSION", {"Z_PK", "ZPARTNERNAME", "ZCONTACTJID"},
                  {i, QStringLiteral("chat%1").arg(i), QStringLiteral("33612%1@s.whatsapp.net").arg(100000 + i)});
    }
    for (int n = kSchemaMessages; n >= 1; --n) {
        db.insert("ZWAMESSAGE", {"Z_PK", "ZTEXT", "ZMESSAGEDATE", "ZCHATSESSION", "ZISFROMME"},
                  {n * c.rowidStride, QStringLiteral("w%1").arg(n), dateOf(n),
                   int(rng.bounded(22)), n % 3 == 0 ? 1 : 0});
    }
    db.writeTo(b.tmp.path("wa.sqlite"));
    db.addTo(b.fixture, phone::whatsappDomain, phone::whatsappPath);
}

template <typename Row>
QStringList records(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows) {
        QStringList parts;
        for (const auto &[key, value] : r.fields())
            parts << key + '=' + value.toString();
        out << parts.join(" | ");
    }
    return out;
}

struct Read {
    QStringList sms, whatsapp;
    bool joinInRanges = false, smsInRanges = false, whatsappInRanges = false;
};

Read readUnder(const SchemaCase &c)
{
    ReaderBackup b;
    writeSms(b, c);
    writeWhatsapp(b, c);
    Read out;
    out.sms = records(b.read(parseSms));
    out.whatsapp = records(b.read(parseWhatsapp));
    const SqliteDb sms = SqliteDb::openReadOnly(b.tmp.path("sms.db"));
    const OrderedQuery joined{sql::smsMessages, "m", "message", {"date"}};
    const OrderedQuery alone{sql::smsMessagesWithoutChats, "m", "message", {"date"}};
    out.joinInRanges = parallelRanges(sms, joined, 100).has_value();
    out.smsInRanges = out.joinInRanges || parallelRanges(sms, alone, 100).has_value();
    const SqliteDb wa = SqliteDb::openReadOnly(b.tmp.path("wa.sqlite"));
    const OrderedQuery messages{sql::whatsappMessages, "m", "ZWAMESSAGE", {"date"}};
    out.whatsappInRanges = parallelRanges(wa, messages, 100).has_value();
    return out;
}

}  // namespace schemas
}  // namespace

TEST(MessageSchemas, EveryIndexLayoutGivesTheSameRecordsReadInRanges)
{
    using namespace schemas;
    const Read phones = readUnder(kSchemas[0]);
    ASSERT_GT(phones.sms.size(), kSchemaMessages);  // messages in two chats give two records
    ASSERT_EQ(phones.whatsapp.size(), kSchemaMessages);
    for (const SchemaCase &c : kSchemas) {
        SCOPED_TRACE(c.name);
        const Read read = readUnder(c);
        EXPECT_EQ(read.joinInRanges, c.joinSearched);
        EXPECT_TRUE(read.smsInRanges);
        EXPECT_TRUE(read.whatsappInRanges);
        ASSERT_EQ(read.sms.size(), phones.sms.size());
        for (qsizetype i = 0; i < read.sms.size(); ++i)
            ASSERT_EQ(read.sms[i], phones.sms[i]) << "SMS record " << i;
        ASSERT_EQ(read.whatsapp.size(), phones.whatsapp.size());
        for (qsizetype i = 0; i < read.whatsapp.size(); ++i)
            ASSERT_EQ(read.whatsapp[i], phones.whatsapp[i]) << "WhatsApp record " << i;
    }
}

// A join whose plan would rebuild an automatic index for every range, or walk a joined table
// for every row, is never read in ranges; key and whole-index searches are.
TEST(MessageSchemas, OnlySearchesOfBoundedCostAreReadInRanges)
{
    struct Case {
        const char *name;
        const char *schema;  // beside o (id, d, j)
        bool inRanges;
    };
    const Case cases[] = {
        {"primary key search", "CREATE TABLE j (k INTEGER PRIMARY KEY, y INTEGER, v TEXT);", true},
        {"index searched on all its columns",
         "CREATE TABLE j (k INTEGER, y INTEGER, v TEXT); CREATE INDEX j_k ON j(k);", true},
        {"no index: an automatic one per range", "CREATE TABLE j (k INTEGER, y INTEGER, v TEXT);",
         false},
        {"index searched on its first column: ties by its second",
         "CREATE TABLE j (k INTEGER, y INTEGER, v TEXT); CREATE INDEX j_ky ON j(k, y);", false},
        {"date index walked forwards",
         "CREATE TABLE j (k INTEGER PRIMARY KEY, y INTEGER, v TEXT); CREATE INDEX o_d ON o(d);",
         true},
        {"date index walked backwards",
         "CREATE TABLE j (k INTEGER PRIMARY KEY, y INTEGER, v TEXT); CREATE INDEX o_d ON o(d DESC);",
         false},
    };
    const char *query = "SELECT\n    m.d AS d, j.v AS v\nFROM o m\nLEFT JOIN j ON j.k = m.j\n"
                        "ORDER BY m.d ASC\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const QString path = tmp.path("t.sqlite");
        QString sql = QStringLiteral("CREATE TABLE o (id INTEGER PRIMARY KEY, d INTEGER, j INTEGER);") +
                      QString::fromLatin1(c.schema);
        for (int i = 1; i <= 2000; ++i)
            sql += QStringLiteral("INSERT INTO o VALUES (%1, %2, %3);").arg(i).arg(i % 50).arg(i % 70);
        for (int i = 1; i <= 70; ++i)
            sql += QStringLiteral("INSERT INTO j (k, y, v) VALUES (%1, %2, 'v');").arg(i).arg(i % 3);
        runSqlScript(path, sql);
        const SqliteDb db = SqliteDb::openReadOnly(path);
        EXPECT_EQ(parallelRanges(db, OrderedQuery{query, "m", "o", {"d"}}, 10).has_value(),
                  c.inRanges);
    }
}

// Join rows that the query matches only by converting them (ids stored as text in a column
// without a type) cannot be looked up by number: the query as written reads those messages, and
// every message keeps its chat.
TEST(MessageSchemas, JoinRowsMatchedByConversionAreLeftToTheQuery)
{
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.addSql(messageIndexSql(MessageIndexes::Bare, true) +
              QStringLiteral("DROP TABLE chat_message_join;"
                             "CREATE TABLE chat_message_join (chat_id, message_id);"));
    db.insert("handle", {"ROWID", "id", "service"}, {1, "h1", "SMS"});
    for (int c = 1; c <= 3; ++c)
        db.insert("chat", {"ROWID", "guid", "display_name"}, {c, QStringLiteral("c%1").arg(c), QStringLiteral("chat%1").arg(c)});
    for (int n = 1; n <= 5000; ++n) {
        db.insert("message", {"ROWID", "guid", "text", "date", "handle_id"},
                  {n, QStringLiteral("g%1").arg(n), QStringLiteral("m%1").arg(n), 700000000 + (n * 7) % 5000, 1});
        db.insert("chat_message_join", {"chat_id", "message_id"},
                  {QString::number(1 + n % 3), n % 2 ? QVariant(QString::number(n)) : QVariant(n)});
    }
    db.writeTo(b.tmp.path("sms.db"));
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");
    const auto rows = b.read(parseSms);
    ASSERT_EQ(rows.size(), 5000);
    for (const SmsRow &r : rows) {
        const int n = r.text.mid(1).toInt();
        ASSERT_EQ(r.contact, QStringLiteral("chat%1").arg(1 + n % 3)) << r.text.toStdString();
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const int before = rows[i - 1].text.mid(1).toInt(), n = rows[i].text.mid(1).toInt();
        ASSERT_LT(before * 7 % 5000, n * 7 % 5000) << "by date";
    }
}
