/*
 * Small stateless rules that turn the Advisor's selection, recommendation and collection values
 * into status lines, keys, an expand flag or a filtered list. Each result depends on the arguments
 * alone, apart from what the given status callback returns, and absent data leads to a fallback
 * text, an empty key or an unfiltered list.
 */
#include "features/advisor/controller/advisor_selection.h"

#include "base/text.h"
#include "engine/advisor/deck_preferences.h"
#include "publications/deck_anchors.h"

namespace lorvane::advisor {

std::string code_copied_status(std::string_view kind, std::string_view name) {
    if (kind == "current") return std::string(CURRENT_CODE_COPIED);
    if (kind == "exact") return std::string(EXACT_CODE_COPIED);
    std::string text(name);
    text.append(DECK_CODE_COPIED);
    return text;
}

std::string copy_status(std::string_view deck, bool has_code) {
    if (has_code) return code_copied_status("archetype", deck);
    std::string text(DECK_CODE_UNAVAILABLE);
    text.append(deck);
    text.push_back('.');
    return text;
}

std::optional<bool> inverted_expand(int current_row, int row, std::optional<bool> group_expanded) {
    if (current_row != row) return std::nullopt;
    // An open group gives false, a closed one true, and a row without a group true.
    return !group_expanded.value_or(false);
}

std::string row_anchor_key(std::string_view class_key, const Value& recommendation, const Value& visual) {
    // One branch makes a temporary, so the conditional yields a Value of its own, and binding it
    // to the reference keeps it alive to the end of the function.
    const Value& identity = recommendation.is_map() ? recommendation["deck_identity"] : Value();
    if (identity.is_string() && !identity.as_string().empty()) {
        std::string key(class_key);
        key.push_back(':');
        key.append(identity.as_string());
        return key;
    }
    const Value& mask = visual.is_map() ? visual["mask"] : Value();
    // With neither an identity nor a text mask the key is empty, which callers must take as no
    // anchor.
    if (!mask.is_string()) return {};
    return publications::anchor_key(class_key, mask.as_string(), "bits");
}

std::string hero_collection_summary(const cards::DeckCollectionStatus* status, bool index_valid) {
    if (!index_valid || status == nullptr) return std::string(HERO_SYNC_COLLECTION);
    std::string text;
    // The count is shown only when the collection is known and the number is present and above
    // zero; otherwise the line starts with the crafting label.
    if (status->known && status->missing && *status->missing > 0) {
        text.append(std::to_string(*status->missing));
        text.append(" missing copies \u00b7 ");
    }
    text.append(cards::crafting_label(*status));
    if (status->shortfall) {
        text.append(" \u00b7 ");
        text.append(thousands(*status->shortfall));
        text.append(" more dust needed");
    }
    return text;
}

AdvisorChoices budget_variations(const AdvisorChoices& choices, std::string_view mode,
                                 const CollectionStatusOf& status_of) {
    // An empty callback also returns the list unfiltered, because calling an empty std::function
    // throws.
    if (mode == engine::BUDGET_ALL || !status_of) return choices;
    AdvisorChoices kept;
    for (const auto& choice : choices) {
        if (engine::affordable(status_of(choice.second), mode)) kept.push_back(choice);
    }
    return kept;
}

}  // namespace lorvane::advisor
