#include "parsers/cells.h"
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
        for (QChar ch : text) {
            char16_t c = ch.unicode();
            const bool printable = c == 0x09 || c == 0x0A || c == 0x0D ||
                                   (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
            if (!printable)
                c = u' ';
            if (isEcmaSpace(c)) {
                ++_spaces;
                _space = c;
                continue;
            }
            // White space is written only once something follows it, so what is written is
            // never taken back: leading and trailing white space simply never appear.
            if (_spaces > 0 && !_text.isEmpty())
                _text.append(QChar(_spaces == 1 ? _space : u' '));
            _spaces = 0;
            _text.append(QChar(c));
            if (_text.size() >= kMaxBody)
                return true;
        }
        return false;
    }

    QString take()
    {
        _text.truncate(kMaxBody);
        return _text;
    }

private:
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

}  // namespace

QString _extractBody(const QVariant &data)
{
    if (data.typeId() != QMetaType::QByteArray)
        return {};
    const QByteArray bytes = data.toByteArray();
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B) {
        if (auto inflated = inflatedBody(bytes))
            return *inflated;
    }
    ShownBody body;
    body.add(Utf8Decoder::decode(bytes));
    return body.take();
}

QList<NoteRow> parseNotes(Manifest &manifest)
{
    const auto files = manifest.find(QStringLiteral("%NoteStore.sqlite"),
                                     QStringLiteral("AppDomainGroup-group.com.apple.notes"));
    if (files.isEmpty())
        return {};
    const SqliteDb db = openRo(manifest.local(files.first().path));
    try {
        SqlStatement st = db.prepare(sql::notes);
        const int title = st.column("title"), modified = st.column("modified"),
                  created = st.column("created"), data = st.column("data");
        QList<NoteRow> rows;
        while (st.next()) {
            const QString t = trimText(variantText(st.value(title)));
            const QString body = _extractBody(st.value(data));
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
