/*
 * Reads a backup's chat database into message rows. The database is located and opened, its domain
 * is indexed in the manifest, and an ordered query hands blocks of rows to convert(), which runs
 * on several threads and resolves media paths through that manifest. Texts repeated between rows
 * are shared in two steps: first through the pool given to convert(), then through one pool for
 * the whole read. The domain's index is dropped again whether the read succeeds or fails.
 */
#include "whatsapp.h"
#include "parsers/reader_sql.h"

#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/ordered_scan.h"
#include "parsers/media.h"
#include "parsers/string_pool.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

#include <QRegularExpression>

namespace lumaret {

namespace {

// Column numbers inside a captured block; the date, which orders the messages, comes first.
enum WhatsappCol {
    // These numbers index the column names listed in readMessages(), so both lists must keep the
    // same order.
    WaDate,
    WaText,
    WaFromMe,
    WaFromJid,
    WaToJid,
    WaPartner,
    WaChatJid,
    WaType,
    WaMediaPath,
    WaDuration
};

QString chatKey(const RowBatch &b, qsizetype r)
{
    // Only a null cell moves on to the next column, so a partner name wins over the jids. Whatever
    // is taken loses its part from the first "@" on.
    for (int col : {WaPartner, WaChatJid, WaFromJid, WaToJid}) {
        if (b.isNull(r, col))
            continue;
        const QString v = b.text(r, col);
        const qsizetype at = v.indexOf(QLatin1Char('@'));
        return at < 0 ? v : v.left(at);
    }
    return QStringLiteral("?");
}

std::optional<QString> userNumber(const QString &jid)
{
    // One-to-one chats use the user server; groups, broadcasts and business ids do not.
    static const QRegularExpression re(QStringLiteral("^([0-9]{6,15})@s\\.whatsapp\\.net$"));
    const auto m = re.match(jid);
    if (!m.hasMatch())
        return std::nullopt;
    // The capture holds the digits alone: a user jid starting with 15550100 gives "+15550100".
    return QStringLiteral("+") + m.captured(1);
}

MediaItem _media(Manifest &manifest, const QString &domain, const QString &kind,
                 const RowBatch &b, qsizetype r)
{
    const QString mp = b.text(r, WaMediaPath);
    MediaItem m;
    m.kind = kind;
    // A path the manifest does not resolve leaves the item's path empty; the extension and name
    // below still come from the path stored in the database.
    if (!mp.isEmpty())
        m.path = manifest.filePath(domain, QStringLiteral("Message/") + mp, true).value_or(QString());
    m.ext = usableExt(fileExt(mp));
    m.name = lastComponent(mp);
    const auto type = b.type(r, WaDuration);
    if (type == SqlStatement::Type::Integer || type == SqlStatement::Type::Real) {
        const double d = b.real(r, WaDuration);
        // A zero or negative duration leaves the field unset, as a null or text cell does.
        if (d > 0)
            m.duration = d;
    }
    return m;
}

// Turns one block of result rows into records. Runs on several threads at once.
void convert(Manifest &manifest, const QString &domain, const RowBatch &b, StringPool &pool,
             QList<WhatsappRow> &rows, std::vector<qint32> &from)
{
    for (qsizetype r = 0; r < b.size(); ++r) {
        QString text = trimText(b.text(r, WaText));
        const QString kind = b.type(r, WaType) == SqlStatement::Type::Integer
                                 ? whatsappMediaKind(b.integer(r, WaType))
                                 : QString();
        // A row with neither text nor a known media kind yields no record; one with media alone
        // gets a placeholder text.
        if (text.isEmpty() && kind.isEmpty())
            continue;
        if (text.isEmpty())
            text = mediaPlaceholder(kind);

        WhatsappRow row;
        row.datetime = appleStamp(b.value(r, WaDate));
        row.direction = messageDirection(b.isOne(r, WaFromMe));
        row.chat = pool.intern(chatKey(b, r));
        if (auto number = userNumber(b.text(r, WaChatJid)))
            row.number = pool.intern(*number);
        row.text = text;
        if (!kind.isEmpty())
            row.media = {_media(manifest, domain, kind, b, r)};
        rows.append(std::move(row));
        // Records the source row of each record, because skipped rows shift the positions: if row
        // 1 of three is dropped, "from" holds 0 and 2.
        from.push_back(qint32(r));
    }
}

QList<WhatsappRow> readMessages(Manifest &manifest, const QString &domain, const SqliteDb &db)
{
    const OrderedQuery query{sql::whatsappMessages, "m", "ZWAMESSAGE",
                             {"date", "text", "is_from_me", "from_jid", "to_jid", "partner_name",
                              "chat_jid", "type", "media_path", "media_duration"}};
    StringPool shared;
    return readOrdered<WhatsappRow>(
        db, query, rowCountHint(db, "ZWAMESSAGE"),
        [&manifest, &domain](const RowBatch &b, StringPool &pool, QList<WhatsappRow> &rows,
                             std::vector<qint32> &from) {
            convert(manifest, domain, b, pool, rows, from);
        },
        [&shared](WhatsappRow &row) {
            // Blocks converted on different threads use separate pools, so equal chats can arrive
            // as separate copies; this pool brings them down to one.
            row.chat = shared.intern(row.chat);
            if (row.number)
                row.number = shared.intern(*row.number);
        });
}

}  // namespace

QString whatsappMediaKind(qint64 type)
{
    switch (type) {
    case 1:
    case 15: return QStringLiteral("image");
    case 2:
    case 11: return QStringLiteral("video");
    case 3: return QStringLiteral("audio");
    case 8: return QStringLiteral("file");
    // With no kind, convert() keeps the row only if it has text, and attaches no media.
    default: return {};
    }
}

QList<WhatsappRow> parseWhatsapp(Manifest &manifest)
{
    const auto found = locateDatabaseLike(manifest, QStringLiteral("%ChatStorage.sqlite"),
                                          QStringLiteral("AppDomainGroup-group.net.whatsapp.%"));
    if (!found)
        return {};
    const BackupFile &file = *found;
    // Opened outside the try block, so a failure here reaches the caller instead of becoming an
    // empty list.
    const SqliteDb db = openRo(manifest.local(file.path), sql::whatsappTables);
    manifest.indexDomain(file.domain);
    QList<WhatsappRow> rows;
    try {
        rows = readMessages(manifest, file.domain, db);
    } catch (...) {
        // The index is dropped before rethrowIfDamaged(), which may leave by exception; that call
        // needs the exception still being handled, so it stays inside the catch.
        manifest.forgetDomain(file.domain);
        rethrowIfDamaged();
        return {};
    }
    manifest.forgetDomain(file.domain);
    return rows;
}

}  // namespace lumaret
