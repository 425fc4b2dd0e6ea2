#include "publications/archetype_labels.h"

#include <cstdint>
#include <optional>

#include <re2/re2.h>

#include "base/case_fold.h"
#include "base/text.h"

namespace lorvane::publications {
namespace {

std::string without(std::string text, std::string_view dropped) {
    std::erase_if(text, [&](char c) { return dropped.find(c) != std::string_view::npos; });
    return text;
}

std::string_view class_word(std::string_view key) {
    for (const auto& [class_key, word] : CLASS_NAMES) {
        if (class_key == key) return word;
    }
    return {};
}

// "uncharted" or "unidentified", white space (the Unicode set of `trim`), then
// at least one character on the same line. RE2's \s is ASCII-only, so the
// white space is spelled out. Never destroyed: a calculation may still read
// names while the process ends through exit().
const RE2& uncharted_pattern() {
    static const RE2& pattern = *new RE2(R"((?i)(?:uncharted|unidentified)[\t\n\v\f\r\x1c-\x1f \x85\p{Z}]+.+)");
    return pattern;
}

}  // namespace

std::string class_key(std::string_view class_text) { return without(upper_case(class_text), " _"); }

bool automatic_name(std::string_view name) {
    const std::string folded = case_fold(trim(name));
    return folded.empty() || folded == "unknown" || folded == "unidentified deck";
}

std::string presentation_name(std::string_view name, std::string_view class_text, bool opponent) {
    const std::string_view trimmed = trim(name);
    const std::string folded = case_fold(trimmed);
    const bool generated = automatic_name(trimmed) || folded == "unknown deck" || folded == "new archetype" ||
                           RE2::FullMatch(re2::StringPiece(trimmed.data(), trimmed.size()), uncharted_pattern());
    if (!generated) return std::string(trimmed);
    if (!opponent) return std::string(NEW_ARCHETYPE);
    const std::string_view word = class_word(class_key(class_text));
    if (word.empty()) return std::string(UNCHARTED_OPPONENT);
    return std::string(UNCHARTED_PREFIX) + std::string(word);
}

std::string display_name(std::string_view name, std::string_view class_text, const Value& archetype_id,
                         std::string_view source) {
    const std::string_view trimmed = trim(name);
    if (!automatic_name(trimmed)) return std::string(trimmed);
    const std::string_view word = class_word(without(upper_case(class_text), " "));
    const std::optional<std::int64_t> id = read_int(archetype_id);
    if (!id || source != "active" || word.empty() || *id <= 0) return std::string(trimmed);
    return std::string(UNCHARTED_PREFIX) + std::string(word) + " #" + std::to_string(*id);
}

}  // namespace lorvane::publications
