// The programs' heap allocator: jemalloc serves malloc and operator new in
// every program of a build that links it (not only its own entry points), so
// memory made by one thread and freed by another stays on its fast paths.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <sys/types.h>

#include "support/heap.h"

namespace {

TEST(ProgramAllocator, JemallocServesMallocAndNewOnEveryThread) {
#if !defined(LORVANE_EXPECT_JEMALLOC)
    GTEST_SKIP() << "this build keeps the system's or the sanitizers' allocator";
#else
    ASSERT_TRUE(lorvane::test::jemalloc_linked());
    constexpr std::int64_t BLOCK = 4 << 20;
    const auto grows_by_block = [](auto allocate_and_free) {
        const auto before = lorvane::test::thread_heap_bytes();
        if (!before) return false;
        const bool held = allocate_and_free([&] {
            const auto during = lorvane::test::thread_heap_bytes();
            return during && *during - *before >= BLOCK;
        });
        const auto after = lorvane::test::thread_heap_bytes();
        return held && after && *after - *before < BLOCK;
    };
    const auto with_malloc = [](auto counted) {
        void* block = std::malloc(static_cast<std::size_t>(BLOCK));
        const bool seen = block != nullptr && counted();
        std::free(block);
        return seen;
    };
    const auto with_new = [](auto counted) {
        const auto block = std::make_unique<char[]>(static_cast<std::size_t>(BLOCK));
        return counted();
    };
    EXPECT_TRUE(grows_by_block(with_malloc));
    EXPECT_TRUE(grows_by_block(with_new));
    // Another thread's allocations count on that thread, freed there or here.
    bool other = false;
    std::unique_ptr<std::string> handed;
    std::thread([&] {
        other = grows_by_block(with_malloc);
        handed = std::make_unique<std::string>(static_cast<std::size_t>(BLOCK), 'x');
    }).join();
    EXPECT_TRUE(other);
    handed.reset();
    // An allocator's own statistics answer for this build.
    const char* version = nullptr;
    std::size_t size = sizeof version;
    ASSERT_EQ(mallctl("version", &version, &size, nullptr, 0), 0);
    EXPECT_EQ(std::string(version).substr(0, 2), "5.");
    // The programs' own settings took: freed pages go back after a second.
    ssize_t decay = 0;
    size = sizeof decay;
    ASSERT_EQ(mallctl("opt.dirty_decay_ms", &decay, &size, nullptr, 0), 0);
    EXPECT_EQ(decay, 1000);
#endif
}

}  // namespace
