/*
 * Compresses bytes into one in-memory gzip member with a single zlib deflate call.
 */
#include "net/gzip.h"

#include <zlib.h>

#include "base/error.h"

namespace lorvane::net {

std::string gzip_member(std::string_view raw, int level) {
    z_stream stream{};
    // 31 is 15 + 16: the largest window, 32 KiB, plus zlib's flag for a gzip wrapper.
    if (deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw StateError("Could not start the gzip encoder");
    }
    // zlib keeps only a pointer to this header, so it must outlive the deflate call.
    gz_header header{};
    header.time = 0;
    header.os = 255;
    header.name = Z_NULL;
    header.extra = Z_NULL;
    header.comment = Z_NULL;
    std::string out;
    int result = deflateSetHeader(&stream, &header);
    if (result == Z_OK) {
        // Sized for the worst case, so one Z_FINISH call can end the stream.
        out.resize(deflateBound(&stream, static_cast<uLong>(raw.size())) + 32);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        stream.avail_in = static_cast<uInt>(raw.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = deflate(&stream, Z_FINISH);
    }
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    // Also catches a refused header; the encoder is already freed here.
    if (result != Z_STREAM_END) throw StateError("Could not gzip the data");
    out.resize(written);
    return out;
}

}  // namespace lorvane::net
