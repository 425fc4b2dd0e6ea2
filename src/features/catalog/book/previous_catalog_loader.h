#pragma once

// PreviousCatalogLoader: fetches the catalog edition that precedes an open
// edition when the device has not saved it, and admits the answer only into
// the book that asked: the same open edition, the same card universe and the
// latest request. `load` runs on a worker thread of the book's history
// channel; everything else on the GUI thread. A plain mutex guards the
// generation, the active request and the closed flag; the load function runs
// outside it, so invalidating or closing never waits for a fetch.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace lorvane::catalog {

inline constexpr std::string_view NO_PRECEDING_CATALOG_VERSION = "No preceding catalog version";
inline constexpr std::string_view PREVIOUS_LOADER_CLOSED = "Previous catalog loader is closed";
inline constexpr std::string_view CATALOG_REQUEST_OBSOLETE = "Catalog request is obsolete";
inline constexpr std::string_view PREVIOUS_VERSION_MISMATCH = "Previous catalog version mismatch";
inline constexpr std::string_view PREVIOUS_UNIVERSE_MISMATCH = "Previous catalog universe mismatch";

// A registry's universe: its "universe_id" (its "card_universe_version" when
// that is missing or empty) and the text of its "universe_uid" ("" when
// missing).
struct UniverseScope {
    Value universe;
    std::string uid;

    friend bool operator==(const UniverseScope&, const UniverseScope&) = default;
};

[[nodiscard]] UniverseScope universe_scope(const Value& registry);

struct PreviousEditionRequestData {
    std::int64_t generation = 0;
    // The open edition's version minus 1.
    std::int64_t version = 0;
    // The identity of the open edition that asked.
    Value anchor;
    UniverseScope scope;
    Value registry;
};
// A request is identified by its pointer.
using PreviousEditionRequest = std::shared_ptr<const PreviousEditionRequestData>;

struct PreviousEditionResultData {
    PreviousEditionRequest request;
    // The fetched edition, null when none.
    Value edition;
    // Empty when none.
    std::string error;
};
using PreviousEditionResult = std::shared_ptr<const PreviousEditionResultData>;

class PreviousCatalogLoader {
public:
    // Returns the edition (a map with at least "version", "universe" and
    // "entries") or null; may throw, its text becoming the result's error.
    using LoadFunction = std::function<Value(const PreviousEditionRequest&)>;
    // A plain function of the requested version.
    using VersionFunction = std::function<Value(std::int64_t version)>;

    explicit PreviousCatalogLoader(LoadFunction load);
    // The loader whose load function passes the function the request's version.
    [[nodiscard]] static std::shared_ptr<PreviousCatalogLoader> of_version_function(VersionFunction function);

    PreviousCatalogLoader(const PreviousCatalogLoader&) = delete;
    PreviousCatalogLoader& operator=(const PreviousCatalogLoader&) = delete;

    // A new active request for the open edition (its "version" an integer
    // above 1, else ValueError NO_PRECEDING_CATALOG_VERSION; a closed loader
    // is StateError PREVIOUS_LOADER_CLOSED).
    [[nodiscard]] PreviousEditionRequest request(const Value& open_edition, const Value& registry);
    // Worker thread; never throws.
    [[nodiscard]] PreviousEditionResult load(const PreviousEditionRequest& request) const noexcept;
    // The result when it may still be applied to the open edition under the
    // current registry (which clears the active request); otherwise null.
    [[nodiscard]] PreviousEditionResult complete(const PreviousEditionResult& result, const Value& open_edition,
                                                 const Value& registry);
    void invalidate();
    void close();

    [[nodiscard]] bool closed() const;
    [[nodiscard]] std::int64_t generation() const;

private:
    const LoadFunction load_;
    mutable std::mutex lock_;
    std::int64_t generation_ = 0;        // guarded by lock_
    PreviousEditionRequest active_;      // guarded by lock_
    bool closed_ = false;                // guarded by lock_
};

// Whether the edition's "version" is an integer above 1 (no Boolean, number
// of another kind or text).
[[nodiscard]] bool has_preceding_version(const Value& edition);

}  // namespace lorvane::catalog
