/*
 * Checks the text, the selection state and the layout arithmetic of the matchup dossier, all
 * without a widget. The statistics tests read loosely typed maps into a ManualVote and compare the
 * description and the plate rows made from it. The model tests pass a MatchupDossierState through
 * functions such as set_entries, set_query and turn_page and then through refresh, which returns a
 * settled state together with the view to show. Later steps start from that returned state, so
 * paging, filter and selection are checked as they build on each other. The geometry tests compare
 * scaled sizes and positions with worked numbers.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "features/catalog/dossier/manual_geometry.h"
#include "features/catalog/dossier/manual_statistics.h"
#include "features/catalog/dossier/matchup_dossier_model.h"

namespace lorvane::catalog {
namespace {

// Only the global poll has votes: 23 wins in 40 games is 0.575. The final opinion of 0.55 comes
// with a population of 0, so it must not be shown, and the fealt and personal fields are left out
// entirely. The flag decides how the global line is worded.
Value manual_test_global_vote(bool raw) {
    return Value::map({{"opinion", 0.55},
                       {"population", 0},
                       {"global_opinion", 0.575},
                       {"global_pop", 40},
                       {"global_wins", 23},
                       {"global_losses", 17},
                       {"raw_source_display", raw},
                       {"total_health", 0.78}});
}

TEST(ManualStatistics, DescriptionsAndPlateRows) {
    const ManualVote raw = ManualVote::from_value(manual_test_global_vote(true));
    EXPECT_EQ(manual_statistics_description(raw),
              "Final: no participating votes\n"
              "Global: 57.5% winrate \u00b7 40 games \u00b7 23 W / 17 L\n"
              "Fealt: no participating votes\n"
              "Personal: no participating votes\n"
              "Matchup health: 78.0%");
    // The rows keep a fixed order that the indices below rely on: 0 is Final, 1 Global, 2 Fealt
    // and 4 Matchup health. Health is a whole percentage here but has one decimal in the
    // description.
    const auto rows = plate_rows(raw);
    EXPECT_EQ(rows[0].label, "Final");
    EXPECT_EQ(rows[0].value, "\u2014");
    // A row without votes has no bar at all, which differs from a bar of length 0.
    EXPECT_FALSE(rows[0].bar.has_value());
    EXPECT_EQ(rows[1].value, "57.5%");
    ASSERT_TRUE(rows[1].bar.has_value());
    EXPECT_DOUBLE_EQ(*rows[1].bar, 0.575);
    EXPECT_EQ(rows[1].colour, "#6cb9ea");
    EXPECT_EQ(rows[4].label, "Matchup health");
    EXPECT_EQ(rows[4].value, "78%");

    // Without the flag the same 40 is called vote pop, and the wins and losses are left out
    // although the map still holds them.
    const ManualVote votes = ManualVote::from_value(manual_test_global_vote(false));
    EXPECT_EQ(manual_statistics_description(votes),
              "Final: no participating votes\n"
              "Global: 57.5% winrate \u00b7 40 vote pop\n"
              "Fealt: no participating votes\n"
              "Personal: no participating votes\n"
              "Matchup health: 78.0%");

    // The Final line never counts games, even with the flag.
    ManualVote final_vote = raw;
    // The copy keeps the raw flag, yet its first line must still speak of vote pop. A population
    // may be fractional, so 12.5 is printed as it is. Only the text up to the first line break is
    // compared.
    final_vote.population = 12.5;
    final_vote.opinion = 0.4;
    const std::string final_text = manual_statistics_description(final_vote);
    EXPECT_EQ(final_text.substr(0, final_text.find('\n')), "Final: 40.0% winrate \u00b7 12.5 vote pop");

    // No vote at all differs from a vote without health. Here the health line says there is no
    // evidence and its row shows a dash, while a vote that merely lacks the field counts as 0 and
    // shows "0%" in the next test.
    EXPECT_EQ(manual_statistics_description(std::nullopt),
              "Final: no participating votes\nGlobal: no participating votes\nFealt: no participating votes\n"
              "Personal: no participating votes\nMatchup health: No current evidence");
    for (const PlateRow& row : plate_rows(std::nullopt)) {
        EXPECT_EQ(row.value, "\u2014") << row.label;
        EXPECT_FALSE(row.bar.has_value()) << row.label;
    }
}

TEST(ManualStatistics, NumbersAndLenientFields) {
    struct Case {
        double value;
        const char* text;
    };
    // Numbers are cut to six significant digits and switch to an exponent when large, so 1234567
    // loses its last digit. Whole values such as 40 get no decimal point.
    for (const Case& item : std::vector<Case>{{12.5, "12.5"}, {1234567, "1.23457e+06"}, {40, "40"}, {0.1, "0.1"}})
        EXPECT_EQ(manual_number(item.value), item.text);

    // Missing, non-numeric and non-finite fields keep their defaults; a bar
    // is clamped to the track.
    const ManualVote odd = ManualVote::from_value(Value::map({{"opinion", "high"},
                                                              {"population", 3},
                                                              {"global_pop", std::numeric_limits<double>::infinity()},
                                                              {"fealt_opinion", 1.7},
                                                              {"fealt_pop", 2},
                                                              {"total_health", Value()}}));
    // Each field falls back by itself: the unreadable opinion becomes 0.5 while the population of
    // 3 beside it is kept. That is why the Final row below shows 50.0% and not a dash.
    EXPECT_DOUBLE_EQ(odd.opinion, 0.5);
    EXPECT_DOUBLE_EQ(odd.population, 3);
    EXPECT_DOUBLE_EQ(odd.global_pop, 0);
    EXPECT_DOUBLE_EQ(odd.total_health, 0);
    const auto rows = plate_rows(odd);
    EXPECT_EQ(rows[0].value, "50.0%");
    // Only the bar is limited. The opinion of 1.7 is stored unchanged and its text reads 170.0%,
    // so code that needs a true fraction has to clamp it itself.
    EXPECT_DOUBLE_EQ(*rows[2].bar, 1.0);
    EXPECT_EQ(rows[2].value, "170.0%");
    EXPECT_EQ(rows[4].value, "0%");
    // Input of the wrong shape yields a default vote and does not throw, so from_value can be
    // given whatever was stored.
    EXPECT_EQ(ManualVote::from_value(Value("not a map")), ManualVote{});
    EXPECT_EQ(ManualVote::from_value(Value::list({1, 2})), ManualVote{});
    // Whole-percentage health rounds halves to even.
    ManualVote half;
    // 0.125 is exact in binary, so 12.5 is a true tie: to even it gives 12, where rounding up
    // would give 13.
    half.total_health = 0.125;
    EXPECT_EQ(plate_rows(half)[4].value, "12%");
}

// Keys and names count from 1, so the third Rogue entry is "ROGUE-3" named "Deck 3". The stem is
// what a query can match, and different stems let one query separate two classes.
std::vector<DossierEntry> manual_test_entries(const char* cls, int count, const char* stem = "Deck") {
    std::vector<DossierEntry> entries;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i + 1);
        entries.push_back({std::string(cls) + "-" + n, std::string(stem) + " " + n, cls});
    }
    return entries;
}

// Lists the keys in the order of the chips, so one comparison checks both which entries a page
// holds and how they are sorted.
std::vector<std::string> manual_test_chip_keys(const MatchupDossierView& view) {
    std::vector<std::string> keys;
    for (const DossierChip& chip : view.chips) keys.push_back(chip.entry.key);
    return keys;
}

TEST(MatchupDossierModel, EmptyAndUnmatchedStates) {
    // The expected class is a parameter because the current class survives an empty result. The
    // plate is hidden but its entry still carries the heading's text.
    const auto expect_empty = [](const MatchupDossierRefresh& shown, const char* cls) {
        EXPECT_EQ(shown.view.heading, "No matching archetypes");
        EXPECT_TRUE(shown.view.chips.empty());
        EXPECT_FALSE(shown.view.plate_visible);
        EXPECT_EQ(shown.view.plate_entry.name, "No matching archetypes");
        EXPECT_FALSE(shown.view.plate_vote.has_value());
        EXPECT_FALSE(shown.view.arrows_visible);
        EXPECT_EQ(shown.state.current_class, cls);
        EXPECT_FALSE(shown.state.selected_key.has_value());
        // Enabled and checked are independent: with no matches no bookmark can be used, yet the
        // one of the current class stays marked.
        for (std::size_t i = 0; i < BOOKMARKS.size(); ++i) {
            EXPECT_FALSE(shown.view.bookmark_enabled[i]) << BOOKMARKS[i];
            EXPECT_EQ(shown.view.bookmark_checked[i], BOOKMARKS[i] == cls) << BOOKMARKS[i];
        }
    };
    expect_empty(refresh(set_entries(MatchupDossierState{}, {})), "ROGUE");

    std::vector<DossierEntry> entries = manual_test_entries("ROGUE", 3);
    for (DossierEntry& mage : manual_test_entries("MAGE", 2, "Aggro")) entries.push_back(mage);
    const MatchupDossierState base = set_entries(MatchupDossierState{}, entries);
    expect_empty(refresh(set_query(base, "  zzz ")), "ROGUE");

    // Only Mage entries match: the class moves to Mage at page 0.
    MatchupDossierState paged = base;
    // Page 3 is far beyond what two Mage entries fill, so a page number carried over from the old
    // class would show up here.
    paged.page = 3;
    const auto mage = refresh(set_query(paged, " AGGRO "));
    EXPECT_EQ(mage.state.query, "aggro");
    EXPECT_EQ(mage.state.current_class, "MAGE");
    EXPECT_EQ(mage.state.page, 0);
    EXPECT_EQ(manual_test_chip_keys(mage.view), (std::vector<std::string>{"MAGE-1", "MAGE-2"}));
    EXPECT_EQ(mage.view.heading, "Mage \u00b7 2 archetypes");
    // The class caption matches too.
    EXPECT_EQ(refresh(set_query(base, "mag")).state.current_class, "MAGE");

    // Entries without one of the current class move the class to the first.
    EXPECT_EQ(set_entries(select_class(MatchupDossierState{}, "DRUID"), entries).current_class, "ROGUE");
    // The first entry is a Rogue, but Mage has entries of its own and so stays chosen. Only a
    // class without entries, such as Druid on the line above, gives way.
    EXPECT_EQ(set_entries(select_class(MatchupDossierState{}, "MAGE"), entries).current_class, "MAGE");
}

TEST(MatchupDossierModel, PagingFollowsTheSelection) {
    const auto seven = refresh(set_entries(MatchupDossierState{}, manual_test_entries("ROGUE", 7)));
    EXPECT_FALSE(seven.view.arrows_visible);
    EXPECT_EQ(seven.view.chips.size(), 7u);

    std::vector<DossierEntry> nine = manual_test_entries("ROGUE", 9);
    // A page holds seven chips. Seven entries fit without arrows, and the eighth creates a second
    // page with a single chip.
    const MatchupDossierState eight = set_entries(MatchupDossierState{}, manual_test_entries("ROGUE", 8));
    const auto first = refresh(eight);
    EXPECT_TRUE(first.view.arrows_visible);
    EXPECT_EQ(first.view.chips.size(), 7u);
    EXPECT_FALSE(first.view.previous_enabled);
    EXPECT_TRUE(first.view.next_enabled);
    EXPECT_EQ(first.view.chosen_key, "ROGUE-1");
    EXPECT_TRUE(first.view.chips.front().checked);
    EXPECT_EQ(first.view.heading, "Rogue \u00b7 8 archetypes");
    // A selected entry decides which page is shown, as the ninth member does below. Turning the
    // page therefore has to move the choice as well, not just the page number.
    const auto second = refresh(turn_page(first.state, +1));
    EXPECT_EQ(second.state.page, 1);
    EXPECT_EQ(manual_test_chip_keys(second.view), std::vector<std::string>{"ROGUE-8"});
    EXPECT_TRUE(second.view.previous_enabled);
    EXPECT_FALSE(second.view.next_enabled);
    // Turning on from the last page stays there and chooses its first chip.
    const auto stays = refresh(turn_page(second.state, +1));
    EXPECT_EQ(stays.state.page, 1);
    EXPECT_EQ(stays.view.chosen_key, "ROGUE-8");
    // The lower end holds too: turning back from page 0 stays at 0 and does not wrap to the last
    // page.
    EXPECT_EQ(refresh(turn_page(first.state, -1)).state.page, 0);

    // The ninth member shows page 1; a query that still matches it shows the
    // page that holds it under the filter.
    const auto ninth = refresh(select_opponent(set_entries(MatchupDossierState{}, nine), "ROGUE-9"));
    // The ninth entry has index 8, and 8 / 7 is 1, so page 1 holds the indices 7 and 8.
    EXPECT_EQ(ninth.state.page, 1);
    EXPECT_EQ(manual_test_chip_keys(ninth.view), (std::vector<std::string>{"ROGUE-8", "ROGUE-9"}));
    EXPECT_EQ(ninth.view.chosen_key, "ROGUE-9");
    EXPECT_TRUE(ninth.view.chips.back().checked);
    const auto filtered = refresh(set_query(ninth.state, "deck 9"));
    // "deck 9" leaves a single match, whose index under the filter is 0. The selection stays while
    // the page drops from 1 to 0.
    EXPECT_EQ(filtered.state.page, 0);
    EXPECT_EQ(filtered.state.selected_key, "ROGUE-9");
    EXPECT_EQ(filtered.view.plate_entry.key, "ROGUE-9");

    // Votes reach the plate for the chosen entry only.
    const auto voted = refresh(set_votes(ninth.state, {{"ROGUE-9", Value::map({{"total_health", 0.5}})}}));
    ASSERT_TRUE(voted.view.plate_vote.has_value());
    EXPECT_DOUBLE_EQ(voted.view.plate_vote->total_health, 0.5);
    EXPECT_TRUE(voted.view.plate_visible);
    // The votes are looked up by the chosen key. ROGUE-8 has none, so the plate must not keep
    // showing those of ROGUE-9.
    EXPECT_FALSE(refresh(select_opponent(voted.state, "ROGUE-8")).view.plate_vote.has_value());
}

TEST(MatchupDossierModel, CaptionsAndBookmarks) {
    struct Case {
        const char* key;
        const char* caption;
    };
    // The class keys have no word breaks, so the space in "Death Knight" cannot come from changing
    // the case alone.
    for (const Case& item : std::vector<Case>{{"DEATHKNIGHT", "Death Knight"},
                                              {"DEMONHUNTER", "Demon Hunter"},
                                              {"HUNTER", "Hunter"},
                                              {"ROGUE", "Rogue"}})
        EXPECT_EQ(dossier_class_name(item.key), item.caption);

    const std::vector<DossierEntry> entries{{"a", "Unknown", "ROGUE"}, {"b", " Tempo Rogue ", "ROGUE"},
                                            {"c", "Big Druid", "DRUID"}};
    const auto shown = refresh(set_entries(MatchupDossierState{}, entries));
    ASSERT_EQ(shown.view.chips.size(), 2u);
    // Only the caption is rewritten. The entry keeps its stored name "Unknown", so code that needs
    // the original has to read the entry and not the chip's text.
    EXPECT_EQ(shown.view.chips[0].caption, "Uncharted Rogue");
    EXPECT_EQ(shown.view.chips[0].entry.name, "Unknown");
    EXPECT_EQ(shown.view.chips[1].caption, "Tempo Rogue");
    for (std::size_t i = 0; i < BOOKMARKS.size(); ++i) {
        // A bookmark is enabled when its class has entries, not only when it is the current one,
        // so Druid can be chosen while Rogue is shown.
        EXPECT_EQ(shown.view.bookmark_enabled[i], BOOKMARKS[i] == "ROGUE" || BOOKMARKS[i] == "DRUID") << BOOKMARKS[i];
    }
    // Choosing a class clears the selection and the page.
    MatchupDossierState state = shown.state;
    // The page is set by hand so that the reset to 0 is visible. After the change refresh picks
    // "c", the only Druid entry.
    state.page = 2;
    const MatchupDossierState druid = select_class(state, "DRUID");
    EXPECT_EQ(druid.page, 0);
    EXPECT_FALSE(druid.selected_key.has_value());
    EXPECT_EQ(refresh(druid).view.chosen_key, "c");
}

TEST(ManualGeometry, PlacementsAndSizes) {
    struct ScaleCase {
        double scale;
        int px;
    };
    // The sizes fit a full size of 10 with ties rounded to even: 8.5 gives 8 and 9.5 gives 10. By
    // that rule 6.5 would give 6, so the expected 7 marks a lower limit.
    for (const ScaleCase& item : std::vector<ScaleCase>{{0.65, 7}, {0.85, 8}, {0.95, 10}, {1.0, 10}})
        EXPECT_EQ(chip_text_px(item.scale), item.px) << item.scale;
    // Half of 13 would be 6.5, yet 8 is expected: the heading stops shrinking at a readable size,
    // and that limit is higher than the one for the chips.
    EXPECT_EQ(heading_text_px(0.5), 8);
    EXPECT_EQ(heading_text_px(1.0), 13);
    EXPECT_EQ(search_text_px(0.65), 7);

    struct PlaceCase {
        int w;
        int h;
        ManualPixelRect search;
    };
    // The first size is the reference at scale 1. Doubling only the width keeps the scale and
    // moves x by the full 412, from 94 to 506, so the art sits at the right edge. The third size
    // has scale 0.75: 70.5, 58.5 and 202.5 go to the even 70, 58 and 202, and 18.75 goes to 19.
    for (const PlaceCase& item : std::vector<PlaceCase>{{412, 476, {94, 78, 270, 25}},
                                                        {824, 476, {506, 78, 270, 25}},
                                                        {309, 357, {70, 58, 202, 19}}}) {
        EXPECT_EQ(map_reference(DOSSIER_SEARCH_RECT, dossier_art_rect(item.w, item.h)), item.search) << item.w;
    }
    // Spare height is split evenly, unlike spare width: 576 - 476 leaves 100, so the art starts at
    // 50.
    const DossierArt tall = dossier_art_rect(412, 576);
    EXPECT_DOUBLE_EQ(tall.rect.y, 50);
    EXPECT_DOUBLE_EQ(tall.scale, 1);
    // The width follows the height at 412 / 476. A height of 300 would give about 260, so the
    // expected 310 on the next line is a minimum width.
    EXPECT_EQ(fit_width(476), 412);
    EXPECT_EQ(fit_width(300), 310);
    EXPECT_EQ(fit_width(952), 824);
    EXPECT_EQ(dossier_bookmark_rect(10), (ManualRect{7, 410, 61, 37}));
    // Checked wins over hovered, so pointing at the current bookmark does not change its frame.
    EXPECT_EQ(bookmark_frame(true, true), BookmarkFrame::checked);
    EXPECT_EQ(bookmark_frame(false, true), BookmarkFrame::hovered);
    EXPECT_EQ(bookmark_frame(false, false), BookmarkFrame::resting);
    // The outline has to end on the point where it began, or the shape would stay open. The check
    // for emptiness comes first because front and back are undefined on an empty container.
    const auto& outline = bookmark_outline();
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.front().to.x, outline.back().to.x);
    EXPECT_EQ(outline.front().to.y, outline.back().to.y);
    // Empty and degenerate sizes never fail.
    EXPECT_DOUBLE_EQ(dossier_art_rect(0, 0).scale, 0);
}

}  // namespace
}  // namespace lorvane::catalog
