/*
 * Checks that a file is replaced whole or not at all. Each test writes into its own temporary
 * folder, then reads the target back and counts the folder's entries, since a leftover temporary
 * file would raise the count. Writers that take a sink let the tests look into the folder during a
 * write or fail halfway through.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "support/fixtures.h"

namespace lorvane {
namespace {

// Counts direct entries only; the content of subfolders is not included.
std::size_t entries(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(AtomicFile, ReplacesTheTargetWhole) {
    test::TempDir dir;
    const auto target = dir.path() / "connection.json";
    write_file_atomically(target, "first");
    write_file_atomically(target, "second", {.temp_prefix = ".connection-", .mode = 0600});
    EXPECT_EQ(test::read_file(target), "second");
    EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left behind
    // Masked with 0777 because st_mode also holds the file type.
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto nested = dir.path() / "a" / "b" / "c.bin";
    // The two chunks must be joined in order, and create_parents has to make both "a" and "b".
    write_file_atomically(nested, [](const ChunkSink& sink) { sink("x"); sink("yz"); },
                          {.sync = false, .create_parents = true});
    EXPECT_EQ(test::read_file(nested), "xyz");
}

TEST(AtomicFile, TemporaryNameBesideTheTarget) {
    test::TempDir dir;
    const auto target = dir.path() / "cards.display.json";
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        write_file_atomically(target, [&](const ChunkSink& sink) {
            // The temporary file already exists while the writer runs. From the second round on
            // the target is there too, so it is filtered out.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                if (name != "cards.display.json") seen.insert(name);
            }
            sink("body");
        });
    }
    ASSERT_EQ(seen.size(), 3u);  // a fresh random part each time
    const std::string prefix = ".cards.display.json-";
    for (const std::string& name : seen) {
        // 20 characters of prefix, 8 random ones and 4 for ".tmp" make 32.
        ASSERT_EQ(name.size(), prefix.size() + 8 + 4) << name;
        EXPECT_TRUE(name.starts_with(prefix) && name.ends_with(".tmp")) << name;
        const std::string random = name.substr(prefix.size(), 8);
        EXPECT_TRUE(std::all_of(random.begin(), random.end(),
                                [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
            << name;
    }
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporary) {
    test::TempDir dir;
    const auto target = dir.path() / "data.json";
    write_file_atomically(target, "kept");
    EXPECT_THROW(write_file_atomically(
                     target, [](const ChunkSink& sink) {
                         sink("partial");
                         throw std::runtime_error("writer failed");
                     }),
                 std::runtime_error);
    EXPECT_EQ(test::read_file(target), "kept");
    EXPECT_EQ(entries(dir.path()), 1u);
    // Without create_parents a missing folder is an error.
    EXPECT_THROW(write_file_atomically(dir.path() / "missing" / "x", "y"), FileError);
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_directory(dir.path() / "folder" / "inside");
    EXPECT_THROW(write_file_atomically(dir.path() / "folder", "z"), FileError);
    // data.json and the folder, with no temporary file from the failed attempts.
    EXPECT_EQ(entries(dir.path()), 2u);
}

}  // namespace
}  // namespace lorvane
