// The Global decks filters (tables, reading saved values, the stored text
// on a real account file) and the page's decisions over a real publication:
// filtering, summaries, published identities, pending navigation and the
// legend beside the record wheel.
#include "features/catalog/global_decks/global_decks_filters.h"
#include "features/catalog/global_decks/global_decks_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/catalog/deck_groups.h"
#include "features/catalog/global_decks_sample.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::catalog {
namespace {

namespace sample = lorvane::test::global_decks_sample;

// The defaults are the same rank and period as the default filters. Changing the period changes
// which lists have games and so which ones appear in a group, which the navigation test relies on.
Value sample_groups(std::string_view rank = "diamond_legend_1001_plus", std::string_view period = "3d") {
    return engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(), sample::sample_metadata(),
                                      sample::sample_heroes(), rank, period);
}

// Collects only the visible texts, in table order. The keys that are stored and compared are
// checked separately.
std::vector<std::string> captions(const std::vector<GlobalDecksFilterItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.caption);
    return out;
}

TEST(GlobalDecksFilters, TablesAndSavedValues) {
    EXPECT_EQ(captions(global_decks_rank_items()),
              (std::vector<std::string>{"Bronze\u2013Platinum+", "Diamond + Legend 1001+", "Top 1000 Legend",
                                        "Top 300 Legend", "Top 100 Legend"}));
    EXPECT_EQ(global_decks_rank_items().back().key, "top100");
    EXPECT_EQ(captions(global_decks_period_items()),
              (std::vector<std::string>{"Last 24 hours", "Last 3 days", "Since expansion"}));
    const auto& classes = global_decks_class_items();
    // There are eleven classes plus the entry for all of them, which comes first. Its key is the
    // lower-case "all", while the class keys are upper case.
    ASSERT_EQ(classes.size(), 12U);
    EXPECT_EQ(classes.front(), (GlobalDecksFilterItem{"All classes", "all"}));
    EXPECT_EQ(classes[1], (GlobalDecksFilterItem{"Death Knight", "DEATHKNIGHT"}));
    EXPECT_EQ(classes.back(), (GlobalDecksFilterItem{"Warrior", "WARRIOR"}));

    const GlobalDecksFilters defaults{"diamond_legend_1001_plus", "3d", "all"};
    struct Case {
        const char* stored;
        GlobalDecksFilters expected;
    };
    // Fields are found by name, so their order does not matter. A value counts only if it is
    // exactly one of the table's keys: "legend" is no rank key, and "mage" fails because of its
    // case. Anything that is not a map, including a list of pairs, gives the defaults.
    const std::vector<Case> cases{
        {R"({"rank":"top100","period":"3d","class":"all"})", {"top100", "3d", "all"}},
        {R"({"class":"MAGE","period":"expansion","rank":"bronze_platinum"})", {"bronze_platinum", "expansion", "MAGE"}},
        {R"({"rank":"legend"})", defaults},
        {R"({"rank":5,"period":null,"class":"mage"})", defaults},
        {R"([["rank","top100"]])", defaults},
        {"7", defaults},
        {"null", defaults},
        {"{}", defaults},
    };
    for (const Case& c : cases) EXPECT_EQ(read_filters(parse_json(c.stored)), c.expected) << c.stored;
    EXPECT_EQ(read_filters(Value()), defaults);
    // The keys come out as rank, period, class whatever order was read. This writer puts spaces
    // after the separators, unlike the text stored in the account file below.
    EXPECT_EQ(write_json(filters_value({"top100", "3d", "all"})), R"({"rank": "top100", "period": "3d", "class": "all"})");
}

TEST(GlobalDecksFilters, StoredTextOnTheAccountFile) {
    lorvane::test::TempDir dir;
    const std::filesystem::path file = dir.path() / "matches.sqlite3";
    {
        // The inner scope closes the manager before the file is read from outside, so its write is
        // finished and the file is released.
        store::PersistentDataManager manager(file);
        EXPECT_EQ(read_filters(manager.cache(GLOBAL_DECKS_FILTERS_KEY)), default_global_decks_filters());
        (void)manager.cache(GLOBAL_DECKS_FILTERS_KEY, filters_value({"top100", "3d", "all"}));
    }
    // Reading with the sqlite3 program bypasses the store's own code, so the stored text itself is
    // compared. The program has to be on the path, and the key in the query has to equal
    // GLOBAL_DECKS_FILTERS_KEY, or no row is found.
    const lorvane::test::ProcessResult result = lorvane::test::run_process(
        {lorvane::test::program_on_path("sqlite3"), file.string(),
         "SELECT body FROM cache WHERE key = 'global_decks_filters'"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The text is stored without spaces. The line break at the end is added by sqlite3 when it
    // prints the row and is not part of the value.
    EXPECT_EQ(result.out, "{\"rank\":\"top100\",\"period\":\"3d\",\"class\":\"all\"}\n");
    store::PersistentDataManager reopened(file);
    EXPECT_EQ(read_filters(reopened.cache(GLOBAL_DECKS_FILTERS_KEY)), (GlobalDecksFilters{"top100", "3d", "all"}));
}

TEST(GlobalDecksModel, FilteringAndSummaries) {
    const Value groups = sample_groups();
    ASSERT_EQ(groups.size(), 5U);
    const Value all = filter_groups(groups, "all", "");
    EXPECT_EQ(all, groups);
    // The summary counts two things: lists are added up over all groups, while archetypes are the
    // groups themselves, here 5.
    EXPECT_EQ(lists_summary(all), std::to_string(list_count(all)) + " lists \u00b7 5 archetypes");

    const Value mages = filter_groups(groups, "MAGE", "");
    ASSERT_EQ(mages.size(), 1U);
    EXPECT_EQ(mages.at(0)["name"], Value("Jaina Mage"));
    // Trimmed, case-folded containment; the class filter still applies.
    EXPECT_EQ(filter_groups(groups, "all", "  jAINA ").size(), 1U);
    EXPECT_EQ(filter_groups(groups, "all", "a").size(), 5U);
    // Both filters have to hold. The search alone finds the Mage group, but the class filter
    // removes it.
    EXPECT_EQ(filter_groups(groups, "ROGUE", "jaina").size(), 0U);
    EXPECT_EQ(lists_summary(filter_groups(groups, "all", "nothing like it")), "No lists for these filters");
    EXPECT_EQ(lists_summary(Value::list({})), "No lists for these filters");
    // Input that is not a list yields an empty list, so the summary and the selection can be used
    // on it without a check.
    EXPECT_EQ(filter_groups(Value("junk"), "all", ""), Value::list({}));

    // Without the shared universe or the five-v1 layout there are no groups.
    const auto none = [](const Value& payload) {
        // Everything but the payload matches sample_groups, so an empty result can only come from
        // the payload.
        return engine::global_deck_groups(sample::sample_snapshot(payload), sample::sample_registry(),
                                          sample::sample_metadata(), sample::sample_heroes(),
                                          "diamond_legend_1001_plus", "3d");
    };
    // Each call breaks one condition: this one uses another universe, and the next keeps the real
    // universe but changes the layout.
    EXPECT_EQ(lists_summary(none(sample::sample_payload(1))), "No lists for these filters");
    EXPECT_EQ(lists_summary(none(sample::sample_payload(cards::test_support::REAL_UNIVERSE_ID, "four-v1"))),
              "No lists for these filters");

    EXPECT_EQ(show_all_text(7), "Show all 7 lists");
    EXPECT_EQ(stat_line(40, 23, 17), "40 games \u00b7 23 W / 17 L");
    EXPECT_EQ(score_text(0.58333), "58.3%");
}

TEST(GlobalDecksModel, SelectionAfterRebuild) {
    const Value groups = sample_groups();
    const std::string first_leader = choice_identity(groups.at(0)["leader"]);
    // The last choice of the third group cannot be mistaken for the first group's leader, so
    // keeping the selection and falling back to the default give different results.
    const std::string kept = choice_identity(groups.at(2)["choices"].at(groups.at(2)["choices"].size() - 1));
    EXPECT_EQ(selection_after_rebuild(groups, kept), kept);
    EXPECT_EQ(selection_after_rebuild(groups, std::nullopt), first_leader);
    EXPECT_EQ(selection_after_rebuild(groups, std::string("00")), first_leader);
    // A search that keeps only another group moves to its leader.
    const Value only = filter_groups(groups, groups.at(1)["class_name"].as_string(), "");
    EXPECT_EQ(selection_after_rebuild(only, kept), choice_identity(only.at(0)["leader"]));
    // With no groups left there is nothing to select. The old identity must not survive, because
    // no visible list would belong to it.
    EXPECT_EQ(selection_after_rebuild(filter_groups(groups, "all", "zzz"), kept), std::nullopt);
}

TEST(GlobalDecksModel, PublishedIdentities) {
    const Value snapshot = sample::sample_snapshot();
    EXPECT_TRUE(holds_published_identity(snapshot, sample::sample_identity(0, 0)));
    // The whole snapshot is searched, without rank or period. The late list therefore counts as
    // published although the "3d" groups do not contain it, which lets a caller tell a hidden list
    // from an unknown one.
    EXPECT_TRUE(holds_published_identity(snapshot, sample::late_identity()));
    EXPECT_FALSE(holds_published_identity(snapshot, "00"));
    EXPECT_FALSE(holds_published_identity(Value::map({}), sample::sample_identity(0, 0)));
    // Rows of fewer than three fields or without a text mask are skipped.
    const Value odd = Value::map({{"voting", Value::map({{"decks", Value::list({Value::list({1, 2}),
                                                                                 Value::list({1, 2, 3}), Value(4)})}})}});
    // The rows cover three shapes: too few fields, a third field that is a number and not text,
    // and a bare number in place of a row. They are passed over without an exception.
    EXPECT_FALSE(holds_published_identity(odd, sample::sample_identity(0, 0)));

    EXPECT_EQ(navigation_request(Value::list({})), std::nullopt);
    EXPECT_EQ(navigation_request(Value("x")), std::nullopt);
    // A field of the wrong type is dropped by itself: the numeric window becomes empty, while the
    // identity and the rank are kept. Only a request that is not a map is rejected as a whole.
    EXPECT_EQ(navigation_request(parse_json(R"({"deck_identity":"ab","rank":"top100","window":3})")),
              (PendingNavigation{"ab", std::nullopt, "top100", std::nullopt}));
}

TEST(GlobalDecksModel, PendingNavigation) {
    const Value groups = sample_groups();
    // Without games in "3d" the late list is in no group: it stays pending.
    const PendingNavigation late{sample::late_identity(), std::nullopt, std::nullopt, std::nullopt};
    // An empty result means "not found in these groups". It does not fall back to the first group,
    // so the request can be tried again after the groups are rebuilt.
    EXPECT_EQ(navigation_target(groups, late), std::nullopt);
    const Value wide = sample_groups("diamond_legend_1001_plus", "expansion");
    const auto found = navigation_target(wide, late);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(wide.at(found->group)["class_name"], Value("DRUID"));
    EXPECT_EQ(found->identity, sample::late_identity());
    // The target needs the full list exactly when it is neither the leader
    // nor among the best lists.
    const Value& group = wide.at(found->group);
    // Works out from the group itself whether the list is visible at first, so the check below
    // holds whichever place the sample gives the late list.
    bool shown = choice_identity(group["leader"]) == found->identity;
    for (const Value& best : group["best"].items()) shown = shown || choice_identity(best) == found->identity;
    EXPECT_EQ(found->needs_all_lists, !shown);

    // An archetype by name lands on its leader.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Here the index has to match as well as the identity. A leader is shown without opening
        // the full list, so the last field is false.
        const PendingNavigation by_name{std::nullopt, groups.at(i)["name"].as_string(), std::nullopt, std::nullopt};
        EXPECT_EQ(navigation_target(groups, by_name),
                  (NavigationTarget{i, choice_identity(groups.at(i)["leader"]), false}));
    }
    EXPECT_EQ(navigation_target(groups, {std::nullopt, "Nobody's Deck", std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(navigation_target(groups, {}), std::nullopt);
}

TEST(GlobalDecksModel, LegendRows) {
    // The record's weight is the total that shares are taken from, not the sum of the segments.
    // The segments add up to 26, yet 12 games are 12 / 40 = 30%.
    advisor::PlayerWheelModel model;
    model.record = Value::map({{"weight", 40}});
    // The win rate is passed as a Value so that a segment can have none, as the Mage one does.
    const auto segment = [](const char* name, const char* cls, std::int64_t games, Value winrate) {
        return Value::map({{"opponent", name}, {"_deck_class", cls}, {"weight", games}, {"winrate", std::move(winrate)}});
    };
    // 2 of 40 is 5%; 1 of 8 (12.5%) rounds to the even 12.
    model.segments = Value::list({segment("Big Druid", "DRUID", 6, 0.5), segment("Aggro Rogue", "ROGUE", 12, 0.58333),
                                  segment("Arcane Mage", "MAGE", 6, Value()), segment("Cube Hunter", "HUNTER", 2, 1.0)});
    // The rows are sorted by games, most first: 12, 6, 6, 2. The sort has to be stable, or the two
    // segments with 6 games could swap places.
    const auto rows = legend_rows(model);
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].opponent, "Aggro Rogue");
    EXPECT_EQ(rows[0].tooltip, "Aggro Rogue \u00b7 12 of 40 games \u00b7 58.3% recorded win rate");
    EXPECT_EQ(rows[0].share_text, "30%");
    EXPECT_EQ(rows[0].games_text, "12 games");
    EXPECT_EQ(rows[0].class_key, "ROGUE");
    // Equal games keep the model's order.
    EXPECT_EQ(rows[1].opponent, "Big Druid");
    EXPECT_EQ(rows[2].opponent, "Arcane Mage");
    // Without a win rate the tooltip is reduced to the name, and the count of games is left out
    // with it.
    EXPECT_EQ(rows[2].tooltip, "Arcane Mage");
    EXPECT_EQ(rows[3].share_text, "5%");

    model.record = Value::map({{"weight", 8}});
    model.segments = Value::list({segment("Aggro Rogue", "ROGUE", 1, 0.0)});
    EXPECT_EQ(legend_rows(model).front().share_text, "12%");
    EXPECT_TRUE(legend_rows(advisor::PlayerWheelModel{}).empty());
}

}  // namespace
}  // namespace lorvane::catalog
