#pragma once

// One fuzz target: libFuzzer calls this with each input it tries; the corpus driver calls it with
// each file of a seed corpus. An input may make the code under test fail in the ways its contract
// allows (the exceptions it documents); anything else (a crash, a sanitizer report, an exception
// it does not document) is a fault.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace lumaret::fuzz {

// The input as bytes, without a copy.
inline QByteArray bytesOf(const uint8_t *data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

}  // namespace lumaret::fuzz
