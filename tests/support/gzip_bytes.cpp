/*
 * Compresses a byte array into one gzip stream with a single zlib call.
 */
#include "gzip_bytes.h"

#include <zlib.h>

namespace lumaret::test {

QByteArray gzipBytes(const QByteArray &in) {
    z_stream zs{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // At least deflateBound bytes, so the single Z_FINISH call can write everything.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(in.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

}  // namespace lumaret::test
