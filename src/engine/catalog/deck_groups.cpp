/*
 * Builds the Global deck browser data from a statistics snapshot: published decks with their
 * results, gathered into groups and ordered by games played. Deck rows supply identity and cards,
 * archetype rows supply class, status and name, and the "d" count rows supply wins and losses per
 * opponent. These are joined by index in text form, and a deck that lacks one of the needed parts
 * is skipped. Each group's choices are then sorted, given best-against badges weighted by the
 * recorded field, and reduced to a short list of the best. A separate function turns the data of
 * one choice into a plain record with its matchups.
 */
#include "engine/catalog/deck_groups.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/mask_card_lists.h"
#include "engine/catalog/recorded_results.h"
#include "engine/voting/best_against.h"
#include "publications/deck_anchors.h"

namespace lorvane::engine {

namespace {

// The first two uses of 5 differ: an archetype row needs at least five columns, while the status
// is the optional sixth, at index 5.
constexpr std::size_t ARCHETYPE_COLUMNS = 5;
constexpr std::size_t ARCHETYPE_STATUS_COLUMN = 5;
constexpr std::size_t DECK_COLUMNS = 4;
constexpr std::string_view ACTIVE_STATUS = "active";

// Strings are taken as they are and other values go through text_form, so fields of different
// types can be compared and used in group keys.
[[nodiscard]] std::string group_as_text(const Value& value) {
    return value.is_string() ? value.as_string() : text_form(value);
}

// The first key with a value that is not null wins, so card_universe_version matters only when
// universe_id is absent or null.
[[nodiscard]] std::optional<std::string> registry_universe(const Value& registry) {
    for (const std::string_view key : {"universe_id", "card_universe_version"}) {
        const Value* value = registry.find(key);
        if (value != nullptr && !value->is_null()) return group_as_text(*value);
    }
    return std::nullopt;
}

// Each byte's bits least significant first, without the trailing zeros.
[[nodiscard]] std::string mask_bits(std::string_view bytes) {
    // A byte of value 5 gives "10100000", which becomes "101" once the trailing zeros are gone.
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        for (unsigned bit = 0; bit < 8; ++bit) bits.push_back((value >> bit) & 1U ? '1' : '0');
    }
    // With no '1' at all the search returns npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    bits.erase(bits.find_last_not_of('0') + 1);
    return bits;
}

// One deck's total against one opponent. Rows are merged only if wins, losses and their sum fit in
// 64 bits, so later code may add the two without a check.
struct PairTotal {
    std::string opponent;  // the opponent index as text
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

// A group under construction. The key is class, status and the archetype row's third column as
// text, while the name is taken from the first deck that opens the group. Games stop at INT64_MAX
// instead of wrapping.
struct GroupBuild {
    std::tuple<std::string, std::string, std::string> key;
    std::string name;
    std::string class_name;
    std::vector<Choice> choices;
    std::int64_t games = 0;
};

// These two readers turn a value of the wrong type into 0, so the sort comparisons below have a
// number to work with.
[[nodiscard]] std::int64_t int_of(const Value& value) { return value.is_int() ? value.as_int() : 0; }
[[nodiscard]] double real_of(const Value& value) { return value.is_number() ? value.as_double() : 0.0; }

// The choice's data with every badge marked as a Global recorded one.
[[nodiscard]] Value with_recorded_badges(const Value& data) {
    Value::Items badges;
    for (const Value& badge : data["best_against"].items()) {
        std::vector<Value::Entry> fields = badge.as_map().entries();
        fields.emplace_back("source", Value(GLOBAL_RECORDED_SOURCE));
        badges.push_back(Value::map(std::move(fields)));
    }
    std::vector<Value::Entry> fields = data.as_map().entries();
    // Works on a copy of the entries, so fields other than the badges pass through unchanged and
    // in place.
    for (auto& [key, value] : fields) {
        if (key == "best_against") value = Value::list(std::move(badges));
    }
    return Value::map(std::move(fields));
}

[[nodiscard]] double top_importance(const Value& data) {
    double best = 0.0;
    // Without this flag the initial 0.0 would win over badges whose importance is negative. The
    // result is 0 only for an empty list or when 0 really is the highest value.
    bool any = false;
    for (const Value& badge : data["best_against"].items()) {
        const double importance = real_of(badge["importance"]);
        if (!any || importance > best) best = importance;
        any = true;
    }
    return best;
}

[[nodiscard]] Value choice_value(const Choice& choice) { return Value::tuple({choice.first, choice.second}); }

}  // namespace

// Returns an empty list when the rank is unknown, the layout is not five-v1, the card universes
// differ or a needed cohort is missing. Bad single rows, by contrast, are skipped and the rest is
// still used.
Value global_deck_groups(const Value& snapshot, const Value& registry, const Value& metadata,
                         const std::map<std::string, std::int64_t>& heroes_by_class, std::string_view rank_key,
                         std::string_view window_key) {
    const Value empty = Value::list({});
    // 1. The rank, the layout and the universe.
    const bool known_rank = std::any_of(recorded::RANK_COHORTS.begin(), recorded::RANK_COHORTS.end(),
                                        [&](const recorded::RankCohorts& entry) { return entry.rank == rank_key; });
    if (!known_rank) return empty;
    const Value& payload = snapshot["voting"];
    if (!payload.is_map() || payload["rank_cohorts"] != Value(recorded::FIVE_V1)) return empty;
    const Value* universe = payload.find("universe_id");
    // A payload that names a universe must agree with the registry, and a registry without one
    // counts as a mismatch. A payload that names none is accepted.
    if (universe != nullptr && !universe->is_null() && std::optional(group_as_text(*universe)) != registry_universe(registry)) {
        return empty;
    }
    std::unordered_map<std::string, const Value::Items*> archetypes;
    if (const Value& rows = payload["archetypes"]; rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            if (!row.is_sequence() || row.size() < ARCHETYPE_COLUMNS || row.at(0).is_container()) continue;
            // If an archetype index is repeated, its last row counts. The stored pointers lead
            // into the snapshot, which must stay unchanged while the groups are built.
            archetypes.insert_or_assign(text_form(row.at(0)), &row.items());
        }
    }
    const Value& names = payload["names"];

    // 2. Every cohort from the rank upward must be in the window.
    const Value& window = payload["counts"][window_key];
    if (!window.is_map()) return empty;
    const auto cohorts = display_rank_cohorts(rank_key);
    for (std::string_view cohort : cohorts) {
        // One missing cohort empties the result, because totals over the remaining cohorts would
        // pass for the full rank range.
        if (!window.contains(cohort)) return empty;
    }

    // 3. The d rows summed per (deck id, opponent index), in order of first
    // occurrence; a row that would overflow its pair's total is left out.
    std::unordered_map<std::string, std::vector<PairTotal>> by_deck;
    for (std::string_view cohort : cohorts) {
        const Value& rows = window[cohort]["d"];
        if (!rows.is_sequence()) continue;
        for (const Value& row : rows.items()) {
            if (!row.is_sequence() || row.size() != DECK_COLUMNS) continue;
            const Value& wins = row.at(2);
            const Value& losses = row.at(3);
            if (!wins.is_int() || !losses.is_int() || wins.as_int() < 0 || losses.as_int() < 0) continue;
            if (row.at(0).is_container() || row.at(1).is_container()) continue;
            auto& pairs = by_deck[text_form(row.at(0))];
            const std::string opponent = text_form(row.at(1));
            auto it = std::find_if(pairs.begin(), pairs.end(), [&](const PairTotal& p) { return p.opponent == opponent; });
            // The pair is created before the overflow check, so a refused first row can leave a
            // 0-0 pair behind. Step 5 drops it, since it has no games.
            if (it == pairs.end()) it = pairs.insert(pairs.end(), PairTotal{opponent, 0, 0});
            std::int64_t w = 0;
            std::int64_t l = 0;
            std::int64_t g = 0;
            // The sums go into temporaries and are stored only when all three additions fit, so a
            // refused row leaves the pair's earlier total intact.
            if (__builtin_add_overflow(it->wins, wins.as_int(), &w) ||
                __builtin_add_overflow(it->losses, losses.as_int(), &l) || __builtin_add_overflow(w, l, &g)) {
                continue;
            }
            it->wins = w;
            it->losses = l;
        }
    }

    // 4. The field: each opponent's share of the games of the archetype rows.
    Value::Items distribution;
    {
        std::vector<std::pair<std::string, std::int64_t>> field;
        std::int64_t total = 0;
        for (const ArchetypeResultRow& row : global_matchups(snapshot, rank_key, window_key)) {
            auto it = std::find_if(field.begin(), field.end(), [&](const auto& f) { return f.first == row.opponent; });
            if (it == field.end()) it = field.insert(field.end(), {row.opponent, 0});
            if (__builtin_add_overflow(it->second, row.games(), &it->second)) continue;
            // The total stops at INT64_MAX, which keeps it positive for the division below.
            if (__builtin_add_overflow(total, row.games(), &total)) total = INT64_MAX;
        }
        // An opponent with 30 of 120 games gets weight 0.25. With no games at all the distribution
        // stays empty and nothing is divided by zero.
        if (total > 0) {
            for (const auto& [opponent, games] : field) {
                distribution.push_back(Value::map(
                    {{"opponent", opponent}, {"weight", static_cast<double>(games) / static_cast<double>(total)}}));
            }
        }
    }

    // 5. One choice per published deck row with games.
    const Value& anchors = registry["deck_anchors"];
    std::vector<GroupBuild> groups;
    if (const Value& decks = payload["decks"]; decks.is_sequence()) {
        for (const Value& row : decks.items()) {
            if (!row.is_sequence() || row.size() < DECK_COLUMNS || row.at(0).is_container() ||
                row.at(1).is_container()) {
                continue;
            }
            const auto archetype = archetypes.find(text_form(row.at(1)));
            // A deck whose archetype index has no row is skipped, as it would have neither a class
            // nor a name.
            if (archetype == archetypes.end()) continue;
            const Value::Items& columns = *archetype->second;
            const auto pairs = by_deck.find(text_form(row.at(0)));
            if (pairs == by_deck.end()) continue;
            Value::Items matchups;
            std::int64_t wins = 0;
            std::int64_t losses = 0;
            bool overflow = false;
            for (const PairTotal& pair : pairs->second) {
                const std::int64_t games = pair.wins + pair.losses;
                const Value* opponent = names.find(pair.opponent);
                // An opponent index without a name is left out of the deck's totals as well as its
                // matchups, so the two agree. Named opponents at 6-4 and 3-7 add up to 9-11, 20
                // games and a winrate of 0.45.
                if (games <= 0 || opponent == nullptr) continue;
                const double rate = static_cast<double>(pair.wins) / static_cast<double>(games);
                matchups.push_back(Value::map({{"opponent", *opponent},
                                               {"winrate", rate},
                                               {"exact_matchup", Value::map({{"games", games},
                                                                             {"wins", pair.wins},
                                                                             {"losses", pair.losses}})},
                                               {"wins", pair.wins},
                                               {"losses", pair.losses}}));
                // Once set, the flag stays set and stops further adding. The deck is then
                // discarded below, so a partial total is not published.
                overflow = overflow || __builtin_add_overflow(wins, pair.wins, &wins) ||
                           __builtin_add_overflow(losses, pair.losses, &losses);
            }
            std::int64_t games = 0;
            if (overflow || __builtin_add_overflow(wins, losses, &games) || games <= 0) continue;
            const Value& mask = row.at(2);
            const std::string identity = mask.is_string() ? publications::deck_identity(mask.as_string()) : std::string();
            // An identity is also empty when the mask is not a string, so this check is what
            // allows the mask.as_string() calls further down.
            if (identity.empty()) continue;

            const std::string cls = group_as_text(columns[1]);
            Value cards = Value::list({});
            Value code;
            // The card list and code are extras for display. If decoding fails, the deck still
            // appears with its results but with no cards and a null code.
            try {
                cards = cards::cards_from_mask(mask_bits(base64_decode(mask.as_string())), registry, metadata,
                                               cards::MaskForm::Bits);
                if (cards.size() > 0) {
                    if (std::optional<std::string> encoded =
                            cards::encode_deck_code(cards, heroes_by_class, cards::STANDARD_FORMAT_ID, cls)) {
                        code = std::move(*encoded);
                    }
                }
            } catch (const Error&) {
                // The cards may already have been filled in when encoding throws, so both values
                // are reset together.
                cards = Value::list({});
                code = Value();
            }
            Value anchor;
            if (anchors.is_map()) {
                // Anchors are looked up by class and mask, not by archetype. A deck without an
                // entry keeps a null anchor.
                if (const Value* found = anchors.find(publications::anchor_key(cls, mask.as_string()))) anchor = *found;
            }
            const Value& name = columns[3];
            // Both "deck" and "archetype" carry the archetype's name, so decks of one archetype
            // are told apart by deck_identity.
            Value data = Value::map({{"deck", name},
                                     {"archetype", name},
                                     {"deck_identity", identity},
                                     {"class_name", cls},
                                     {"wins", wins},
                                     {"losses", losses},
                                     {"games", games},
                                     {"winrate", static_cast<double>(wins) / static_cast<double>(games)},
                                     {"matchups", Value::list(std::move(matchups))},
                                     {"own_mask", mask}});
            Value visual = Value::map({{"cards", cards}, {"deck_code", code}, {"anchor", anchor}});

            // Rows with just the five required columns have no status and count as active.
            const std::string status = columns.size() > ARCHETYPE_STATUS_COLUMN
                                           ? group_as_text(columns[ARCHETYPE_STATUS_COLUMN])
                                           : std::string(ACTIVE_STATUS);
            // Archetype rows with different indexes fall into one group if class, status and third
            // column agree. The same class and third column under two statuses make two groups.
            std::tuple<std::string, std::string, std::string> key{cls, status, group_as_text(columns[2])};
            auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupBuild& g) { return g.key == key; });
            if (group == groups.end()) {
                // Inserting may move the vector's elements, so the iterator is taken from the
                // insert call rather than kept from the search.
                group = groups.insert(groups.end(), GroupBuild{.key = key, .name = group_as_text(name), .class_name = cls});
            }
            group->choices.emplace_back(std::move(data), std::move(visual));
            if (__builtin_add_overflow(group->games, games, &group->games)) group->games = INT64_MAX;
        }
    }

    // 6. Choices in order, with badges; the best of each group.
    std::vector<std::pair<GroupBuild*, Value>> built;
    for (GroupBuild& group : groups) {
        // Most games come first, then the higher winrate, then the smaller identity. The identity
        // makes the order independent of the row order in the payload whenever identities differ.
        std::stable_sort(group.choices.begin(), group.choices.end(), [](const Choice& a, const Choice& b) {
            const std::int64_t ga = int_of(a.first["games"]);
            const std::int64_t gb = int_of(b.first["games"]);
            if (ga != gb) return ga > gb;
            const double ra = real_of(a.first["winrate"]);
            const double rb = real_of(b.first["winrate"]);
            if (ra != rb) return ra > rb;
            return a.first["deck_identity"].as_string() < b.first["deck_identity"].as_string();
        });
        // The badges depend on the group's choices as a whole and on the field from step 4, so
        // this runs once per group after sorting.
        std::vector<Choice> choices = best_against_choices(group.choices, distribution);
        for (Choice& choice : choices) choice.first = with_recorded_badges(choice.first);
        // Pointers into choices avoid copying the data while ranking. That vector must not be
        // resized until best_values has been filled.
        std::vector<const Choice*> best;
        for (const Choice& choice : choices) {
            if (choice.first["best_against"].size() > 0) best.push_back(&choice);
        }
        // A choice is ranked by its strongest badge, not by the number of badges. Games and then
        // identity decide between equal importances.
        std::stable_sort(best.begin(), best.end(), [](const Choice* a, const Choice* b) {
            const double ia = top_importance(a->first);
            const double ib = top_importance(b->first);
            if (ia != ib) return ia > ib;
            const std::int64_t ga = int_of(a->first["games"]);
            const std::int64_t gb = int_of(b->first["games"]);
            if (ga != gb) return ga > gb;
            return a->first["deck_identity"].as_string() < b->first["deck_identity"].as_string();
        });
        // Cut after sorting, so what falls away is the lowest ranked. A group with fewer badged
        // choices keeps them all, and one with none has an empty "best".
        if (best.size() > DECK_GROUP_BEST) best.resize(DECK_GROUP_BEST);
        Value::Items choice_values;
        for (const Choice& choice : choices) choice_values.push_back(choice_value(choice));
        Value::Items best_values;
        for (const Choice* choice : best) best_values.push_back(choice_value(*choice));
        // Copied before choice_values is moved into the map below. Taking the front needs at least
        // one choice; each group receives its first one as soon as it is created.
        const Value leader = choice_values.front();
        built.emplace_back(&group, Value::map({{"key", Value::tuple({std::get<0>(group.key), std::get<1>(group.key),
                                                                      std::get<2>(group.key)})},
                                               {"name", group.name},
                                               {"class_name", group.class_name},
                                               {"leader", leader},
                                               {"choices", Value::list(std::move(choice_values))},
                                               {"best", Value::list(std::move(best_values))},
                                               {"games", group.games}}));
    }

    // 7. Groups by games, name and key.
    std::stable_sort(built.begin(), built.end(), [](const auto& a, const auto& b) {
        // The name decides between groups of equal games, and the key between groups that also
        // share a name, such as two statuses of one archetype.
        if (a.first->games != b.first->games) return a.first->games > b.first->games;
        if (a.first->name != b.first->name) return a.first->name < b.first->name;
        return a.first->key < b.first->key;
    });
    Value::Items out;
    out.reserve(built.size());
    for (auto& [group, value] : built) out.push_back(std::move(value));
    return Value::list(std::move(out));
}

// Takes the data half of a choice, the first element of its tuple, and renames the fields: the
// archetype becomes the name, and each matchup's opponent becomes that row's name. Totals are
// copied, not computed again from the matchups.
Value global_deck_record(const Value& choice_data) {
    Value::Items matchups;
    if (const Value& rows = choice_data["matchups"]; rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            matchups.push_back(Value::map({{"name", row["opponent"]},
                                           {"class_name", cards::class_from_label(row["opponent"])},
                                           {"wins", row["wins"]},
                                           {"losses", row["losses"]}}));
        }
    }
    return Value::map({{"name", choice_data["archetype"]},
                       {"class_name", choice_data["class_name"]},
                       {"games", choice_data["games"]},
                       {"wins", choice_data["wins"]},
                       {"losses", choice_data["losses"]},
                       {"winrate", choice_data["winrate"]},
                       {"matchups", Value::list(std::move(matchups))}});
}

}  // namespace lorvane::engine
