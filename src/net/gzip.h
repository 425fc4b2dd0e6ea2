#pragma once

// The one gzip encoder of the project: a single gzip member with modification
// time 0, no file name and the "unknown" system byte, so the same input and
// level always give the same bytes.

#include <string>
#include <string_view>

namespace lorvane::net {

// The gzip member of the bytes at the zlib level (1 fastest … 9 smallest).
// A StateError when the encoder cannot start or finish.
[[nodiscard]] std::string gzip_member(std::string_view raw, int level);

}  // namespace lorvane::net
