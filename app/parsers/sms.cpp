#include "sms.h"
#include "parsers/reader_sql.h"

#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/media.h"
#include "parsers/ordered_scan.h"
#include "parsers/row_batch.h"
#include "parsers/string_pool.h"
#include "parsers/typedstream.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"
#include "services/base/worker.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <optional>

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

// The chats of every message, read once, for a database where the join to them cannot be
// searched message by message (no index on chat_message_join's message id: SQLite would build a
// temporary one for every range of messages). A message's chats come in the join table's rowid
// order, the order a search by message id gives them.
class MessageChats final {
public:
    // nullopt when a join cell is one the query compares by conversion (text, reals) or a table
    // cannot be read this way: the query as written then reads the messages.
    static std::optional<MessageChats> read(const SqliteDb &db);

    // Calls each with every chat of a message in turn, as a row of chatTexts(), or with -1 where
    // a left join gives no chat (a join row naming no known chat, or a message in none).
    template <typename Each>
    void forEachChat(qint64 message, Each each) const
    {
        if (!_first.empty()) {
            const auto [from, to] = denseRange(message);
            if (from == to)
                each(-1);
            for (qint32 i = from; i < to; ++i)
                each(_chat[size_t(i)]);
            return;
        }
        auto [from, to] = std::equal_range(_links.begin(), _links.end(), Link{message, 0});
        if (from == to)
            each(-1);
        for (; from != to; ++from)
            each(from->chat);
    }
    const RowBatch &chatTexts() const { return _chats; }

private:
    struct Link {
        qint64 message;
        qint32 chat;
        bool operator<(const Link &o) const { return message < o.message; }
    };
    std::pair<qint32, qint32> denseRange(qint64 message) const
    {
        if (message < _low)
            return {0, 0};
        const quint64 offset = quint64(message) - quint64(_low);
        if (offset >= _first.size() - 1)
            return {0, 0};
        return {_first[size_t(offset)], _first[size_t(offset) + 1]};
    }
    // When the message ids are dense (they are rowids, mostly one after the other), trades the
    // sorted links for where each id's chats start: a step per message instead of a search, and
    // less memory.
    void indexDense();

    std::vector<Link> _links;  // in message order, then join rowid order; empty once dense
    qint64 _low = 0;             // dense: the lowest message id
    std::vector<qint32> _first;  // dense: where the chats of id _low + k start in _chat
    std::vector<qint32> _chat;
    RowBatch _chats{{1, 2}};  // display name, identifier
};

void MessageChats::indexDense()
{
    if (_links.empty() || _links.size() > size_t(std::numeric_limits<qint32>::max()))
        return;
    const quint64 span = quint64(_links.back().message) - quint64(_links.front().message);
    if (span > 2 * quint64(_links.size()) + 4096)
        return;
    _low = _links.front().message;
    _first.resize(size_t(span) + 2);
    _chat.reserve(_links.size());
    size_t at = 0;
    for (size_t k = 0; k < _first.size(); ++k) {
        _first[k] = qint32(at);
        const qint64 id = _low + qint64(k);
        for (; at < _links.size() && _links[at].message == id; ++at)
            _chat.push_back(_links[at].chat);
    }
    _links = {};
}

std::optional<MessageChats> MessageChats::read(const SqliteDb &db)
{
    using T = SqlStatement::Type;
    try {
        MessageChats out;
        QHash<qint64, qint32> chatRow;
        SqlStatement chats = db.prepare(sql::smsChats);
        while (chats.next()) {
            chatRow.insert(chats.integer(0), qint32(out._chats.size()));
            out._chats.capture(chats);
        }
        // Sized once: a growing list would leave its earlier copies scattered over the heap
        // for the whole read.
        out._links.reserve(size_t(rowCountHint(db, "chat_message_join")));
        SqlStatement links = db.prepare(sql::smsMessageChats);
        while (links.next()) {
            const T message = links.type(0), chat = links.type(1);
            if (message == T::Null)
                continue;  // joins no message
            if (message != T::Integer || (chat != T::Integer && chat != T::Null))
                return std::nullopt;
            const qint32 row = chat == T::Null ? -1 : chatRow.value(links.integer(1), -1);
            out._links.push_back({links.integer(0), row});
        }
        // Usually in message order already: rows are added as messages arrive.
        if (!std::is_sorted(out._links.begin(), out._links.end()))
            std::stable_sort(out._links.begin(), out._links.end());
        out.indexDense();
        return out;
    } catch (const SqliteError &) {
        return std::nullopt;
    }
}

// The conversation of a message: its chat's name, else the chat's identifier, else its handle.
SharedText contactOf(StringPool &pool, const QString &chatName, const QString &chatId,
                     const QString &handle)
{
    for (const QString *v : {&chatName, &chatId, &handle}) {
        const QString t = trimText(*v);
        if (!t.isEmpty())
            return pool.intern(t);
    }
    return pool.intern(QStringLiteral("?"));
}

// Turns one block of result rows into records, one per chat of each message: the chats are the
// block's own columns, or come from chats when the block has none. Runs on any thread; reads
// attachments and chats only.
void convert(const RowBatch &b, StringPool &pool, const Attachments &attachments,
             const MessageChats *chats, QList<SmsRow> &rows, std::vector<qint32> &from)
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
        const QString handle = b.text(r, Handle);
        row.handle = pool.intern(handle);
        row.text = std::move(text);
        row.media = media;
        if (!chats) {
            row.contact = contactOf(pool, b.text(r, ChatName), b.text(r, ChatId), handle);
            rows.append(std::move(row));
            from.push_back(qint32(r));
            continue;
        }
        const RowBatch &t = chats->chatTexts();
        chats->forEachChat(b.integer(r, Id), [&](qint32 chat) {
            SmsRow copy = row;
            copy.contact = chat < 0 ? contactOf(pool, {}, {}, handle)
                                    : contactOf(pool, t.text(chat, 0), t.text(chat, 1), handle);
            rows.append(std::move(copy));
            from.push_back(qint32(r));
        });
    }
}

// The chats read on a connection of their own to file, or nullopt as MessageChats::read gives it.
std::optional<MessageChats> readChats(const RegularFile &file)
{
    try {
        return MessageChats::read(SqliteDb::openReadOnly(file));
    } catch (const SqliteError &) {
        return std::nullopt;
    }
}

QList<SmsRow> readMessages(const SqliteDb &db, Manifest &manifest)
{
    const OrderedQuery joined{sql::smsMessages, "m", "message",
                              {"date", "id", "text", "attributed_body", "is_from_me", "handle",
                               "chat_name", "chat_id"}};
    const qsizetype hint = rowCountHint(db, "message");
    StringPool shared;
    const std::function<void(SmsRow &)> adopt = [&shared](SmsRow &row) {
        row.contact = shared.intern(row.contact);
        row.handle = shared.intern(row.handle);
    };
    Attachments attachments;
    auto reader = [&attachments](const MessageChats *chats) -> ConvertBlock<SmsRow> {
        return [&attachments, chats](const RowBatch &b, StringPool &pool, QList<SmsRow> &rows,
                                     std::vector<qint32> &from) {
            convert(b, pool, attachments, chats, rows, from);
        };
    };
    const std::optional<RangePlan> plan = parallelRanges(db, joined, maxRangesFor(hint));
    if (!plan) {
        // Without the phone's index on the join, the messages are read in ranges without their
        // chats, which are looked up in one reading of the join table.
        const OrderedQuery alone{sql::smsMessagesWithoutChats, "m", "message",
                                 {"date", "id", "text", "attributed_body", "is_from_me", "handle"}};
        if (std::optional<RangePlan> alonePlan = parallelRanges(db, alone, maxRangesFor(hint))) {
            // On a thread of its own while the attachments are located (a pool of its own: this
            // reader may be running on the shared pool's only thread).
            const RegularFile file = db.file();  // outlives the pool's work
            QThreadPool own;
            QFuture<std::optional<MessageChats>> later =
                QtConcurrent::run(&own, withQueryCancel([&file] { return readChats(file); }));
            attachments = _attachments(manifest, db);
            if (const std::optional<MessageChats> chats = later.result())
                return readOrdered<SmsRow>(db, alone, alonePlan, hint, reader(&*chats), adopt);
            return readOrdered<SmsRow>(db, joined, plan, hint, reader(nullptr), adopt);
        }
    }
    attachments = _attachments(manifest, db);
    return readOrdered<SmsRow>(db, joined, plan, hint, reader(nullptr), adopt);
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
            const QString mimeType = cellText(st, mime), typeId = cellText(st, uti);
            f.item.ext = attachmentExt(f.file, mimeType, typeId);
            f.item.kind = mediaKind(f.item.ext, mimeType, typeId);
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
    const auto path =
        locateDatabase(manifest, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    if (!path)
        return {};
    const SqliteDb db = openRo(*path, sql::smsTables);
    try {
        return readMessages(db, manifest);
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
