#pragma once

// The main window's page table: one (sidebar title, page title, context line)
// per built-in page index. Indices 4, 5, 7 and 9 hold their places with empty
// texts so that the later pages keep their indices. The window copies the
// table and appends the Tournament Lab entry (and one per extension page).

#include <array>
#include <cstddef>
#include <string>

namespace lorvane::shell {

struct PageMeta {
    std::string sidebar_title;
    std::string page_title;
    std::string context;

    friend bool operator==(const PageMeta&, const PageMeta&) = default;
};

// The number of built-in entries before the Tournament Lab.
inline constexpr std::size_t BASE_PAGE_COUNT = 11;

inline const std::array<PageMeta, BASE_PAGE_COUNT> PAGE_META = {{
    {"Advisor", "Matchup Advisor",
     "Estimate deck performance against your opponent mix using community, fealted and personal evidence."},
    {"Match History", "Match History", "The battles behind you. The trail ahead."},
    {"Cards", "Cards", "Browse your collection, inspect duplicates and plan crafting costs."},
    {"Fealt Circle", "Fealt Circle", "Choose whose matchups inform your Advisor and browse published results."},
    {},
    {},
    {"Published meta", "Published Meta",
     "Inspect published archetypes, representative decks and current deck statistics."},
    {},
    {"Global decks", "Global decks",
     "Browse exact played lists, filter rank and period, and inspect their recorded matchups."},
    {},
    {"Global Stats", "Global Stats",
     "Build your Expedition Ledger from recorded Global matchups, ranks and publication windows."},
}};

inline const PageMeta TOURNAMENT_PAGE_META = {
    "Tournament Lab", "Tournament Lab",
    "Build Conquest lineups from classifier decks, compare ban scenarios and prepare for BO3 or BO5."};

}  // namespace lorvane::shell
