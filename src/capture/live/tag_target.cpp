/*
 * Resolves a tag line's target text to an entity id: a whole-word "id=" wins, and the pending
 * entity or a bare number is the fallback.
 */
#include "capture/live/tag_target.h"

#include "capture/logs/log_text.h"

namespace lorvane::capture {

std::optional<std::int64_t> target_entity_id(std::string_view target) noexcept {
    // Every "id=" ends in "=", which is rare in a target: look at each one.
    for (std::size_t at = target.find('=', 2); at != std::string_view::npos; at = target.find('=', at + 1)) {
        // The scan starts at index 2, so both look-behinds stay inside the text.
        if (target[at - 1] != 'd' || target[at - 2] != 'i') continue;
        // In "entityid=7 id=64" the first match is part of a longer word, so 64 is returned.
        if (at >= 3 && log_text::is_word(static_cast<unsigned char>(target[at - 3]))) continue;
        std::size_t end = at + 1;
        while (end < target.size() && log_text::is_digit(static_cast<unsigned char>(target[end]))) ++end;
        if (end == at + 1) continue;
        if (const auto id = log_text::read_digits(target.substr(at + 1, end - at - 1))) return id;
    }
    return std::nullopt;
}

std::optional<std::int64_t> tag_target_entity(std::string_view target, std::optional<std::int64_t> pending) noexcept {
    if (target.empty()) return pending;
    if (const auto id = target_entity_id(target)) return id;
    return log_text::read_digits(target);
}

}  // namespace lorvane::capture
