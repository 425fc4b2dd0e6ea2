/*
 * Holds fixed display texts as views of string literals, which last for the whole program, so they
 * can be passed around without copying. ledger_face_texts picks one of two parallel sets by mode;
 * the constants after it do not depend on the mode.
 */
#pragma once

// The texts of the matchup ledger's face in its Global and personal forms,
// of its axis chooser and of the Global Stats page's own controls.

#include <string_view>

namespace lorvane::catalog {

// Both sets below fill these fields by position. All fields have the same type, so a string in the
// wrong place still compiles; keep the order here and in both sets in step.
struct LedgerFaceTexts {
    std::string_view source_caption;
    std::string_view third_chapter;
    std::string_view page_eyebrow;
    std::string_view heading;
    std::string_view quote;
    std::string_view timeline_title;
    std::string_view timeline_mode;
};

inline constexpr LedgerFaceTexts GLOBAL_LEDGER_TEXTS{
    "GLOBAL RECORDS",
    "Window comparison",
    "MIRA\u2019S CHARTS / GLOBAL STATS",
    "The Matchup Ledger",
    "\u201cChoose your company, Captain. I\u2019ll chart the opposition.\u201d",
    "Aggregate windows \u00b7 overlapping periods, not a chronological timeline",
    "windows",
};

inline constexpr LedgerFaceTexts PERSONAL_LEDGER_TEXTS{
    "PERSONAL RECORDS",
    "Battle timeline",
    "MIRA\u2019S CHARTS / PERSONAL STATS",
    "My Expedition Ledger",
    "\u201cEvery battle leaves a page worth reading.\u201d",
    "Battle timeline \u00b7 actual daily recorded results",
    "daily",
};

// The reference is to a constant at namespace scope, so callers may keep it.
[[nodiscard]] constexpr const LedgerFaceTexts& ledger_face_texts(bool global_mode) noexcept {
    return global_mode ? GLOBAL_LEDGER_TEXTS : PERSONAL_LEDGER_TEXTS;
}

inline constexpr std::string_view LEDGER_SPINE_EYEBROW = "\u2726  THE EXPEDITION";
inline constexpr std::string_view LEDGER_SPINE_TITLE = "A captain\u2019s\nfield notes.";
inline constexpr std::string_view LEDGER_CHAPTER_ONE = "I   Matchup ledger";
inline constexpr std::string_view LEDGER_CHAPTER_TWO = "II   Rank & period";
// The trailing blanks belong to the text and match the gap in the first two chapters. Only the
// numeral is fixed here because the chapter's caption differs by mode, see third_chapter.
inline constexpr std::string_view LEDGER_CHAPTER_THREE_PREFIX = "III   ";
inline constexpr std::string_view LEDGER_SPINE_FOOT = "Your decks \u2193\nYour opponents \u2192";
inline constexpr std::string_view LEDGER_MY_DECKS = "+ My decks";
inline constexpr std::string_view LEDGER_OPPONENTS = "+ Opponents";
inline constexpr std::string_view LEDGER_SHOW_ALL = "Show all";
inline constexpr std::string_view LEDGER_SUMMARY_INITIAL = "No results loaded yet.";
// The limits are written out as text, so a change to the colouring or to the 30-game limit has to
// be repeated here. Exactly 48% and exactly 52% both read as neutral.
inline constexpr std::string_view LEDGER_LEGEND =
    "Rows: your deck \u2193  \u00b7  Columns: opponent \u2192  \u00b7  Green >52%  \u00b7  Neutral 48\u201352%  "
    "\u00b7  Rose <48%  \u00b7  Muted: fewer than 30 games  \u00b7  \u2014 No data";
inline constexpr std::string_view LEDGER_FOCUS_INITIAL = "Select a matchup cell to read its record.";
inline constexpr std::string_view LEDGER_DOSSIER_HEADING = "Matchup Dossier";

// The axis chooser.
inline constexpr std::string_view AXIS_CHOOSER_DECKS_TITLE = "Choose my decks";
inline constexpr std::string_view AXIS_CHOOSER_OPPONENTS_TITLE = "Choose opponents";
inline constexpr std::string_view AXIS_CHOOSER_SEARCH = "Find an archetype\u2026";

// The Global Stats page.
inline constexpr std::string_view LEDGER_SOURCE_ACCESSIBLE_NAME = "Statistics source: Global, you or a shared friend";
inline constexpr std::string_view LEDGER_SOURCE_TOOLTIP =
    "Search a friend by name or BattleTag. Only available shared records are shown.";
inline constexpr std::string_view LEDGER_GLOBAL_SOURCE_CAPTION = "Global";
// One period choice covers different spans depending on the source, which is why both readings are
// spelled out.
inline constexpr std::string_view LEDGER_PERIOD_TOOLTIP =
    "Global: publication windows. Players: last 1 / 3 days or all recorded history.";
inline constexpr std::string_view LEDGER_REFRESH_CAPTION = "Refresh Global";
// The two literals join into one text; the blank at the end of the first separates the words.
inline constexpr std::string_view LEDGER_PUBLISHED_NOTICE =
    "No exact published deck results for this archetype, source, rank and period. Choose another selection or "
    "Refresh Global.";

}  // namespace lorvane::catalog
