#pragma once

#include <QString>

#include <stdexcept>

namespace lumaret {

// Base of the engine's failures that carry one fixed text: message() is that text, also what()
// and the text shown to the user. Callers catch the derived types, never this one.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message)
    {
    }
    QString message() const { return _message; }

private:
    QString _message;
};

}  // namespace lumaret
