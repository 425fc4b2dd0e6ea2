/*
 * Checks the functions that turn directory entries and player profiles into the texts, flags and
 * row lists a window shows. Entries go through prepare_fealt_directory, which orders them and
 * attaches profiles; fealt_directory_page then filters and pages them, and
 * fealt_directory_selection describes one player. The book and roster tests start from a profile
 * built by hand and cover its header, deck details, opponent slots and deck lists. Inputs are
 * small JSON texts that differ in the detail under test, and the last test sends a larger sample
 * through the whole path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "features/fealt/directory/fealt_directory_model.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/fealt_sample.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"

namespace lorvane::fealt {
namespace {

Value vm_test_json(const char* text) { return parse_json(text); }

// n players named Player0000 … that pass every filter but the circle.
Value vm_test_players(int n, int fealted = 0) {
    Value::Items out;
    // Positions run from 1 to n in id order, and the first ones are the accepted players:
    // vm_test_players(1234, 7) puts ids 0 to 6 in the circle. The four-digit padding lets a query
    // for one name match a single player.
    for (int i = 0; i < n; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "Player%04d#1", i);
        out.push_back(Value::map({{"id", Value(std::to_string(i))},
                                  {"battle_tag", Value(tag)},
                                  {"status", Value(i < fealted ? "accepted" : "unfealted")},
                                  {"rank_league", Value("LEGEND")},
                                  {"legend_rank", Value(i + 1)}}));
    }
    return Value::list(std::move(out));
}

// Pins the wording itself. Most other tests compare against these constants, so they would not
// notice a changed text.
TEST(FealtViewModel, ConstantsMatchTheirTexts) {
    EXPECT_EQ(PAGE_SIZE, 50);
    EXPECT_EQ(FEALT_ACTION_TOOLTIP, "Fealt player");
    EXPECT_EQ(EMPTY_DIRECTORY_TEXT, "Refresh to discover participating players.");
    EXPECT_EQ(NO_MATCHING_PLAYERS_TEXT, "No players match these filters.");
    EXPECT_EQ(SEASON_RESET_TOOLTIP, "Monthly reset · waiting for a rank from the current season");
    EXPECT_EQ(OWN_BOOK_CAPTION, "Your captain\xE2\x80\x99s book");
    EXPECT_EQ(OPEN_BOOK_CAPTION, "Open captain\xE2\x80\x99s book");
    EXPECT_EQ(INSPECTOR_OWN_CAPTION, "YOUR CAPTAIN\xE2\x80\x99S BOOK");
    EXPECT_EQ(INSPECTOR_CAPTION, "A FEALTED CREW \xC2\xB7 STRONGER VOYAGES");
    EXPECT_EQ(INSPECTOR_NO_HIGHLIGHTS,
              "No archetypes with 20+ games and WR above 50%. Open the player book to explore the rest.");
    EXPECT_EQ(BOOK_PERIOD_TOOLTIP_SUFFIX, " Advisor evidence keeps its separate rolling 3-day window.");
    EXPECT_EQ(DETAILS_RANKING_TOOLTIP,
              "Decks and defeated opponents are ranked by min(games, 50) \xC3\x97 (observed win rate \xE2\x88\x92 50%). "
              "Counts above 50 do not increase the volume multiplier.");
    EXPECT_EQ(COPY_LIST_TOOLTIP, "Copy player\xE2\x80\x99s most played published deck list");
    EXPECT_EQ(NO_LIST_TOOLTIP, "No published card list is available");
    EXPECT_EQ(ABSENT_LIST_NOT_FEALTED, "Fealt this player to download deck lists");
    EXPECT_EQ(ABSENT_LIST_NOT_DOWNLOADED, "Deck list not downloaded · Refresh");
    EXPECT_EQ(ABSENT_LIST_NOT_PUBLISHED, "Card list not published");
}

TEST(FealtDirectoryPageModel, CountsPagingAndEmptyTexts) {
    const FealtDirectoryPage none = fealt_directory_page(Value::list({}));
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.page, 0);
    // The literal is split because a \x escape takes in all hex digits that follow; unsplit, the 0
    // after the dash would become part of the escape.
    EXPECT_EQ(none.count, "0\xE2\x80\x93" "0 of 0 players");
    EXPECT_FALSE(none.previous_enabled);
    EXPECT_FALSE(none.next_enabled);
    EXPECT_TRUE(none.empty);
    // A directory without players asks for a refresh, while one emptied by its filters says so;
    // the query for an unknown name below gets the other text.
    EXPECT_EQ(none.empty_text, EMPTY_DIRECTORY_TEXT);

    const Value many = vm_test_players(1234, 7);
    struct Case {
        std::int64_t page;
        std::int64_t shown;
        const char* count;
        bool previous;
        bool next;
    };
    // 1234 players at 50 a page give pages 0 to 24. Requests outside are clamped, 99 to 24 and -3
    // to 0. The last page starts at 24 * 50 + 1 = 1201. The total has a thousands separator but
    // the two bounds do not.
    for (const Case& c : std::vector<Case>{{0, 0, "1\xE2\x80\x93" "50 of 1,234 players", false, true},
                                           {24, 24, "1201\xE2\x80\x93" "1234 of 1,234 players", true, false},
                                           {99, 24, "1201\xE2\x80\x93" "1234 of 1,234 players", true, false},
                                           {-3, 0, "1\xE2\x80\x93" "50 of 1,234 players", false, true}}) {
        SCOPED_TRACE(c.page);
        const FealtDirectoryPage page = fealt_directory_page(many, {.page = c.page});
        EXPECT_EQ(page.page, c.shown);
        EXPECT_EQ(page.count, c.count);
        EXPECT_EQ(page.previous_enabled, c.previous);
        EXPECT_EQ(page.next_enabled, c.next);
        // The filtered indices and both tooltips cover all pages, so they stay the same whichever
        // page is shown.
        EXPECT_EQ(page.filtered_indices.size(), 1234U);
        EXPECT_EQ(page.discover_tooltip, "1,234 captains");
        EXPECT_EQ(page.circle_tooltip, "7 fealted captains");
    }
    // The remainder after 24 full pages: 1234 - 1200 = 34.
    EXPECT_EQ(fealt_directory_page(many, {.page = 24}).rows.size(), 34U);

    const FealtDirectoryPage fifty = fealt_directory_page(vm_test_players(50));
    EXPECT_EQ(fifty.rows.size(), 50U);
    // Exactly one full page must not offer an empty second one; the 51st player is the first to
    // need it.
    EXPECT_FALSE(fifty.next_enabled);
    const FealtDirectoryPage fifty_one = fealt_directory_page(vm_test_players(51));
    EXPECT_TRUE(fifty_one.next_enabled);
    EXPECT_EQ(fealt_directory_page(vm_test_players(51), {.page = 1}).rows.size(), 1U);
    // Any page size pages without overflow; one below 1 counts as 1.
    const FealtDirectoryPage whole = fealt_directory_page(many, {.page = 5, .page_size = INT64_MAX});
    EXPECT_EQ(whole.rows.size(), 1234U);
    // All players fit on one page of this size, so the requested page 5 is clamped to 0.
    EXPECT_EQ(whole.page, 0);
    EXPECT_FALSE(whole.next_enabled);
    // Size 0 counts as 1, so page 3 holds the fourth player alone.
    EXPECT_EQ(fealt_directory_page(many, {.page = 3, .page_size = 0}).count, "4\xE2\x80\x93" "4 of 1,234 players");
    // Players that are not entries are passed over.
    const Value odd = Value::list({Value(3), Value("x"), vm_test_players(1).at(0)});
    EXPECT_EQ(fealt_directory_page(odd).rows.size(), 1U);
    EXPECT_EQ(directory_players(odd, {}).size(), 1U);

    const FealtDirectoryPage nobody = fealt_directory_page(many, {.query = "nobody by that name", .selected_id = "3"});
    EXPECT_TRUE(nobody.empty);
    EXPECT_EQ(nobody.empty_text, NO_MATCHING_PLAYERS_TEXT);
    // Player 3 does not match the query, so the index falls back to 0 although there are no rows.
    // The empty flag has to be looked at before the index is used.
    EXPECT_EQ(nobody.selected_index, 0);

    // The circle filter keeps ids 0 to 6, so id "5" still sits at index 5 of the filtered rows.
    const FealtDirectoryPage circle = fealt_directory_page(many, {.circle = true, .selected_id = "5"});
    EXPECT_EQ(circle.rows.size(), 7U);
    EXPECT_EQ(circle.selected_index, 5);
    // Spaces around the query and the case of its letters do not matter.
    EXPECT_EQ(fealt_directory_page(many, {.query = "  PLAYER0012 "}).rows.size(), 1U);
}

TEST(FealtDirectoryPageModel, RankAndClassFilters) {
    // Each entry lacks something on purpose: player 2 a Legend position, player 4 a league, and
    // players 5 and 6 differ in whether display_archetypes is present at all.
    const Value players = vm_test_json(R"([
        {"id": "1", "battle_tag": "A#1", "rank_league": "LEGEND", "legend_rank": 80},
        {"id": "2", "battle_tag": "B#1", "rank_league": "LEGEND"},
        {"id": "3", "battle_tag": "C#1", "rank_league": "DIAMOND", "rank_level": 1},
        {"id": "4", "battle_tag": "D#1", "legend_rank": 250},
        {"id": "5", "battle_tag": "E#1", "legend_rank": 900, "display_archetypes": [],
         "archetypes": [{"name": "Zoo", "class_name": "WARLOCK", "games": 30}]},
        {"id": "6", "battle_tag": "F#1", "legend_rank": 950,
         "archetypes": [{"name": "Zoo", "class": "warlock", "games": 30}]}])");
    const auto ids = [&](const FealtDirectoryQuery& query) {
        std::vector<std::string> out;
        for (const FealtDirectoryRow& row : fealt_directory_page(players, query).rows) out.push_back(row.player_id);
        return out;
    };
    // A number keeps Legend players with a position up to it. Position 80 passes; player 2 is
    // Legend but has no position, so no numeric filter lets it in.
    EXPECT_EQ(ids({.rank_filter = Value(100)}), std::vector<std::string>{"1"});
    EXPECT_EQ(ids({.rank_filter = Value(300)}), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(ids({.rank_filter = Value(1000)}), (std::vector<std::string>{"1", "4", "5", "6"}));
    // The text "legend" asks for the league alone. Player 2 now passes, and players 4 to 6 count
    // as Legend by their position although they name no league.
    EXPECT_EQ(ids({.rank_filter = Value("legend")}), (std::vector<std::string>{"1", "2", "4", "5", "6"}));
    // Player 5 has an empty display_archetypes, which is taken as the answer and hides its Zoo
    // deck. Player 6 has no such field, so its archetypes are used, with "class" read like
    // "class_name" and in either case.
    EXPECT_EQ(ids({.class_key = "WARLOCK"}), std::vector<std::string>{"6"});
    EXPECT_EQ(predominant_archetypes(players.at(4)).size(), 0U);
}

TEST(FealtDirectoryPageModel, LabelsRowsAndTooltips) {
    struct LabelCase {
        const char* player;
        const char* label;
        const char* rank;
    };
    // The provider is put before the name unless the name already equals it, so "Orsendi" is not
    // shown twice. The part from # on is cut, and username stands in for a missing battle_tag. A
    // league of UNKNOWN outweighs the position 3 beside it.
    for (const LabelCase& c : std::vector<LabelCase>{
             {R"({"battle_tag": "Orsendi", "fealt_provider": "orsendi", "legend_rank": 1234})", "Orsendi",
              "Legend #1,234"},
             {R"({"battle_tag": "Mira#1", "fealt_provider": "orsendi", "rank_league": "diamond", "rank_level": 5})",
              "Orsendi · Mira", "Diamond 5"},
             {R"({"username": "Käpt'n#2", "rank_league": "LEGEND"})", "Käpt'n", "Legend"},
             {R"({"rank_league": "UNKNOWN", "legend_rank": 3})", "Unknown", "Unknown"},
             {R"({"battle_tag": "Mira#1", "is_self": true, "rank_league": "GOLD"})", "Mira (you)", "Gold"},
         }) {
        const Value player = vm_test_json(c.player);
        EXPECT_EQ(player_label(player), c.label) << c.player;
        EXPECT_EQ(rank_label(player), c.rank) << c.player;
    }

    const Value players = vm_test_json(R"([
        {"id": 1001, "battle_tag": "Mira#1", "is_self": true, "status": "self", "rank_league": "DIAMOND",
         "rank_level": 5, "rank_display_source": "local-observation", "rank_region": "EU",
         "archetypes": [{"name": "Zoo", "class_name": "WARLOCK", "games": 1234, "winrate": 0.618},
                        {"name": "Big Priest", "class_name": "PRIEST", "games": 3}]},
        {"id": "7", "battle_tag": "Bo#2", "status": "accepted", "rank_league": "BRONZE", "rank_level": 10,
         "rank_display_source": "season-reset",
         "display_archetypes": [{"name": "Quest Mage", "class_name": "Mage", "games": 40, "winrate": 0.55}]}])");
    const FealtDirectoryPage page = fealt_directory_page(players);
    ASSERT_EQ(page.rows.size(), 2U);
    const FealtDirectoryRow& own = page.rows[0];
    // The id is a number in the entry and text in the row.
    EXPECT_EQ(own.player_id, "1001");
    EXPECT_EQ(own.values, (std::array<std::string, 4>{"Mira (you)", "Diamond 5", "", ""}));
    EXPECT_EQ(own.player_tooltip, "Mira (you) · Diamond 5");
    EXPECT_EQ(own.rank_tooltip, "Last detected in Hearthstone · EU");
    // An archetype without a win rate ends after its games, so Big Priest shows no percentage.
    EXPECT_EQ(own.archetype_tooltip, "Zoo · 1,234 games · 61.8%\nBig Priest · 3 games");
    EXPECT_FALSE(own.checked);
    // The own entry can be neither checked nor edited, even though it is listed among the others.
    EXPECT_FALSE(own.editable);
    EXPECT_EQ(own.action_tooltip, "Fealt player");
    // The class comes from the first archetype, here Zoo.
    EXPECT_EQ(own.identity, (FealtIdentity{"WARLOCK", "Your captain\xE2\x80\x99s book", "#9daebe"}));
    EXPECT_EQ(fealt_action_caption(players.at(0), false), "You");
    const FealtDirectoryRow& fealted = page.rows[1];
    // A season reset replaces the usual source text, so the stored Bronze 10 is not presented as a
    // current rank.
    EXPECT_EQ(fealted.rank_tooltip, SEASON_RESET_TOOLTIP);
    EXPECT_TRUE(fealted.checked);
    EXPECT_TRUE(fealted.editable);
    // The class was given as "Mage"; the identity carries it in upper case.
    EXPECT_EQ(fealted.identity, (FealtIdentity{"MAGE", "In your circle", "#bd9bdf"}));
    EXPECT_EQ(fealt_action_caption(players.at(1), true), "Fealted");
    // The caption follows the flag passed in and not the entry: player 7 is accepted, yet false
    // gives "Fealt".
    EXPECT_EQ(fealt_action_caption(players.at(1), false), "Fealt");
    EXPECT_EQ(std::get<1>(fealt_identity_model(vm_test_json(R"({"status": "unfealted"})"))),
              "Open captain\xE2\x80\x99s book");
}

TEST(FealtDirectorySelectionModel, NobodyAndAPlayer) {
    const std::map<std::string, Value> no_profiles;
    // A null player yields a complete set of placeholder texts with both buttons disabled, so a
    // window needs no special case for it.
    const FealtDirectorySelection nobody = fealt_directory_selection(Value(), no_profiles);
    EXPECT_EQ(nobody.player_id, "");
    EXPECT_EQ(nobody.caption, "A FEALTED CREW · STRONGER VOYAGES");
    EXPECT_EQ(nobody.name, "Fealt Network");
    EXPECT_EQ(nobody.rank, "Choose a player to inspect their experience.");
    EXPECT_EQ(nobody.preview, "Choose a captain.");
    EXPECT_EQ(nobody.fealt_caption, "Fealt player");
    EXPECT_FALSE(nobody.fealt_enabled);
    EXPECT_FALSE(nobody.profile_enabled);
    EXPECT_EQ(nobody.archetypes.size(), 0U);

    const Value player = vm_test_json(R"({"id": "7", "battle_tag": "Bo#2", "status": "accepted",
        "rank_league": "LEGEND", "legend_rank": 1234,
        "display_archetypes": [{"name": "Zoo <b>", "class_name": "Warlock", "games": 1234, "winrate": 0.618},
                               {"name": "Odd", "class_name": "Pandaren", "games": 2}]})");
    // The profile map lacks the player: its profile is made on the spot.
    const FealtDirectorySelection selection = fealt_directory_selection(player, no_profiles);
    EXPECT_EQ(selection.player_id, "7");
    EXPECT_EQ(selection.name, "Bo");
    EXPECT_EQ(selection.rank, "Latest rank · Legend #1,234");
    EXPECT_EQ(selection.fealt_caption, "Stop fealting");
    EXPECT_TRUE(selection.fealt_enabled);
    EXPECT_TRUE(selection.profile_enabled);
    // The profile made from the entry has no downloaded results behind it, so the notice is the
    // one for a public summary.
    EXPECT_EQ(selection.preview, NOTICE_PUBLIC_SUMMARY);
    ASSERT_EQ(selection.archetypes.size(), 2U);
    EXPECT_TRUE(selection.archetypes.is_tuple());
    // The text is rich text, so the archetype's name is escaped first; otherwise the <b> in it
    // would act as markup. The span around the games is the model's own and stays as it is.
    EXPECT_EQ(selection.archetypes.at(0),
              Value::map({{"card_class", Value("WARLOCK")},
                          {"class_caption", Value("WARLOCK")},
                          {"text", Value("Zoo &lt;b&gt;<br><span style='font:13px Segoe UI;color:#bcae95'>1,234 "
                                         "games</span>")},
                          {"rate", Value("61.8% WR")}}));
    // "Pandaren" is not one of the known classes, so its caption stays empty while the entry
    // itself is kept.
    EXPECT_EQ(selection.archetypes.at(1)["class_caption"], Value(""));
    EXPECT_EQ(selection.archetypes.at(1)["rate"], Value("—"));

    const Value own = vm_test_json(R"({"id": "1", "battle_tag": "Mira#1", "is_self": true,
        "rank_league": "GOLD", "rank_level": 3, "rank_display_source": "local-observation", "rank_region": "US",
        "display_archetypes": []})");
    const std::map<std::string, Value> profiles{
        {"1", vm_test_json(R"({"is_self": true, "decks": [{"name": "x", "games": 2}]})")}};
    // The map does hold this player, keyed by id text. Its one deck has 2 games, short of the 20 a
    // highlight needs, which leads to the text about missing highlights.
    const FealtDirectorySelection mine = fealt_directory_selection(own, profiles);
    EXPECT_EQ(mine.caption, "YOUR CAPTAIN\xE2\x80\x99S BOOK");
    // A rank observed locally is announced as detected and followed by its region, unlike the
    // "Latest rank" of the other player.
    EXPECT_EQ(mine.rank, "Last detected rank · Gold 3 · US");
    EXPECT_EQ(mine.fealt_caption, "Your account");
    EXPECT_FALSE(mine.fealt_enabled);
    EXPECT_EQ(mine.preview, INSPECTOR_NO_HIGHLIGHTS);
    EXPECT_EQ(fealt_directory_selection(vm_test_json(R"({"id": "o", "fealt_provider": "orsendi"})"), no_profiles)
                  .fealt_caption,
              "Fealt Orsendi");
}

// The totals stay at 0, so the figures the tests expect must come from the deck entries. The
// source and the available flag are separate because the texts depend on each.
Value vm_test_profile(const char* player, const char* source, bool available, bool own, const char* decks) {
    return Value::map({{"player", vm_test_json(player)},
                       {"decks", vm_test_json(decks)},
                       {"available", Value(available)},
                       {"is_self", Value(own)},
                       {"data_source", Value(source)},
                       {"games", Value(0)},
                       {"wins", Value(0)},
                       {"losses", Value(0)}});
}

TEST(FealtBookModels, HeaderRankPeriodAndSelection) {
    // By the ranking in DETAILS_RANKING_TOOLTIP, Big scores 40 * 10 = 400 and Small 5 * 30 = 150.
    // Big therefore leads, although it is listed second and has the lower win rate.
    const char* decks = R"([{"name": "Small", "games": 5, "winrate": 0.8},
                            {"name": "Big", "games": 40, "winrate": 0.6}])";
    struct Case {
        const char* player;
        const char* source;
        bool own;
        const char* rank;
        const char* caption;
        const char* period;
    };
    // Each data source has its own period text. A Legend position is shown with #, another league
    // shows its level with the league as caption, and both an unknown and an absent league give a
    // dash.
    for (const Case& c : std::vector<Case>{
             {R"({"rank_league": "LEGEND", "legend_rank": 1234})", "publication", false, "#1,234", "LEGEND",
              "PUBLISHED · ALL AVAILABLE RESULTS"},
             {R"({"rank_league": "DIAMOND", "rank_level": 5})", "public_summary", false, "5", "DIAMOND",
              "PUBLIC SUMMARY"},
             {R"({"rank_league": "UNKNOWN"})", "rolling_evidence", false, "—", "RANK NOT DETECTED",
              "RECENT MATCHUP EVIDENCE"},
             {R"({})", "local_history", true, "—", "RANK NOT DETECTED", "LOCAL · CURRENT UNIVERSE"},
         }) {
        SCOPED_TRACE(c.period);
        const Value profile = vm_test_profile(c.player, c.source, true, c.own, decks);
        const FealtBookHeader header = fealt_book_header(profile);
        EXPECT_EQ(header.rank, c.rank);
        EXPECT_EQ(header.rank_caption, c.caption);
        EXPECT_EQ(header.period, c.period);
        EXPECT_EQ(header.period_tooltip, profile_notice(profile) + " Advisor evidence keeps its separate rolling 3-day window.");
        // The header's data carries the decks in ranked order, not in the order of the input.
        EXPECT_EQ(header.data["decks"].at(0)["name"], Value("Big"));
        EXPECT_EQ(header.selected, "Big");
    }
    const Value profile = vm_test_profile(R"({"status": "accepted"})", "publication", true, false, decks);
    EXPECT_EQ(fealt_book_header(profile).fealt_caption, "Fealted · Stop fealting");
    // A requested deck counts just when the third argument is true; without it the selection goes
    // back to the best deck. A name that is not among the decks falls back in the same way.
    EXPECT_EQ(fealt_book_header(profile, "Small").selected, "Big");
    EXPECT_EQ(fealt_book_header(profile, "Small", true).selected, "Small");
    EXPECT_EQ(fealt_book_header(profile, "Missing", true).selected, "Big");
    const Value tabs = vm_test_json(R"([{"name": "Big"}, {"name": "Small"}])");
    // The first value tells whether the given name departs from Big, the deck chosen by default;
    // the second is its position in the tabs, or -1 when no tab has that name. No name at all is
    // not a departure.
    EXPECT_EQ(fealt_book_selection(profile, "Small", tabs), (std::pair<bool, std::int64_t>{true, 1}));
    EXPECT_EQ(fealt_book_selection(profile, "Big", tabs), (std::pair<bool, std::int64_t>{false, 0}));
    EXPECT_EQ(fealt_book_selection(profile, "None", tabs), (std::pair<bool, std::int64_t>{true, -1}));
    EXPECT_EQ(fealt_book_selection(profile, std::nullopt, tabs), (std::pair<bool, std::int64_t>{false, -1}));
}

TEST(FealtBookModels, DefeatedOpponentSlots) {
    // A null matchup is an unused slot: it keeps a readable name and tooltip while the visible
    // texts stay empty.
    const FealtMatchupModel empty = fealt_matchup_model(Value());
    EXPECT_EQ(empty.accessible_name, "No defeated opponent in this slot");
    EXPECT_EQ(empty.tooltip, "No available result");
    EXPECT_EQ(empty.rate, "");
    EXPECT_EQ(empty.rate_color, "");
    EXPECT_EQ(empty.caption, "");
    EXPECT_EQ(empty.caption_size, 23);

    const FealtMatchupModel three =
        fealt_matchup_model(vm_test_json(R"({"name": "Zoo", "wins": 2, "losses": 1, "games": 3, "winrate": 0.6666666666666666})"));
    // The accessible name rounds to whole percent and the visible rate keeps one decimal: 2 of 3
    // gives 67% here and 66.7% below.
    EXPECT_EQ(three.accessible_name, "Zoo: 67%, 3 games");
    EXPECT_EQ(three.tooltip, "Zoo · 2 W / 1 L · 3 games · Small sample");
    EXPECT_EQ(three.rate, "66.7%");
    EXPECT_EQ(three.rate_color, "#285f35");
    EXPECT_EQ(three.caption, "· 3 games · Small sample");
    // The size drops from 23 to 21 when the words "Small sample" make the caption longer. Here 1
    // and 3 games count as small and 5 games do not.
    EXPECT_EQ(three.caption_size, 21);
    const FealtMatchupModel one = fealt_matchup_model(vm_test_json(R"({"name": "A", "wins": 1, "losses": 0, "games": 1, "winrate": 1.0})"));
    EXPECT_EQ(one.caption, "· 1 game · Small sample");
    EXPECT_EQ(one.caption_size, 21);
    const FealtMatchupModel five = fealt_matchup_model(vm_test_json(R"({"name": "A", "wins": 2, "losses": 3, "games": 5, "winrate": 0.4})"));
    EXPECT_EQ(five.caption, "· 5 games");
    EXPECT_EQ(five.caption_size, 23);
    // Differs from the colour of the 66.7% slot above, as 40% is a losing record.
    EXPECT_EQ(five.rate_color, "#8d2e29");
    // Whole percentages halve to even on the exact value: 0.125 is 12.5%.
    EXPECT_EQ(fealt_matchup_model(vm_test_json(R"({"name": "A", "wins": 1, "losses": 7, "games": 8, "winrate": 0.125})"))
                  .accessible_name,
              "A: 12%, 8 games");
}

TEST(FealtBookModels, DetailsOfADeck) {
    // The deck has 0 games of its own but 30 published ones, so the details have to draw on the
    // published figures and label them as a summary.
    const Value summary = vm_test_profile(R"({})", "public_summary", false, false,
                                          R"([{"name": "Zoo", "games": 0, "winrate": null, "wins": 0, "losses": 0,
                                               "published_games": 30, "published_winrate": 0.58, "matchups": []}])");
    const FealtBookDetails published = fealt_book_details(summary, "Zoo");
    EXPECT_EQ(published.title, "ZOO");
    EXPECT_EQ(published.title_tooltip, "Zoo");
    EXPECT_EQ(published.record, "Public summary");
    EXPECT_EQ(published.record_tooltip, "Public summary: 30 games; different period possible");
    EXPECT_EQ(published.rate, "58.0%");
    EXPECT_EQ(published.metrics, (std::array<std::string, 3>{"30 games", "58.0% WR", "PUBLIC SUMMARY"}));
    // With the profile neither available nor the user's own, the place for the opponents' heading
    // explains how to get them.
    EXPECT_EQ(published.context, "Fealt this player, then refresh to download matchups");
    EXPECT_EQ(published.matches[0].accessible_name, EMPTY_SLOT_NAME);

    // Opponent A was beaten 3 times in 4 games. B was met twice without a win, so it is no
    // defeated opponent and its slot stays empty.
    const Value evidence = vm_test_profile(R"({})", "publication", true, false,
                                           R"([{"name": "Zoo", "games": 20, "winrate": 0.6, "wins": 12, "losses": 8,
                                               "matchups": [{"name": "A", "wins": 3, "losses": 1, "games": 4, "winrate": 0.75},
                                                            {"name": "B", "wins": 0, "losses": 2, "games": 2, "winrate": 0.0}]}])");
    const FealtBookDetails own = fealt_book_details(evidence, "Zoo");
    EXPECT_EQ(own.record, "12 W / 8 L");
    EXPECT_EQ(own.record_tooltip, "20 available games");
    EXPECT_EQ(own.metrics, (std::array<std::string, 3>{"20 games", "60.0% WR", "PUBLISHED"}));
    EXPECT_EQ(own.context, "TOP 3 DEFEATED OPPONENTS");
    EXPECT_EQ(own.matches[0].accessible_name, "A: 75%, 4 games");
    EXPECT_EQ(own.matches[1].accessible_name, EMPTY_SLOT_NAME);
    EXPECT_EQ(own.highlights, NOTICE_PUBLISHED);
    EXPECT_EQ(own.highlights_tooltip, DETAILS_RANKING_TOOLTIP);

    // A name without a deck is not an error: the figures turn into dashes, and the highlight text
    // points to the deck list because the profile still has a deck.
    const FealtBookDetails missing = fealt_book_details(evidence, "Other");
    EXPECT_EQ(missing.title, "No qualifying decks");
    EXPECT_EQ(missing.metrics, (std::array<std::string, 3>{"—", "—", "—"}));
    EXPECT_EQ(missing.record, "No results");
    EXPECT_EQ(missing.rate, "—");
    EXPECT_EQ(missing.highlights, "Open the deck list to explore the other decks.");
    EXPECT_EQ(missing.context, "No defeated opponents in the available results");
    // With no decks at all, both the title and the highlight differ from the case of a name that
    // is not found.
    const FealtBookDetails none = fealt_book_details(vm_test_profile(R"({})", "publication", true, false, "[]"), std::nullopt);
    EXPECT_EQ(none.title, "No decks published yet");
    EXPECT_EQ(none.highlights, NOTICE_EMPTY_PUBLICATION);
}

TEST(FealtRosterModels, ListAndRows) {
    EXPECT_EQ(fealt_list_count(1), "1 played list");
    EXPECT_EQ(fealt_list_count(3), "3 played lists");
    // Q1 and Q2 have 20 or more games and win over half. O1 and O2 have too few games, O3 has just
    // a published summary and O4 no figures, so 2 decks qualify and 4 are others.
    const char* decks = R"([
        {"name": "Q1", "class_name": "MAGE", "games": 30, "winrate": 0.6, "wins": 18, "losses": 12,
         "variants": [{"own_mask": "0c", "name": "Q1", "games": 30, "winrate": 0.6, "wins": 18, "losses": 12}]},
        {"name": "Q2", "games": 25, "winrate": 0.56, "wins": 14, "losses": 11},
        {"name": "O1", "games": 3, "winrate": 1.0, "wins": 3, "losses": 0},
        {"name": "O2", "games": 3, "winrate": 0.0, "wins": 0, "losses": 3},
        {"name": "O3", "games": 0, "published_games": 4, "published_winrate": 0.5},
        {"name": "O4"}])";
    const Value profile = vm_test_profile(R"({"id": 7})", "publication", true, false, decks);
    const FealtDeckScope scope{"7", true, false};
    // The scope passed in matches the one this profile yields, so the expanded state is kept and
    // all 2 + 4 decks are shown.
    const FealtDeckListModel open = fealt_deck_list_model(profile, "Mira", true, scope);
    EXPECT_EQ(open.scope, scope);
    EXPECT_TRUE(open.expanded);
    EXPECT_EQ(open.title, "Mira · Decks");
    EXPECT_EQ(open.subtitle, "2 qualified decks · 20+ games and WR > 50% · " + std::string(NOTICE_PUBLISHED));
    EXPECT_EQ(open.more_caption, "Hide other decks · 4");
    EXPECT_EQ(open.shown.size(), 6U);
    EXPECT_EQ(open.decks.at(0)["name"], Value("Q1"));
    // Expanded is still true here, but the scope differs in its second value, so the list starts
    // collapsed again with just the qualified decks.
    const FealtDeckListModel moved = fealt_deck_list_model(profile, "Mira", true, FealtDeckScope{"7", false, false});
    EXPECT_FALSE(moved.expanded);
    EXPECT_EQ(moved.more_caption, "Show other decks · 4");
    EXPECT_EQ(moved.shown.size(), 2U);
    // The records describe the decks, not the view, so collapsing the list leaves them unchanged.
    EXPECT_EQ(moved.records, open.records);
    // Alters nothing but the own_mask of one variant. The offset found in one copy of the text is
    // valid in the other, as both are built from decks, and the replacement has the same four
    // characters' length.
    const std::string changed_text = std::string(decks).replace(std::string(decks).find("\"0c\""), 4, "\"0d\"");
    const Value changed = vm_test_profile(R"({"id": 7})", "publication", true, false, changed_text.c_str());
    // A change this deep in a variant must still show in the records, or a comparison of them
    // would take the two lists for the same.
    EXPECT_NE(fealt_deck_list_model(changed, "Mira", false, std::nullopt).records, open.records);

    struct RowCase {
        const char* deck;
        const char* fallback;
        const char* card_class;
    };
    // Class names are upper-cased and lose spaces and underscores. "Neutral" is no usable class,
    // so the fallback is taken. With neither, the class is looked for in the deck's name, where
    // "Demon Hunter" must win over the "Hunter" inside it; "Mystery" gives none.
    for (const RowCase& c : std::vector<RowCase>{
             {R"({"name": "Aggro", "class_name": "Demon Hunter"})", "", "DEMONHUNTER"},
             {R"({"name": "Aggro", "class_name": "death_knight"})", "", "DEATHKNIGHT"},
             {R"({"name": "Aggro", "class_name": "Neutral"})", "MAGE", "MAGE"},
             {R"({"name": "Spell Demon Hunter", "class_name": ""})", "", "DEMONHUNTER"},
             {R"({"name": "Big Hunter"})", "", "HUNTER"},
             {R"({"name": "Mystery"})", "", ""},
         }) {
        EXPECT_EQ(fealt_deck_row_model(vm_test_json(c.deck), Value(), profile, c.fallback).card_class, c.card_class)
            << c.deck;
    }
    const Value own_deck = vm_test_json(R"({"name": "Q1", "class_name": "MAGE", "games": 1234, "winrate": 0.618,
                                           "wins": 763, "losses": 471})");
    const FealtDeckRowModel row = fealt_deck_row_model(own_deck, vm_test_json(R"({"deck_code": "AAE"})"), profile);
    EXPECT_EQ(row.title, "Q1");
    // The rate stays the unrounded number beside its text, so it can be computed with further.
    EXPECT_EQ(row.rate, 0.618);
    EXPECT_EQ(row.rate_text, "61.8%");
    EXPECT_NE(row.record_html.find("1,234 games"), std::string::npos);
    EXPECT_NE(row.record_html.find("763 W / 471 L"), std::string::npos);
    EXPECT_EQ(row.copy_tooltip, COPY_LIST_TOOLTIP);
    // Filled although this deck has a code, as the text depends on the profile: a publication
    // without the list means it was not published.
    EXPECT_EQ(row.absent_list, ABSENT_LIST_NOT_PUBLISHED);
    const FealtDeckRowModel summary_row =
        fealt_deck_row_model(vm_test_json(R"({"name": "S", "games": 0, "published_games": 1, "published_winrate": 0.5})"),
                             Value::map({}), vm_test_profile("{}", "public_summary", false, false, "[]"));
    // The < directly after "game" matters: a search for "1 game" alone would also be satisfied by
    // "1 games".
    EXPECT_NE(summary_row.record_html.find("1 game<"), std::string::npos);
    EXPECT_NE(summary_row.record_html.find("Public summary"), std::string::npos);
    // The three reasons for an absent list follow the profile: not available asks to fealt the
    // player, rolling evidence asks for a refresh, and a publication states that no list was
    // published.
    EXPECT_EQ(summary_row.absent_list, ABSENT_LIST_NOT_FEALTED);
    EXPECT_EQ(summary_row.copy_tooltip, NO_LIST_TOOLTIP);
    EXPECT_EQ(fealt_deck_row_model(own_deck, Value(), vm_test_profile("{}", "rolling_evidence", true, false, "[]"))
                  .absent_list,
              ABSENT_LIST_NOT_DOWNLOADED);
    // The class is part of the key, and the deck name is lower-cased, so "Q1" and "q1" of one
    // class fall into the same group.
    EXPECT_EQ(fealt_group_key(own_deck), (std::pair<std::string, std::string>{"MAGE", "q1"}));
}

TEST(FealtDirectoryModelTest, OrderReplacementAndMissingProfiles) {
    const Value entries = vm_test_json(R"([
        {"id": "a", "battle_tag": "Zed#1", "rank_league": "DIAMOND", "rank_level": 2},
        {"id": "b", "battle_tag": "amy#1", "rank_league": "LEGEND", "legend_rank": 0},
        {"id": "c", "battle_tag": "Bob#1", "legend_rank": 40},
        {"id": "d", "battle_tag": "Cy#1", "rank_league": "WOOD"},
        {"id": "e", "battle_tag": "Ann#1", "rank_league": "BRONZE", "rank_level": 1},
        {"id": "f", "battle_tag": "Amy#1", "rank_league": "LEGEND"},
        {"id": 3, "username": "Dee", "rank_league": "DIAMOND", "rank_level": 2},
        {"id": "g", "battle_tag": "X#1", "status": "accepted", "rank_league": "LEGEND", "legend_rank": 7,
         "archetypes": [{"name": "Zoo", "class_name": "WARLOCK", "games": 40, "winrate": 0.6}]}])");
    const ProfileContext context{Value("1001"), Value(), Value(), 1776946500.0};
    // Without profiles passed in, the model makes one for each entry, which the size of 8 below
    // confirms.
    const FealtDirectoryModel model = prepare_fealt_directory(entries, std::nullopt, context);
    std::vector<std::string> order;
    for (const Value& player : *model.players) order.push_back(fealt_id_text(player["id"]));
    // Legend positions come first, 7 before 40; c counts although it names no league. A position
    // of 0 is treated as none, so b follows c, level with f, whose name differs just in case. Dee
    // precedes Zed at the same Diamond level, and the unknown league WOOD comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"g", "c", "b", "f", "3", "a", "e", "d"}));
    EXPECT_EQ(model.profiles->size(), 8U);
    // The summary qualifies: the highlight shows it.
    EXPECT_EQ(model.players->at(0)["display_archetypes"].size(), 1U);

    // Works on a mutable copy; the check on the old model further down shows that its own profile
    // still has no decks.
    MutableValue edited = thaw(model.profiles->at("c"));
    edited["decks"] = vm_test_json(R"([{"name": "Quest", "class_name": "MAGE", "games": 22, "winrate": 0.7}])");
    const FealtDirectoryModel replaced = replace_directory_profile(model, freeze(std::move(edited)));
    ASSERT_EQ(replaced.players->size(), model.players->size());
    for (std::size_t i = 0; i < model.players->size(); ++i) {
        const Value& before = model.players->at(i);
        const Value& after = replaced.players->at(i);
        // Compared index by index, so this also shows that replacing a profile does not reorder
        // the players.
        EXPECT_EQ(fealt_id_text(before["id"]), fealt_id_text(after["id"]));
        EXPECT_EQ(before["legend_rank"], after["legend_rank"]);
        if (fealt_id_text(before["id"]) == "c") {
            // 22 games at 70% meet the limits of 20 games and over 50%, so the new deck appears as
            // a highlight of c.
            EXPECT_EQ(after["display_archetypes"],
                      vm_test_json(R"([{"name": "Quest", "class_name": "MAGE", "games": 22, "winrate": 0.7}])"));
        } else {
            EXPECT_TRUE(after.same(before));
        }
    }
    EXPECT_EQ(model.profiles->at("c")["decks"].size(), 0U);
    EXPECT_EQ(replaced.profiles->at("c")["decks"].size(), 1U);

    // A directory whose profiles miss a player still shows every player.
    std::map<std::string, Value> partial = *model.profiles;
    partial.erase("g");
    const Value players = directory_players(entries, partial, context);
    EXPECT_EQ(players.size(), entries.size());
    // Player g is still first and keeps its highlight, which must now come from the archetypes in
    // its entry.
    EXPECT_EQ(players.at(0)["display_archetypes"].size(), 1U);
    const FealtDirectoryModel admitted = prepare_fealt_directory(entries, partial, context);
    EXPECT_EQ(admitted.players->size(), entries.size());
    // Entry 7 is g, whose profile was erased, so one is made from the entry. Entry 0 is a, whose
    // profile is taken from the map as it stands.
    EXPECT_EQ(directory_profile(admitted, entries.at(7), context)["player"]["id"], Value("g"));
    EXPECT_TRUE(directory_profile(admitted, entries.at(0), context).same(partial.at("a")));
}

TEST(FealtDirectoryModelTest, SampleRefreshAsTheWindowDoesIt) {
    const test::FealtSample& sample = test::fealt_sample();
    const auto profiles = directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context);
    const FealtDirectoryModel model = prepare_fealt_directory(sample.entries, profiles, sample.context);
    const Value players = Value::list(*model.players);
    const FealtDirectoryPage page = fealt_directory_page(players);
    EXPECT_EQ(page.count, "1\xE2\x80\x93" "50 of 61 players");
    EXPECT_EQ(page.circle_tooltip, "6 fealted captains");
    // Legend first, by position; the Legend player without a position after them.
    EXPECT_EQ(page.rows[0].values[1], "Legend #1");
    // visible_indices points into the list given to fealt_directory_page, so the first shown row
    // leads back to its player; the next check confirms that the ids agree.
    const FealtDirectorySelection selection =
        fealt_directory_selection(players.at(static_cast<std::size_t>(page.visible_indices[0])), *model.profiles);
    EXPECT_EQ(selection.player_id, page.rows[0].player_id);
    bool unicode = false;
    bool own = false;
    for (const Value& player : players.items()) {
        const std::string label = player_label(player);
        // One of the three names is enough. They show that labels in other scripts come through
        // intact.
        if (label == "Бритва" || label == "용사" || label == "Ädel") unicode = true;
        if (label == "Mira (you)") {
            own = true;
            EXPECT_EQ(rank_label(player), "Diamond 5");
        }
    }
    EXPECT_TRUE(unicode);
    EXPECT_TRUE(own);
    // The query has the case of every letter swapped, so ignoring case has to work for Cyrillic
    // and not just for ASCII.
    EXPECT_EQ(fealt_directory_page(players, {.query = "бРИТВА"}).rows.size(), 1U);
}

}  // namespace
}  // namespace lorvane::fealt
