/*
 * Supplies the SQL the readers prepare, the tables it names, and one query built at run time
 * around a table name. Aliases and column order are a contract with the readers: some look columns
 * up by alias, as parseSafari does with visit_time, others read by position, as MessageChats::read
 * does. Renaming an alias or moving a column therefore means changing the reader too.
 */
#include "reader_sql.h"

namespace lumaret::sql {

// A message in two chats comes back twice, and one in no chat comes back once with null chat
// columns. The reader's OrderedQuery repeats the alias m and these column aliases, so both must
// change together.
const char *const smsMessages =
    "SELECT\n"
    "    m.ROWID            AS id,\n"
    "    m.date             AS date,\n"
    "    m.text             AS text,\n"
    "    m.attributedBody   AS attributed_body,\n"
    "    m.is_from_me       AS is_from_me,\n"
    "    m.service          AS service,\n"
    "    h.id               AS handle,\n"
    "    c.display_name     AS chat_name,\n"
    "    c.chat_identifier  AS chat_id\n"
    "FROM message m\n"
    "LEFT JOIN handle h            ON m.handle_id = h.ROWID\n"
    "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
    "LEFT JOIN chat c              ON c.ROWID = cmj.chat_id\n"
    "ORDER BY m.date ASC\n";

const char *const smsMessagesWithoutChats =
    "SELECT\n"
    "    m.ROWID            AS id,\n"
    "    m.date             AS date,\n"
    "    m.text             AS text,\n"
    "    m.attributedBody   AS attributed_body,\n"
    "    m.is_from_me       AS is_from_me,\n"
    "    m.service          AS service,\n"
    "    h.id               AS handle\n"
    "FROM message m\n"
    "LEFT JOIN handle h            ON m.handle_id = h.ROWID\n"
    "ORDER BY m.date ASC\n";

// Read by position, message then chat. The reader's stable sort on message id keeps this rowid
// order among one message's chats.
const char *const smsMessageChats =
    "SELECT message_id, chat_id FROM chat_message_join ORDER BY ROWID\n";

const char *const smsChats =
    "SELECT ROWID AS id, display_name AS chat_name, chat_identifier AS chat_id FROM chat\n";

// NULL NOT LIKE yields NULL, which WHERE rejects, so coalesce is what keeps attachments with a
// null uti. The order matters: a message without text takes its placeholder from its first media
// item.
const char *const smsAttachments =
    "SELECT maj.message_id AS id, a.filename, a.mime_type, a.uti, a.transfer_name\n"
    "FROM message_attachment_join maj\n"
    "JOIN attachment a ON a.ROWID = maj.attachment_id\n"
    "WHERE a.filename IS NOT NULL\n"
    "  AND a.filename NOT LIKE '%.pluginPayloadAttachment'\n"
    "  AND coalesce(a.uti, '') NOT LIKE 'dyn.%'\n"
    "ORDER BY maj.message_id, a.ROWID\n";

const char *const whatsappMessages =
    "SELECT\n"
    "    m.ZMESSAGEDATE AS date,\n"
    "    m.ZTEXT        AS text,\n"
    "    m.ZISFROMME    AS is_from_me,\n"
    "    m.ZFROMJID     AS from_jid,\n"
    "    m.ZTOJID       AS to_jid,\n"
    "    s.ZPARTNERNAME AS partner_name,\n"
    "    s.ZCONTACTJID  AS chat_jid,\n"
    "    m.ZMESSAGETYPE AS type,\n"
    "    mi.ZMEDIALOCALPATH AS media_path,\n"
    "    mi.ZMOVIEDURATION  AS media_duration\n"
    "FROM ZWAMESSAGE m\n"
    "LEFT JOIN ZWACHATSESSION s ON m.ZCHATSESSION = s.Z_PK\n"
    "LEFT JOIN ZWAMEDIAITEM mi  ON m.ZMEDIAITEM = mi.Z_PK\n"
    "ORDER BY m.ZMESSAGEDATE ASC\n";

const char *const calls =
    "SELECT\n"
    "    ZDATE       AS date,\n"
    "    ZDURATION   AS duration,\n"
    "    ZORIGINATED AS originated,\n"
    "    ZANSWERED   AS answered,\n"
    "    ZADDRESS    AS address,\n"
    "    ZSERVICE_PROVIDER AS provider\n"
    "FROM ZCALLRECORD\n"
    "ORDER BY ZDATE ASC\n";

// One row per value: two phones and an email give three rows with the same id, and a person
// without values gives one row with null value and property. Namesakes tie in the sort, so id
// tells their rows apart.
const char *const contacts =
    "SELECT\n"
    "    p.ROWID                    AS id,\n"
    "    p.First                    AS first,\n"
    "    p.Last                     AS last,\n"
    "    p.Organization             AS org,\n"
    "    mv.value                   AS value,\n"
    "    mv.property                AS property\n"
    "FROM ABPerson p\n"
    "LEFT JOIN ABMultiValue mv ON mv.record_id = p.ROWID\n"
    "ORDER BY p.Last, p.First\n";

const char *const calendarEvents =
    "SELECT\n"
    "    ci.summary       AS title,\n"
    "    ci.start_date    AS start_date,\n"
    "    ci.end_date      AS end_date,\n"
    "    ci.all_day       AS all_day,\n"
    "    l.title          AS location,\n"
    "    cal.title        AS calendar\n"
    "FROM CalendarItem ci\n"
    "LEFT JOIN Location l ON ci.location_id = l.ROWID\n"
    "LEFT JOIN Calendar cal ON ci.calendar_id = cal.ROWID\n"
    "ORDER BY ci.start_date DESC\n";

// The cast compares as an integer whatever type was bound: the text '12' finds row 12, and a null
// stays null and matches nothing.
const char *const noteData =
    "SELECT ZDATA AS data FROM ZICNOTEDATA WHERE ROWID = CAST(?1 AS INTEGER)\n";

const char *const safariVisits =
    "SELECT\n"
    "    v.visit_time AS visit_time,\n"
    "    v.title      AS title,\n"
    "    i.url        AS url,\n"
    "    i.visit_count AS visit_count\n"
    "FROM history_visits v\n"
    "LEFT JOIN history_items i ON v.history_item = i.ROWID\n"
    "ORDER BY v.visit_time DESC\n";

// The left join keeps a titled row that has no data; its data and dataRow are then null.
const char *const notes =
    "SELECT\n"
    "    n.ZTITLE1            AS title,\n"
    "    n.ZMODIFICATIONDATE1 AS modified,\n"
    "    n.ZCREATIONDATE1     AS created,\n"
    "    n.ZISPASSWORDPROTECTED AS locked,\n"
    "    d.ZDATA              AS data,\n"
    "    d.ROWID              AS dataRow\n"
    "FROM ZICCLOUDSYNCINGOBJECT n\n"
    "LEFT JOIN ZICNOTEDATA d ON d.ZNOTE = n.Z_PK\n"
    "WHERE n.ZTITLE1 IS NOT NULL OR d.ZDATA IS NOT NULL\n"
    "ORDER BY n.ZMODIFICATIONDATE1 DESC\n";

// Separate from notes because naming a column the table lacks makes the whole prepare fail.
// Without locked the later columns shift: data is column 4 in notes and 3 here, so look it up by
// alias.
const char *const notesWithoutLock =
    "SELECT\n"
    "    n.ZTITLE1            AS title,\n"
    "    n.ZMODIFICATIONDATE1 AS modified,\n"
    "    n.ZCREATIONDATE1     AS created,\n"
    "    d.ZDATA              AS data,\n"
    "    d.ROWID              AS dataRow\n"
    "FROM ZICCLOUDSYNCINGOBJECT n\n"
    "LEFT JOIN ZICNOTEDATA d ON d.ZNOTE = n.Z_PK\n"
    "WHERE n.ZTITLE1 IS NOT NULL OR d.ZDATA IS NOT NULL\n"
    "ORDER BY n.ZMODIFICATIONDATE1 DESC\n";

// These lists are built during static initialisation, unlike the query pointers, so a global in
// another source file must not read them from its own initialiser.
const QList<const char *> smsTables = {"message", "handle", "chat_message_join", "chat",
                                        "message_attachment_join", "attachment"};
const QList<const char *> whatsappTables = {"ZWAMESSAGE", "ZWACHATSESSION", "ZWAMEDIAITEM"};
const QList<const char *> callTables = {"ZCALLRECORD"};
const QList<const char *> contactTables = {"ABPerson", "ABMultiValue"};
const QList<const char *> calendarTables = {"CalendarItem", "Location", "Calendar"};
const QList<const char *> noteTables = {"ZICCLOUDSYNCINGOBJECT", "ZICNOTEDATA"};
const QList<const char *> safariTables = {"history_visits", "history_items"};
const QList<const char *> photoTables = {"ZASSET", "ZGENERICASSET"};

QString photoAssets(const char *table)
{
    // A bound parameter cannot stand for a table name, so the name is joined into the text
    // unquoted. Pass only a name from photoTables.
    return QStringLiteral(
               "SELECT\n"
               "    ZFILENAME      AS filename,\n"
               "    ZDIRECTORY     AS dir,\n"
               "    ZDATECREATED   AS created,\n"
               "    ZKIND          AS kind,\n"
               "    ZWIDTH         AS width,\n"
               "    ZHEIGHT        AS height,\n"
               "    ZFAVORITE      AS favorite,\n"
               "    ZLATITUDE      AS lat,\n"
               "    ZLONGITUDE     AS lon\n"
               "FROM ") +
           QLatin1String(table) + QStringLiteral("\nORDER BY ZDATECREATED DESC\n");
}

}  // namespace lumaret::sql
