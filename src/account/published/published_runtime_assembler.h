#pragma once

// PublishedRuntimeAssembler joins the artifacts published for one card
// universe into the runtime registry the client works with: the validated
// card registry (card_collection_sync.h), the statistics publication (schema
// 2 or 3) and, optionally, the classifier edition (schema 1). The statistics
// give archetype names per class, the automatic-name marks, leader and
// cold-seed masks for display classification, the deck anchors and the
// publication identity; a classifier edition replaces names and display
// classifier with its own shortlist and grouping. Artifacts of another card
// universe or classifier edition are refused, never mixed.
//
// Pure: no input or output, no clock, no lock. Every step answers a new
// frozen registry that shares the members it leaves unchanged; replaced
// members keep their place, added ones follow in the order "archetype_names",
// "archetype_names_by_class", "automatic_archetypes_by_class",
// "direct_stats_version", "direct_classifier_version", "deck_anchors",
// "catalog_3d_version". Archetype ids are decimal-text map keys, so a stored
// registry and a fresh one read alike. A failed step throws and returns
// nothing; malformed archetype rows, marks, cold rows and leader masks are
// skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view MASK_INCOMPATIBLE = "Published archetype mask is incompatible with the active card universe";
inline constexpr std::string_view VALIDATED_CARD_REGISTRY_REQUIRED = "A validated card registry is required";
inline constexpr std::string_view UNSUPPORTED_DIRECT_STATS = "Unsupported direct stats artifact";
inline constexpr std::string_view STATS_CLASSIFIER_VERSION_INVALID = "Published stats/classifier version is invalid";
// "Published stats universe U<stats> does not match card universe U<registry>".
inline constexpr std::string_view STATS_UNIVERSE_PREFIX = "Published stats universe U";
inline constexpr std::string_view STATS_UNIVERSE_MIDDLE = " does not match card universe U";
inline constexpr std::string_view VALIDATED_RUNTIME_REGISTRY_REQUIRED = "A validated runtime registry is required";
inline constexpr std::string_view UNSUPPORTED_DIRECT_CLASSIFIER = "Unsupported direct classifier artifact";
inline constexpr std::string_view CLASSIFIER_UNIVERSE_MISMATCH = "Direct classifier/card universe mismatch";
inline constexpr std::string_view CLASSIFIER_VERSION_INVALID = "Direct classifier version is invalid";
inline constexpr std::string_view STATS_CLASSIFIER_EDITION_MISMATCH = "Stats/classifier edition mismatch";

inline constexpr std::string_view COLD_SEED_NOTES = "published cold archetype";
// Display classifier thresholds when the publication sets none.
inline constexpr std::int64_t DEFAULT_MIN_COMMON_BITS = 20;
inline constexpr std::int64_t DEFAULT_MAX_OBSERVED_MISMATCHES = 3;
inline constexpr std::int64_t DEFAULT_MIN_OBSERVED_CARDS = 3;

class PublishedRuntimeAssembler {
public:
    PublishedRuntimeAssembler() = delete;

    // The statistics step: the card registry with the statistics' names,
    // automatic marks, display classifier, deck anchors and identity
    // ("direct:u<U>:stats<S>:classifier<C>").
    [[nodiscard]] static Value from_stats(const Value& card_registry, const Value& statistics);

    // The classifier step: names, automatic marks and display classifier
    // from the edition, its grouping attached as publication targets. A
    // grouping link or alias that lacks a field is a MissingKeyError naming
    // the field.
    [[nodiscard]] static Value with_classifier(const Value& runtime_registry, const Value& classifier);

    // The statistics step and, when an edition is given (an empty map counts
    // as given), the edition check and the classifier step.
    [[nodiscard]] static Value assemble(const Value& card_registry, const Value& statistics,
                                        const std::optional<Value>& classifier = std::nullopt);

    // The class as text (null is empty), fully upper-cased, without blanks
    // (U+0020): "Demon Hunter" gives "DEMONHUNTER", underscores stay.
    [[nodiscard]] static std::string class_key(const Value& value);

    // A leader mask in strict standard base64, read as one little-endian
    // number, as `width` characters "0" and "1" (character i is bit i). A
    // width of 0 or less, more bytes than the width holds, or a bit at the
    // width or above: ValueError MASK_INCOMPATIBLE; bad base64 is the
    // decoder's ValueError.
    [[nodiscard]] static std::string mask_b64_to_bits(std::string_view text, std::int64_t width);

    // The accepted rows of the statistics' "archetypes", in order, each a map
    // {"i", "class", "id", "name", "population", "source", "provisional",
    // "captain", "name_status"}: the class as its key, "name" the display
    // name, "source" "active" when the row has none, "name_status"
    // "automatic" or "named".
    [[nodiscard]] static Value stats_archetypes(const Value& statistics);

    struct ArchetypeNames {
        Value names;           // archetype id → its one name across classes
        Value names_by_class;  // class key → (archetype id → name)
    };
    // The names of the statistics' non-cold rows.
    [[nodiscard]] static ArchetypeNames names_from_stats(const Value& statistics);

    // The display classifier of the statistics' leaders and cold seeds, after
    // the candidate budget, with masks of that width.
    [[nodiscard]] static Value classifier_display_from_stats(const Value& statistics, std::int64_t mask_bits);
};

}  // namespace lorvane::account
