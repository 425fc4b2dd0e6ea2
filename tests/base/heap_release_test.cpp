// Handing the heap's freed pages back to the system: the pages of what was
// dropped go, what is still held stays as it was, and threads that allocate
// meanwhile are not disturbed.

#include "base/heap_release.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "support/heap.h"

namespace lorvane {
namespace {

// A JSON list of `rows` maps shaped like stored records.
std::string rows_text(int rows, int salt) {
    std::string text = "[";
    for (int row = 0; row < rows; ++row) {
        if (row > 0) text += ',';
        text += R"({"id":"match-)" + std::to_string(row * 7 + salt) + R"(","class":"Rogue","turns":)" +
                std::to_string(row % 31) + R"(,"cards":["CORE_EX1_144","CORE_CS2_072",")" + std::to_string(row) +
                R"("],"note":"a text long enough to live outside the string's own buffer"})";
    }
    return text + "]";
}

// While it lives, jemalloc keeps every freed page of the process's arenas
// until a purge asks for them, so what the heap holds freed is exactly what
// the test dropped (the programs' own decay would hand some back meanwhile).
class DecayHeld {
public:
    DecayHeld() { set(-1); }
    ~DecayHeld() { set(1000); }
    DecayHeld(const DecayHeld&) = delete;
    DecayHeld& operator=(const DecayHeld&) = delete;

private:
    static void set(ssize_t decay) {
        if (!test::jemalloc_linked()) return;
        unsigned arenas = 0;
        std::size_t size = sizeof arenas;
        if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
        for (unsigned arena = 0; arena < arenas; ++arena) {
            const std::string name = "arena." + std::to_string(arena) + ".dirty_decay_ms";
            // An arena no thread has used yet has no settings to change.
            (void)mallctl(name.c_str(), nullptr, nullptr, &decay, sizeof decay);
        }
    }
};

TEST(HeapRelease, TheFreedPagesGoBackAndWhatIsHeldStaysAsItWas) {
    const DecayHeld held;
    const Value kept = parse_json(rows_text(4000, 1));
    const std::string written = write_json(kept);
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int block = 0; block < 32; ++block) {
            blocks.push_back(std::make_unique<char[]>(1 << 20));
            std::memset(blocks.back().get(), block + 1, 1 << 20);
        }
        const Value dropped = parse_json(rows_text(4000, 2));
        ASSERT_EQ(dropped.size(), 4000U);
    }
    if (test::jemalloc_linked()) {
        EXPECT_GE(freed_heap_bytes(), std::size_t{32} << 20);
    } else {
        EXPECT_EQ(freed_heap_bytes(), 0U);
    }

    release_freed_heap_pages();

    EXPECT_EQ(freed_heap_bytes(), 0U);
    EXPECT_EQ(write_json(kept), written);
    // The heap goes on serving memory, the returned pages among it.
    std::vector<std::unique_ptr<char[]>> again;
    for (int block = 0; block < 32; ++block) {
        again.push_back(std::make_unique<char[]>(1 << 20));
        std::memset(again.back().get(), 0x5a, 1 << 20);
    }
    for (const auto& block : again) {
        EXPECT_EQ(block[0], 0x5a);
        EXPECT_EQ(block[(1 << 20) - 1], 0x5a);
    }
    EXPECT_EQ(parse_json(rows_text(4000, 1)), kept);
}

TEST(HeapRelease, ThreadsThatAllocateMeanwhileKeepTheirValues) {
    const std::string text = rows_text(600, 3);
    const Value expected = parse_json(text);
    const std::string written = write_json(expected);
    std::vector<int> wrong(2, 0);
    std::atomic<std::size_t> finished = 0;
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < wrong.size(); ++worker) {
        workers.emplace_back([&, worker] {
            for (int round = 0; round < 60; ++round) {
                const Value made = parse_json(text);
                if (write_json(made) != written || !(made == expected)) ++wrong[worker];
            }
            ++finished;
        });
    }
    for (int release = 0; release < 200 || finished < workers.size(); ++release) release_freed_heap_pages();
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(wrong, std::vector<int>(2, 0));
    EXPECT_EQ(write_json(expected), written);
}

}  // namespace
}  // namespace lorvane
