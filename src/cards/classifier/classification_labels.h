#pragma once

// ClassificationLabelProjector: display labels of archetype ids under the
// active card registry, and the field changes ("deltas") that a local display
// classification or a server match receipt makes to a stored match record.
// It stores nothing; the local store writes the deltas.
//
// Stored match record fields read here: "deck", "opponent" (labels),
// "own_class", "opponent_class" (class keys), "mask_bits", "server_patch_id",
// "card_universe_version", "server_display" ({"own", "opponent"}, each
// {"kind", "id", "name"}: the server's labels while the match is pending).
// Fields written: "deck", "opponent", "local_classification" ({"own",
// "opponent", "classifier_version", "cache_stamp"}), "incomplete",
// "server_patch_id", "card_universe_version", "mask_bits", "own_archetype_id",
// "archetype_id" (the own id again), "opponent_archetype_id",
// "classification_status", "server_classified" and "server_display".
//
// Match receipt fields read: "resolved", "patch_id", "card_universe_version",
// "player_archetype_id", "opponent_archetype_id", "player_provisional_seed"
// and "opponent_provisional_seed" (each {"id", "name"}).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

// Followed by the id in decimal: the label of an id the registry does not name.
inline constexpr std::string_view ARCHETYPE_NUMBER_PREFIX = "Archetype #";
// The label of a side without a classification.
inline constexpr std::string_view UNKNOWN_ARCHETYPE_LABEL = "Unknown";
inline constexpr std::string_view STATUS_RESOLVED = "resolved";
inline constexpr std::string_view STATUS_SERVER_PENDING = "server-pending";
inline constexpr std::string_view RECEIPT_MISSING_ARCHETYPE_IDS = "Resolved match receipt is missing archetype IDs";
// MissingKeyError of receipt_delta for a record without "mask_bits".
inline constexpr std::string_view RECORD_WITHOUT_MASK_BITS = "Match record has no mask_bits";

class ClassificationLabelProjector {
public:
    // Keeps the registry's "archetype_names" (id → label) and
    // "archetype_names_by_class" (class key → id → label), empty when
    // missing. Ids are map keys in decimal text.
    explicit ClassificationLabelProjector(const Value& registry = Value());

    [[nodiscard]] const Value& archetype_names() const noexcept { return names_; }
    [[nodiscard]] const Value& archetype_names_by_class() const noexcept { return names_by_class_; }

    // The label of an id (read as an integer; none when it cannot be read):
    // the class's non-empty name (class_key of the class value), else the
    // non-empty name over all classes, else none.
    [[nodiscard]] std::optional<std::string> label(const Value& class_value, const Value& archetype_id) const;

    // {"own", "opponent"}: each side's given result, else the record's
    // "server_display" entry of that side, else null. A "real" value gets the
    // label of its id as "name" (replaced in place, or added last), or
    // "Archetype #<id>"; an id that cannot be read is a ValueError
    // INVALID_ARCHETYPE_ID. Provisional values are kept as they are.
    [[nodiscard]] Value display(const Value& record, const std::optional<Value>& own,
                                const std::optional<Value>& opponent) const;

    // The fields a display classification ({"own", "opponent"}, as display
    // returns it) changes, in the order "deck", "opponent",
    // "local_classification", "incomplete"; only those whose value differs
    // from the record's (Value equality, a missing field counting as null).
    // An empty map means the record is up to date. The server fields are
    // never touched.
    [[nodiscard]] Value local_delta(const Value& record, const Value& classification, const Value& classifier_version,
                                    std::string_view cache_stamp) const;

    // The fields a validated match receipt writes. A resolved receipt needs
    // both ids (ValueError RECEIPT_MISSING_ARCHETYPE_IDS) and labels both
    // sides; a pending one updates each side from its id (above 0) or its
    // provisional seed, and keeps "server_display" for the server's labels.
    // A record without "mask_bits" is a MissingKeyError
    // RECORD_WITHOUT_MASK_BITS; an id present but unreadable a ValueError
    // INVALID_ARCHETYPE_ID.
    [[nodiscard]] Value receipt_delta(const Value& record, const Value& receipt) const;

private:
    [[nodiscard]] std::optional<std::string> label_of(const Value& class_value, std::int64_t id) const;
    [[nodiscard]] std::string label_or_number(const Value& class_value, std::int64_t id) const;
    [[nodiscard]] Value named(const Value& record, const Value& value, std::string_view class_field) const;

    Value names_;
    Value names_by_class_;
};

}  // namespace lorvane::cards
