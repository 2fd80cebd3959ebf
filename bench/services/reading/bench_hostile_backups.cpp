// Time and peak memory of reading hostile backups, each case in a child process of its own:
//   bench_hostile_backups            every case
//   bench_hostile_backups CASE...    the named ones
// Every case must end well within 2 s and 300 MB (the 64 MiB Manifest.plist: 3 s; a service
// reply of any shape up to its 16 MiB bound: 1 s; a database whose table is a view or a virtual
// table is refused at once, padded or not; ordinary tables whose join is scanned once per row
// stop at their time limit, 3 s plus 0.2 s per MiB of the file, or are read in full before it). The 64 MiB histories print the peak of their
// read, which must stay under 300 MB, before the next answer is saved beside what was read; the
// one long string and the real history of 3,000 answers take longer, as any text that long does.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include <zlib.h>

#include "parsers/typedstream.h"
#include "services/assistant/ai_history.h"
#include "services/assistant/assistant_exchange.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/evidence/evidence_selection.h"
#include "services/base/sqlite_db.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/fixture_crypto.h"
#include "support/gzip_bytes.h"
#include "support/phone_databases.h"
#include "support/note_store_bytes.h"
#include "support/peak_memory.h"
#include "support/plist_writer.h"
#include "support/sample_backup.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A binary property list of about 1 MB: one dictionary whose 250,000 keys all name one 500 KB
// string, in front of a keybag that is never reached.
QByteArray manyKeysPlist() {
    const int n = 250000;
    QByteArray out("bplist00");
    QList<quint32> offsets;
    offsets << quint32(out.size());
    out += char(0xDF);
    out += char(0x12);
    for (int i = 3; i >= 0; --i)
        out += char(n >> (8 * i));
    out += QByteArray(n, '\1') + QByteArray(n, '\2');
    offsets << quint32(out.size());
    out += char(0x5F);
    out += char(0x12);
    const QByteArray key(500000, 'k');
    for (int i = 3; i >= 0; --i)
        out += char(key.size() >> (8 * i));
    out += key;
    offsets << quint32(out.size());
    out += char(0x09);
    const quint64 table = quint64(out.size());
    for (quint32 off : offsets)
        for (int i = 3; i >= 0; --i)
            out += char(off >> (8 * i));
    out += QByteArray(6, '\0');
    out += char(4);
    out += char(1);
    for (quint64 v : {quint64(offsets.size()), quint64(0), table})
        for (int i = 7; i >= 0; --i)
            out += char(v >> (8 * i));
    return out;
}

QByteArray prefixBody(int bytes) {
    QByteArray body;
    while (body.size() < bytes)
        body += QByteArray("+\x82") + le32(quint32(bytes / 3));
    return body + "+\x05Hello";
}

// Makes the hostile backup and returns the read that a user's action would start on it.
using Read = std::function<void()>;
using Setup = std::function<Read(const TempDir &)>;

// The gzip stream of `size` zero bytes, compressed a piece at a time.
QByteArray gzipZeros(qint64 size) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buf[1 << 16];
    for (qint64 left = size;;) {
        const auto piece = qsizetype(std::min<qint64>(left, zeros.size()));
        left -= piece;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        zs.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buf);
            zs.avail_out = sizeof buf;
            rc = deflate(&zs, flush);
            out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0)
            break;
    }
    deflateEnd(&zs);
    return out;
}

// A backup whose note store holds `count` notes, each with the gzip body `body`.
Read notesRead(const TempDir &tmp, int count, const QByteArray &body) {
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    PhoneDb db(schema::notes);
    for (int i = 1; i <= count; ++i) {
        db.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1"}, {i, "n"});
        db.insert("ZICNOTEDATA", {"ZNOTE", "ZDATA"}, {i, body});
    }
    db.addTo(b, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
    b.writeManifestDb();
    return Read([dir = b.dir()] { readBackupData(dir, std::nullopt); });
}

// A backup of `count` ordinary notes of `textBytes` bytes of text each, every text beginning
// with its note's number; the read must show every note's own text.
Read ordinaryNotesRead(const TempDir &tmp, int count, int textBytes) {
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    PhoneDb db(schema::notes);
    for (int i = 1; i <= count; ++i) {
        const QByteArray text = "Note " + QByteArray::number(i) + " : " +
                                QByteArray("liste de courses, ").repeated(textBytes / 18);
        db.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"}, {i, "n", -i});
        db.insert("ZICNOTEDATA", {"ZNOTE", "ZDATA"},
                  {i, gzipBytes(noteStoreMessage(QString::fromLatin1(text)))});
    }
    db.addTo(b, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
    b.writeManifestDb();
    return Read([dir = b.dir(), count] {
        const ReportData data = readBackupData(dir, std::nullopt);
        if (data.notes.size() != count)
            std::abort();
        for (int i = 0; i < count; ++i) {
            if (!data.notes[i].body.startsWith(QStringLiteral("Note %1 : ").arg(i + 1)))
                std::abort();
        }
    });
}

// A backup of `padded` notes dated first, each with `padding` bytes before its text, beside
// `ordinary` notes. Every ordinary note must show its own text; the padded ones are read in date
// order while the budget lasts, and the others must say they were not read.
Read paddedNotesRead(const TempDir &tmp, int padded, int padding, int ordinary) {
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    PhoneDb db(schema::notes);
    const QByteArray body =
        gzipBytes(pbBytesField(7, QByteArray(padding, 'z')) + noteStoreMessage(QStringLiteral("caché")));
    int pk = 0;
    for (int i = 0; i < padded + ordinary; ++i) {
        ++pk;
        db.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"}, {pk, "n", -pk});
        db.insert("ZICNOTEDATA", {"ZNOTE", "ZDATA"},
                  {pk, i < padded ? body : noteStoreData(QStringLiteral("Note %1").arg(pk))});
    }
    db.addTo(b, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
    b.writeManifestDb();
    return Read([dir = b.dir(), padded, ordinary] {
        const ReportData data = readBackupData(dir, std::nullopt);
        if (data.notes.size() != padded + ordinary)
            std::abort();
        int read = 0;
        for (int i = 0; i < padded; ++i) {
            const NoteRow &note = data.notes[i];
            // Read in date order while the budget lasts: none read after one that was not.
            if (note.bodyUnread ? note.body != stored::bodyUnread : read < i || note.body != "caché")
                std::abort();
            read += note.bodyUnread ? 0 : 1;
        }
        for (int i = padded; i < padded + ordinary; ++i) {
            if (data.notes[i].body != QStringLiteral("Note %1").arg(i + 1))
                std::abort();
        }
        std::printf("(%d of %d padded read) ", read, padded);
    });
}

// A service reply of about `bytes` bytes: an answer among members "k0", "k1", ... (or one name
// repeated), an answer that is one long string, an answer beside an array of numbers, or an
// answer that is one.
enum class ReplyShape { Keys, SameKey, LongString, Numbers, NumbersAnswer };
QByteArray replyOf(ReplyShape shape, qsizetype bytes) {
    QByteArray out = R"({"answer":"Personne A a dit oui")";
    out.reserve(bytes + 64);
    switch (shape) {
    case ReplyShape::Keys:
        for (int i = 0; out.size() < bytes; ++i)
            out += ",\"k" + QByteArray::number(i) + "\":0";
        break;
    case ReplyShape::SameKey:
        while (out.size() < bytes)
            out += R"(,"k":1)";
        break;
    case ReplyShape::LongString:
        out = R"({"answer":")" + QByteArray("Personne A dit oui. ").repeated(bytes / 20) + "\"";
        break;
    case ReplyShape::Numbers:
        out += R"(,"n":[0)";
        while (out.size() < bytes)
            out += ",0";
        out += "]";
        break;
    case ReplyShape::NumbersAnswer:
        out = R"({"answer":[0)";
        while (out.size() < bytes)
            out += ",0";
        out += "]";
        break;
    }
    return out + "}";
}

// Read with the aliases of a group conversation, as the assistant reads its replies; `answered`
// says whether the reply must give an answer or an error.
Read replyRead(const QByteArray &body, bool answered = true) {
    return Read([body, answered] {
        const AliasList aliases = {{"Personne A", "Alex"}, {"Personne B", "Bea"}, {"Personne C", "Chloé"},
                                   {"Personne AB", "Zoé"}, {"Moi", "Moi"}};
        if (readQuestionReply({200, body}, aliases).error.has_value() == answered)
            std::abort();
    });
}

// Writes head, then pieces (the i-th one is piece(i)) as long as they fit in about `bytes`, then
// tail, a megabyte at a time: the fixture's own peak stays small.
void writePieces(const QString &path, const QByteArray &head,
                 const std::function<QByteArray(qint64)> &piece, const QByteArray &tail,
                 qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write(head);
    qint64 written = head.size() + tail.size();
    QByteArray run;
    for (qint64 i = 0;; ++i) {
        const QByteArray next = piece(i);
        if (written + run.size() + next.size() > bytes)
            break;
        run += next;
        if (run.size() >= (1 << 20)) {
            f.write(run);
            written += run.size();
            run.clear();
        }
    }
    f.write(run);
    f.write(tail);
}

void writeRepeated(const QString &path, const QByteArray &head, const QByteArray &piece,
                   const QByteArray &tail, qint64 bytes) {
    writePieces(path, head, [&piece](qint64) { return piece; }, tail, bytes);
}

QByteArray numberedMember(qint64 i) { return ",\"" + QByteArray::number(i + 1) + "\":{}"; }

// An entry as the assistant writes it: an answer of `answerLength` characters citing
// `citedCount` messages of about 60 characters each.
QByteArray historyEntryJson(int i, int answerLength, int citedCount) {
    AiHistoryEntry e;
    e.id = QString::number(1700000000000000LL + i);
    e.at = QDateTime(QDate(2024, 3, 1), QTime(10, 0)).addSecs(i);
    e.cat = "sms";
    e.convoKey = "+33600000001";
    e.convoTitle = "Paul Martin";
    e.question = QStringLiteral("Qui a parlé du loyer en mars ? (%1)").arg(i);
    e.answer = QStringLiteral("Personne A a dit oui [#12]. ").repeated(answerLength / 28 + 1).left(answerLength);
    e.scope = "4 200 messages analysés";
    for (int c = 0; c < citedCount; ++c)
        e.cited.insert(1000 + c * 7, CitedMessage{QStringLiteral("2024-03-05 14:%1:09").arg(c % 60, 2, 10, QChar('0')),
                                                  QStringLiteral("Le loyer de mars est payé, on se voit demain soir ? %1").arg(c),
                                                  QStringLiteral("reçu")});
    return e.toJson();
}

// Reading a selection file that must be refused for its size or its values; anything else ends
// the bench.
Read refusedSelection(const QString &path)
{
    const QList<EvidenceSource> chosen = {{"sms", "+33600000001", "Paul", {}}};
    return Read([path, chosen] {
        try {
            buildSelection(path, chosen, EvidencePeriod{});
        } catch (const SelectionError &) {
            return;
        }
        std::abort();
    });
}

// A history file at its 64 MiB cap whose read and next answer are what a question starts: the
// `kept` entries read, the file kept aside unless it is read `whole`, and the new answer saved
// beside them.
Read historyRead(const TempDir &tmp, const QByteArray &head,
                 const std::function<QByteArray(qint64)> &piece, const QByteArray &tail,
                 qsizetype kept = 0, bool whole = false) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path("data")));
    QDir().mkpath(AiHistory::_dir());
    writePieces(AiHistory::_file("/backups/h"), head, piece, tail, (64 << 20) - 4096);
    return Read([kept, whole] {
        const AiHistory::Read read = AiHistory::read("/backups/h").result();
        std::printf("(read: peak %.1f MB) ", double(peakResidentKiB()) / 1024.0);
        if (read.entries.size() != kept || read.keptAside.isEmpty() != whole)
            std::abort();
        AiHistoryEntry entry;
        entry.id = "new";
        entry.at = QDateTime::currentDateTime();
        AiHistory::add("/backups/h", entry).waitForFinished();
        if (AiHistory::load("/backups/h").result().size() != kept + 1)
            std::abort();
    });
}

std::function<QByteArray(qint64)> same(const QByteArray &piece) {
    return [piece](qint64) { return piece; };
}

const QByteArray kEntry = R"({"id":"1","at":"2024-03-05T14:07:09.000","question":"q","answer":"a"})";
// A piece of one long number.
const QByteArray kDigits = QByteArray("1234567890").repeated(410);

void sparse(const QString &path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.resize(size))
        std::abort();
}

// Adds a good backup to the library in tmp ("out"), and the listing that must show both.
Read listingBesideAGoodBackup(const TempDir &tmp) {
    FixtureBackup good(tmp.path("out/backup/Good"));
    good.writeInfo("Good", "17.4");
    good.writeManifestDb();
    return Read([out = tmp.path("out")] {
        if (listBackups(out).size() != 2)
            std::abort();
    });
}

// 300 reads of a database whose path another process keeps swapping with a pipe. Each read opens
// the file it checked or is refused; none waits on the pipe. Prints how the reads ended.
Read readsWhileSwappedWithAPipe(const TempDir &tmp) {
    const QString path = tmp.path("sms.db");
    runSqlScript(path, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT);"
                       "INSERT INTO message(text) VALUES ('a'), ('b');");
    const QByteArray name = QFile::encodeName(path);
    const QByteArray aside = name + ".aside";
    const QByteArray pipe = name + ".pipe";
    if (::mkfifo(pipe.constData(), 0600) != 0)
        std::abort();
    return Read([name, aside, pipe] {
        const pid_t swapper = fork();
        if (swapper == 0) {
            for (;;) {
                ::rename(name.constData(), aside.constData());
                ::rename(pipe.constData(), name.constData());
                ::usleep(200);
                ::rename(name.constData(), pipe.constData());
                ::rename(aside.constData(), name.constData());
                ::usleep(200);
            }
        }
        int read = 0;
        int refused = 0;
        qint64 slowest = 0;
        for (int i = 0; i < 300; ++i) {
            QElapsedTimer timer;
            timer.start();
            try {
                SqliteDb db = SqliteDb::openReadOnly(QFile::decodeName(name));
                SqlStatement st = db.prepare("SELECT count(*) FROM message");
                if (!st.next() || st.integer(0) != 2)
                    std::abort();
                ++read;
            } catch (const SqliteError &) {
                ++refused;
            }
            slowest = std::max(slowest, timer.nsecsElapsed());
        }
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        std::fprintf(stderr, "300 reads while swapped: %d read, %d refused, slowest %.4f s\n", read,
                     refused, double(slowest) / 1e9);
        if (slowest > 5'000'000'000LL)
            std::abort();
    });
}

// The sample backup of the database cases: 2,000 SMS and 500 WhatsApp messages beside the
// usual rows of the other categories.
void writeDatabaseSample(FixtureBackup &b) {
    b.writeManifestPlist(false);
    SampleSize size;
    size.smsMessages = 2000;
    size.whatsappMessages = 500;
    writeSampleBackup(b, size);
}

// The SQL that pads a database by mib MiB of zeros in a table of its own.
QString paddingSql(int mib) {
    return QStringLiteral("CREATE TABLE padding (b BLOB);"
                          "INSERT INTO padding WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                          "SELECT i + 1 FROM n) SELECT zeroblob(1048576) FROM n LIMIT %1;")
        .arg(mib);
}

// A sample backup whose table `table` in the database at domain/path (the catalogue when domain
// is empty) is replaced by a view or a virtual table: `view` selects from the table's rows,
// renamed `<table>_rows`, and from `n`, the integers without end; the file is padded by padMiB
// MiB. The read must end with that category refused as damaged (the whole backup for the
// catalogue), the others read.
Read unendingRead(const TempDir &tmp, const char *cat, const QString &domain, const QString &path,
                  const QString &table, const QString &view, int padMiB = 0) {
    FixtureBackup b(tmp.path("b"));
    writeDatabaseSample(b);
    const QString db = domain.isEmpty() ? b.dir() + "/Manifest.db"
                                        : b.storedPath(FixtureBackup::fileIdFor(domain, path));
    QStringList columns;  // for a full-text table in the table's place: all but its row id
    for (const QString &c : SqliteDb::openReadOnly(db).tableColumns(table)) {
        if (c.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0)
            columns << '"' + c + '"';
    }
    runSqlScript(db, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1_rows\";"
                                    "CREATE TABLE pad (x INTEGER);"
                                    "INSERT INTO pad WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                    "SELECT i + 1 FROM n) SELECT i FROM n LIMIT 2000;"
                                    "CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 "
                                    "UNION ALL SELECT i + 1 FROM n) SELECT r.*, n.i AS endless_id "
                                    "FROM n, \"%1_rows\" r;"
                                    "%2;")
                             .arg(table, QString(view)
                                             .replace("%1", table)
                                             .replace("%3", columns.join(", "))) +
                         paddingSql(padMiB));
    return Read([dir = b.dir(), cat] {
        try {
            const ReportData data = readBackupData(dir, std::nullopt);
            if (!cat || data.errors.size() != 1 || data.errors.value(cat) != "sqlite 11")
                std::abort();
        } catch (const SqliteError &e) {
            if (cat || e.code() != 11)
                std::abort();
        }
    });
}

// A sample backup whose address book makes SQLite scan its values once per contact (ordinary
// tables, over ten seconds inside SQLite), padded by padMiB MiB. The read must end with the others
// read, and the contacts read in full or stopped at their time limit (it says which).
Read scannedPerRowRead(const TempDir &tmp, int padMiB) {
    FixtureBackup b(tmp.path("b"));
    writeDatabaseSample(b);
    runSqlScript(b.storedPath(FixtureBackup::fileIdFor(phone::smsDomain, phone::contactsPath)),
                 QString::fromLatin1(contactsScannedPerRow) + paddingSql(padMiB));
    return Read([dir = b.dir()] {
        const ReportData data = readBackupData(dir, std::nullopt);
        const bool stopped = data.errors.value("contacts") == "sqlite 9";
        if (data.errors.size() != (stopped ? 1 : 0) || data.sms.isEmpty())
            std::abort();
        std::printf(stopped ? "(contacts stopped) " : "(contacts read: %lld) ",
                    qlonglong(data.contacts.size()));
    });
}

// A view that is the UNION ALL of a chain 16 unions deep (chains of them joined), over the rows.
QString unionChains(int chains) {
    QString sql;
    QStringList from;
    for (int k = 0; k < chains; ++k) {
        const QString prefix = QStringLiteral("c%1_").arg(k);
        sql += unionChainSql("%1_rows", prefix, 16);
        from << prefix + "15 j" + QString::number(k);
    }
    return sql + "CREATE VIEW \"%1\" AS SELECT j0.* FROM " + from.join(", ");
}

const QString kEndlessRows = "CREATE VIEW \"%1\" AS SELECT * FROM endless";
const QString kEndlessSilence =
    "CREATE VIEW \"%1\" AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
    "SELECT r.* FROM n, \"%1_rows\" r WHERE n.i < 0";
const QString kCrossJoin = "CREATE VIEW \"%1\" AS SELECT r.* FROM \"%1_rows\" r, pad a, pad b, "
                           "pad c WHERE a.x + b.x + c.x < 0";
const QString kLongValues =
    "CREATE VIEW \"%1\" AS SELECT endless_id AS ROWID, zeroblob(1000000) AS text, "
    "zeroblob(1000000) AS attributedBody, * FROM endless";

const QList<std::pair<const char *, Setup>> &cases() {
    static const QList<std::pair<const char *, Setup>> all = {
        {"sms_message_rows_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 kEndlessRows);
         }},
        {"sms_message_query_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 kEndlessSilence);
         }},
        {"sms_message_cross_join",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 kCrossJoin);
         }},
        {"sms_message_1mb_values_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 kLongValues);
         }},
        {"sms_handle_query_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "handle",
                                 kEndlessSilence);
         }},
        {"sms_message_fulltext_over_rows_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 "CREATE VIRTUAL TABLE \"%1\" USING fts5(%3, content='endless', "
                                 "content_rowid='endless_id')");
         }},
        {"sms_message_union_chain_16_deep",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 unionChains(1));
         }},
        {"sms_message_four_union_chains_joined",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 unionChains(4));
         }},
        {"sms_message_query_without_end_200mib",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "sms", phone::smsDomain, phone::smsPath, "message",
                                 kEndlessSilence, 200);
         }},
        {"contacts_scanned_per_row",
         [](const TempDir &tmp) { return scannedPerRowRead(tmp, 0); }},
        {"contacts_scanned_per_row_200mib",
         [](const TempDir &tmp) { return scannedPerRowRead(tmp, 200); }},
        {"whatsapp_rows_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "whatsapp", phone::whatsappDomain, phone::whatsappPath,
                                 "ZWAMESSAGE", kEndlessRows);
         }},
        {"photos_cross_join",
         [](const TempDir &tmp) {
             return unendingRead(tmp, "photos", phone::photosDomain, phone::photosPath, "ZASSET",
                                 kCrossJoin);
         }},
        {"manifest_files_rows_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, nullptr, {}, {}, "Files", kEndlessRows);
         }},
        {"manifest_files_query_without_end",
         [](const TempDir &tmp) {
             return unendingRead(tmp, nullptr, {}, {}, "Files", kEndlessSilence);
         }},
        {"manifest_plist_many_keys_1mb",
         [](const TempDir &tmp) {
             FixtureBackup b(tmp.path("b"), EncryptionOptions{"pw"});
             b.writeManifestDb();
             QFile f(b.dir() + "/Manifest.plist");
             f.open(QIODevice::WriteOnly);
             f.write(manyKeysPlist());
             f.close();
             return Read([dir = b.dir(), cache = tmp.path("cache")] {
                 try {
                     unlockBackup(dir, "pw", cache);
                 } catch (const std::exception &) {
                 }
             });
         }},
        {"manifest_plist_many_objects_64mb",
         [](const TempDir &tmp) {
             FixtureBackup b(tmp.path("b"), EncryptionOptions{"pw"});
             b.writeManifestDb();
             QFile f(b.dir() + "/Manifest.plist");
             f.open(QIODevice::WriteOnly);
             f.write(manyObjectsPlist({{"BackupKeyBag", b.keys().keybag},
                                       {"ManifestKey", b.keys().manifestKeyRecord}},
                                      64 << 20));
             f.close();
             return Read([dir = b.dir(), cache = tmp.path("cache")] {
                 unlockBackup(dir, "pw", cache);
             });
         }},
        {"info_plist_unfinished_16mb",
         [](const TempDir &tmp) {
             // At the cap: opening elements never closed, beside a good backup.
             FixtureBackup b(tmp.path("out/backup/Hostile"));
             const QByteArray opening = "<key>Device Name</key><string><date>";
             b.writeInfoPlist(opening.repeated((16 << 20) / opening.size()));
             b.writeManifestDb();
             return listingBesideAGoodBackup(tmp);
         }},
        {"manifest_db_pipe_beside_a_good_backup",
         [](const TempDir &tmp) {
             FixtureBackup pipe(tmp.path("out/backup/Pipe"));
             pipe.writeInfo("Piped", "17.4");
             if (::mkfifo(QFile::encodeName(pipe.dir() + "/Manifest.db").constData(), 0600) != 0)
                 std::abort();
             return listingBesideAGoodBackup(tmp);
         }},
        {"manifest_db_100gb_zeros_listed_and_read",
         [](const TempDir &tmp) {
             FixtureBackup zeros(tmp.path("out/backup/Zeros"));
             zeros.writeInfo("Zeros", "17.4");
             zeros.writeManifestPlist(false);
             QFile db(zeros.dir() + "/Manifest.db");
             if (!db.open(QIODevice::WriteOnly) || !db.resize(100LL * 1000 * 1000 * 1000))
                 std::abort();
             db.close();
             const Read listing = listingBesideAGoodBackup(tmp);
             return Read([listing, out = tmp.path("out"), dir = zeros.dir()] {
                 listing();
                 for (const BackupSummary &s : listBackups(out)) {
                     if (s.udid == "Zeros" && (s.encrypted || s.complete()))
                         std::abort();
                 }
                 if (readBackupData(dir, std::nullopt).encrypted)
                     std::abort();
             });
         }},
        {"sms_db_swapped_with_a_pipe_300_reads", readsWhileSwappedWithAPipe},
        {"history_pipe_and_dev_zero_link",
         [](const TempDir &tmp) {
             qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path("data")));
             const QString pipe = AiHistory::_file("/backups/piped");
             const QString zero = AiHistory::_file("/backups/zeroes");
             QDir().mkpath(AiHistory::_dir());
             if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0 ||
                 !QFile::link("/dev/zero", zero))
                 std::abort();
             return Read([] {
                 AiHistoryEntry entry;
                 entry.id = "1";
                 entry.at = QDateTime::currentDateTime();
                 for (const char *backup : {"/backups/piped", "/backups/zeroes"}) {
                     AiHistory::add(backup, entry).waitForFinished();
                     if (AiHistory::load(backup).result().size() != 1)
                         std::abort();
                 }
             });
         }},
        {"selection_10000_entries_5000_messages",
         [](const TempDir &tmp) {
             const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
             QList<AiMessage> messages;
             for (int i = 0; i < 5000; ++i)
                 messages.append({start.addSecs(qint64(i) * 20).toString("yyyy-MM-dd HH:mm:ss"),
                                  "reçu", "+33600000001", "Paul", QStringLiteral("message %1").arg(i)});
             QByteArray json = "[";
             for (int i = 0; i < 10000; ++i)
                 json += QStringLiteral(R"(%1{"at":"%2","cat":"sms","match":"message %3"})")
                             .arg(i ? "," : "", start.addSecs(qint64(i % 5000) * 20).toString("yyyy-MM-ddTHH:mm"))
                             .arg(i % 5000)
                             .toUtf8();
             json += "]";
             const QString path = tmp.path("select.json");
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(json);
             f.close();
             const QList<EvidenceSource> chosen = {{"sms", "+33600000001", "Paul", messages}};
             return Read([path, chosen] { buildSelection(path, chosen, EvidencePeriod{}); });
         }},
        {"selection_1000000_entries",
         [](const TempDir &tmp) {
             const QString path = tmp.path("select.json");
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write("[");
             const QByteArray entry = R"({"at":"2024-01-01T08:00","cat":"sms","match":"message","theme":"Menaces","why":"ton"},)";
             for (int i = 0; i < 1000000; ++i)
                 f.write(entry);
             f.write(R"({"at":"2024-01-01T08:00","cat":"sms"}])");
             f.close();
             return refusedSelection(path);
         }},
        {"selection_8mb_empty_objects",
         [](const TempDir &tmp) {
             const QString path = tmp.path("select.json");
             writeRepeated(path, "[", "{},", "{}]", kMaxSelectionBytes);
             return refusedSelection(path);
         }},
        {"selection_8mb_one_number",
         [](const TempDir &tmp) {
             const QString path = tmp.path("select.json");
             writeRepeated(path, R"([{"at":"2024-01-01T08:00","cat":"sms","keep":-)", kDigits, "}]",
                           kMaxSelectionBytes);
             return refusedSelection(path);
         }},
        {"history_64mb_22m_empty_objects",
         [](const TempDir &tmp) { return historyRead(tmp, "[" + kEntry, same(",{}"), "]"); }},
        {"history_64mb_32m_zeros",
         [](const TempDir &tmp) { return historyRead(tmp, "[0", same(",0"), "]"); }},
        {"history_64mb_one_array_of_zeros",
         [](const TempDir &tmp) { return historyRead(tmp, "[" + kEntry + ",[0", same(",0"), "]]", 1); }},
        {"history_64mb_deep_arrays",
         [](const TempDir &tmp) {
             const QByteArray deep = "," + QByteArray(62, '[') + QByteArray(62, ']');
             return historyRead(tmp, "[" + kEntry, same(deep), "]");
         }},
        {"history_64mb_one_deep_array",
         [](const TempDir &tmp) {
             const QByteArray deep = QByteArray(60, '[') + QByteArray(60, ']') + ",";
             return historyRead(tmp, "[" + kEntry + ",[", same(deep), "[]]]", 1);
         }},
        {"history_64mb_cited_empty_objects",
         [](const TempDir &tmp) {
             return historyRead(tmp, R"([{"id":"1","at":"2024-03-05T14:07:09.000","cited":{"0":{})",
                                numberedMember, "}}]");
         }},
        {"history_64mb_object_of_empty_objects",
         [](const TempDir &tmp) { return historyRead(tmp, R"({"a":{"0":{})", numberedMember, "}}"); }},
        {"history_64mb_bom_and_empty_objects",
         [](const TempDir &tmp) { return historyRead(tmp, "\xEF\xBB\xBF[{}", same(",{}"), "]"); }},
        {"history_64mb_bom_and_cited_empty_objects",
         [](const TempDir &tmp) {
             return historyRead(tmp, "\xEF\xBB\xBF" R"([{"id":"1","at":"2024-03-05T14:07:09.000","cited":{"0":{})",
                                numberedMember, "}}]");
         }},
        {"history_64mb_one_string",
         [](const TempDir &tmp) {
             return historyRead(tmp, R"([{"id":"1","at":"2024-03-05T14:07:09.000","answer":")",
                                same("Personne A a dit oui. "), R"("}])", 1, true);
         }},
        {"history_64mb_one_number",
         [](const TempDir &tmp) { return historyRead(tmp, "", same(kDigits), ""); }},
        {"history_64mb_one_signed_number_in_an_entry",
         [](const TempDir &tmp) {
             return historyRead(tmp, R"([{"id":"1","at":"2024-03-05T14:07:09.000","question":-)",
                                same(kDigits), "}]");
         }},
        {"history_64mb_one_exponent_in_an_object",
         [](const TempDir &tmp) {
             return historyRead(tmp, "[" + kEntry + R"(,{"cited":{"1":{"text":1.5e)", same(kDigits),
                                "}}}]", 1);
         }},
        {"history_64mb_one_entry_beside_3m_keys",
         [](const TempDir &tmp) {
             return historyRead(tmp, "[" + kEntry + R"(,{"x":{"0":{})", numberedMember, "}}]", 1);
         }},
        {"history_64mb_one_entry_beside_100000_levels",
         [](const TempDir &tmp) {
             return historyRead(tmp, "[" + kEntry + R"(,{"x":)" + QByteArray(100'000, '['),
                                same(" "), QByteArray(100'000, ']') + "}]", 1);
         }},
        {"history_64mb_3000_answers_of_10000_characters",
         [](const TempDir &tmp) {
             // Answers at the longest the service gives, each citing ten messages with their
             // neighbours.
             qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path("data")));
             QDir().mkpath(AiHistory::_dir());
             QFile f(AiHistory::_file("/backups/h"));
             f.open(QIODevice::WriteOnly);
             f.write("[");
             for (int i = 0; i < 3000; ++i)
                 f.write((i ? "," : "") + historyEntryJson(i, 10000, 50));
             f.write("]");
             std::printf("(%.1f MiB) ", double(f.size()) / (1 << 20));
             f.close();
             return Read([] {
                 const AiHistory::Read read = AiHistory::read("/backups/h").result();
                 std::printf("(read: peak %.1f MB) ", double(peakResidentKiB()) / 1024.0);
                 if (read.entries.size() != 3000)
                     std::abort();
                 AiHistoryEntry entry;
                 entry.id = "new";
                 entry.at = QDateTime::currentDateTime();
                 AiHistory::add("/backups/h", entry).waitForFinished();
                 if (AiHistory::load("/backups/h").result().size() != 3001)
                     std::abort();
             });
         }},
        {"archived_text_256kb",
         [](const TempDir &) {
             return Read([body = prefixBody(256 << 10)] { decodeAttributedBody(body); });
         }},
        {"archived_text_1mb",
         [](const TempDir &) {
             return Read([body = prefixBody(1 << 20)] { decodeAttributedBody(body); });
         }},
        {"info_plist_2gb",
         [](const TempDir &tmp) {
             FixtureBackup b(tmp.path("out/backup/U"));
             b.writeInfo("Big", "17.4");
             b.writeManifestPlist(false);
             b.writeManifestDb();
             sparse(b.dir() + "/Info.plist", qint64(2) << 30);
             return Read([out = tmp.path("out"), dir = b.dir()] {
                 listBackups(out);
                 readBackupData(dir, std::nullopt);
             });
         }},
        {"manifest_plist_2gb",
         [](const TempDir &tmp) {
             FixtureBackup b(tmp.path("out/backup/U"), EncryptionOptions{"pw"});
             b.writeManifestDb();
             sparse(b.dir() + "/Manifest.plist", qint64(2) << 30);
             return Read([out = tmp.path("out"), dir = b.dir(), cache = tmp.path("cache")] {
                 listBackups(out);
                 try {
                     unlockBackup(dir, "pw", cache);
                 } catch (const std::exception &) {
                 }
             });
         }},
        {"gzip_notes_15_at_the_cap",
         [](const TempDir &tmp) {
             FixtureBackup b(tmp.path("b"));
             b.writeManifestPlist(false);
             PhoneDb db(schema::notes);
             const QByteArray letters = gzipBytes(QByteArray(16 << 20, 'a'));
             const QByteArray blanks = gzipBytes(QByteArray(16 << 20, ' '));
             for (int i = 1; i <= 15; ++i) {
                 db.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1"}, {i, "n"});
                 db.insert("ZICNOTEDATA", {"ZNOTE", "ZDATA"}, {i, i % 2 ? letters : blanks});
             }
             db.addTo(b, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
             b.writeManifestDb();
             return Read([dir = b.dir()] { readBackupData(dir, std::nullopt); });
         }},
        {"notes_1100_of_128kib_text",
         [](const TempDir &tmp) { return ordinaryNotesRead(tmp, 1100, 128 << 10); }},
        {"notes_70000_of_2kib_text",
         [](const TempDir &tmp) { return ordinaryNotesRead(tmp, 70000, 2 << 10); }},
        {"notes_9_padded_by_15mib_beside_2000",
         [](const TempDir &tmp) { return paddedNotesRead(tmp, 9, 15 << 20, 2000); }},
        {"notes_9_padded_by_16mib_beside_2000",
         [](const TempDir &tmp) { return paddedNotesRead(tmp, 9, 16 << 20, 2000); }},
        {"notes_20000_padded_by_17kib_beside_2000",
         [](const TempDir &tmp) { return paddedNotesRead(tmp, 20000, 17 << 10, 2000); }},
        {"gzip_notes_40_of_17kb",
         [](const TempDir &tmp) { return notesRead(tmp, 40, gzipZeros(17 << 20)); }},
        {"gzip_notes_15_of_1gib_zeros",
         [](const TempDir &tmp) { return notesRead(tmp, 15, gzipZeros(qint64(1) << 30)); }},
        {"reply_80000_keys",
         [](const TempDir &) { return replyRead(replyOf(ReplyShape::Keys, 868900)); }},
        {"reply_16mb_keys",
         [](const TempDir &) { return replyRead(replyOf(ReplyShape::Keys, 16 << 20)); }},
        {"reply_16mb_one_key_repeated",
         [](const TempDir &) { return replyRead(replyOf(ReplyShape::SameKey, 16 << 20)); }},
        {"reply_16mb_string",
         [](const TempDir &) {
             return replyRead(replyOf(ReplyShape::LongString, 16 << 20), false);
         }},
        {"reply_string_at_the_longest_answer",
         [](const TempDir &) {
             // "Personne A dit oui. " comes back as "Alex dit oui. ": 20 units give 14.
             return replyRead(replyOf(ReplyShape::LongString, kMaxAnswerLength / 14 * 20));
         }},
        {"reply_16mb_numbers",
         [](const TempDir &) { return replyRead(replyOf(ReplyShape::Numbers, 16 << 20)); }},
        {"reply_16mb_one_number",
         [](const TempDir &) {
             QByteArray body = R"({"answer":"Personne A a dit oui","usage":)";
             body += QByteArray(16 << 20, '7').sliced(body.size() + 1) + "}";
             return replyRead(body, false);
         }},
        {"reply_16mb_numbers_as_the_answer",
         [](const TempDir &) {
             return replyRead(replyOf(ReplyShape::NumbersAnswer, 16 << 20), false);
         }},
    };
    return all;
}

void runCase(const char *name, const Setup &body) {
    // The fixture is made in the child before timing starts; its own peak shows on the line.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        TempDir tmp;
        const Read read = body(tmp);
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer timer;
        timer.start();
        read();
        std::printf("%-38s %8.3f s   peak before the read %6.1f MB", name,
                    double(timer.nsecsElapsed()) / 1e9, double(before.ru_maxrss) / 1024.0);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    std::printf("   peak %6.1f MB%s\n", double(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "   FAILED");
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList wanted;
    for (int i = 1; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);
    for (const auto &[name, body] : cases()) {
        if (wanted.isEmpty() || wanted.contains(QLatin1String(name)))
            runCase(name, body);
    }
    return 0;
}
