// One parse of a JSON file for every reader of the process: the same tree
// while the file stays the same, a new one once it changes, nothing for a
// file that is missing or holds no UTF-8 JSON, one parse for readers that
// ask at once.

#include "base/shared_json_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/fixtures.h"

namespace lorvane {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(SharedJsonFile, OneTreeWhileTheFileStaysTheSame) {
    test::TempDir dir;
    const auto path = dir.path() / "cards.json";
    write(path, R"({"cards": [{"id": "CORE_EX1_144", "name": "Shadowstep"}], "aliases": {}})");

    const std::optional<Value> first = shared_json_file(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, parse_json(R"({"cards": [{"id": "CORE_EX1_144", "name": "Shadowstep"}], "aliases": {}})"));
    const std::optional<Value> second = shared_json_file(path);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->same(*first));
    EXPECT_TRUE((*second)["cards"].at(0).same((*first)["cards"].at(0)));

    // New content (another size and time): read again.
    write(path, R"({"cards": [{"id": "CORE_CS2_072", "name": "Backstab"}]})");
    const std::optional<Value> changed = shared_json_file(path);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ((*changed)["cards"].at(0)["name"], Value("Backstab"));
    EXPECT_FALSE(changed->same(*first));
    EXPECT_EQ((*first)["cards"].at(0)["name"], Value("Shadowstep"));

    // Another file renamed into its place with the same size and time.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const auto other = dir.path() / "other.json";
    write(other, R"({"cards": [{"id": "CORE_CS2_072", "name": "Backstax"}]})");
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    std::filesystem::rename(other, path);
    const std::optional<Value> replaced = shared_json_file(path);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ((*replaced)["cards"].at(0)["name"], Value("Backstax"));
}

TEST(SharedJsonFile, NothingForAFileWithoutUtf8Json) {
    test::TempDir dir;
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut.json", R"({"cards": [)"},
        {"latin1.json", "[\"caf\xE9\"]"},
        {"empty.json", ""},
    };
    for (const Case& c : cases) {
        write(dir.path() / c.name, c.bytes);
        EXPECT_FALSE(shared_json_file(dir.path() / c.name).has_value()) << c.name;
    }
    EXPECT_FALSE(shared_json_file(dir.path() / "missing.json").has_value());
    // A folder can be examined but not read.
    std::filesystem::create_directory(dir.path() / "folder.json");
    EXPECT_FALSE(shared_json_file(dir.path() / "folder.json").has_value());

    // Mended, the file is read.
    write(dir.path() / "cut.json", R"({"cards": []})");
    const std::optional<Value> mended = shared_json_file(dir.path() / "cut.json");
    ASSERT_TRUE(mended.has_value());
    EXPECT_EQ(*mended, parse_json(R"({"cards": []})"));
}

TEST(SharedJsonFile, ReadersAskingAtOnceShareOneTree) {
    test::TempDir dir;
    const auto path = dir.path() / "cards.json";
    std::string text = "[";
    for (int row = 0; row < 5000; ++row) {
        text += (row > 0 ? "," : "") + std::string(R"({"id": "CARD_)") + std::to_string(row) + R"(", "cost": 3})";
    }
    write(path, text + "]");
    std::vector<Value> answers(4);
    std::vector<std::thread> readers;
    for (Value& answer : answers) {
        readers.emplace_back([&path, &answer] { answer = shared_json_file(path).value_or(Value()); });
    }
    for (std::thread& reader : readers) reader.join();
    ASSERT_EQ(answers[0].size(), 5000U);
    for (const Value& answer : answers) EXPECT_TRUE(answer.same(answers[0]));
}

}  // namespace
}  // namespace lorvane
