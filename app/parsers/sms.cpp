#include "sms.h"
#include "parsers/reader_sql.h"

#include "parsers/cells.h"
#include "parsers/media.h"
#include "parsers/ordered_scan.h"
#include "parsers/row_batch.h"
#include "parsers/string_pool.h"
#include "parsers/typedstream.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"


namespace lumaret {

namespace {

// Column numbers inside a captured batch; the date, which orders the messages, comes first.
enum Col { Date, Id, Text, Body, FromMe, Handle, ChatName, ChatId };

using Attachments = QHash<qint64, QList<MediaItem>>;

QString _extractText(const RowBatch &b, qsizetype r)
{
    if (!b.isNull(r, Text)) {
        const QString t = trimText(b.text(r, Text));
        if (!t.isEmpty())
            return t;
    }
    if (b.type(r, Body) == SqlStatement::Type::Blob)
        return decodeAttributedBody(b.bytes(r, Body).toByteArray());
    return {};
}

// Turns one block of result rows into records. Runs on any thread; reads attachments only.
void convert(const RowBatch &b, const Attachments &attachments, QList<SmsRow> &rows,
             std::vector<qint32> &from)
{
    StringPool pool;
    for (qsizetype r = 0; r < b.size(); ++r) {
        QString text = _extractText(b, r);
        text.remove(QChar(0xFFFC));
        text = trimText(text);
        const auto media = attachments.value(b.integer(r, Id));
        if (text.isEmpty() && media.isEmpty())
            continue;
        if (text.isEmpty())
            text = mediaPlaceholder(media.first().kind);

        SmsRow row;
        row.datetime = appleStamp(b.value(r, Date));
        row.direction = b.isOne(r, FromMe) ? stored::sent : stored::received;
        row.handle = pool.intern(b.text(r, Handle));
        row.contact = QStringLiteral("?");
        for (int col : {ChatName, ChatId, Handle}) {
            const QString v = trimText(b.text(r, col));
            if (!v.isEmpty()) {
                row.contact = pool.intern(v);
                break;
            }
        }
        row.text = std::move(text);
        row.media = media;
        rows.append(std::move(row));
        from.push_back(qint32(r));
    }
}

QList<SmsRow> readMessages(const QString &path, const SqliteDb &db, const Attachments &attachments)
{
    const OrderedQuery query{path, sql::smsMessages, "m", "message",
                             {"date", "id", "text", "attributed_body", "is_from_me", "handle",
                              "chat_name", "chat_id"}};
    return readOrdered<SmsRow>(db, query, rowCountHint(db, "message"),
                               [&attachments](const RowBatch &b, QList<SmsRow> &rows,
                                              std::vector<qint32> &from) {
                                   convert(b, attachments, rows, from);
                               });
}

}  // namespace

QHash<qint64, QList<MediaItem>> _attachments(Manifest &manifest, const SqliteDb &db)
{
    QHash<qint64, QList<MediaItem>> out;
    try {
        SqlStatement st = db.prepare(sql::smsAttachments);
        const int id = st.column("id"), filename = st.column("filename"),
                  mime = st.column("mime_type"), uti = st.column("uti"),
                  transfer = st.column("transfer_name");
        while (st.next()) {
            QString file = cellText(st, filename);
            if (file.startsWith(QLatin1String("~/")))
                file = file.mid(2);
            MediaItem m;
            m.ext = fileExt(file);
            m.kind = mediaKind(m.ext, cellText(st, mime), cellText(st, uti));
            m.path = manifest.filePath(QStringLiteral("MediaDomain"), file, true).value_or(QString());
            const QString shown = trimText(cellText(st, transfer));
            m.name = shown.isEmpty() ? lastComponent(file) : shown;
            out[st.integer(id)].append(m);
        }
    } catch (...) {
        // Attachments are a bonus to the messages: keep what was read.
    }
    return out;
}

QList<SmsRow> parseSms(Manifest &manifest)
{
    const auto path = manifest.filePath(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    if (!path)
        return {};
    const SqliteDb db = openRo(*path);
    try {
        return readMessages(*path, db, _attachments(manifest, db));
    } catch (...) {
        return {};
    }
}

}  // namespace lumaret
