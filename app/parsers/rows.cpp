/*
 * Flattens typed records into ordered key and value lists, and supplies the shared direction texts
 * and media placeholders that message records carry. Each fields() writes its keys in a fixed
 * order, converting stamps and shared texts to plain strings, and adds optional keys only when
 * they apply. Code that reads the lists must therefore accept a missing key.
 */
#include "rows.h"

namespace lumaret {

// A large backup holds a million messages or more: their records stay this small.
static_assert(sizeof(SmsRow) <= 96 && sizeof(WhatsappRow) <= 104);

namespace {

// Takes optional QString or SharedText alike. Only an unset value drops the key; a set but empty
// text is still written.
template <typename Text>
void addOptional(RowFields &f, const char *key, const std::optional<Text> &v)
{
    if (v)
        f.append({QString::fromLatin1(key), QString(*v)});
}

// Each element wraps a whole RowFields, so a consumer has to take it out as that type, not as a
// map.
QVariant mediaList(const QList<MediaItem> &media)
{
    QVariantList list;
    for (const MediaItem &m : media)
        list.append(QVariant::fromValue(m.fields()));
    return list;
}

}  // namespace

const SharedText &messageDirection(bool sent)
{
    // C++ initialises these once even when several converting threads arrive together. Later calls
    // hand out the same two uncounted copies.
    static const SharedText sentText = SharedText::forever(stored::sent);
    static const SharedText receivedText = SharedText::forever(stored::received);
    return sent ? sentText : receivedText;
}

QString mediaPlaceholder(const QString &kind)
{
    if (kind == QLatin1String("audio"))
        return stored::voiceMessage;
    if (kind == QLatin1String("image"))
        return stored::photo;
    if (kind == QLatin1String("video"))
        return stored::video;
    // Any other kind, an empty one included, ends here.
    return stored::file;
}

RowFields MediaItem::fields() const
{
    RowFields f{{"kind", kind}, {"path", path}, {"ext", ext}, {"name", name}};
    if (duration)
        f.append({"duration", *duration});
    return f;
}

RowFields SmsRow::fields() const
{
    RowFields f{{"datetime", datetime.text()}, {"direction", direction.str()},
                {"contact", contact.str()},     {"handle", handle.str()},
                {"text", text}};
    if (!media.isEmpty())
        f.append({"media", mediaList(media)});
    addOptional(f, "name", name);
    return f;
}

RowFields WhatsappRow::fields() const
{
    // number belongs between chat and text, so the list is built in steps to keep that order when
    // it is absent.
    RowFields f{{"datetime", datetime.text()}, {"direction", direction.str()}, {"chat", chat.str()}};
    addOptional(f, "number", number);
    f.append({"text", text});
    if (!media.isEmpty())
        f.append({"media", mediaList(media)});
    addOptional(f, "name", name);
    return f;
}

RowFields CallRow::fields() const
{
    RowFields f{{"datetime", datetime.text()}, {"direction", direction}, {"number", number},
                {"duration", duration}};
    addOptional(f, "name", name);
    return f;
}

RowFields ContactRow::fields() const
{
    return {{"name", name}, {"phones", phones}, {"emails", emails}};
}

RowFields CalendarRow::fields() const
{
    return {{"datetime", datetime.text()}, {"title", title}, {"location", location},
            {"calendar", calendar}};
}

RowFields NoteRow::fields() const
{
    RowFields f{{"datetime", datetime.text()}, {"title", title}, {"body", body}};
    if (bodyUnread)
        f.append({"unread", true});
    // Only a cut is named among the fields. A damaged or oversized body shows just the unread
    // flag, and its exact reason stays in bodyFault.
    if (bodyFault == NoteBodyFault::Cut)
        f.append({"cut", true});
    return f;
}

RowFields SafariRow::fields() const
{
    return {{"datetime", datetime.text()}, {"title", title}, {"url", url}};
}

RowFields PhotoRow::fields() const
{
    return {{"datetime", datetime.text()}, {"filename", filename}, {"path", path},
            {"ext", ext},           {"type", type},         {"dimensions", dimensions},
            {"favorite", favorite}, {"geo", geo}};
}

}  // namespace lumaret
