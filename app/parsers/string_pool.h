#pragma once

#include "parsers/shared_text.h"

#include <QHash>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>
#include <unordered_map>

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

// A pool for each thread of work spread over a thread pool, kept across all the blocks that
// thread converts: a block of a thousand rows repeats few of its texts, a thread's whole share
// of a read repeats most of them. Must outlive the work; pools are handed out under a lock and
// used without one.
class ThreadStringPools final {
public:
    StringPool &current()
    {
        const std::lock_guard lock(_mutex);
        std::unique_ptr<StringPool> &pool = _pools[QThread::currentThreadId()];
        if (!pool)
            pool = std::make_unique<StringPool>();
        return *pool;
    }

private:
    std::mutex _mutex;
    std::unordered_map<Qt::HANDLE, std::unique_ptr<StringPool>> _pools;
};

}  // namespace lumaret
