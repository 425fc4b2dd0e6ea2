#pragma once

// What the help book shows, without widgets: the help chapters with their
// plain explanations, the lookup that turns any topic text into a chapter,
// the picture stories of Captain Mira and Professor Derazaz, and the page
// model that joins a story page with its chapter page. Topics without a
// chapter of their own fall back to the Lodge's room entries and then to a
// chapter made on the spot from the marker's own title and text.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::help::book {

struct ChapterPage {
    std::string heading;
    // The plain explanation shown under "In the app ▸".
    std::string text;
    std::array<std::string, 3> labels;
    friend bool operator==(const ChapterPage&, const ChapterPage&) = default;
};

struct Chapter {
    std::string title;
    // "wheel", "cards", "spies", "alchemy", or "control" for a chapter made
    // on the spot.
    std::string icon;
    std::array<ChapterPage, 3> pages;
    friend bool operator==(const Chapter&, const Chapter&) = default;
};

// Every chapter by key, in the order of the book's contents list.
extern const std::array<std::pair<std::string_view, Chapter>, 11> CHAPTERS;

// Lower-case topic texts that name a chapter key or a room key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 24> ALIASES{{
    {"match history", "matches"},
    {"your collection", "cards"},
    {"catalogs", "catalogs"},
    {"recorded matchup statistics", "matchups"},
    {"opponent mix", "wheel"},
    {"recommended decks", "recommendations"},
    {"estimated win rate", "recommendations"},
    {"statistical advantage", "recommendations"},
    {"spy reports", "spies"},
    {"observation depths", "spies"},
    {"observation class", "spies"},
    {"opponent archetype", "spies"},
    {"observation metric", "spies"},
    {"observation count and field share", "spies"},
    {"observation time window", "spies"},
    {"global evidence", "global"},
    {"fealt evidence", "fealt-source"},
    {"personal evidence", "personal"},
    {"deck crafting cost", "cards"},
    {"refresh collection", "cards"},
    {"search cards", "cards"},
    {"card format", "cards"},
    {"risk acceptance", "risk"},
    {"opponent recency", "recency"},
}};

// One page of a picture story: its title, narrative and scene (the picture
// "story_" + scene + ".png").
struct StoryText {
    std::string_view title;
    std::string_view narrative;
    std::string_view scene;
};

// The picture stories by topic key, three pages each.
extern const std::array<std::pair<std::string_view, std::array<StoryText, 3>>, 16> STORIES;

// The six scenes that have a picture.
inline constexpr std::array<std::string_view, 6> STORY_SCENES{"voyage", "derazaz", "choice",
                                                              "spies",  "library", "crew"};

struct StoryPage {
    std::string title;
    std::string narrative;
    std::string scene;
    friend bool operator==(const StoryPage&, const StoryPage&) = default;
};

struct HelpBookPageModel {
    int page = 0;
    std::string title;
    std::string narrative;
    std::string scene;
    std::string number;
    std::string reference;
    bool previous_enabled = false;
    std::string next_caption;
    friend bool operator==(const HelpBookPageModel&, const HelpBookPageModel&) = default;
};

inline constexpr std::string_view TURN_THE_PAGE = "Turn the page →";
inline constexpr std::string_view BACK_TO_THE_APP = "Back to the app ✓";

// The chapter of a key of CHAPTERS (exact); nullptr otherwise.
[[nodiscard]] const Chapter* find_chapter(std::string_view key) noexcept;

// The key and chapter of any topic text: aliases and chapter keys in any
// letter case, room keys only exactly, otherwise a chapter made on the spot
// from the topic, body and example.
[[nodiscard]] std::pair<std::string, Chapter> chapter_for(std::string_view topic, std::string_view body = {},
                                                          std::string_view example = {});

// The book's page (clamped into 0 to 2) of a key that chapter_for returned.
[[nodiscard]] HelpBookPageModel help_book_page(std::string_view key, int page, const Chapter& chapter);

// The story page (0 to 2) of the key; the generic three for a key without a
// story of its own.
[[nodiscard]] StoryPage picture_story(std::string_view key, int page, const Chapter& chapter);

// The book's contents list as (key, title): the room labels in their order,
// a chapter's title replacing the label where the key has one, then the
// remaining chapters in their order.
[[nodiscard]] const std::vector<std::pair<std::string, std::string>>& contents_entries();

}  // namespace lorvane::help::book
