#pragma once

#include <QSet>
#include <QString>

namespace lumaret {

// Hands out one shared copy of each distinct text, so that thousands of rows naming the same
// conversation, handle or chat hold one buffer between them. Used by one reader at a time.
class StringPool final {
public:
    QString intern(const QString &s)
    {
        if (s.isEmpty())
            return {};
        const auto it = _strings.constFind(s);
        if (it != _strings.constEnd())
            return *it;
        _strings.insert(s);
        return s;
    }

private:
    QSet<QString> _strings;
};

}  // namespace lumaret
