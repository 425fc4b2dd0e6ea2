/*
 * Each write parks its value in the store and queues the ticket on one shared background writer,
 * which flush, idle and errors then ask for its state.
 */
#include "store/held_cache_writer.h"

#include <utility>

#include "store/ordered_cache_writer.h"
#include "store/persistent_data.h"

namespace lorvane::store {

HeldCacheWriter::HeldCacheWriter(std::shared_ptr<PersistentDataManager> store, std::string thread_name)
    : store_(std::move(store)), thread_name_(std::move(thread_name)) {}

HeldCacheWriter::~HeldCacheWriter() = default;

void HeldCacheWriter::write(std::string_view key, const Value& value) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t ticket = store_->hold_cache(key, value);
    if (!writer_) writer_ = std::make_shared<OrderedCacheWriter>(store_, thread_name_);
    writer_->submit_held(std::string(key), ticket);
}

void HeldCacheWriter::flush() {
    // The pointer is copied under the lock but flushed outside it, so a long flush does not hold
    // up write, idle or errors on other threads.
    std::shared_ptr<OrderedCacheWriter> writer;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        writer = writer_;
    }
    if (writer) writer->flush();
}

bool HeldCacheWriter::idle() const {
    const std::lock_guard<std::mutex> guard(lock_);
    // Without a writer no value was ever queued, so that counts as idle.
    return !writer_ || writer_->idle();
}

std::vector<std::string> HeldCacheWriter::errors() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return writer_ ? writer_->errors() : std::vector<std::string>();
}

}  // namespace lorvane::store
