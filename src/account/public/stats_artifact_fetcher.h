#pragma once

// Reads the statistics publication of the active universe: the token-free
// public artifact, bounded by the sizes its manifest pointer declares, merged
// with the three component publications that the account server hands out
// as tickets for presigned object storage. Stateless.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "account/public/artifact_fetch_ports.h"
#include "account/server/account_call.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view INVALID_STATS_VERSION = "Invalid public stats version";
inline constexpr std::string_view INVALID_STATS_SIZE_MANIFEST = "Invalid public stats size manifest";
inline constexpr std::string_view INVALID_STATS_ARTIFACT = "Invalid public stats artifact";
inline constexpr std::string_view STATS_COMPONENT_IDENTITY_MISMATCH = "Stats component identity mismatch";

inline constexpr std::string_view LEGEND_STATS_PATH = "/stats/legend";
inline constexpr std::string_view DECK_STATS_PATH = "/stats/decks";
inline constexpr std::string_view LEGEND_DECK_STATS_PATH = "/stats/decks/legend";

// The fixed margin and the factors (in hundredths) of the size limits.
inline constexpr std::int64_t STATS_SIZE_MARGIN = 1048576;
inline constexpr std::int64_t STATS_COMPRESSED_PERCENT = 110;
inline constexpr std::int64_t STATS_UNCOMPRESSED_PERCENT = 102;

struct StatsSizeLimits {
    std::int64_t compressed = 0;
    std::int64_t uncompressed = 0;
    friend bool operator==(const StatsSizeLimits&, const StatsSizeLimits&) = default;
};

// The byte limits of the public artifact from the manifest's "stats"
// pointer: its "version", "compressed_bytes" and "uncompressed_bytes" read
// as integers (missing or null as 0); the larger of size + 1 MiB and
// floor(size x 1.1) for the compressed, of size + 1 MiB and floor(size x
// 1.02) for the uncompressed bytes, in integers. An unreadable member, a
// version other than the requested one, a size of 0 or less or a limit
// beyond int64: ApiError INVALID_STATS_SIZE_MANIFEST.
[[nodiscard]] StatsSizeLimits stats_size_limits(const Value& pointer, std::int64_t version);

// The component reads of the client the components come from.
struct StatsComponentSource {
    std::function<Value(const Value& version)> legend_stats;
    std::function<Value(const Value& version, bool legend)> deck_stats;
};

struct StatsPorts {
    ImmutableRead immutable;
    PublicJsonDecode decode;
    AccountCall call;
    ObjectDownload download;
    // The source of the components, or none.
    std::function<std::optional<StatsComponentSource>()> component_source;
};

class StatsArtifactFetcher {
public:
    explicit StatsArtifactFetcher(StatsPorts ports);

    // The publication of that version with the component source's Legend
    // archetypes, decks and Legend decks merged in that order (merge_stats,
    // whose errors pass unchanged). A component answered 401, 403, 404 or
    // 409 is left out; any other failure ends the read. A version that does
    // not read as an integer of at least 1: ApiError INVALID_STATS_VERSION;
    // a publication that is not a map of that "version" (missing as 0):
    // ApiError INVALID_STATS_ARTIFACT. With an active pointer its sizes bound
    // the read (stats_size_limits).
    [[nodiscard]] Value get_stats_version(const Value& version, const std::optional<Value>& active = std::nullopt) const;

    // One component through this client's account call: GET path +
    // "?version=" + the version, then the answer's "download" ticket bounded
    // by its "active" "uncompressed_bytes". The object's "version" (missing
    // as 0) must read as the version and its "universe_id" equal the active
    // one, else ApiError STATS_COMPONENT_IDENTITY_MISMATCH.
    [[nodiscard]] Value get_legend_stats(const Value& version) const;
    [[nodiscard]] Value get_deck_stats(const Value& version, bool legend = false) const;

private:
    [[nodiscard]] Value component(std::string_view path, const Value& version) const;

    StatsPorts ports_;
};

}  // namespace lorvane::account
