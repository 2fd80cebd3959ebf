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

    QString take()
    {
        _text.truncate(kMaxBody);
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

enum class Inflation { Done, Broken };

// Inflates a gzip stream piece by piece into sink, which answers true once it has what it needs;
// inflation stops there, or at kMaxInflated bytes. Broken when the stream fails, or ends short,
// before that.
Inflation gunzipInto(const QByteArray &in, const std::function<bool(QByteArrayView)> &sink)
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
    while (rc == Z_OK && !enough && total < kMaxInflated) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        const auto n = qsizetype(sizeof buf - zs.avail_out);
        total += n;
        enough = (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) && sink({buf, n});
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (rc == Z_STREAM_END || (rc == Z_OK && (enough || total >= kMaxInflated)))
        return Inflation::Done;
    return Inflation::Broken;
}

std::optional<QString> inflatedBody(const QByteArray &gzip)
{
    ShownBody body;
    Utf8Decoder decoder;
    QString piece;
    const Inflation result = gunzipInto(gzip, [&](QByteArrayView bytes) {
        piece.clear();
        decoder.feed(bytes, piece);
        return body.add(piece);
    });
    if (result == Inflation::Broken)
        return std::nullopt;
    piece.clear();
    decoder.finish(piece);
    body.add(piece);
    return body.take();
}

// The whole inflated stream, up to kMaxInflated bytes; nullopt when it is broken before that.
std::optional<QByteArray> inflated(const QByteArray &gzip)
{
    QByteArray out;
    const Inflation result = gunzipInto(gzip, [&out](QByteArrayView bytes) {
        out.append(bytes);
        return false;
    });
    if (result == Inflation::Broken)
        return std::nullopt;
    return out;
}

// The shown form of a note's UTF-8 text, attachment placeholders dropped. Decoded piece by
// piece, so that a long text is read only as far as the shown 2,000 units need.
QString shownNoteText(QByteArrayView utf8)
{
    constexpr qsizetype kPiece = 4096;
    ShownBody body;
    Utf8Decoder decoder;
    QString piece;
    for (qsizetype at = 0; at < utf8.size(); at += kPiece) {
        piece.clear();
        decoder.feed(utf8.sliced(at, qMin(kPiece, utf8.size() - at)), piece);
        piece.remove(QChar(0xFFFC));
        if (body.add(piece))
            return body.take();
    }
    piece.clear();
    decoder.finish(piece);
    body.add(piece);
    return body.take();
}

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B;
}

}  // namespace

QString _noteBody(const QVariant &data)
{
    if (data.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = data.toByteArray();
        if (isGzip(bytes)) {
            if (const auto message = inflated(bytes)) {
                if (const auto text = noteStoreText(*message))
                    return shownNoteText(*text);
            }
        }
    }
    return _extractBody(data);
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
    ShownBody body;
    body.add(Utf8Decoder::decode(bytes));
    return body.take();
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

}  // namespace

QList<NoteRow> parseNotes(Manifest &manifest)
{
    const auto file = locateDatabaseLike(manifest, QStringLiteral("%NoteStore.sqlite"),
                                         QStringLiteral("AppDomainGroup-group.com.apple.notes"));
    if (!file)
        return {};
    const SqliteDb db = openRo(manifest.local(file->path));
    try {
        SqlStatement st = prepareNotes(db);
        const int title = st.column("title"), modified = st.column("modified"),
                  created = st.column("created"), data = st.column("data");
        const int locked = st.column("locked");  // -1, read as null, in older stores
        QList<NoteRow> rows;
        while (st.next()) {
            const QString t = trimText(variantText(st.value(title)));
            // A locked note's data is ciphertext (or an archived property list): nothing in it
            // can be shown.
            const bool isLocked = variantNumber(st.value(locked)).value_or(0) != 0;
            const QString body = isLocked ? QString() : _noteBody(st.value(data));
            if (t.isEmpty() && body.isEmpty())
                continue;
            LocalStamp when = appleStamp(st.value(modified));
            if (when.isEmpty())
                when = appleStamp(st.value(created));
            rows.append({when, t.isEmpty() ? stored::noTitle : t, body});
        }
        return rows;
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
