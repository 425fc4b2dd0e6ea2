// The VOD cache's writer over real files: the newest cache handed over is
// the one the file ends with, a failed save reaches its owner, and a writer
// process killed with SIGKILL leaves a whole cache behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "features/history/replays/replay_cache.h"
#include "features/history/replays/replay_metadata.h"
#include "features/history/replays/vod_cache_writer.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "tool/vod_write_loop.h"
#include "ui/history/replay_fixture.h"

namespace lorvane::history {
namespace {

using namespace std::chrono_literals;

VodMetadataRepository vod_repository(const std::filesystem::path& root) {
    return VodMetadataRepository(root, default_replay_service_config());
}

// What the writer's Done saw, in order.
struct VodOutcomes {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::string>> seen;

    VodCacheWriter::Done done() {
        return [this](std::uint64_t number, const std::string& error) {
            const std::lock_guard<std::mutex> guard(lock);
            seen.emplace_back(number, error);
        };
    }
};

TEST(VodCacheWriter, TheNewestCacheHandedOverIsTheOneSaved) {
    test::TempDir root;
    VodOutcomes outcomes;
    const std::vector<Value> vods = test::replay_fixture_vods();
    {
        VodCacheWriter writer(vod_repository(root.path()), outcomes.done());
        for (std::uint64_t number = 1; number <= 40; ++number) {
            writer.submit(VodCache{vods, 1000.0 + static_cast<double>(number), static_cast<std::int64_t>(number)},
                          number);
        }
        writer.flush();
        EXPECT_TRUE(writer.idle());
        EXPECT_TRUE(writer.errors().empty());
        EXPECT_GE(writer.written(), 1);
        EXPECT_LE(writer.written(), 40);
        EXPECT_EQ(vod_repository(root.path()).load(), (VodCache{vods, 1040.0, 40}));
        // A cache handed over after a flush is saved by the destructor.
        writer.submit(VodCache{{}, 2000.0, -600}, 41);
    }
    EXPECT_EQ(vod_repository(root.path()).load(), (VodCache{{}, 2000.0, -600}));
    // Each save came back once, older numbers before newer ones, the last
    // two always.
    ASSERT_GE(outcomes.seen.size(), 2U);
    for (std::size_t at = 0; at < outcomes.seen.size(); ++at) {
        EXPECT_EQ(outcomes.seen[at].second, "");
        if (at > 0) {
            EXPECT_LT(outcomes.seen[at - 1].first, outcomes.seen[at].first);
        }
    }
    EXPECT_EQ(outcomes.seen[outcomes.seen.size() - 2].first, 40U);
    EXPECT_EQ(outcomes.seen.back().first, 41U);
}

TEST(VodCacheWriter, AFailedSaveReachesDoneAndLeavesNoTemporaryFile) {
    test::TempDir root;
    VodOutcomes outcomes;
    std::filesystem::create_directory(vod_repository(root.path()).path());
    VodCacheWriter writer(vod_repository(root.path()), outcomes.done());
    writer.submit(VodCache{test::replay_fixture_vods(), 1.0, 5}, 7);
    writer.flush();
    ASSERT_EQ(writer.errors().size(), 1U);
    EXPECT_FALSE(writer.errors().front().empty());
    EXPECT_EQ(writer.written(), 0);
    ASSERT_EQ(outcomes.seen.size(), 1U);
    EXPECT_EQ(outcomes.seen.front().first, 7U);
    EXPECT_EQ(outcomes.seen.front().second, writer.errors().front());
    EXPECT_TRUE(std::filesystem::is_directory(vod_repository(root.path()).path()));
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(VOD_CACHE_TEMP_PREFIX)) << entry.path();
    }
}

// Three writer processes in turn over one profile, each killed with SIGKILL
// while it saves: after each kill the file is one whole cache of the loop,
// at least as new as the last one the writer reported saved.
TEST(VodCacheWriter, AKilledWriterLeavesTheOldOrTheNewCache) {
    test::TempDir root;
    const std::filesystem::path file = vod_repository(root.path()).path();
    for (int round = 0; round < 3; ++round) {
        std::int64_t reported = -1;
        {
            test::SpawnedProcess writer(
                {test::test_tool_path(), "vod-cache", "write-loop", root.path().string(), "100000000"});
            for (int line = 0; line < 3 + 2 * round; ++line) {
                std::optional<std::string> printed = writer.read_line(60s);
                ASSERT_TRUE(printed.has_value()) << "the writer stopped after index " << reported;
                reported = std::stoll(*printed);
            }
            ASSERT_TRUE(writer.kill(SIGKILL));
            EXPECT_EQ(writer.wait(), (test::ProcessExit{std::nullopt, SIGKILL}));
        }
        const Value stored = parse_json(test::read_file(file));
        const auto index = static_cast<std::int64_t>(stored["fetched_at"].as_double());
        EXPECT_GE(index, reported);
        EXPECT_EQ(stored["fetched_at"].as_double(), static_cast<double>(index));
        const VodCache expected = tool::vod_write_loop_cache(index);
        EXPECT_EQ(stored["correction"], Value(expected.correction));
        EXPECT_EQ(stored["videos"], Value::list(expected.videos));
        EXPECT_EQ(vod_repository(root.path()).load(), expected);
    }
}

}  // namespace
}  // namespace lorvane::history
