#pragma once

// Player profiles of the Fealt directory: one player's decks with wins,
// losses, exact lists and defeated opponents, read from the entry's public
// summary, the evidence the application holds for the player and the
// player's downloaded publication, and the one ranking rule every Fealt
// presentation sorts by. Pure: no I/O, no state; malformed rows, decks and
// matchups are skipped and nothing here raises on content.

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/value.h"
#include "features/fealt/ranking_values.h"

namespace lorvane::fealt {

inline constexpr std::int64_t QUALIFYING_GAMES = 20;
// The games beyond which the volume factor of the score stops growing.
inline constexpr std::int64_t RANKING_VOLUME_CAP = 50;

inline constexpr std::string_view DATA_SOURCE_LOCAL_HISTORY = "local_history";
inline constexpr std::string_view DATA_SOURCE_PUBLICATION = "publication";
inline constexpr std::string_view DATA_SOURCE_ROLLING_EVIDENCE = "rolling_evidence";
inline constexpr std::string_view DATA_SOURCE_PUBLIC_SUMMARY = "public_summary";

inline constexpr std::string_view NOTICE_LOCAL_HISTORY = "Local history · current universe.";
inline constexpr std::string_view NOTICE_NOT_FEALTED =
    "Public summary · Fealt this player and refresh to download deck lists.";
inline constexpr std::string_view NOTICE_PUBLISHED = "Published deck lists · all available results.";
inline constexpr std::string_view NOTICE_EMPTY_PUBLICATION = "No deck lists in the downloaded publication.";
inline constexpr std::string_view NOTICE_ROLLING_EVIDENCE = "Recent matchup evidence · Refresh for full deck lists.";
inline constexpr std::string_view NOTICE_PUBLIC_SUMMARY =
    "Public summary · Refresh to download this player\u2019s full deck lists.";

// What a profile is computed against: the signed-in user's id, the card
// universe id (null: every universe), the patch timeline (null: none) and the
// moment of evaluation in epoch seconds (absent: the wall clock).
struct ProfileContext {
    Value current_user;
    Value universe_id;
    Value timeline;
    std::optional<double> now;
};

// Sort key of a deck, matchup or highlight; ascending is best first.
struct RankingKey {
    double score = 0;     // minus the score
    double winrate = 0;   // minus the ranking win rate
    std::string name;     // the case-folded name
    friend auto operator<=>(const RankingKey&, const RankingKey&) = default;
    friend bool operator==(const RankingKey&, const RankingKey&) = default;
};

// min(games, 50) × (win rate − 0.5) over ranking_values; 0 for a win rate that
// is missing, not finite or outside 0..1 and for negative games.
[[nodiscard]] double ranking_score(const Value& record);
// The ranking win rate: the win rate where the score could be read, else 0.
[[nodiscard]] double ranking_rate(const Value& record);
[[nodiscard]] RankingKey ranking_key(const Value& record);
// At least 20 games at a win rate above 0.5 and at most 1.
[[nodiscard]] bool qualifies(const Value& record);

// The records of a list sorted by the ranking key; equal keys keep their order.
[[nodiscard]] Value ranked(const Value& records);

// The deck's matchups with wins, in ranking order, at most three.
[[nodiscard]] Value top_opponents(const Value& deck);
// (qualified, other), both in ranking order; no deck is dropped.
[[nodiscard]] std::pair<Value, Value> deck_sections(const Value& decks);
// name, class_name, games and winrate of the first three qualified decks.
[[nodiscard]] Value profile_preview(const Value& profile);
[[nodiscard]] std::string profile_notice(const Value& profile);

// The profile of one player over the rows (a list; null for none).
[[nodiscard]] Value player_profile(const Value& player, const Value& rows, const ProfileContext& context);

// The profile of an entry without evidence, the current user being the
// entry's own id for the own account's entry.
[[nodiscard]] Value entry_profile(const Value& entry, const ProfileContext& context);

// Every player's profile keyed by id text: the own account's over the own
// rows, everyone else's over the rows they authored.
[[nodiscard]] std::map<std::string, Value> directory_profiles(const Value& players, const Value& rows,
                                                              const Value& own_rows, const ProfileContext& context);

}  // namespace lorvane::fealt
