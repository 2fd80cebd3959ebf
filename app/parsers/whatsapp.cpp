#include "whatsapp.h"
#include "parsers/reader_sql.h"

#include "parsers/cells.h"
#include "parsers/media.h"
#include "parsers/string_pool.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

#include <QRegularExpression>

namespace lumaret {

namespace {

struct Columns {
    int date, text, fromMe, fromJid, toJid, partner, chatJid, type, mediaPath, duration;
    explicit Columns(const SqlStatement &st)
        : date(st.column("date")), text(st.column("text")), fromMe(st.column("is_from_me")),
          fromJid(st.column("from_jid")), toJid(st.column("to_jid")),
          partner(st.column("partner_name")), chatJid(st.column("chat_jid")),
          type(st.column("type")), mediaPath(st.column("media_path")),
          duration(st.column("media_duration"))
    {
    }
};

QString chatKey(const SqlStatement &st, const Columns &c)
{
    for (int col : {c.partner, c.chatJid, c.fromJid, c.toJid}) {
        if (st.isNull(col))
            continue;
        const QString v = cellText(st, col);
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
    return QStringLiteral("+") + m.captured(1);
}

MediaItem _media(Manifest &manifest, const QString &domain, const QString &kind,
                 const SqlStatement &st, const Columns &c)
{
    const QString mp = cellText(st, c.mediaPath);
    MediaItem m;
    m.kind = kind;
    if (!mp.isEmpty())
        m.path = manifest.filePath(domain, QStringLiteral("Message/") + mp, true).value_or(QString());
    m.ext = fileExt(mp);
    m.name = lastComponent(mp);
    const auto type = st.type(c.duration);
    if (type == SqlStatement::Type::Integer || type == SqlStatement::Type::Real) {
        const double d = st.real(c.duration);
        if (d > 0)
            m.duration = d;
    }
    return m;
}

QList<WhatsappRow> readMessages(Manifest &manifest, const QString &domain, const SqliteDb &db)
{
    QList<WhatsappRow> rows;
    rows.reserve(rowCountHint(db, "ZWAMESSAGE"));
    StringPool pool;
    SqlStatement st = db.prepare(sql::whatsappMessages);
    const Columns c(st);
    while (st.next()) {
        QString text = trimText(cellText(st, c.text));
        const QString kind = st.type(c.type) == SqlStatement::Type::Integer
                                 ? whatsappMediaKind(st.integer(c.type))
                                 : QString();
        if (text.isEmpty() && kind.isEmpty())
            continue;
        if (text.isEmpty())
            text = mediaPlaceholder(kind);

        WhatsappRow row;
        row.datetime = appleStamp(st.value(c.date));
        row.direction = cellIsOne(st, c.fromMe) ? stored::sent : stored::received;
        row.chat = pool.intern(chatKey(st, c));
        if (auto number = userNumber(cellText(st, c.chatJid)))
            row.number = pool.intern(*number);
        row.text = text;
        if (!kind.isEmpty())
            row.media = {_media(manifest, domain, kind, st, c)};
        rows.append(std::move(row));
    }
    return rows;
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
    default: return {};
    }
}

QList<WhatsappRow> parseWhatsapp(Manifest &manifest)
{
    const auto files = manifest.find(QStringLiteral("%ChatStorage.sqlite"),
                                     QStringLiteral("AppDomainGroup-group.net.whatsapp.%"));
    if (files.isEmpty())
        return {};
    const BackupFile &file = files.first();
    const SqliteDb db = openRo(manifest.local(file.path));
    try {
        return readMessages(manifest, file.domain, db);
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
