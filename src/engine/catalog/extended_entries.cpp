/*
 * Decodes the exact lists of a payload into catalog entries and remembers the last result.
 * Archetype rows are indexed first, then deck rows are checked, decoded and collected as
 * intermediate rows. Two sorts follow: the first fixes each list's ordinal within its archetype,
 * the second the order of the output, and only then can the name field be filled in. The memo
 * wraps this work and repeats it only when an input has changed.
 */
#include "engine/catalog/extended_entries.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/base64.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/mask_card_lists.h"
#include "engine/catalog/exact_list_identity.h"

namespace lorvane::engine {
namespace {

constexpr std::size_t EXTENDED_ARCHETYPE_COLUMNS = 5;
constexpr std::size_t EXTENDED_DECK_COLUMNS = 4;

std::string entry_as_text(const Value& value) { return value.is_string() ? value.as_string() : text_form(value); }

// The registry's universe as text, or nothing when it names none.
std::optional<std::string> entry_registry_universe(const Value& registry) {
    // The order of the keys is the order of preference; a null "universe_id" counts as absent and
    // falls through to the second key.
    for (const std::string_view key : {"universe_id", "card_universe_version"}) {
        const Value* value = registry.find(key);
        if (value != nullptr && !value->is_null()) return entry_as_text(*value);
    }
    return std::nullopt;
}

// Each byte's bits least significant first, without the trailing zeros.
std::string entry_mask_bits(std::string_view bytes) {
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (const char byte : bytes) {
        // The cast keeps a byte of 0x80 or more from becoming negative before the shift. A byte
        // 0x05 is written as "10100000" and, if it is the last one, trimmed to "101".
        const auto value = static_cast<unsigned char>(byte);
        for (unsigned bit = 0; bit < 8; ++bit) bits.push_back((value >> bit) & 1U ? '1' : '0');
    }
    // For a mask without any set bit the search returns npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    bits.erase(bits.find_last_not_of('0') + 1);
    return bits;
}

// A list between decoding and output. The typed members are sort keys and label parts, kept beside
// the finished fields so that sorting need not look into a Value.
struct ExtendedRow {
    std::int64_t archetype = 0;
    std::string cls;
    std::string archetype_name;
    std::string folded_name;
    std::string key;
    std::int64_t population = 0;
    std::vector<Value::Entry> fields;  // every field but "name"
};

}  // namespace

std::optional<Value> extended_catalog_entries(const Value& payload, const Value& registry, const Value& metadata,
                                              const std::map<std::string, std::int64_t>& heroes_by_class) {
    const Value* universe = payload.find("universe_id");
    // Both sides are optionals, so a payload that names a universe also fails against a registry
    // that names none. A payload without a universe is accepted with any registry.
    if (universe != nullptr && !universe->is_null() && std::optional(entry_as_text(*universe)) != entry_registry_universe(registry)) {
        return std::nullopt;
    }

    std::unordered_map<std::int64_t, const Value::Items*> archetypes;
    if (const Value& rows = payload["archetypes"]; rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            if (!row.is_sequence() || row.size() < EXTENDED_ARCHETYPE_COLUMNS) continue;
            if (const std::optional<std::int64_t> index = read_int(row.items()[0])) {
                // A later row with the same index replaces the earlier one. The map holds pointers
                // into `payload`, which must outlive it; nothing is copied here.
                archetypes.insert_or_assign(*index, &row.items());
            }
        }
    }

    std::vector<ExtendedRow> entries;
    std::unordered_set<std::string> produced;
    if (const Value& rows = payload["decks"]; rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            if (!row.is_sequence() || row.size() < EXTENDED_DECK_COLUMNS) continue;
            const Value::Items& items = row.items();
            const std::optional<std::int64_t> index = read_int(items[1]);
            const std::optional<std::int64_t> population = read_int(items[3]);
            if (!index || !population) continue;
            const auto archetype = archetypes.find(*index);
            if (archetype == archetypes.end()) continue;
            const Value& mask = items[2];
            const std::string identity = mask.is_string() ? deck_identity(mask.as_string()) : std::string();
            // Only lists that became entries are in `produced`, so a repeat is dropped but a row
            // that failed earlier does not count as one.
            if (identity.empty() || produced.contains(identity)) continue;

            const Value::Items& columns = *archetype->second;
            const std::string cls = entry_as_text(columns[1]);
            Value cards;
            try {
                // The identity ignores trailing zero bytes, and so does this bit string, so masks
                // that differ only in such padding decode to the same cards.
                cards = cards::cards_from_mask(entry_mask_bits(base64_decode(mask.as_string())), registry, metadata,
                                               cards::MaskForm::Bits);
            } catch (const Error&) {
                // A mask that does not decode costs only its own row; the other lists are still
                // produced.
                continue;
            }
            // Stays null when there are no cards, when the encoder returns nothing or when it
            // throws.
            Value code;
            if (cards.size() > 0) {
                try {
                    if (std::optional<std::string> encoded =
                            cards::encode_deck_code(cards, heroes_by_class, cards::STANDARD_FORMAT_ID, cls)) {
                        code = std::move(*encoded);
                    }
                } catch (const Error&) {
                    // A list that cannot be written as a code keeps its entry.
                }
            }
            produced.insert(identity);
            std::string key = exact_list_key(identity);
            const std::string name = entry_as_text(columns[3]);
            entries.push_back(ExtendedRow{
                .archetype = *index,
                .cls = cls,
                .archetype_name = name,
                .folded_name = case_fold(name),
                .key = key,
                .population = *population,
                .fields =
                    {
                        {"key", key},
                        {"deck_identity", identity},
                        {"mask", mask},
                        {"archetype_name", columns[3]},
                        {"archetype_key", cls + ":" + entry_as_text(columns[2])},
                        {"cls", cls},
                        {"cards", cards},
                        {"code", code},
                        {"kind", EXACT_ENTRY_KIND},
                        {"population", *population},
                    },
            });
        }
    }

    // Ordinals within each archetype: population descending, then key.
    std::vector<ExtendedRow*> by_archetype;
    // The pointers refer to elements of `entries`, which must not grow or be reordered from here
    // on. The ordinals are keyed by the same pointers.
    by_archetype.reserve(entries.size());
    for (ExtendedRow& entry : entries) by_archetype.push_back(&entry);
    std::sort(by_archetype.begin(), by_archetype.end(), [](const ExtendedRow* a, const ExtendedRow* b) {
        return std::tie(a->archetype, b->population, a->key) < std::tie(b->archetype, a->population, b->key);
    });
    std::unordered_map<const ExtendedRow*, std::int64_t> ordinals;
    for (std::size_t i = 0; i < by_archetype.size(); ++i) {
        const bool same = i > 0 && by_archetype[i - 1]->archetype == by_archetype[i]->archetype;
        // Numbering goes by archetype index, not by name: populations 50 and 20 of one index
        // become 1 and 2, and another index starts at 1 again even if its name is equal.
        ordinals[by_archetype[i]] = same ? ordinals[by_archetype[i - 1]] + 1 : 1;
    }

    std::vector<ExtendedRow*> order = by_archetype;
    // The key ends the comparison because it is unique per entry, so the order does not depend on
    // how std::sort treats ties.
    std::sort(order.begin(), order.end(), [](const ExtendedRow* a, const ExtendedRow* b) {
        return std::tie(a->cls, a->folded_name, b->population, a->key) <
               std::tie(b->cls, b->folded_name, a->population, b->key);
    });
    Value::Items list;
    list.reserve(order.size());
    for (ExtendedRow* entry : order) {
        std::vector<Value::Entry> fields = std::move(entry->fields);
        // Position 3 puts "name" right after "key", "deck_identity" and "mask". Changing the order
        // of the fields built above means changing this offset too.
        fields.insert(fields.begin() + 3,
                      Value::Entry("name", Value(exact_list_label(entry->archetype_name, ordinals.at(entry)))));
        list.push_back(Value::map(std::move(fields)));
    }
    return Value::list(std::move(list));
}

namespace {

// The very same value, else an equal one.
bool extended_same_input(const Value& held, const Value& given) { return held.same(given) || held == given; }

}  // namespace

std::optional<Value> ExtendedEntriesMemo::entries(const Value& payload, const Value& registry, const Value& metadata,
                                                  const std::map<std::string, std::int64_t>& heroes_by_class) {
    // `held_` keeps the empty initial members from passing for real inputs. The payload is
    // compared last, so a changed hero table, registry or metadata is noticed without looking at
    // it.
    if (held_ && heroes_ == heroes_by_class && extended_same_input(registry_, registry) &&
        extended_same_input(metadata_, metadata) && extended_same_input(payload_, payload)) {
        // Held from now on is the latest value, so that the next look is by identity.
        payload_ = payload;
        registry_ = registry;
        metadata_ = metadata;
        return entries_;
    }
    // Computed before the held inputs are replaced, so an exception leaves the earlier inputs and
    // their entries paired. A result of nothing is kept like any other and is not computed again
    // for equal inputs.
    entries_ = extended_catalog_entries(payload, registry, metadata, heroes_by_class);
    ++decodes_;
    held_ = true;
    payload_ = payload;
    registry_ = registry;
    metadata_ = metadata;
    heroes_ = heroes_by_class;
    return entries_;
}

}  // namespace lorvane::engine
