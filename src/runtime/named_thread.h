#pragma once

// Every background thread of the application starts here. A started thread is
// named (as far as the platform allows), runs its body inside a catch-all that
// hands any error to report_uncaught, and stays registered in one
// process-wide tracker until it is joined. No thread is ever detached: the
// application joins them all after its event loop, and the tracker joins the
// rest when the process ends.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lorvane::runtime {

// The longest thread name Linux accepts, in bytes without the terminator.
inline constexpr std::size_t THREAD_NAME_LIMIT = 15;

// Starts a thread that names itself and runs the body. Finished threads are
// joined and dropped from the tracker here, so it holds only live threads.
// Throws std::system_error when the thread cannot be started (nothing is
// registered then).
void start_named_thread(std::string name, std::function<void()> body);

// Joins every tracked thread, including threads that the joined ones start
// meanwhile, until none is left. The calling thread itself, when it is a
// tracked thread, is skipped (a thread cannot join itself).
void join_named_threads();

// The number of tracked threads not yet joined.
[[nodiscard]] std::size_t named_thread_count();

// The name cut to at most `limit` bytes, never inside a UTF-8 sequence.
[[nodiscard]] std::string thread_name_prefix(std::string_view name, std::size_t limit = THREAD_NAME_LIMIT);

// Names the calling thread; a failure is ignored (the name is cosmetic).
void set_current_thread_name(std::string_view name) noexcept;

}  // namespace lorvane::runtime
