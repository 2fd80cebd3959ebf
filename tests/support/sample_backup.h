#pragma once

#include "support/fixture_backup.h"

namespace lumaret::test {

// Which indexes the message databases carry beside their tables.
enum class MessageIndexes {
    Sample,  // the few the readers' joins use (the default)
    Bare,    // none: only the tables' own primary keys and unique constraints
    Phone,   // the phones' full set, among them WhatsApp's index on the message date
};

// How much a sample backup holds.
struct SampleSize {
    int smsMessages = 400;
    int smsConversations = 12;
    double archivedShare = 1.0 / 3;  // messages stored only as an archived body
    int smsAttachments = 20;
    int whatsappMessages = 200;
    int whatsappChats = 6;
    int contacts = 40;
    int calls = 60;
    int events = 30;
    int notes = 15;
    int visits = 50;
    int photos = 25;
    MessageIndexes indexes = MessageIndexes::Sample;
};

// The SQL that gives sms.db (sms true) or ChatStorage.sqlite these indexes, run after the schema.
QString messageIndexSql(MessageIndexes indexes, bool sms);

// Writes all eight phone databases with made-up, deterministic content (no real person), plus
// the attachment and photo files they name, and the catalogue. Dates fall in 2023 and 2024.
void writeSampleBackup(FixtureBackup &backup, const SampleSize &size = {});

// A few rows in every category: 40 SMS in 5 conversations with 2 attachments, 20 WhatsApp
// messages in 3 chats, 8 contacts, 7 calls, and the default notes, events, visits and photos.
SampleSize tinySampleSize();

// The benchmarks' large backup: 200,000 SMS in 600 conversations, 50,000 WhatsApp messages,
// 5,000 contacts and thousands of rows in the other categories.
SampleSize largeSampleSize();

// A backup of this many messages, four in five of them SMS and one in five WhatsApp, with
// conversations and attachments in the large backup's proportions and its other categories.
SampleSize benchSampleSize(int messages);

// Writes a sample backup of this size into dir unless dir already holds one (building takes a
// while, so benchmarks keep it between runs). With a password it is encrypted with that password.
void ensureLargeBackup(const QString &dir, const std::optional<QString> &password,
                       const SampleSize &size = largeSampleSize());

}  // namespace lumaret::test
