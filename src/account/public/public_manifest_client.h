#pragma once

// Keeps the public manifest fresh: a read within 300 s plus jitter of the last
// check is answered from memory (or from the public cache after a restart),
// a stale one revalidates with the entity tag, and after a failure the same
// error is raised again without a request for 60 s.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/public/conditional_public_fetch.h"
#include "account/public/public_cache.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view MANIFEST_304_WITHOUT_ENTRY = "304 without cached manifest";
inline constexpr std::string_view MANIFEST_PATH = "/manifest";
inline constexpr std::string_view MANIFEST_CACHE_KEY = "/manifest";

// A checked manifest stays fresh this long, plus the jitter.
inline constexpr double MANIFEST_FRESH_SECONDS = 300;
inline constexpr double MANIFEST_JITTER_SECONDS = 15;
// A forced read reuses a manifest checked less than this long ago.
inline constexpr double MANIFEST_FORCED_REUSE_SECONDS = 60;
// A failure is raised again without a request for this long.
inline constexpr double MANIFEST_BACKOFF_SECONDS = 60;

class PublicManifestClient {
public:
    using Fetch = std::function<FetchResult(std::string_view path, std::string_view etag,
                                            std::optional<std::int64_t> compressed_limit,
                                            std::optional<std::int64_t> uncompressed_limit)>;
    // The owner's current public cache, or null.
    using CacheProvider = std::function<std::shared_ptr<PublicCache>()>;
    // Throws the error kind with the text.
    using ErrorRaiser = std::function<void(const std::string& text)>;
    using WallClock = std::function<double()>;
    // Seconds in [0, 15].
    using Jitter = std::function<double()>;

    // Defaults: ApiError, the system wall clock, a uniform jitter. The lock is
    // the owner's and must outlive the client; it is held for each whole read,
    // the network request included.
    PublicManifestClient(Fetch fetch, CacheProvider cache, ErrorRaiser raise, WallClock clock, Jitter jitter,
                         std::recursive_mutex& lock);

    // The decoded manifest. force: reuse only a manifest checked less than
    // 60 s ago. Failures: the error kind (the same object again during the
    // back-off).
    [[nodiscard]] Value get(bool force = false);
    // Forgets the manifest, ends the back-off and removes the cached copy.
    void invalidate();
    [[nodiscard]] std::shared_ptr<PublicCache> public_cache() const;

private:
    struct Entry {
        std::shared_ptr<const std::string> body;
        std::string etag;
        double checked_at = 0;
        double expires_at = 0;
        Value manifest;
    };

    [[nodiscard]] std::optional<Entry> stored_entry(const std::shared_ptr<PublicCache>& cache);
    [[nodiscard]] std::exception_ptr error(const std::string& text) const;

    Fetch fetch_;
    CacheProvider cache_;
    ErrorRaiser raise_;
    WallClock clock_;
    Jitter jitter_;
    std::recursive_mutex& lock_;

    std::optional<Entry> entry_;
    double backoff_until_ = 0;
    std::exception_ptr failure_;
    // The last cache entry decoded, so that an unchanged entry is decoded once.
    CacheEntryPtr decoded_from_;
    std::optional<Entry> decoded_;
};

}  // namespace lorvane::account
