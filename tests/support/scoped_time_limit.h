#pragma once

#include "services/base/sqlite_db.h"

namespace lumaret::test {

// The time SQLite may spend on each database opened while it lives, restored afterwards: tests
// make it short so that a query without end stops within a moment.
class ScopedTimeLimit final {
public:
    explicit ScopedTimeLimit(QueryTimeLimit limit) : _saved(queryTimeLimit())
    {
        setQueryTimeLimit(limit);
    }
    ~ScopedTimeLimit() { setQueryTimeLimit(_saved); }
    ScopedTimeLimit(const ScopedTimeLimit &) = delete;
    ScopedTimeLimit &operator=(const ScopedTimeLimit &) = delete;

private:
    QueryTimeLimit _saved;
};

}  // namespace lumaret::test
