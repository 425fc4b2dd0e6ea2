#include "store/imports/hdt/hdt_game_prefetch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/named_thread.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/history_sources.h"

namespace lorvane::store {

namespace hdt_ahead {

// The queue between the reading thread and the caller: items are made from
// the stream's games by `make`, and `complete` does an item's remaining work
// (when there is any) on whichever thread has time for it: the reading thread
// while the caller has games waiting, else the caller as it takes the item.
// Either way the item ends the same.
template <class Item>
struct Queue : std::enable_shared_from_this<Queue<Item>> {
    using Make = std::function<Item(RawHdtGame&&)>;
    using Complete = std::function<void(Item&)>;
    // An item and whether its work is done.
    using Held = std::pair<Item, bool>;

    Queue(HdtGameStream games, std::size_t most, Make maker, Complete completer = {})
        : stream(std::move(games)),
          depth(std::max<std::size_t>(most, 1)),
          make(std::move(maker)),
          complete(std::move(completer)) {}

    // Read by the thread only while it runs, else by next().
    std::optional<HdtGameStream> stream;
    const std::size_t depth;
    const Make make;
    const Complete complete;

    std::mutex lock;
    std::condition_variable readable;  // items, the end or an error arrived
    std::condition_variable writable;  // room in the queue, or stop
    std::deque<Held> items;
    // items.size(), read by the thread without the lock.
    std::atomic<std::size_t> waiting{0};
    std::exception_ptr error;
    bool ended = false;    // no item follows what the queue holds
    bool stop = false;     // the consumer is gone
    bool running = false;  // the thread owns the stream
    bool reader_waits = false;
    bool writer_waits = false;
    // What the caller is done with, freed by the thread that made it.
    std::vector<std::shared_ptr<const HdtNode>> finished_trees;
    std::vector<Item> finished_items;

    // The caller's handle on a game's tree: when the caller drops it, the
    // tree goes back to the thread while the thread still runs.
    struct TreeReturn {
        std::shared_ptr<Queue> owner;
        std::shared_ptr<const HdtNode> tree;
        void operator()(const HdtNode*) {
            std::shared_ptr<const HdtNode> held = std::move(tree);
            const std::shared_ptr<Queue> queue = std::move(owner);
            {
                const std::lock_guard guard(queue->lock);
                if (queue->running && !queue->stop) {
                    queue->finished_trees.push_back(std::move(held));
                    return;
                }
            }
            held.reset();  // no thread any more: freed here
        }
    };

    // An item the caller is done with.
    void recycle(Item&& item) {
        {
            const std::lock_guard guard(lock);
            if (running && !stop) {
                finished_items.push_back(std::move(item));
                return;
            }
        }
        Item dropped = std::move(item);  // no thread any more: freed here
    }

    // The thread's body: reads until the end, an error or stop, then closes
    // the stream. Items are handed over a few at a time, and the thread
    // waits for room until the queue is half empty, so the two threads wake
    // each other rarely.
    void read_all() {
        std::vector<Held> pending;
        std::vector<std::shared_ptr<const HdtNode>> freed_trees;
        std::vector<Item> freed_items;
        try {
            read_games(pending, freed_trees, freed_items);
        } catch (...) {
            // This thread's own failure (memory): the caller gets it after
            // the games handed over so far, as a failure of the stream.
            const std::lock_guard guard(lock);
            if (!ended) {
                error = std::current_exception();
                ended = true;
            }
        }
        // Outside the lock: a tree's handle takes it.
        freed_items.clear();
        freed_trees.clear();
        pending.clear();
        // The stream is closed (its snapshot deleted) before the consumer
        // may go on past the end or past the destructor.
        stream.reset();
        {
            const std::lock_guard guard(lock);
            running = false;
            freed_trees.swap(finished_trees);
            freed_items.swap(finished_items);
        }
        freed_items.clear();
        freed_trees.clear();
        readable.notify_all();
    }

    void read_games(std::vector<Held>& pending, std::vector<std::shared_ptr<const HdtNode>>& freed_trees,
                    std::vector<Item>& freed_items) {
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
                game->node = std::shared_ptr<const HdtNode>(root, TreeReturn{this->shared_from_this(), std::move(tree)});
                Held item(make(std::move(*game)), !complete);
                // The caller has games waiting: it is the slower side, so
                // this thread does the item's work.
                if (!item.second && waiting.load(std::memory_order_relaxed) >= batch) {
                    complete(item.first);
                    item.second = true;
                }
                pending.push_back(std::move(item));
            }
            if (!last && pending.size() < batch) continue;
            {
                std::unique_lock guard(lock);
                if (!last && items.size() + pending.size() > depth) {
                    writer_waits = true;
                    writable.wait(guard, [this] { return stop || items.size() <= depth / 2; });
                    writer_waits = false;
                }
                freed_trees.swap(finished_trees);
                freed_items.swap(finished_items);
                if (stop) break;
                for (Held& item : pending) items.push_back(std::move(item));
                waiting.store(items.size(), std::memory_order_relaxed);
                pending.clear();
                if (last) {
                    error = std::move(failure);
                    ended = true;
                }
                if (reader_waits) readable.notify_one();
            }
            freed_items.clear();
            freed_trees.clear();
            if (last) break;
        }
    }

    void start() {
        running = true;
        try {
            runtime::start_named_thread("hdt-reader", [self = this->shared_from_this()] { self->read_all(); });
        } catch (const std::system_error&) {
            running = false;  // next() reads the stream itself
        }
    }

    std::optional<Item> next() {
        std::unique_lock guard(lock);
        if (!running && stream && !ended) {
            // No thread: the stream is read here.
            guard.unlock();
            try {
                std::optional<RawHdtGame> game = stream->next();
                if (!game) {
                    ended = true;
                    return std::nullopt;
                }
                Item item = make(std::move(*game));
                if (complete) complete(item);
                return item;
            } catch (...) {
                ended = true;
                throw;
            }
        }
        if (items.empty() && !ended) {
            reader_waits = true;
            readable.wait(guard, [this] { return !items.empty() || ended; });
            reader_waits = false;
        }
        if (!items.empty()) {
            Held item = std::move(items.front());
            items.pop_front();
            waiting.store(items.size(), std::memory_order_relaxed);
            if (writer_waits && items.size() <= depth / 2) writable.notify_one();
            guard.unlock();
            if (!item.second) complete(item.first);
            return std::move(item.first);
        }
        // The end: the thread closes the stream before it stops.
        readable.wait(guard, [this] { return !running; });
        if (error) std::rethrow_exception(std::exchange(error, nullptr));
        return std::nullopt;
    }

    void finish() {
        std::deque<Held> unread;
        {
            std::unique_lock guard(lock);
            stop = true;
            writable.notify_all();
            readable.wait(guard, [this] { return !running; });
            unread.swap(items);
        }
        unread.clear();  // outside the lock: a tree's handle takes it
        stream.reset();
    }
};

}  // namespace hdt_ahead

struct HdtGamePrefetch::Shared : hdt_ahead::Queue<RawHdtGame> {
    using Queue::Queue;
};

HdtGamePrefetch::HdtGamePrefetch(HdtGameStream stream, std::size_t depth)
    : shared_(std::make_shared<Shared>(std::move(stream), depth, [](RawHdtGame&& game) { return std::move(game); })) {
    shared_->start();
}

HdtGamePrefetch::~HdtGamePrefetch() { shared_->finish(); }

std::optional<RawHdtGame> HdtGamePrefetch::next() { return shared_->next(); }

struct HdtDecodedGames::Shared : hdt_ahead::Queue<HdtDecodedGame> {
    using Queue::Queue;
};

HdtDecodedGames::HdtDecodedGames(HdtGameStream stream, const HdtGameDecoder& decoder,
                                 const BootstrapCutoffFilter& cutoff, std::size_t depth)
    : shared_(std::make_shared<Shared>(
          std::move(stream), depth,
          [](RawHdtGame&& raw) {
              HdtDecodedGame game;
              game.raw = std::move(raw);
              return game;
          },
          [&decoder, &cutoff](HdtDecodedGame& game) {
              try {
                  game.start = decoder.timestamp(*game.raw.node);
                  if (cutoff.before(*game.start)) {
                      game.before_cutoff = true;
                  } else {
                      game.record = decoder.decode(*game.raw.node, game.raw.deck_name, game.start);
                  }
              } catch (...) {
                  game.failure = std::current_exception();
              }
          })) {
    shared_->start();
}

HdtDecodedGames::~HdtDecodedGames() { shared_->finish(); }

std::optional<HdtDecodedGame> HdtDecodedGames::next() { return shared_->next(); }

void HdtDecodedGames::recycle(HdtDecodedGame&& game) { shared_->recycle(std::move(game)); }

}  // namespace lorvane::store
