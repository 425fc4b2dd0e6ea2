/*
 * Turns archetype ids into labels and works out which record fields a classification or a server
 * receipt changes. The constructor keeps two name tables from the registry, and every label made
 * from an id is looked up there, by class first and then over all classes. `display` builds the
 * two-sided result that `local_delta` takes as its classification, while `receipt_delta` works
 * straight from the server's answer. The methods are const and return new maps, so the caller has
 * to write the changes to the record.
 */
#include "cards/classifier/classification_labels.h"

#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cards/classifier/classifier_model.h"
#include "cards/classifier/display_classifiers.h"

namespace lorvane::cards {

namespace {

// A member that is missing or not a map becomes an empty map, so later lookups simply find no
// name.
Value map_member(const Value& registry, std::string_view key) {
    const Value& member = registry[key];
    return member.is_map() ? member : Value::map({});
}

// A side's entry of a display map when it is a non-empty map, else null.
Value side_entry(const Value& display, std::string_view side) {
    // An empty map counts as no entry, just like a missing one.
    const Value& entry = display[side];
    return entry.is_map() && entry.size() > 0 ? entry : Value();
}

// One side of a receipt: where its id and seed are and which record fields
// it writes.
struct ReceiptSide {
    // Keys of the receipt come first, then the keys of the record; the two use different words for
    // the same side ("player" against "own" and "deck").
    std::string_view id_key;
    std::string_view seed_key;
    std::string_view id_field;
    std::string_view label_field;
    std::string_view display_entry;
    std::string_view class_field;
};

constexpr ReceiptSide PLAYER_SIDE{
    "player_archetype_id", "player_provisional_seed", "own_archetype_id", "deck", "own", "own_class"};
constexpr ReceiptSide OPPONENT_SIDE{
    "opponent_archetype_id", "opponent_provisional_seed", "opponent_archetype_id", "opponent", "opponent",
    "opponent_class"};

}  // namespace

ClassificationLabelProjector::ClassificationLabelProjector(const Value& registry)
    : names_(map_member(registry, "archetype_names")),
      names_by_class_(map_member(registry, "archetype_names_by_class")) {}

// Names are keyed by the id in decimal text, so id 12 is looked up as "12". An empty class name
// does not end the search: it falls through to the name over all classes.
std::optional<std::string> ClassificationLabelProjector::label_of(const Value& class_value, std::int64_t id) const {
    const std::string key = std::to_string(id);
    const Value& class_name = names_by_class_[class_key(class_value)][key];
    if (!is_empty_value(class_name)) return value_text(class_name);
    const Value& name = names_[key];
    if (!is_empty_value(name)) return value_text(name);
    return std::nullopt;
}

std::string ClassificationLabelProjector::label_or_number(const Value& class_value, std::int64_t id) const {
    if (auto found = label_of(class_value, id)) return std::move(*found);
    return std::string(ARCHETYPE_NUMBER_PREFIX) + std::to_string(id);
}

std::optional<std::string> ClassificationLabelProjector::label(const Value& class_value,
                                                               const Value& archetype_id) const {
    const auto id = read_int(archetype_id);
    if (!id) return std::nullopt;
    return label_of(class_value, *id);
}

Value ClassificationLabelProjector::named(const Value& record, const Value& value, std::string_view class_field) const {
    // Null and non-real values leave before the id is read, so a provisional value with an
    // unreadable id does not throw.
    if (value.is_null() || value["kind"] != Value(KIND_REAL)) return value;
    const std::int64_t id = read_archetype_id(value["id"]);
    std::vector<Value::Entry> entries = value.as_map().entries();
    // A repeated key keeps its first place, so an existing "name" is replaced
    // where it stands and a new one goes last.
    entries.emplace_back("name", Value(label_or_number(record[class_field], id)));
    return Value::map(std::move(entries));
}

Value ClassificationLabelProjector::display(const Value& record, const std::optional<Value>& own,
                                            const std::optional<Value>& opponent) const {
    const Value& server = record["server_display"];
    const auto side = [&](const std::optional<Value>& given, std::string_view key, std::string_view class_field) {
        // A given result that is null, not a map or an empty map yields to the server's entry for
        // that side; the two are never merged.
        const Value value = given && given->is_map() && given->size() > 0 ? *given : side_entry(server, key);
        return named(record, value, class_field);
    };
    Value own_side = side(own, "own", "own_class");
    Value opponent_side = side(opponent, "opponent", "opponent_class");
    return Value::map({{"own", std::move(own_side)}, {"opponent", std::move(opponent_side)}});
}

Value ClassificationLabelProjector::local_delta(const Value& record, const Value& classification,
                                                const Value& classifier_version, std::string_view cache_stamp) const {
    const Value& own = classification["own"];
    const Value& opponent = classification["opponent"];
    // A side without a result, or with a result that has no name, is stored under the unknown
    // label and not as empty text.
    const auto label_field = [](const Value& result) {
        const Value& name = result["name"];
        return is_empty_value(result) || is_empty_value(name) ? Value(UNKNOWN_ARCHETYPE_LABEL)
                                                              : Value(value_text(name));
    };
    std::vector<Value::Entry> local;
    // The classification's own entries are kept as they are, and the version and stamp are put
    // after them, so both become part of the compared value.
    if (classification.is_map()) local = classification.as_map().entries();
    local.emplace_back("classifier_version", classifier_version);
    local.emplace_back("cache_stamp", Value(cache_stamp));

    const std::vector<Value::Entry> candidates{
        {"deck", label_field(own)},
        {"opponent", label_field(opponent)},
        {"local_classification", Value::map(std::move(local))},
        {"incomplete", Value(is_empty_value(own) || is_empty_value(opponent))},
    };
    std::vector<Value::Entry> changed;
    for (const auto& [key, value] : candidates) {
        // A new cache stamp or classifier version alone makes "local_classification" differ and be
        // written again, while unchanged labels stay out of the delta.
        if (record[key] != value) changed.emplace_back(key, value);
    }
    return Value::map(std::move(changed));
}

Value ClassificationLabelProjector::receipt_delta(const Value& record, const Value& receipt) const {
    // The lookup separates a missing field from one that is null: only the missing one throws.
    const Value* mask_bits = record.find("mask_bits");
    if (mask_bits == nullptr) throw MissingKeyError(std::string(RECORD_WITHOUT_MASK_BITS));

    std::vector<Value::Entry> delta;
    const Value& patch = receipt["patch_id"];
    const Value& stored_patch = record["server_patch_id"];
    // The receipt's patch wins, then the stored one, and a record that has neither gets empty text
    // instead of null. The card universe version below has no such default and may stay null.
    delta.emplace_back("server_patch_id", !is_empty_value(patch)   ? patch
                                          : stored_patch.is_null() ? Value("")
                                                                   : stored_patch);
    const Value& version = receipt["card_universe_version"];
    delta.emplace_back("card_universe_version", !is_empty_value(version) ? version : record["card_universe_version"]);
    delta.emplace_back("mask_bits", *mask_bits);

    if (!is_empty_value(receipt["resolved"])) {
        const Value& player = receipt[PLAYER_SIDE.id_key];
        const Value& rival = receipt[OPPONENT_SIDE.id_key];
        // Tested before the ids are read, so a missing id gives its own message and not the one
        // for an unreadable id. No partial delta gets out, because the throw discards it.
        if (is_empty_value(player) || is_empty_value(rival)) {
            throw ValueError(std::string(RECEIPT_MISSING_ARCHETYPE_IDS));
        }
        const std::int64_t player_id = read_archetype_id(player);
        const std::int64_t opponent_id = read_archetype_id(rival);
        delta.emplace_back("deck", Value(label_or_number(record["own_class"], player_id)));
        delta.emplace_back("opponent", Value(label_or_number(record["opponent_class"], opponent_id)));
        delta.emplace_back("own_archetype_id", Value(player_id));
        delta.emplace_back("archetype_id", Value(player_id));
        delta.emplace_back("opponent_archetype_id", Value(opponent_id));
        delta.emplace_back("classification_status", Value(STATUS_RESOLVED));
        delta.emplace_back("server_classified", Value(true));
        // The empty map replaces the labels stored while the match was pending; the final labels
        // now stand in "deck" and "opponent".
        delta.emplace_back("server_display", Value::map({}));
        delta.emplace_back("incomplete", Value(false));
        return Value::map(std::move(delta));
    }

    const Value& stored_display = record["server_display"];
    // Starting from the stored entries lets a side on which this receipt is silent keep what an
    // earlier one said.
    MutableValue display = stored_display.is_map() ? thaw(stored_display) : MutableValue::map();
    for (const ReceiptSide& side : {PLAYER_SIDE, OPPONENT_SIDE}) {
        const Value* id_value = receipt.find(side.id_key);
        if (id_value != nullptr && !id_value->is_null()) {
            const std::int64_t id = read_archetype_id(*id_value);
            // An id of 0 or below names no archetype here, so the side goes on to its provisional
            // seed as if the id were missing.
            if (id > 0) {
                std::string label = label_or_number(record[side.class_field], id);
                delta.emplace_back(std::string(side.id_field), Value(id));
                delta.emplace_back(std::string(side.label_field), Value(label));
                display[side.display_entry] = MutableValue(
                    Value::map({{"kind", Value(KIND_REAL)}, {"id", Value(id)}, {"name", Value(std::move(label))}}));
                // Skips the seed, which would otherwise replace the label and entry just taken
                // from the id.
                continue;
            }
        }
        const Value& seed = receipt[side.seed_key];
        // A seed needs a name to count. Its id is copied into the entry without being read, and no
        // archetype id field is written for the side, so an unreadable seed id does not throw.
        if (seed.is_map() && !is_empty_value(seed["name"])) {
            const std::string name = value_text(seed["name"]);
            delta.emplace_back(std::string(side.label_field), Value(name));
            display[side.display_entry] = MutableValue(
                Value::map({{"kind", Value(KIND_PROVISIONAL)}, {"id", seed["id"]}, {"name", Value(name)}}));
        } else if (receipt.contains(side.seed_key)) {
            // A seed key that is present but holds no named seed withdraws the side's entry,
            // whereas a receipt without the key leaves the entry alone. In both cases the side's
            // label field is left out of the delta.
            display.erase(side.display_entry);
        }
    }
    // Written even when neither side changed, so each unresolved receipt marks the record as
    // pending and not server classified.
    delta.emplace_back("classification_status", Value(STATUS_SERVER_PENDING));
    delta.emplace_back("server_classified", Value(false));
    delta.emplace_back("server_display", freeze(std::move(display)));
    return Value::map(std::move(delta));
}

}  // namespace lorvane::cards
