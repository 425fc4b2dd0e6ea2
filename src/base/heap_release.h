#pragma once

// Handing the heap's freed pages back to the system at a point where the
// program has just dropped much of what it made. The allocator (jemalloc,
// cmake/jemalloc_settings.cpp) keeps pages it has freed resident for about a
// second before it returns them, so that a burst of work reuses them; at the
// end of such a burst (start-up, once the main window is made: the downloads'
// bodies, the account file's decode buffers, the onboarding's copies are gone)
// the pages left over would otherwise be counted as the program's memory
// until the decay comes round to them.

#include <cstddef>

namespace lorvane {

// Returns every arena's freed, unused pages to the system. Memory in use is
// not touched; safe on any thread and at any time, beside threads that
// allocate. Nothing happens where jemalloc is not the allocator.
void release_freed_heap_pages() noexcept;

// The bytes of freed pages the heap still holds resident (jemalloc's dirty
// and muzzy pages of every arena); 0 where jemalloc is not the allocator.
[[nodiscard]] std::size_t freed_heap_bytes() noexcept;

}  // namespace lorvane
