#pragma once

// What the tracker details popup shows and decides, without Qt: the secret
// notebook's entries (every candidate of the full list, checked while it is
// still a current candidate), the match insights' lines with their stored
// Auto / Always / Never choice, what the periodic refresh does with a new
// snapshot, and whether a candidate toggle may still change the exclusions.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/secret_candidates.h"
#include "capture/live/tracker_insights.h"

namespace lorvane::overlay {

inline constexpr std::string_view DETAILS_SECRETS = "secrets";
inline constexpr std::string_view DETAILS_INSIGHTS = "insights";
inline constexpr std::string_view TITLE_NOTEBOOK = "Secret notebook";
inline constexpr std::string_view NOTE_NOTEBOOK =
    "Possible Standard secrets. Uncheck a candidate to exclude it manually. These are not known identities or "
    "win-rate predictions.";
inline constexpr std::string_view TITLE_INSIGHTS = "Match insights";
inline constexpr std::string_view NOTE_INSIGHTS =
    "Auto shows relevant counters. Always shows available values; missing evidence is never replaced with a made-up "
    "zero.";
inline constexpr std::string_view SECRET_HEADING_PREFIX = "Secret ";
inline constexpr std::string_view NO_SECRETS_TEXT = "No active opponent secrets.";
inline constexpr std::string_view NO_INSIGHTS_TEXT = "Insights appear when the game supplies their evidence.";
inline constexpr std::string_view RESET_EXCLUSIONS_TEXT = "Reset manual exclusions";
inline constexpr std::string_view SIDE_YOU = "You";
inline constexpr std::string_view SIDE_OPPONENT = "Opponent";
inline constexpr std::string_view CHOICE_AUTO = "Auto";
inline constexpr std::string_view CHOICE_ALWAYS = "Always";
inline constexpr std::string_view CHOICE_NEVER = "Never";
inline constexpr std::string_view DEFAULT_SECRET_CLASS = "MAGE";
inline constexpr std::string_view ZONE_SECRET = "SECRET";

struct NotebookCheck {
  std::string card_id;
  std::string name;        // the metadata's name, else the card id
  std::string card_class;  // the metadata's cardClass, "MAGE" when absent
  bool checked = true;     // still a current candidate
  friend bool operator==(const NotebookCheck&, const NotebookCheck&) = default;
};

struct NotebookEntry {
  std::int64_t entity_id = 0;
  std::string heading;  // "Secret 1"
  std::string note;
  std::vector<NotebookCheck> checks;
  friend bool operator==(const NotebookEntry&, const NotebookEntry&) = default;
};

// One entry per hidden opponent secret, paired by position from the
// candidates with and without the manual exclusions.
[[nodiscard]] std::vector<NotebookEntry> notebook_entries(const capture::OverlaySnapshot& snapshot,
                                                          const Value& metadata, const capture::SecretPool& pool,
                                                          const capture::ManualExclusions& manual);

struct InsightLine {
  std::int64_t player = 0;
  std::string key;
  std::string side;            // "You" or "Opponent"
  std::string title;
  std::string label;           // "You · Title   3"
  std::string detail;
  std::string preference_key;  // "own:" or "opponent:" and the key
  std::string current;         // "Auto", "Always" or "Never"
};

[[nodiscard]] std::vector<InsightLine> insight_lines(const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                                     const capture::InsightPreferences& preferences);

// "You · Title   3".
[[nodiscard]] std::string insight_label(std::string_view side, std::string_view title, std::string_view value);

// The drop-down's item for a stored preference: the side key's, else the
// plain key's, else "auto"; a value outside the three choices is "Auto".
[[nodiscard]] std::string_view preference_choice(const capture::InsightPreferences& preferences,
                                                 std::string_view side_key, std::string_view plain_key);

// The stored form of a chosen item: lower case.
[[nodiscard]] std::string preference_value(std::string_view item);

using InsightKeys = std::set<std::pair<std::int64_t, std::string>>;

enum class RefreshAction { nothing, hide, rewrite, keep, rebuild };

// What the 500 ms refresh does with the overlay's current snapshot.
[[nodiscard]] RefreshAction refresh_action(const std::shared_ptr<const capture::OverlaySnapshot>& source,
                                           const std::shared_ptr<const capture::OverlaySnapshot>& current,
                                           std::string_view game, std::string_view kind, const InsightKeys& labels,
                                           const Value& metadata);

// A toggle may change the exclusions only in the same game while a card of
// that entity is still in zone SECRET.
[[nodiscard]] bool exclude_allowed(const capture::OverlaySnapshot& snapshot, std::string_view game,
                                   std::int64_t entity_id);

// Checking removes the name from the entity's manual exclusions, unchecking adds it.
void apply_exclusion(capture::ManualExclusions& manual, std::int64_t entity_id, const std::string& name, bool checked);

}  // namespace lorvane::overlay
