#pragma once

// What the guided tour says, without widgets: Captain Mira's briefings for
// the ten places of the main window, the briefings shown while a step
// spotlights the Advisor's empty journal instead, the steps' own titles and
// bodies, and the card's sizes, counter, accessible description and
// progress strip.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace lorvane::help::tour {

// One lesson of a briefing: a navigation symbol, a headline and a detail.
struct Lesson {
    std::string_view icon;
    std::string_view headline;
    std::string_view detail;
};

struct Briefing {
    // Two lines with a line break between them.
    std::string_view title;
    std::array<Lesson, 2> lessons{};
    // How many of the lessons are used (at most two).
    std::size_t lesson_count = 0;
    std::string_view note;
};

// The briefing of each step key while the step's own target is shown.
extern const std::array<std::pair<std::string_view, Briefing>, 10> BRIEFINGS;
// The briefing of a step key while the step spotlights its fallback.
extern const std::array<std::pair<std::string_view, Briefing>, 2> EMPTY_BRIEFINGS;

// A step's own texts, shown only for a step without a briefing. Steps 1
// and 2 have a body for their fallback (the Advisor's empty journal).
struct TourStepText {
    std::string_view key;
    std::string_view title;
    std::string_view body;
    std::string_view empty_body;
};

// The ten steps in tour order.
extern const std::array<TourStepText, 10> TOUR_STEPS;

// The briefing of the key: its empty briefing when the fallback is in use
// and the key has one, else its briefing, else null.
[[nodiscard]] const Briefing* briefing_for(std::string_view key, bool fallback) noexcept;

// "MIRA’S BRIEFING  ·  3 / 10" for the 0-based step index 2 of 10.
[[nodiscard]] std::string tour_counter(int index, int total);

struct CardMetrics {
    int header_height = 116;
    // Left, top, right, bottom.
    std::array<int, 4> margins{20, 18, 20, 18};
    int spacing = 14;
    int title_px = 25;
    int headline_px = 14;
    int detail_px = 12;
};

// The card's sizes in the normal or the compact layout.
[[nodiscard]] CardMetrics card_metrics(bool compact) noexcept;

// The card's accessible description: the title, then each lesson as
// "headline. detail" and the note; or, without a briefing, the body.
[[nodiscard]] std::string card_accessible_description(std::string_view title, const Briefing& briefing);
[[nodiscard]] std::string card_accessible_description(std::string_view title, std::string_view body);

// One segment of the 82 x 12 progress strip.
struct ProgressSegment {
    geometry::RectF rect{0, 4, 0, 4};
    // Up to and including the current step.
    bool lit = false;
};

inline constexpr double PROGRESS_WIDTH = 82;
inline constexpr double PROGRESS_HEIGHT = 12;
inline constexpr double PROGRESS_GAP = 3;

// One segment per step (at least one), 3 apart, lit up to the 0-based index.
[[nodiscard]] std::vector<ProgressSegment> progress_segments(int index, int total);

}  // namespace lorvane::help::tour
