#include "features/advisor/controller/deck_preferences.h"

#include "base/text.h"
#include "engine/advisor/deck_preferences.h"

namespace lorvane::advisor {

namespace {

const Value& deck_pref_member(const Value& map, std::string_view key) {
    static const Value none;
    if (!map.is_map()) return none;
    const Value* found = map.find(key);
    return found != nullptr ? *found : none;
}

std::string deck_pref_code(const Value& visual) {
    for (const char* key : {"deck_code", "code"}) {
        const Value& code = deck_pref_member(visual, key);
        if (code.is_string() && !code.as_string().empty()) return code.as_string();
    }
    return {};
}

std::string deck_pref_archetype(const Value& row) {
    const Value& archetype = deck_pref_member(row, "archetype");
    if (archetype.is_string() && !archetype.as_string().empty()) return archetype.as_string();
    const Value& deck = deck_pref_member(row, "deck");
    return deck.is_string() ? deck.as_string() : std::string();
}

}  // namespace

DeckViewKey deck_view_key(const Value& result, std::string_view mode, std::int64_t revision, const Value& snapshot,
                          const std::optional<runtime::DataVersionVector>& versions) {
    DeckViewKey key;
    key.result = result;
    key.mode = std::string(mode);
    key.revision = revision;
    key.captured_at = text_form(deck_pref_member(snapshot, "captured_at"));
    key.dust = text_form(deck_pref_member(snapshot, "dust"));
    if (versions) {
        for (const runtime::DatasetStamp& stamp : versions->stamps()) {
            key.versions.emplace_back(stamp.key().text(), stamp.revision());
        }
    }
    return key;
}

bool collection_known(const Value& snapshot) {
    return !deck_pref_member(snapshot, "captured_at").is_null() || !deck_pref_member(snapshot, "cards").is_null();
}

bool collection_has_dust(const Value& snapshot) { return !deck_pref_member(snapshot, "dust").is_null(); }

std::string effective_budget_mode(std::string_view mode, const Value& snapshot) {
    if (mode != engine::BUDGET_ALL && !collection_known(snapshot)) return std::string(engine::BUDGET_ALL);
    if (mode == engine::BUDGET_DUST && !collection_has_dust(snapshot)) return std::string(engine::BUDGET_ALL);
    return std::string(mode);
}

Value provisional_deck_preferences(const Value& rows, const Value& visuals, const Value& current) {
    const std::string code = deck_pref_code(deck_pref_member(current, "visual"));
    const Value& name = deck_pref_member(current, "name");
    Value current_data;
    Value::Items front;
    Value::Items back;
    const std::string archetype = deck_pref_archetype(Value::map(
        {{"archetype", deck_pref_member(current, "archetype")}, {"deck", name}}));
    if (rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            const Value& deck = deck_pref_member(row, "deck");
            const Value visual = deck.is_string() && deck_pref_member(visuals, deck.as_string()).is_map()
                                     ? deck_pref_member(visuals, deck.as_string())
                                     : Value::map({});
            if (current_data.is_null() && !code.empty() && deck_pref_code(visual) == code && row.is_map()) {
                std::vector<Value::Entry> entries;
                for (const auto& [key, value] : row.as_map()) entries.emplace_back(key, key == "deck" ? name : value);
                current_data = Value::map(std::move(entries));
            }
            Value pair = Value::tuple({row, visual});
            if (!archetype.empty() && deck_pref_archetype(row) == archetype) {
                front.push_back(std::move(pair));
            } else {
                back.push_back(std::move(pair));
            }
        }
    }
    if (current_data.is_null()) {
        current_data = Value::map({{"deck", name},
                                   {"archetype", deck_pref_member(current, "archetype")},
                                   {"deck_identity", deck_pref_member(current, "identity")},
                                   {"winrate", Value()},
                                   {"matchups", Value::list({})}});
    }
    for (Value& pair : back) front.push_back(std::move(pair));
    return Value::map({{"context", Value()}, {"choices", Value::list(std::move(front))}, {"current_data", current_data}});
}

std::optional<std::string> budget_notice(std::size_t base_rows, std::size_t choices, const Value& snapshot) {
    if (base_rows == 0 || choices > 0) return std::nullopt;
    return std::string(collection_known(snapshot) ? DECK_PREFERENCES_NONE : DECK_PREFERENCES_SYNC);
}

}  // namespace lorvane::advisor
