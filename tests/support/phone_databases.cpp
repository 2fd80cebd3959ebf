/*
 * Builds SQLite databases laid out like a phone's, for tests that need a backup to read. A PhoneDb
 * starts from one of the schema scripts, gathers rows in memory as batches, and touches no file
 * until writeTo or addTo is called. writeTo runs the schema and the extra SQL before the inserts;
 * addTo does the same in a temporary directory and hands the resulting bytes to a FixtureBackup.
 * The free functions and the last script supply SQL that is costly to read or prepare, and turn
 * UTC times into numbers for date columns.
 */
#include "phone_databases.h"

#include "support/sqlite_writer.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace lumaret::test {

namespace schema {

// message has no chat column and attachment no message column, so a test links them by inserting
// rows in the join tables as well. guid has no default and must be unique within chat, message and
// attachment, while one id may appear in handle once per service. A handle_id left out becomes 0,
// which AUTOINCREMENT does not hand out because it counts from 1. message_date in the join is
// separate from message.date and stays 0 unless given.
const char *const sms = R"(
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL,
  country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT,
  UNIQUE (id, service));
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
  style INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT,
  service_name TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0,
  last_addressed_handle TEXT, display_name TEXT, group_id TEXT, is_filtered INTEGER DEFAULT 0,
  successful_query INTEGER, last_read_message_timestamp INTEGER DEFAULT 0);
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
  text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0,
  subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0,
  type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, error INTEGER DEFAULT 0,
  date INTEGER, date_read INTEGER, date_delivered INTEGER, is_delivered INTEGER DEFAULT 0,
  is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0,
  is_empty INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0,
  cache_has_attachments INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0,
  associated_message_guid TEXT DEFAULT NULL, thread_originator_guid TEXT DEFAULT NULL);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
  PRIMARY KEY (chat_id, message_id));
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
  created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT,
  mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0,
  user_info BLOB, transfer_name TEXT, total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0,
  hide_attachment INTEGER DEFAULT 0);
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID)
  ON DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE,
  UNIQUE(message_id, attachment_id));
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
)";

// Links between these tables, such as ZCHATSESSION and ZMEDIAITEM, are plain integers without
// foreign keys, so SQLite accepts a row that points nowhere. Z_PK is an alias of the rowid: leave
// it out and SQLite assigns one, but give it explicitly when other rows must refer to it.
const char *const whatsapp = R"(
CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZARCHIVED INTEGER, ZCONTACTABID INTEGER, ZFLAGS INTEGER, ZHIDDEN INTEGER,
  ZMESSAGECOUNTER INTEGER, ZREMOVED INTEGER, ZSESSIONTYPE INTEGER, ZUNREADCOUNT INTEGER,
  ZGROUPINFO INTEGER, ZLASTMESSAGE INTEGER, ZLASTMESSAGEDATE TIMESTAMP,
  ZCONTACTIDENTIFIER VARCHAR, ZCONTACTJID VARCHAR, ZETAG VARCHAR, ZLASTMESSAGETEXT VARCHAR,
  ZPARTNERNAME VARCHAR, ZSAVEDINPUT VARCHAR);
CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZCHILDMESSAGESDELIVEREDCOUNT INTEGER, ZDOCID INTEGER, ZENCRETRYCOUNT INTEGER, ZFILTEREDRECIPIENTCOUNT INTEGER,
  ZISFROMME INTEGER, ZMESSAGEERRORSTATUS INTEGER, ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER,
  ZSORT INTEGER, ZSPOTLIGHTSTATUS INTEGER, ZSTARRED INTEGER, ZCHATSESSION INTEGER,
  ZGROUPMEMBER INTEGER, ZLASTSESSION INTEGER, ZMEDIAITEM INTEGER, ZMESSAGEINFO INTEGER,
  ZPARENTMESSAGE INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR,
  ZMEDIASECTIONID VARCHAR, ZPHASH VARCHAR, ZPUSHNAME VARCHAR, ZSTANZAID VARCHAR, ZTEXT VARCHAR,
  ZTOJID VARCHAR);
CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZCLOUDSTATUS INTEGER, ZFILESIZE INTEGER, ZMEDIAORIGIN INTEGER, ZMOVIEDURATION INTEGER,
  ZMESSAGE INTEGER, ZASPECTRATIO FLOAT, ZHACCURACY FLOAT, ZLATITUDE FLOAT, ZLONGITUDE FLOAT,
  ZMEDIAURLDATE TIMESTAMP, ZAUTHORNAME VARCHAR, ZCOLLECTIONNAME VARCHAR, ZMEDIALOCALPATH VARCHAR,
  ZMEDIAURL VARCHAR, ZTHUMBNAILLOCALPATH VARCHAR, ZTITLE VARCHAR, ZVCARDNAME VARCHAR,
  ZVCARDSTRING VARCHAR, ZXMPPTHUMBPATH VARCHAR, ZMEDIAKEY BLOB, ZMETADATA BLOB);
CREATE INDEX ZWAMESSAGE_ZCHATSESSION_INDEX ON ZWAMESSAGE (ZCHATSESSION);
CREATE INDEX ZWAMESSAGE_ZMEDIAITEM_INDEX ON ZWAMESSAGE (ZMEDIAITEM);
)";

// TIMESTAMP gets numeric affinity in SQLite, so a ZDATE bound as 86400.0 is stored as the integer
// 86400, while 86401.5 stays a float. ZDURATION is FLOAT and reads back as a float even for whole
// seconds.
const char *const calls = R"(
CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZANSWERED INTEGER, ZCALLTYPE INTEGER, ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA BLOB,
  ZHANDLE_TYPE INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZREAD INTEGER,
  ZJUNKCONFIDENCE INTEGER, ZVERIFICATIONSTATUS INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT,
  ZADDRESS VARCHAR, ZDEVICE_ID VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZLOCATION VARCHAR,
  ZNAME VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR);
CREATE INDEX ZCALLRECORD_ZDATE_INDEX ON ZCALLRECORD (ZDATE);
)";

// ABMultiValueLabel declares no key, so the integer in label can address it only by rowid, which
// follows insertion order from 1. contactsScannedPerRow drops ABMultiValueRecordIDIndex by name;
// renaming the index here breaks that script.
const char *const contacts = R"(
CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT,
  Middle TEXT, FirstPhonetic TEXT, MiddlePhonetic TEXT, LastPhonetic TEXT, Organization TEXT,
  Department TEXT, Note TEXT, Kind INTEGER, Birthday TEXT, JobTitle TEXT, Nickname TEXT,
  Prefix TEXT, Suffix TEXT, FirstSort TEXT, LastSort TEXT, CreationDate INTEGER,
  ModificationDate INTEGER, CompositeNameFallback TEXT, ExternalIdentifier TEXT, guid TEXT);
CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,
  identifier INTEGER, label INTEGER, value TEXT, guid TEXT);
CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value));
CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);
)";

// The dates are REAL and keep fractions of a second. location_id and calendar_id are unchecked
// integers, and columns left out of an insert are NULL, apart from hidden, which becomes 0.
const char *const calendar = R"(
CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, store_id INTEGER,
  title TEXT, flags INTEGER, color TEXT, type TEXT, external_id TEXT, UUID TEXT);
CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT,
  latitude REAL, longitude REAL, item_owner_id INTEGER);
CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT,
  location_id INTEGER, description TEXT, start_date REAL, start_tz TEXT, end_date REAL,
  all_day INTEGER, calendar_id INTEGER, orig_item_id INTEGER, orig_date REAL, organizer_id INTEGER,
  status INTEGER, availability INTEGER, url TEXT, last_modified REAL, unique_identifier TEXT,
  hidden INTEGER DEFAULT 0);
)";

// A note takes two rows, one in each table, joined by ZNOTEDATA and ZNOTE; nothing enforces that
// the two numbers agree.
const char *const notes = R"(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER, ZNOTEDATA INTEGER, ZFOLDER INTEGER,
  ZACCOUNT2 INTEGER, ZCREATIONDATE1 TIMESTAMP, ZMODIFICATIONDATE1 TIMESTAMP,
  ZIDENTIFIER VARCHAR, ZSNIPPET VARCHAR, ZTITLE VARCHAR, ZTITLE1 VARCHAR, ZTITLE2 VARCHAR);
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZNOTE INTEGER, ZCRYPTOINITIALIZATIONVECTOR BLOB, ZCRYPTOTAG BLOB, ZDATA BLOB);
)";

// url is unique, so three visits to one page are one history_items row and three history_visits
// rows. visit_count, daily_visit_counts, should_recompute_derived_visit_counts and
// visit_count_score are NOT NULL without a default, so an insert that omits one of them fails. The
// redirect columns are unique too, but SQLite lets many rows hold NULL there.
const char *const safari = R"(
CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE,
  domain_expansion TEXT NULL, visit_count INTEGER NOT NULL, daily_visit_counts BLOB NOT NULL,
  weekly_visit_counts BLOB NULL, autocomplete_triggers BLOB NULL,
  should_recompute_derived_visit_counts INTEGER NOT NULL, visit_count_score INTEGER NOT NULL,
  status_code INTEGER NOT NULL DEFAULT 0);
CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,
  history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE,
  visit_time REAL NOT NULL, title TEXT NULL, load_successful BOOLEAN NOT NULL DEFAULT 1,
  http_non_get BOOLEAN NOT NULL DEFAULT 0, synthesized BOOLEAN NOT NULL DEFAULT 0,
  redirect_source INTEGER NULL UNIQUE, redirect_destination INTEGER NULL UNIQUE,
  origin INTEGER NOT NULL DEFAULT 0, generation INTEGER NOT NULL DEFAULT 0,
  attributes INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0);
CREATE INDEX history_visits__last_visit ON history_visits (history_item, visit_time DESC);
)";

// Shared by the two photo schemas, which differ in the table name. The text ends with the closing
// bracket and semicolon, so a user puts only the CREATE TABLE words in front and may append
// further statements.
#define LUMARET_ASSET_COLUMNS                                                                  \
    "(Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOMPLETE INTEGER,"             \
    " ZFAVORITE INTEGER, ZHIDDEN INTEGER, ZKIND INTEGER, ZKINDSUBTYPE INTEGER,"               \
    " ZTRASHEDSTATE INTEGER, ZHEIGHT INTEGER, ZWIDTH INTEGER, ZDATECREATED TIMESTAMP,"         \
    " ZMODIFICATIONDATE TIMESTAMP, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZDURATION FLOAT,"       \
    " ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR);"

const char *const photos = "CREATE TABLE ZASSET " LUMARET_ASSET_COLUMNS
                           "CREATE INDEX ZASSET_ZDATECREATED ON ZASSET (ZDATECREATED);";
const char *const photosLegacy = "CREATE TABLE ZGENERICASSET " LUMARET_ASSET_COLUMNS;

#undef LUMARET_ASSET_COLUMNS

}  // namespace schema

// Rows go into the newest batch when its table and columns are the same, in the same order;
// otherwise a new batch starts. Earlier batches are not searched, so the order of insertion across
// tables is kept: two chat rows, a message and another chat make three batches, not two.
void PhoneDb::insert(const QString &table, const QStringList &columns, const QVariantList &values)
{
    if (_batches.isEmpty() || _batches.last().table != table || _batches.last().columns != columns)
        _batches.append({table, columns, {}});
    // The number of values is not compared with the number of columns here; the caller has to keep
    // them equal.
    _batches.last().rows.append(values);
}

// Does not change the object, so the same rows can be written to several paths.
void PhoneDb::writeTo(const QString &path) const
{
    // The tables have to exist before the inserts run, and extra SQL may alter or replace them
    // first. Rows that the extra SQL adds therefore take the low automatic rowids.
    runSqlScript(path, _schema + _extraSql);
    QList<InsertBatch> batches;
    for (const Batch &b : _batches) {
        // One placeholder per column: for the columns guid and text the statement ends in "(guid,
        // text) VALUES (?, ?)". Names go in unquoted, so a name that needs quotes must bring its
        // own; values are bound and need no escaping.
        const QString marks = QStringList(b.columns.size(), QStringLiteral("?")).join(", ");
        batches.append({QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(b.table, b.columns.join(", "), marks),
                        b.rows});
    }
    insertBatches(path, batches);
}

QString PhoneDb::addTo(FixtureBackup &backup, const QString &domain,
                       const QString &relativePath) const
{
    // Removed with its contents when the function returns. The QFile is declared later and so is
    // destroyed first, which closes the file before its directory goes.
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/db.sqlite";
    writeTo(path);
    QFile f(path);
    // Throws rather than storing an empty file, so a test fails at the fixture and not later in
    // the reader.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture database");
    return backup.addFile(domain, relativePath, f.readAll());
}

// The recursive queries have no end of their own; LIMIT stops them at 20,000 rows. Value i belongs
// to contact i only if ABPerson was empty before, because its rowids then run from 1. ANALYZE
// comes first because SQLite refuses to create a table named sqlite_stat1 by ordinary SQL; its
// true counts are then swapped for the false ones. A nested scan visits 20,000 times 20,000, or
// 400 million, value rows.
const char *const contactsScannedPerRow =
    "DROP INDEX ABMultiValueRecordIDIndex;"
    "INSERT INTO ABPerson (First, Last) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
    "SELECT i + 1 FROM n) SELECT 'P' || i, 'Q' FROM n LIMIT 20000;"
    "INSERT INTO ABMultiValue (record_id, property, value) WITH RECURSIVE n(i) AS (SELECT 1 "
    "UNION ALL SELECT i + 1 FROM n) SELECT i, 3, '+1555' || i FROM n LIMIT 20000;"
    "ANALYZE; DELETE FROM sqlite_stat1;"
    "INSERT INTO sqlite_stat1 VALUES ('ABPerson', NULL, '1'), ('ABMultiValue', NULL, '1');";

// The script grows by one statement per level while the rows double. With rows "message", prefix
// "v" and 3 levels, v0 yields each message twice, v1 four times and v2 eight times. Zero levels
// give an empty script.
QString unionChainSql(const QString &rows, const QString &prefix, int levels)
{
    QString sql;
    // Only the base table is quoted; the view names are used bare, so prefix must be a plain
    // identifier.
    QString below = '"' + rows + '"';
    for (int level = 0; level < levels; ++level) {
        const QString view = prefix + QString::number(level);
        sql += QStringLiteral("CREATE VIEW %1 AS SELECT * FROM %2 UNION ALL SELECT * FROM %2;")
                   .arg(view, below);
        below = view;
    }
    return sql;
}

// Works in milliseconds, so finer parts are lost: 2001-01-02 00:00:01.500 UTC gives 86401.5. Times
// before 2001 come out negative, and an invalid QDateTime gives 0.
double appleSeconds(const QDateTime &utc)
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(epoch.msecsTo(utc)) / 1000.0;
}

qint64 appleNanos(const QDateTime &utc)
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Stays in integers, since a double cannot hold present-day nanosecond counts exactly.
    // 86,401,500 ms become 86,401,500,000,000; the last six digits are zero because the input has
    // no finer part.
    return epoch.msecsTo(utc) * 1000000;
}

}  // namespace lumaret::test
