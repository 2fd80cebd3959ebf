#pragma once

#include <QtGlobal>

#include <ctime>
#include <optional>

namespace lumaret {

// The local time of a second count since 1970, as localtime_r gives it; nullopt where it fails.
// Safe on any number of threads at once without them queueing on the C library's zone lock.
std::optional<tm> localFields(qint64 secs);

// localtime_r does not look at TZ again by itself: follows a change of it on this thread (tests
// switch zones).
void followZoneChanges();

}  // namespace lumaret
