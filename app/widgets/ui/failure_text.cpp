#include "failure_text.h"

#include "l10n/app_localizations.h"
#include "services/backup/keybag.h"
#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/backup/native_crypto.h"
#include "services/device/device_backup.h"
#include "services/device/tool_locator.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace lumaret {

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

QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackupError &e) {
        return e.message();
    } catch (const ToolError &e) {
        return e.message();
    } catch (const CryptoError &e) {
        return e.message();
    } catch (const UnsupportedBackup &e) {
        return e.message();
    } catch (const MessageError &e) {
        // The text is the catalogue's, in the language shown: no class name in front of it.
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

QString writeProblemText(const FileSystemError &failure)
{
    const QString folder = QFileInfo(failure.path()).absolutePath();
    if (failure.message() == writeFailureText(ENOSPC))
        return writeProblemText(ENOSPC, folder);
    if (failure.message() == writeFailureText(EACCES))
        return writeProblemText(EACCES, folder);
    return writeProblemText(EIO, folder);
}

}  // namespace lumaret
