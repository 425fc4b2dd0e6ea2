/*
 * Works out the answers to the dossier's controls from plain values, without touching a widget.
 * turn_page and slot_member share the page size, so the member turn_page chooses is the one slot 0
 * of that page holds.
 */
#include "features/catalog/tactical/tactical_rules.h"

#include <algorithm>

#include "base/case_fold.h"

namespace lorvane::catalog {

PageTurn turn_page(std::int64_t member_count, std::int64_t arch_page, std::int64_t direction) noexcept {
    // Only counted members give a last page: (0 - 1) / 4 truncates to 0 in
    // C++, where a floor division would give -1.
    const std::int64_t last = member_count > 0 ? (member_count - 1) / ARCHETYPES_PER_PAGE : 0;
    PageTurn turn;
    // With 9 members the last page is 2, so turning forward from page 2 stays there and chooses
    // member 8.
    turn.page = std::clamp<std::int64_t>(arch_page + direction, 0, std::max<std::int64_t>(0, last));
    if (member_count > 0) turn.choose = turn.page * ARCHETYPES_PER_PAGE;
    return turn;
}

std::optional<std::int64_t> slot_member(std::int64_t arch_page, std::int64_t i, std::int64_t member_count) noexcept {
    if (arch_page < 0 || i < 0 || i >= ARCHETYPES_PER_PAGE) return std::nullopt;
    const std::int64_t index = arch_page * ARCHETYPES_PER_PAGE + i;
    // A last page may be partly filled: with 9 members, page 2 holds member 8 in slot 0 and
    // nothing in slots 1 to 3.
    if (index >= member_count) return std::nullopt;
    return index;
}

OpenDecksAnswer open_decks(const OpenDecksInput& input) {
    if (input.global) {
        std::string label;
        if (input.previewing) {
            // A previewed deck is recognised by its result rows, the first equal list giving the
            // label. An archetype preview or rows without a match leave the label empty.
            if (input.preview_rows && input.exact_decks != nullptr) {
                if (const auto* lists = input.exact_decks->find(input.archetype); lists != nullptr) {
                    const auto found = std::find_if(lists->begin(), lists->end(), [&](const engine::ExactListRows& list) {
                        return list.rows == *input.preview_rows;
                    });
                    if (found != lists->end()) label = found->label;
                }
            }
        } else if (input.choice_index > 0) {
            label = input.choice_text;
        }
        return CatalogRequest{input.archetype, std::move(label)};
    }
    if (input.choice_count > 1) return OpenDeckPopup{};
    return PublishedDecksRequested{};
}

bool friend_matches(std::string_view entry_text, std::string_view typed) {
    if (typed.empty()) return true;
    const std::string needle = case_fold(typed);
    if (needle.empty()) return true;
    return case_fold(entry_text).find(needle) != std::string::npos;
}

}  // namespace lorvane::catalog
