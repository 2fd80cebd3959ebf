#include "parsers/cells.h"
#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

#include <QRegularExpression>

#include <zlib.h>

namespace lumaret {

namespace {

constexpr qsizetype kMaxBody = 2000;
// A note body is a few kilobytes; a larger inflation is cut rather than trusted.
constexpr qsizetype kMaxInflated = 16 * 1024 * 1024;

std::optional<QByteArray> gunzip(const QByteArray &in)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    QByteArray out;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < kMaxInflated) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END && rc != Z_OK)
        return std::nullopt;
    if (rc == Z_OK && out.size() < kMaxInflated)
        return std::nullopt;  // truncated stream
    return out;
}

QString _printable(const QString &s)
{
    QString out = s;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool keep = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
                          u >= 0xA0;
        if (!keep)
            c = QLatin1Char(' ');
    }
    return out;
}

QString _spaces(const QString &s)
{
    static const QRegularExpression runs(QLatin1String(kEcmaSpaceClass) + QStringLiteral("{2,}"));
    QString out = s;
    out.replace(runs, QStringLiteral(" "));
    return trimText(out);
}

}  // namespace

QString _extractBody(const QVariant &data)
{
    if (data.typeId() != QMetaType::QByteArray)
        return {};
    QByteArray bytes = data.toByteArray();
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B) {
        if (auto inflated = gunzip(bytes))
            bytes = *inflated;
    }
    QString text = _spaces(_printable(QString::fromUtf8(bytes)));
    if (text.size() > kMaxBody)
        text.truncate(kMaxBody);
    return text;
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
