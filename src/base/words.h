#pragma once

// Splitting text at Unicode white space (the set of `is_unicode_space`).

#include <string_view>
#include <vector>

namespace lorvane {

// The words of the text: the runs between white space, never empty. Text of
// white space only gives no words. Bytes that are not UTF-8 are never white
// space. The views point into `text`.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

}  // namespace lorvane
