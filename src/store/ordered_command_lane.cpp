/*
 * Runs queued commands against the store through an OrderedWorker. submit packs name, command and
 * callback into one item; run_command executes it, reports a throw under the item's name, calls
 * `done` and returns the error text by which the worker counts it.
 */
#include "store/ordered_command_lane.h"

#include <exception>
#include <utility>

#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "store/persistent_data.h"

namespace lorvane::store {

namespace {

// Runs one command and its `done`.
std::string run_command(PersistentDataManager& store, const OrderedCommandLane::Item& item) noexcept {
    std::string error;
    try {
        item.command(store);
    } catch (...) {
        runtime::report_uncaught(item.name, std::current_exception());
        error = runtime::error_text(std::current_exception());
        // The worker and `done` both read an empty text as success, so a failure without a text
        // gets one.
        if (error.empty()) error = item.name + " failed";
    }
    // Runs before the worker counts the item, so completed() does not include it yet. A throw from
    // `done` leaves `error` as it was.
    if (item.done) {
        try {
            item.done(error);
        } catch (...) {
            runtime::report_uncaught(item.name, std::current_exception());
        }
    }
    return error;
}

}  // namespace

OrderedCommandLane::OrderedCommandLane(std::shared_ptr<PersistentDataManager> store, std::string thread_name)
    : worker_(std::move(thread_name),
              [store = std::move(store)](const Item& item) { return run_command(*store, item); }) {}

OrderedCommandLane::~OrderedCommandLane() { worker_.stop(); }

void OrderedCommandLane::submit(std::string name, Command command, Done done) {
    worker_.submit(Item{std::move(name), std::move(command), std::move(done)});
}

void OrderedCommandLane::flush() { worker_.flush(); }

bool OrderedCommandLane::idle() const { return worker_.idle(); }

std::int64_t OrderedCommandLane::completed() const { return worker_.completed(); }

std::vector<std::string> OrderedCommandLane::errors() const { return worker_.errors(); }

}  // namespace lorvane::store
