#pragma once

// The pure decoders of Fealt publications: personal snapshots of legacy
// follows, player snapshot envelopes (leaderboard players and the Orsendi
// account), the published deck summaries of a player entry and the Orsendi
// replay rows, plus the follow key and the shard addressing of player ids.
// Malformed rows, decks, matchups and matches are skipped; documents of the
// wrong shape raise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::fealt {

inline constexpr std::string_view UNSUPPORTED_PERSONAL_SNAPSHOT = "Unsupported Fealt Circle personal snapshot";
inline constexpr std::string_view UNSUPPORTED_SNAPSHOT_ROWS = "Unsupported Fealt Circle snapshot rows";
inline constexpr std::string_view UNSUPPORTED_SNAPSHOT_DECK_TABLE = "Unsupported Fealt Circle snapshot deck table";
// A player snapshot whose matchup or bucket counts are not numbers, or whose
// buckets are not [stamp, wins, losses] lists.
inline constexpr std::string_view MALFORMED_PLAYER_SNAPSHOT = "Malformed Fealt player snapshot matchup buckets";

inline constexpr std::string_view FEALT_SNAPSHOT_SOURCE = "fealt-snapshot";
inline constexpr std::int64_t FEALT_EVIDENCE_WINDOW_SECONDS = 259200;

// FNV-1a, 64 bits, over the bytes.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes) noexcept;
// The shard of a player id: fnv1a64 of its UTF-8 text modulo the count
// (a count below 1 gives 0).
[[nodiscard]] std::int64_t shard_index(std::string_view id, std::int64_t count) noexcept;
// The trimmed, case-folded key of a follow (or of a row's fealt_target_key).
[[nodiscard]] std::string follow_key(std::string_view text);
// follow_key of a value's text (empty for anything but text).
[[nodiscard]] std::string follow_key_of(const Value& value);

// A legacy follow's target id in the one form that its entry's `id` and its
// evidence rows' `author_id` both take, so the Advisor's exact comparison of
// authors and entry ids matches them: an integer, a text of digits read as
// one; none for a boolean or anything else that does not read as an integer.
[[nodiscard]] std::optional<std::int64_t> follow_target_id(const Value& target_id);

// The ISO date (YYYY-MM-DD) of today in UTC, at `now` (default: the wall clock).
[[nodiscard]] std::string fealt_today(std::optional<double> now = std::nullopt);

// Evidence rows of one legacy revision. ValueError with the three
// unsupported-document texts for a document of the wrong shape. No rows
// without a display model or with a width of 0 or less. `today` (default:
// today's UTC date) dates a snapshot without bucket times.
[[nodiscard]] Value snapshot_records(const Value& personal, const Value& follow, const Value& registry,
                                     std::int64_t revision, std::optional<std::string> today = std::nullopt);

// True when the registry can name personal-snapshot decks: a display model
// (a map) with a width above 0.
[[nodiscard]] bool registry_decodes_personal_snapshots(const Value& registry);

// Evidence rows of a player snapshot envelope, for the buckets inside the
// matchup window of `now` (default: the wall clock). None unless the account
// follows the player, the player is not the account itself and the target has
// an id other than the current user's. ValueError MALFORMED_PLAYER_SNAPSHOT
// for counts that are not numbers or buckets that are not 3-element lists.
[[nodiscard]] Value orsendi_snapshot_records(const Value& envelope, std::string_view current_user = {},
                                             std::optional<double> now = std::nullopt);

// The published decks of a snapshot (the envelope's "snapshot" part).
[[nodiscard]] Value published_player_decks(const Value& snapshot);

// Replay rows of an Orsendi payload (match history version 1 only).
[[nodiscard]] Value orsendi_replay_records(const Value& payload, const Value& registry);
// Whether the payload has replay rows to read: followed, match history
// version 1 and a sequence of matches. Without them orsendi_replay_records
// answers an empty list whatever the registry.
[[nodiscard]] bool orsendi_replays_readable(const Value& payload);

// An id as text: text as it is, an integer in decimal, nothing (empty) for
// null, booleans and anything else.
[[nodiscard]] std::string fealt_id_text(const Value& id);

}  // namespace lorvane::fealt
