#pragma once

#include <QByteArray>

namespace lumaret::test {

// The gzip stream of in, compressed as tightly as zlib can, as note bodies are stored.
QByteArray gzipBytes(const QByteArray &in);

}  // namespace lumaret::test
