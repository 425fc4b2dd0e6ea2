#pragma once

// Splitting text at Unicode white space (the set of `is_unicode_space`), and
// the name key built on it.

#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// The words of the text: the runs between white space, never empty. Text of
// white space only gives no words. Bytes that are not UTF-8 are never white
// space. The views point into `text`.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

// The key under which names compare: the words joined by single blanks (so
// white space collapses and the ends are trimmed), then fully case-folded.
// "  Big  Deck " and "big deck" have the same key.
[[nodiscard]] std::string name_key(std::string_view text);

}  // namespace lorvane
