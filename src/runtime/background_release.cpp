#include "runtime/background_release.h"

#include <string>
#include <system_error>
#include <utility>

#include "runtime/named_thread.h"

namespace lorvane::runtime {

void release_in_background(Value value) {
    if (value.is_null()) return;
    try {
        // The body is moved into the thread, which drops it there.
        start_named_thread(std::string(RELEASE_THREAD_NAME), [held = std::move(value)]() mutable { held = Value(); });
    } catch (const std::system_error&) {
        // No thread: the tree goes with this call.
    }
}

}  // namespace lorvane::runtime
