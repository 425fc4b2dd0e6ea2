#include "base/heap_release.h"

#include <cstdint>

#if defined(__linux__)
// jemalloc's control entry, present only in programs that link it (sanitizer
// builds keep the sanitizers' own allocator).
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));
#endif

namespace lorvane {

namespace {

#if defined(__linux__)
// "arena.<MALLCTL_ARENAS_ALL>", every arena at once.
constexpr const char* ALL_ARENAS_PURGE = "arena.4096.purge";
constexpr const char* ALL_ARENAS_DIRTY = "stats.arenas.4096.pdirty";
constexpr const char* ALL_ARENAS_MUZZY = "stats.arenas.4096.pmuzzy";

std::size_t page_count(const char* name) noexcept {
    std::size_t pages = 0;
    std::size_t size = sizeof pages;
    return mallctl(name, &pages, &size, nullptr, 0) == 0 ? pages : 0;
}
#endif

}  // namespace

void release_freed_heap_pages() noexcept {
#if defined(__linux__)
    if (mallctl == nullptr) return;
    (void)mallctl(ALL_ARENAS_PURGE, nullptr, nullptr, nullptr, 0);
#endif
}

std::size_t freed_heap_bytes() noexcept {
#if defined(__linux__)
    if (mallctl == nullptr) return 0;
    // The statistics are a snapshot taken when the epoch moves.
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    if (mallctl("epoch", &epoch, &size, &epoch, size) != 0) return 0;
    std::size_t page = 0;
    size = sizeof page;
    if (mallctl("arenas.page", &page, &size, nullptr, 0) != 0) return 0;
    return (page_count(ALL_ARENAS_DIRTY) + page_count(ALL_ARENAS_MUZZY)) * page;
#else
    return 0;
#endif
}

}  // namespace lorvane
