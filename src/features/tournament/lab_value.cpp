/*
 * Converts between the LabState and the stored lab value, a map whose pool, active and saved
 * members are handled here. The edits build a new value with one member replaced and leave the
 * given one alone; nothing is kept until the result goes to write_lab_value. packed stores a deck
 * as its key and code, and reading back accepts it only while both match the current catalog, so
 * state.decks must be filled before anything is restored. A lineup comes back whole or not at all,
 * whereas the pool comes back deck by deck.
 */
#include "features/tournament/lab_value.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "base/text.h"
#include "store/held_cache_writer.h"
#include "store/persistent_data.h"

namespace lorvane::tournament {
namespace {

// The map's members with `key` set to `member`: in place when present,
// appended otherwise; a non-map starts empty.
Value lab_with_member(const Value& map, std::string_view key, Value member) {
    std::vector<Value::Entry> entries;
    bool placed = false;
    if (map.is_map()) {
        for (const Value::Entry& entry : map.as_map().entries()) {
            if (entry.first == key) {
                // Copied here, because the move after the loop is for the case where no entry took
                // the member.
                entries.emplace_back(entry.first, member);
                placed = true;
            } else {
                entries.push_back(entry);
            }
        }
    }
    if (!placed) entries.emplace_back(std::string(key), std::move(member));
    return Value::map(std::move(entries));
}

// Null stands alike for a non-map, a missing member and one that is not text, so callers need a
// single test for a malformed record.
const Value* lab_text_member(const Value& map, std::string_view key) {
    const Value* member = map.is_map() ? map.find(key) : nullptr;
    return member != nullptr && member->is_string() ? member : nullptr;
}

// The active state of the current format, or null.
const Value* lab_active_state(const Value& value, std::string_view format_key) {
    const Value* active = value.is_map() ? value.find("active") : nullptr;
    if (active == nullptr || !active->is_map()) return nullptr;
    const Value* state = active->find(format_key);
    return state != nullptr && state->is_map() ? state : nullptr;
}

// Whatever makes unpack refuse ends as an empty side, so one outdated deck clears all of that
// side.
std::vector<std::string> lab_keys_or_empty(const Value* references, const LabState& state) {
    if (references == nullptr) return {};
    return unpack(*references, state.decks, state.size()).value_or(std::vector<std::string>{});
}

Value lab_field_value(const LabState& state) {
    Value::Items rows;
    rows.reserve(state.field.size());
    for (const LabFieldRow& row : state.field) {
        rows.push_back(Value::map({{"decks", packed(row.keys, state.decks)}, {"weight", row.weight}}));
    }
    return Value::list(std::move(rows));
}

// Compares only the number of keys. That they name current decks of distinct classes is settled
// where keys are added, unpacked or pruned.
bool lab_complete(const std::vector<std::string>& keys, const LabState& state) {
    return static_cast<int>(keys.size()) == state.size();
}

}  // namespace

Value read_lab_value(const store::PersistentDataManager& store) {
    // Read from the file once; the store answers every later read (and its
    // own written values) from memory until the key's row may change.
    Value value = store.kept_cache(LAB_VALUE_KEY);
    return value.is_map() ? value : Value::map({});
}

void write_lab_value(store::PersistentDataManager& store, const Value& value) { (void)store.cache(LAB_VALUE_KEY, value); }

void write_lab_value(store::HeldCacheWriter& writes, const Value& value) { writes.write(LAB_VALUE_KEY, value); }

// The fraction is cut after clamping to the 1 to 1000 range: 2.9 gives 2, 5000 gives 1000 and -3
// gives 1. A missing or non-numeric weight gives the minimum.
std::int64_t field_weight(const Value* weight) noexcept {
    if (weight == nullptr || !weight->is_number()) return MIN_FIELD_WEIGHT;
    // Clamped as a double first, so no stored size reaches an integer conversion.
    const double number = weight->is_int() ? static_cast<double>(weight->as_int()) : weight->as_double();
    // NaN fails both comparisons in std::clamp and would come through unchanged, and converting it
    // to an integer is undefined.
    if (std::isnan(number)) return MIN_FIELD_WEIGHT;
    const double clamped =
        std::clamp(number, static_cast<double>(MIN_FIELD_WEIGHT), static_cast<double>(MAX_FIELD_WEIGHT));
    return static_cast<std::int64_t>(std::trunc(clamped));
}

// The code is stored beside the key so that a later read can tell whether the key still names the
// same recipe. Keys without a deck are left out, so the list can be shorter than the keys given.
Value packed(const std::vector<std::string>& keys, const std::map<std::string, Deck>& decks) {
    Value::Items references;
    references.reserve(keys.size());
    for (const std::string& key : keys) {
        const auto found = decks.find(key);
        if (found == decks.end()) continue;
        references.push_back(Value::map({{"key", key}, {"code", found->second.code}}));
    }
    return Value::list(std::move(references));
}

// All or nothing: the first bad reference refuses the whole list. One deck up to size decks are
// accepted, so with size 4 two good references give two keys and five give nothing; callers that
// need a full lineup test that with lab_complete.
std::optional<std::vector<std::string>> unpack(const Value& references, const std::map<std::string, Deck>& decks,
                                               int size) {
    if (!references.is_sequence() || references.size() == 0) return std::nullopt;
    // A negative size would wrap to a huge unsigned limit in the cast; floored at zero, it refuses
    // the list instead.
    if (references.size() > static_cast<std::size_t>(std::max(size, 0))) return std::nullopt;
    std::vector<std::string> keys;
    std::set<std::string> classes;
    for (const Value& reference : references.items()) {
        const Value* key = lab_text_member(reference, "key");
        const Value* code = lab_text_member(reference, "code");
        if (key == nullptr || code == nullptr) return std::nullopt;
        const auto found = decks.find(key->as_string());
        if (found == decks.end() || found->second.code != code->as_string()) return std::nullopt;
        // The insert reports false for a class already seen. This catches a repeated key too,
        // since the same key brings the same class.
        if (!classes.insert(found->second.cls).second) return std::nullopt;
        keys.push_back(key->as_string());
    }
    return keys;
}

// Unlike unpack, this skips bad references one at a time and limits neither the count nor the
// classes, as a pool may hold several decks of one class. Repeated keys stay in the list;
// accept_context merges them in its set.
std::vector<std::string> restored_pool(const Value& value, const std::map<std::string, Deck>& decks) {
    std::vector<std::string> keys;
    const Value* pool = value.is_map() ? value.find("pool") : nullptr;
    if (pool == nullptr || !pool->is_sequence()) return keys;
    for (const Value& reference : pool->items()) {
        const Value* key = lab_text_member(reference, "key");
        const Value* code = lab_text_member(reference, "code");
        if (key == nullptr || code == nullptr) continue;
        const auto found = decks.find(key->as_string());
        if (found != decks.end() && found->second.code == code->as_string()) keys.push_back(key->as_string());
    }
    return keys;
}

// packed drops keys that have no deck, so a call with an empty deck map would store an empty pool.
// The catalog has to be in place first.
Value persist_pool(const Value& value, const std::vector<std::string>& keys,
                   const std::map<std::string, Deck>& decks) {
    return lab_with_member(value, "pool", packed(keys, decks));
}

// Replaces both sides and the field even when nothing is stored for the format, in which case all
// three end empty. state.format_key and state.decks must be set beforehand: the first selects the
// stored state, the second decides which decks still pass.
void restore_active(const Value& value, LabState& state) {
    const Value* active = lab_active_state(value, state.format_key);
    state.yours = lab_keys_or_empty(active != nullptr ? active->find("yours") : nullptr, state);
    state.opponents = lab_keys_or_empty(active != nullptr ? active->find("opponents") : nullptr, state);
    state.field.clear();
    const Value* field = active != nullptr ? active->find("field") : nullptr;
    if (field == nullptr || !field->is_sequence()) return;
    for (const Value& row : field->items()) {
        if (!row.is_map()) continue;
        const Value* decks = row.find("decks");
        if (decks == nullptr) continue;
        std::optional<std::vector<std::string>> keys = unpack(*decks, state.decks, state.size());
        // unpack alone would pass three decks where the format needs four, so a row must also be
        // complete. Refused rows are skipped and the others keep their order.
        if (!keys || !lab_complete(*keys, state)) continue;
        state.field.push_back(LabFieldRow{std::move(*keys), field_weight(row.find("weight"))});
    }
}

Value persist_active(const Value& value, const LabState& state) {
    const Value* active = value.is_map() ? value.find("active") : nullptr;
    const Value format_state = Value::map({{"yours", packed(state.yours, state.decks)},
                                           {"opponents", packed(state.opponents, state.decks)},
                                           {"field", lab_field_value(state)}});
    // Only the current format's member is replaced, so lineups stored under bo3 survive while bo5
    // is edited.
    const Value next_active =
        lab_with_member(active != nullptr ? *active : Value::map({}), state.format_key, format_state);
    return lab_with_member(value, "active", next_active);
}

// Checks the shape of each record but not whether its decks are current. An outdated lineup is
// therefore still listed, and load_saved refuses it when it is chosen.
std::vector<Value> saved_for_format(const Value& value, std::string_view format_key) {
    std::vector<Value> lineups;
    const Value* saved = value.is_map() ? value.find("saved") : nullptr;
    if (saved == nullptr || !saved->is_sequence()) return lineups;
    for (const Value& lineup : saved->items()) {
        const Value* name = lab_text_member(lineup, "name");
        const Value* format = lab_text_member(lineup, "format");
        const Value* decks = lineup.is_map() ? lineup.find("decks") : nullptr;
        if (name == nullptr || format == nullptr || decks == nullptr || !decks->is_sequence()) continue;
        if (format->as_string() == format_key) lineups.push_back(lineup);
    }
    return lineups;
}

// The name is trimmed before it is tested and compared, so " Ladder " replaces a lineup saved as
// "Ladder" in the same format. On refusal the value is empty and the text gives the reason.
LabEdit save_lineup(const Value& value, std::string_view name, const LabState& state) {
    if (!lab_complete(state.yours, state)) return {std::nullopt, std::string(SAVE_INCOMPLETE)};
    const std::string trimmed(trim(name));
    if (trimmed.empty()) return {std::nullopt, std::string(SAVE_WITHOUT_NAME)};
    Value::Items kept;
    const Value* saved = value.is_map() ? value.find("saved") : nullptr;
    if (saved != nullptr && saved->is_sequence()) {
        for (const Value& lineup : saved->items()) {
            const Value* other_name = lab_text_member(lineup, "name");
            const Value* other_format = lab_text_member(lineup, "format");
            const bool same = other_name != nullptr && other_format != nullptr &&
                              other_name->as_string() == trimmed && other_format->as_string() == state.format_key;
            // The replaced lineup is left out here and its successor appended at the end, which
            // makes it the newest. The same name under another format stays, as do records without
            // a readable name or format.
            if (!same) kept.push_back(lineup);
        }
    }
    kept.push_back(
        Value::map({{"name", trimmed}, {"format", state.format_key}, {"decks", packed(state.yours, state.decks)}}));
    // New lineups go to the end, so the excess is cut from the front, oldest first. One lineup
    // more than the limit removes exactly the first. The limit covers the lineups of all formats
    // together.
    if (kept.size() > MAX_SAVED_LINEUPS) {
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - MAX_SAVED_LINEUPS));
    }
    return {lab_with_member(value, "saved", Value::list(std::move(kept))), {}};
}

// Leaves the state unchanged and hands the keys to the caller. A lineup of three decks unpacks
// under a four-deck format but fails the completeness test, so it is refused like one with an
// outdated deck.
LoadedLineup load_saved(const Value& saved, const LabState& state) {
    const Value* decks = saved.is_map() ? saved.find("decks") : nullptr;
    std::optional<std::vector<std::string>> keys =
        decks != nullptr ? unpack(*decks, state.decks, state.size()) : std::nullopt;
    if (!keys || !lab_complete(*keys, state)) return {std::nullopt, std::string(SAVED_LINEUP_STALE)};
    return {std::move(keys), {}};
}

// Lineups are matched by their whole value, not by name, so pass one exactly as saved_for_format
// gave it. Identical copies all go, and a value that matches none leaves the list as it was.
Value delete_saved(const Value& value, const Value& saved) {
    const Value* lineups = value.is_map() ? value.find("saved") : nullptr;
    if (lineups == nullptr || !lineups->is_sequence()) return value;
    Value::Items kept;
    for (const Value& lineup : lineups->items()) {
        if (!(lineup == saved)) kept.push_back(lineup);
    }
    return lab_with_member(value, "saved", Value::list(std::move(kept)));
}

// An empty result means the row was added; otherwise it holds the reason. The row copies the
// opponents' keys, so later edits of that side do not reach it.
std::string add_field(LabState& state, std::int64_t weight) {
    if (!lab_complete(state.opponents, state)) return std::string(FIELD_ADD_INCOMPLETE);
    state.field.push_back(LabFieldRow{state.opponents, std::clamp(weight, MIN_FIELD_WEIGHT, MAX_FIELD_WEIGHT)});
    return {};
}

// The index is signed so that a value such as -1 is refused before it is used as an offset.
bool remove_field(LabState& state, std::int64_t row) {
    if (row < 0 || row >= static_cast<std::int64_t>(state.field.size())) return false;
    state.field.erase(state.field.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

// Gives one line for each row in the same order, so a line's index can be passed to remove_field.
// A row of weight 3 begins with "3×" and lists its deck names parted by slashes; a key without a
// deck is shown as itself.
std::vector<std::string> field_lines(const LabState& state) {
    std::vector<std::string> lines;
    lines.reserve(state.field.size());
    for (const LabFieldRow& row : state.field) {
        std::string line = std::to_string(row.weight);
        line.append("\u00d7   ");
        for (std::size_t i = 0; i < row.keys.size(); ++i) {
            if (i > 0) line.append(" / ");
            const Deck* deck = state.deck(row.keys[i]);
            line.append(deck != nullptr ? deck->name : row.keys[i]);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

CopiedText copy_lineup_text(const LabState& state) {
    if (!lab_complete(state.yours, state)) return {std::nullopt, std::string(COPY_INCOMPLETE)};
    std::string text;
    for (std::size_t i = 0; i < state.yours.size(); ++i) {
        if (i > 0) text.append("\n\n");
        const Deck* deck = state.deck(state.yours[i]);
        // A full count does not prove that each key still has a deck. One without a deck discards
        // the text built so far, so a partial lineup is never copied.
        if (deck == nullptr) return {std::nullopt, std::string(COPY_INCOMPLETE)};
        text.append(deck->name).append("\n").append(deck->code);
    }
    return {std::move(text), {}};
}

// Absent texts become empty strings and absent cards an empty list, so the payload has the same
// members whatever the entry lacks.
Value tracking_payload(const Value& entry) {
    const Value* archetype = lab_text_member(entry, "archetype_name");
    const Value* name = lab_text_member(entry, "name");
    const Value* cls = lab_text_member(entry, "cls");
    const Value* identity = lab_text_member(entry, "deck_identity");
    const Value* code = lab_text_member(entry, "code");
    const Value* cards = entry.is_map() ? entry.find("cards") : nullptr;
    // An empty archetype name counts as absent and gives way to the entry's own name, which is
    // then taken even if it is empty too.
    const Value shown = archetype != nullptr && !archetype->as_string().empty() ? *archetype
                        : name != nullptr                                       ? *name
                                                                                : Value("");
    return Value::map({{"name", shown},
                       {"deck_class", cls != nullptr ? *cls : Value("")},
                       {"identity", identity != nullptr ? *identity : Value("")},
                       {"visual", Value::map({{"cards", cards != nullptr ? *cards : Value::list({})},
                                              {"deck_code", code != nullptr ? *code : Value("")}})}});
}

}  // namespace lorvane::tournament
