#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace lumaret {

// The text that a status line or notice shows for a failure, in the language shown: the message
// of a BackupError, ToolError or the engine's other catalogue-text failures; a catalogue text for
// a file-system, SQLite or decryption failure, an unsupported backup, and the tool a
// ProcessStartError could not start; the description of any other exception.
QString failureText(const std::exception_ptr &failure);

// A device tool that is missing or too old, as a dialog shows it: its own title, then its text
// with the command that mends it. nullopt for any other failure.
struct ToolProblemText {
    QString title;
    QString text;
};
std::optional<ToolProblemText> toolProblemText(const std::exception_ptr &failure);

// Why nothing could be written in folder, from the errno of the failed write, in the language
// shown: a full disk, a refused write (permissions, read-only), or a plain failure.
QString writeProblemText(int error, const QString &folder);

// The same for a FileSystemError of a failed write, from its fixed code and its path's folder.
class FileSystemError;
QString writeProblemText(const FileSystemError &failure);

// The notice for preferences that cannot be saved: why, and that changes last until Lumaret
// closes.
class PreferencesError;
QString preferencesNotSavedText(const PreferencesError &failure);

// A FileSystemError in the language shown: its fixed code turned into a catalogue text that names
// its path (a full disk, an unsafe temporary folder, a file missing from the backup, ...).
QString fileSystemText(const FileSystemError &failure);

// An SQLite failure in the language shown, with its code: damaged (11, 26) or unreadable.
QString sqliteText(int code);

// The reason a report category could not be read, from the reader's fixed code ("sqlite 11",
// "FileSystemError", "CryptoError"); codes without a text of their own are shown as they are.
// With what the reader threw, a file-system failure names its file and reason, a decryption
// failure the file it could not decrypt.
QString categoryErrorText(const QString &code, const std::exception_ptr &cause = {});

}  // namespace lumaret
