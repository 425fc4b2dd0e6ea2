/*
 * Serves the manifest along one ordered path: the entry in memory, else the one decoded from the
 * public cache, then a remembered failure, and last a conditional request. A request ends either
 * as the new entry, which also goes to the public cache, or as the remembered failure with its
 * back-off. get() and invalidate() hold the owner's lock throughout because they change this state
 * together; stored_entry() takes no lock and relies on its caller's.
 */
#include "account/public/public_manifest_client.h"

#include <random>
#include <utility>

#include "account/server/api_error.h"
#include "account/public/public_manifest_decode.h"
#include "runtime/profile/clock.h"

namespace lorvane::account {

namespace {

[[noreturn]] void raise_manifest_api_error(const std::string& text) { throw ApiError(text); }

// Copies of the returned function share one engine and one mutex through the pointers;
// std::function needs a copyable target, which a captured std::mutex would not be.
PublicManifestClient::Jitter uniform_jitter() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    auto mutex = std::make_shared<std::mutex>();
    return [engine, mutex] {
        std::lock_guard lock(*mutex);
        return std::uniform_real_distribution<double>(0, MANIFEST_JITTER_SECONDS)(*engine);
    };
}

}  // namespace

PublicManifestClient::PublicManifestClient(Fetch fetch, CacheProvider cache, ErrorRaiser raise, WallClock clock,
                                           Jitter jitter, std::recursive_mutex& lock)
    : fetch_(std::move(fetch)),
      cache_(std::move(cache)),
      raise_(raise ? std::move(raise) : ErrorRaiser(&raise_manifest_api_error)),
      clock_(clock ? std::move(clock) : WallClock([] { return runtime::SYSTEM_CLOCK.wall_time(); })),
      jitter_(jitter ? std::move(jitter) : uniform_jitter()),
      lock_(lock) {}

std::shared_ptr<PublicCache> PublicManifestClient::public_cache() const { return cache_ ? cache_() : nullptr; }

// Captures what the raiser throws, whatever its type, so that get() can keep the object and
// rethrow it. A raiser that returns normally still yields an ApiError.
std::exception_ptr PublicManifestClient::error(const std::string& text) const {
    try {
        raise_(text);
    } catch (...) {
        return std::current_exception();
    }
    return std::make_exception_ptr(ApiError(text));
}

std::optional<PublicManifestClient::Entry> PublicManifestClient::stored_entry(const std::shared_ptr<PublicCache>& cache) {
    if (!cache) return std::nullopt;
    CacheEntryPtr stored = cache->get(MANIFEST_CACHE_KEY);
    if (!stored) return std::nullopt;
    // Compared by pointer, not by content. Recording the entry before decoding means a copy that
    // fails to decode is remembered as none and not decoded again.
    if (stored != decoded_from_) {
        decoded_from_ = stored;
        decoded_.reset();
        try {
            decoded_ = Entry{stored->body, stored->etag, stored->checked_at, stored->expires_at,
                             PublicManifestDecoder::decode(*stored->body)};
        } catch (const RuntimeManifestError&) {
            // A stored manifest that no longer decodes counts as none.
        }
    }
    return decoded_;
}

Value PublicManifestClient::get(bool force) {
    std::lock_guard lock(lock_);
    const double now = clock_();
    const std::shared_ptr<PublicCache> cache = public_cache();
    // A local copy, so the etag view handed to the fetch stays valid during the request.
    const std::optional<Entry> entry = entry_ ? entry_ : stored_entry(cache);
    if (entry) {
        // Checked at 1000 with a jitter of 10, an entry serves plain reads before 1310 but forced
        // ones only before 1060. A clock set back before checked_at makes it stale.
        const double fresh_until = force ? entry->checked_at + MANIFEST_FORCED_REUSE_SECONDS : entry->expires_at;
        if (entry->checked_at <= now && now < fresh_until) return entry->manifest;
    }
    // Forced reads obey the back-off too. Because freshness is tested first, a failed forced read
    // does not stop plain reads from getting a still fresh entry.
    if (now < backoff_until_ && failure_) std::rethrow_exception(failure_);

    std::exception_ptr failure;
    FetchResult result;
    try {
        result = fetch_(MANIFEST_PATH, entry ? std::string_view(entry->etag) : std::string_view(), std::nullopt,
                        std::nullopt);
    } catch (const ValueError&) {
        failure = error(std::string(INVALID_RUNTIME_MANIFEST));
    } catch (const TypeError&) {
        failure = error(std::string(INVALID_RUNTIME_MANIFEST));
    } catch (const Error&) {
        failure = std::current_exception();
    }
    std::shared_ptr<const std::string> body;
    Value manifest;
    if (!failure && result.unchanged) {
        if (entry) {
            body = entry->body;
            manifest = entry->manifest;
        } else {
            failure = error(std::string(MANIFEST_304_WITHOUT_ENTRY));
        }
    } else if (!failure) {
        body = result.body ? result.body : std::make_shared<const std::string>();
        try {
            manifest = PublicManifestDecoder::decode(*body);
        } catch (const RuntimeManifestError& e) {
            failure = error(e.what());
        }
    }
    // The old entry stays, so the next attempt can still send its etag.
    if (failure) {
        failure_ = failure;
        backoff_until_ = now + MANIFEST_BACKOFF_SECONDS;
        std::rethrow_exception(failure);
    }

    const double expires_at = now + MANIFEST_FRESH_SECONDS + jitter_();
    backoff_until_ = 0;
    failure_ = nullptr;
    entry_ = Entry{body, result.etag, now, expires_at, manifest};
    // Stored last: an exception here leaves the new entry in memory.
    if (cache) cache->put(MANIFEST_CACHE_KEY, body, result.etag, now, expires_at);
    return manifest;
}

void PublicManifestClient::invalidate() {
    std::lock_guard lock(lock_);
    entry_.reset();
    backoff_until_ = 0;
    failure_ = nullptr;
    decoded_from_ = nullptr;
    decoded_.reset();
    if (const std::shared_ptr<PublicCache> cache = public_cache()) cache->invalidate(MANIFEST_CACHE_KEY);
}

}  // namespace lorvane::account
