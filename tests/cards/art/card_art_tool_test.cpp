// lorvane-test-tool card-art: the check run as a child process on files of
// the PNG writer, and the crash test: a child storing art over and over is
// killed with SIGKILL, after which the card's file is one whole image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cards/art/card_art_cache.h"
#include "support/child_process.h"
#include "support/fixtures.h"
#include "support/png.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

using namespace std::chrono_literals;
using lorvane::test::TempDir;

void card_art_tool_write_raw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(CardArtTool, CheckReportsEachFile) {
    const TempDir dir;
    const std::string image = lorvane::test::make_png(256, 256);
    const auto valid = dir.path() / "valid.png";
    const auto truncated = dir.path() / "truncated.png";
    const auto appended = dir.path() / "appended.png";
    card_art_tool_write_raw(valid, image);
    card_art_tool_write_raw(truncated, image.substr(0, image.size() - 1));
    card_art_tool_write_raw(appended, image + "x");
    const auto missing = dir.path() / "missing.png";

    const auto result = lorvane::test::run_test_tool(
        {"card-art", "check", valid.string(), truncated.string(), appended.string(), missing.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "valid\t" + valid.string() + "\ninvalid\t" + truncated.string() + "\ninvalid\t" +
                              appended.string() + "\ninvalid\t" + missing.string() + "\n");
}

TEST(CardArtTool, KilledWhileStoringLeavesOneWholeImage) {
    const TempDir dir;
    // Two different valid images of 2 MiB, stored in turn.
    const std::string first = lorvane::test::png_of_size(2097152);
    std::string second = lorvane::test::make_png(300, 200);
    second = lorvane::test::with_chunk_before_end(
        second, {"tEXt", std::string("Comment\0", 8) + std::string(2097152, 'y'), std::nullopt, std::nullopt});
    card_art_tool_write_raw(dir.path() / "first.png", first);
    card_art_tool_write_raw(dir.path() / "second.png", second);
    const auto folder = dir.path() / "card_art";

    lorvane::test::ChildProcess child({lorvane::test::test_tool_path(), "card-art", "store", folder.string(), "A/B",
                                       "100000", (dir.path() / "first.png").string(),
                                       (dir.path() / "second.png").string()});
    for (int stored = 0; stored < 3; ++stored) {
        const std::optional<std::string> line = child.read_line(30s);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "stored " + std::to_string(stored));
    }
    EXPECT_TRUE(child.kill());

    const CardArtDiskCache cache(folder);
    const std::optional<std::string> kept = cache.read("A/B");
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(*kept == first || *kept == second);
    // Besides the card's file only the killed write's temporary may remain.
    int others = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "A_B.png") continue;
        EXPECT_TRUE(name.starts_with(".art-") && name.ends_with(".tmp")) << name;
        ++others;
    }
    EXPECT_LE(others, 1);
}

}  // namespace
}  // namespace lorvane::cards
