#pragma once

// The matchup dossier's state and what it shows: one class's opponents seven
// to a page, filtered by a query, with the chosen opponent's vote on the
// plate. Every transition and `refresh` are pure.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/catalog/dossier/manual_geometry.h"
#include "features/catalog/dossier/manual_statistics.h"

namespace lorvane::catalog {

// One opponent of the dossier (a catalog edition entry).
struct DossierEntry {
    std::string key;
    std::string name;
    std::string cls;

    friend bool operator==(const DossierEntry&, const DossierEntry&) = default;
};

struct MatchupDossierState {
    std::vector<DossierEntry> entries;
    // Entry key → vote record.
    std::map<std::string, Value> votes;
    std::string current_class = "ROGUE";
    std::optional<std::string> selected_key;
    // Trimmed and case-folded.
    std::string query;
    std::int64_t page = 0;
};

// The class caption: "Death Knight", "Demon Hunter", else the key in title
// case.
[[nodiscard]] std::string dossier_class_name(std::string_view class_key);

// The text an opponent is shown with: its presentation name in the opponent
// form ("Uncharted Rogue" for an automatic name).
[[nodiscard]] std::string dossier_chip_caption(const DossierEntry& entry);

// Replaces the entries; the class moves to the first entry's ("ROGUE" when
// there are none) unless some entry is of the current class.
[[nodiscard]] MatchupDossierState set_entries(MatchupDossierState state, std::vector<DossierEntry> entries);
// That class, no selection, page 0.
[[nodiscard]] MatchupDossierState select_class(MatchupDossierState state, std::string_view class_key);
[[nodiscard]] MatchupDossierState select_opponent(MatchupDossierState state, std::string_view key);
// Trimmed and case-folded; page 0 when the query changed.
[[nodiscard]] MatchupDossierState set_query(MatchupDossierState state, std::string_view text);
[[nodiscard]] MatchupDossierState set_votes(MatchupDossierState state, std::map<std::string, Value> votes);
// By -1 or +1; the selection is cleared.
[[nodiscard]] MatchupDossierState turn_page(MatchupDossierState state, int direction);

// The vote of the selected opponent, none without a selection or a vote.
[[nodiscard]] std::optional<ManualVote> selected_vote(const MatchupDossierState& state);

struct DossierChip {
    DossierEntry entry;
    std::string caption;
    bool checked = false;
};

struct MatchupDossierView {
    std::vector<DossierChip> chips;
    std::optional<std::string> chosen_key;
    // In BOOKMARKS order.
    std::array<bool, BOOKMARKS.size()> bookmark_checked{};
    std::array<bool, BOOKMARKS.size()> bookmark_enabled{};
    bool arrows_visible = false;
    bool previous_enabled = false;
    bool next_enabled = false;
    std::string heading;
    std::size_t members = 0;
    bool plate_visible = false;
    DossierEntry plate_entry;
    std::optional<ManualVote> plate_vote;
};

struct MatchupDossierRefresh {
    MatchupDossierState state;
    MatchupDossierView view;
};

[[nodiscard]] MatchupDossierRefresh refresh(MatchupDossierState state);

}  // namespace lorvane::catalog
