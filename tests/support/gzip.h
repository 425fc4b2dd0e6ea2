#pragma once

// Gzip bytes made with zlib at test time.

#include <string>
#include <string_view>

namespace lorvane::test {

// One gzip member of the bytes.
[[nodiscard]] std::string gzip(std::string_view bytes, int level = 9);
// The bytes of one gzip member.
[[nodiscard]] std::string gunzip(std::string_view bytes);

}  // namespace lorvane::test
