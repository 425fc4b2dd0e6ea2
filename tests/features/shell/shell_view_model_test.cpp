// The shell's view models over the window's real page table: the page-layout
// policy of every page, the sidebar items, the submenu captions, the Match
// History sections and the lane's busy state.
#include "features/shell/shell_view_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/help/page_story_keys.h"
#include "features/shell/page_table.h"
#include "support/expect_error.h"

namespace lorvane::shell {
namespace {

// The window's table: the built-in pages and the Tournament Lab at 11.
std::vector<PageMeta> shell_model_pages(bool with_extension = false) {
    // The table's constants are copied, so a test can append pages without changing them. A page's
    // number is its position, so the order of the two appends matters: the extension always lands
    // at 12, behind the Tournament Lab.
    std::vector<PageMeta> pages(PAGE_META.begin(), PAGE_META.end());
    pages.push_back(TOURNAMENT_PAGE_META);
    if (with_extension) pages.push_back({"Q&A", "Questions & Answers", "An extension page."});
    return pages;
}

// Both numbers are positions in the table built above and are handed to the builder as arguments.
// A page inserted ahead of them would need these numbers and the case rows moved along with it.
constexpr int SHELL_MODEL_GLOBAL_STATS = 10;
constexpr int SHELL_MODEL_TOURNAMENT = 11;

// One row holds the arguments for the builder and the expected model. An empty top, body, spacer,
// captions_visible or guide means the row makes no claim about that value. An empty title or
// context is still checked, and must then equal the text of the page's own table entry.
struct ShellModelPageCase {
    int page;
    std::optional<int> section;
    // The position of the tournament page that is passed to the builder; -1 matches no page of the
    // table.
    int tournament;
    bool compact;
    std::optional<ShellMargins> top;
    std::optional<ShellMargins> body;
    std::optional<int> spacer;
    std::optional<bool> captions_visible;  // context line and status bar
    std::optional<std::string> title;
    std::optional<std::string> context;
    bool alchemy;
    bool spies;
    std::string story;
    std::optional<bool> guide;
};

// Builds the model of one page per row and compares it with the row. The rows cover each page
// except 1, and page 0 once for each of its sections 0, 1 and 2.
TEST(ShellViewModelTest, PagePresentationFollowsThePageTable) {
    // Section 0 of page 0 keeps the context of the table, while the rows for sections 1 and 2
    // expect a text of their own.
    const std::string advisor_context = PAGE_META[0].context;
    // The two rows for page 11 show that its compact form depends on the tournament argument and
    // not on the number alone. With 11 passed, the side margins at the top are 3 and compact is
    // set; with -1 the same page gets the ordinary 15 and a body of 24, 18, 24, 14. Page 3 is the
    // other exception, with side margins of 13, no body margins, no spacer and its captions
    // hidden.
    const std::vector<ShellModelPageCase> cases = {
        {10, std::nullopt, 11, true, ShellMargins{26, 3, 24, 3}, ShellMargins{8, 4, 8, 6}, 10, true, "Global Stats",
         std::nullopt, false, false, "matchups", false},
        {3, std::nullopt, 11, false, ShellMargins{26, 13, 24, 13}, ShellMargins{0, 0, 0, 0}, 0, false, std::nullopt,
         std::nullopt, false, false, "fealt", false},
        {0, 1, 11, false, ShellMargins{26, 15, 24, 15}, ShellMargins{24, 18, 24, 14}, 10, true, "Evidence Alchemy",
         std::string(ALCHEMY_CONTEXT), true, false, "alchemy", false},
        {0, 2, 11, true, ShellMargins{26, 3, 24, 3}, ShellMargins{8, 4, 8, 6}, 10, true, "Spy Reports",
         "Mira\u2019s reports on opponents across the wider ladder.", false, true, "advisor", false},
        {0, 0, 11, false, ShellMargins{26, 15, 24, 15}, ShellMargins{24, 18, 24, 14}, 10, true, "Matchup Advisor",
         advisor_context, false, false, "advisor", false},
        {11, std::nullopt, 11, true, ShellMargins{26, 3, 24, 3}, std::nullopt, std::nullopt, std::nullopt,
         "Tournament Lab", std::nullopt, false, false, "fealt", false},
        {11, std::nullopt, -1, false, ShellMargins{26, 15, 24, 15}, ShellMargins{24, 18, 24, 14}, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, false, false, "fealt", false},
        {6, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Published Meta",
         std::nullopt, false, false, "meta", true},
        {5, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false, false, "matchups", true},
        {7, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false, false, "matches", true},
        {2, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Cards", std::nullopt,
         false, false, "cards", false},
        {4, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false, false, "fealt", false},
        {8, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Global decks",
         std::nullopt, false, false, "catalogs", false},
        {9, std::nullopt, 11, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false, false, "fealt", false},
        {12, std::nullopt, 11, false, ShellMargins{26, 15, 24, 15}, std::nullopt, std::nullopt, std::nullopt,
         "Questions & Answers", std::nullopt, false, false, "fealt", false},
    };
    // Each row is independent, because the page table and the model are built anew inside the
    // loop.
    for (const ShellModelPageCase& c : cases) {
        // A row without a section is traced as section -1, which keeps it apart from section 0 in
        // a failure message.
        SCOPED_TRACE(testing::Message() << "page " << c.page << " section " << c.section.value_or(-1) << " t "
                                        << c.tournament);
        // Only the row for page 12 needs the extension entry. The other rows run over the table
        // that ends at 11.
        const auto pages = shell_model_pages(c.page == 12);
        // The last three arguments are plain integers of the same type, so swapping them would
        // still compile: first the number of base pages, then the Global Stats position, then the
        // tournament position.
        const ShellPageModel model = ShellViewModelBuilder::page(
            pages, help::PAGE_STORY_KEYS, c.page, c.section, static_cast<int>(BASE_PAGE_COUNT),
            SHELL_MODEL_GLOBAL_STATS, c.tournament);
        const PageMeta& entry = pages[static_cast<std::size_t>(c.page)];
        // The base texts stay those of the table even where a section replaces the visible ones.
        // For page 0 with section 1, title is "Evidence Alchemy" while base_title is still the
        // entry's page title.
        EXPECT_EQ(model.base_title, entry.page_title);
        EXPECT_EQ(model.base_context, entry.context);
        EXPECT_EQ(model.compact, c.compact);
        // Testing the optional first keeps an unstated expectation from being read, since
        // dereferencing an empty optional is undefined.
        if (c.top) {
            EXPECT_EQ(model.top_margins, *c.top);
        }
        if (c.body) {
            EXPECT_EQ(model.body_margins, *c.body);
        }
        if (c.spacer) {
            EXPECT_EQ(model.spacer, *c.spacer);
        }
        // One flag stands for two fields, so a page that hides only the context line or only the
        // status bar cannot be described by a row without splitting it.
        if (c.captions_visible) {
            EXPECT_EQ(model.context_visible, *c.captions_visible);
            EXPECT_EQ(model.status_visible, *c.captions_visible);
        }
        // The fallback to the entry is what makes an empty title or context in a row a real check.
        EXPECT_EQ(model.title, c.title.value_or(entry.page_title));
        EXPECT_EQ(model.context, c.context.value_or(entry.context));
        EXPECT_EQ(model.alchemy, c.alchemy);
        EXPECT_EQ(model.spies, c.spies);
        // Both flags follow the page number alone, so the three sections of page 0 all expect
        // mira_open. No row has page 1, so history_open is only seen false here.
        EXPECT_EQ(model.mira_open, c.page == 0);
        EXPECT_EQ(model.history_open, c.page == 1);
        EXPECT_EQ(model.story_room, c.story);
        if (c.guide) {
            EXPECT_EQ(model.guide_visible, *c.guide);
        }
    }
}

// Tries the first number beyond each end. The table without the extension holds pages 0 to 11, so
// 12 is refused here although it is a valid page once the extension is appended.
TEST(ShellViewModelTest, PageOutsideTheTableIsRefused) {
    const auto pages = shell_model_pages();
    for (const int index : {-1, 12}) {
        test::expect_error<ValueError>(
            [&] {
                (void)ShellViewModelBuilder::page(pages, help::PAGE_STORY_KEYS, index, std::nullopt, 11, 10, 11);
            },
            "Unknown shell page: " + std::to_string(index));
    }
}

// Walks the whole table with the extension, 13 entries in all. The two expectation lists are read
// by page number, so each needs exactly one value per page, and a new page needs a value in both.
TEST(ShellViewModelTest, NavigationItemsCarryActionsCaptionsAndVisibility) {
    const auto pages = shell_model_pages(true);
    const std::vector<std::string> actions = {"advisor", "history", "page", "fealt", "page", "page", "page",
                                              "page",    "page",    "page", "page",  "page", "page"};
    // The pages expected to stay out of the sidebar are 4, 5, 6, 7 and 9; the extension at 12 is
    // shown.
    const std::vector<bool> visible = {true, true, true, true, false, false, false,
                                       false, true, false, true, true, true};
    for (int index = 0; index < static_cast<int>(pages.size()); ++index) {
        SCOPED_TRACE(index);
        const auto& entry = pages[static_cast<std::size_t>(index)];
        const ShellNavigationItem item = ShellViewModelBuilder::navigation_item(entry, index);
        EXPECT_EQ(item.index, index);
        EXPECT_EQ(item.action, actions[static_cast<std::size_t>(index)]);
        EXPECT_EQ(item.visible, visible[static_cast<std::size_t>(index)]);
        EXPECT_EQ(item.tooltip, entry.context);
    }
    // The caption doubles its ampersand, while the tooltip checked above keeps the context as it
    // is.
    EXPECT_EQ(ShellViewModelBuilder::navigation_item(pages[12], 12).text, "Q&&A");
    // Each ampersand is doubled by itself, with no check for pairs: the single one becomes two and
    // the existing pair becomes four. Text that was already escaped would therefore be escaped
    // twice.
    EXPECT_EQ(ShellViewModelBuilder::navigation_item({"A&B&&C", "", ""}, 2).text, "A&&B&&&&C");
    EXPECT_EQ(ShellViewModelBuilder::navigation_item(pages[2], 2).text, "Cards");
}

// The same flag picks the sign, the wording and the last member: + with "collapsed" when false, -
// with "expanded" when true. A key other than the known ones raises an error that names it.
TEST(ShellViewModelTest, SubmenuCaptionsShowTheirSign) {
    EXPECT_EQ(ShellViewModelBuilder::menu("mira", false),
              (ShellMenuModel{"Mira \u00b7 Advisor   +", "Submenu collapsed", false}));
    EXPECT_EQ(ShellViewModelBuilder::menu("mira", true),
              (ShellMenuModel{"Mira \u00b7 Advisor   -", "Submenu expanded", true}));
    EXPECT_EQ(ShellViewModelBuilder::menu("history", true),
              (ShellMenuModel{"Brann \u00b7 Match History   -", "Submenu expanded", true}));
    test::expect_error<ValueError>([] { (void)ShellViewModelBuilder::menu("other", true); },
                                   "Unknown shell submenu: other");
}

// The positions of the two special sections are arguments, so the numbers here need only differ
// from each other and from the 0 used for the ordinary section.
TEST(ShellViewModelTest, HistorySectionsNameTheirCaption) {
    const auto pages = shell_model_pages();
    constexpr int replays = 3;
    constexpr int timeline = 2;
    // The timeline shows the hero and takes "Match History" as its title, so the caption "Rank
    // Timeline" does not appear in the model. The replays section and the ordinary one use the
    // caption they are given.
    EXPECT_EQ(ShellViewModelBuilder::history_section(pages, timeline, "Rank Timeline", replays, timeline),
              (ShellHistoryModel{false, true, {24, 18, 24, 14}, "Match History",
                                 "The battles behind you. The trail ahead.", "matches"}));
    EXPECT_EQ(ShellViewModelBuilder::history_section(pages, replays, "Stream Replays", replays, timeline),
              (ShellHistoryModel{true, false, {24, 18, 24, 14}, "Stream Replays",
                                 "The battles behind you. The trail ahead.", "matches"}));
    const ShellHistoryModel mine = ShellViewModelBuilder::history_section(pages, 0, "My history", replays, timeline);
    EXPECT_FALSE(mine.replays);
    EXPECT_FALSE(mine.hero_visible);
    EXPECT_EQ(mine.title, "My history");
}

// The first member is true when no operation runs, and the second is the text to show, empty when
// there is nothing to say.
TEST(ShellViewModelTest, OperationAndViewErrorTexts) {
    EXPECT_EQ(ShellViewModelBuilder::operation(), (ShellOperationModel{true, std::nullopt}));
    EXPECT_EQ(ShellViewModelBuilder::operation(true), (ShellOperationModel{false, std::string("Working\u2026")}));
    // An empty message counts as no message, so it gives the same model as a call without
    // arguments.
    EXPECT_EQ(ShellViewModelBuilder::operation(false, ""), (ShellOperationModel{true, std::nullopt}));
    EXPECT_EQ(ShellViewModelBuilder::operation(false, "boom"), (ShellOperationModel{true, std::string("boom")}));
    // An exception_ptr gives no direct access to its text, so the "x" can only come from
    // rethrowing and catching the exception.
    EXPECT_EQ(ShellViewModelBuilder::view_error(std::make_exception_ptr(ValueError("x"))),
              "Unable to refresh view: x");
    EXPECT_EQ(ShellViewModelBuilder::INITIAL_STATUS,
              "Welcome to the Lodge. Manual card sync is ready; match/stat sync is still disabled.");
}

}  // namespace
}  // namespace lorvane::shell
