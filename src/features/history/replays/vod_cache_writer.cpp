/*
 * Hands VOD caches to an ordered worker that saves them through the repository it was given and
 * reports each outcome. The worker runs save_item, whose error text goes both to the callback and
 * back to the worker; the other methods forward to the worker.
 */
#include "features/history/replays/vod_cache_writer.h"

#include <exception>
#include <utility>

#include "runtime/error_report.h"
#include "runtime/error_text.h"

namespace lorvane::history {

namespace {

// Saves one cache and tells `done` how it went.
std::string save_item(const VodMetadataRepository& repository, const VodCacheWriter::Done& done,
                      const VodCacheWriter::Item& item) noexcept {
    std::string error;
    try {
        repository.save(item.cache);
    } catch (...) {
        // The owner shows a failed save; it is no fault of the program.
        error = runtime::error_text(std::current_exception());
        // An empty text stands for success, so a failure without a text of its own needs this one.
        if (error.empty()) error = "VOD cache save failed";
    }
    if (done) {
        try {
            done(item.number, error);
        } catch (...) {
            // The function is noexcept, so an exception escaping from the callback would end the
            // program; the save's own result is still returned.
            runtime::report_uncaught("VOD cache save outcome", std::current_exception());
        }
    }
    return error;
}

}  // namespace

VodCacheWriter::VodCacheWriter(VodMetadataRepository repository, Done done)
    : worker_(std::string(VOD_CACHE_WRITER_THREAD_NAME),
              [repository = std::move(repository), done = std::move(done)](const Item& item) {
                  return save_item(repository, done, item);
              }) {}

VodCacheWriter::~VodCacheWriter() { worker_.stop(); }

void VodCacheWriter::submit(VodCache cache, std::uint64_t number) {
    worker_.submit(Item{std::move(cache), number}, [](const Item&) { return true; });
}

void VodCacheWriter::flush() { worker_.flush(); }

void VodCacheWriter::discard() { worker_.discard(); }

bool VodCacheWriter::idle() const { return worker_.idle(); }

std::int64_t VodCacheWriter::written() const { return worker_.completed(); }

std::vector<std::string> VodCacheWriter::errors() const { return worker_.errors(); }

}  // namespace lorvane::history
