/*
 * Decides which deck sizes are legal and which rows of a list count as cards the player chose. The
 * size checks share one pattern: 30 passes at once, another size needs its special card, and a
 * failure is turned into a code by deck_size_refusal. Companions are recognised from the ids in
 * the list itself, and deck_building_cards removes them together with rows marked not collectible.
 */
#include "cards/decks/deck_size_rules.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

// Looks at the size alone, so it is meant for sizes that have already failed the rules: 20 and 40
// name the absent card, while 25 gets the general code.
std::string_view deck_size_refusal(std::int64_t size) noexcept {
    if (size == 20) return PLAYER_DECK_20_WITHOUT_AZALINA;
    if (size == 40) return PLAYER_DECK_40_WITHOUT_RAFAAM;
    return INVALID_PLAYER_DECK_SIZE;
}

[[noreturn]] void fail_size(std::int64_t size) { throw ValueError(std::string(deck_size_refusal(size))); }

// Only a real boolean counts. A missing or non-boolean "collectible" is neither true nor false
// here, so such a row stays in the deck.
bool size_exactly_false(const Value* value) noexcept { return value != nullptr && value->is_bool() && !value->as_bool(); }
bool exactly_true(const Value* value) noexcept { return value != nullptr && value->is_bool() && value->as_bool(); }

// The "collectible" that decides: the metadata record's when it has one.
const Value* collectible_of(const Value& row, const std::string& id, const Value* metadata) {
    if (metadata != nullptr) {
        if (const Value* record = metadata->find(id); record != nullptr) {
            if (const Value* collectible = record->find("collectible")) return collectible;
        }
    }
    return row.find("collectible");
}

// A card the player collects: its row's or its metadata record's
// "collectible" is true. Such a card is never supplied with another.
bool collected_card(const Value& row, const std::string& id, const Value* metadata) {
    // Either source suffices here, whereas collectible_of lets the record override the row. With
    // true in the row and false in the record, a card is no companion, yet deck_building_cards
    // still drops it.
    if (exactly_true(row.find("collectible"))) return true;
    const Value* record = metadata != nullptr ? metadata->find(id) : nullptr;
    return record != nullptr && exactly_true(record->find("collectible"));
}

}  // namespace

std::string card_row_id(const Value& row) {
    if (const Value* card_id = row.find("card_id"); !is_empty_value(card_id)) return field_text(card_id);
    return field_text(row.find("id"));
}

std::map<std::string, std::string> deck_card_parents(const Value& rows, const Value* metadata) {
    // All ids are gathered before any is cut, because a companion may stand ahead of its parent in
    // the list.
    std::set<std::string, std::less<>> ids;
    std::set<std::string, std::less<>> collected;
    for (const Value& row : rows.items()) {
        std::string id = card_row_id(row);
        if (collected_card(row, id, metadata)) collected.insert(id);
        ids.insert(std::move(id));
    }
    std::map<std::string, std::string> parents;
    for (const std::string& id : ids) {
        if (collected.contains(id)) continue;
        // "t" is ASCII, so a byte scan never cuts a UTF-8 sequence.
        for (std::size_t cut = id.find('t'); cut != std::string::npos; cut = id.find('t', cut + 1)) {
            // For AT_063t the cut is 6 and the prefix AT_063. For X_1t2t in a list without X_1,
            // the second cut finds X_1t2. As the leftmost match wins, a chosen parent is never
            // itself a companion: its own parent would have matched earlier.
            const std::string_view prefix(id.data(), cut);
            if (const auto parent = ids.find(prefix); parent != ids.end()) {
                parents.emplace(id, *parent);
                break;
            }
        }
    }
    return parents;
}

Value deck_building_cards(const Value& rows, const Value* metadata) {
    const auto parents = deck_card_parents(rows, metadata);
    Value::Items kept;
    for (const Value& row : rows.items()) {
        const std::string id = card_row_id(row);
        if (parents.contains(id) || size_exactly_false(collectible_of(row, id, metadata))) continue;
        kept.push_back(row);
    }
    return Value::list(std::move(kept));
}

std::int64_t validate_deck_size(std::int64_t size, const std::set<std::string, std::less<>>& present) {
    if (size == DEFAULT_DECK_SIZE) return size;
    for (const auto& rule : SPECIAL_DECK_SIZES) {
        if (rule.size == size && present.contains(rule.card_id)) return size;
    }
    // Does not return, so each path ends in a legal size or a ValueError.
    fail_size(size);
}

std::string_view card_list_refusal(std::span<const std::string> card_ids) noexcept {
    const auto size = static_cast<std::int64_t>(card_ids.size());
    // A deck of the usual size needs no special card.
    if (size == DEFAULT_DECK_SIZE) return {};
    for (const auto& rule : SPECIAL_DECK_SIZES) {
        // The size is compared first, so the list is searched only for a size that has a special
        // rule.
        if (rule.size == size && std::find(card_ids.begin(), card_ids.end(), rule.card_id) != card_ids.end()) return {};
    }
    return deck_size_refusal(size);
}

std::int64_t validate_card_list(std::span<const std::string> card_ids) {
    if (const std::string_view refusal = card_list_refusal(card_ids); !refusal.empty()) {
        throw ValueError(std::string(refusal));
    }
    return static_cast<std::int64_t>(card_ids.size());
}

Value timeline_deck_size_rules(std::span<const std::string> card_ids) {
    Value::Items ids;
    ids.reserve(card_ids.size());
    // Order must be kept, since an id's index becomes its position in the rules.
    for (const std::string& id : card_ids) ids.emplace_back(id);
    return contract::deck_size_rules(Value::list(std::move(ids)));
}

void DeckSizeRuleResolver::validate_mask(const std::set<std::int64_t>& positions, std::int64_t copies) const {
    if (copies == DEFAULT_DECK_SIZE) return;
    // Positions stand in for card ids: with a rule of size 20 at position 7, 20 copies pass only
    // if 7 is in the set. Without special rules only the default size passes.
    const bool allowed = std::any_of(special_.begin(), special_.end(), [&](const SpecialRule& rule) {
        return rule.size == copies && positions.contains(rule.position);
    });
    if (!allowed) fail_size(copies);
}

}  // namespace lorvane::cards
