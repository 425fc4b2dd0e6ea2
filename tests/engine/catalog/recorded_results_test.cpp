// Recorded results: the Global counts of the five-v1 cohorts over a minimum
// rank and window, and one player's stored records per deck and opponent.
#include "engine/catalog/recorded_results.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace lorvane::engine {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;
// A fixed "today" keeps the day windows below the same whenever the tests run.
const sys_days RECORDED_RESULTS_TODAY{year_month_day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{23}}};

// The arguments are pieces of JSON text pasted into the snapshot, so a text value needs its own
// quotes, as in the default cohorts, and "null" becomes a JSON null. Only archetypes 1 and 2 have
// names; any other index in a test is an unknown one.
Value recorded_results_snapshot(std::string_view counts_json, std::string_view cohorts = "\"five-v1\"",
               std::string_view decks_json = "[]") {
    return Value::map({{"voting", parse_json(std::string(R"({"rank_cohorts": )") + std::string(cohorts) +
                                             R"(, "names": {"1": "Aggro Rogue", "2": "Big Druid"}, "counts": )" +
                                             std::string(counts_json) + R"(, "decks": )" + std::string(decks_json) +
                                             "}")}});
}

// The window of the example: three cohorts, one row a Boolean.
const char* const EXAMPLE = R"({"3d": {
    "legend_1_100": {"a": [[1, 2, 6, 4]], "d": []},
    "legend_101_300": {"a": [[1, 2, 1, 1], [2, 2, 3, 3], [1, 2, true, 1]], "d": []},
    "bronze_platinum": {"a": [[1, 2, 5, 5]], "d": []}}})";

// The four fields that most tests compare. The remaining fields of a result row are checked where
// they matter.
struct Expected {
    std::string deck;
    std::string opponent;
    std::int64_t wins;
    std::int64_t losses;
};

// Keeps the order of the rows, so comparing the result checks sorting too.
std::vector<Expected> simple(const ResultRows& rows) {
    std::vector<Expected> out;
    for (const ArchetypeResultRow& row : rows) out.push_back({row.deck, row.opponent, row.wins, row.losses});
    return out;
}

// Lets vectors of `Expected` be compared with EXPECT_EQ.
bool operator==(const Expected& a, const Expected& b) {
    return a.deck == b.deck && a.opponent == b.opponent && a.wins == b.wins && a.losses == b.losses;
}

// GoogleTest finds this function by its name and parameter types and uses it to print a failed
// comparison as, say, "Aggro Rogue vs Big Druid 7-5".
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.deck << " vs " << e.opponent << " " << e.wins << "-" << e.losses;
}

TEST(RecordedResults, GlobalMatchupsSumTheCohortsFromTheRankUpward) {
    const Value snap = recorded_results_snapshot(EXAMPLE);
    const ResultRows top300 = global_matchups(snap, "top300", "3d");
    // The pair sums 6-4 from the first cohort and 1-1 from the second to 7-5, and the other side
    // is the same games turned round, 5-7. The mirror match is not turned round, so it stays 3-3.
    // The Boolean row adds nothing, and bronze_platinum lies below the asked rank.
    EXPECT_EQ(simple(top300), (std::vector<Expected>{{"Aggro Rogue", "Big Druid", 7, 5},
                                                     {"Big Druid", "Aggro Rogue", 5, 7},
                                                     {"Big Druid", "Big Druid", 3, 3}}));
    // 7 wins in 12 games.
    EXPECT_EQ(top300[0].winrate(), 0.5833333333333334);
    EXPECT_EQ(top300[0].to_value()["games"], Value(12));
    // Starting from the lowest rank brings in the 5-5 of bronze_platinum as well, so 7-5 becomes
    // 12-10.
    EXPECT_EQ(simple(global_matchups(snap, "bronze_platinum", "3d")),
              (std::vector<Expected>{{"Aggro Rogue", "Big Druid", 12, 10},
                                     {"Big Druid", "Aggro Rogue", 10, 12},
                                     {"Big Druid", "Big Druid", 3, 3}}));
    // legend_301_1000 is missing from the window: top1000 answers from the rest.
    EXPECT_EQ(simple(global_matchups(snap, "top1000", "3d")), simple(top300));
    // A known window that the snapshot does not hold gives no rows; it is not an error.
    EXPECT_TRUE(global_matchups(snap, "top300", "24h").empty());
}

TEST(RecordedResults, GlobalMatchupsKeysAndLayouts) {
    const Value snap = recorded_results_snapshot(EXAMPLE);
    // Each pair has one good half, so the rank and the window are checked separately.
    for (auto [rank, window] : std::vector<std::pair<std::string, std::string>>{{"legend", "3d"}, {"top100", "7d"}}) {
        // Written as try and catch because the message is checked as well as the type. Reaching
        // ADD_FAILURE means that nothing was thrown.
        try {
            (void)global_matchups(snap, rank, window);
            ADD_FAILURE() << rank << " " << window;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), "Unknown Global rank or window");
        }
    }
    // Counts are ignored unless the snapshot names its cohort layout, even if the rows themselves
    // are well formed.
    EXPECT_TRUE(global_matchups(recorded_results_snapshot(EXAMPLE, "null"), "top300", "3d").empty());
    EXPECT_TRUE(global_matchups(Value::map({}), "top300", "3d").empty());
}

TEST(RecordedResults, MalformedCountRowsAreSkipped) {
    // In order, the rows are too short, have a double, have a negative count, hold no games and
    // name an unknown archetype. Then comes the one good row, 2-1, followed by the overflowing row
    // and a Boolean. None of them may stop the rows after it.
    const Value snap = recorded_results_snapshot(R"({"3d": {"legend_1_100": {"a": [
        [1, 2], [1, 2, 1.0, 1], [1, 2, -1, 3], [1, 2, 0, 0], [1, 9, 1, 1], ["1", "2", 2, 1],
        [1, 2, 9223372036854775807, 0], [1, 2, 1, false]], "d": []}}})");
    // The string indexes read as their text; the row that would overflow the
    // pair's total is skipped instead of wrapping.
    EXPECT_EQ(simple(global_matchups(snap, "top100", "3d")),
              (std::vector<Expected>{{"Aggro Rogue", "Big Druid", 2, 1}, {"Big Druid", "Aggro Rogue", 1, 2}}));
    const Value big = recorded_results_snapshot(R"({"3d": {"legend_1_100": {"a": [
        [1, 2, 9223372036854775806, 0], [1, 2, 2, 0], [2, 1, 1, 0]], "d": []}}})");
    // The second row would push the wins past the 64-bit maximum and is left out whole. The third
    // is a win for the other side, so it adds one loss to this pair. Wins and losses together now
    // equal the maximum exactly, and the row is still accepted.
    EXPECT_EQ(simple(global_matchups(big, "top100", "3d")),
              (std::vector<Expected>{{"Aggro Rogue", "Big Druid", 9223372036854775806, 1},
                                     {"Big Druid", "Aggro Rogue", 1, 9223372036854775806}}));
}

TEST(RecordedResults, GlobalDeckMatchupsListEveryPublishedList) {
    const char* decks = R"([[10, 1, "AQID", 30], [11, 1, "AgM=", 20], [12, 2, "CQA=", 5]])";
    // A row of "d" holds deck id, opponent archetype, wins and losses. Deck 99 is not published
    // and opponent 7 has no name, so both rows drop out, as does the Boolean one.
    const Value snap = recorded_results_snapshot(R"({"3d": {
        "legend_1_100": {"a": [], "d": [[10, 2, 4, 1], [10, 1, 1, 1], [99, 2, 1, 1], [10, 7, 1, 1]]},
        "legend_101_300": {"a": [], "d": [[10, 2, 1, 1], [10, 2, true, 1]]}}})",
                                "\"five-v1\"", decks);
    const ExactListResults results = global_deck_matchups(snap, "top300", "3d");
    ASSERT_EQ(results.size(), 2U);
    const auto* rogue = results.find("Aggro Rogue");
    ASSERT_NE(rogue, nullptr);
    // Both lists are read by index below, so the size has to be settled first.
    ASSERT_EQ(rogue->size(), 2U);
    EXPECT_EQ((*rogue)[0].label, "Aggro Rogue \u00b7 #1");
    // Against Big Druid the two cohorts add 4-1 and 1-1 to 5-2. Rows are seen from the list's side
    // only, so no reversed rows appear as they do for archetypes.
    EXPECT_EQ(simple((*rogue)[0].rows),
              (std::vector<Expected>{{"Aggro Rogue", "Big Druid", 5, 2}, {"Aggro Rogue", "Aggro Rogue", 1, 1}}));
    EXPECT_EQ((*rogue)[1].label, "Aggro Rogue \u00b7 #2");
    // Deck 11 has no games but is still listed, with empty rows, so its label does not depend on
    // the window.
    EXPECT_TRUE((*rogue)[1].rows.empty());
    EXPECT_TRUE(results.find("Big Druid")->at(0).rows.empty());

    // The window "7d" makes `global_matchups` throw, whereas here it gives every published list
    // without rows.
    const ExactListResults outside = global_deck_matchups(snap, "top300", "7d");
    ASSERT_EQ(outside.size(), 2U);
    EXPECT_EQ(outside.find("Aggro Rogue")->size(), 2U);
    for (const auto& [name, lists] : outside.entries()) {
        for (const ExactListRows& list : lists) EXPECT_TRUE(list.rows.empty()) << list.label;
    }
    // An unknown rank does not throw here either, but it returns no lists at all, and neither does
    // a snapshot without a cohort layout.
    EXPECT_TRUE(global_deck_matchups(snap, "legend", "3d").empty());
    EXPECT_TRUE(global_deck_matchups(recorded_results_snapshot("{}", "null", decks), "top300", "3d").empty());
}

// An imported record that counts as recorded evidence.
MutableValue record(std::string id, std::string deck, std::string opponent, int wins, int losses,
                    std::string played_at = "2026-04-23") {
    // Returned thawed so that `with` can change members before freezing. The result follows from
    // wins > losses, so a 1-1 or 0-0 record is stored as LOST, while its counts stay as given.
    return thaw(Value::map({{"author_id", "me"},
                            {"id", std::move(id)},
                            {"source", "hdt"},
                            {"deck", std::move(deck)},
                            {"opponent", std::move(opponent)},
                            {"wins", wins},
                            {"losses", losses},
                            {"result", wins > losses ? "WON" : "LOST"},
                            {"patch", "31.2"},
                            {"format", "Standard"},
                            {"rank", "Diamond"},
                            {"played_at", std::move(played_at)},
                            {"own_mask", "0102"},
                            {"own_class", "ROGUE"},
                            {"own_archetype_id", 4},
                            {"card_universe_version", 7}}));
}

// Replaces members that exist and adds those that do not, such as `legend_rank`. The record is
// taken by value, so no change reaches another test's record.
Value with(MutableValue record, std::initializer_list<Value::Entry> changes) {
    for (const auto& [key, value] : changes) record[key] = thaw(value);
    return freeze(std::move(record));
}

// A record with the default members, frozen for use as it is.
Value plain(std::string id, std::string deck, std::string opponent, int wins, int losses,
            std::string played_at = "2026-04-23") {
    return freeze(record(std::move(id), std::move(deck), std::move(opponent), wins, losses, std::move(played_at)));
}

// A capture classified here, `kind` on the opponent's side.
Value captured(std::string id, std::string opponent, std::string_view kind, int wins, int losses) {
    // `opponent` is copied here and not moved, because the classification further down needs the
    // same name and the order in which the two arguments are evaluated is not fixed.
    return with(record(std::move(id), "Aggro Rogue", opponent, wins, losses),
                {{"source", "mask-v2"},
                 {"local_classification",
                  Value::map({{"own", Value::map({{"kind", "real"}, {"name", "Aggro Rogue"}})},
                              {"opponent", Value::map({{"kind", kind}, {"name", opponent}})}})}});
}

TEST(RecordedResults, PersonalAggregate) {
    // An empty patch or format and days 0 switch the matching filter off. `name` is printed when a
    // case fails.
    struct Case {
        std::string name;
        std::vector<Value> records;
        std::string patch;
        std::string format;
        std::int64_t days;
        std::vector<Expected> rows;
    };
    // Repeats are settled before the filters: the first record of an author and id holds that pair
    // even if its format then excludes it, but a deleted or duplicate record never takes it. Rows
    // are not turned round as Global ones are, so the merge case shows Big Druid's own 0-1 as a
    // separate row. The days 1 case also leaves out a record dated after today.
    const std::vector<Case> cases{
        {"one author and id counts once",
         {plain("1", "Aggro Rogue", "Big Druid", 2, 1), plain("1", "Aggro Rogue", "Big Druid", 2, 1)},
         "", "", 0, {{"Aggro Rogue", "Big Druid", 2, 1}}},
        {"another author's record of the same id counts",
         {plain("1", "Aggro Rogue", "Big Druid", 2, 1),
          with(record("1", "Aggro Rogue", "Big Druid", 1, 0), {{"author_id", "friend"}})},
         "", "", 0, {{"Aggro Rogue", "Big Druid", 3, 1}}},
        {"a capture against an unidentified deck counts as Unknown",
         {with(record("1", "Aggro Rogue", "Unidentified Deck", 1, 0), {{"source", "mask-v2"}})},
         "", "", 0, {{"Aggro Rogue", "Unknown", 1, 0}}},
        {"a capture without evidence or own result does not count",
         {with(record("1", "Aggro Rogue", "Big Druid", 1, 0), {{"source", "mask-v2"}})}, "", "", 0, {}},
        {"days 1 keeps today",
         {plain("1", "Aggro Rogue", "Big Druid", 1, 0), plain("2", "Aggro Rogue", "Big Druid", 0, 1, "2026-04-22"),
          plain("3", "Aggro Rogue", "Big Druid", 0, 1, "2026-04-24")},
         "", "", 1, {{"Aggro Rogue", "Big Druid", 1, 0}}},
        {"days 3 keeps today and the two days before",
         {plain("1", "Aggro Rogue", "Big Druid", 1, 0), plain("2", "Aggro Rogue", "Big Druid", 0, 1, "2026-04-21"),
          plain("3", "Aggro Rogue", "Big Druid", 0, 1, "2026-04-20")},
         "", "", 3, {{"Aggro Rogue", "Big Druid", 1, 1}}},
        {"days 0 keeps every day",
         {plain("1", "Aggro Rogue", "Big Druid", 1, 0), plain("2", "Aggro Rogue", "Big Druid", 0, 1, "2020-01-01")},
         "", "", 0, {{"Aggro Rogue", "Big Druid", 1, 1}}},
        {"a tie adds nothing and a pair without games has no row",
         {plain("1", "Aggro Rogue", "Big Druid", 0, 0), plain("2", "Aggro Rogue", "Big Druid", 1, 1),
          plain("3", "Aggro Rogue", "Control Priest", 0, 0)},
         "", "", 0, {{"Aggro Rogue", "Big Druid", 1, 1}}},
        {"names merge by key and show the first written form",
         {plain("1", "aggro  rogue", "Big Druid", 1, 0), plain("2", "Aggro Rogue", "BIG DRUID", 1, 0),
          plain("3", "Big Druid", "AGGRO ROGUE", 0, 1)},
         "", "", 0, {{"aggro  rogue", "Big Druid", 2, 0}, {"Big Druid", "aggro  rogue", 0, 1}}},
        {"the patch compares folded and trimmed; the format exactly",
         {plain("1", "Aggro Rogue", "Big Druid", 1, 0), with(record("2", "Aggro Rogue", "Big Druid", 2, 0), {{"patch", "31.3"}}),
          with(record("3", "Aggro Rogue", "Big Druid", 4, 0), {{"format", "Wild"}})},
         " 31.2 ", "Standard", 0, {{"Aggro Rogue", "Big Druid", 1, 0}}},
        {"only the given patch is trimmed; the record's is folded as stored",
         {with(record("1", "Aggro Rogue", "Big Druid", 1, 0), {{"patch", " 31.2b"}}),
          with(record("2", "Aggro Rogue", "Big Druid", 2, 0), {{"patch", "31.2b "}}),
          with(record("3", "Aggro Rogue", "Big Druid", 4, 0), {{"patch", "31.2B"}})},
         " 31.2b ", "", 0, {{"Aggro Rogue", "Big Druid", 4, 0}}},
        {"a filtered record still takes its id",
         {with(record("1", "Aggro Rogue", "Big Druid", 4, 0), {{"format", "Wild"}}),
          plain("1", "Aggro Rogue", "Big Druid", 1, 0)},
         "", "Standard", 0, {}},
        {"deleted and duplicate records do not count nor take their id",
         {with(record("1", "Aggro Rogue", "Big Druid", 4, 0), {{"deleted", true}}),
          with(record("2", "Aggro Rogue", "Big Druid", 4, 0), {{"duplicate_of", "9"}}),
          plain("1", "Aggro Rogue", "Big Druid", 1, 0)},
         "", "", 0, {{"Aggro Rogue", "Big Druid", 1, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simple(player_matchups(c.records, c.patch, c.format, "", c.days, RECORDED_RESULTS_TODAY)), c.rows) << c.name;
    }
}

TEST(RecordedResults, ProvisionalAndLocalGamesAreCountedByKind) {
    // The provisional capture gives 2-1, so 3 provisional games; the real one gives 1-0, so 1
    // locally identified game; the imported record's 0-4 belongs to neither kind. The totals still
    // include all three, 3-5.
    const std::vector<Value> records{captured("1", "Big Druid", "provisional", 2, 1),
                                     captured("2", "Big Druid", "real", 1, 0),
                                     plain("3", "Aggro Rogue", "Big Druid", 0, 4)};
    const ResultRows rows = player_matchups(records, "", "", "", 0, RECORDED_RESULTS_TODAY);
    // All three records fall into one row, since the kind of evidence is counted within a row and
    // does not split it.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].wins, 3);
    EXPECT_EQ(rows[0].losses, 5);
    EXPECT_EQ(rows[0].provisional_games, 3);
    EXPECT_EQ(rows[0].locally_identified_games, 1);
    EXPECT_EQ(rows[0].to_value()["provisional_games"], Value(3));
}

TEST(RecordedResults, PlayerDeckMatchupsLabelEachListOfADeck) {
    // Record 4 has an empty mask and cannot belong to a list. Records 2 and 3 differ only in a
    // zero byte at the end, so five records leave two Standard lists.
    const std::vector<Value> records{
        with(record("1", "Aggro Rogue", "Big Druid", 1, 0), {{"own_mask", "0300"}}),
        with(record("2", "Aggro Rogue", "Big Druid", 0, 1), {{"own_mask", "01"}}),
        with(record("3", "Aggro Rogue", "Big Druid", 1, 0), {{"own_mask", "0100"}}),  // the same list as "01"
        with(record("4", "Aggro Rogue", "Big Druid", 1, 0), {{"own_mask", "00"}}),    // no identity
        with(record("5", "Aggro Rogue", "Big Druid", 1, 0), {{"own_mask", "05"}, {"format", "Wild"}}),
    };
    const std::vector<PlayerDeckGroup> groups = player_deck_groups(records);
    ASSERT_EQ(groups.size(), 2U);  // the Wild-only list has no Standard row
    // The groups come in the order of their identities, not in the order of the records.
    EXPECT_LT(groups[0].identity, groups[1].identity);
    const ExactListResults lists = player_deck_matchups(records, "", 0, RECORDED_RESULTS_TODAY);
    ASSERT_EQ(lists.size(), 1U);
    // Refers into `lists`, so `lists` has to outlive it.
    const auto& rogue = *lists.find("Aggro Rogue");
    ASSERT_EQ(rogue.size(), 2U);
    EXPECT_EQ(rogue[0].label, "Aggro Rogue \u00b7 #1");
    EXPECT_EQ(rogue[1].label, "Aggro Rogue \u00b7 #2");
    // Records 1, 2 and 3 give one game each. The record without an identity and the Wild one must
    // not show up in this sum.
    std::int64_t games = 0;
    for (const ExactListRows& list : rogue) {
        for (const ArchetypeResultRow& row : list.rows) games += row.games();
    }
    EXPECT_EQ(games, 3);
    // A rank filter keeps the labels with empty rows.
    const ExactListResults legend = player_deck_matchups(records, "Legend", 0, RECORDED_RESULTS_TODAY);
    // The records are all Diamond, so Legend leaves no game, but both lists must remain.
    ASSERT_EQ(legend.find("Aggro Rogue")->size(), 2U);
    EXPECT_TRUE(legend.find("Aggro Rogue")->at(0).rows.empty());
}

TEST(RecordedResults, LedgerPersonalMode) {
    // A window becomes a number of days, with 0 for no limit. An unknown window throws instead of
    // falling back to every day.
    EXPECT_EQ(ledger_days("24h"), 1);
    EXPECT_EQ(ledger_days("3d"), 3);
    EXPECT_EQ(ledger_days("expansion"), 0);
    EXPECT_THROW((void)ledger_days("7d"), ValueError);
    // The wins are powers of two, so a sum tells exactly which records were counted: 3 can only be
    // records 1 and 2.
    const std::vector<Value> records{
        with(record("1", "Aggro Rogue", "Big Druid", 1, 0), {{"rank", "Legend"}, {"legend_rank", 250}}),
        with(record("2", "Aggro Rogue", "Big Druid", 2, 0), {{"rank", "Legend"}, {"legend_rank", 301}}),
        with(record("3", "Aggro Rogue", "Big Druid", 4, 0), {{"rank", "Diamond"}, {"legend_rank", 5}}),
        with(record("4", "Aggro Rogue", "Big Druid", 8, 0), {{"rank", "Legend"}}),
        // Positions that are not whole numbers from 1 up never count for a Top key.
        with(record("5", "Aggro Rogue", "Big Druid", 16, 0), {{"rank", "Legend"}, {"legend_rank", 0}}),
        with(record("6", "Aggro Rogue", "Big Druid", 32, 0), {{"rank", "Legend"}, {"legend_rank", -4}}),
        with(record("7", "Aggro Rogue", "Big Druid", 64, 0), {{"rank", "Legend"}, {"legend_rank", "5"}}),
        with(record("8", "Aggro Rogue", "Big Druid", 128, 0), {{"rank", "Legend"}, {"legend_rank", true}}),
        // Another format is out of every ledger row.
        with(record("9", "Aggro Rogue", "Big Druid", 256, 0),
             {{"rank", "Legend"}, {"legend_rank", 7}, {"format", "Wild"}}),
    };
    struct Case {
        std::string rank;
        std::int64_t wins;
    };
    // top300 takes position 250 but not 301, and top1000 takes both. Record 3 has position 5 but
    // is Diamond, so top100 finds nothing. "all" is 1 to 128 added up, 255, without the 256 of the
    // Wild game; Legend is the same without Diamond's 4, so 251.
    for (const Case& c : std::vector<Case>{{"top300", 1}, {"top1000", 3}, {"top100", 0}, {"all", 255},
                                           {"Legend", 251}, {"Diamond", 4}}) {
        std::int64_t wins = 0;
        // The wins are summed over all rows, so the check does not depend on how the records are
        // grouped.
        for (const ArchetypeResultRow& row : ledger_player_matchups(records, c.rank, "expansion", RECORDED_RESULTS_TODAY)) wins += row.wins;
        EXPECT_EQ(wins, c.wins) << c.rank;
    }
    // The Top filter alone, as the exact lists receive it.
    EXPECT_EQ(ledger_player_records(records, "top1000").size(), 3U);
    EXPECT_EQ(ledger_player_records(records, "top100").size(), 1U);  // the Wild game at 7
    // A rank that is not a Top key passes the records through unchanged, even though none of them
    // is Gold.
    EXPECT_EQ(ledger_player_records(records, "Gold").size(), records.size());
    // "all" and the Top keys give an empty rank filter: the first wants no filter, and the Top
    // keys are handled by `ledger_player_records`. Other ranks are handed on by name.
    EXPECT_EQ(ledger_rank_filter("all"), "");
    EXPECT_EQ(ledger_rank_filter("top300"), "");
    EXPECT_EQ(ledger_rank_filter("Gold"), "Gold");
}

TEST(RecordedResults, Tables) {
    // The captions are shown text, so the dash in the first one is fixed here as well.
    EXPECT_EQ(recorded::GLOBAL_RANKS[0].caption, "Bronze\u2013Platinum");
    EXPECT_EQ(recorded::GLOBAL_WINDOWS[0].caption, "Last 24 hours");
    // A display rank covers its own cohort and all above it, so the number shrinks as the rank
    // rises: 5, 4, then 3 for top1000.
    EXPECT_EQ(display_rank_cohorts("bronze_platinum").size(), 5U);
    EXPECT_EQ(display_rank_cohorts("diamond_legend_1001_plus").size(), 4U);
    EXPECT_EQ(display_rank_cohorts("top1000").size(), 3U);
    EXPECT_EQ(display_rank_cohorts("top100").front(), "legend_1_100");
    // The same key that `global_matchups` rejects above.
    EXPECT_THROW((void)display_rank_cohorts("legend"), ValueError);
}

}  // namespace
}  // namespace lorvane::engine
