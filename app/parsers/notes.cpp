#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/note_store.h"
#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"
#include "services/base/utf8.h"

#include <zlib.h>

#include <functional>

namespace lumaret {

namespace {

constexpr qsizetype kMaxBody = 2000;
// A note body is a few kilobytes; a larger inflation is cut rather than trusted.
constexpr qsizetype kMaxInflated = 16 * 1024 * 1024;
// What a note's text may take in UTF-8 to show its 2,000 units (three bytes for most, four for a
// pair) with some white space folded away; inflated within the text, it is never charged.
constexpr qsizetype kFreeTextBytes = 16 * 1024;
// A body is inflated a little at first, since a note's text comes first; then in growing steps.
constexpr qsizetype kFirstStep = 4096;
constexpr qsizetype kLastStep = 1024 * 1024;

bool isEcmaSpace(char16_t c) { return c != 0x85 && isTrimSpace(c); }

// The body as it is shown: characters that cannot be shown become blanks, runs of two or more
// white-space characters one blank, no white space at either end, at most kMaxBody units. Built
// piece by piece, so that reading can stop once the shown text is settled.
class ShownBody {
public:
    // Adds decoded text; true once the shown text can no longer change.
    bool add(QStringView text)
    {
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c > 0x20 && c < 0x7F) {
                if (keep(c))
                    return true;
            } else if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') {
                space(c);
            } else if (c < 0xA0) {
                space(u' ');  // the other C0 controls, DEL and the C1 controls cannot be shown
            } else if (isEcmaSpace(c)) {
                space(c);
            } else if (keep(c)) {
                return true;
            }
        }
        return false;
    }

    // The text so far, at most kMaxBody units, never ending inside a surrogate pair.
    QString take()
    {
        _text.truncate(kMaxBody);
        if (!_text.isEmpty() && _text.back().isHighSurrogate())
            _text.chop(1);
        return _text;
    }

private:
    void space(char16_t c)
    {
        ++_spaces;
        _space = c;
    }

    // White space is written only once something follows it, so what is written is never taken
    // back: leading and trailing white space simply never appear.
    bool keep(char16_t c)
    {
        if (_spaces > 0 && !_text.isEmpty())
            _text.append(QChar(_spaces == 1 ? _space : u' '));
        _spaces = 0;
        _text.append(QChar(c));
        return _text.size() >= kMaxBody;
    }

    QString _text;
    qsizetype _spaces = 0;
    char16_t _space = u' ';
};

// Bytes that ShownBody turns into white space whatever surrounds them: the ASCII controls, the
// blank and DEL. Each is a whole UTF-8 sequence and ends any sequence left unfinished.
bool isAsciiBlank(char c) { return quint8(c) <= 0x20 || c == 0x7F; }

// Decodes UTF-8 bytes into a ShownBody. A run of two or more ASCII blanks shows as one blank
// whatever its length, so such a run is fed as two: a body of blanks or zeros costs a scan, not a
// decoding.
class ShownBytes {
public:
    // Adds bytes; true once the shown text can no longer change.
    bool feed(QByteArrayView bytes)
    {
        constexpr qsizetype kPiece = 65536;
        for (qsizetype at = 0; at < bytes.size();) {
            _compact.clear();
            while (at < bytes.size() && _compact.size() < kPiece) {
                qsizetype end = at;
                while (end < bytes.size() && isAsciiBlank(bytes[end]))
                    ++end;
                if (end - at >= 2) {
                    _compact.append("  ", 2);
                } else if (end == at) {
                    const qsizetype stop = qMin(bytes.size(), at + kPiece - _compact.size());
                    while (end < stop && !isAsciiBlank(bytes[end]))
                        ++end;
                    _compact.append(bytes.sliced(at, end - at));
                } else {
                    _compact.append(bytes[at]);
                }
                at = end;
            }
            _piece.clear();
            _decoder.feed(_compact, _piece);
            if (_shown.add(_piece))
                return true;
        }
        return false;
    }

    QString finish()
    {
        _piece.clear();
        _decoder.finish(_piece);
        _shown.add(_piece);
        return _shown.take();
    }

private:
    ShownBody _shown;
    Utf8Decoder _decoder;
    QByteArray _compact;
    QString _piece;
};

// The shown form of a note's UTF-8 text, attachment placeholders dropped, built from the text's
// bytes as they come, so that a long text is read only as far as the shown 2,000 units need.
class ShownNoteText {
public:
    // Adds bytes of the text; true once the shown text can no longer change.
    bool feed(QByteArrayView utf8)
    {
        constexpr qsizetype kPiece = 4096;
        for (qsizetype at = 0; at < utf8.size(); at += kPiece) {
            _piece.clear();
            _decoder.feed(utf8.sliced(at, qMin(kPiece, utf8.size() - at)), _piece);
            _piece.remove(QChar(0xFFFC));
            if (_body.add(_piece))
                return true;
        }
        return false;
    }

    // What is settled so far: bytes of a character not yet whole are left out.
    QString take() { return _body.take(); }

    QString finish()
    {
        _piece.clear();
        _decoder.finish(_piece);
        _body.add(_piece);
        return _body.take();
    }

private:
    ShownBody _body;
    Utf8Decoder _decoder;
    QString _piece;
};

QString shownNoteText(QByteArrayView utf8)
{
    ShownNoteText shown;
    return shown.feed(utf8) ? shown.take() : shown.finish();
}

enum class Inflation { Done, Broken };

// Inflates a gzip stream piece by piece into sink, which answers true once it has what it needs;
// inflation stops there, or at `bound` bytes. Broken when the stream fails, or ends short, before
// that.
Inflation gunzipInto(const QByteArray &in, qsizetype bound,
                     const std::function<bool(QByteArrayView)> &sink)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return Inflation::Broken;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    char buf[65536];
    qsizetype total = 0;
    int rc = Z_OK;
    bool enough = false;
    while (rc == Z_OK && !enough && total < bound) {
        const auto room = uInt(qMin<qsizetype>(qsizetype(sizeof buf), bound - total));
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = room;
        rc = inflate(&zs, Z_NO_FLUSH);
        const auto n = qsizetype(room - zs.avail_out);
        total += n;
        enough = (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) && sink({buf, n});
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (rc == Z_STREAM_END || (rc == Z_OK && (enough || total >= bound)))
        return Inflation::Done;
    return Inflation::Broken;
}

std::optional<QString> inflatedBody(const QByteArray &gzip)
{
    ShownBytes shown;
    const Inflation result =
        gunzipInto(gzip, kMaxInflated, [&shown](QByteArrayView bytes) { return shown.feed(bytes); });
    if (result == Inflation::Broken)
        return std::nullopt;
    return shown.finish();
}

// A gzip body inflated as far as its reading needs.
struct InflatedBody {
    QByteArrayView bytes;  // what came out of the stream
    bool broken = false;   // the stream failed, or ended short, before reading stopped
    bool cut = false;      // inflation stopped at kMaxInflated
    bool overBudget = false;
    qint64 charged = 0;           // what the budget pays for: all but the text's first bytes
    std::optional<QString> text;  // the note's shown text, once settled before the stream's end
    // Otherwise, once the text began: its shown form when all its bytes came out (the message
    // may still break or pass the cap after it), else what came out of it.
    std::optional<QString> wholeText;
    std::optional<QString> partText;
};

// Inflates straight into buffer, which grows by doubling and keeps its room for the next body,
// following the message's path to the note's text as it comes out. Stops once the text's shown
// form is settled, at kMaxInflated, or as soon as what the budget pays for passes `budget`. The
// text's first kFreeTextBytes are not charged: a note's own text, the little that is shown of it,
// costs nothing however many notes there are; everything else inflated does.
InflatedBody inflateNote(const QByteArray &gzip, qint64 budget, QByteArray &buffer)
{
    InflatedBody out;
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        out.broken = true;
        return out;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzip.constData()));
    zs.avail_in = uInt(gzip.size());
    NoteTextSeek seek;
    NoteTextSeek::State state = NoteTextSeek::State::Seeking;
    ShownNoteText shown;
    qsizetype size = 0, fed = 0;  // inflated bytes; text bytes given to `shown`
    qsizetype step = kFirstStep;
    int rc = Z_OK;
    while (rc == Z_OK && size < kMaxInflated) {
        const qsizetype room = qMin(step, kMaxInflated - size);
        if (buffer.size() < size + room)
            buffer.resize(qMin(kMaxInflated, qMax(size + room, buffer.size() * 2)));
        step = qMin(step * 2, kLastStep);
        zs.next_out = reinterpret_cast<Bytef *>(buffer.data() + size);
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR)
            size += room - qsizetype(zs.avail_out);
        const QByteArrayView soFar = QByteArrayView(buffer).first(size);
        if (state == NoteTextSeek::State::Seeking)
            state = seek.advance(soFar);
        if (state == NoteTextSeek::State::Text) {
            const qsizetype from = seek.textBegin() + fed;
            const qsizetype to = qMin(seek.textEnd(), size);
            if (to > from && shown.feed(soFar.sliced(from, to - from)))
                out.text = shown.take();
            fed = qMax(fed, to - seek.textBegin());
        }
        out.charged = size - qMin(fed, kFreeTextBytes);
        if (out.text)
            break;
        if (out.charged > budget) {
            out.overBudget = true;
            break;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    out.bytes = QByteArrayView(buffer).first(size);
    out.cut = size >= kMaxInflated;
    out.broken = !(rc == Z_STREAM_END || (rc == Z_OK && (out.cut || out.text)));
    if (!out.text && !out.overBudget && state == NoteTextSeek::State::Text) {
        if (fed >= seek.textEnd() - seek.textBegin())
            out.wholeText = shown.finish();
        else
            out.partText = shown.take();
    }
    return out;
}

// The shown text of inflated bytes read as plain text, as inflatedBody gives it for the stream
// they came from: nullopt when the stream broke before the shown text was settled.
std::optional<QString> shownInflatedText(const InflatedBody &body)
{
    ShownBytes shown;
    if (shown.feed(body.bytes))
        return shown.finish();
    if (body.broken)
        return std::nullopt;
    return shown.finish();
}

// The stored bytes themselves as text, when they are no gzip stream or a broken one.
QString shownRawBody(const QByteArray &bytes)
{
    ShownBytes shown;
    shown.feed(bytes);
    return shown.finish();
}

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B;
}

}  // namespace

namespace {

// Bytes read as text stand for the body only when they are text: a body whose bytes are not
// UTF-8 is some other data, and its replacement characters would pass for its words.
NoteBody shownUnlessDamaged(const QString &shown)
{
    if (shown.contains(QChar::ReplacementCharacter))
        return {QString(), NoteBodyFault::Damaged};
    return {shown};
}

}  // namespace

NoteBody _noteBody(const QVariant &data, NoteInflation &inflation)
{
    if (data.typeId() != QMetaType::QByteArray)
        return {};
    const QByteArray bytes = data.toByteArray();
    if (!isGzip(bytes))
        return shownUnlessDamaged(_extractBody(data));
    if (inflation.budget <= 0)
        return {QString(), NoteBodyFault::Budget};
    const InflatedBody inflated = inflateNote(bytes, inflation.budget, inflation.buffer);
    // A body the budget cut short is not read at all, rather than read in part.
    if (inflated.overBudget) {
        inflation.budget = 0;
        return {QString(), NoteBodyFault::Budget};
    }
    inflation.budget -= inflated.charged;
    if (inflated.text)
        return {*inflated.text};
    if (!inflated.broken && !inflated.cut) {
        if (const auto text = noteStoreText(inflated.bytes))
            return {shownNoteText(*text)};
    }
    if (inflated.wholeText)
        return {*inflated.wholeText};
    if (inflated.partText)
        return {*inflated.partText, NoteBodyFault::Cut};
    // Whatever lies past the cap may be the note's text: the bytes before it are not shown as if
    // they were.
    if (inflated.cut)
        return {QString(), NoteBodyFault::TooLarge};
    if (auto shown = shownInflatedText(inflated))
        return shownUnlessDamaged(*shown);
    return shownUnlessDamaged(shownRawBody(bytes));
}

QString _noteBody(const QVariant &data)
{
    NoteInflation inflation;
    return _noteBody(data, inflation).text;
}

QString _extractBody(const QVariant &data)
{
    if (data.typeId() != QMetaType::QByteArray)
        return {};
    const QByteArray bytes = data.toByteArray();
    if (isGzip(bytes)) {
        if (auto inflated = inflatedBody(bytes))
            return *inflated;
    }
    return shownRawBody(bytes);
}

namespace {

// Stores without the lock flag are read as if no note were locked.
SqlStatement prepareNotes(const SqliteDb &db)
{
    try {
        return db.prepare(sql::notes);
    } catch (const SqliteError &e) {
        if (isDamagedDatabase(e))
            throw;
    }
    return db.prepare(sql::notesWithoutLock);
}

// A note whose body its own allowance did not settle: its row, and the data row to read it from
// again.
struct LaterBody {
    qsizetype row;
    qint64 dataRow;
    bool untitled;
};

void setBody(NoteRow &row, const NoteBody &body)
{
    row.bodyFault = body.fault;
    row.bodyUnread = !body.read();
    row.body = body.read() ? body.text : stored::bodyUnread;
}

// A body that was read whole and shows nothing.
bool showsNothing(const NoteBody &body)
{
    return body.fault == NoteBodyFault::None && body.text.isEmpty();
}

// Reads the bodies the first pass left, in the notes' order, from the shared budget; once it is
// spent, each note left says its body was not read. A note without a title whose body shows
// nothing is dropped, as in the first pass.
void readLaterBodies(const SqliteDb &db, QList<NoteRow> &rows, const QList<LaterBody> &later,
                     NoteInflation inflation)
{
    if (later.isEmpty())
        return;
    SqlStatement st = db.prepare(sql::noteData);
    const int data = st.column("data");
    QList<qsizetype> dropped;
    for (const LaterBody &body : later) {
        NoteBody read{QString(), NoteBodyFault::Budget};
        if (inflation.budget > 0) {
            st.rebind({QString::number(body.dataRow)});
            read = st.next() ? _noteBody(st.value(data), inflation) : NoteBody{};
        }
        if (showsNothing(read) && body.untitled) {
            dropped.append(body.row);
            continue;
        }
        setBody(rows[body.row], read);
    }
    // One pass over the rows, whatever the number dropped.
    qsizetype kept = 0, next = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (next < dropped.size() && dropped[next] == i) {
            ++next;
            continue;
        }
        if (kept != i)
            rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
}

}  // namespace

QList<NoteRow> parseNotes(Manifest &manifest)
{
    return parseNotesWithin(manifest, NoteInflation::kBudget);
}

QList<NoteRow> parseNotesWithin(Manifest &manifest, qint64 inflateBudget)
{
    const auto file = locateDatabaseLike(manifest, QStringLiteral("%NoteStore.sqlite"),
                                         QStringLiteral("AppDomainGroup-group.com.apple.notes"));
    if (!file)
        return {};
    const SqliteDb db = openRo(manifest.local(file->path), sql::noteTables);
    try {
        SqlStatement st = prepareNotes(db);
        const int title = st.column("title"), modified = st.column("modified"),
                  created = st.column("created"), data = st.column("data"),
                  dataRow = st.column("dataRow");
        const int locked = st.column("locked");  // -1, read as null, in older stores
        QList<NoteRow> rows;
        QList<LaterBody> later;
        // Each note first seeks its text within an allowance of its own, so that no other note,
        // however large, can leave it unread; only what that does not settle shares the budget.
        NoteInflation own{NoteInflation::kAllowance, {}};
        while (st.next()) {
            const QString t = trimText(variantText(st.value(title)));
            // A locked note's data is ciphertext (or an archived property list): nothing in it
            // can be shown.
            const bool isLocked = variantNumber(st.value(locked)).value_or(0) != 0;
            own.budget = NoteInflation::kAllowance;
            const NoteBody read = isLocked ? NoteBody{} : _noteBody(st.value(data), own);
            if (t.isEmpty() && showsNothing(read))
                continue;
            if (read.fault == NoteBodyFault::Budget)
                later.append({rows.size(), st.integer(dataRow), t.isEmpty()});
            LocalStamp when = appleStamp(st.value(modified));
            if (when.isEmpty())
                when = appleStamp(st.value(created));
            rows.append({when, t.isEmpty() ? stored::noTitle : t, QString()});
            setBody(rows.back(), read);
        }
        readLaterBodies(db, rows, later, NoteInflation{inflateBudget, std::move(own.buffer)});
        return rows;
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
