#include "store/imports/hdt/hdt_game_prefetch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/named_thread.h"

namespace lorvane::store {

struct HdtGamePrefetch::Shared {
    Shared(HdtGameStream games, std::size_t most) : stream(std::move(games)), depth(std::max<std::size_t>(most, 1)) {}

    // Read by the thread only while it runs, else by next().
    std::optional<HdtGameStream> stream;
    const std::size_t depth;

    std::mutex lock;
    std::condition_variable readable;  // games, the end or an error arrived
    std::condition_variable writable;  // room in the queue, or stop
    std::deque<RawHdtGame> games;
    std::exception_ptr error;
    bool ended = false;    // no game follows what the queue holds
    bool stop = false;     // the consumer is gone
    bool running = false;  // the thread owns the stream
    bool reader_waits = false;
    bool writer_waits = false;
    // Trees the caller is done with, freed by the thread that made them:
    // memory made on one thread and freed on another makes both wait on the
    // allocator's locks.
    std::vector<std::shared_ptr<const HdtNode>> finished_trees;

    // The caller's handle on a game's tree: when the caller drops it, the
    // tree goes back to the thread while the thread still runs.
    struct TreeReturn {
        std::shared_ptr<Shared> shared;
        std::shared_ptr<const HdtNode> tree;
        void operator()(const HdtNode*) {
            std::shared_ptr<const HdtNode> held = std::move(tree);
            const std::shared_ptr<Shared> owner = std::move(shared);
            {
                const std::lock_guard guard(owner->lock);
                if (owner->running && !owner->stop) {
                    owner->finished_trees.push_back(std::move(held));
                    return;
                }
            }
            held.reset();  // no thread any more: freed here
        }
    };

    // The thread's body: reads until the end, an error or stop, then closes
    // the stream. Games are handed over a few at a time, and the thread
    // waits for room until the queue is half empty, so the two threads wake
    // each other rarely.
    void read_all(const std::shared_ptr<Shared>& self) {
        std::vector<RawHdtGame> pending;
        std::vector<std::shared_ptr<const HdtNode>> freed;
        const std::size_t batch = std::clamp<std::size_t>(depth / 8, 1, 8);
        pending.reserve(batch);
        while (true) {
            std::optional<RawHdtGame> game;
            std::exception_ptr failure;
            try {
                game = stream->next();
            } catch (...) {
                failure = std::current_exception();
            }
            const bool last = failure || !game;
            if (!last) {
                std::shared_ptr<const HdtNode> tree = std::move(game->node);
                const HdtNode* root = tree.get();
                game->node = std::shared_ptr<const HdtNode>(root, TreeReturn{self, std::move(tree)});
                pending.push_back(std::move(*game));
            }
            if (!last && pending.size() < batch) continue;
            {
                std::unique_lock guard(lock);
                if (!last && games.size() + pending.size() > depth) {
                    writer_waits = true;
                    writable.wait(guard, [this] { return stop || games.size() <= depth / 2; });
                    writer_waits = false;
                }
                freed.swap(finished_trees);
                if (stop) break;
                for (RawHdtGame& item : pending) games.push_back(std::move(item));
                pending.clear();
                if (last) {
                    error = std::move(failure);
                    ended = true;
                }
                if (reader_waits) readable.notify_one();
            }
            freed.clear();
            if (last) break;
        }
        freed.clear();
        pending.clear();
        // The stream is closed (its snapshot deleted) before the consumer
        // may go on past the end or past the destructor.
        stream.reset();
        {
            const std::lock_guard guard(lock);
            running = false;
            freed.swap(finished_trees);
        }
        freed.clear();
        readable.notify_all();
    }
};

HdtGamePrefetch::HdtGamePrefetch(HdtGameStream stream, std::size_t depth)
    : shared_(std::make_shared<Shared>(std::move(stream), depth)) {
    shared_->running = true;
    try {
        runtime::start_named_thread("hdt-reader", [shared = shared_] { shared->read_all(shared); });
    } catch (const std::system_error&) {
        shared_->running = false;  // next() reads the stream itself
    }
}

HdtGamePrefetch::~HdtGamePrefetch() {
    std::deque<RawHdtGame> unread;
    {
        std::unique_lock guard(shared_->lock);
        shared_->stop = true;
        shared_->writable.notify_all();
        shared_->readable.wait(guard, [this] { return !shared_->running; });
        unread.swap(shared_->games);
    }
    unread.clear();  // outside the lock: a tree's handle takes it
    shared_->stream.reset();
}

std::optional<RawHdtGame> HdtGamePrefetch::next() {
    Shared& shared = *shared_;
    std::unique_lock guard(shared.lock);
    if (!shared.running && shared.stream && !shared.ended) {
        // No thread: the stream is read here.
        guard.unlock();
        try {
            std::optional<RawHdtGame> game = shared.stream->next();
            if (!game) shared.ended = true;
            return game;
        } catch (...) {
            shared.ended = true;
            throw;
        }
    }
    if (shared.games.empty() && !shared.ended) {
        shared.reader_waits = true;
        shared.readable.wait(guard, [&shared] { return !shared.games.empty() || shared.ended; });
        shared.reader_waits = false;
    }
    if (!shared.games.empty()) {
        RawHdtGame game = std::move(shared.games.front());
        shared.games.pop_front();
        if (shared.writer_waits && shared.games.size() <= shared.depth / 2) shared.writable.notify_one();
        return game;
    }
    // The end: the thread closes the stream before it stops.
    shared.readable.wait(guard, [&shared] { return !shared.running; });
    if (shared.error) std::rethrow_exception(std::exchange(shared.error, nullptr));
    return std::nullopt;
}

}  // namespace lorvane::store
