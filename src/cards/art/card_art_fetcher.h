#pragma once

// CardArtFetcher: downloads requested card art from the card-data service's
// art host into a CardArtDiskCache, through a bounded pool of named worker
// threads, at most one pending download per card and at most the cache's byte
// limit per image. Each outcome goes to the ready or the error callback, on a
// pool thread, while the fetcher is open; nothing is retried.
//
// A worker runs queued downloads until the queue is empty and then ends, so
// no thread waits idle and the process's thread join never waits on a pool
// that nobody closed. The queue, the pending set, the lifecycle and the
// callbacks live in a core that the workers hold, so a running download may
// outlive the fetcher. Lock order: the fetcher's lock, then the lifecycle's
// (only accept() is called under it); the pool's lock is taken alone.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cards/art/card_art_cache.h"
#include "net/https.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::cards {

inline constexpr std::string_view ART_WORKER_LIMIT_INVALID = "Artwork worker limit must be positive";
inline constexpr std::string_view ART_RESPONSE_EXCEEDS_LIMIT = "Artwork response exceeds byte limit";
inline constexpr std::string_view ART_TEMPLATE_INVALID = "Artwork address template must contain {card_id}";
inline constexpr std::string_view ART_CACHE_REQUIRED = "Expected a card art cache";
// Where the encoded card id goes in the address template.
inline constexpr std::string_view ART_TEMPLATE_FIELD = "{card_id}";
inline constexpr std::string_view ART_ACCEPT = "image/png,image/*;q=0.8";
inline constexpr std::chrono::milliseconds ART_TIMEOUT{20000};
inline constexpr int DEFAULT_ART_WORKERS = 8;
// Worker threads are named this and their slot number from 0.
inline constexpr std::string_view ART_THREAD_PREFIX = "lorvane-card-art_";

// The UTF-8 bytes of the card id with A-Z, a-z, 0-9, "_", "-", ".", "~" kept
// and every other byte written as "%" and two upper-case hex digits.
[[nodiscard]] std::string encode_card_id(std::string_view card_id);

class CardArtFetcher {
public:
    using ReadyCallback = std::function<void(const std::string& card_id, const std::string& path)>;
    using ErrorCallback = std::function<void(const std::string& card_id, const std::string& error)>;

    // The template holds ART_TEMPLATE_FIELD where the encoded id goes (else
    // ValueError ART_TEMPLATE_INVALID); a null cache is a ValueError
    // ART_CACHE_REQUIRED, a null transport means net::shared_transport();
    // empty callbacks do nothing; without a lifecycle a new one is made; fewer
    // than 1 worker is a ValueError ART_WORKER_LIMIT_INVALID.
    CardArtFetcher(std::shared_ptr<CardArtDiskCache> cache, std::shared_ptr<const net::HttpsTransport> transport,
                   std::string address_template, std::string user_agent, ReadyCallback on_ready = {},
                   ErrorCallback on_error = {}, std::shared_ptr<runtime::WriteLifecycle> writes = {},
                   int max_workers = DEFAULT_ART_WORKERS);
    // Closes.
    ~CardArtFetcher();
    CardArtFetcher(const CardArtFetcher&) = delete;
    CardArtFetcher& operator=(const CardArtFetcher&) = delete;

    // Unless forced, the path of a valid cached file (no download, no
    // callback). Otherwise a download is queued and nothing is answered;
    // nothing is queued either when the fetcher is closed, the card's
    // download is pending or the lifecycle refuses a ticket. A worker thread
    // that cannot start fails the ticket with its text and passes the error.
    std::optional<std::filesystem::path> request(std::string_view card_id, bool force = false);
    // Deletes the cached file and queues a forced download; nothing when
    // closed or when the file cannot be deleted.
    std::optional<std::filesystem::path> refresh(std::string_view card_id);
    // Stops admission and further callbacks, drops the queued downloads (each
    // unmarks its card and finishes its ticket without error) and waits for
    // callbacks already running; running downloads go on and finish their
    // tickets. Does not wait for downloads.
    void close();

    // Whether a download of the card is queued or running.
    [[nodiscard]] bool pending(std::string_view card_id) const;
    [[nodiscard]] const std::shared_ptr<runtime::WriteLifecycle>& writes() const noexcept;
    [[nodiscard]] const std::shared_ptr<CardArtDiskCache>& cache() const noexcept;
    [[nodiscard]] int max_workers() const noexcept;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace lorvane::cards
