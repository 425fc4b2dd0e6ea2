/*
 * Gives the published lists of an archetype at most one opponent class each, and carries those
 * badges over to a player's own lists. The snapshot is first rebuilt so that its matchup rows are
 * counted against whole classes instead of archetypes, and an estimator over that rebuilt snapshot
 * supplies a voting pool per list and class. Scores from the pools drive a greedy choice that
 * takes the classes from most to least played. The resulting allocation is keyed by archetype name
 * and list label, and the player projection turns those labels back into exact identities before
 * matching. Payloads of another layout than five-v1 yield an empty allocation.
 */
#include "engine/catalog/deck_affinities.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/exact_sum.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/catalog/recorded_results.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/voting/exact_deck_estimator.h"
#include "publications/deck_anchors.h"
#include "publications/voting_payload.h"

namespace lorvane::engine {

namespace {

// Fixed inputs of the allocation: the target goes to the estimator, while the rank and the window
// select the recorded rows that decide class popularity and which lists may compete.
constexpr std::string_view AFFINITY_TARGET = "Top 100";
constexpr std::string_view AFFINITY_RANK = "bronze_platinum";
constexpr std::string_view AFFINITY_WINDOW = "expansion";
constexpr std::string_view AFFINITY_PUBLICATION_SUFFIX = ":affinities";

// Returns a pointer into the snapshot, so the snapshot must outlive its use. A null result covers
// a missing payload, one that is not a map and one with another cohort layout, which lets callers
// test a single condition.
[[nodiscard]] const Value* five_v1_payload(const Value& snapshot) {
    const Value* payload = snapshot.find("voting");
    if (payload == nullptr || !payload->is_map() || (*payload)["rank_cohorts"] != Value(recorded::FIVE_V1)) {
        return nullptr;
    }
    return payload;
}

// The position doubles as the index into the popularity and occurs arrays. Labels whose class is
// not in AFFINITY_CLASSES, MONK among them, give nothing and are not counted.
[[nodiscard]] std::optional<std::size_t> affinity_position(std::string_view card_class) {
    const auto it = std::find(AFFINITY_CLASSES.begin(), AFFINITY_CLASSES.end(), card_class);
    if (it == AFFINITY_CLASSES.end()) return std::nullopt;
    return static_cast<std::size_t>(it - AFFINITY_CLASSES.begin());
}

// A row read as [pilot, opponent, wins, losses] of four integers.
[[nodiscard]] std::optional<std::array<std::int64_t, 4>> four_integers(const Value& row) {
    if (!row.is_sequence() || row.size() != 4) return std::nullopt;
    std::array<std::int64_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Value& item = row.at(i);
        if (!item.is_int()) return std::nullopt;
        out[i] = item.as_int();
    }
    // Negative counts invalidate the whole row, whereas the pilot and opponent indexes may have
    // either sign.
    if (out[2] < 0 || out[3] < 0) return std::nullopt;
    return out;
}

// The rows of one kind of a block with every opponent of a class replaced by
// the class's synthetic index and summed per (pilot, class); opponents
// without a class are dropped. A repeated pair keeps its last row.
[[nodiscard]] Value class_rows(const Value& rows, bool both_perspectives, const Value& names,
                               const std::unordered_map<std::string, std::int64_t>& synthetic) {
    if (!rows.is_sequence()) return Value::list({});
    // The map holds the newest counts of a pair and the vector its first position. With rows [5,
    // 9, 3, 2] and then [5, 9, 4, 1], pair (5, 9) is added once as 4-1, not summed to 7-3.
    std::map<publications::ArchetypePair, publications::WinLoss> latest;
    std::vector<publications::ArchetypePair> order;
    for (const Value& row : rows.items()) {
        const auto counts = four_integers(row);
        if (!counts) continue;
        const publications::ArchetypePair pair{(*counts)[0], (*counts)[1]};
        const auto [it, fresh] = latest.insert_or_assign(pair, publications::WinLoss{(*counts)[2], (*counts)[3]});
        (void)it;
        if (fresh) order.push_back(pair);
    }
    publications::MatchupTotals observed;
    for (const auto& pair : order) {
        // A pair that cannot be added is left out on its own, and the remaining pairs still go in.
        try {
            observed.add(pair, latest.at(pair));
        } catch (const Error&) {
        }
    }
    publications::MatchupTotals directed;
    // The "a" rows are expanded so that both archetypes of a pairing appear as pilot. If that
    // expansion fails, the rows are used as they were published rather than losing the block.
    if (both_perspectives) {
        try {
            directed = publications::archetype_perspectives(observed);
        } catch (const Error&) {
            directed = observed;
        }
    } else {
        directed = observed;
    }
    publications::MatchupTotals by_class;
    for (const auto& [pair, counts] : directed.entries()) {
        const Value* name = names.find(std::to_string(pair.opponent));
        if (name == nullptr) continue;
        const auto target = synthetic.find(cards::class_from_label(*name));
        if (target == synthetic.end()) continue;
        try {
            // Several opponents of one class meet here. If a pilot is 6-4 against one mage
            // archetype and 3-7 against another, its row against MAGE becomes 9-11.
            by_class.add({pair.pilot, target->second}, counts);
        } catch (const Error&) {
            // A sum beyond int64 leaves the row out instead of wrapping.
        }
    }
    Value::Items out;
    out.reserve(by_class.size());
    for (const auto& [pair, counts] : by_class.entries()) {
        out.push_back(Value::list({pair.pilot, pair.opponent, counts.wins, counts.losses}));
    }
    return Value::list(std::move(out));
}

// The payload with the synthetic class indexes named by class key and every
// block's rows turned into rows against classes.
[[nodiscard]] Value class_payload(const Value& payload) {
    const Value& names = payload["names"];
    // Synthetic indexes start above the largest published one so that they cannot take over an
    // existing name. Keys that do not read as integers are ignored, and with no positive index the
    // numbering starts at 1.
    std::int64_t largest = 0;
    if (names.is_map()) {
        for (const auto& [key, name] : names.as_map()) {
            if (const std::optional<std::int64_t> index = read_int(Value(key))) largest = std::max(largest, *index);
        }
    }
    std::unordered_map<std::string, std::int64_t> synthetic;
    std::vector<Value::Entry> new_names = names.is_map() ? names.as_map().entries() : std::vector<Value::Entry>{};
    for (std::size_t i = 0; i < AFFINITY_CLASSES.size(); ++i) {
        // If the largest published index is 240, WARRIOR gets 241 and DRUID, the eleventh class,
        // gets 251.
        const std::int64_t index = largest + 1 + static_cast<std::int64_t>(i);
        synthetic.emplace(std::string(AFFINITY_CLASSES[i]), index);
        new_names.emplace_back(std::to_string(index), Value(AFFINITY_CLASSES[i]));
    }
    std::vector<Value::Entry> windows;
    if (const Value& counts = payload["counts"]; counts.is_map()) {
        for (const auto& [window, cohorts] : counts.as_map()) {
            std::vector<Value::Entry> blocks;
            if (cohorts.is_map()) {
                for (const auto& [cohort, block] : cohorts.as_map()) {
                    // A cohort whose block is not a map disappears from the window, but the window
                    // itself stays, possibly with no cohorts.
                    if (!block.is_map()) continue;
                    blocks.emplace_back(cohort, Value::map({{"a", class_rows(block["a"], true, names, synthetic)},
                                                            {"d", class_rows(block["d"], false, names, synthetic)}}));
                }
            }
            windows.emplace_back(window, Value::map(std::move(blocks)));
        }
    }
    // Starting from a copy of the payload's entries keeps the other fields and the field order.
    // Names and counts are replaced only where the payload already has those keys.
    std::vector<Value::Entry> fields = payload.as_map().entries();
    for (auto& [key, value] : fields) {
        if (key == "names") value = Value::map(new_names);
        if (key == "counts") value = Value::map(windows);
    }
    return Value::map(std::move(fields));
}

// A population that is missing, negative or not an integer counts as 0, so such a list sorts
// behind those with a positive population instead of being dropped.
[[nodiscard]] std::int64_t population_order(const Value& population) {
    return population.is_int() && population.as_int() >= 0 ? population.as_int() : 0;
}

}  // namespace

// The suffix gives the rebuilt snapshot a publication id different from its source, since its rows
// no longer mean the same thing. Without a five-v1 payload the "voting" field is null.
Value affinity_snapshot(const Value& snapshot) {
    const Value* payload = five_v1_payload(snapshot);
    return Value::map(
        {{"publication_id", text_form(snapshot["publication_id"]) + std::string(AFFINITY_PUBLICATION_SUFFIX)},
         {"voting", payload != nullptr ? class_payload(*payload) : Value()}});
}

std::optional<double> affinity_score(const VotingPool& pool) {
    // Written as a negated comparison so that a NaN health is refused as well. The check on
    // filled() protects the division below.
    if (!(pool.health() > 0.0) || pool.filled() <= 0) return std::nullopt;
    ExactSum opinions;
    for (const VoterGroup& group : pool.groups()) {
        // Groups with an empty rank add nothing to the sum. The divisor is still the pool's own
        // filled count, not a count of the groups added here.
        if (!group.rank.empty()) opinions.add(static_cast<double>(group.count) * group.opinion);
    }
    const double w = opinions.value() / static_cast<double>(pool.filled());
    return 0.5 + (w - 0.5) * pool.health();
}

AffinityAllocation published_affinities(const Value& snapshot, std::chrono::sys_days today) {
    AffinityAllocation allocation;
    const Value* payload = five_v1_payload(snapshot);
    if (payload == nullptr) return allocation;

    // 1. The estimator over the publication rebuilt against classes.
    const Value rebuilt = affinity_snapshot(snapshot);
    // Only Global influence is switched on, so the scores do not depend on the player's own
    // results.
    const Value enabled =
        Value::map({{"global_influence", true}, {"fealt_influence", false}, {"personal_influence", false}});
    const auto estimator = ExactDeckEstimator::create(rebuilt, {}, {}, nullptr, nullptr, StatsBlendSettings{},
                                                      AFFINITY_TARGET, today, enabled);

    // 2. Recorded results of every cohort over the expansion.
    const ResultRows archetype_rows = global_matchups(snapshot, AFFINITY_RANK, AFFINITY_WINDOW);
    const ExactListResults exact = global_deck_matchups(snapshot, AFFINITY_RANK, AFFINITY_WINDOW);
    const PublishedDeckCatalog catalog = published_deck_catalog(*payload);

    // 3. The classes by popularity.
    std::array<std::int64_t, AFFINITY_CLASSES.size()> popularity{};
    std::array<bool, AFFINITY_CLASSES.size()> occurs{};
    for (const ArchetypeResultRow& row : archetype_rows) {
        if (const auto position = affinity_position(cards::class_from_label(row.opponent))) {
            // Occurrence is tracked apart from popularity so that a class whose rows hold no games
            // still takes part, at the end of the order.
            occurs[*position] = true;
            popularity[*position] += row.games();
        }
    }
    std::vector<std::size_t> classes;
    for (std::size_t i = 0; i < AFFINITY_CLASSES.size(); ++i) {
        if (occurs[i]) classes.push_back(i);
    }
    // Positions were pushed in ascending order, so the stable sort leaves equally popular classes
    // in the order of AFFINITY_CLASSES.
    std::stable_sort(classes.begin(), classes.end(),
                     [&](std::size_t a, std::size_t b) { return popularity[a] > popularity[b]; });

    // 4. Each archetype's first lists compete for each class.
    std::vector<std::string> archetypes;
    // The pointers refer to entries of the catalog held above, which has to stay alive and
    // unchanged until the allocation is finished.
    std::map<std::string, std::vector<const PublishedDeck*>> lists;
    for (const PublishedDeck& deck : *catalog) {
        auto& members = lists[deck.name];
        if (members.empty()) archetypes.push_back(deck.name);
        if (members.size() < AFFINITY_LISTS_PER_ARCHETYPE) members.push_back(&deck);
    }
    for (const std::string& archetype : archetypes) {
        // Null when the archetype has no recorded exact lists. Then rows_of finds nothing and the
        // archetype receives no badge.
        const std::vector<ExactListRows>* results = exact.find(archetype);
        const auto rows_of = [&](const std::string& label) -> const ResultRows* {
            if (results == nullptr) return nullptr;
            for (const ExactListRows& list : *results) {
                if (list.label == label) return &list.rows;
            }
            return nullptr;
        };
        std::unordered_set<const PublishedDeck*> allocated;
        const std::string pilot_key = archetype_key(Value(archetype));
        // The choice is greedy and is not revised. If list A scores 0.58 and 0.60 against the
        // first and second class, and list B 0.55 and 0.52, A takes the first class and B gets the
        // second, although A did better there.
        for (const std::size_t position : classes) {
            const std::string_view card_class = AFFINITY_CLASSES[position];
            const PublishedDeck* best = nullptr;
            double best_score = 0.0;
            for (const PublishedDeck* deck : lists[archetype]) {
                if (allocated.contains(deck)) continue;
                const ResultRows* rows = rows_of(deck->label);
                // A list needs at least one recorded game of its own against the class; otherwise
                // it is passed over before a pool is requested.
                if (rows == nullptr || std::none_of(rows->begin(), rows->end(), [&](const ArchetypeResultRow& row) {
                        return row.games() > 0 && cards::class_from_label(row.opponent) == card_class;
                    })) {
                    continue;
                }
                // The class key used as opponent here is the name class_payload gave the synthetic
                // index, so the pool is asked about the class as if it were a single archetype.
                const auto pool = estimator->pool(deck->identity, {pilot_key, archetype_key(Value(card_class))}, true);
                const std::optional<double> score = affinity_score(*pool);
                if (!score) continue;
                // The strict comparison leaves a tie with the list that comes first in the
                // catalog.
                if (best == nullptr || *score > best_score) {
                    best = deck;
                    best_score = *score;
                }
            }
            if (best != nullptr) {
                allocated.insert(best);
                allocation[archetype][best->label] = std::string(card_class);
            }
        }
    }
    return allocation;
}

AffinityAllocation published_affinities(const Value& snapshot) { return published_affinities(snapshot, local_today()); }

// The allocation names lists by label, and labels number published and player lists independently.
// The badges are therefore first attached to exact identities and then looked up for the player's
// lists.
AffinityAllocation player_deck_affinities(const Value& snapshot, std::span<const Value> records,
                                          const AffinityAllocation& allocation) {
    AffinityAllocation out;
    const Value& payload = snapshot["voting"];
    if (!payload.is_map()) return out;
    const Value& names = payload["names"];

    // 1. The published lists per archetype name, first occurrence of each identity.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> published;
    std::unordered_set<std::string> seen;
    if (const Value& decks = payload["decks"]; decks.is_sequence()) {
        for (const Value& row : decks.items()) {
            if (!row.is_sequence() || row.size() < 4 || row.at(1).is_container()) continue;
            const Value* name = names.find(text_form(row.at(1)));
            if (name == nullptr || !name->is_string()) continue;
            const Value& mask = row.at(2);
            std::string identity = mask.is_string() ? publications::deck_identity(mask.as_string()) : std::string();
            // Identities are unique across the whole publication, not per archetype. The name was
            // checked beforehand, so a row without a usable name does not use up its identity.
            if (identity.empty() || !seen.insert(identity).second) continue;
            published[name->as_string()].emplace_back(std::move(identity), population_order(row.at(3)));
        }
    }
    // 2. The badges of the identities.
    std::map<std::pair<std::string, std::string>, std::string> badges;
    for (auto& [name, pairs] : published) {
        // The position in this order becomes the number in the label, so it decides which badge a
        // list receives. Populations of 900 and 400 make the lists #1 and #2, and equal
        // populations are separated by the exact list key.
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second) return a.second > b.second;
            return exact_list_key(a.first) < exact_list_key(b.first);
        });
        const auto labels = allocation.find(name);
        if (labels == allocation.end()) continue;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto found = labels->second.find(exact_list_label(name, static_cast<std::int64_t>(i) + 1));
            if (found != labels->second.end()) badges[{name, pairs[i].first}] = found->second;
        }
    }
    // 3. The player's lists of the publication's universe.
    const Value* universe = payload.find("universe_id");
    // The payload's own universe takes precedence over the snapshot's card universe version. If
    // neither is set, no player list can be matched and the result is empty.
    if (universe == nullptr || universe->is_null()) universe = snapshot.find("card_universe_version");
    if (universe == nullptr || universe->is_null()) return out;
    const std::string universe_text = text_form(*universe);
    std::unordered_map<std::string, std::int64_t> ordinals;
    for (const PlayerDeckGroup& group : player_deck_groups(records)) {
        // Counted before the universe check, so that groups of other universes still use up a
        // number. If a deck's first group belongs to another universe and its second matches, the
        // badge goes to #2.
        const std::int64_t ordinal = ++ordinals[group.deck];
        if (group.universe != universe_text) continue;
        // The deck name is part of the key, so the same cards filed under a different archetype
        // name get no badge.
        const auto badge = badges.find({group.deck, group.identity});
        if (badge == badges.end()) continue;
        out[group.deck][exact_list_label(group.deck, ordinal)] = badge->second;
    }
    return out;
}

}  // namespace lorvane::engine
