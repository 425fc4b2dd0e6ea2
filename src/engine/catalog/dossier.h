#pragma once

// The models of the matchup dossier: the class picker, the archetype pages,
// the recorded results of an archetype or one exact list against every
// opposing archetype and class, the opponent pages, and the exact lists as a
// deck list or an affinity wheel. Every builder is pure and never fails on
// empty or odd inputs; the page only applies the models.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/dossier_texts.h"
#include "engine/catalog/recorded_results.h"

namespace lorvane::engine {

struct DossierSurfaceModel {
    ResultRows rows;
    // The given names and every row's deck and opponent, sorted by their
    // case-folded form.
    std::vector<std::string> catalog;
    ExactListResults exact_decks;
};

struct DossierPickerModel {
    std::string current_class;
    std::string title;
    std::string note;
    // (archetype name, two-line text).
    std::vector<std::pair<std::string, std::string>> entries;
    std::int64_t selected_index = -1;
};

// One choice of the deck selector: the whole archetype has no rows and no
// tooltip.
struct DossierDeckOption {
    std::string label;
    std::optional<ResultRows> rows;
    std::optional<std::string> tooltip;
};

struct DossierTableRow {
    std::array<std::string, 4> cells;
    std::string tooltip;
};

struct DossierDetailsModel {
    std::string title;
    std::string rate;
    std::string sample;
    std::string matchup_title;
    std::string matchup_summary;
    bool empty = true;
    std::vector<DossierTableRow> table;
    WinLossTotal total;
    // In the given class order.
    std::vector<std::pair<std::string, WinLossTotal>> class_stats;
    // Class key → (text, tooltip), in the given class order.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> class_buttons;
    std::map<std::string, ArchetypeResultRow> lookup;
    std::vector<std::string> opponents;
    WinLossTotal baseline_total;
    std::map<std::string, WinLossTotal> baseline_classes;
    std::map<std::string, ArchetypeResultRow> baseline_lookup;
};

struct DossierOpponentModel {
    std::string name;
    std::string card_class;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    // The compared rate in each of DOSSIER_OPPONENT_COLOURS.
    std::array<RateText, 3> rates;
    std::string count;
    std::string games;
    std::string record;
    std::string list_text;

    friend bool operator==(const DossierOpponentModel&, const DossierOpponentModel&) = default;
};

// The model of an opponent slot without an opponent.
[[nodiscard]] const DossierOpponentModel& empty_opponent();
inline const DossierOpponentModel& EMPTY_OPPONENT = empty_opponent();

struct DossierClassFigure {
    std::string name;
    RateText rate;
    std::string count;
};

struct DossierTacticalModel {
    std::map<std::string, DossierOpponentModel> opponents;
    std::optional<std::string> selected_opponent;
    DossierOpponentModel selected;
    std::int64_t opponent_page = 0;
    std::vector<std::pair<std::string, DossierClassFigure>> classes;
    RateText overall_rate;
    std::string overall_count;
    std::string matchup_names;
    std::string matchup_record;
};

struct DossierTacticalFrame {
    DossierDetailsModel details;
    std::string display_name;
    ResultRows active_rows;
    bool comparison_active = false;
    DossierTacticalModel tactical;
};

struct DossierVariantEntry {
    std::string label;
    // The list's rows; none for the whole archetype.
    std::optional<ResultRows> rows;
    std::optional<std::string> affinity;
    std::string text;
    std::optional<std::string> accessible_text;
};

struct DossierVariantModel {
    std::map<std::string, std::string> affinities;
    // Archetype, affinity pairs and each list's label with its rows; the page
    // rebuilds its list only when this changes.
    Value signature;
    bool note_visible = false;
    std::string note;
    bool list_visible = false;
    bool wheel_mode = false;
    std::string heading;
    std::vector<DossierVariantEntry> entries;
    std::map<std::string, std::int64_t> targets;
    std::vector<std::int64_t> extra;
};

struct DossierArchetypeSlot {
    std::string name;
    bool enabled = false;

    friend bool operator==(const DossierArchetypeSlot&, const DossierArchetypeSlot&) = default;
};

struct DossierArchetypePage {
    std::int64_t page = 0;
    std::array<DossierArchetypeSlot, 4> slots;
    bool has_previous = false;
    bool has_next = false;
};

[[nodiscard]] DossierSurfaceModel dossier_surface_model(const ResultRows& rows, std::span<const std::string> catalog,
                                                        const ExactListResults& exact_decks);

// The current class, else the class of the first row whose deck names one,
// else DRUID.
[[nodiscard]] std::string dossier_initial_class(const ResultRows& rows, std::string_view current_class);

[[nodiscard]] DossierPickerModel dossier_picker_model(const ResultRows& rows, std::span<const std::string> catalog,
                                                      std::string_view current_class, std::string_view search_text,
                                                      std::string_view selected_archetype);

// (the archetype, the exact rows when a list is chosen or previewed, else the
// archetype's own rows).
[[nodiscard]] std::pair<std::string, ResultRows> dossier_selection(const ResultRows& rows,
                                                                   std::string_view selected_archetype,
                                                                   const std::optional<ResultRows>& exact_rows);

[[nodiscard]] std::vector<DossierDeckOption> dossier_deck_options(const ExactListResults& exact_decks,
                                                                  std::string_view selected_archetype);

// An empty selected archetype is none; an empty opponent class shows every
// class.
[[nodiscard]] DossierDetailsModel dossier_details_model(
    const ResultRows& all_rows, std::span<const std::string> catalog, std::string_view selected_archetype,
    const ResultRows& displayed_rows, std::string_view opponent_class, bool exact, std::string_view choice_label,
    bool preview, std::span<const std::string_view> classes = DOSSIER_CLASSES);

[[nodiscard]] DossierTacticalModel dossier_tactical_model(const DossierDetailsModel& details,
                                                          std::string_view display_name, const ResultRows& active_rows,
                                                          std::int64_t opponent_page,
                                                          const std::optional<std::string>& selected_opponent,
                                                          bool comparison);

[[nodiscard]] DossierTacticalFrame dossier_tactical_frame(const DossierDetailsModel& details,
                                                          std::string_view display_name, const ResultRows& active_rows,
                                                          std::int64_t opponent_page,
                                                          const std::optional<std::string>& selected_opponent,
                                                          bool comparison);

[[nodiscard]] DossierVariantModel dossier_variant_model(const ResultRows& rows, const ExactListResults& exact_decks,
                                                        std::string_view archetype, bool global,
                                                        const AffinityAllocation& global_allocation,
                                                        const AffinityAllocation* player_allocation);

[[nodiscard]] DossierArchetypePage dossier_archetype_page(std::span<const std::string> names,
                                                          std::string_view selected_archetype, std::int64_t page);

}  // namespace lorvane::engine
