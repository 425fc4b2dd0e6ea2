// The operation log: its line form, rotation at the limit, failures that stay
// silent, writers on two threads, and a writer killed while it writes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/operation_trace.h"
#include "support/child_process.h"
#include "support/fixtures.h"
#include "support/operation_log.h"
#include "support/process.h"

namespace lorvane::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lorvane::test::file_lines;
using lorvane::test::stamped_line;
using lorvane::test::TempDir;

fs::path log_of(const fs::path& root) { return root / "logs" / "sync.log"; }

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(OperationTrace, LineFormAndDetail) {
    const TempDir root;
    const OperationTraceWriter writer(root.path() / "profile");
    EXPECT_TRUE(writer.write("universe_reset_begin", "u-34 -> u-35"));
    EXPECT_TRUE(writer.write("ui_begin"));
    EXPECT_TRUE(writer.write("stats", "two\nlines"));
    write_operation_trace(root.path() / "profile", "done", "12.5ms");
    EXPECT_EQ(writer.log_path(), log_of(root.path() / "profile"));

    const std::vector<std::string> lines = file_lines(writer.log_path());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(stamped_line(lines[0], " [universe_reset_begin] u-34 -> u-35")) << lines[0];
    // An empty detail ends the line right after the bracket and its blank.
    EXPECT_TRUE(stamped_line(lines[1], " [ui_begin] ")) << lines[1];
    // The detail is written as it is, line breaks included.
    EXPECT_TRUE(stamped_line(lines[2], " [stats] two")) << lines[2];
    EXPECT_EQ(lines[3], "lines");
    EXPECT_TRUE(stamped_line(lines[4], " [done] 12.5ms")) << lines[4];
    EXPECT_EQ(lorvane::test::read_file(writer.log_path()).back(), '\n');
}

// The local wall-clock reading of an injected clock, as the C library shows
// the same instant in the local zone, milliseconds cut off, never rounded.
TEST(OperationTrace, InjectedClockInLocalTime) {
    const TempDir root;
    struct Case {
        double now;
        const char* millis;
    };
    const std::vector<Case> cases = {{1700000000.0429, ".042"}, {1772373909.9994, ".999"}, {951782400.0, ".000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const OperationTraceWriter writer(root.path(), [&] { return c.now; });
        ASSERT_TRUE(writer.write("clock"));
        const std::time_t whole = static_cast<std::time_t>(c.now);
        std::tm local{};
        ASSERT_NE(localtime_r(&whole, &local), nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        EXPECT_EQ(file_lines(writer.log_path()).back(), std::string(text) + c.millis + " [clock] ");
    }
    // A clock that cannot be shown as a time loses the line.
    const OperationTraceWriter broken(root.path(), [] { return 1e300; });
    EXPECT_FALSE(broken.write("clock"));
    EXPECT_EQ(file_lines(log_of(root.path())).size(), cases.size());
}

// A zoned clock shows the instant in its own zone and writes that zone's
// offset after the milliseconds.
TEST(OperationTrace, ZonedClockWritesItsOffset) {
    struct Case {
        const char* zone;
        std::chrono::minutes utc_time;  // after midnight UTC of 2026-03-01
        const char* line;
    };
    const std::vector<Case> cases = {
        {"Europe/Berlin", 13h + 5min, "2026-03-01T14:05:09.042+01:00 [cards] 12.5ms U240397"},
        {"America/St_Johns", 17h + 35min, "2026-03-01T14:05:09.042-03:30 [cards] 12.5ms U240397"},
        {"UTC", 14h + 5min, "2026-03-01T14:05:09.042+00:00 [cards] 12.5ms U240397"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const TempDir root;
        using namespace std::chrono;
        const UtcTime instant = sys_days{2026y / March / 1} + c.utc_time + 9s + 42ms + 700us;
        const contract::ZonedInstant now{instant, contract::time_zone_named(c.zone)};
        const OperationTraceWriter writer(root.path(), [now] { return now; });
        ASSERT_TRUE(writer.write("cards", "12.5ms U240397"));
        EXPECT_EQ(file_lines(writer.log_path()), std::vector<std::string>{c.line});
    }
}

// The limit is strict: a log of exactly the limit is appended to; one byte
// more and the next line starts a new log while the old one becomes .1,
// replacing an older .1.
TEST(OperationTrace, RotatesOnlyAboveTheLimit) {
    struct Case {
        std::int64_t size;
        bool rotated;
    };
    for (const Case c : {Case{OPERATION_LOG_MAX_BYTES, false}, Case{OPERATION_LOG_MAX_BYTES + 1, true}}) {
        SCOPED_TRACE(c.size);
        const TempDir root;
        const std::string old_bytes(static_cast<std::size_t>(c.size), 'o');
        write_bytes(log_of(root.path()), old_bytes);
        write_bytes(root.path() / "logs" / "sync.log.1", "older generation\n");
        write_operation_trace(root.path(), "after", "limit");

        const std::string log = lorvane::test::read_file(log_of(root.path()));
        const std::string previous = lorvane::test::read_file(root.path() / "logs" / "sync.log.1");
        if (c.rotated) {
            EXPECT_TRUE(previous == old_bytes);
            ASSERT_EQ(file_lines(log_of(root.path())).size(), 1u);
            EXPECT_TRUE(stamped_line(file_lines(log_of(root.path()))[0], " [after] limit"));
        } else {
            EXPECT_EQ(previous, "older generation\n");
            ASSERT_GT(log.size(), old_bytes.size());
            EXPECT_TRUE(log.compare(0, old_bytes.size(), old_bytes) == 0);
            EXPECT_TRUE(stamped_line(log.substr(old_bytes.size(), log.size() - old_bytes.size() - 1), " [after] limit"));
        }
    }
}

// Failures answer false and reach no caller.
TEST(OperationTrace, FailuresStaySilent) {
    const TempDir root;
    write_bytes(root.path() / "logs", "a file where the folder belongs");
    const OperationTraceWriter writer(root.path());
    EXPECT_FALSE(writer.write("start", "manual public-state sync"));
    write_operation_trace(root.path(), "start", "manual public-state sync");
    EXPECT_EQ(lorvane::test::read_file(root.path() / "logs"), "a file where the folder belongs");

    // A sync.log that is a folder cannot be appended to.
    const TempDir other;
    fs::create_directories(log_of(other.path()));
    EXPECT_FALSE(OperationTraceWriter(other.path()).write("start"));
}

// Two threads writing at once give whole lines, each thread's in its order.
TEST(OperationTrace, TwoThreadsWriteWholeLines) {
    const TempDir root;
    constexpr int LINES = 500;
    auto writer_thread = [&](char name) {
        const OperationTraceWriter writer(root.path());
        const std::string padding(200, name);
        for (int i = 0; i < LINES; ++i) {
            EXPECT_TRUE(writer.write(std::string(1, name), std::to_string(i) + " " + padding));
        }
    };
    std::thread a(writer_thread, 'a');
    std::thread b(writer_thread, 'b');
    a.join();
    b.join();

    const std::vector<std::string> lines = file_lines(log_of(root.path()));
    ASSERT_EQ(lines.size(), 2u * LINES);
    int next_a = 0;
    int next_b = 0;
    for (const std::string& line : lines) {
        const std::string_view rest = lorvane::test::after_stamp(line);
        const char name = rest.size() > 2 ? rest[2] : '?';
        int& next = name == 'a' ? next_a : next_b;
        ASSERT_TRUE(name == 'a' || name == 'b') << line;
        EXPECT_TRUE(stamped_line(line, " [" + std::string(1, name) + "] " + std::to_string(next) + " " +
                                           std::string(200, name)))
            << line;
        ++next;
    }
    EXPECT_EQ(next_a, LINES);
    EXPECT_EQ(next_b, LINES);
}

// A writer killed while it writes and rotates leaves whole lines only, and
// the two generations hold one unbroken run of its lines.
TEST(OperationTrace, KilledWriterLeavesWholeLines) {
    const TempDir root;
    lorvane::test::ChildProcess child({lorvane::test::test_tool_path(), "operation-trace", root.path().string(), "4096", "1000000"});
    std::int64_t reported = -1;
    for (int notice = 0; notice < 6; ++notice) {
        const std::optional<std::string> line = child.read_line(30s);
        ASSERT_TRUE(line.has_value());
        reported = std::stoll(line->substr(6));
    }
    EXPECT_TRUE(child.kill());

    // A kill right after a move leaves no sync.log yet: its last line is in .1.
    std::vector<std::string> lines;
    for (const fs::path& generation : {root.path() / "logs" / "sync.log.1", log_of(root.path())}) {
        if (!fs::exists(generation)) continue;
        const std::vector<std::string> held = file_lines(generation);
        lines.insert(lines.end(), held.begin(), held.end());
        // A kill right after the new sync.log is made leaves it empty: no
        // line begun in it, and none cut.
        const std::string bytes = lorvane::test::read_file(generation);
        if (!bytes.empty()) {
            EXPECT_EQ(bytes.back(), '\n');
        }
    }
    ASSERT_FALSE(lines.empty());
    std::int64_t expected = std::stoll(std::string(lorvane::test::after_stamp(lines.front()).substr(9)));
    for (const std::string& line : lines) {
        EXPECT_TRUE(stamped_line(line, " [crash] " + std::to_string(expected) + " " + std::string(60, 'x'))) << line;
        ++expected;
    }
    EXPECT_GT(expected, reported);
    EXPECT_LE(fs::file_size(root.path() / "logs" / "sync.log.1"), 4096u + 100u);
}

}  // namespace
}  // namespace lorvane::runtime
