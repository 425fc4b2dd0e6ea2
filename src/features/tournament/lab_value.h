#pragma once

// The Tournament Lab's stored value (account-store cache key
// "tournament_lab"): the checked pool, each format's lineups and weighted
// field, and the library of named lineups, every deck as a reference of key
// and the deck code it had. A reference is current only while the catalog
// holds a deck of that key with exactly that code; stale references are never
// repaired: they are skipped on restore, refused on load and stay stored.
//
// Reading is lenient: a part this page never writes (a weight that is not a
// number, a saved lineup, field row or reference without its members or with
// members of other types) is skipped or counted as weight 1, and the rest is
// still read. A malformed reference makes its lineup unusable, like a stale
// one. Writing keeps every top-level member in its place and appends new
// ones. Pure functions over the value and the page state; GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/tournament/lab_state.h"

namespace lorvane::store {
class HeldCacheWriter;
class PersistentDataManager;
}

namespace lorvane::tournament {

inline constexpr std::string_view LAB_VALUE_KEY = "tournament_lab";
// Saved lineups kept over both formats, oldest dropped first.
inline constexpr std::size_t MAX_SAVED_LINEUPS = 100;
inline constexpr int MAX_LINEUP_NAME = 80;
inline constexpr std::int64_t MIN_FIELD_WEIGHT = 1;
inline constexpr std::int64_t MAX_FIELD_WEIGHT = 1000;

inline constexpr std::string_view SAVE_INCOMPLETE = "Complete your lineup before saving.";
inline constexpr std::string_view SAVE_WITHOUT_NAME = "Give this lineup a name first.";
inline constexpr std::string_view SAVED_LINEUP_STALE =
    "Saved recipe changed or is unavailable. Rebuild it using the current classifier decks.";
inline constexpr std::string_view FIELD_ADD_INCOMPLETE = "Complete the opponent lineup before adding it to the field.";
inline constexpr std::string_view COPY_INCOMPLETE = "Complete your lineup first.";
inline constexpr std::string_view LINEUP_SAVED = "Lineup saved on this device.";
inline constexpr std::string_view DECK_CODE_COPIED = "Deck code copied.";
inline constexpr std::string_view LINEUP_CODES_COPIED = "Lineup names and deck codes copied.";

// The stored value, or an empty map when nothing (or no map) is stored.
[[nodiscard]] Value read_lab_value(const store::PersistentDataManager& store);
// Replaces the stored value whole.
void write_lab_value(store::PersistentDataManager& store, const Value& value);
// The same through a held writer: read back at once, in the file later.
void write_lab_value(store::HeldCacheWriter& writes, const Value& value);

// A stored weight as a field weight: a number is clamped to [1, 1000] and cut
// toward zero; anything else (missing, text, NaN) is 1.
[[nodiscard]] std::int64_t field_weight(const Value* weight) noexcept;

// The references {key, code} of those keys, in order (a key without a deck
// is left out).
[[nodiscard]] Value packed(const std::vector<std::string>& keys, const std::map<std::string, Deck>& decks);
// The keys of the references in stored order, or nothing when the list is
// empty or not a list, holds a malformed or stale reference, holds more than
// `size` references, or repeats a class (a repeated key counts).
[[nodiscard]] std::optional<std::vector<std::string>> unpack(const Value& references,
                                                             const std::map<std::string, Deck>& decks, int size);
// The keys of the stored pool references that are current, in stored order.
[[nodiscard]] std::vector<std::string> restored_pool(const Value& value, const std::map<std::string, Deck>& decks);
// The value with `pool` set to the references of the keys.
[[nodiscard]] Value persist_pool(const Value& value, const std::vector<std::string>& keys,
                                 const std::map<std::string, Deck>& decks);

// The current format's lineups and field from `active` of the value.
void restore_active(const Value& value, LabState& state);
// The value with the current format's active state written from the state.
[[nodiscard]] Value persist_active(const Value& value, const LabState& state);

// The saved lineups of the format, in stored order (malformed ones skipped).
[[nodiscard]] std::vector<Value> saved_for_format(const Value& value, std::string_view format_key);

struct LabEdit {
    // The new value; nothing when the edit was refused.
    std::optional<Value> value;
    // The refusal's notice, else empty.
    std::string message;
};

// Saves your lineup under the trimmed name in the current format: an
// equally named lineup of that format is replaced (the new one goes last);
// at most MAX_SAVED_LINEUPS are kept.
[[nodiscard]] LabEdit save_lineup(const Value& value, std::string_view name, const LabState& state);

struct LoadedLineup {
    std::optional<std::vector<std::string>> keys;
    std::string message;
};

// The keys of a saved lineup when all are current and fill the format.
[[nodiscard]] LoadedLineup load_saved(const Value& saved, const LabState& state);
// The value without every saved lineup equal to this one.
[[nodiscard]] Value delete_saved(const Value& value, const Value& saved);

// Appends the opponent lineup to the field with the weight (clamped to
// [1, 1000]); the refusal's notice when the lineup is incomplete, else empty.
[[nodiscard]] std::string add_field(LabState& state, std::int64_t weight);
// Removes the field row at that position; false when there is none.
bool remove_field(LabState& state, std::int64_t row);
// One line per field row: "3×   Name A / Name B / …".
[[nodiscard]] std::vector<std::string> field_lines(const LabState& state);

struct CopiedText {
    std::optional<std::string> text;
    std::string message;
};

// Each deck's name and code of your lineup, a blank line between decks.
[[nodiscard]] CopiedText copy_lineup_text(const LabState& state);

// The pin payload of a catalog entry (an empty map gives empty members).
[[nodiscard]] Value tracking_payload(const Value& entry);

}  // namespace lorvane::tournament
