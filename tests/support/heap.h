#pragma once

// What the tests and benchmarks ask of the heap allocator the programs link
// (jemalloc, see cmake/LorvaneOptions.cmake): whether it is the one serving
// malloc, the bytes the calling thread holds, and handing freed memory back
// to the system. Sanitizer builds keep the sanitizers' own allocator, where
// these answer that jemalloc is absent.

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// jemalloc's control entry, present only when jemalloc is linked.
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace lorvane::test {

inline bool jemalloc_linked() { return mallctl != nullptr; }

// Bytes allocated less bytes freed by this thread since it started, when
// jemalloc counts them.
inline std::optional<std::int64_t> thread_heap_bytes() {
    if (!jemalloc_linked()) return std::nullopt;
    std::uint64_t allocated = 0;
    std::uint64_t deallocated = 0;
    std::size_t size = sizeof allocated;
    if (mallctl("thread.allocated", &allocated, &size, nullptr, 0) != 0) return std::nullopt;
    size = sizeof deallocated;
    if (mallctl("thread.deallocated", &deallocated, &size, nullptr, 0) != 0) return std::nullopt;
    return static_cast<std::int64_t>(allocated) - static_cast<std::int64_t>(deallocated);
}

// Returns the freed pages of every arena (or of glibc's heap) to the system,
// so that a resident-set figure taken next counts only memory in use.
inline void release_free_heap() {
    if (jemalloc_linked()) {
        // "arena.<MALLCTL_ARENAS_ALL>.purge"; the thread's cache first.
        (void)mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
        (void)mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace lorvane::test
