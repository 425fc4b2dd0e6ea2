#pragma once

// Small helpers shared by the account tests.

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace lorvane::account::test_kit {

// One gzip member of the bytes.
inline std::string gzip(std::string_view data) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace lorvane::account::test_kit
