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
#include "services/base/worker.h"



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
void convert(const RowBatch &b, StringPool &pool, const Attachments &attachments,
             QList<SmsRow> &rows, std::vector<qint32> &from)
{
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
        row.direction = messageDirection(b.isOne(r, FromMe));
        row.handle = pool.intern(b.text(r, Handle));
        for (int col : {ChatName, ChatId, Handle}) {
            const QString v = trimText(b.text(r, col));
            if (!v.isEmpty()) {
                row.contact = pool.intern(v);
                break;
            }
        }
        if (row.contact.isEmpty())
            row.contact = pool.intern(QStringLiteral("?"));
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
    StringPool shared;
    return readOrdered<SmsRow>(
        db, query, rowCountHint(db, "message"),
        [&attachments](const RowBatch &b, StringPool &pool, QList<SmsRow> &rows,
                       std::vector<qint32> &from) { convert(b, pool, attachments, rows, from); },
        [&shared](SmsRow &row) {
            row.contact = shared.intern(row.contact);
            row.handle = shared.intern(row.handle);
        });
}

}  // namespace

namespace {

// One attachment row, its file still to be located.
struct FoundAttachment {
    qint64 message = 0;
    QString file;
    MediaItem item;
    std::exception_ptr failure;
};

// The attachment rows up to the end or to the first failure.
std::vector<FoundAttachment> attachmentRows(const SqliteDb &db)
{
    std::vector<FoundAttachment> found;
    try {
        SqlStatement st = db.prepare(sql::smsAttachments);
        const int id = st.column("id"), filename = st.column("filename"),
                  mime = st.column("mime_type"), uti = st.column("uti"),
                  transfer = st.column("transfer_name");
        while (st.next()) {
            FoundAttachment f;
            f.message = st.integer(id);
            f.file = cellText(st, filename);
            if (f.file.startsWith(QLatin1String("~/")))
                f.file = f.file.mid(2);
            f.item.ext = fileExt(f.file);
            f.item.kind = mediaKind(f.item.ext, cellText(st, mime), cellText(st, uti));
            const QString shown = trimText(cellText(st, transfer));
            f.item.name = shown.isEmpty() ? lastComponent(f.file) : shown;
            found.push_back(std::move(f));
        }
    } catch (...) {
        // Attachments are a bonus to the messages: keep what was read.
    }
    return found;
}

}  // namespace

QHash<qint64, QList<MediaItem>> _attachments(Manifest &manifest, const SqliteDb &db)
{
    std::vector<FoundAttachment> found = attachmentRows(db);
    // Locating the files (a catalogue lookup and a file check each) runs on several threads.
    manifest.indexDomain(QStringLiteral("MediaDomain"));
    // Not on the shared pool alone: this reader may be running on its only thread.
    parallelEach(qsizetype(found.size()), [&manifest, &found](qsizetype i) {
        FoundAttachment &f = found[size_t(i)];
        try {
            f.item.path =
                manifest.filePath(QStringLiteral("MediaDomain"), f.file, true).value_or(QString());
        } catch (...) {
            f.failure = std::current_exception();
        }
    });
    manifest.forgetDomain(QStringLiteral("MediaDomain"));
    QHash<qint64, QList<MediaItem>> out;
    for (const FoundAttachment &f : found) {
        if (f.failure)
            break;  // as if reading had stopped there
        out[f.message].append(f.item);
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
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
