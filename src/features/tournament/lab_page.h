#pragma once

// The Tournament Lab page's decisions over its LabState: accepting a new
// catalog and matrix context (which decks stay valid, which pool checks to
// keep or restore), the deck pool's tooltips and filter, the lineup edits
// (add with same-class replacement, remove, swap, clear), the publication
// label and the page's fixed texts. Qt-free; GUI thread.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/tournament/lab_state.h"
#include "runtime/calculation/calculation.h"

namespace lorvane::tournament {

struct FormatChoice {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<FormatChoice, 2> FORMAT_CHOICES{
    {{"bo3", "BO3 · 3 decks · 1 ban"}, {"bo5", "BO5 · 4 decks · 1 ban"}}};
inline constexpr std::size_t DEFAULT_FORMAT_CHOICE = 1;

inline constexpr std::string_view LINEUP_FULL =
    "Lineup full. Remove a deck or choose another deck from the same class to replace it.";
inline constexpr std::string_view BANNER_EYEBROW = "T O U R N A M E N T   L A B";
inline constexpr std::string_view BANNER_TITLE = "Build the field. Find your lineup.";
inline constexpr std::string_view BANNER_CONTEXT_START = "Choose your decks. Scout the opposition. Bring a plan.";
inline constexpr std::string_view DEFAULT_CONTEXT = "Current Advisor sources and rank";
inline constexpr std::string_view DEFAULT_VERSION = "?";
inline constexpr std::string_view CONQUEST_CAPTION = "CONQUEST";
inline constexpr std::string_view FORMAT_ACCESSIBLE_NAME = "Tournament format";
inline constexpr std::string_view PUBLICATION_WAITING = "Waiting for classifier decks…";
inline constexpr std::string_view POOL_CAPTION = "01  ·  TOURNAMENT DECK POOL";
inline constexpr std::string_view POOL_SEARCH_PLACEHOLDER = "Find a deck or class…";
inline constexpr std::string_view POOL_COUNT_START = "Check decks to include them in generation.";
inline constexpr std::string_view ADD_YOURS_TITLE = "+ Your lineup";
inline constexpr std::string_view ADD_OPPONENT_TITLE = "+ Opponent";
inline constexpr std::string_view COPY_DECK_TITLE = "Copy selected deck code";
inline constexpr std::string_view TOGGLE_POOL_TITLE = "Select visible / clear";
inline constexpr std::string_view SIMULATION_WORKSPACE = "Tournament simulation";
inline constexpr std::string_view MANUAL_WORKSPACE = "Manual bans & saved lineups";
inline constexpr std::string_view LOCK_TITLE = "Lock your selected decks for generation";
inline constexpr std::string_view LOCK_TOOLTIP =
    "Keep these decks in every generated lineup. Check them in the pool too.";
inline constexpr std::string_view SWAP_TITLE = "Swap sides";
inline constexpr std::string_view CLEAR_TITLE = "Clear lineups";
inline constexpr std::string_view BAN_PLANNER_TAB = "Ban planner";
inline constexpr std::string_view OPTIMIZER_TAB = "Optimize vs opponent";
inline constexpr std::string_view SAVED_FIELD_TAB = "Saved & field";
inline constexpr std::string_view NOTICE_START = "Check your deck pool, then click Generate tournament.";
inline constexpr std::string_view NOTICE_CONTEXT =
    "Check decks on the left, then Generate tournament. All generated lineups face one another.";
inline constexpr std::string_view SIMULATED_LINEUP_LOADED =
    "Selected simulated lineup loaded. Add an opponent, or double-click a tournament matrix cell to load both sides.";
inline constexpr std::string_view HELP_TITLE = "How Tournament Lab works";
inline constexpr std::string_view MODEL_HELP =
    "Conquest: win with every remaining deck. A winning deck retires; a losing deck stays. Each player bans one "
    "opposing deck.\n\n"
    "Tournament simulation: check a deck pool and generate every class-distinct lineup. Every lineup is compared "
    "with every other lineup. Start with equal shares, then share += learning rate × (win rate versus the current "
    "field − 50%), followed by normalization. Pause, reset or enable revival of eliminated lineups. These shares are "
    "simulated, not observed player popularity.\n\n"
    "Series estimates assume uniform random picks among remaining decks, as in the orchestrator. Safe ban maximizes "
    "your worst case when the opponent answers. Balanced score averages the two sequential ban bounds; it is not an "
    "equilibrium.\n\n"
    "Matchups use current Advisor sources, rank and tuning. Opposing directions are normalized to sum to 100%. "
    "Missing directions use a neutral 50% prior; same-archetype matchups use symmetry. These are archetype "
    "estimates, not exact-list head-to-head statistics. Standard recipes only.";

// The signature of playable entries and a matrix.
[[nodiscard]] ContextSignature context_signature(const Value& playable, const Value& matrix);

struct AcceptedContext {
    // False: the same signature and input context again; nothing changed.
    bool accepted = false;
    // The playable entries in catalog order.
    Value playable = Value::list({});
    // The keys the rebuilt pool shows checked.
    std::set<std::string> checked;
};

// A new context: the playable entries, decks and matrix replace the state's;
// the input context and signature are kept (a pending refresh is cleared).
// A key stays valid while it names a current deck whose code is unchanged
// when the previous entries held it; invalid keys leave both lineups and
// every field row holding one is dropped. The checked keys are those checked
// now, plus, before the first restore, the current keys of the stored pool.
[[nodiscard]] AcceptedContext accept_context(LabState& state, const Value& entries, const Value& matrix,
                                             const std::optional<runtime::CalculationContext>& input_context,
                                             const std::vector<std::string>& checked_now, const Value& stored);

// The entry's key as text (a number in decimal), as decks are keyed.
[[nodiscard]] std::string entry_key(const Value& entry);
// "Demon Hunter · Standard" and one line per card: "{copies}× {name}".
[[nodiscard]] std::string pool_tooltip(const Value& entry);
// The filter's query: the text case-folded and trimmed.
[[nodiscard]] std::string pool_query(std::string_view text);
// Whether the folded "{name} {class}" of the entry holds the query (an
// empty query matches everything).
[[nodiscard]] bool pool_item_matches(const Value& entry, std::string_view query);
// "Classifier v{version} · {count} playable recipes".
[[nodiscard]] std::string publication_label(const Value& version, std::size_t count);
// "{count} decks in generation pool · choose different classes".
[[nodiscard]] std::string pool_count_text(std::size_t count);
// "{context} · Standard".
[[nodiscard]] std::string banner_context(std::string_view context);

enum class LabSide { yours, opponents };
// "yours" or "opponents", else nothing.
[[nodiscard]] std::optional<LabSide> side_from_text(std::string_view text) noexcept;

enum class AddOutcome { changed, unchanged, full };
// A deck of a class already on that side takes that slot; otherwise it is
// appended while the side has room.
[[nodiscard]] AddOutcome add_to_side(LabState& state, LabSide side, const std::string& key);
// Every occurrence of the key leaves the side; false when none did.
bool remove_from_side(LabState& state, LabSide side, const std::string& key);
void swap_sides(LabState& state) noexcept;
void clear_sides(LabState& state) noexcept;

// The decks of the side's keys that name current decks, in slot order.
[[nodiscard]] Lineup side_lineup(const LabState& state, LabSide side);

}  // namespace lorvane::tournament
