#pragma once

#include "parsers/shared_text.h"

#include <QHash>
#include <QString>

namespace lumaret {

// Hands out one shared copy of each distinct text, so that thousands of rows naming the same
// conversation, handle or chat hold one copy between them. Used by one reader at a time.
class StringPool final {
public:
    SharedText intern(const QString &s)
    {
        if (s.isEmpty())
            return {};
        auto it = _texts.constFind(s);
        if (it == _texts.constEnd())
            it = _texts.insert(s, SharedText(s));
        return *it;
    }

private:
    QHash<QString, SharedText> _texts;
};

}  // namespace lumaret
