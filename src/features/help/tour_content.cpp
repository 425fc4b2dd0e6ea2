/*
 * Keeps the tour's wording in constant tables that share one set of step keys, and turns entries
 * into the strings and sizes a briefing card needs. A step key goes through briefing_for, and the
 * briefing it returns can be passed to card_accessible_description, whose other overload covers a
 * card with only a title and a body. tour_counter and progress_segments describe the same position
 * in two forms, so both must get the same 0-based index and total. The functions keep no state,
 * and the tables are tied together by nothing but their key strings, so a renamed key has to
 * change in each table.
 */
#include "features/help/tour_content.h"

#include <cstdio>

namespace lorvane::help::tour {

// The lesson count is written by hand and must match the lessons filled in. "fealt" has one
// lesson, an empty second one and a count of 1, so a reader that honours the count never shows the
// blank entry. The array size is fixed too: an entry beyond the tenth fails to compile, while a
// removed one leaves an element with an empty key unless the size here and in the header is
// lowered.
const std::array<std::pair<std::string_view, Briefing>, 10> BRIEFINGS{{
    {"wheel",
     {"Your opponents.\nYour next move.",
      {{{"pie", "Bigger slice → more influence", "Common opponents shape your deck choices."},
        {"history", "Built from recent games", "The field changes as you play."}}},
      2,
      ""}},
    {"recommendations",
     {"Deck choices.\nMade for your field.",
      {{{"compass", "Ranked for this opponent mix", "Each deck is estimated against the wheel."},
        {"cards", "Inspect, then copy", "Choose a deck to see its matchups and copy its code."}}},
      2,
      "+3 advantage = an estimated 53% win rate."}},
    {"spies",
     {"Let my spies\nscout ahead.",
      {{{"eye", "See beyond your own games", "Observations from the wider ladder."},
        {"compass", "Explore by rank interval", "See which opponents are observed there."}}},
      2,
      ""}},
    {"rank-interval",
     {"Scout your\nrank interval.",
      {{{"compass", "Choose a rank on this map", "Explore opponents observed in that interval."},
        {"chart", "All ranks = the wider field", "Return to the full ladder view."}}},
      2,
      ""}},
    {"spy-opponents",
     {"Know who is\nout there.",
      {{{"eye", "Filter the observed opponents", "Choose a class or inspect one archetype."},
        {"chart", "Share of field = how common", "It tells you frequency, not win rate."}}},
      2,
      ""}},
    {"alchemy",
     {"Choose what\ninforms your advice.",
      {{{"users", "Global + Fealt + Personal", "Community results, shared players and your own matches."},
        {"flask", "You control their influence", "Start with the defaults; refine them when you want."}}},
      2,
      ""}},
    {"history",
     {"Every game\nhas a place.",
      {{{"history", "Your games, saved automatically", "Keep Orsendi open while you play."},
        {"chart", "Results and rank progress",
         "My history keeps your recorded matches. Rank Timeline tracks progress."}}},
      2,
      ""}},
    {"cards",
     {"Check your cards.\nPlan your deck.",
      {{{"cards", "Refresh your collection", "Load card ownership before checking what is missing."},
        {"book", "See what a deck would cost", "Check missing copies and estimated crafting costs."}}},
      2,
      ""}},
    {"catalogs",
     {"Find your\nnext deck.",
      {{{"book", "Choose a class and archetype", "Browse the available published deck lists."},
        {"cards", "Copy a code and try it", "Explore even before Advisor has a recommendation."}}},
      2,
      ""}},
    {"fealt",
     {"Bring experience\nto your table.",
      {{{"users", "Choose whose results to add", "Available shared matchups can inform your Advisor."}, {}}},
      1,
      "Replay these briefings from Show me around."}},
}};

// The two keys here are also the two steps with an empty_body in TOUR_STEPS. Any other key needs
// no entry, because briefing_for goes on to the normal table.
const std::array<std::pair<std::string_view, Briefing>, 2> EMPTY_BRIEFINGS{{
    {"wheel",
     {"Your next move\nstarts with a game.",
      {{{"history", "Your wheel will appear here", "Record recent opponents to start building your field."},
        {"compass", "Advice follows the evidence", "Deck choices need opponents and matchup results."}}},
      2,
      ""}},
    {"recommendations",
     {"Your deck choices\nwill appear here.",
      {{{"history", "First, build an opponent mix", "Keep Orsendi open while you play."},
        {"chart", "Then add matchup evidence", "Global, Fealt and Personal can contribute."}}},
      2,
      ""}},
}};

// The position in this array is the step's place in the tour, so moving an entry changes the tour,
// whereas the briefing tables are searched by key and their order is free. An empty last text
// means the step has no wording of its own for a fallback.
const std::array<TourStepText, 10> TOUR_STEPS{{
    {"wheel", "Your opponent wheel",
     "The wheel shows the opponents you meet most. Larger slices weigh more in every deck estimate.",
     "Your opponent wheel appears once recent games are recorded."},
    {"recommendations", "Decks for your opponents",
     "These decks are ranked against the opponent mix of the wheel. Choose one to see its matchups.",
     "Deck recommendations appear once there are opponents and matchup results."},
    {"spies", "See beyond your own games",
     "Spy Reports show what the wider ladder plays, beyond the games you recorded yourself.", ""},
    {"rank-interval", "Which opponents are at your rank?",
     "Choose a rank interval on the map to see the opponents observed there. All ranks shows the whole ladder.",
     ""},
    {"spy-opponents", "Read the observed field",
     "Filter the observed opponents by class or archetype. Share of field tells how common they are.", ""},
    {"alchemy", "Where the advice comes from",
     "Global, Fealt and Personal evidence feed the Advisor. Set how much each of them counts.", ""},
    {"history", "Your games land here",
     "Every detected game is saved here. Rank Timeline follows your rank over time.", ""},
    {"cards", "Can you build that deck?",
     "Sync your collection from Hearthstone to see which cards a deck still needs and what crafting them costs.",
     ""},
    {"catalogs", "Explore global decks",
     "Browse the published deck lists by class and archetype, and copy a deck code to try it.", ""},
    {"fealt", "Choose whose experience to add",
     "Fealt players share their matchup results. Choose whose results inform your Advisor.", ""},
}};

namespace {

// The table comes in by reference because the returned pointer refers to an element inside it; a
// copy would leave that pointer dangling. With the constant tables above, the result stays valid
// for the whole run. The auto parameter lets one search serve arrays of different lengths.
const Briefing* tour_briefing_in(std::string_view key, const auto& table) noexcept {
    for (const auto& [entry_key, briefing] : table) {
        // Keys are compared exactly, including case, and the first match wins, so a second entry
        // with the same key would never be reached.
        if (entry_key == key) return &briefing;
    }
    return nullptr;
}

}  // namespace

// A null result means that neither table searched knows the key, so callers have to check it
// before reading the briefing.
const Briefing* briefing_for(std::string_view key, bool fallback) noexcept {
    if (fallback) {
        // A miss here is not final. For "spies" with fallback set, this search finds nothing and
        // the normal briefing is returned below.
        if (const Briefing* empty = tour_briefing_in(key, EMPTY_BRIEFINGS)) return empty;
    }
    return tour_briefing_in(key, BRIEFINGS);
}

// Neither number is checked or clamped, so the caller keeps index between 0 and total - 1.
std::string tour_counter(int index, int total) {
    std::string counter = "MIRA’S BRIEFING  ·  ";
    counter.append(std::to_string(index + 1));
    counter.append(" / ");
    counter.append(std::to_string(total));
    return counter;
}

CardMetrics card_metrics(bool compact) noexcept {
    // The normal sizes are the member defaults of CardMetrics, so they are changed in the header
    // and not here.
    if (!compact) return CardMetrics{};
    // The values are matched to the fields by position: header 88, the four margins, spacing 10,
    // then title, headline and detail text of 22, 13 and 11 pixels. Reordering the struct's int
    // fields would still compile but would give sizes to the wrong parts.
    return CardMetrics{88, {16, 14, 16, 14}, 10, 22, 13, 11};
}

std::string card_accessible_description(std::string_view title, const Briefing& briefing) {
    std::string description(title);
    // Both limits are needed: the count hides unused lessons, and the array size stops a count
    // above two from reading past the end.
    for (std::size_t i = 0; i < briefing.lesson_count && i < briefing.lessons.size(); ++i) {
        description.append(" ");
        description.append(briefing.lessons[i].headline);
        // The full stop is added here because the headlines in the tables have none, while the
        // details bring their own.
        description.append(". ");
        description.append(briefing.lessons[i].detail);
    }
    // Without this check an empty note would leave a trailing space.
    if (!briefing.note.empty()) {
        description.append(" ");
        description.append(briefing.note);
    }
    return description;
}

std::string card_accessible_description(std::string_view title, std::string_view body) {
    std::string description(title);
    description.append(" ");
    description.append(body);
    return description;
}

std::vector<ProgressSegment> progress_segments(int index, int total) {
    // A total of zero or less is treated as one step, which keeps the division below valid and the
    // strip from being empty.
    const int count = total < 1 ? 1 : total;
    // There is one gap fewer than there are segments. Ten steps give (82 - 27) / 10 = 5.5 pixels
    // each, and the last segment runs from 9 * 8.5 = 76.5 to exactly 82. The width stays positive
    // up to 28 segments.
    const double width = (PROGRESS_WIDTH - PROGRESS_GAP * (count - 1)) / count;
    std::vector<ProgressSegment> segments;
    segments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A height of 4 at y 4 centres the bar in the 12 pixel strip. Index 2 lights segments 0, 1
        // and 2, and a negative index lights none.
        segments.push_back(ProgressSegment{{i * (width + PROGRESS_GAP), 4, width, 4}, i <= index});
    }
    return segments;
}

}  // namespace lorvane::help::tour
