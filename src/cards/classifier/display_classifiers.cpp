/*
 * Names the archetype of a deck by counting bits of its mask against the compiled candidates of
 * one class. The text overloads turn the text into a BitMask and pass it to the mask overloads,
 * which scan the candidate lists in published order, keep a running best and hand the winner to
 * result_of. The exact classifier maximises shared copies and tries seeds only when no leader
 * qualifies; the observed one minimises missing copies over real and seed candidates together.
 * Nothing is kept between calls, and the index is only read.
 */
#include "cards/classifier/display_classifiers.h"

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::cards {

namespace {

// The result map of the winning candidate: its publication target when it
// has one, else its own identity; the metric last.
Value result_of(const ClassifierCandidate& candidate, bool real, std::string_view metric, std::size_t value) {
    std::vector<Value::Entry> entries;
    const Value& target = candidate.row["publication_target"];
    // A non-empty target overrides the list the candidate came from: a seed whose target is real
    // is reported as real, and a leader whose target has another kind as provisional.
    if (target.is_map() && target.size() > 0) {
        if (target["kind"] == Value(KIND_REAL)) {
            entries = {{"kind", Value(KIND_REAL)}, {"id", Value(read_archetype_id(target["id"]))}};
        } else {
            // Class and id are joined by a colon, so the texts "MAGE" and "12" give "MAGE:12".
            entries = {{"kind", Value(KIND_PROVISIONAL)},
                       {"id", Value(value_text(target["class_name"]) + ":" + value_text(target["id"]))},
                       {"name", Value(value_text(target["name"]))}};
        }
    } else if (real) {
        entries = {{"kind", Value(KIND_REAL)}, {"id", Value(read_archetype_id(candidate.row["archetype_id"]))}};
    } else {
        // Trimming comes before the check, so an id made only of blanks counts as missing.
        const std::string id(trim(value_text(candidate.row["seed_id"])));
        if (id.empty()) throw ValueError(std::string(MISSING_SEED_IDENTITY));
        entries = {
            {"kind", Value(KIND_PROVISIONAL)}, {"id", Value(id)}, {"name", Value(value_text(candidate.row["name"]))}};
    }
    entries.emplace_back(std::string(metric), Value(static_cast<std::int64_t>(value)));
    return Value::map(std::move(entries));
}

// The order of observed candidates with equal mismatches and source:
// integer identities (by value) before text identities (by bytes, which is
// code point order for UTF-8).
struct IdentityKey {
    // The defaulted comparison follows declaration order, so kind must stay first. The field a key
    // does not use keeps its default and cannot affect the order.
    int kind = 0;  // 0 integer, 1 text
    std::int64_t number = 0;
    std::string text;
    auto operator<=>(const IdentityKey&) const = default;
};

// Unlike read_archetype_id this does not reject an unreadable id; it falls back to a text key, so
// a tie can still be settled.
IdentityKey identity_of(const ClassifierCandidate& candidate, bool real) {
    Value identity;
    if (real) {
        identity = candidate.row["archetype_id"];
    } else if (const Value& cold = candidate.row["cold_id"]; !cold.is_null()) {
        identity = cold;
    } else {
        const std::string seed = value_text(candidate.row["seed_id"]);
        // Only the part after the last colon is compared: "MAGE:cold:x7" gives "x7", and a seed id
        // without a colon is used whole.
        const std::size_t colon = seed.rfind(':');
        identity = Value(colon == std::string::npos ? seed : seed.substr(colon + 1));
    }
    if (const auto number = read_int(identity)) return {0, *number, {}};
    return {1, 0, value_text(identity)};
}

}  // namespace

std::optional<Value> ExactDeckDisplayClassifier::classify(const ClassifierModelIndex& index, std::string_view bitstring,
                                                          const Value& class_value) {
    return classify(index, bitstring_number(bitstring), class_value);
}

std::optional<Value> ExactDeckDisplayClassifier::classify(const ClassifierModelIndex& index, const BitMask& deck,
                                                          const Value& class_value) {
    // Only the width is tested here; a mask that has a width but no set bits goes on to the
    // threshold test.
    if (deck.width() == 0) return std::nullopt;
    const auto copies = static_cast<std::int64_t>(deck.popcount());
    const ClassifierClassModel& model = index.for_class(class_value);
    // The threshold depends on both copy counts, so it is worked out for each candidate. With 20
    // configured, two 20-copy decks need (400 + 29) / 30 = 14 shared copies, other pairs 20.
    const auto reaches = [&](const ClassifierCandidate& candidate, std::size_t common) {
        return static_cast<std::int64_t>(common) >=
               full_match_threshold(copies, static_cast<std::int64_t>(candidate.copies), index.min_common_bits());
    };

    const ClassifierCandidate* best = nullptr;
    std::size_t best_common = 0;
    // The best's archetype id, read only when a tie needs it.
    bool best_id_read = false;
    std::int64_t best_id = 0;
    for (const auto& candidate : model.leaders) {
        const std::size_t common = deck.count_common(candidate->number);
        if (!reaches(*candidate, common)) continue;
        if (best == nullptr || common > best_common) {
            best = candidate.get();
            best_common = common;
            // The cached id belongs to the former best, so it must be dropped here.
            best_id_read = false;
        } else if (common == best_common) {
            // An unreadable id throws as soon as its leader ties with the best so far, even if a
            // later leader would beat both.
            if (!best_id_read) {
                best_id = read_archetype_id(best->row["archetype_id"]);
                best_id_read = true;
            }
            const std::int64_t id = read_archetype_id(candidate->row["archetype_id"]);
            if (id < best_id) {
                best = candidate.get();
                best_id = id;
            }
        }
    }
    if (best != nullptr) return result_of(*best, true, METRIC_COMMON_BITS, best_common);

    // Reached only while best is null and best_common is 0, so the seed scan can reuse both. The
    // strict comparison keeps the earlier of two equal seeds.
    for (const auto& candidate : model.seeds) {
        const std::size_t common = deck.count_common(candidate->number);
        if (!reaches(*candidate, common)) continue;
        if (best == nullptr || common > best_common) {
            best = candidate.get();
            best_common = common;
        }
    }
    if (best != nullptr) return result_of(*best, false, METRIC_COMMON_BITS, best_common);
    return std::nullopt;
}

std::optional<Value> ObservedDeckDisplayClassifier::classify(const ClassifierModelIndex& index,
                                                             std::string_view bitstring, const Value& class_value) {
    return classify(index, bitstring_number(bitstring), class_value);
}

std::optional<Value> ObservedDeckDisplayClassifier::classify(const ClassifierModelIndex& index, const BitMask& deck,
                                                             const Value& class_value) {
    if (deck.width() == 0) return std::nullopt;
    const auto seen = static_cast<std::int64_t>(deck.popcount());
    if (seen < index.min_observed_cards()) return std::nullopt;
    // With a minimum and base of 3, 12 seen copies allow 3 + 5 × 9 / 27 = 4 missing ones, and 21
    // allow 6. The limit itself still matches.
    const std::int64_t limit =
        observed_mismatch_limit(seen, index.min_observed_cards(), index.max_observed_mismatches());
    const ClassifierClassModel& model = index.for_class(class_value);

    const ClassifierCandidate* best = nullptr;
    bool best_real = false;
    std::size_t best_mismatches = 0;
    std::optional<IdentityKey> best_key;  // made only when a tie needs it
    // best points into candidates owned by the index, so it stays valid for the whole call.
    const auto consider = [&](const ClassifierCandidate& candidate, bool real) {
        const std::size_t mismatches = deck.count_missing(candidate.number);
        if (static_cast<std::int64_t>(mismatches) > limit) return;
        bool wins = best == nullptr || mismatches < best_mismatches;
        std::optional<IdentityKey> key;
        if (!wins && mismatches == best_mismatches) {
            if (real != best_real) {
                wins = real;
            } else {
                // The best's key is built at the first tie that needs it and kept for later ties.
                if (!best_key) best_key = identity_of(*best, best_real);
                key = identity_of(candidate, real);
                wins = *key < *best_key;
            }
        }
        if (!wins) return;
        best = &candidate;
        best_real = real;
        best_mismatches = mismatches;
        // After an outright win key is empty, which also clears the former best's key; a stale one
        // would settle later ties against the wrong candidate.
        best_key = std::move(key);
    };
    for (const auto& candidate : model.observed) consider(*candidate, true);
    for (const auto& candidate : model.seeds) consider(*candidate, false);
    if (best == nullptr) return std::nullopt;
    return result_of(*best, best_real, METRIC_MISMATCHES, best_mismatches);
}

}  // namespace lorvane::cards
