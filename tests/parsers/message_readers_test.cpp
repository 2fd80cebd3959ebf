/*
 * Builds small SMS and WhatsApp databases row by row, places them in a fixture backup and checks
 * the records that parseSms and parseWhatsapp make of them. A test fills a PhoneDb, registers the
 * media files that should exist, adds the database under its domain and path, then reads through
 * ReaderBackup and compares rows by index. Rows come back ordered by date and some messages are
 * dropped, so an index in the checks is a place in the result and not a message id. Media left
 * unregistered on purpose show how a record looks when its file is absent.
 */
#include "parsers/sms.h"
#include "parsers/whatsapp.h"
#include "reader_backup.h"
#include "services/backup/manifest.h"
#include "support/archived_text.h"
#include "support/fixture_backup.h"
#include "support/phone_databases.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// The expected dates are counted from this UTC instant: a message dated two seconds after it must
// read 12:00:07.
const QDateTime kNoon(QDate(2023, 7, 4), QTime(12, 0, 5), Qt::UTC);

// The id gives both the ROWID and the guid, so it must be new for each message of a database.
// Text, body and date are variants because the tests store NULLs, and dates both as integer
// nanoseconds and as real seconds. A handle of 0 matches no handle row.
void smsMessage(PhoneDb &db, int id, const QVariant &text, const QVariant &body, const QVariant &date,
                int handle, int chat, int fromMe = 0)
{
    db.insert("message", {"ROWID", "guid", "text", "attributedBody", "date", "handle_id", "is_from_me"},
              {id, QStringLiteral("g%1").arg(id), text, body, date, handle, fromMe});
    // Chat 0 writes no join row, which makes the reader fall back on the handle for the contact.
    if (chat)
        db.insert("chat_message_join", {"chat_id", "message_id"}, {chat, id});
}

// Writes the attachment and the join row that ties it to its message; without the second, nothing
// would link the two. Ids must not repeat within a database, even across messages.
void attachment(PhoneDb &db, int message, int id, const QVariant &file, const QVariant &mime,
                const QVariant &uti, const QVariant &transfer)
{
    db.insert("attachment", {"ROWID", "guid", "filename", "mime_type", "uti", "transfer_name"},
              {id, QStringLiteral("a%1").arg(id), file, mime, uti, transfer});
    db.insert("message_attachment_join", {"message_id", "attachment_id"}, {message, id});
}

}  // namespace

TEST(SmsReader, TextsPlaceholdersContactsAndDates)
{
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.insert("handle", {"ROWID", "id", "service"}, {1, "+33612345678", "SMS"});
    db.insert("handle", {"ROWID", "id", "service"}, {2, " mail@example.org ", "iMessage"});
    db.insert("chat", {"ROWID", "guid", "chat_identifier", "display_name"}, {1, "c1", "chat1234", " Family "});
    // An empty display name makes the reader show the chat identifier instead, as row 1 checks
    // below.
    db.insert("chat", {"ROWID", "guid", "chat_identifier", "display_name"}, {2, "c2", "+33612345678", ""});
    const qint64 nanos = appleNanos(kNoon);
    // With both a text and an archived body present, the text wins and is trimmed to "Hello".
    smsMessage(db, 1, "  Hello  ", archivedBody("ignored"), nanos, 1, 2, 1);
    // A NULL text sends the reader to the archived body.
    smsMessage(db, 2, QVariant(), archivedBody("From the archive"), nanos + 1000000000LL, 1, 1);
    // U+FFFC marks an attachment's place in the text. Alone it leaves no words, so the record
    // shows the placeholder "Photo". The date is a real number of seconds, about 7.1e8 against
    // 7.1e17 for the nanosecond dates, and both scales must give the right time.
    smsMessage(db, 3, QString(QChar(0xFFFC)), QVariant(), double(appleSeconds(kNoon)) + 2, 2, 0);
    attachment(db, 3, 1, "~/Library/SMS/Attachments/ab/IMG_1.HEIC", QVariant(), QVariant(), QVariant());
    smsMessage(db, 4, "", QVariant(), nanos + 3000000000LL, 0, 0);            // nothing: dropped
    // White space counts as no text, so this message is dropped too: six are inserted and four are
    // expected.
    smsMessage(db, 5, "   ", QVariant(), QVariant(), 0, 0);                   // no contact, no date
    // Handle 0 and no chat leave nothing to name the sender: the contact becomes "?" and the
    // handle stays empty.
    db.insert("message", {"ROWID", "guid", "text", "date", "handle_id"}, {6, "g6", "no contact", nanos + 5000000000LL, 0});
    // The "~/" of the stored filename is not part of the backup path; this entry is what gives the
    // photo a path.
    b.media("MediaDomain", "Library/SMS/Attachments/ab/IMG_1.HEIC");
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");

    // Rows come in the order of the raw date column: the one stored in seconds sorts first.
    const auto rows = b.read(parseSms);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].text, "Photo");
    EXPECT_EQ(rows[0].contact, "mail@example.org");  // trimmed handle when there is no chat
    EXPECT_EQ(rows[0].handle, " mail@example.org ");  // stored as it is
    EXPECT_EQ(rows[0].datetime.text(), "2023-07-04 12:00:07");
    ASSERT_EQ(rows[0].media.size(), 1);
    EXPECT_EQ(rows[0].media[0].kind, "image");
    EXPECT_EQ(rows[0].media[0].ext, "heic");
    EXPECT_EQ(rows[0].media[0].name, "IMG_1.HEIC");
    EXPECT_FALSE(rows[0].media[0].path.isEmpty());
    EXPECT_EQ(rows[1].text, "Hello");
    EXPECT_EQ(rows[1].direction, "envoyé");
    EXPECT_EQ(rows[1].contact, "+33612345678");  // chat identifier when the display name is empty
    EXPECT_EQ(rows[1].datetime.text(), "2023-07-04 12:00:05");
    EXPECT_EQ(rows[2].text, "From the archive");
    EXPECT_EQ(rows[2].contact, "Family");
    EXPECT_EQ(rows[2].direction, "reçu");
    EXPECT_EQ(rows[3].contact, "?");
    EXPECT_EQ(rows[3].handle, "");
}

// Of six attachments on one message, numbers 1, 5 and 6 must survive, in that order.
TEST(SmsReader, AttachmentSelectionAndKinds)
{
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.insert("handle", {"ROWID", "id", "service"}, {1, "+4915112345678", "SMS"});
    smsMessage(db, 1, "look", QVariant(), appleNanos(kNoon), 1, 0);
    // The transfer name, once trimmed, is preferred to the stored file's name: "Memo.caf" and not
    // "voice.caf".
    attachment(db, 1, 1, "~/Library/SMS/Attachments/a/voice.caf", "audio/amr", QVariant(), " Memo.caf ");
    // This attachment and the next two are left out of the record: a plug-in payload file, a file
    // whose identifier starts with "dyn.", and a row without a filename, which its image MIME type
    // does not save.
    attachment(db, 1, 2, "~/Library/SMS/Attachments/a/x.pluginPayloadAttachment", QVariant(), QVariant(), QVariant());
    attachment(db, 1, 3, "~/Library/SMS/Attachments/a/y.bin", QVariant(), "dyn.ah62d4rv4ge80", QVariant());
    attachment(db, 1, 4, QVariant(), "image/jpeg", QVariant(), QVariant());
    // The extension "bin" says nothing of the content, so the identifier is what makes this a
    // video.
    attachment(db, 1, 5, "~/Library/SMS/Attachments/a/clip.bin", QVariant(), "com.apple.quicktime-movie", QVariant());
    attachment(db, 1, 6, "~/Library/SMS/Attachments/a/gone.pdf", "application/pdf", QVariant(), QVariant());
    b.media("MediaDomain", "Library/SMS/Attachments/a/voice.caf");
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");

    const auto rows = b.read(parseSms);
    ASSERT_EQ(rows.size(), 1);
    const auto &m = rows[0].media;
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0].kind, "audio");
    EXPECT_EQ(m[0].name, "Memo.caf");
    EXPECT_FALSE(m[0].path.isEmpty());
    EXPECT_EQ(m[1].kind, "video");
    EXPECT_EQ(m[1].path, "");
    EXPECT_EQ(m[2].kind, "file");
    EXPECT_EQ(m[2].name, "gone.pdf");
    EXPECT_EQ(m[2].path, "");  // not in the backup: the attachment stays, without a file
}

// The sender chooses an attachment's name; the phone sets its type. A name without a usable
// extension takes the type's, so that a picture still shows, opens and exports as one.
TEST(SmsReader, AnAttachmentWithoutAUsableExtensionTakesItsStoredType)
{
    // A case gives the stored filename, MIME type and identifier, then the extension and kind
    // expected. An extension of 17 characters or one holding the override U+202E is refused;
    // "IMAGE/PNG" shows that case does not matter, and an empty MIME type yields to the identifier
    // just as a NULL one does.
    const struct {
        const char *name;
        QString file;
        QVariant mime, uti;
        const char *ext, *kind;
    } cases[] = {
        {"dot dot", "..", "image/jpeg", QVariant(), "jpg", "image"},
        {"a folder-like name", "a/b", "image/jpeg", QVariant(), "jpg", "image"},
        {"dot", ".", "image/jpeg", QVariant(), "jpg", "image"},
        {"a trailing dot", "~/Library/SMS/Attachments/c/IMG.", "IMAGE/PNG", QVariant(), "png", "image"},
        {"a reversed extension", QStringLiteral("~/x/photo.gnp\u202Eexe"), "image/jpeg", QVariant(), "jpg", "image"},
        {"an over-long extension", "~/x/a." + QString(17, u'x'), "application/pdf", QVariant(), "pdf", "file"},
        {"the identifier when there is no MIME type", "~/x/IMG_4", QVariant(), "public.jpeg", "jpg", "image"},
        {"a movie by its identifier", "~/x/clip", "", "com.apple.quicktime-movie", "mov", "video"},
        {"the name's own extension first", "~/x/pic.PNG", "image/jpeg", QVariant(), "png", "image"},
        {"an unknown type", "~/x/blob", "application/x-unknown", "org.example.x", "", "file"},
        {"no type at all", "~/x/blob2", QVariant(), QVariant(), "", "file"},
    };
    ReaderBackup b;
    PhoneDb db(schema::sms);
    db.insert("handle", {"ROWID", "id", "service"}, {1, "+4915112345678", "SMS"});
    int id = 0;
    for (const auto &c : cases) {
        ++id;
        // Dates one second apart keep the rows in case order, which the checks below rely on to
        // pair them.
        smsMessage(db, id, "pic", QVariant(), appleNanos(kNoon) + id * 1000000000LL, 1, 0);
        attachment(db, id, id, c.file, c.mime, c.uti, QVariant());
        // The file is registered even for names such as "..", so that a path is found in every
        // case and only the extension and kind vary.
        const QString rel = c.file.startsWith("~/") ? c.file.mid(2) : c.file;
        b.media("MediaDomain", rel);
    }
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");

    const auto rows = b.read(parseSms);
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    qsizetype row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rows[row].media.size(), 1);
        const MediaItem &item = rows[row++].media[0];
        EXPECT_EQ(item.ext, c.ext);
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_FALSE(item.path.isEmpty());
    }
}

TEST(SmsReader, DamagedDatabaseGivesAnEmptyListWithoutError)
{
    ReaderBackup b;
    // The table lacks columns such as date, and no handle or chat table exists, so the messages
    // cannot be read as usual.
    PhoneDb db("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT);");
    db.insert("message", {"text"}, {"orphan"});
    db.addTo(b.fixture, "HomeDomain", "Library/SMS/sms.db");
    EXPECT_TRUE(b.read(parseSms).isEmpty());

    // A backup with no sms.db at all must give the same empty list.
    ReaderBackup missing;
    EXPECT_TRUE(missing.read(parseSms).isEmpty());
}

TEST(WhatsappReader, KindsNumbersChatsAndDurations)
{
    ReaderBackup b;
    PhoneDb db(schema::whatsapp);
    const QStringList sessionCols = {"Z_PK", "ZCONTACTJID", "ZPARTNERNAME"};
    // Without a partner name, the part of the JID before "@" names the chat, and its 11 digits
    // become the number "+33612345678".
    db.insert("ZWACHATSESSION", sessionCols, {1, "33612345678@s.whatsapp.net", QVariant()});
    // A group has a name but no phone number, although its JID starts with digits.
    db.insert("ZWACHATSESSION", sessionCols, {2, "120363012345678901@g.us", "Climbing"});
    // Five digits here and sixteen in the next session are not accepted as a phone number.
    db.insert("ZWACHATSESSION", sessionCols, {3, "12345@s.whatsapp.net", QVariant()});
    db.insert("ZWACHATSESSION", sessionCols, {4, "1234567890123456@s.whatsapp.net", QVariant()});
    // This path is relative to the "Message/" folder of the backup, as the media entry registered
    // below shows.
    db.insert("ZWAMEDIAITEM", {"Z_PK", "ZMEDIALOCALPATH", "ZMOVIEDURATION"},
              {1, "Media/33612345678@s.whatsapp.net/1/a/clip.MP4", 12});
    // A duration of 0 is read as no duration, not as zero seconds.
    db.insert("ZWAMEDIAITEM", {"Z_PK", "ZMEDIALOCALPATH", "ZMOVIEDURATION"}, {2, "Media/x/voice.opus", 0});
    const QStringList cols = {"Z_PK", "ZMESSAGEDATE", "ZTEXT", "ZISFROMME", "ZMESSAGETYPE",
                              "ZCHATSESSION", "ZMEDIAITEM", "ZFROMJID", "ZTOJID"};
    const double t = appleSeconds(kNoon);
    db.insert("ZWAMESSAGE", cols, {1, t, " salut ", 1, 0, 1, QVariant(), QVariant(), QVariant()});
    // A NULL text with a media item gives a placeholder, "Vidéo" here and "Message vocal" for
    // message 5.
    db.insert("ZWAMESSAGE", cols, {2, t + 1, QVariant(), 0, 2, 1, 1, QVariant(), QVariant()});
    db.insert("ZWAMESSAGE", cols, {3, t + 2, "", 0, 0, 2, QVariant(), QVariant(), QVariant()});  // dropped
    db.insert("ZWAMESSAGE", cols, {4, t + 3, "group hi", 0, 0, 2, QVariant(), QVariant(), QVariant()});
    db.insert("ZWAMESSAGE", cols, {5, t + 4, QVariant(), 0, 3, 3, 2, QVariant(), QVariant()});
    db.insert("ZWAMESSAGE", cols, {6, t + 5, "long", 0, 0, 4, QVariant(), QVariant(), QVariant()});
    // With no session, the chat name comes from the sender's JID, cut at "@"; message 8 has
    // neither and gets "?".
    db.insert("ZWAMESSAGE", cols, {7, t + 6, "status", 0, 0, QVariant(), QVariant(), "status@broadcast", "me"});
    db.insert("ZWAMESSAGE", cols, {8, t + 7, "orphan", 0, 0, QVariant(), QVariant(), QVariant(), QVariant()});
    const QString domain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
    b.media(domain, "Message/Media/33612345678@s.whatsapp.net/1/a/clip.MP4");
    db.addTo(b.fixture, domain, "ChatStorage.sqlite");

    const auto rows = b.read(parseWhatsapp);
    // Message 3 is dropped, so from message 4 on the row index is the id minus two: message 7 is
    // rows[5].
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0].text, "salut");
    EXPECT_EQ(rows[0].direction, "envoyé");
    EXPECT_EQ(rows[0].chat, "33612345678");
    EXPECT_EQ(rows[0].number, "+33612345678");
    EXPECT_EQ(rows[1].text, "Vidéo");
    ASSERT_EQ(rows[1].media.size(), 1);
    EXPECT_EQ(rows[1].media[0].kind, "video");
    EXPECT_EQ(rows[1].media[0].ext, "mp4");
    EXPECT_EQ(rows[1].media[0].name, "clip.MP4");
    EXPECT_EQ(rows[1].media[0].duration, 12.0);
    EXPECT_FALSE(rows[1].media[0].path.isEmpty());
    EXPECT_EQ(rows[2].chat, "Climbing");
    EXPECT_FALSE(rows[2].number.has_value());
    EXPECT_EQ(rows[3].text, "Message vocal");
    EXPECT_FALSE(rows[3].media[0].duration.has_value());
    EXPECT_EQ(rows[3].media[0].path, "");
    EXPECT_FALSE(rows[3].number.has_value());  // 5 digits
    EXPECT_FALSE(rows[4].number.has_value());  // 16 digits
    EXPECT_EQ(rows[5].chat, "status");
    EXPECT_EQ(rows[6].chat, "?");
}
