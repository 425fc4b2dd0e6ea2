#pragma once

// Letting go of a large immutable tree off the thread that held it. An
// Advisor result is a tree of many thousand shared nodes; the GUI thread
// that replaces it need not spend its time freeing them.

#include <string_view>

#include "base/value.h"

namespace lorvane::runtime {

inline constexpr std::string_view RELEASE_THREAD_NAME = "Lorvane release";

// Drops this holder of `value` on a named thread of its own (joined with the
// others at exit). Whoever holds the last reference frees the tree: the
// caller should let go of its other references first. When no thread can
// be started it is dropped here at once.
void release_in_background(Value value);

}  // namespace lorvane::runtime
