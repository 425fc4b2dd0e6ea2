// The Lodge's rooms and the help book's chapters, topic lookup, picture
// stories and page model over the real tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "features/help/help_content.h"
#include "features/help/lodge_content.h"
#include "base/json.h"
#include "support/process.h"

namespace lorvane::help {
namespace {

using book::Chapter;
using book::chapter_for;
using book::help_book_page;

// Covers what lodge_guide_model() builds from a room key: the speaker line is the upper-cased page
// label, two spaces, a slash, two spaces and the upper-cased guide name, while accessible_name
// keeps the label's own case. "Published Meta" thus gives "PUBLISHED META  /  ..." for the speaker
// but "How Published Meta works" for a screen reader.
TEST(LodgeContent, GuideModelsOfTheRooms) {
    const lodge::LodgeGuideModel advisor = lodge::lodge_guide_model("advisor");
    EXPECT_EQ(advisor.key, "advisor");
    EXPECT_EQ(advisor.speaker, "MATCHUP ADVISOR  /  CAPTAIN MIRA");
    EXPECT_EQ(advisor.purpose,
              "Captain Mira charts the meta from your opponent wheel. She ranks decks by their estimated performance "
              "across that mix, using Derazaz\u2019s matchup opinions, then checks their average evidence health "
              "against your Risk Acceptance.");
    EXPECT_EQ(advisor.accessible_name, "How Matchup Advisor works");

    const lodge::LodgeGuideModel meta = lodge::lodge_guide_model("meta");
    EXPECT_EQ(meta.speaker, "PUBLISHED META  /  NESSA THE CARTOGRAPHER");
    EXPECT_EQ(meta.accessible_name, "How Published Meta works");

    // A given entry and label replace the table's.
    const lodge::LodgeStory& alchemy = *lodge::find_story("alchemy");
    // Key, entry and label are taken independently: the key stays "cards" although the purpose and
    // the speaker come from the alchemy entry. The label "Vault" is upper-cased only for the
    // speaker line.
    const lodge::LodgeGuideModel custom = lodge::lodge_guide_model("cards", &alchemy, "Vault");
    EXPECT_EQ(custom.key, "cards");
    EXPECT_EQ(custom.speaker, "VAULT  /  PROFESSOR DERAZAZ");
    EXPECT_EQ(custom.purpose, alchemy.purpose);
    EXPECT_EQ(custom.accessible_name, "How Vault works");

    // "Advisor" is in the list because room keys are matched with exact case. "spies" and "wheel"
    // are chapters of the help book, and a chapter key is not accepted as a room.
    for (const char* unknown : {"spies", "Advisor", "", "wheel"}) {
        try {
            (void)lodge::lodge_guide_model(unknown);
            // A call that returns normally would otherwise pass unnoticed, so reaching this point
            // has to be a failure of its own.
            ADD_FAILURE() << unknown;
        } catch (const ValueError& error) {
            // The rejected key is appended unchanged, so for the empty key the message ends right
            // after the colon and its space.
            EXPECT_EQ(std::string(error.what()), std::string("Unknown lodge room: ") + unknown);
        }
    }
}

TEST(LodgeContent, EveryRoomIsComplete) {
    // Pairs each room with its number of guide steps, in table order. Adding, removing or moving a
    // room, or changing the number of its steps, needs the same change here.
    const std::vector<std::pair<std::string_view, std::size_t>> expected{
        {"advisor", 9}, {"alchemy", 7}, {"matches", 5}, {"cards", 5},
        {"fealt", 4},   {"matchups", 4}, {"meta", 4},   {"catalogs", 4}};
    // Has to stop the test on a mismatch, as the loop below indexes STORIES by the positions of
    // this list.
    ASSERT_EQ(lodge::STORIES.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [key, story] = lodge::STORIES[i];
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(key, expected[i].first);
        // STORIES and PAGE_LABELS are separate tables that must keep the same order. A room
        // inserted in only one of them shifts the keys that follow and shows up here.
        EXPECT_EQ(lodge::PAGE_LABELS[i].first, key);
        EXPECT_EQ(story.steps.size(), expected[i].second);
        for (const auto& [title, text] : story.steps) {
            EXPECT_FALSE(title.empty());
            EXPECT_FALSE(text.empty());
        }
        // The quotation marks are part of the stored text and must be the curly pair, not the
        // plain ASCII character. Each is several bytes in UTF-8, so the check compares string
        // prefixes and suffixes instead of single characters.
        EXPECT_TRUE(story.quote.starts_with("\u201c") && story.quote.ends_with("\u201d"));
        EXPECT_FALSE(story.scene.empty());
        EXPECT_FALSE(story.room.empty());
        EXPECT_FALSE(story.purpose.empty());
        EXPECT_FALSE(story.next.empty());
    }
    EXPECT_EQ(lodge::find_story("meta")->room, "The Cartographer\u2019s Gallery");
    EXPECT_EQ(lodge::find_story("catalogs")->guide, "Vizud Iraruvazad");
}

TEST(LodgeContent, PageKeysFollowThePageTableByIndex) {
    // Published Meta (6) and Global decks (8) have their own rooms; page 4
    // and pages from 9 on have none, so the shell falls back to "fealt".
    const std::vector<std::pair<int, const char*>> cases{{0, "advisor"}, {1, "matches"},  {2, "cards"},
                                                         {3, "fealt"},   {5, "matchups"}, {6, "meta"},
                                                         {7, "matches"}, {8, "catalogs"}};
    for (const auto& [page, key] : cases) {
        // Stops before at(), which would throw for an absent page and hide which page number was
        // at fault.
        ASSERT_TRUE(lodge::PAGE_STORY_KEYS.contains(page)) << page;
        EXPECT_EQ(lodge::PAGE_STORY_KEYS.at(page), key) << page;
        EXPECT_NE(lodge::find_story(key), nullptr);
    }
    for (const int page : {4, 9, 11}) EXPECT_FALSE(lodge::PAGE_STORY_KEYS.contains(page)) << page;
    // Makes the list above exhaustive: with all eight pages found and the sizes equal, the table
    // can hold no further page. "matches" counts twice, once for page 1 and once for page 7.
    EXPECT_EQ(lodge::PAGE_STORY_KEYS.size(), cases.size());
}

// Checks the order of outcomes in chapter_for(): a topic may reach a chapter of the book or a room
// of the Lodge, and one that reaches neither gets a chapter made for it. The returned key matters
// as much as the chapter, because picture_story() and help_book_page() take it to choose the
// story.
TEST(HelpContent, TopicsResolveToTheirChapters) {
    struct Case {
        const char* topic;
        const char* key;
        const char* title;
    };
    // The pair "matches" and "Matches" shows the limit of case folding. The lower-case form is the
    // room's key and opens Match History, whereas the capitalised form finds nothing and comes
    // back as a made-up chapter with the topic as both key and title. "Wheel" and "OPPONENT MIX"
    // do resolve in another case. The empty topic is no error and yields an empty key and title.
    const std::vector<Case> cases{
        {"opponent mix", "wheel", "Opponent mix"},
        {"OPPONENT MIX", "wheel", "Opponent mix"},
        {"Wheel", "wheel", "Opponent mix"},
        {"matches", "matches", "Match History"},
        {"Matches", "Matches", "Matches"},
        {"Match History", "matches", "Match History"},
        {"match history", "matches", "Match History"},
        {"Observation depths", "spies", "Spy Reports"},
        {"Your collection", "cards", "Your collection"},
        {"Fealt evidence", "fealt-source", "Fealt evidence"},
        {"Catalogs", "catalogs", "Catalogs"},
        {"meta", "meta", "Published Meta"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        const auto [key, chapter] = chapter_for(c.topic);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(chapter.title, c.title);
    }

    // A room chapter: purpose, first step, last step with what to do next.
    const auto [matches_key, matches] = chapter_for("matches");
    EXPECT_EQ(matches.icon, "cards");
    EXPECT_EQ(matches.pages[0].heading, "What happens here?");
    // Compared with the room's own entry and not with a copied string, so rewording the purpose
    // does not break this test. The joined text of the last page is spelled out below, since the
    // joining is what is checked there.
    EXPECT_EQ(matches.pages[0].text, lodge::find_story("matches")->purpose);
    EXPECT_EQ(matches.pages[1].heading, "Browse history");
    EXPECT_EQ(matches.pages[2].heading, "Keep the rank trajectory");
    EXPECT_EQ(matches.pages[2].text,
              "Rank Timeline remains your recorded rank history, including excluded games. Exclusion adjusts your "
              "estimates, not the rank you actually reached. Inspect a match in My history. Detection runs "
              "automatically in the background; tracker imports belong to the launch flow.");
    EXPECT_EQ(matches.pages[2].labels, (std::array<std::string, 3>{"Inspect", "Compare", "Try it"}));

    // A chapter made on the spot from a marker's title, text and example.
    const auto [follow_key, follow] = chapter_for("Follow a player", "Adds the player to your circle.");
    // The topic serves as key, title and first heading, so nothing marks the result as made up
    // except that its key is in neither table.
    EXPECT_EQ(follow_key, "Follow a player");
    EXPECT_EQ(follow.title, "Follow a player");
    EXPECT_EQ(follow.icon, "control");
    EXPECT_EQ(follow.pages[0].heading, "Follow a player");
    EXPECT_EQ(follow.pages[0].text, "Adds the player to your circle.");
    EXPECT_EQ(follow.pages[1].text,
              "Make one change and compare the result in the current view. Open this guide again whenever you need "
              "a reminder.");
    EXPECT_EQ(follow.pages[2].text,
              "Close the book to return to this control. Reading this guide does not change any settings.");
    // The third argument replaces the stock advice on the second page; the call above left it out
    // and got the stock text.
    EXPECT_EQ(chapter_for("Follow a player", "b", "Example: Mira").second.pages[1].text, "Example: Mira");
    // With neither topic nor text the first page still has a sentence to show, so a marker without
    // content does not open a blank page.
    EXPECT_EQ(chapter_for("").second.pages[0].text, "Use this control to adjust the current view.");

    // Collects the three picture pages of one chapter; 3 is the fixed page count that the page
    // model also clamps to.
    const auto stories = [&](const std::string& key, const Chapter& chapter) {
        std::vector<book::StoryPage> pages;
        for (int page = 0; page < 3; ++page) pages.push_back(book::picture_story(key, page, chapter));
        return pages;
    };
    // "Follow a player" has no story of its own, so picture_story() falls back to the generic one.
    // That one weaves the chapter title into its opening line and adds the page text after a blank
    // line, which is why it needs the chapter as well as the key.
    const auto generic = stories(follow_key, follow);
    EXPECT_EQ(generic[0].title, "A question for Derazaz");
    EXPECT_EQ(generic[0].narrative,
              "\u201cWhat does Follow a player mean?\u201d asked Mira. Derazaz opened his notebook.\n\nAdds the player "
              "to your circle.");
    EXPECT_EQ(generic[0].scene, "library");
    EXPECT_EQ(generic[1].title, "One small discovery");
    EXPECT_EQ(generic[1].scene, "derazaz");
    EXPECT_EQ(generic[2].title, "Back to the adventure");
    EXPECT_EQ(generic[2].scene, "choice");
}

TEST(HelpContent, ChaptersAndAliasesAreComplete) {
    // The order is part of the contract: contents_entries() lists chapters in table order, so
    // moving one here also changes the contents page.
    const std::vector<std::string_view> order{"advisor", "wheel",        "recommendations", "spies",
                                              "alchemy", "cards",        "global",          "fealt-source",
                                              "personal", "risk",        "recency"};
    ASSERT_EQ(book::CHAPTERS.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& [key, chapter] = book::CHAPTERS[i];
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(key, order[i]);
        // Chapters in the table use these four icons only. The "control" icon belongs to chapters
        // made on the spot.
        EXPECT_TRUE(std::set<std::string>({"wheel", "cards", "spies", "alchemy"}).contains(chapter.icon));
        for (const auto& page : chapter.pages) {
            EXPECT_FALSE(page.heading.empty());
            EXPECT_FALSE(page.text.empty());
            for (const auto& label : page.labels) EXPECT_FALSE(label.empty());
        }
        // A chapter key reaches its own chapter in any case.
        EXPECT_EQ(chapter_for(std::string(key)).first, key);
    }
    EXPECT_EQ(book::find_chapter("recency")->pages[1].labels,
              (std::array<std::string, 3>{"Adaptiv \u00b7 3h", "Balanced \u00b7 24h", "Conservative \u00b7 3d"}));
    EXPECT_EQ(book::find_chapter("spies")->pages[0].heading, "Look beyond your own games");

    // An alias may point into either table, so a target counts as known when a chapter or a room
    // has that key. Without this check a misspelt target would go unnoticed until a reader opened
    // the topic.
    for (const auto& [topic, target] : book::ALIASES) {
        SCOPED_TRACE(std::string(topic));
        const bool known = book::find_chapter(target) != nullptr || lodge::find_story(target) != nullptr;
        EXPECT_TRUE(known);
        std::string shouted(topic);
        // toupper() is undefined for negative values other than EOF, and a plain char may be
        // negative for bytes above 127, hence the unsigned char parameter.
        std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](unsigned char c) {
            return static_cast<char>(std::toupper(c));
        });
        // Looking up the upper-cased alias proves that aliases ignore case, unlike the room keys.
        // The first member is the resolved key, so the test fails if the topic ends in a made-up
        // chapter.
        EXPECT_EQ(chapter_for(shouted).first, target);
    }
}

// Out-of-range pages are clamped, not rejected: 7 becomes 2 and -1 becomes 0. Number, buttons and
// text must all follow the clamped page; otherwise page 7 would show the last text with a caption
// offering to turn further.
TEST(HelpContent, PageModelClampsAndCaptions) {
    const auto [key, chapter] = chapter_for("risk");
    struct Case {
        int asked;
        int shown;
        // The printed number counts from one while the page index counts from zero, so index 2
        // reads as 3.
        const char* number;
        bool previous;
        const char* next;
    };
    for (const Case& c : std::vector<Case>{{0, 0, "\u2014  1  \u2014", false, "Turn the page \u2192"},
                                           {1, 1, "\u2014  2  \u2014", true, "Turn the page \u2192"},
                                           {2, 2, "\u2014  3  \u2014", true, "Back to the app \u2713"},
                                           {7, 2, "\u2014  3  \u2014", true, "Back to the app \u2713"},
                                           {-1, 0, "\u2014  1  \u2014", false, "Turn the page \u2192"}}) {
        SCOPED_TRACE(c.asked);
        const book::HelpBookPageModel model = help_book_page(key, c.asked, chapter);
        EXPECT_EQ(model.page, c.shown);
        EXPECT_EQ(model.number, c.number);
        EXPECT_EQ(model.previous_enabled, c.previous);
        EXPECT_EQ(model.next_caption, c.next);
        // Indexed by the shown page, since the asked one may be -1 or 7 and would lie outside the
        // chapter's three pages.
        EXPECT_EQ(model.reference, chapter.pages[static_cast<std::size_t>(c.shown)].text);
    }
    const book::HelpBookPageModel first = help_book_page(key, 0, chapter);
    EXPECT_EQ(first.title, "How much do we really know?");
    EXPECT_EQ(first.scene, "library");
}

TEST(HelpContent, EveryChapterAndRoomHasItsOwnPictureStory) {
    // Gathers the eleven chapters plus the rooms that have no chapter under the same key. advisor,
    // alchemy and cards are in both tables, so the eight rooms add five keys: 11 + 5 = 16.
    std::set<std::string> keys;
    for (const auto& [key, chapter] : book::CHAPTERS) keys.insert(std::string(key));
    for (const auto& [key, story] : lodge::STORIES) {
        if (book::find_chapter(key) == nullptr) keys.insert(std::string(key));
    }
    EXPECT_EQ(keys.size(), 16U);
    // Equal to the number of keys, so once each key is shown to have its own story below, no story
    // can be left over for a key that no longer exists.
    EXPECT_EQ(book::STORIES.size(), 16U);
    const std::set<std::string_view> scenes(book::STORY_SCENES.begin(), book::STORY_SCENES.end());
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const auto [resolved, chapter] = chapter_for(key);
        EXPECT_EQ(resolved, key);
        std::set<std::string> titles;
        for (int page = 0; page < 3; ++page) {
            const book::HelpBookPageModel model = help_book_page(resolved, page, chapter);
            // A key without a story gets the generic one, which would look complete. Comparing
            // with the title for the unknown key "made up" on the same page is what exposes a
            // missing entry.
            EXPECT_NE(model.title, book::picture_story("made up", page, chapter).title);
            EXPECT_TRUE(scenes.contains(model.scene)) << model.scene;
            EXPECT_FALSE(model.narrative.empty());
            titles.insert(model.title);
        }
        // A set drops duplicates, so a size of three means that no two pages of the story share a
        // title.
        EXPECT_EQ(titles.size(), 3U);
    }
    EXPECT_EQ(book::picture_story("advisor", 0, *book::find_chapter("advisor")).title, "A captain needs a course");
    EXPECT_EQ(book::picture_story("personal", 2, *book::find_chapter("personal")).scene, "voyage");
}

TEST(HelpContent, ContentsListRoomsThenChapters) {
    // The eight rooms come first in the order of the Lodge table, then the chapters in book order
    // without advisor, alchemy and cards, which were already listed as rooms. That gives 8 + 8 =
    // 16 entries, each key once.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"advisor", "Matchup Advisor"},   {"alchemy", "Evidence Alchemy"},
        {"matches", "Match History"},     {"cards", "Your collection"},
        {"fealt", "Fealt Circle"},        {"matchups", "Global Stats"},
        {"meta", "Published Meta"},       {"catalogs", "Catalogs"},
        {"wheel", "Opponent mix"},        {"recommendations", "Recommended decks"},
        {"spies", "Spy Reports"},         {"global", "Global evidence"},
        {"fealt-source", "Fealt evidence"}, {"personal", "Personal evidence"},
        {"risk", "Risk Acceptance"},      {"recency", "Opponent recency"}};
    EXPECT_EQ(book::contents_entries(), expected);
}

// Runs the same content through the command line tool in a separate process, which also covers
// argument parsing, JSON output and exit codes.
TEST(HelpContent, TestToolAnswersChaptersPagesAndGuides) {
    const auto chapter = test::run_test_tool({"help", "chapter", "Observation depths"});
    // Stops here on failure and prints the tool's error output, because the parsing that follows
    // needs valid JSON.
    ASSERT_EQ(chapter.exit_code, 0) << chapter.err;
    const Value spies = parse_json(chapter.out);
    EXPECT_EQ(spies["key"].as_string(), "spies");
    EXPECT_EQ(spies["title"].as_string(), "Spy Reports");
    EXPECT_EQ(spies["pages"].size(), 3U);

    // Combines two fallbacks in one call: page 7 is clamped to 2, and a topic without a story
    // takes the last generic page.
    const auto page = test::run_test_tool({"help", "page", "Follow a player", "7", "--body", "Adds them."});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    const Value last = parse_json(page.out);
    EXPECT_EQ(last["page"].as_int(), 2);
    EXPECT_EQ(last["title"].as_string(), "Back to the adventure");
    EXPECT_EQ(last["next_caption"].as_string(), "Back to the app \u2713");

    const auto guide = test::run_test_tool({"help", "lodge-guide", "meta"});
    ASSERT_EQ(guide.exit_code, 0) << guide.err;
    EXPECT_EQ(parse_json(guide.out)["speaker"].as_string(), "PUBLISHED META  /  NESSA THE CARTOGRAPHER");
    // "spies" is a valid chapter but not a room, so the tool reports the lookup error on its error
    // stream and exits with 1.
    const auto unknown = test::run_test_tool({"help", "lodge-guide", "spies"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.err.find("Unknown lodge room: spies"), std::string::npos) << unknown.err;
    // A page that is not a number is a usage error with exit code 2, kept apart from the 1 for
    // content that was not found.
    EXPECT_EQ(test::run_test_tool({"help", "page", "advisor", "two"}).exit_code, 2);
}

}  // namespace
}  // namespace lorvane::help
