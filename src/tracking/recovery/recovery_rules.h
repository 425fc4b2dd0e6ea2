#pragma once

// The rules both recovery coordinators share: the identity of a card
// universe registry, the fields a recovered row keeps from the row it
// replaces, the time reading, the cutoff below which replayed games are not
// recovered, and the matcher of games already stored.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::tracking {

inline constexpr std::string_view LOCAL_RECOVERED = "local-recovered";
inline constexpr std::string_view RECOVERY_IDENTITY_MISMATCH = "Recovery identity mismatch";
inline constexpr std::string_view CAPTURE_RECOVERY_AFTER = "capture_recovery_after";
inline constexpr std::size_t DEFAULT_RECOVERY_BATCH = 32;

// Fields a recovered row takes from the stored row it replaces.
inline constexpr std::array<std::string_view, 7> PROTECTED_FIELDS{
    "region", "rank", "legend_rank", "rank_level", "deleted", "fealt_participation", "state_revision",
};

// The identity of a card universe registry; absent values compare as absent.
struct RegistryScope {
    std::optional<std::string> universe_uid;
    std::optional<std::int64_t> universe_id;
    std::optional<std::string> mapping_sha256;
    std::optional<std::int64_t> mask_bits;
    std::optional<std::string> publication_id;

    friend auto operator<=>(const RegistryScope&, const RegistryScope&) = default;
};

// universe_uid (else the active universe's), universe_id (else the
// universe's version), mapping_sha256 and mask_bits (else the universe's) and
// publication_id. Never throws.
[[nodiscard]] RegistryScope registry_scope(const Value& registry);

// True when the registry is validated and has a universe.
[[nodiscard]] bool registry_has_universe(const Value& registry);

// The candidate with every protected field the stored row has.
[[nodiscard]] Value copy_protected_fields(const Value& candidate, const Value& stored);

// Epoch seconds of ISO text with a UTC offset ("Z" read as "+00:00"); none
// for a naive time, unreadable text or any value that is not text.
[[nodiscard]] std::optional<double> recovery_timestamp(const Value& value) noexcept;

// The start of the local day of `now` (epoch seconds) in the zone (the local
// zone when none), as epoch seconds.
[[nodiscard]] double local_day_start(double now, const date::time_zone* zone = nullptr);

// The latest of the minimum, the stored "capture_recovery_after" (when
// readable) and the played_at_utc of every record with an import_provider.
[[nodiscard]] double recovery_cutoff(const std::vector<Value>& records, const Value& recovery_after, double minimum);

// Games already stored: by id (every record that is not a capture-error row)
// or within 2 s of an imported record of the same class and result.
class RecoveryDuplicateMatcher {
public:
    explicit RecoveryDuplicateMatcher(const std::vector<Value>& records);

    [[nodiscard]] bool matches(const Value& row) const;

private:
    std::set<std::string> identities_;
    std::map<std::pair<std::string, std::string>, std::vector<double>> groups_;
};

}  // namespace lorvane::tracking
