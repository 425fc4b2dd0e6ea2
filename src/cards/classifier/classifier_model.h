#pragma once

// The published display classifier compiled for matching: for each archetype
// a leader deck, for each cold archetype a provisional seed deck, all as 0/1
// mask texts of the active card universe (character i is copy bit i).
//
// A ClassifierModelIndex is compiled once per batch of work (the store's
// relabelling, the overlay's guess, a Fealt snapshot decode) and shared as
// std::shared_ptr<const ClassifierModelIndex>; it is immutable, so any thread
// may read it. Masks become BitMask numbers at compilation, and the per-class
// models are split then, so a classification touches only one class's
// candidates.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bit_mask.h"
#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::int64_t DEFAULT_MIN_COMMON_BITS = 20;
inline constexpr std::int64_t DEFAULT_MIN_OBSERVED_CARDS = 3;
inline constexpr std::int64_t DEFAULT_MAX_OBSERVED_MISMATCHES = 3;
// The mismatch limit an observed match never exceeds.
inline constexpr std::int64_t MAX_OBSERVED_MISMATCH_LIMIT = 8;

// A threshold of the model that is present but cannot be read as an integer;
// followed by its key.
inline constexpr std::string_view INVALID_CLASSIFIER_THRESHOLD = "Invalid classifier threshold: ";
// An archetype id, a publication target's id that cannot be read as an integer.
inline constexpr std::string_view INVALID_ARCHETYPE_ID = "Invalid archetype id";
inline constexpr std::string_view MISSING_SEED_IDENTITY = "Missing provisional seed identity";

// The model's keys.
inline constexpr std::string_view MODEL_LEADERS = "leaders";
inline constexpr std::string_view MODEL_MEMBERS = "members";
inline constexpr std::string_view MODEL_SEEDS = "provisional_seeds";

// One published row with its mask as a number.
struct ClassifierCandidate {
    Value row;             // the frozen row; under normalisation its "deck_mask" is the padded text
    BitMask number;        // the mask's number
    std::size_t copies{};  // set bits of number
};

using CandidateList = std::vector<std::shared_ptr<const ClassifierCandidate>>;

// The candidates of one class (or of all classes), in published order.
struct ClassifierClassModel {
    CandidateList leaders;
    CandidateList members;
    CandidateList seeds;
    // The leaders, then the members, keeping the first candidate of each
    // archetype id; a candidate whose id cannot be read is always kept.
    CandidateList observed;
};

class ClassifierModelIndex {
public:
    // Compiles the model ("classifier_display"; null or any non-map counts as
    // an empty model) at the target width, else at the model's "mask_bits".
    // With `normalize` and a width other than 0 each row's mask is trimmed and
    // normalised to the width (WireMaskCodec::normalize_bitstring); a row whose
    // mask fails is left out. Otherwise the mask is taken as published and
    // must be 0/1 text: ValueError INVALID_SERVER_BITSTRING, or MASK_TOO_WIDE
    // beyond MAX_MASK_BITS. Rows that are not maps are left out.
    // A threshold present but unreadable is a ValueError
    // INVALID_CLASSIFIER_THRESHOLD followed by its key.
    explicit ClassifierModelIndex(const Value& model, std::optional<std::int64_t> target_width = {},
                                  bool normalize = true);

    // The model's "classifier_version", carried as published (null when missing).
    [[nodiscard]] const Value& version() const noexcept { return version_; }
    [[nodiscard]] std::int64_t mask_bits() const noexcept { return mask_bits_; }
    [[nodiscard]] std::int64_t min_common_bits() const noexcept { return min_common_bits_; }
    [[nodiscard]] std::int64_t min_observed_cards() const noexcept { return min_observed_cards_; }
    [[nodiscard]] std::int64_t max_observed_mismatches() const noexcept { return max_observed_mismatches_; }
    // The frozen model (an empty map for no model).
    [[nodiscard]] const Value& source() const noexcept { return source_; }
    [[nodiscard]] const ClassifierClassModel& all_classes() const noexcept { return all_classes_; }
    // Class key → that class's model; untagged rows under "".
    [[nodiscard]] const std::map<std::string, ClassifierClassModel>& by_class() const noexcept { return by_class_; }
    // True when a candidate has a non-empty "class_name".
    [[nodiscard]] bool tagged() const noexcept { return tagged_; }

    // all_classes for an untagged model or an empty class key; otherwise the
    // class's model, or an empty model when the class has no rows.
    [[nodiscard]] const ClassifierClassModel& for_class(const Value& class_value) const;

private:
    Value version_;
    std::int64_t mask_bits_ = 0;
    std::int64_t min_common_bits_ = DEFAULT_MIN_COMMON_BITS;
    std::int64_t min_observed_cards_ = DEFAULT_MIN_OBSERVED_CARDS;
    std::int64_t max_observed_mismatches_ = DEFAULT_MAX_OBSERVED_MISMATCHES;
    Value source_;
    ClassifierClassModel all_classes_;
    std::map<std::string, ClassifierClassModel> by_class_;
    bool tagged_ = false;
};

// The class key of a classifier row or record: the value's text (empty for an
// empty value) in full upper case with every blank removed ("Death Knight"
// gives "DEATHKNIGHT"). Underscores stay, unlike publications::class_key.
[[nodiscard]] std::string class_key(const Value& class_value);

// The shared copy bits an exact match needs: the configured threshold scaled
// to 20 cards and rounded up, ⌊(configured × 20 + 29) / 30⌋, when the query and
// the candidate both hold exactly 20 copies; otherwise the configured one.
[[nodiscard]] std::int64_t full_match_threshold(std::int64_t query_copies, std::int64_t candidate_copies,
                                                std::int64_t configured);

// The seen copies an observed match may lack: 8 from 30 seen copies; the base
// (capped at 8) up to `minimum` seen copies or when `minimum` ≥ 30; between
// them base + ⌊(8 − base) × (count − minimum) / (30 − minimum)⌋.
[[nodiscard]] std::int64_t observed_mismatch_limit(std::int64_t count,
                                                   std::int64_t minimum = DEFAULT_MIN_OBSERVED_CARDS,
                                                   std::int64_t base = DEFAULT_MAX_OBSERVED_MISMATCHES);

// The number of a 0/1 text (character i is bit i), of width its length; the
// empty text gives the empty mask of width 0. ValueError
// INVALID_SERVER_BITSTRING for any other character, MASK_TOO_WIDE for a text
// longer than MAX_MASK_BITS.
[[nodiscard]] BitMask bitstring_number(std::string_view bitstring);

// The text form of a value as the classifier reads ids and names: empty for
// an empty value (missing, null, false, 0, "", an empty list or map).
[[nodiscard]] std::string value_text(const Value& value);

// An archetype id read as an integer; ValueError INVALID_ARCHETYPE_ID when it
// cannot be read.
[[nodiscard]] std::int64_t read_archetype_id(const Value& id);

}  // namespace lorvane::cards
