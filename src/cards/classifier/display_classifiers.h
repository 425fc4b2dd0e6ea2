#pragma once

// The two display classifiers over a compiled ClassifierModelIndex.
//
// Results are frozen maps, keys in this order: "kind" ("real" or
// "provisional"), "id" (integer archetype id, or the provisional text id),
// "name" (provisional results only), then the metric: "common_bits" for the
// exact classifier, "mismatches" for the observed one. No match gives no
// value.
//
// Each takes the deck as a 0/1 text (character i is copy bit i) or as its
// BitMask number; a mask of width 0 is the empty text. Failures are
// ValueErrors: INVALID_SERVER_BITSTRING (text form only), INVALID_ARCHETYPE_ID
// for an id the match needs that cannot be read, MISSING_SEED_IDENTITY.

#include <optional>
#include <string_view>

#include "base/bit_mask.h"
#include "base/value.h"
#include "cards/classifier/classifier_model.h"

namespace lorvane::cards {

inline constexpr std::string_view KIND_REAL = "real";
inline constexpr std::string_view KIND_PROVISIONAL = "provisional";
inline constexpr std::string_view METRIC_COMMON_BITS = "common_bits";
inline constexpr std::string_view METRIC_MISMATCHES = "mismatches";

// A complete own deck: the candidate sharing the most copy bits, at least
// full_match_threshold of them. The class's leaders come first (equal shares
// go to the lower archetype id) and any leader at its threshold wins; only
// then the seeds (equal shares keep the first). Members are never used.
class ExactDeckDisplayClassifier {
public:
    [[nodiscard]] static std::optional<Value> classify(const ClassifierModelIndex& index, std::string_view bitstring,
                                                       const Value& class_value);
    [[nodiscard]] static std::optional<Value> classify(const ClassifierModelIndex& index, const BitMask& deck,
                                                       const Value& class_value);
};

// The cards seen of an opponent: at least min_observed_cards seen copies; the
// candidate lacking the fewest of them, within observed_mismatch_limit. Ties go
// to a real candidate (the class's observed list) before a seed, then to the
// lower identity: integer ids before text ids, integers by value, texts by
// code points; the first of equal keys stays.
class ObservedDeckDisplayClassifier {
public:
    [[nodiscard]] static std::optional<Value> classify(const ClassifierModelIndex& index, std::string_view bitstring,
                                                       const Value& class_value);
    [[nodiscard]] static std::optional<Value> classify(const ClassifierModelIndex& index, const BitMask& deck,
                                                       const Value& class_value);
};

}  // namespace lorvane::cards
