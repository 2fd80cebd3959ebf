#pragma once

#include <QString>

#include <exception>

namespace lumaret {

// The text that a status line or notice shows for a failure: the message of a BackupError,
// ToolError, CryptoError, UnsupportedBackup or the engine's other fixed-text failures (already in
// the language shown); the description of any other exception.
QString failureText(const std::exception_ptr &failure);

// Why nothing could be written in folder, from the errno of the failed write, in the language
// shown: a full disk, a refused write (permissions, read-only), or a plain failure.
QString writeProblemText(int error, const QString &folder);

// The same for a FileSystemError of a failed write, from its fixed code and its path's folder.
class FileSystemError;
QString writeProblemText(const FileSystemError &failure);

}  // namespace lumaret
