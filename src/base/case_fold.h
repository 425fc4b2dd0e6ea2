#pragma once

// Full Unicode case folding (the caseless-match form of text): "Straße" and
// "STRASSE" both fold to "strasse"; and full Unicode upper and lower case.

#include <string>
#include <string_view>

namespace lorvane {

// The full case folding of UTF-8 text, as UTF-8. Bytes that are not UTF-8
// become U+FFFD.
[[nodiscard]] std::string case_fold(std::string_view text);

// The full upper case of UTF-8 text in the root locale, as UTF-8: "Straße"
// gives "STRASSE". ASCII text, which every class key is, takes a short path.
// Bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string upper_case(std::string_view text);

// The full lower case of UTF-8 text in the root locale, as UTF-8: "ÀÉ" gives
// "àé" and "İ" gives "i̇" (i and U+0307). ASCII text takes a short path.
// Bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string lower_case(std::string_view text);

}  // namespace lorvane
