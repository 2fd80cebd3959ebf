/*
 * Turns errno values, engine codes and caught exceptions into text in the language shown. The
 * exception functions rethrow what they are given and let the catch clauses sort it by type;
 * file-system and SQLite failures then pass to the function for their kind, so that a status line
 * and a report word them alike. Engine codes are matched by their exact text, and write failures
 * end in the errno switch, which chooses among three catalogue texts.
 */
#include "failure_text.h"

#include "l10n/app_localizations.h"
#include "services/backup/bplist.h"
#include "services/backup/keybag.h"
#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/base/preferences.h"
#include "services/base/regular_file.h"
#include "services/base/sqlite_db.h"
#include "services/backup/native_crypto.h"
#include "services/device/device_backup.h"
#include "services/device/process_runner.h"
#include "services/device/tool_locator.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace lumaret {

// A used-up quota (EDQUOT) reads as a full disk, and a read-only file system (EROFS) as a refused
// write. Any other errno gets the plain failure text.
QString writeProblemText(int error, const QString &folder)
{
    const AppLocalizations &t = l10n::tr();
    const QString shown = QDir::toNativeSeparators(folder);
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return t.commonDiskFull(shown);
    case EACCES:
    case EPERM:
    case EROFS:
        return t.commonWriteRefused(shown);
    default:
        return t.commonWriteFailed(shown);
    }
}

QString preferencesNotSavedText(const PreferencesError &failure)
{
    // The write problem is a finished text of its own, placed inside the notice as its argument.
    return l10n::tr().settingsNotSaved(writeProblemText(failure.error, failure.folder));
}

// The literals compared here are keys, not text to show: each must equal the failure's message
// character for character, or the failure drops to the general text at the end.
QString fileSystemText(const FileSystemError &failure)
{
    const AppLocalizations &t = l10n::tr();
    const QString path = QDir::toNativeSeparators(failure.path());
    const QString code = failure.message();
    // Failed writes are told by folder, not by file, so these codes go to the overload that works
    // out the folder from the path.
    if (code == writeFailureText(ENOSPC) || code == writeFailureText(EACCES) ||
        code == writeFailureText(EIO))
        return writeProblemText(failure);
    if (code == u"dossier temporaire non sûr")
        return t.commonTempFolderUnsafe(path);
    if (code == u"fichier absent de la sauvegarde")
        return t.commonFileMissingInBackup(path);
    // The path of this failure is the backup's folder, so the file name is added: "/b" is shown as
    // "/b/Manifest.db".
    if (code == u"Manifest.db absent")
        return t.commonFileMissingInBackup(QDir::toNativeSeparators(failure.path() + QStringLiteral("/Manifest.db")));
    if (code == notRegularFileText())
        return t.commonNotRegularFile(path);
    if (code == u"lecture impossible" || code == u"fichier raccourci pendant la lecture")
        return t.commonReadFailed(path);
    if (code == u"dossier impossible à créer" || code == u"dossier temporaire impossible à créer")
        return t.commonFolderFailed(path);
    return t.commonFileFailed(path);
}

QString sqliteText(int code)
{
    // The primary code (low byte): 11 corrupt, 26 not a database, 9 a query stopped (its
    // schema made it run past what the file's size allows; a cancelled read is never shown).
    const int primary = code & 0xFF;
    // Extended codes keep their primary code through the mask: 267 is 0x10B, whose low byte 0x0B
    // is 11, so it counts as damaged. The text still shows the full 267.
    if (primary == 9)
        return l10n::tr().commonDatabaseUnending(code);
    return primary == 11 || primary == 26 ? l10n::tr().commonDatabaseDamaged(code)
                                          : l10n::tr().commonDatabaseFailed(code);
}

// The exception is tried first because it can name the file. When it gives no text, or there is
// none, the code decides.
QString categoryErrorText(const QString &code, const std::exception_ptr &cause)
{
    if (cause) {
        try {
            std::rethrow_exception(cause);
        } catch (const FileSystemError &e) {
            return fileSystemText(e);
        } catch (const CryptoError &e) {
            // A CryptoError without a file name returns nothing here and goes on to the code's
            // text.
            if (!e.file().isEmpty())
                return l10n::tr().commonFileNotDecrypted(e.file());
        } catch (...) {
            // The others' own texts are the engine's: the code's text below says it instead.
        }
    }
    static const QString sqlite = QStringLiteral("sqlite ");
    if (code.startsWith(sqlite)) {
        bool ok = false;
        // For "sqlite 11" the part after the prefix is "11", which sqliteText explains. When that
        // part is no number, the code falls through and is returned as it came.
        const int n = code.mid(sqlite.size()).toInt(&ok);
        if (ok)
            return sqliteText(n);
    }
    if (code == u"FileSystemError")
        return l10n::tr().reportCategoryFileUnreadable();
    if (code == u"CryptoError")
        return l10n::tr().reportCategoryFileUndecrypted();
    return code;
}

// The pointer must hold an exception, since rethrowing a null one is undefined. A ToolError of
// kind Other gives nullopt like any foreign exception, and the caller can still get a text for it
// from failureText.
std::optional<ToolProblemText> toolProblemText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ToolError &e) {
        if (e.kind() != ToolError::Kind::Other)
            return ToolProblemText{e.title(), e.message()};
    } catch (...) {
    }
    return std::nullopt;
}

// Needs a pointer that holds an exception. Handlers are tried from top to bottom, so a type
// derived from another must stay above it; std::exception comes after the specific types because
// it would take all those derived from it.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemError &e) {
        return fileSystemText(e);
    } catch (const SqliteError &e) {
        return sqliteText(e.code());
    } catch (const BackupError &e) {
        return e.message();
    } catch (const ToolError &e) {
        return e.message();
    } catch (const CryptoError &e) {
        // The cipher's own reason stays in the logs.
        return e.file().isEmpty() ? l10n::tr().commonDecryptionFailed()
                                  : l10n::tr().commonFileNotDecrypted(e.file());
    } catch (const UnsupportedBackup &) {
        return l10n::tr().commonBackupUnsupported();
    } catch (const PlistFormatError &) {
        // A file's description in the catalogue that cannot be parsed: the same to the user.
        return l10n::tr().commonBackupUnsupported();
    } catch (const ProcessStartError &e) {
        // The system's reason stays in the logs; the window names the tool that could not start.
        if (!e.program().isEmpty())
            return l10n::tr().deviceToolNotStarted(QDir::toNativeSeparators(e.program()));
        // Without a program name there is no tool to name, so the exception's own description is
        // shown.
        return QString::fromUtf8(e.what());
    } catch (const MessageError &e) {
        // The text is the catalogue's, in the language shown: no class name in front of it.
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Reached by a thrown value that does not derive from std::exception and so has no
        // description to read.
        return QStringLiteral("Exception");
    }
}

// Works back from the fixed code to an errno by comparing it with the text writeFailureText gives
// for that errno. The folder is the absolute parent of the path: "/a/b.txt" gives "/a".
QString writeProblemText(const FileSystemError &failure)
{
    const QString folder = QFileInfo(failure.path()).absolutePath();
    if (failure.message() == writeFailureText(ENOSPC))
        return writeProblemText(ENOSPC, folder);
    if (failure.message() == writeFailureText(EACCES))
        return writeProblemText(EACCES, folder);
    // EIO stands for every other code here: the switch has no case for it, so it yields the plain
    // failure text.
    return writeProblemText(EIO, folder);
}

}  // namespace lumaret
