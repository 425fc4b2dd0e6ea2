// The Global Stats page's decisions: its player sources, the two remembered
// rank lists, the rows, lists, badges and summary of one source, rank and
// period, the request that opens a published list and the per-window
// comparison of one pair.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/text.h"
#include "base/value.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "features/catalog/ledger/ledger_view.h"
#include "features/catalog/ledger/player_sources.h"
#include "features/catalog/ledger/rank_memory.h"

namespace lorvane::catalog {
namespace {

using namespace std::chrono_literals;

// A fixed day keeps the date filters independent of the clock. Seen from it, "24h" leaves out a
// record of 21 April while "3d" still takes it, which the record dates below rely on.
constexpr std::chrono::sys_days LEDGER_TEST_TODAY{std::chrono::year{2026} / 4 / 23};

const Value& ledger_inputs() {
    // Built once and handed out by reference: the affinity cache goes by the snapshot object, so a
    // fresh copy on each call would make it compute again.
    static const Value inputs = test::real_meta_inputs();
    return inputs;
}

std::vector<Value> ledger_items(const Value& list) { return list.items(); }

// The friends of the inputs, 2001 with a BattleTag and 2002 with a user name.
std::vector<Value> ledger_named_friends() {
    // The remaining friends get neither field, which is how the tests reach the fallback name
    // "Friend".
    std::vector<Value> friends;
    for (const Value& entry : ledger_inputs()["friends"].items()) {
        const std::int64_t id = entry["id"].as_int();
        std::vector<Value::Entry> fields{{"id", id}, {"status", entry["status"]}};
        if (id == 2001) fields.emplace_back("battle_tag", "Bram#42");
        if (id == 2002) fields.emplace_back("username", "wren");
        friends.push_back(Value::map(std::move(fields)));
    }
    return friends;
}

std::vector<std::string> ledger_keys(const std::vector<PlayerSource>& sources) {
    std::vector<std::string> keys{std::string(GLOBAL_SOURCE_KEY)};
    for (const PlayerSource& source : sources) keys.push_back(source.key);
    return keys;
}

// One won game per record, so a games total equals the number of records that passed the filters.
// The position is a Value because the tests also need text, a boolean and null there.
Value ledger_record(std::string id, std::string rank, Value position, std::string played_at = "2026-04-23",
                    std::string format = "Standard") {
    return Value::map({{"id", std::move(id)},
                       {"author_id", 1001},
                       {"source", "hdt"},
                       {"deck", "Aggro Rogue"},
                       {"opponent", "Big Druid"},
                       {"wins", 1},
                       {"losses", 0},
                       {"result", "WON"},
                       {"format", std::move(format)},
                       {"rank", std::move(rank)},
                       {"legend_rank", std::move(position)},
                       {"played_at", std::move(played_at)}});
}

std::int64_t ledger_games(const engine::ResultRows& rows) {
    std::int64_t games = 0;
    for (const engine::ArchetypeResultRow& row : rows) games += row.games();
    return games;
}

// Sources come out with the user first and then the accepted friends in their given order.
// Personal records go to the user, shared ones to the friend whose id equals their author_id.
TEST(GlobalLedgerSources, PlayersFromTheInputs) {
    const Value user = Value::map({{"id", 1001}});
    const std::vector<Value> personal = ledger_items(ledger_inputs()["personal"]);
    const std::vector<Value> shared = ledger_items(ledger_inputs()["fealt_records"]);
    const std::vector<Value> friends = ledger_named_friends();

    const std::vector<PlayerSource> sources = player_sources(user, personal, shared, friends);
    ASSERT_EQ(sources.size(), 6U);  // You and five friends; not 2006 (pending) nor 1001
    EXPECT_EQ(sources[0].key, "player:1001");
    EXPECT_EQ(sources[0].name, "You");
    EXPECT_EQ(sources[0].records.size(), 2000U);
    EXPECT_EQ(sources[1].key, "player:2001");
    EXPECT_EQ(sources[1].name, "Bram#42");
    EXPECT_EQ(sources[2].name, "wren");
    EXPECT_EQ(sources[3].name, "Friend");
    // Starts after the user, whose records come from the personal list. The inner check ties each
    // record to its owner, since the count alone could also be reached with the wrong ones.
    for (std::size_t i = 1; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i].records.size(), 200U) << sources[i].key;
        for (const Value& record : sources[i].records)
            EXPECT_EQ("player:" + player_id_text(record["author_id"]), sources[i].key);
    }

    // The user's own entry among the friends and a non-map entry are skipped;
    // a repeated id keeps its first place with the later name and records;
    // author ids compare as text.
    const std::vector<Value> repeated{
        Value::map({{"id", "2003"}, {"status", "accepted"}, {"username", "first"}}),
        Value::map({{"id", 1001}, {"status", "accepted"}}),
        Value("2004"),
        Value::map({{"id", 2004}, {"status", "accepted"}, {"battle_tag", "Ash#1"}}),
        Value::map({{"id", 2003}, {"status", "accepted"}, {"battle_tag", "Later#3"}}),
    };
    // Author 2003 is text here while the last friend entry has the number 2003; both have to end
    // up under the one key player:2003.
    const std::vector<Value> few_shared{Value::map({{"author_id", "2003"}, {"id", "a"}}),
                                        Value::map({{"author_id", 2004}, {"id", "b"}})};
    const std::vector<PlayerSource> merged = player_sources(user, {}, few_shared, repeated);
    // The user appears even without records, so the three are You, 2003 and 2004. The five entries
    // shrink to two friends: one is the user, one is not a map and one repeats 2003.
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged[1].key, "player:2003");
    EXPECT_EQ(merged[1].name, "Later#3");
    ASSERT_EQ(merged[1].records.size(), 1U);
    EXPECT_EQ(merged[2].name, "Ash#1");
}

TEST(GlobalLedgerSources, ReselectKeepsAKnownSourceElseGlobal) {
    const Value user = Value::map({{"id", 1001}});
    const std::vector<Value> friends = ledger_named_friends();
    const std::vector<std::string> before = ledger_keys(player_sources(user, {}, {}, friends));
    EXPECT_EQ(reselect(before, "player:2003"), "player:2003");
    std::vector<Value> fewer;
    for (const Value& entry : friends)
        if (entry["id"] != Value(2003)) fewer.push_back(entry);
    const std::vector<std::string> after = ledger_keys(player_sources(user, {}, {}, fewer));
    EXPECT_EQ(reselect(after, "player:2003"), "global");
    // No players: only Global.
    EXPECT_EQ(reselect(std::vector<std::string>{"global"}, "player:1001"), "global");
}

TEST(GlobalLedgerRanks, EachListRemembersItsOwnRank) {
    RankMemory memory;
    // The second argument is the rank shown in the list being left, and the third tells whether
    // Global is being entered. The rank is stored for the list left behind, and the other list's
    // own remembered rank is returned; here the player list has none yet and gives "all".
    RankList list = switch_mode(memory, "diamond_legend_1001_plus", false);  // to "You"
    EXPECT_EQ(list.selected, "all");
    EXPECT_EQ(list.accessible_name, "Recorded player rank");
    EXPECT_EQ(list.choices.size(), engine::recorded::PLAYER_RANKS.size());
    remember(memory, "Gold");
    // Leaving the player list with Gold must not touch the Global rank, though both lists share
    // one memory.
    list = switch_mode(memory, "Gold", true);  // back to Global
    EXPECT_EQ(list.selected, "diamond_legend_1001_plus");
    EXPECT_EQ(rank_caption(list.choices, list.selected), "Diamond + Legend 1001+");
    EXPECT_EQ(list.accessible_name, "Minimum rank for Global Stats");
    list = switch_mode(memory, "diamond_legend_1001_plus", false);
    EXPECT_EQ(rank_caption(list.choices, list.selected), "Gold");
    // A remembered key the list lacks selects its first item.
    memory.global_rank = "legend";
    // Only the player's rank is stored by this call, so the unusable Global key set above is still
    // there when the list is built.
    EXPECT_EQ(switch_mode(memory, "Gold", true).selected, "bronze_platinum");
}

TEST(GlobalLedgerView, PlayerRanksPeriodsAndFormat) {
    // The records probe the position check from both sides: 1 and 100 are the ends of the top 100,
    // 0 and 101 lie just outside, and text, a boolean and a missing position do not count as one.
    // Diamond at 50 has a fitting number but the wrong rank. The last two vary the date and the
    // format.
    const PlayerSource player{"player:1001", "You",
                              {ledger_record("1", "Legend", Value(1)), ledger_record("2", "Legend", Value(100)),
                               ledger_record("3", "Legend", Value(0)), ledger_record("4", "Legend", Value(101)),
                               ledger_record("5", "Legend", Value("5")), ledger_record("6", "Legend", Value(true)),
                               ledger_record("7", "Diamond", Value(50)), ledger_record("8", "Unknown", Value()),
                               ledger_record("9", "Legend", Value(7), "2026-04-21"),
                               ledger_record("10", "Legend", Value(8), "2026-04-23", "Wild")}};
    AffinityCache cache;
    struct Case {
        std::string rank;
        std::string window;
        std::int64_t games;
    };
    // Record 10 is Wild and drops out everywhere, leaving 9 for "all". Of these, "top100" keeps 1,
    // 2 and 9, and "Legend" drops 7 and 8 to give 7. In "24h" record 9 is too old as well, so
    // "all" falls to 8 and "top100" to 2.
    for (const Case& c : std::vector<Case>{{"top100", "expansion", 3},
                                           {"all", "expansion", 9},
                                           {"Legend", "expansion", 7},
                                           {"Unknown", "expansion", 0},  // no such choice
                                           {"all", "24h", 8},
                                           {"all", "3d", 9},
                                           {"top100", "24h", 2}}) {
        // An empty snapshot is enough here, as a player's rows come from their own records and not
        // from the publication.
        const LedgerView view = ledger_view(Value::map({}), {player.key, c.rank, c.window}, &player,
                                            LEDGER_TEST_TODAY, cache);
        EXPECT_EQ(ledger_games(view.rows), c.games) << c.rank << " " << c.window;
        EXPECT_FALSE(view.global);
        EXPECT_FALSE(view.published_enabled);
    }
    const LedgerView today = ledger_view(Value::map({}), {player.key, "all", "24h"}, &player, LEDGER_TEST_TODAY, cache);
    EXPECT_EQ(today.period_labels, (std::array<std::string, 3>{"Today", "Last 3 days", "All recorded history"}));
    EXPECT_EQ(today.summary, "You \u00b7 Today \u00b7 8 recorded games \u00b7 Standard \u00b7 All ranks");
    EXPECT_TRUE(today.personal_affinities.has_value());
    EXPECT_TRUE(today.published_affinities.empty());
    EXPECT_EQ(today.source_model.refresh_caption, "Refresh player statistics");
    // An unknown player source shows no rows.
    EXPECT_TRUE(ledger_view(Value::map({}), {"player:9", "all", "24h"}, nullptr, LEDGER_TEST_TODAY, cache).rows.empty());
}

TEST(GlobalLedgerView, GlobalCohortsSumTheHigherRanks) {
    const Value& snapshot = ledger_inputs()["global_snapshot"];
    const Value& voting = snapshot["voting"];
    const Value& names = voting["names"];
    const Value& window = voting["counts"]["3d"];
    // The first "a" row of legend_1_100 that is no mirror names the pair.
    std::string deck;
    std::string opponent;
    // If each row is a mirror the loop runs out with equal names, and with no rows both stay
    // blank. The assertion after it stops the test in either case, since the two branches of
    // hand_sum need two different names.
    for (const Value& row : window["legend_1_100"]["a"].items()) {
        deck = names[player_id_text(row.at(0))].as_string();
        opponent = names[player_id_text(row.at(1))].as_string();
        if (deck != opponent) break;
    }
    ASSERT_NE(deck, opponent);
    // Adds a pair straight from the raw "a" rows. A row stored from the opponent's side is turned
    // round first: (deck, opponent, 10, 4) and (opponent, deck, 3, 5) together give 15-7.
    auto hand_sum = [&](std::initializer_list<const char*> cohorts) {
        std::pair<std::int64_t, std::int64_t> total{0, 0};
        for (const char* cohort : cohorts) {
            for (const Value& row : window[cohort]["a"].items()) {
                const std::string pilot = names[player_id_text(row.at(0))].as_string();
                const std::string other = names[player_id_text(row.at(1))].as_string();
                if (pilot == deck && other == opponent) {
                    total.first += row.at(2).as_int();
                    total.second += row.at(3).as_int();
                } else if (pilot == opponent && other == deck) {
                    total.first += row.at(3).as_int();
                    total.second += row.at(2).as_int();
                }
            }
        }
        return total;
    };
    AffinityCache cache;
    // Both return statements must deduce the same pair type, so the 0-0 for a missing pair spells
    // out std::int64_t.
    auto pair_of = [&](const std::string& rank) {
        const LedgerView view = ledger_view(snapshot, {"global", rank, "3d"}, nullptr, LEDGER_TEST_TODAY, cache);
        for (const engine::ArchetypeResultRow& row : view.rows) {
            if (row.deck == deck && row.opponent == opponent) return std::pair{row.wins, row.losses};
        }
        return std::pair<std::int64_t, std::int64_t>{0, 0};
    };
    // A Global rank is a lower bound: "top300" takes legend_101_300 and the cohort above it, and
    // "bronze_platinum", the lowest, takes all five.
    EXPECT_EQ(pair_of("top300"), hand_sum({"legend_101_300", "legend_1_100"}));
    EXPECT_EQ(pair_of("bronze_platinum"), hand_sum({"bronze_platinum", "diamond_legend_1001_plus", "legend_301_1000",
                                                    "legend_101_300", "legend_1_100"}));
}

TEST(GlobalLedgerView, GlobalSummaryListsBadgesAndEmptyStates) {
    const Value& snapshot = ledger_inputs()["global_snapshot"];
    AffinityCache cache;
    const LedgerView view = ledger_view(snapshot, {"global", "top1000", "3d"}, nullptr, LEDGER_TEST_TODAY, cache);
    // Guards the row comparison below, which two empty results would also satisfy.
    ASSERT_FALSE(view.rows.empty());
    EXPECT_EQ(view.rows, engine::global_matchups(snapshot, "top1000", "3d"));
    EXPECT_EQ(view.exact_lists, engine::global_deck_matchups(snapshot, "top1000", "3d"));
    EXPECT_EQ(view.catalog.size(), snapshot["voting"]["names"].size());
    EXPECT_EQ(view.period_labels, (std::array<std::string, 3>{"Last 24 hours", "Last 3 days", "Expansion"}));
    EXPECT_TRUE(view.published_enabled);
    EXPECT_FALSE(view.personal_affinities.has_value());
    EXPECT_FALSE(view.published_affinities.empty());
    EXPECT_EQ(view.source_model.refresh_caption, "Refresh Global");
    EXPECT_EQ(view.summary, "Global v41 \u00b7 Top 1000 Legend \u00b7 Last 3 days \u00b7 " +
                                thousands(ledger_games(view.rows)) + " directed results \u00b7 " +
                                thousands(static_cast<std::int64_t>(view.rows.size())) + " matchups");

    // The allocation is computed once per snapshot object and day.
    EXPECT_EQ(cache.computations(), 1);
    (void)ledger_view(snapshot, {"global", "top100", "24h"}, nullptr, LEDGER_TEST_TODAY, cache);
    const PlayerSource you{"player:1001", "You", ledger_items(ledger_inputs()["personal"])};
    const LedgerView own = ledger_view(snapshot, {you.key, "all", "expansion"}, &you, LEDGER_TEST_TODAY, cache);
    // Neither the other rank and window nor the switch to a player source needed a new
    // computation, so neither belongs to what the cache compares.
    EXPECT_EQ(cache.computations(), 1);
    EXPECT_FALSE(own.rows.empty());
    EXPECT_TRUE(own.published_affinities.empty());
    (void)ledger_view(snapshot, {"global", "top100", "24h"}, nullptr, LEDGER_TEST_TODAY + std::chrono::days(1), cache);
    // The same snapshot on the next day is computed afresh, since the day is part of what the
    // cache compares.
    EXPECT_EQ(cache.computations(), 2);

    const std::string empty_text =
        "No Global results for this rank and period. Refresh Global to load the current publication.";
    // Names and counts are the good ones, so the unknown layout name alone must empty the view.
    Value other_layout = Value::map({{"data_version", 41},
                                     {"voting", Value::map({{"rank_cohorts", "nine"},
                                                            {"names", snapshot["voting"]["names"]},
                                                            {"counts", snapshot["voting"]["counts"]}})}});
    Value no_window = Value::map({{"voting", Value::map({{"rank_cohorts", "five-v1"},
                                                         {"names", snapshot["voting"]["names"]},
                                                         {"counts", Value::map({})}})}});
    for (const Value& bad : {Value::map({}), other_layout, no_window}) {
        const LedgerView none = ledger_view(bad, {"global", "top1000", "3d"}, nullptr, LEDGER_TEST_TODAY, cache);
        EXPECT_TRUE(none.rows.empty());
        EXPECT_TRUE(none.exact_lists.empty());
        EXPECT_EQ(none.summary, empty_text);
    }
}

// A voting payload of one archetype with published decks of the populations.
Value ledger_catalog_snapshot(const std::vector<Value>& populations) {
    Value::Items decks;
    for (std::size_t i = 0; i < populations.size(); ++i) {
        // Only the first byte differs, 1 for the first deck and 2 for the second, so each deck
        // gets its own identity. ledger_mask_identity builds the same bytes and has to be changed
        // together with this.
        std::string mask(8, '\0');
        mask[0] = static_cast<char>(1 + i);
        decks.push_back(Value::list({Value(static_cast<std::int64_t>(10 + i)), Value(3), Value(base64_encode(mask)),
                                     populations[i]}));
    }
    // A deck of another archetype never counts.
    decks.push_back(Value::list({Value(99), Value(4), Value(base64_encode(std::string(8, '\x7f'))), Value("x")}));
    // Names and decks are all a catalog request needs here; there are no counts and no layout. The
    // deck of archetype 4 has an unreadable population, which would stop each request if the rows
    // of other archetypes were read.
    return Value::map({{"voting", Value::map({{"names", Value::map({{"3", "Tempo Mage"}, {"4", "Big Druid"}})},
                                              {"decks", Value::list(std::move(decks))}})}});
}

std::string ledger_mask_identity(std::size_t index) {
    std::string mask(8, '\0');
    mask[0] = static_cast<char>(1 + index);
    return engine::deck_identity(base64_encode(mask));
}

TEST(GlobalLedgerCatalogRequest, LabelsNumberDecksByPopulation) {
    const std::string first = ledger_mask_identity(0);
    const std::string second = ledger_mask_identity(1);
    // The tie-break between equal populations, worked out from the keys so that the test does not
    // depend on how they happen to sort. Both operands are named strings, so the reference stays
    // valid.
    const std::string& lower = engine::exact_list_key(first) < engine::exact_list_key(second) ? first : second;
    struct Case {
        std::vector<Value> populations;
        std::string label;
        // A null Value differs from nothing: it is a request for the archetype without a
        // particular list.
        std::optional<Value> identity;  // nothing: no request
    };
    // Decks are numbered by falling population, so of 40 and 90 the second deck is #1 and the
    // first #2; "90" as text is read as the number. A blank label asks for no list. With two decks
    // #3 does not exist. A population of true stops the request, and so does "x", even with a
    // blank label.
    const std::vector<Case> cases{
        {{Value(40), Value(90)}, "Tempo Mage \u00b7 #1", Value(second)},
        {{Value(40), Value(90)}, "Tempo Mage \u00b7 #2", Value(first)},
        {{Value(40), Value("90")}, "Tempo Mage \u00b7 #1", Value(second)},
        {{Value(50), Value(50)}, "Tempo Mage \u00b7 #1", Value(lower)},
        {{Value(40), Value(90)}, "", Value()},
        {{Value(40), Value(90)}, "Tempo Mage \u00b7 #3", std::nullopt},
        {{Value(40), Value("x")}, "", std::nullopt},
        {{Value(40), Value(true)}, "Tempo Mage \u00b7 #1", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Value> request =
            catalog_request(ledger_catalog_snapshot(c.populations), "Tempo Mage", c.label, "top300", "24h");
        // Has to stop the test on a mismatch: a request where none is expected would dereference
        // an empty optional below.
        ASSERT_EQ(request.has_value(), c.identity.has_value()) << c.label;
        if (!request) continue;
        EXPECT_EQ(*request, Value::map({{"archetype", "Tempo Mage"},
                                        {"deck_identity", *c.identity},
                                        {"rank", "top300"},
                                        {"window", "24h"}}))
            << c.label;
    }
    // The labels are those of the Global exact lists.
    const Value& snapshot = ledger_inputs()["global_snapshot"];
    const engine::ExactListResults lists = engine::global_deck_matchups(snapshot, "top1000", "3d");
    ASSERT_FALSE(lists.empty());
    // One archetype is enough to show that the labels produced there are found again by
    // catalog_request. The binding refers into lists, which outlives the loop.
    const auto& [archetype, decks] = lists.entries().front();
    for (const engine::ExactListRows& deck : decks) {
        const std::optional<Value> request = catalog_request(snapshot, archetype, deck.label, "top1000", "3d");
        ASSERT_TRUE(request.has_value()) << deck.label;
        EXPECT_TRUE((*request)["deck_identity"].is_string());
    }
}

TEST(GlobalLedgerComparison, ThreeWindowsOfOnePair) {
    const Value& snapshot = ledger_inputs()["global_snapshot"];
    // Copied out of the returned rows, which are gone after this statement. front() needs at least
    // one row.
    const engine::ArchetypeResultRow pair = engine::global_matchups(snapshot, "top300", "expansion").front();
    const std::vector<history::RecordedTimelinePoint> points =
        window_comparison(snapshot, "top300", pair.deck, pair.opponent);
    ASSERT_EQ(points.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].label, COMPARISON_LABELS[i]);
        // Starts at 0-0 and is overwritten only if the window has the pair, so a window without
        // games must still give a labelled point.
        history::RecordedTimelinePoint expected{points[i].label, 0, 0};
        for (const auto& row : engine::global_matchups(snapshot, "top300", engine::recorded::GLOBAL_WINDOWS[i].key)) {
            if (row.deck == pair.deck && row.opponent == pair.opponent) expected = {points[i].label, row.wins, row.losses};
        }
        EXPECT_EQ(points[i], expected);
    }
    EXPECT_EQ(points[2].wins, pair.wins);
    for (const history::RecordedTimelinePoint& point : window_comparison(snapshot, "top300", "Nobody", pair.opponent)) {
        EXPECT_EQ(point.wins, 0);
        EXPECT_EQ(point.losses, 0);
    }

    // The windows' rows read once give every pair the same comparison; a
    // rank outside the list gives no rows and no points.
    const std::optional<WindowRows> rows = comparison_rows(snapshot, "top300");
    ASSERT_TRUE(rows.has_value());
    for (const auto& row : engine::global_matchups(snapshot, "top300", "3d")) {
        EXPECT_EQ(window_comparison(rows, row.deck, row.opponent),
                  window_comparison(snapshot, "top300", row.deck, row.opponent))
            << row.deck << " vs " << row.opponent;
    }
    EXPECT_EQ(window_comparison(rows, "Nobody", pair.opponent), window_comparison(snapshot, "top300", "Nobody", pair.opponent));
    EXPECT_FALSE(comparison_rows(snapshot, "nope").has_value());
    // An empty optional may be passed straight on. An unknown rank gives no points at all, unlike
    // an unknown pair, which keeps its points at 0-0.
    EXPECT_TRUE(window_comparison(comparison_rows(snapshot, "nope"), pair.deck, pair.opponent).empty());
    EXPECT_TRUE(window_comparison(snapshot, "nope", pair.deck, pair.opponent).empty());
}

}  // namespace
}  // namespace lorvane::catalog
