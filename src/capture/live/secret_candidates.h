#pragma once

// The Standard secrets each face-down secret of the opponent can still be:
// the secret tracker's automatic exclusions and the player's manual ones
// taken off the Standard secret pool. Possibilities only, never a reveal.
// Pure apart from reading the generation policy file and the date; run on
// the GUI thread for the overlay.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::capture {

inline constexpr std::string_view GENERATION_POLICY_FILE = "card_relations/generation_policy.json";
inline constexpr std::string_view CANDIDATES_NOTE = "Candidates, not revealed identities. ";
inline constexpr std::string_view UNKNOWN_CLASS_NOTE = "Secret class is unknown; all Standard classes are included.";
inline constexpr std::string_view CLASS_POOL_NOTE = " Standard pool.";
inline constexpr std::string_view NO_CANDIDATES_NOTE =
    " No candidates remain: reset manual exclusions or check the format/catalog.";

struct SecretCandidates {
    std::int64_t entity_id = 0;
    std::int64_t player = 0;            // the secret's owner
    std::vector<std::string> cards;     // candidate card ids, ordered by card name
    std::vector<std::string> excluded;  // sorted secret names
    std::string note;
    friend bool operator==(const SecretCandidates&, const SecretCandidates&) = default;
};

// Secret entity to the names the player excluded by hand.
using ManualExclusions = std::map<std::int64_t, std::set<std::string>>;

struct SecretPoolEntry {
    std::string card_id;
    std::string name;
    std::vector<std::string> classes;
    friend bool operator==(const SecretPoolEntry&, const SecretPoolEntry&) = default;
};

using SecretPool = std::shared_ptr<const std::vector<SecretPoolEntry>>;

// The Standard secrets of the metadata map (card id to card record) released
// by `today` ("YYYY-MM-DD"), one card per name, in the map's order. The policy
// file is read on each call; one that cannot be read or parsed gives an
// empty pool.
[[nodiscard]] SecretPool standard_secret_pool(
    const Value& metadata, std::string_view today,
    const std::filesystem::path& policy = runtime::asset_path(GENERATION_POLICY_FILE));

// One record per face-down secret of a player other than the local one, in
// snapshot order; nothing for a snapshot that is not Standard. Without a
// pool one is built for `today` (empty: the current local date).
[[nodiscard]] std::vector<SecretCandidates> standard_secret_candidates(const OverlaySnapshot& snapshot,
                                                                       const Value& metadata,
                                                                       const ManualExclusions& manual,
                                                                       SecretPool pool = nullptr,
                                                                       std::string_view today = {});

// The current date in the computer's local zone, "YYYY-MM-DD".
[[nodiscard]] std::string local_date_today();

}  // namespace lorvane::capture
