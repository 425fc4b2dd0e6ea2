#pragma once

// OrderedCacheWriter: writes cache values of an account file on one thread
// of its own, in the order they were handed over, so that the thread that
// hands them over never waits for the file. A value handed over for a key
// whose older value still waits takes that one's place at the end of the
// queue: the last value of a key wins, and an older value is never written
// after a newer one. Each write is the store's own transaction, so the file
// holds the old value or the new one, also after a kill. The destructor
// writes what still waits and then ends the thread. A value the store holds
// (PersistentDataManager::hold_cache, which every read of its key through
// the store answers at once) is handed over by its ticket.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "store/ordered_worker.h"

namespace lorvane::store {

class PersistentDataManager;

inline constexpr std::string_view CACHE_WRITER_THREAD_NAME = "Lorvane cache";

class OrderedCacheWriter {
public:
    explicit OrderedCacheWriter(std::shared_ptr<PersistentDataManager> store,
                                std::string thread_name = std::string(CACHE_WRITER_THREAD_NAME));
    // Writes every value still waiting, then waits for the thread to end.
    ~OrderedCacheWriter();
    OrderedCacheWriter(const OrderedCacheWriter&) = delete;
    OrderedCacheWriter& operator=(const OrderedCacheWriter&) = delete;

    // Any thread: the value is written later, after every value handed over
    // before it. The thread starts with the first value; when it cannot
    // start, the value is written here at once.
    void submit(std::string key, Value value);
    // As submit, for the value the store holds under `ticket`: written with
    // write_held_cache, which writes nothing when a newer value of the key or
    // a reset of the file took its place.
    void submit_held(std::string key, std::uint64_t ticket);
    // Any thread but the writer's: waits until every value handed over so far
    // is written (or failed).
    void flush();
    // Any thread but the writer's: drops the values still waiting and waits
    // for the one being written. Not for held values (the store would go on
    // answering them).
    void discard();

    // Nothing waits and nothing is being written.
    [[nodiscard]] bool idle() const;
    // How many values were written.
    [[nodiscard]] std::int64_t written() const;
    // The error texts of the writes that failed, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const;

    struct Item {
        std::string key;
        Value value;
        // Nonzero: the store holds the value under this ticket.
        std::uint64_t ticket = 0;
    };

private:
    void enqueue(std::string key, Value value, std::uint64_t ticket);
    OrderedWorker<Item> worker_;
};

}  // namespace lorvane::store
