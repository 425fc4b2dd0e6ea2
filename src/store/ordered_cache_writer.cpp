/*
 * Feeds cache values to the store from one OrderedWorker thread. Both submit calls end in enqueue,
 * which replaces a waiting item of the same key; the worker then hands each item to write_value,
 * whose returned text decides whether it counts as written or failed.
 */
#include "store/ordered_cache_writer.h"

#include <exception>
#include <utility>

#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "store/persistent_data.h"

namespace lorvane::store {

namespace {

// Writes one value.
std::string write_value(PersistentDataManager& store, const OrderedCacheWriter::Item& item) noexcept {
    const std::string& key = item.key;
    try {
        // Zero marks a value carried by the item itself. A ticket the store no longer holds writes
        // nothing, yet returns an empty text here and so counts as written.
        if (item.ticket != 0) {
            (void)store.write_held_cache(key, item.ticket);
        } else {
            (void)store.cache(key, item.value);
        }
        return {};
    } catch (...) {
        runtime::report_uncaught("cache write " + key, std::current_exception());
        std::string text = runtime::error_text(std::current_exception());
        // An empty text means success to the worker, so a failure must not return one.
        return text.empty() ? std::string("cache write failed") : text;
    }
}

}  // namespace

OrderedCacheWriter::OrderedCacheWriter(std::shared_ptr<PersistentDataManager> store, std::string thread_name)
    : worker_(std::move(thread_name),
              [store = std::move(store)](const Item& item) { return write_value(*store, item); }) {}

OrderedCacheWriter::~OrderedCacheWriter() { worker_.stop(); }

void OrderedCacheWriter::submit(std::string key, Value value) { enqueue(std::move(key), std::move(value), 0); }

void OrderedCacheWriter::submit_held(std::string key, std::uint64_t ticket) {
    enqueue(std::move(key), Value(), ticket);
}

void OrderedCacheWriter::enqueue(std::string key, Value value, std::uint64_t ticket) {
    // The last value of a key wins: an older one still waiting gives up its
    // place.
    const auto same_key = [&key](const Item& waiting) { return waiting.key == key; };
    // Copies the key, because same_key still reads it while the worker searches the queue.
    Item item{key, std::move(value), ticket};
    worker_.submit(std::move(item), same_key);
}

void OrderedCacheWriter::flush() { worker_.flush(); }

void OrderedCacheWriter::discard() { worker_.discard(); }

bool OrderedCacheWriter::idle() const { return worker_.idle(); }

std::int64_t OrderedCacheWriter::written() const { return worker_.completed(); }

std::vector<std::string> OrderedCacheWriter::errors() const { return worker_.errors(); }

}  // namespace lorvane::store
