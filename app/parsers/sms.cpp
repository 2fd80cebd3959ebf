#include "sms.h"
#include "parsers/reader_sql.h"

#include "parsers/cells.h"
#include "parsers/media.h"
#include "parsers/row_batch.h"
#include "parsers/string_pool.h"
#include "parsers/typedstream.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <iterator>
#include <memory>

namespace lumaret {

namespace {

// Column numbers inside a captured batch.
enum Col { Id, Date, Text, Body, FromMe, Handle, ChatName, ChatId };
constexpr qsizetype kBatchRows = 4096;
constexpr qsizetype kMaxPendingBatches = 4;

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

// Turns one batch of result rows into records. Runs on any thread; reads attachments only.
QList<SmsRow> convert(const RowBatch &b, const Attachments &attachments)
{
    QList<SmsRow> rows;
    rows.reserve(b.size());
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
    }
    return rows;
}

// This thread steps through the query and copies rows into batches; a small pool turns the
// batches into records meanwhile. The order of the rows is kept.
QList<SmsRow> readMessages(const SqliteDb &db, const Attachments &attachments)
{
    SqlStatement st = db.prepare(sql::smsMessages);
    const std::vector<int> columns = {st.column("id"),         st.column("date"),
                                      st.column("text"),       st.column("attributed_body"),
                                      st.column("is_from_me"), st.column("handle"),
                                      st.column("chat_name"),  st.column("chat_id")};
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    QList<SmsRow> rows;
    rows.reserve(rowCountHint(db, "message"));
    QList<QFuture<QList<SmsRow>>> pending;
    // Finished batches join the result in order as soon as they can, so that converted batches
    // do not pile up beside the result.
    auto collect = [&](bool all) {
        while (!pending.isEmpty() && (all || pending.first().isFinished())) {
            QList<SmsRow> chunk = pending.takeFirst().takeResult();
            std::move(chunk.begin(), chunk.end(), std::back_inserter(rows));
        }
    };
    auto batch = std::make_shared<RowBatch>(columns);
    auto flush = [&] {
        pending.append(QtConcurrent::run(&pool, [batch, &attachments] {
            return convert(*batch, attachments);
        }));
        batch = std::make_shared<RowBatch>(columns);
        // Stepping outruns converting: wait rather than let copied batches pile up.
        if (pending.size() > kMaxPendingBatches)
            pending.first().waitForFinished();
        collect(false);
    };
    try {
        while (st.next()) {
            batch->capture(st);
            if (batch->size() == kBatchRows)
                flush();
        }
    } catch (...) {
        pool.waitForDone();
        throw;
    }
    flush();
    collect(true);
    return rows;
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
        return readMessages(db, _attachments(manifest, db));
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
