#pragma once

#include <QString>

#include <exception>

namespace lumaret {

// The text that a status line or notice shows for a failure: the message of a BackupError,
// ToolError, CryptoError or UnsupportedBackup (already in the language shown); "Exception: "
// followed by the message of the engine's other fixed-text failures; the description of any other
// exception.
QString failureText(const std::exception_ptr &failure);

}  // namespace lumaret
