// The guided tour's placement rules and texts, and the window's context help
// table, install order and page help topic.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "features/help/context_help.h"
#include "features/help/help_content.h"
#include "features/help/tour_content.h"
#include "features/help/tour_geometry.h"

namespace lorvane::help {
namespace {

using tour::CardPoint;
using tour::RectF;
using tour::SizeF;

// One placement example: the target and overlay go in, the spotlight and the card's top-left
// corner are expected out. Rectangles read as x, y, width, height. The card size is not a column,
// since every row uses the same 390 x 300 card.
struct TourPlacementCase {
    const char* name;
    RectF target;
    SizeF overlay;
    RectF spotlight;
    CardPoint card;
};

TEST(TourGeometry, SpotlightAndCardPlacement) {
    const SizeF card{390, 300};
    // The spotlight is the target grown by 6 on each side, and the card starts 18 beyond it,
    // centred on its height. For "beside": 94 + 212 + 18 = 324. For "right edge" the right place
    // would be 1594, clamped to 1600 - 390 - 16 = 1194, which covers the spotlight; the left place
    // is 1444 - 18 - 390 = 1036. For "clipped" the grown left edge of -26 moves to 8 while the
    // right edge stays at 86, leaving a width of 78.
    const std::vector<TourPlacementCase> cases{
        // Right of the target; the centred y of 0 is kept 16 inside.
        {"beside", {100, 100, 200, 100}, {1600, 900}, {94, 94, 212, 112}, {324, 16}},
        // The right place, clamped, lands on the spotlight: the left one wins.
        {"right edge", {1450, 400, 120, 60}, {1600, 900}, {1444, 394, 132, 72}, {1036, 280}},
        // No target: the centred 1 x 1 spotlight; y 300.5 goes to the even 300.
        {"none", {}, {1600, 900}, {800, 450, 1, 1}, {819, 300}},
        {"outside", {1700, 950, 40, 40}, {1600, 900}, {800, 450, 1, 1}, {819, 300}},
        // Partly outside: kept 8 inside the overlay.
        {"clipped", {-20, 500, 100, 30}, {1600, 900}, {8, 494, 78, 42}, {104, 365}},
    };
    for (const TourPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RectF spot = tour::spotlight(c.target, c.overlay);
        EXPECT_EQ(spot, c.spotlight);
        // Uses the computed spotlight, as the card is placed against the grown and clipped
        // rectangle and not against the raw target. A wrong spotlight can therefore fail both
        // checks of a row.
        EXPECT_EQ(tour::card_position(spot, card, c.overlay), c.card);
    }
}

TEST(TourGeometry, CardWidthAndCompactLayout) {
    // The width is the overlay's less 32, kept between 220 and 390: 200 gives 168 and is raised to
    // 220, 300 gives 268, and 960 is cut to 390.
    EXPECT_EQ(tour::card_width(200), 220);
    EXPECT_EQ(tour::card_width(300), 268);
    EXPECT_EQ(tour::card_width(960), 390);
    EXPECT_EQ(tour::card_width(1600), 390);
    // A too small overlay: the top-left margin wins.
    const RectF spot = tour::spotlight({20, 20, 50, 30}, {200, 150});
    // The largest x that fits would be 200 - 220 - 16 = -36, below the margin of 16. The lower
    // limit has to be applied last, or the card would start outside the overlay.
    EXPECT_EQ(tour::card_position(spot, {220, 180}, {200, 150}), (CardPoint{16, 16}));
    EXPECT_TRUE(tour::compact(540));
    // 639 and 640 pin the boundary: the compact layout ends just below 640.
    EXPECT_TRUE(tour::compact(639));
    EXPECT_FALSE(tour::compact(640));
    EXPECT_FALSE(tour::compact(900));
}

TEST(TourContent, BriefingsCountersAndProgress) {
    // Every step has a briefing; steps 1 and 2 also an empty one.
    ASSERT_EQ(tour::TOUR_STEPS.size(), 10U);
    for (const tour::TourStepText& step : tour::TOUR_STEPS) {
        SCOPED_TRACE(std::string(step.key));
        const tour::Briefing* briefing = tour::briefing_for(step.key, false);
        // Must stop the test, because the pointer is dereferenced in the next check.
        ASSERT_NE(briefing, nullptr);
        // Briefing titles carry their own line break, so a title without one would lose its
        // two-line layout.
        EXPECT_NE(briefing->title.find('\n'), std::string_view::npos);
        EXPECT_FALSE(step.title.empty());
        EXPECT_FALSE(step.body.empty());
        // Compares two conditions, so it works both ways: the wheel and recommendations steps must
        // have an empty body, and the other steps must not have one.
        EXPECT_EQ(step.empty_body.empty(), step.key != "wheel" && step.key != "recommendations");
        // Bounded by lesson_count and not by the size of the lessons storage, as briefings differ
        // in how many they use; the fealt one has a single lesson.
        for (std::size_t i = 0; i < briefing->lesson_count; ++i) {
            static const std::set<std::string_view> symbols{"pie",   "history", "compass", "cards", "eye",
                                                            "chart", "users",   "flask",   "book"};
            EXPECT_TRUE(symbols.contains(briefing->lessons[i].icon)) << briefing->lessons[i].icon;
        }
    }
    EXPECT_EQ(tour::TOUR_STEPS[0].title, "Your opponent wheel");
    EXPECT_EQ(tour::TOUR_STEPS[9].title, "Choose whose experience to add");

    EXPECT_EQ(tour::briefing_for("wheel", true)->title, "Your next move\nstarts with a game.");
    // The flag alone selects between the two wheel briefings; the key is the same in both calls.
    EXPECT_EQ(tour::briefing_for("wheel", false)->title, "Your opponents.\nYour next move.");
    // A key without an empty briefing keeps its own while on the fallback.
    EXPECT_EQ(tour::briefing_for("spies", true), tour::briefing_for("spies", false));
    // An unknown key gives a null pointer, so callers have to test the result before using it.
    EXPECT_EQ(tour::briefing_for("unknown", false), nullptr);

    const tour::Briefing& fealt = *tour::briefing_for("fealt", false);
    EXPECT_EQ(fealt.lesson_count, 1U);
    EXPECT_EQ(fealt.note, "Replay these briefings from Show me around.");
    // The parts are joined by single spaces in reading order, with the note at the end. The line
    // break inside the title is kept as it is.
    EXPECT_EQ(tour::card_accessible_description("Bring experience\nto your table.", fealt),
              "Bring experience\nto your table. Choose whose results to add. Available shared matchups can inform "
              "your Advisor. Replay these briefings from Show me around.");
    const tour::Briefing& wheel = *tour::briefing_for("wheel", false);
    EXPECT_EQ(tour::card_accessible_description(wheel.title, wheel),
              "Your opponents.\nYour next move. Bigger slice → more influence. Common opponents shape your deck "
              "choices. Built from recent games. The field changes as you play.");
    // This form takes plain text in place of a briefing and joins title and body in the same way.
    EXPECT_EQ(tour::card_accessible_description("A title", "A body."), "A title A body.");

    // The step index counts from zero, the caption from one.
    EXPECT_EQ(tour::tour_counter(0, 10), "MIRA’S BRIEFING  ·  1 / 10");
    EXPECT_EQ(tour::tour_counter(2, 10), "MIRA’S BRIEFING  ·  3 / 10");

    // Ten segments of 5.5 with gaps of 3 fill a width of 82: 10 x 5.5 + 9 x 3 = 82. The second
    // therefore starts at 5.5 + 3 = 8.5, and the last one ends exactly at 82.
    const auto segments = tour::progress_segments(2, 10);
    ASSERT_EQ(segments.size(), 10U);
    EXPECT_DOUBLE_EQ(segments[0].rect.width, 5.5);
    EXPECT_DOUBLE_EQ(segments[1].rect.x, 8.5);
    EXPECT_DOUBLE_EQ(segments[9].rect.right(), 82);
    EXPECT_DOUBLE_EQ(segments[0].rect.y, 4);
    EXPECT_DOUBLE_EQ(segments[0].rect.height, 4);
    // Segments are lit up to and including the current step, so index 2 lights three of them.
    EXPECT_TRUE(segments[2].lit);
    EXPECT_FALSE(segments[3].lit);
    // A tour without steps still gets one segment, so the total of 0 never leads to an empty bar.
    EXPECT_EQ(tour::progress_segments(0, 0).size(), 1U);

    const tour::CardMetrics normal = tour::card_metrics(false);
    const tour::CardMetrics small = tour::card_metrics(true);
    EXPECT_EQ(normal.header_height, 116);
    EXPECT_EQ(small.header_height, 88);
    EXPECT_EQ(normal.margins, (std::array<int, 4>{20, 18, 20, 18}));
    EXPECT_EQ(small.margins, (std::array<int, 4>{16, 14, 16, 14}));
    EXPECT_EQ(normal.spacing, 14);
    EXPECT_EQ(small.spacing, 10);
    EXPECT_EQ(normal.title_px, 25);
    EXPECT_EQ(small.title_px, 22);
    EXPECT_EQ(normal.headline_px, 14);
    EXPECT_EQ(small.headline_px, 13);
    EXPECT_EQ(normal.detail_px, 12);
    EXPECT_EQ(small.detail_px, 11);
}

TEST(ContextHelp, InstallOrderAndFilters) {
    using context::HelpActionKind;
    // The list is a flat sequence of two kinds of action, explaining a control and marking it. The
    // test splits it by kind to count each, then checks the interleaving on the full list.
    const auto& actions = context::install_actions();
    // Every row explained (the filter row ten times) and the marked rows marked.
    std::vector<std::string> explained;
    std::vector<std::string> marked;
    for (const context::HelpAction& action : actions) {
        (action.kind == HelpActionKind::explain ? explained : marked).push_back(action.control);
    }
    // The difference of 30 - 24 = 6 is accounted for by the six controls below, which get an
    // explanation but no marker.
    EXPECT_EQ(explained.size(), 30U);
    EXPECT_EQ(marked.size(), 24U);
    // Holds every explained control, including those that are marked as well. Finding a name here
    // only proves that it is explained; the count in the other list proves that it has no marker.
    const std::set<std::string> unmarked{explained.begin(), explained.end()};
    for (const char* plain : {"hero_farm_value", "hero_collection_summary", "advisor_patch_status", "card_layout",
                              "capture_status", "rank_status"}) {
        EXPECT_TRUE(unmarked.contains(plain));
        EXPECT_EQ(std::count(marked.begin(), marked.end(), plain), 0) << plain;
    }
    // Rows 1 to 16 pair each explanation with its marker.
    EXPECT_EQ(actions[4], (context::HelpAction{HelpActionKind::explain, "friend_input", "Follow a player",
                                               std::string(context::CONTEXT_HELP[4].text)}));
    EXPECT_EQ(actions[5].kind, HelpActionKind::marker);
    // The marker directly follows the explanation of the same control, which is the pairing used
    // for the first sixteen rows.
    EXPECT_EQ(actions[5].control, "friend_input");
    // Then the Cards controls and filters are all explained before any is marked.
    const std::vector<std::string> cards_order{explained.begin() + 16, explained.begin() + 29};
    EXPECT_EQ(cards_order.front(), "card_collection.search");
    EXPECT_EQ(cards_order[3], "card_collection.filters.cardClass");
    EXPECT_EQ(cards_order.back(), "card_collection.filters.mechanics");
    // The marked list ends with the same thirteen controls followed by sync_button, hence the
    // range from 14 to 1 before the end. Comparing whole ranges also checks that the markers keep
    // the order of the explanations.
    const std::vector<std::string> marked_cards{marked.end() - 14, marked.end() - 1};
    EXPECT_EQ(marked_cards, cards_order);
    EXPECT_EQ(actions.back().control, "sync_button");
    EXPECT_EQ(actions.back().kind, HelpActionKind::marker);
    EXPECT_EQ(actions[actions.size() - 2].control, "sync_button");
    EXPECT_EQ(actions[actions.size() - 2].kind, HelpActionKind::explain);

    // Filter help is built from the filter's name, which goes unchanged into both title and text;
    // it is not turned into a friendlier label.
    const auto [title, text] = context::card_filter_help("spellSchool");
    EXPECT_EQ(title, "Card filter: spellSchool");
    EXPECT_EQ(text,
              "Filters the card list by spellSchool. Filters combine with search and the selected format; they do "
              "not change your collection.");
}

TEST(ContextHelp, MarkerTopicsAndPageHelp) {
    // A marker's title is its topic: the Spy Reports controls open that
    // chapter; the Fealt search field gets a chapter made from its own row.
    EXPECT_EQ(book::chapter_for("Observation depths").second.title, "Spy Reports");
    // The topic matches no chapter, so the row's text has to be passed along; without it the first
    // page would fall back to the stock sentence.
    const auto [key, chapter] = book::chapter_for("Follow a player", context::CONTEXT_HELP[4].text);
    EXPECT_EQ(chapter.title, "Follow a player");
    EXPECT_EQ(chapter.pages[0].text, context::CONTEXT_HELP[4].text);

    struct PageTopicCase {
        const char* room;
        int page;
        int section;
        const char* topic;
    };
    // Only the Advisor page with section 2 departs from the room key and opens the Spy Reports
    // chapter. The same section number on pages 1 and 9 changes nothing, so a section left over
    // from another page must not affect the topic there.
    for (const PageTopicCase& c : std::vector<PageTopicCase>{{"advisor", 0, 0, "advisor"},
                                                             {"alchemy", 0, 1, "alchemy"},
                                                             {"advisor", 0, 2, "spies"},
                                                             {"matches", 1, 2, "matches"},
                                                             {"catalogs", 8, 0, "catalogs"},
                                                             {"fealt", 9, 2, "fealt"}}) {
        EXPECT_EQ(context::page_help_topic(c.room, c.page, c.section), c.topic) << c.room << " " << c.page;
    }
}

}  // namespace
}  // namespace lorvane::help
