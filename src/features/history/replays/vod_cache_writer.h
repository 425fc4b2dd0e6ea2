#pragma once

// VodCacheWriter: saves the VOD cache on one thread of its own, so that the
// thread that hands a cache over never waits for the disk. Only the newest
// cache matters: one handed over while an older one still waits takes that
// one's place, and an older cache is never written after a newer one. Each
// save replaces the file with a complete, synced one (VodMetadataRepository::
// save), so the file holds the old cache or the new one, also after a kill.
// The destructor writes what still waits and then ends the thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "features/history/replays/replay_cache.h"
#include "store/ordered_worker.h"

namespace lorvane::history {

inline constexpr std::string_view VOD_CACHE_WRITER_THREAD_NAME = "Lorvane VODs";

class VodCacheWriter {
public:
    // On the writer's thread (or the submitting one when no thread can
    // start), after a save ended: the number the cache was handed over with
    // and the error text, empty after a success.
    using Done = std::function<void(std::uint64_t number, const std::string& error)>;

    explicit VodCacheWriter(VodMetadataRepository repository, Done done = {});
    // Writes the cache still waiting, then waits for the thread to end.
    ~VodCacheWriter();
    VodCacheWriter(const VodCacheWriter&) = delete;
    VodCacheWriter& operator=(const VodCacheWriter&) = delete;

    // Any thread: the cache is saved later, in place of any cache still
    // waiting. `number` comes back through Done.
    void submit(VodCache cache, std::uint64_t number = 0);
    // Any thread but the writer's: waits until what was handed over so far is
    // saved (or failed).
    void flush();
    // Any thread but the writer's: drops the cache still waiting and waits
    // for the one being saved.
    void discard();

    // Nothing waits and nothing is being saved.
    [[nodiscard]] bool idle() const;
    // How many caches were saved.
    [[nodiscard]] std::int64_t written() const;
    // The error texts of the saves that failed, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const;

    struct Item {
        VodCache cache;
        std::uint64_t number = 0;
    };

private:
    store::OrderedWorker<Item> worker_;
};

}  // namespace lorvane::history
