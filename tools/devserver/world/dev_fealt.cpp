/*
 * Builds a complete Fealt network from a seed and a clock time: ranked players with decks and
 * matchup evidence, then the catalog, packages and shards that publish them, and last the Orsendi
 * account with its match history. Each player gets a tag, archetypes, decks and a rank, in that
 * order, and the finished documents are then grouped twice without further draws. One random
 * generator is passed through the helpers, so adding, removing or moving a draw changes what is
 * generated after it.
 */
#include "devserver/world/dev_fealt.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "contract/rank_season.h"
#include "devserver/world/dev_publication.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "support/split_mix64.h"

namespace lorvane::devserver {

namespace {

constexpr std::array<std::string_view, 16> FEALT_NAME_STARTS{"Aur", "Bel", "Cor", "Dra", "Eld", "Fen", "Gal", "Hal",
                                                             "Isk", "Jor", "Kel", "Lun", "Mor", "Nyr", "Osk", "Pel"};
constexpr std::array<std::string_view, 8> FEALT_NAME_ENDS{"ana", "eth", "ira", "on", "wyn", "ric", "ella", "dor"};
constexpr std::array<std::string_view, 3> FEALT_REGIONS{"EU", "US", "ASIA"};
constexpr std::int64_t FEALT_BUCKET = 1800;
// The matchup window of Fealt evidence: 72 hours back from the current bucket.
constexpr std::int64_t FEALT_WINDOW_BUCKETS = 259200 / FEALT_BUCKET;

// Exactly one of the two Values is filled: Legend ranks carry legend_rank and an empty level, the
// other leagues a level and an empty legend_rank.
struct FealtRank {
    std::string league;
    Value level;
    Value legend_rank;
};

// Best first: ten Legend players, then the leagues down to Bronze.
FealtRank fealt_rank_of(std::int64_t place, test::SplitMix64& random) {
    // The random part stays below the step of 90, so Legend ranks rise with the place and never
    // overlap: place 0 gets 1 to 80, place 1 gets 91 to 170, place 9 gets 811 to 890.
    if (place < 10) return {"LEGEND", Value(), Value(1 + place * 90 + random.next(80))};
    // The counts add up to 54, which with the ten Legend places fills the 64 of DEV_FEALT_PLAYERS.
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 5> LEAGUES{
        {{"DIAMOND", 16}, {"PLATINUM", 14}, {"GOLD", 12}, {"SILVER", 8}, {"BRONZE", 4}}};
    std::int64_t start = 10;
    for (const auto& [league, players] : LEAGUES) {
        // start is the first place of the league in hand. Place 25 is Diamond's last, so 1 + 15 *
        // 10 / 16 gives level 10, while the four Bronze players get levels 1, 3, 6 and 8.
        if (place < start + players) {
            // Levels rise (get worse) down the league's places.
            const std::int64_t level = 1 + (place - start) * 10 / players;
            return {std::string(league), Value(level), Value()};
        }
        start += players;
    }
    return {"BRONZE", Value(10), Value()};
}

// A rank below the given one: the next league down (Bronze stays Bronze, at
// its lowest level).
FealtRank fealt_lower_rank(const FealtRank& rank, test::SplitMix64& random) {
    static constexpr std::array<std::string_view, 6> ORDER{"LEGEND", "DIAMOND", "PLATINUM", "GOLD", "SILVER", "BRONZE"};
    const auto at = static_cast<std::size_t>(std::find(ORDER.begin(), ORDER.end(), rank.league) - ORDER.begin());
    // Covers two cases: Bronze has nothing after it, and a league absent from ORDER makes find
    // return the end, where at is 6. Neither takes a draw.
    if (at + 1 >= ORDER.size()) return {"BRONZE", Value(10), Value()};
    return {std::string(ORDER[at + 1]), Value(1 + random.next(10)), Value()};
}

// An observation time of the running season: at most `back` seconds before
// now and never before the season's first instant.
std::int64_t fealt_rank_at(std::int64_t now, std::int64_t back) {
    const std::int64_t season = contract::season_start(static_cast<double>(now));
    return std::max(season, now - back);
}

Value fealt_rank_value(const FealtRank& rank, std::int64_t at) {
    return Value::map({{"rank_league", rank.league},
                       {"rank_level", rank.level},
                       {"legend_rank", rank.legend_rank},
                       {"rank_at", at}});
}

// The deck's matchups: some opponents of the field, each with a few results
// in 30-minute buckets of the last 72 hours.
Value::Items fealt_matchups(const std::vector<DevArchetype>& archetypes, std::int64_t bucket,
                            test::SplitMix64& random, std::int64_t& wins, std::int64_t& losses) {
    Value::Items matchups;
    // 4 to 8 different opponents. A repeated pick is drawn again, so the world must have at least
    // 8 archetypes for the loop to be sure to end. The deck's own archetype is not left out, so
    // mirror matchups occur.
    const std::int64_t opponents = 4 + random.next(5);
    std::vector<std::size_t> chosen;
    while (static_cast<std::int64_t>(chosen.size()) < opponents) {
        const auto pick = static_cast<std::size_t>(random.next(static_cast<std::int64_t>(archetypes.size())));
        if (std::find(chosen.begin(), chosen.end(), pick) == chosen.end()) chosen.push_back(pick);
    }
    for (const std::size_t pick : chosen) {
        const DevArchetype& opponent = archetypes[pick];
        Value::Items buckets;
        std::int64_t matchup_wins = 0;
        std::int64_t matchup_losses = 0;
        const std::int64_t count = 1 + random.next(4);
        std::vector<std::int64_t> used;
        for (std::int64_t b = 0; b < count; ++b) {
            // 1 to 142 buckets back, so the unfinished current bucket gets no result and the
            // oldest one starts 71 hours before it, inside the window.
            const std::int64_t back = 1 + random.next(FEALT_WINDOW_BUCKETS - 2);
            // A repeated bucket is dropped, not drawn again. The first draw is always kept, which
            // leaves each matchup 1 to 4 buckets.
            if (std::find(used.begin(), used.end(), back) != used.end()) continue;
            used.push_back(back);
            const std::int64_t w = random.next(4);
            // A bucket without a win gets at least one loss, so none is empty: w = 0 gives 1 to 3
            // losses, a higher w gives 0 to 2.
            const std::int64_t l = (w == 0 ? 1 : 0) + random.next(3);
            matchup_wins += w;
            matchup_losses += l;
            buckets.push_back(Value::list({bucket - back * FEALT_BUCKET, w, l}));
        }
        std::sort(buckets.begin(), buckets.end(),
                  [](const Value& a, const Value& b) { return a.items()[0].as_int() < b.items()[0].as_int(); });
        wins += matchup_wins;
        losses += matchup_losses;
        matchups.push_back(Value::map({
            {"name", opponent.name},
            {"class", opponent.class_name},
            {"source", "active"},
            {"id", opponent.id},
            {"wins", matchup_wins},
            {"losses", matchup_losses},
            {"buckets", Value::list(std::move(buckets))},
        }));
    }
    return matchups;
}

struct FealtDecks {
    Value::Items decks;      // the player document's decks
    Value::Items summaries;  // the leaderboard's published summaries
};

FealtDecks fealt_decks(const DevCardPool& pool, const std::vector<DevArchetype>& archetypes,
                       const std::vector<std::size_t>& played, std::int64_t now, test::SplitMix64& random) {
    FealtDecks out;
    // Rounded down to a bucket start, so the times derived from it lie on the 30-minute grid: now
    // = 5000 gives 3600.
    const std::int64_t bucket = now - now % FEALT_BUCKET;
    for (const std::size_t index : played) {
        const DevArchetype& archetype = archetypes[index];
        std::int64_t wins = 0;
        std::int64_t losses = 0;
        // Must run before the map below is built, because it adds to wins and losses through its
        // reference parameters. Called inside the map after those entries, it would leave them at
        // 0.
        Value::Items matchups = fealt_matchups(archetypes, bucket, random, wins, losses);
        out.decks.push_back(Value::map({
            {"mask", published_mask(pool, archetype.mask)},
            {"class", archetype.class_name},
            {"archetype", Value::map({{"name", archetype.name}})},
            {"last_seen", bucket - FEALT_BUCKET * (1 + random.next(6))},
            {"wins", wins},
            {"losses", losses},
            {"matchups", Value::list(std::move(matchups))},
        }));
        // The public summary counts the season, more than the window shows.
        const std::int64_t games = 20 + random.next(120);
        // 0.430 to 0.629, drawn on its own: neither this nor games is derived from the matchups'
        // wins and losses.
        const double winrate = static_cast<double>(430 + random.next(200)) / 1000.0;
        out.summaries.push_back(Value::map({
            {"name", archetype.name},
            {"class_name", archetype.class_name},
            {"games", games},
            {"winrate", winrate},
        }));
    }
    return out;
}

// One or two other archetypes next to a main one of the player's class.
std::vector<std::size_t> fealt_played(const std::vector<DevArchetype>& archetypes, std::size_t main,
                                      test::SplitMix64& random) {
    std::vector<std::size_t> played{main};
    const std::int64_t more = 1 + random.next(2);
    // The list already holds the main archetype, hence <=: more = 2 ends at three entries, which
    // takes at least three archetypes.
    while (static_cast<std::int64_t>(played.size()) <= more) {
        const auto pick = static_cast<std::size_t>(random.next(static_cast<std::int64_t>(archetypes.size())));
        if (std::find(played.begin(), played.end(), pick) == played.end()) played.push_back(pick);
    }
    return played;
}

Value fealt_matches(const DevCardPool& pool, const std::vector<DevArchetype>& archetypes,
                    const std::vector<std::size_t>& played, std::int64_t now, test::SplitMix64& random) {
    Value::Items matches;
    const std::int64_t span = DEV_ORSENDI_MATCH_DAYS * 86400;
    std::int64_t at = now - span + 3600;
    // The clock ends the loop, n only numbers the events, so ids rise with played_at. Each pass
    // adds at least 900 seconds: 15 to 35 minutes two times in three, else a break of 4 to 13
    // hours.
    for (std::int64_t n = 1; at < now - 600; ++n) {
        const DevArchetype& own = archetypes[played[static_cast<std::size_t>(random.next(
            static_cast<std::int64_t>(played.size())))]];
        const DevArchetype& opponent =
            archetypes[static_cast<std::size_t>(random.next(static_cast<std::int64_t>(archetypes.size())))];
        // The opponent's cards seen: the first few of its list.
        const std::size_t seen = static_cast<std::size_t>(4 + random.next(10));
        // The range has no bound of its own: seen is 4 to 13, so each archetype must list at least
        // 13 cards.
        const std::vector<std::string> observed(opponent.cards.begin(),
                                                opponent.cards.begin() + static_cast<std::ptrdiff_t>(seen));
        const bool legend = random.next(10) < 8;
        matches.push_back(Value::map({
            {"event_id", "orsendi-" + std::to_string(n)},
            {"played_at", at},
            {"player_deck_mask", published_mask(pool, own.mask)},
            {"opponent_observed_mask", published_mask(pool, pool.mask_of(observed))},
            {"result", random.next(100) < 56 ? "win" : "loss"},
            {"player_class", own.class_name},
            {"opponent_class", opponent.class_name},
            {"rank_league", legend ? "LEGEND" : "DIAMOND"},
            {"legend_rank", legend ? Value(1 + random.next(400)) : Value()},
            {"region", "EU"},
        }));
        // A session of games every few hours.
        at += random.next(3) == 0 ? 3600 * (4 + random.next(10)) : 900 + random.next(1200);
    }
    return Value::list(std::move(matches));
}

std::string fealt_battle_tag(std::int64_t place, test::SplitMix64& random) {
    const auto start = FEALT_NAME_STARTS[static_cast<std::size_t>(place) % FEALT_NAME_STARTS.size()];
    // The ending moves on every third place with a shift of 0 to 2 and wraps at 8: place 22 gives
    // 7, 8 or 9, so dor, ana or eth.
    const auto end = FEALT_NAME_ENDS[static_cast<std::size_t>(place / 3 + random.next(3)) % FEALT_NAME_ENDS.size()];
    return std::string(start) + std::string(end) + "#" + std::to_string(1000 + random.next(9000));
}

}  // namespace

DevFealtWorld dev_fealt_world(const DevCardPool& pool, const std::vector<DevArchetype>& archetypes,
                              const DevFealtIds& ids, std::int64_t now, std::uint64_t seed) {
    test::SplitMix64 random(seed);
    DevFealtWorld world;
    world.ids = ids;
    world.generated_at = now;

    Value::Items leaderboard;
    for (std::int64_t place = 0; place < DEV_FEALT_PLAYERS; ++place) {
        DevFealtPlayer player;
        const std::int64_t target = DEV_FEALT_FIRST_PLAYER_ID + place;
        player.id = std::to_string(target);
        player.battle_tag = fealt_battle_tag(place, random);
        player.package_id = 1 + place / DEV_FEALT_PACKAGE_PLAYERS;
        // Players are spread over every class: the main archetype walks the field.
        const std::size_t main = static_cast<std::size_t>(place * 7) % archetypes.size();
        const std::vector<std::size_t> played = fealt_played(archetypes, main, random);
        FealtDecks decks = fealt_decks(pool, archetypes, played, now, random);

        const FealtRank rank = fealt_rank_of(place, random);
        const auto region_at = static_cast<std::size_t>(random.next(3));
        const std::string region(FEALT_REGIONS[region_at]);
        const std::int64_t at = fealt_rank_at(now, 600 + random.next(86400 * 3));
        std::vector<Value::Entry> region_ranks{{region, fealt_rank_value(rank, at)}};
        // Some players also climb a second region, a league lower there.
        if (random.next(4) == 0) {
            // An offset of 1 or 2 modulo 3 never lands on the first region: from ASIA at 2 it
            // reaches 3 % 3 = 0, EU, or 4 % 3 = 1, US.
            const std::string other(FEALT_REGIONS[(region_at + 1 + static_cast<std::size_t>(random.next(2))) % 3]);
            region_ranks.emplace_back(other, fealt_rank_value(fealt_lower_rank(rank, random),
                                                              fealt_rank_at(now, 3600 + random.next(86400))));
        }
        // The rank fields repeat what region_ranks holds for rank_region, from the same rank and
        // at, so the two must change together.
        player.leaderboard_entry = Value::map({
            {"target_id", target},
            {"battle_tag", player.battle_tag},
            {"package_id", player.package_id},
            {"rank_league", rank.league},
            {"rank_level", rank.level},
            {"legend_rank", rank.legend_rank},
            {"rank_at", at},
            {"rank_region", region},
            {"region_ranks", Value::map(std::move(region_ranks))},
            {"archetypes", Value::list(std::move(decks.summaries))},
        });
        player.document = Value::map({{"id", player.id}, {"decks", Value::list(std::move(decks.decks))}});
        // The entry is copied into the catalog's list before the next line moves the player away.
        leaderboard.push_back(player.leaderboard_entry);
        world.players.push_back(std::move(player));
    }

    std::map<std::int64_t, std::vector<Value::Entry>> package_players;
    std::map<std::int64_t, std::vector<Value::Entry>> shard_players;
    for (const DevFealtPlayer& player : world.players) {
        package_players[player.package_id].emplace_back(player.id, player.document);
        shard_players[fealt::shard_index(player.id, DEV_FEALT_SHARDS)].emplace_back(player.id, player.document);
    }
    for (auto& [package_id, players] : package_players) {
        world.packages[package_id] = Value::map({
            {"type", "fealt-network-package"},
            {"version", ids.version},
            {"universe_id", ids.universe_id},
            {"package_id", package_id},
            {"players", Value::map(std::move(players))},
        });
    }
    // Counts through the indices rather than the map, so a shard no player falls into is still
    // published: operator[] creates its empty group.
    for (std::int64_t index = 0; index < DEV_FEALT_SHARDS; ++index) {
        world.shards[index] = Value::map({
            {"universe_id", ids.universe_id},
            {"shard_index", index},
            {"players", Value::map(std::move(shard_players[index]))},
        });
    }
    world.catalog = Value::map({
        {"protocol", "fealt-network-v3"},
        {"version", ids.version},
        {"direct_r2", true},
        {"shard_count", DEV_FEALT_SHARDS},
        {"self_included", false},
        {"eligibility_version", 1},
        {"leaderboard", Value::list(std::move(leaderboard))},
    });

    // Orsendi plays the Legend field of three of the world's decks.
    std::vector<std::size_t> orsendi_played;
    // Spreads the picks over the list: 20 archetypes give a step of 7 and the picks 0, 7 and 14.
    // The + 1 keeps the step above zero for short lists; 6 archetypes yield just 0 and 3.
    for (std::size_t i = 0; i < archetypes.size() && orsendi_played.size() < 3; i += archetypes.size() / 3 + 1) {
        orsendi_played.push_back(i);
    }
    // Drawn after the whole network, so a change to Orsendi's draws leaves the 64 players as they
    // were. The summaries go unused, since the account has no leaderboard entry.
    FealtDecks orsendi_decks = fealt_decks(pool, archetypes, orsendi_played, now, random);
    world.orsendi_target = Value::map({{"id", DEV_ORSENDI_ID}, {"battle_tag", DEV_ORSENDI_BATTLE_TAG}});
    world.orsendi_snapshot = Value::map({
        {"version", ids.orsendi_version},
        {"universe_id", ids.universe_id},
        {"generated_at", now},
        {"player", Value::map({
                       {"id", DEV_ORSENDI_ID},
                       {"decks", Value::list(std::move(orsendi_decks.decks))},
                       {"match_history_version", 1},
                       {"matches", fealt_matches(pool, archetypes, orsendi_played, now, random)},
                   })},
    });
    return world;
}

// Wraps the same document that the player's package and shard hold with the world's version and
// time, so player must come from this world.
Value dev_player_snapshot(const DevFealtWorld& world, const DevFealtPlayer& player) {
    return Value::map({
        {"following", true},
        {"target", Value::map({{"id", player.id}, {"battle_tag", player.battle_tag}})},
        {"snapshot", Value::map({{"version", world.ids.version},
                                 {"universe_id", world.ids.universe_id},
                                 {"generated_at", world.generated_at},
                                 {"player", player.document}})},
    });
}

}  // namespace lorvane::devserver
