#pragma once

// The Advisor page's fixed texts and the status lines made from a recipe, an
// accepted result's input model and a Global snapshot. Plain text, no markup.

#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::advisor {

// Hidden status holders of the page.
inline constexpr std::string_view CALCULATION_IDLE = "Updates automatically";
inline constexpr std::string_view CALCULATION_UPDATING = "Updating recommendations…";
inline constexpr std::string_view CALCULATION_BACKGROUND =
    "Updating recommendations in the background. You can continue using the app.";
inline constexpr std::string_view CALCULATION_FAILED = "Update failed";
inline constexpr std::string_view CALCULATION_CURRENT = "Up to date · automatic";
inline constexpr std::string_view PATCH_STATUS_ALL = "All eligible history · no patch filter";
inline constexpr std::string_view PATCH_ALL_LABEL = "All relevant history";

// Global data.
inline constexpr std::string_view GLOBAL_UNAVAILABLE = "Global matchup data is unavailable.";
inline constexpr std::string_view GLOBAL_SWITCHED_OFF = "Global is switched off.";
inline constexpr std::string_view GLOBAL_NOT_LOADED =
    "Global data is not available yet. Refresh global to load it; enabled local sources can still contribute.";
inline constexpr std::string_view GLOBAL_LEGACY =
    "Refresh Global to load the rank and time-window counts for Derazaz’s recipe. Enabled local sources can "
    "still contribute.";
inline constexpr std::string_view GLOBAL_SOME_UNAVAILABLE = " · Some data is unavailable.";
inline constexpr std::string_view GLOBAL_DEFAULT_BUCKET = "Legend";

// The "Spy reports" button and its help.
inline constexpr std::string_view SPY_REPORTS_LABEL = "Spy reports";
inline constexpr std::string_view SPY_REPORTS_HELP_TITLE = "Observer catalog · Mira’s spies";
inline constexpr std::string_view SPY_REPORTS_HELP_BODY =
    "Open Spy Reports to inspect wider-ladder opponent observations by rank, class, archetype and time. "
    "Counts and field shares describe encountered opponents; they are not matchup win rates. The Advisor adds "
    "available Observer counts to your personal encounters, with Phi decay and a seven-day memory.";

// The opponent wheel's help marker.
inline constexpr std::string_view MIX_HELP_TITLE = "Opponent mix";
inline constexpr std::string_view MIX_HELP_BODY =
    "Bigger slices mean more common opponents. Recommendations estimate how each deck performs against this "
    "mix. The centre shows the selected deck’s estimated win rate; the legend shows opponent frequency. "
    "Opponents below 3% are grouped into Other. If their combined share is below 3%, they are excluded from "
    "this mix and recommendation weighting; the remaining shares are normalized to 100%. Other stays visible "
    "and contributes when its combined share is at least 3%.";
inline constexpr std::string_view MIX_HELP_EXAMPLE =
    "40% Zoo means 40% of the weighted field, not a 40% chance to win. Click ? to open the illustrated guide.";

// The Tournament Lab's caption while the Advisor evidence is being replaced.
inline constexpr std::string_view TOURNAMENT_EVIDENCE_PENDING = "Updating Advisor evidence…";
inline constexpr std::string_view TOURNAMENT_EVIDENCE_PREFIX = "Advisor evidence · ";

// "φ 0.985663 / 30 min · last 7 days": the decay factor with six decimals,
// the same in every locale.
[[nodiscard]] std::string decay_text(double phi);

// The Global line of an accepted result's input model. `target` is the
// inspector's chosen Global target; without one the model's detected target
// stands in.
[[nodiscard]] std::string global_hint(const Value& input_model, const std::optional<std::string>& target = {});

struct GlobalLoadTexts {
    std::string status;
    std::string hint;
    friend bool operator==(const GlobalLoadTexts&, const GlobalLoadTexts&) = default;
};

// The status bar and hint texts of a completed Global load.
[[nodiscard]] GlobalLoadTexts global_load_texts(const Value& snapshot);

// "Updating Advisor evidence…" while pending, else "Advisor evidence · " and
// the inspector target selector's text.
[[nodiscard]] std::string tournament_caption(bool pending, std::string_view target_text);

}  // namespace lorvane::advisor
