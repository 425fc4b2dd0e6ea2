#pragma once

// What every writer of match records shares: the stable record id of a game
// (derived from immutable source keys, never from labels, so that one game
// stored live, by capture recovery or by a saved-log import is one record),
// the participation stamp of captured records, and the recovery of a missing
// own class from a record's copy mask. No clock, no state, no store.

#include <string>
#include <string_view>

#include "base/value.h"
#include "capture/encoding/game_record_id.h"

namespace lorvane::cards {
class Catalog;
}  // namespace lorvane::cards

namespace lorvane::store {

inline constexpr std::string_view RECORD_ID_NOT_UUID = "Record ID must be a UUID";
inline constexpr std::string_view GAME_ID_NOT_UUID = "Game ID must be a UUID";

inline constexpr std::string_view PROVIDER_HEARTHSTONE = "hearthstone";
inline constexpr std::string_view PROVIDER_HDT = "hdt";
// The names hashed into record ids, followed by the game key or game id.
// The capture side names game ids the same way (one id rule for both).
using capture::HEARTHSTONE_ID_PREFIX;
inline constexpr std::string_view HDT_ID_PREFIX = "lorvane:hdt:";
inline constexpr std::string_view HDT_GAME_KEY_PREFIX = "hdt:";

inline constexpr std::string_view CONSENT_VERSION = "fealt-network-v1";
inline constexpr std::string_view UNKNOWN_CLASS = "Unknown";

struct MatchIdentity {
    std::string record_id;  // canonical lower-case UUID text
    std::string game_key;
    std::string source_identity;
    std::string provider;  // PROVIDER_HEARTHSTONE or PROVIDER_HDT
    friend bool operator==(const MatchIdentity&, const MatchIdentity&) = default;
};

class MatchIdentityResolver {
public:
    // A game of the game's own logs, by its game key (session folder name,
    // "|", creation time).
    [[nodiscard]] static MatchIdentity hearthstone(std::string_view game_key);
    // A game of another tracker's history, by its game id (any UUID text);
    // ValueError GAME_ID_NOT_UUID for one that is no UUID.
    [[nodiscard]] static MatchIdentity hdt(std::string_view game_id);
    // The id unchanged when it reads as a UUID, else ValueError RECORD_ID_NOT_UUID.
    [[nodiscard]] static std::string validate_local(std::string_view record_id);
};

class CaptureConsentSnapshotter {
public:
    // The participation stamp {sharing, changed_at, consent_version} of a
    // captured record. A stored stamp comes back unchanged only when it is a
    // map whose "sharing" is the boolean true, whose "consent_version" is
    // CONSENT_VERSION and whose "changed_at" is present and not empty; any
    // other value is replaced by a fresh stamp made at the capture time:
    // participation is always on.
    [[nodiscard]] static Value snapshot(const Value& stored, double capture_time);
};

// The own class of a stored record: its "own_class" when that is set and not
// "Unknown"; otherwise the class of the deck its own mask holds under the
// registry's validated universe (same mapping and width, a legal deck of
// "player_deck_copies" cards, 30 when missing or 0), as the catalog derives
// it; "Unknown" when any of that fails. Never throws.
[[nodiscard]] std::string recover_record_class(const Value& record, const Value& registry,
                                               const cards::Catalog& catalog) noexcept;

}  // namespace lorvane::store
