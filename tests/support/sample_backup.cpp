/*
 * Builds a made-up phone backup for tests and benchmarks: rows for each database, and the
 * pictures, voice messages and other files that some rows name. writeSampleBackup passes one
 * seeded random generator through the SMS, WhatsApp and small-database writers in turn, so one
 * draw more or less changes the random text of what is written after it. Each writer fills a
 * PhoneDb from its schema, then adds it to the FixtureBackup; the manifest database comes last.
 * Keys that other tables refer to are set explicitly rather than left to SQLite.
 */
#include "sample_backup.h"

#include "support/archived_text.h"
#include "support/phone_databases.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace lumaret::test {

namespace {

// A small real JPEG, its colour taken from i, so that thumbnails and the viewer have something
// to show.
QByteArray samplePicture(int i, QSize size = QSize(160, 120))
{
    QImage image(size, QImage::Format_RGB32);
    QLinearGradient fade(0, 0, size.width(), size.height());
    // Successive pictures step 47 degrees round the colour wheel, and the remainder keeps the hue
    // below 360: i = 8 gives 376, so 16. 47 shares no factor with 360, so a start colour returns
    // only after 360 pictures.
    fade.setColorAt(0, QColor::fromHsv(i * 47 % 360, 120, 240));
    fade.setColorAt(1, QColor::fromHsv((i * 47 + 60) % 360, 200, 150));
    // The painter is a temporary that ends with this statement, so nothing is still painting on
    // the image when it is saved.
    QPainter(&image).fillRect(image.rect(), fade);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}


// Accents and an emoji put characters of two and four UTF-8 bytes into the texts. The list's
// length bounds each draw in sentence(), so adding or removing a word changes the generated texts.
const QStringList kWords = {
    "demain", "ok", "on", "se", "voit", "à", "la", "gare", "merci", "beaucoup", "see", "you",
    "tonight", "dinner", "at", "eight", "😀", "super", "idée", "bis", "morgen", "café", "gracias",
    "ciao", "obrigado", "the", "meeting", "moved", "to", "Friday", "call", "me", "when", "free"};

const QStringList kFirst = {"Alex", "Camille", "Jonas", "Lucía", "Marco", "Inès", "Noah", "Ana",
                            "Yuki", "Sam", "Lena", "Omar"};
const QStringList kLast = {"Martin", "Rossi", "Keller", "García", "Silva", "Dubois", "Novak",
                           "Berg", "Moreau", "Costa"};

QString sentence(QRandomGenerator &rng, int minWords = 2, int maxWords = 14)
{
    // bounded() excludes its limit, hence the + 1: with the defaults it draws 0 to 12, giving 2 to
    // 14 words.
    const int n = minWords + int(rng.bounded(maxWords - minWords + 1));
    QStringList w;
    for (int i = 0; i < n; ++i)
        w << kWords[int(rng.bounded(int(kWords.size())))];
    return w.join(QLatin1Char(' '));
}

// The remainder is taken before the addition, which keeps the last part at seven digits: i = 1
// gives +33611007919. Conversations, contacts and calls with the same i share a number. i * 7919
// has to fit an int, so i must stay below about 271,000.
QString phoneNumber(int i) { return QStringLiteral("+3361%1").arg(1000000 + i * 7919 % 8999999, 7, 10, QLatin1Char('0')); }

const QDateTime kStart(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);

QDateTime when(int i, int total)
{
    // Spread evenly over two years, in whole seconds.
    const qint64 span = 2LL * 365 * 24 * 3600;
    // The product needs 64 bits: 63,072,000 s times 200,000 messages is far beyond an int. Row 20
    // of 40 falls 365 days after the start, on 1 January 2024. A total of 0 gives the start itself
    // instead of a division by zero.
    return kStart.addSecs(total > 0 ? span * i / total : 0);
}

// A short voice message as the phone keeps it: a Core Audio file of 16-bit PCM, 8 kHz, mono, a
// soft tone of 0.6 s.
QByteArray sampleVoice()
{
    const int rate = 8000;
    const int frames = rate * 6 / 10;
    QByteArray caf("caff\x00\x01\x00\x00", 8);
    // Appends the low `bytes` bytes of v, highest first, as the file's headers need: be(16, 4)
    // adds 00 00 00 10.
    auto be = [&caf](quint64 v, int bytes) {
        for (int k = bytes - 1; k >= 0; --k)
            caf.append(char((v >> (8 * k)) & 0xFF));
    };
    caf.append("desc");
    be(32, 8);
    double sampleRate = rate;
    quint64 bits;
    // Copies the double's bit pattern, so that be() can write it high byte first; a cast would
    // turn the value into the integer 8000.
    std::memcpy(&bits, &sampleRate, sizeof bits);
    be(bits, 8);
    caf.append("lpcm");
    be(2, 4);  // little-endian integers
    be(2, 4);  // bytes per packet
    be(1, 4);  // frames per packet
    be(1, 4);  // channels
    be(16, 4); // bits per channel
    caf.append("data");
    // The size counts the 4-byte edit count and 2 bytes for each of the 4800 frames: 9604.
    be(4 + 2 * frames, 8);
    be(0, 4);  // edit count
    for (int f = 0; f < frames; ++f) {
        const qint16 v = qint16(3000 * std::sin(2 * M_PI * 440 * f / rate));
        caf.append(char(v & 0xFF));
        caf.append(char((v >> 8) & 0xFF));
    }
    return caf;
}

// The attachments of the n-th message that carries some (n from 1), in turn: one picture, two
// pictures, a voice message, a PDF, a picture that is not in the backup, a portrait picture.
// Attachment ids are 10 n + 1 and 10 n + 2.
void writeSmsAttachments(FixtureBackup &b, PhoneDb &db, int messageId, int n)
{
    struct Item {
        QString name, uti, mime;
        QByteArray bytes;  // empty: not in the backup
    };
    QList<Item> items;
    const QString stem = QStringLiteral("IMG_%1").arg(n, 4, 10, QLatin1Char('0'));
    switch (n % 6) {
    case 1:
        items = {{stem + ".JPG", "public.jpeg", "image/jpeg", samplePicture(n)}};
        break;
    case 2:
        items = {{stem + ".JPG", "public.jpeg", "image/jpeg", samplePicture(n, {120, 160})},
                 {stem + "b.PNG", "public.png", "image/png", samplePicture(n + 3, {200, 90})}};
        break;
    case 3:
        items = {{QStringLiteral("Audio Message.caf"), "com.apple.coreaudio-format", "audio/x-caf",
                  sampleVoice()}};
        break;
    case 4:
        items = {{QStringLiteral("Facture %1.pdf").arg(n), "com.adobe.pdf", "application/pdf",
                  QByteArray("%PDF-1.4\n% sample\n%%EOF\n")}};
        break;
    case 5:
        items = {{stem + ".HEIC", "public.heic", "image/heic", QByteArray()}};
        break;
    default:
        items = {{stem + ".JPG", "public.jpeg", "image/jpeg", samplePicture(n, {120, 180})}};
    }
    for (int k = 0; k < items.size(); ++k) {
        const Item &item = items[k];
        const int id = 10 * n + k + 1;
        // The first folder is n % 100 in hexadecimal, the second n % 16 in decimal: n = 20 gives
        // 14/04/IMG_0020.JPG. The row stores this path behind "~/", while the file is added
        // without it.
        const QString rel = QStringLiteral("Library/SMS/Attachments/%1/%2/%3")
                                .arg(n % 100, 2, 16, QLatin1Char('0'))
                                .arg(n % 16, 2, 10, QLatin1Char('0'))
                                .arg(item.name);
        db.insert("attachment",
                  {"ROWID", "guid", "filename", "uti", "mime_type", "transfer_name", "total_bytes"},
                  {id, QStringLiteral("AT-%1").arg(id), "~/" + rel, item.uti, item.mime, item.name,
                   item.bytes.size()});
        db.insert("message_attachment_join", {"message_id", "attachment_id"}, {messageId, id});
        if (!item.bytes.isEmpty())
            b.addFile("MediaDomain", rel, item.bytes);
    }
}

void writeSms(FixtureBackup &b, const SampleSize &s, QRandomGenerator &rng)
{
    PhoneDb db(schema::sms);
    // Comes after the schema, since the Bare set drops indexes that have to exist by then.
    db.addSql(messageIndexSql(s.indexes, true));
    for (int c = 0; c < s.smsConversations; ++c) {
        db.insert("handle", {"ROWID", "id", "country", "service"},
                  {c + 1, phoneNumber(c), "fr", "iMessage"});
        db.insert("chat", {"ROWID", "guid", "style", "chat_identifier", "service_name", "display_name"},
                  {c + 1, QStringLiteral("iMessage;-;%1").arg(phoneNumber(c)), 45, phoneNumber(c),
                   "iMessage", c % 5 == 4 ? QStringLiteral("Group %1").arg(c) : QString("")});
        db.insert("chat_handle_join", {"chat_id", "handle_id"}, {c + 1, c + 1});
    }
    // Turns a share into a step: 1/3 archives messages 0, 3, 6 and so on. The step is cut to a
    // whole number, so 0.4 gives 2, that is half of them, and shares above a half archive all; a
    // share of 0 gives step 0, which means none.
    const int archivedEvery = s.archivedShare > 0 ? qMax(1, int(1 / s.archivedShare)) : 0;
    // smsAttachments counts messages that carry files, not files: 400 messages and 20 of them give
    // a step of 20. Integer division can leave too many candidates (40 and 3 give step 13 and
    // messages 0, 13, 26, 39), which the attachments counter cuts off.
    const int attachEvery = s.smsAttachments > 0 ? qMax(1, s.smsMessages / s.smsAttachments) : 0;
    int attachments = 0;
    for (int i = 0; i < s.smsMessages; ++i) {
        const int chat = i % qMax(1, s.smsConversations);
        // Drawn even when the message ends up without text, so the number of attachments does not
        // shift the random text of the messages after it.
        const QString text = sentence(rng);
        const bool archived = archivedEvery && i % archivedEvery == 0;
        // Every other message that carries attachments has no text of its own.
        const bool attaching = attachEvery && i % attachEvery == 0 && attachments < s.smsAttachments;
        const QVariant body = attaching && (i / attachEvery) % 2 == 0 ? QVariant() : QVariant(text);
        // An archived message keeps its text in attributedBody alone and leaves text null; one
        // without a body has null in both. With the default size, message 3 is archived, message 1
        // is plain and message 0, which carries a picture, has neither.
        db.insert("message",
                  {"ROWID", "guid", "text", "attributedBody", "handle_id", "service", "date",
                   "is_from_me", "is_read"},
                  {i + 1, QStringLiteral("MSG-%1").arg(i), archived ? QVariant() : body,
                   archived && !body.isNull() ? QVariant(archivedBody(text)) : QVariant(), chat + 1, "iMessage",
                   appleNanos(when(i, s.smsMessages)), i % 2, 1});
        db.insert("chat_message_join", {"chat_id", "message_id", "message_date"},
                  {chat + 1, i + 1, appleNanos(when(i, s.smsMessages))});
        if (attachEvery && i % attachEvery == 0 && attachments < s.smsAttachments) {
            ++attachments;
            writeSmsAttachments(b, db, i + 1, attachments);
        }
    }
    db.addTo(b, phone::smsDomain, phone::smsPath);
}

void writeWhatsapp(FixtureBackup &b, const SampleSize &s, QRandomGenerator &rng)
{
    PhoneDb db(schema::whatsapp);
    db.addSql(messageIndexSql(s.indexes, false));
    for (int c = 0; c < s.whatsappChats; ++c) {
        const bool group = c % 4 == 3;
        const QString jid = group ? QStringLiteral("12036302%1@g.us").arg(c)
                                  : QStringLiteral("3361%1@s.whatsapp.net").arg(2000000 + c);
        db.insert("ZWACHATSESSION", {"Z_PK", "Z_ENT", "ZSESSIONTYPE", "ZCONTACTJID", "ZPARTNERNAME"},
                  {c + 1, 4, group ? 1 : 0, jid,
                   group ? QStringLiteral("Famille %1").arg(c) : kFirst[c % kFirst.size()]});
    }
    int media = 0;
    for (int i = 0; i < s.whatsappMessages; ++i) {
        const int chat = i % qMax(1, s.whatsappChats);
        // Messages 0, 25, 50 and so on carry a picture and no text. No sentence is drawn for them,
        // so changing the 25 shifts the random text that follows, here and in the small databases.
        const bool withMedia = i % 25 == 0;
        QVariant mediaId;
        if (withMedia) {
            ++media;
            const QString local = QStringLiteral("Media/3361%1@s.whatsapp.net/a/b/%2.jpg")
                                      .arg(2000000 + chat).arg(media);
            // The message and its media item point at each other, through ZMEDIAITEM and ZMESSAGE,
            // so both keys have to agree. The stored path leaves out the "Message/" folder under
            // which the file is added.
            db.insert("ZWAMEDIAITEM", {"Z_PK", "Z_ENT", "ZMESSAGE", "ZMEDIALOCALPATH", "ZMOVIEDURATION"},
                      {media, 9, i + 1, local, 0});
            b.addFile(phone::whatsappDomain, "Message/" + local, samplePicture(media + 50));
            mediaId = media;
        }
        db.insert("ZWAMESSAGE",
                  {"Z_PK", "Z_ENT", "ZISFROMME", "ZMESSAGETYPE", "ZCHATSESSION", "ZMEDIAITEM",
                   "ZMESSAGEDATE", "ZTEXT", "ZFROMJID", "ZTOJID"},
                  {i + 1, 9, i % 3 == 0 ? 1 : 0, withMedia ? 1 : 0, chat + 1, mediaId,
                   appleSeconds(when(i, s.whatsappMessages)), withMedia ? QVariant() : QVariant(sentence(rng)),
                   QVariant(), QVariant()});
    }
    db.addTo(b, phone::whatsappDomain, phone::whatsappPath);
}

void writeSmallDatabases(FixtureBackup &b, const SampleSize &s, QRandomGenerator &rng)
{
    PhoneDb contacts(schema::contacts);
    for (int i = 0; i < s.contacts; ++i) {
        contacts.insert("ABPerson", {"ROWID", "First", "Last"},
                        {i + 1, kFirst[i % kFirst.size()], kLast[(i / 3) % kLast.size()]});
        contacts.insert("ABMultiValue", {"record_id", "property", "identifier", "value"},
                        {i + 1, 3, 0, phoneNumber(i)});
        contacts.insert("ABMultiValue", {"record_id", "property", "identifier", "value"},
                        {i + 1, 4, 1, QStringLiteral("person%1@example.org").arg(i)});
    }
    contacts.addTo(b, "HomeDomain", phone::contactsPath);

    PhoneDb calls(schema::calls);
    // Three more numbers than contacts are in use, so with 40 contacts calls 40 to 42 have numbers
    // that belong to no contact. By i % 3 a call is marked originated, answered or neither.
    for (int i = 0; i < s.calls; ++i)
        calls.insert("ZCALLRECORD", {"Z_PK", "ZDATE", "ZDURATION", "ZORIGINATED", "ZANSWERED", "ZADDRESS"},
                     {i + 1, appleSeconds(when(i, s.calls)), double(rng.bounded(900)), i % 3 == 0 ? 1 : 0,
                      i % 3 == 1 ? 1 : 0, phoneNumber(i % qMax(1, s.contacts + 3))});
    calls.addTo(b, "HomeDomain", phone::callsPath);

    PhoneDb calendar(schema::calendar);
    calendar.insert("Calendar", {"ROWID", "title"}, {1, "Home"});
    calendar.insert("Location", {"ROWID", "title"}, {1, "Café de la Gare"});
    for (int i = 0; i < s.events; ++i)
        calendar.insert("CalendarItem", {"summary", "start_date", "end_date", "calendar_id", "location_id"},
                        {sentence(rng, 1, 4), appleSeconds(when(i, s.events)),
                         appleSeconds(when(i, s.events).addSecs(3600)), 1, i % 2 ? QVariant(1) : QVariant()});
    calendar.addTo(b, "HomeDomain", phone::calendarPath);

    PhoneDb notes(schema::notes);
    for (int i = 0; i < s.notes; ++i) {
        notes.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1", "ZCREATIONDATE1", "ZMODIFICATIONDATE1", "ZNOTEDATA"},
                     {i + 1, sentence(rng, 1, 3), appleSeconds(when(i, s.notes)),
                      appleSeconds(when(i, s.notes).addDays(2)), i + 1});
        notes.insert("ZICNOTEDATA", {"Z_PK", "ZNOTE", "ZDATA"},
                     {i + 1, i + 1, sentence(rng, 5, 40).toUtf8()});
    }
    notes.addTo(b, phone::notesDomain, phone::notesPath);

    PhoneDb safari(schema::safari);
    for (int i = 0; i < s.visits; ++i) {
        safari.insert("history_items", {"id", "url", "visit_count", "daily_visit_counts",
                                        "should_recompute_derived_visit_counts", "visit_count_score"},
                      {i + 1, QStringLiteral("https://example.org/page/%1").arg(i), 1, QByteArray(""), 0, 100});
        safari.insert("history_visits", {"history_item", "visit_time", "title"},
                      {i + 1, appleSeconds(when(i, s.visits)), QStringLiteral("Page %1").arg(i)});
    }
    safari.addTo(b, "HomeDomain", phone::safariPath);

    PhoneDb photos(schema::photos);
    for (int i = 0; i < s.photos; ++i) {
        // Every fifth asset, i = 4 first, is a video: IMG_0005.MOV, whose file is 96 filler bytes.
        // The row's 4032 x 3024 is not the size of the picture files, which are 160 x 120. Odd i
        // gets real coordinates, even i has -180 in both columns.
        const bool video = i % 5 == 4;
        const QString name = QStringLiteral("IMG_%1.%2").arg(i + 1, 4, 10, QLatin1Char('0')).arg(video ? "MOV" : "JPG");
        photos.insert("ZASSET", {"Z_PK", "ZFILENAME", "ZDIRECTORY", "ZDATECREATED", "ZKIND", "ZWIDTH",
                                 "ZHEIGHT", "ZFAVORITE", "ZLATITUDE", "ZLONGITUDE"},
                      {i + 1, name, "DCIM/100APPLE", appleSeconds(when(i, s.photos)), i % 5 == 4 ? 1 : 0,
                       4032, 3024, i % 7 == 0 ? 1 : 0, i % 2 ? QVariant(48.85837) : QVariant(-180.0),
                       i % 2 ? QVariant(2.29448) : QVariant(-180.0)});
        b.addFile(phone::photosDomain, "Media/DCIM/100APPLE/" + name,
                  video ? QByteArray(96, 'p') : samplePicture(i));
    }
    photos.addTo(b, phone::photosDomain, phone::photosPath);
}

}  // namespace

QString messageIndexSql(MessageIndexes indexes, bool sms)
{
    switch (indexes) {
    case MessageIndexes::Sample: return {};
    // DROP INDEX without IF EXISTS fails on a missing index, so the names must match those the
    // schema creates.
    case MessageIndexes::Bare:
        return sms ? QStringLiteral("DROP INDEX message_idx_handle;"
                                    "DROP INDEX chat_message_join_idx_message_id_only;")
                   : QStringLiteral("DROP INDEX ZWAMESSAGE_ZCHATSESSION_INDEX;"
                                    "DROP INDEX ZWAMESSAGE_ZMEDIAITEM_INDEX;");
    case MessageIndexes::Phone:
        // Added to the schema's own indexes. The first lists chat, then date, so SQLite can read
        // one chat's messages in date order without sorting.
        return sms ? QStringLiteral(
                         "CREATE INDEX chat_message_join_idx_message_date_id_chat_id"
                         " ON chat_message_join(chat_id, message_date, message_id);"
                         "CREATE INDEX chat_handle_join_idx_handle_id ON chat_handle_join(handle_id);"
                         "CREATE INDEX message_attachment_join_idx_message_id"
                         " ON message_attachment_join(message_id);"
                         "CREATE INDEX message_attachment_join_idx_attachment_id"
                         " ON message_attachment_join(attachment_id);"
                         "CREATE INDEX message_idx_is_read ON message(is_read, is_from_me, is_finished);"
                         "CREATE INDEX message_idx_associated_message"
                         " ON message(associated_message_guid);"
                         "CREATE INDEX message_idx_thread_originator_guid"
                         " ON message(thread_originator_guid);")
                   : QStringLiteral(
                         "CREATE INDEX Z_WAMessage_byMessageDateIndex ON ZWAMESSAGE (ZMESSAGEDATE);"
                         "CREATE INDEX ZWAMESSAGE_ZGROUPMEMBER_INDEX ON ZWAMESSAGE (ZGROUPMEMBER);"
                         "CREATE INDEX ZWAMESSAGE_ZLASTSESSION_INDEX ON ZWAMESSAGE (ZLASTSESSION);"
                         "CREATE INDEX ZWAMESSAGE_ZMESSAGEINFO_INDEX ON ZWAMESSAGE (ZMESSAGEINFO);"
                         "CREATE INDEX ZWAMESSAGE_ZPARENTMESSAGE_INDEX ON ZWAMESSAGE (ZPARENTMESSAGE);"
                         "CREATE INDEX ZWAMEDIAITEM_ZMESSAGE_INDEX ON ZWAMEDIAITEM (ZMESSAGE);");
    }
    return {};
}

void writeSampleBackup(FixtureBackup &backup, const SampleSize &size)
{
    // The fixed seed gives the same texts on each run, as long as the writers below keep their
    // order.
    QRandomGenerator rng(20240501);
    writeSms(backup, size, rng);
    writeWhatsapp(backup, size, rng);
    writeSmallDatabases(backup, size, rng);
    backup.writeManifestDb();
}

SampleSize tinySampleSize()
{
    SampleSize s;
    s.smsMessages = 40;
    s.smsConversations = 5;
    s.smsAttachments = 2;
    s.whatsappMessages = 20;
    s.whatsappChats = 3;
    s.contacts = 8;
    s.calls = 7;
    return s;
}

SampleSize largeSampleSize()
{
    SampleSize s;
    s.smsMessages = 200000;
    s.smsConversations = 600;
    s.archivedShare = 1.0 / 3;
    s.smsAttachments = 5000;
    s.whatsappMessages = 50000;
    s.whatsappChats = 150;
    s.contacts = 5000;
    s.calls = 4000;
    s.events = 2000;
    s.notes = 1500;
    s.visits = 4000;
    s.photos = 3000;
    return s;
}

void ensureLargeBackup(const QString &dir, const std::optional<QString> &password,
                       const SampleSize &size)
{
    // Manifest.db stands for a finished backup, as writing the manifest database is the last step
    // below. The size and password of an existing backup are not compared with the arguments, so
    // another size or password needs another dir.
    if (QFileInfo::exists(dir + "/Manifest.db"))
        return;
    std::fprintf(stderr, "building %s ...\n", qPrintable(dir));
    // Clears what an unfinished build left; everything in dir goes, so it must hold nothing else.
    QDir(dir).removeRecursively();
    FixtureBackup b(dir, password ? std::optional(EncryptionOptions{*password}) : std::nullopt);
    b.writeInfo("Bench Phone", "17.4", "2024-05-01T10:00:00Z");
    b.writeManifestPlist(password.has_value());
    writeSampleBackup(b, size);
}

SampleSize benchSampleSize(int messages)
{
    const SampleSize large = largeSampleSize();
    // 25,000 messages give a scale of 0.1: 5,000 WhatsApp and 20,000 SMS messages, 60
    // conversations, 500 attachments and 15 chats.
    const double scale = double(messages) / (large.smsMessages + large.whatsappMessages);
    SampleSize s = large;
    s.whatsappMessages = messages / 5;
    // Subtracted rather than computed as four fifths, so that the two add up to `messages` despite
    // rounding: 7 gives 1 and 6.
    s.smsMessages = messages - s.whatsappMessages;
    s.smsConversations = qMax(12, int(large.smsConversations * scale));
    s.smsAttachments = int(large.smsAttachments * scale);
    s.whatsappChats = qMax(6, int(large.whatsappChats * scale));
    return s;
}

}  // namespace lumaret::test
