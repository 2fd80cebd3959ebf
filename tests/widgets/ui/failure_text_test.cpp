/*
 * Checks the sentences a user reads when something fails, in English and in French. One test hands
 * typed exceptions, wrapped in std::exception_ptr, to failureText; the other hands
 * categoryErrorText an error code together with the exception behind it, which may be null. Both
 * walk a table whose rows hold the input and the full expected text per language, and both switch
 * the language through a scoped guard before asking for the text. Comparing whole strings means a
 * change of wording, path or punctuation shows up here.
 */
#include "services/backup/keybag.h"
#include "services/backup/native_crypto.h"
#include "services/base/fs_error.h"
#include "services/base/sqlite_db.h"
#include "services/device/device_backup.h"
#include "services/device/process_runner.h"
#include "support/scoped_env.h"
#include "widgets/ui/failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaret::test {
namespace {

// The exception's type picks the family of sentences, and for FileSystemError its code text picks
// the sentence within it. The codes are French phrases that serve as keys, so an English user must
// get a translation rather than the code itself.
TEST(FailureText, EveryReasonSpeaksTheWindowsLanguageAndNamesItsPath)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        const char *english;
        const char *french;
    };
    // Wraps the error without throwing it; std::make_exception_ptr keeps the concrete type, which
    // failureText needs to tell the cases apart. The text is decoded as UTF-8 because codes such
    // as "écriture refusée" hold accents.
    const auto fs = [](const char *code, const char *path) {
        return std::make_exception_ptr(FileSystemError(QString::fromUtf8(code), QString::fromUtf8(path)));
    };
    // What is named depends on the reason. A full disk or a refused write names the containing
    // folder, so "/tmp/lumaret-0/dec/a.db" becomes "/tmp/lumaret-0/dec", while a missing file is
    // named in full. SqliteError shows its number 11 but not its "malformed" text, and a
    // CryptoError built without a file falls back to "a file of the backup".
    const Case cases[] = {
        {"full disk", fs("disque plein", "/tmp/lumaret-0/dec/a.db"), "disk full in /tmp/lumaret-0/dec",
         "disque plein dans /tmp/lumaret-0/dec"},
        {"refused write", fs("écriture refusée", "/home/anna/out/x.pdf"),
         "writing is not allowed in /home/anna/out", "écriture refusée dans /home/anna/out"},
        {"unsafe temporary folder", fs("dossier temporaire non sûr", "/tmp/lumaret-0"),
         "the temporary folder /tmp/lumaret-0 is not safe to use (a link, or someone else's)",
         "le dossier temporaire /tmp/lumaret-0 n'est pas sûr (un lien, ou celui d'un autre utilisateur)"},
        {"file missing from the backup", fs("fichier absent de la sauvegarde", "/b/ab/ab12"),
         "/b/ab/ab12 is missing from the backup", "/b/ab/ab12 est absent de la sauvegarde"},
        {"damaged database", std::make_exception_ptr(SqliteError(11, QStringLiteral("malformed"))),
         "the database is damaged or cut short (SQLite error 11)",
         "la base de données est endommagée ou tronquée (erreur SQLite 11)"},
        {"device tool that could not start",
         std::make_exception_ptr(ProcessStartError(QStringLiteral("execve: No such file or directory"),
                                                   QStringLiteral("/opt/tools/idevicepair"))),
         "The device tool /opt/tools/idevicepair couldn't be started.",
         "Impossible de lancer l'outil d'appareil /opt/tools/idevicepair."},
        {"file not decrypted",
         std::make_exception_ptr(CryptoError(QStringLiteral("clé de fichier illisible"), QStringLiteral("CameraRollDomain/Media/x.heic"))),
         "CameraRollDomain/Media/x.heic couldn't be decrypted", "CameraRollDomain/Media/x.heic n'a pas pu être déchiffré"},
        {"cipher failure with no file", std::make_exception_ptr(CryptoError(QStringLiteral("AES : erreur 0"))),
         "a file of the backup couldn't be decrypted", "un fichier de la sauvegarde n'a pas pu être déchiffré"},
        {"unsupported backup", std::make_exception_ptr(UnsupportedBackup(QStringLiteral("classe de protection 7 absente"))),
         "this encrypted backup's format isn't recognized", "le format de cette sauvegarde chiffrée n'est pas reconnu"},
        {"tool's own text, no class name", std::make_exception_ptr(DeviceJobError(QStringLiteral("x"))), "x", "x"},
    };
    for (const Case &c : cases) {
        // Adds the row's name to a failure message, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.name);
        {
            // The inner block destroys the English guard before the French one is created, so the
            // two language settings don't overlap.
            const ScopedLanguage english(QStringLiteral("en"));
            EXPECT_EQ(failureText(c.failure), QString::fromUtf8(c.english));
        }
        const ScopedLanguage french(QStringLiteral("fr"));
        EXPECT_EQ(failureText(c.failure), QString::fromUtf8(c.french));
    }
}

// Here the sentence describes one category of a report, so a failure without a known file says
// "one of its files" where failureText says "a file of the backup". When the cause carries a path,
// that path takes the place of the general wording.
TEST(FailureText, AReportCategorysReasonNamesItsFileWhenTheCauseIsKnown)
{
    struct Case {
        const char *name;
        const char *code;
        // Null when just the code is known; the "code alone" row covers that, and the text then
        // has to come from the code.
        std::exception_ptr cause;
        const char *english;
        const char *french;
    };
    // FileSystemError appears with three outcomes: a missing file, an unreadable file, and a null
    // cause that yields the general "couldn't be read" sentence. The "sqlite 11" row expects the
    // same words as failureText gives for that error.
    const Case cases[] = {
        {"listed database missing", "FileSystemError",
         std::make_exception_ptr(FileSystemError(QStringLiteral("fichier absent de la sauvegarde"),
                                                 QStringLiteral("HomeDomain/Library/SMS/sms.db"))),
         "HomeDomain/Library/SMS/sms.db is missing from the backup",
         "HomeDomain/Library/SMS/sms.db est absent de la sauvegarde"},
        {"stored file unreadable", "FileSystemError",
         std::make_exception_ptr(FileSystemError(QStringLiteral("lecture impossible"), QStringLiteral("/b/3d/3d0d"))),
         "couldn't read /b/3d/3d0d", "lecture impossible de /b/3d/3d0d"},
        {"file not decrypted", "CryptoError",
         std::make_exception_ptr(CryptoError(QStringLiteral("clé de fichier illisible"),
                                             QStringLiteral("HomeDomain/Library/Notes/notes.sqlite"))),
         "HomeDomain/Library/Notes/notes.sqlite couldn't be decrypted",
         "HomeDomain/Library/Notes/notes.sqlite n'a pas pu être déchiffré"},
        {"decryption failure naming no file", "CryptoError",
         std::make_exception_ptr(CryptoError(QStringLiteral("taille de bloc AES invalide"))),
         "one of its files couldn't be decrypted", "un de ses fichiers n'a pas pu être déchiffré"},
        {"code alone", "FileSystemError", nullptr, "one of its files couldn't be read from the backup",
         "un de ses fichiers n'a pas pu être lu dans la sauvegarde"},
        {"damaged database", "sqlite 11", std::make_exception_ptr(SqliteError(11, QStringLiteral("malformed"))),
         "the database is damaged or cut short (SQLite error 11)",
         "la base de données est endommagée ou tronquée (erreur SQLite 11)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = QString::fromUtf8(c.code);
        {
            const ScopedLanguage english(QStringLiteral("en"));
            EXPECT_EQ(categoryErrorText(code, c.cause), QString::fromUtf8(c.english));
        }
        const ScopedLanguage french(QStringLiteral("fr"));
        EXPECT_EQ(categoryErrorText(code, c.cause), QString::fromUtf8(c.french));
    }
}

}  // namespace
}  // namespace lumaret::test
