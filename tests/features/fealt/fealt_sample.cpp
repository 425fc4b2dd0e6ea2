/*
 * Builds a repeatable sample of a player circle in two sizes, 60 or 1000 players, from a seeded
 * generator and the real deck and meta data. One pass over the players creates their ranks,
 * archetype summaries and, for the chosen ones, game rows and published decks. The own account's
 * history is then added and its entry completed with rank and decks. All random values come from
 * one generator in sequence, so adding, removing or moving a draw changes everything generated
 * after it.
 */
#include "features/fealt/fealt_sample.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>

#include "base/base64.h"
#include "base/iso_time.h"
#include "cards/real_card_data.h"
#include "engine/support/real_meta.h"
#include "features/fealt/directory/fealt_circle.h"
#include "features/fealt/directory/fealt_entries.h"
#include "support/split_mix64.h"

namespace lorvane::test {
namespace {

struct FsampleArchetype {
    std::string name;
    std::string class_key;
    std::int64_t id = 0;
};

std::string fsample_utc(std::int64_t epoch) { return iso_utc_text(UtcTime{std::chrono::seconds(epoch)}); }

std::vector<FsampleArchetype> fsample_archetypes() {
    std::vector<FsampleArchetype> out;
    const Value artifact = real_meta_artifact();
    for (const Value& row : artifact["archetypes"].items()) {
        // Artifact rows are read by position: 1 is the class, 2 the id and 3 the name. The order
        // here follows the fields of FsampleArchetype, not the order in the row.
        out.push_back({row.at(3).as_string(), row.at(1).as_string(), row.at(2).as_int()});
    }
    return out;
}

// A position of the real universe that no real deck holds.
std::int64_t fsample_unused_position() {
    std::set<std::int64_t> used;
    const auto& positions = cards::test_support::real_card_positions();
    for (const cards::test_support::RealDeck& deck : cards::test_support::real_decks()) {
        for (const std::string& card : deck.cards) used.insert(positions.at(card));
    }
    // Finds the smallest free number from 0 upwards; with 0, 1 and 3 in use the result is 2.
    std::int64_t position = 0;
    while (used.contains(position)) ++position;
    return position;
}

// Places the start 20 days and a ban 5 days before now. The ban affects a position that no real
// deck holds, so it touches none of the sample's decks, and the generated games, at most three
// days old, all come after it.
Value fsample_timeline(std::int64_t now) {
    return Value::map({
        {"bootstrap", Value::map({{"effective_at", Value(fsample_utc(now - 20 * 86400))},
                                  {"patch_type", Value("bootstrap")}})},
        {"patches", Value::list({Value::map({
                        {"effective_at", Value(fsample_utc(now - 5 * 86400))},
                        {"patch_type", Value("ban")},
                        {"changed_positions", Value::list({})},
                        {"affected_positions", Value::list({Value(fsample_unused_position())})},
                    })})},
    });
}

// The order matters because leagues are picked by index: 0 is Legend, 1 to 5 are the ladder
// leagues, and 5 is also used for the player awaiting a new rank.
constexpr std::array<std::string_view, 6> FSAMPLE_LEAGUES{"LEGEND", "DIAMOND", "PLATINUM", "GOLD", "SILVER", "BRONZE"};
constexpr std::array<std::string_view, 3> FSAMPLE_REGIONS{"EU", "US", "AP"};
// Non-ASCII tags for the first three players. These players use no random draw for their tag.
constexpr std::array<std::string_view, 3> FSAMPLE_TAGS{"Ädel#77", "Бритва#2048", "용사#1234"};

FealtSample fsample_build(bool large) {
    // Each size has its own seed, so the small sample is not simply the start of the large one.
    SplitMix64 random(large ? 20260424 : 20260423);
    const std::int64_t now = REAL_META_NOW;
    const std::int64_t players = large ? 1000 : 60;
    const std::int64_t fealted_count = large ? 50 : 6;
    const std::int64_t rows_each = large ? 300 : 40;
    const std::vector<FsampleArchetype> archetypes = fsample_archetypes();
    const auto archetype_count = static_cast<std::int64_t>(archetypes.size());
    const auto& decks = cards::test_support::real_decks();
    std::vector<Value> deck_masks;
    for (const auto& deck : decks) deck_masks.emplace_back(hex_encode(deck.mask));
    const auto deck_count = static_cast<std::int64_t>(decks.size());
    const Value universe(cards::test_support::REAL_UNIVERSE_ID);

    FealtSample sample;
    sample.registry = cards::test_support::real_registry();
    sample.timeline = fsample_timeline(now);
    sample.context = fealt::ProfileContext{Value(FEALT_SAMPLE_USER), universe, sample.timeline,
                                           static_cast<double>(now)};

    Value::Items entries;
    Value::Items rows;
    // Spreads the chosen players evenly: 60 / 6 gives every tenth player, 1000 / 50 every
    // twentieth.
    const std::int64_t stride = players / fealted_count;
    std::int64_t legend_position = 1;
    for (std::int64_t i = 0; i < players; ++i) {
        const std::string id = std::to_string(50001 + i);
        std::string tag;
        if (i < static_cast<std::int64_t>(FSAMPLE_TAGS.size())) {
            tag = std::string(FSAMPLE_TAGS[static_cast<std::size_t>(i)]);
        } else {
            char buffer[48];
            // The number after "#" lies between 1000 and 9999, since next(n) stays below n.
            std::snprintf(buffer, sizeof buffer, "Captain%lld#%lld", static_cast<long long>(i),
                          static_cast<long long>(1000 + random.next(9000)));
            tag = buffer;
        }
        // Four in ten Legend, the rest spread over the ladder leagues.
        // One player, Bronze 10, is waiting for a rank of the new season.
        const bool reset = i == 11;
        // The reset check has to come first, because 11 % 10 is 1 and would otherwise make this
        // player Legend. For the others, i = 15 gives index 1, Diamond, and i = 14 gives index 5,
        // Bronze.
        const std::string league(reset         ? FSAMPLE_LEAGUES[5]
                                 : i % 10 < 4 ? FSAMPLE_LEAGUES[0]
                                              : FSAMPLE_LEAGUES[1 + static_cast<std::size_t>(i % 5)]);
        std::vector<Value::Entry> fields{
            {"target_id", Value(id)},
            {"battle_tag", Value(tag)},
            {"battle_tag_normalized", Value(tag)},
            {"rank_league", Value(league)},
        };
        if (league == "LEGEND") {
            fields.emplace_back("rank_level", Value());
            // One Legend player without a position.
            fields.emplace_back("legend_rank", i == 7 ? Value() : Value(legend_position));
            // Moves on by 1 to 30 places, so positions rise with the player index, with gaps but
            // without duplicates.
            legend_position += 1 + random.next(30);
        } else {
            fields.emplace_back("rank_level", Value(reset ? 10 : 1 + random.next(10)));
            fields.emplace_back("legend_rank", Value());
        }
        // Falls between one hour and just under 25 hours before now.
        fields.emplace_back("rank_at", Value(now - 3600 - random.next(86400)));
        fields.emplace_back("rank_region", Value(std::string(FSAMPLE_REGIONS[static_cast<std::size_t>(i % 3)])));
        fields.emplace_back("rank_display_source", Value(reset ? "season-reset" : "observed"));
        Value::Items summaries;
        const std::int64_t summary_count = 1 + random.next(3);
        // Remembers the archetypes drawn for this player, so that game rows and published decks
        // use the same ones as the summaries. The same archetype can be drawn twice.
        std::vector<std::int64_t> pool;
        for (std::int64_t k = 0; k < summary_count; ++k) {
            const std::int64_t a = random.next(archetype_count);
            pool.push_back(a);
            const FsampleArchetype& archetype = archetypes[static_cast<std::size_t>(a)];
            // Braced lists are evaluated left to right, so games are drawn before the win rate.
            // Games run from 5 to 404 and the rate from 0.420 to 0.669.
            summaries.push_back(Value::map({
                {"name", Value(archetype.name)},
                {"class_name", Value(archetype.class_key)},
                {"games", Value(5 + random.next(400))},
                {"winrate", Value(static_cast<double>(420 + random.next(250)) / 1000.0)},
            }));
        }
        fields.emplace_back("archetypes", Value::list(std::move(summaries)));
        // Picks players 3, 13, 23 and so on in the small sample and 3, 23, 43 in the large one.
        // All of them have i % 10 equal to 3, so the chosen players are all Legend.
        const bool fealted = i % stride == 3 && static_cast<std::int64_t>(sample.fealted_ids.size()) < fealted_count;
        if (fealted) {
            // Read before the id is added, so the second, fourth and sixth chosen players publish
            // decks and the others do not.
            const bool publishes = sample.fealted_ids.size() % 2 == 1;
            sample.fealted_ids.push_back(id);
            for (std::int64_t r = 0; r < rows_each; ++r) {
                const std::int64_t a = pool[static_cast<std::size_t>(random.next(static_cast<std::int64_t>(pool.size())))];
                const std::int64_t o = random.next(archetype_count);
                const bool won = random.next(1000) < 540;
                // Between 1 and 259199 seconds before now, which keeps each game strictly inside
                // the 259200-second evidence window written to the row.
                const std::int64_t played = now - 1 - random.next(259199);
                const std::string played_utc = fsample_utc(played);
                // A row is a single game, so wins and losses are 1 and 0 or the reverse. The own
                // mask alternates between two neighbouring decks by row parity: archetype 3 uses
                // 21 in even rows and 22 in odd ones, modulo the deck count.
                rows.push_back(Value::map({
                    {"id", Value("e-" + id + "-" + std::to_string(r))},
                    {"game_key", Value("fealt_" + id + "|" + std::to_string(r))},
                    {"author_id", Value(id)},
                    {"deck", Value(archetypes[static_cast<std::size_t>(a)].name)},
                    {"opponent", Value(archetypes[static_cast<std::size_t>(o)].name)},
                    {"own_class", Value(archetypes[static_cast<std::size_t>(a)].class_key)},
                    {"opponent_class", Value(archetypes[static_cast<std::size_t>(o)].class_key)},
                    {"wins", Value(won ? 1 : 0)},
                    {"losses", Value(won ? 0 : 1)},
                    {"games", Value(1)},
                    {"result", Value(won ? "WON" : "LOST")},
                    {"format", Value("Standard")},
                    {"played_at", Value(played_utc.substr(0, 10))},
                    {"played_at_utc", Value(played_utc)},
                    {"source", Value("fealt-snapshot")},
                    {"fealt_provider", Value("network")},
                    {"evidence_window_seconds", Value(259200)},
                    {"region", Value("EU")},
                    {"own_mask", deck_masks[static_cast<std::size_t>((a * 7 + r % 2) % deck_count)]},
                    {"opponent_mask", deck_masks[static_cast<std::size_t>(o % deck_count)]},
                    {"card_universe_version", universe},
                }));
            }
            if (publishes) {
                Value::Items published;
                for (std::size_t k = 0; k < pool.size(); ++k) {
                    const FsampleArchetype& archetype = archetypes[static_cast<std::size_t>(pool[k])];
                    Value::Items matchups;
                    for (int m = 0; m < 4; ++m) {
                        const FsampleArchetype& opponent =
                            archetypes[static_cast<std::size_t>(random.next(archetype_count))];
                        matchups.push_back(Value::map({{"name", Value(opponent.name)},
                                                       {"class", Value(opponent.class_key)},
                                                       {"wins", Value(random.next(12))},
                                                       {"losses", Value(random.next(10))}}));
                    }
                    // The mask is the one used by this archetype's even rows, so published decks
                    // and game rows can refer to the same deck. Totals are drawn separately from
                    // the matchups and need not equal their sum.
                    published.push_back(Value::map({
                        {"name", Value(archetype.name)},
                        {"class_name", Value(archetype.class_key)},
                        {"own_mask", deck_masks[static_cast<std::size_t>((pool[k] * 7) % deck_count)]},
                        {"wins", Value(12 + random.next(40))},
                        {"losses", Value(8 + random.next(30))},
                        {"card_universe_version", universe},
                        {"matchups", Value::list(std::move(matchups))},
                    }));
                }
                fields.emplace_back("published_decks", Value::list(std::move(published)));
            }
        }
        const Value entry = Value::map(std::move(fields));
        // Only chosen players have a downloaded version, always 3 and keyed by their own id; the
        // rest get an empty map.
        const Value versions = fealted ? Value::map({{id, Value(3)}}) : Value::map({});
        entries.push_back(fealt::network_friend(entry, fealted, versions));
    }

    // The own account's records: the engine tests' personal history in the
    // real universe, with the class and id of each record's archetype.
    Value::Items own;
    const Value personal = real_meta_inputs()["personal"];
    const std::size_t own_count = large ? personal.size() : 200;
    // The second bound covers a history shorter than 200 records.
    for (std::size_t i = 0; i < own_count && i < personal.size(); ++i) {
        const Value& record = personal.at(i);
        // Edits a thawed copy, so the shared input record stays as it was.
        MutableValue edited = thaw(record);
        const std::string& deck = record["deck"].as_string();
        // Matches by archetype name and stops at the first hit. A record whose deck name is not
        // found keeps its class and id fields unchanged.
        for (const FsampleArchetype& archetype : archetypes) {
            if (archetype.name == deck) {
                edited["own_class"] = Value(archetype.class_key);
                edited["own_archetype_id"] = Value(archetype.id);
                break;
            }
        }
        edited["card_universe_version"] = universe;
        own.push_back(freeze(std::move(edited)));
    }
    // Must be set before the deck summaries below, which are computed from these rows.
    sample.own_rows = Value::list(std::move(own));
    sample.rows = Value::list(std::move(rows));

    // The own account goes in first, because the rank and deck steps that follow are given the
    // same user id to work on.
    Value with_own = fealt::with_current_player(
        Value::list(std::move(entries)),
        Value::map({{"id", Value(FEALT_SAMPLE_USER)}, {"display_name", Value("Mira")}, {"battle_tag", Value("Mira#1")}}));
    with_own = fealt::with_self_rank(with_own,
                                     Value::map({{"rank", Value("Diamond")},
                                                 {"rank_level", Value(5)},
                                                 {"legend_rank", Value()},
                                                 {"region", Value("EU")},
                                                 {"captured_at", Value(now - 3600)}}),
                                     FEALT_SAMPLE_USER, "EU", static_cast<double>(now));
    sample.entries = fealt::with_self_decks(
        with_own,
        fealt::self_deck_summaries(sample.own_rows, universe, sample.timeline, static_cast<double>(now)),
        FEALT_SAMPLE_USER);
    return sample;
}

}  // namespace

// Each size is built on its first request and kept until the program ends, so callers can hold the
// reference. Separate statics mean that asking for the small sample never builds the large one.
const FealtSample& fealt_sample(bool large) {
    if (large) {
        static const FealtSample sample = fsample_build(true);
        return sample;
    }
    static const FealtSample sample = fsample_build(false);
    return sample;
}

}  // namespace lorvane::test
