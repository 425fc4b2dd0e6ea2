#include "cards/collection/dust_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/file_signature.h"
#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

namespace fs = std::filesystem;

constexpr const char* REAL_SESSION = "Hearthstone_2026_04_23_08_43_35";

// A game installation folder in a temporary folder.
struct Install {
    test::TempDir temp;
    fs::path root = temp.path() / "install";

    // Writes Logs/<folder>/Net.log, modified `age` before now.
    fs::path log(const std::string& folder, const std::string& text,
                 std::chrono::seconds age = std::chrono::seconds(0)) const {
        const fs::path dir = root / "Logs" / folder;
        fs::create_directories(dir);
        const fs::path path = dir / "Net.log";
        std::ofstream(path, std::ios::binary) << text;
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }

    [[nodiscard]] std::optional<DustBalanceObservation> read() const {
        const std::vector<fs::path> installs{root};
        return DustLogReader{}.read(installs);
    }
};

std::int64_t mtime_of(const fs::path& path) { return file_signature(path)->mtime_ns; }

TEST(DustLog, LastBalanceOfText) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"  ArcaneDustBalance: 12100\n", 12100},
        {"arcanedustbalance:7", 7},
        {"ARCANEDUSTBALANCE:\t\n 5 dust", 5},
        {"ArcaneDustBalance:\u3000\u00a042", 42},               // Unicode white space
        {"ArcaneDustBalance: 1\nArcaneDustBalance: 2\n", 2},    // the last wins
        {"ArcaneDustBalance: 2 ArcaneDustBalance: x", 2},       // a word without number is no match
        {"SAVE --> NetCacheArcaneDustBalance\n", std::nullopt},  // no colon
        {"ArcaneDustBalance 12", std::nullopt},
        {"ArcaneDustBalance: -12", std::nullopt},
        {"ArcaneDustBalance: 9223372036854775807", 9223372036854775807},
        {"ArcaneDustBalance: 9223372036854775808", std::nullopt},  // past the integer range
        {"ArcaneDustBalance: 3\nArcaneDustBalance: 123456789012345678901234567890", 3},
        {"\xff\xfe" "ArcaneDustBalance: 8\xff", 8},             // bytes that are not UTF-8 around it
        {"ArcaneDustBalance:\xff" "12", std::nullopt},          // U+FFFD is no white space
        {"ArcaneDu\u017ftBalance: 5", std::nullopt},             // letters compare in ASCII only
        {"ArcaneDustBalance: \u0661\u0662", std::nullopt},       // digits are ASCII digits
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(last_dust_balance(text), expected) << text;
}

TEST(DustLog, NewestLogWithABalance) {
    Install install;
    const fs::path older = install.log("Hearthstone_2026_01_01", "x\n  ArcaneDustBalance: 500\n",
                                       std::chrono::hours(2));
    install.log("Hearthstone_2026_02_01", "nothing about dust\n", std::chrono::hours(1));
    // Not session folders: names that do not begin with the prefix, and a file.
    install.log("hearthstone_2026_03_01", "ArcaneDustBalance: 1\n");
    install.log("Other", "ArcaneDustBalance: 2\n");
    std::ofstream(install.root / "Logs" / "Hearthstone_file") << "ArcaneDustBalance: 3\n";
    // A session folder without Net.log is passed over.
    fs::create_directories(install.root / "Logs" / "Hearthstone_2026_04_01");

    const auto found = install.read();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->amount, 500);
    EXPECT_EQ(found->path, older);
    EXPECT_EQ(found->modified_at_ns, mtime_of(older));

    // Equal times: the later folder name first.
    Install tie;
    const fs::path a = tie.log("Hearthstone_A", "ArcaneDustBalance: 10\n");
    const fs::path b = tie.log("Hearthstone_B", "ArcaneDustBalance: 20\n");
    fs::last_write_time(a, fs::last_write_time(b));
    EXPECT_EQ(tie.read()->amount, 20);

    // Several installations make one list; the newest log wins.
    Install other;
    other.log("Hearthstone_Z", "ArcaneDustBalance: 30\n", std::chrono::hours(5));
    const std::vector<fs::path> both{other.root, install.root, install.temp.path() / "missing"};
    EXPECT_EQ(DustLogReader{}.read(both)->amount, 500);
}

TEST(DustLog, OnlyTheTailIsRead) {
    const std::string padding(TAIL_BYTES, 'x');
    Install early;
    early.log("Hearthstone_1", "ArcaneDustBalance: 111\n" + padding);
    EXPECT_FALSE(early.read().has_value());

    Install late;
    late.log("Hearthstone_1", "ArcaneDustBalance: 111\n" + padding + "\nArcaneDustBalance: 222\n");
    EXPECT_EQ(late.read()->amount, 222);

    // The last TAIL_BYTES bytes exactly hold the line.
    const std::string line = "ArcaneDustBalance: 333";
    Install edge;
    edge.log("Hearthstone_1", "ArcaneDustBalance: 1\n" + std::string(TAIL_BYTES - line.size(), '.') + line);
    EXPECT_EQ(edge.read()->amount, 333);
}

TEST(DustLog, NoValue) {
    Install no_logs;
    fs::create_directories(no_logs.root);
    EXPECT_FALSE(no_logs.read().has_value());

    Install no_balance;
    no_balance.log("Hearthstone_1", "ArcaneDustBalance: 123456789012345678901234567890\n");
    no_balance.log("Hearthstone_2", "\xff\xfe\xfd ArcaneDustBalance:\n");
    EXPECT_FALSE(no_balance.read().has_value());

    // A Net.log that cannot be read (here a folder) is passed over for an older one.
    Install unreadable;
    unreadable.log("Hearthstone_1", "ArcaneDustBalance: 9\n", std::chrono::hours(3));
    fs::create_directories(unreadable.root / "Logs" / "Hearthstone_2" / "Net.log");
    EXPECT_EQ(unreadable.read()->amount, 9);
    fs::remove(unreadable.root / "Logs" / "Hearthstone_1" / "Net.log");
    EXPECT_FALSE(unreadable.read().has_value());

    EXPECT_FALSE(DustLogReader{}.read({}).has_value());
}

TEST(DustLog, RealSessionLog) {
    Install install;
    const fs::path folder = install.root / "Logs" / REAL_SESSION;
    fs::create_directories(folder);
    const fs::path log = folder / "Net.log";
    fs::copy_file(test::shared_fixture(std::string("session/") + REAL_SESSION + "/Net.log"), log);

    const auto found = install.read();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (DustBalanceObservation{12100, log, mtime_of(log)}));

    const Value expected = Value::map({{"amount", 12100}, {"path", log.string()}, {"modified_at_ns", mtime_of(log)}});
    const auto tool = test::run_test_tool({"dust-log", install.root.string()});
    EXPECT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_EQ(tool.out, write_json(expected, JsonFormat::compact()) + "\n");

    // A newer session beside it without a balance gives the same answer.
    install.log("Hearthstone_2026_04_24_09_00_00", "D 09:00:01.0000000 Network.GotoGameServe()\n");
    const auto again = test::run_test_tool({"dust-log", install.root.string()});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, tool.out);

    const auto none = test::run_test_tool({"dust-log", (install.temp.path() / "elsewhere").string()});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "null\n");
}

}  // namespace
}  // namespace lorvane::cards
