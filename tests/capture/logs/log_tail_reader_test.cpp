// The tail reader on real files that the tests write, grow, truncate and
// replace between reads.
#include "capture/logs/log_tail_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "capture/logs/log_files.h"
#include "capture/logs/log_lines.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

namespace fs = std::filesystem;
using test::append_bytes;
using test::write_bytes;

// Copies the views into strings, so the result can be compared after the batch is gone.
std::vector<std::string> texts(const LogLineBatch& batch) { return {batch.lines.begin(), batch.lines.end()}; }

// Another file of the same name: written beside it and renamed over it.
void replace_file(const fs::path& path, std::string_view bytes) {
    // The new file lies in the same folder so that the rename stays within one file system. The
    // path then leads to a different inode, even when the size is the same.
    const fs::path other = path.string() + ".new";
    write_bytes(other, bytes);
    fs::rename(other, path);
}

// The same file rewritten with other bytes, its modification time moved on.
void rewrite_in_place(const fs::path& path, std::string_view bytes) {
    // The old time is taken before the write and set three seconds ahead afterwards, so the change
    // shows even if both writes fall within one tick of the file clock.
    const auto before = fs::last_write_time(path);
    write_bytes(path, bytes);  // truncates and writes the same inode
    fs::last_write_time(path, before + std::chrono::seconds(3));
}

// One read and what it must give. The steps of a scenario share one reader and one file, so each
// expectation depends on the steps before it.
struct Step {
    std::function<void(const fs::path&)> change;  // done before the read; nothing for none
    std::optional<std::int64_t> offset;           // nothing: the previous read's committed offset
    std::optional<std::int64_t> line_budget;
    std::vector<std::string> lines;
    std::int64_t committed;
    // Counts bytes taken from the file by this read, not bytes handed out: "a\nb" costs 3 bytes
    // though just 2 are committed, and handing out lines already pending costs 0.
    std::int64_t bytes_read;
    bool reset;
    // What has_backlog answers straight after the read. A partial last line alone is not backlog.
    bool backlog;
};

struct Scenario {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
};

// The inner lambda captures the bytes by value because it is stored in a Step and runs long after
// this call has returned.
const auto APPEND = [](std::string bytes) { return [bytes](const fs::path& p) { append_bytes(p, bytes); }; };

// Checks the reader as a table of scenarios, each run with a fresh folder, file and reader, and
// after each step compares the cursor with the file's real bytes.
TEST(LogTailReader, Scenarios) {
    const std::string hundred(100, 'x');
    // The two texts share their first 30 characters and differ in the last 70. With the line feed
    // the files are 101 bytes each, and their last 64 bytes differ, so the anchor can tell them
    // apart when path, inode and size are equal.
    const std::string other_hundred = std::string(30, 'x') + std::string(70, 'z');
    // In the pending lines scenario the first read scans 6 bytes and hands out "1". After "4\n" is
    // appended, the next read has room for 5 lines but gives just the pending "2" and "3", reads 0
    // bytes and leaves backlog, and the read after that takes the 2 new bytes. In the last
    // scenario offset 6 skips to "cc", while -5 and 100 lie outside the file and start again from
    // 0, none of them reported as a reset.
    const std::vector<Scenario> scenarios = {
        {"partial last line",
         "a\nb",
         {
             {nullptr, 0, std::nullopt, {"a"}, 2, 3, false, false},
             {nullptr, std::nullopt, std::nullopt, {}, 2, 0, false, false},
             {APPEND("c\n"), std::nullopt, std::nullopt, {"bc"}, 5, 2, false, false},
         }},
        {"line budget over pending lines",
         "1\n2\n3\n4\n5\n",
         {
             {nullptr, 0, 2, {"1", "2"}, 4, 10, false, true},
             {nullptr, std::nullopt, 2, {"3", "4"}, 8, 0, false, true},
             {nullptr, std::nullopt, 2, {"5"}, 10, 0, false, false},
         }},
        {"pending lines before new bytes",
         "1\n2\n3\n",
         {
             {nullptr, 0, 1, {"1"}, 2, 6, false, true},
             {APPEND("4\n"), std::nullopt, 5, {"2", "3"}, 6, 0, false, true},
             {nullptr, std::nullopt, 5, {"4"}, 8, 2, false, false},
         }},
        {"truncated below scanned",
         "aaaa\nbbbb\n",
         {
             {nullptr, 0, std::nullopt, {"aaaa", "bbbb"}, 10, 10, false, false},
             {[](const fs::path& p) { write_bytes(p, "cc\n"); }, std::nullopt, std::nullopt, {"cc"}, 3, 3, true, false},
         }},
        {"replaced by another file of the same name",
         "aaaa\nbbbb\n",
         {
             {nullptr, 0, std::nullopt, {"aaaa", "bbbb"}, 10, 10, false, false},
             {[](const fs::path& p) { replace_file(p, "new first\nnew second\n"); }, std::nullopt, std::nullopt,
              {"new first", "new second"}, 21, 21, true, false},
         }},
        {"replaced by a file of the same size",
         "aaaa\nbbbb\n",
         {
             {nullptr, 0, std::nullopt, {"aaaa", "bbbb"}, 10, 10, false, false},
             {[](const fs::path& p) { replace_file(p, "cccc\ndddd\n"); }, std::nullopt, std::nullopt, {"cccc", "dddd"}, 10,
              10, true, false},
         }},
        {"rewritten in place, same size, other last 64 bytes",
         hundred + "\n",
         {
             {nullptr, 0, std::nullopt, {hundred}, 101, 101, false, false},
             {[&](const fs::path& p) { rewrite_in_place(p, other_hundred + "\n"); }, std::nullopt, std::nullopt,
              {other_hundred}, 101, 101, true, false},
         }},
        {"appended in place, the anchor still fits",
         hundred + "\n",
         {
             {nullptr, 0, std::nullopt, {hundred}, 101, 101, false, false},
             {[&](const fs::path& p) {
                  // The modification time moves as in the rewrite case, but the bytes before the
                  // scanned offset are unchanged. The reader must therefore carry on and read just
                  // the 5 new bytes.
                  const auto before = fs::last_write_time(p);
                  append_bytes(p, "more\n");
                  fs::last_write_time(p, before + std::chrono::seconds(3));
              },
              std::nullopt, std::nullopt, {"more"}, 106, 5, false, false},
         }},
        {"an offset other than committed starts there",
         "aa\nbb\ncc\n",
         {
             {nullptr, 0, 1, {"aa"}, 3, 9, false, true},
             {nullptr, 6, std::nullopt, {"cc"}, 9, 3, false, false},
             {nullptr, -5, std::nullopt, {"aa", "bb", "cc"}, 9, 9, false, false},
             {nullptr, 100, std::nullopt, {"aa", "bb", "cc"}, 9, 9, false, false},
             {nullptr, 9, std::nullopt, {}, 9, 0, false, false},
         }},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        lorvane::test::TempDir dir;
        const fs::path path = dir.path() / "Power.log";
        write_bytes(path, scenario.initial);
        LogTailReader reader;
        std::int64_t committed = 0;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = scenario.steps[i];
            // A step made with nullptr holds an empty std::function, and calling that would throw.
            if (step.change) step.change(path);
            // Passing the last committed offset back is the normal use. An explicit offset in a
            // step stands for a caller whose position differs from the reader's.
            const auto batch = reader.read(path, step.offset.value_or(committed), step.line_budget);
            EXPECT_EQ(texts(batch), step.lines);
            EXPECT_EQ(batch.cursor.committed(), step.committed);
            EXPECT_EQ(batch.bytes_read, step.bytes_read);
            EXPECT_EQ(batch.reset, step.reset);
            EXPECT_EQ(reader.has_backlog(path), step.backlog);
            // The cursor's invariants against the file.
            const std::string bytes = lorvane::test::read_file(path);
            const LogCursor& cursor = batch.cursor;
            // The pending bytes are those between the committed and the scanned offset. After the
            // first read of "a\nb" these are 2 and 3, so "b" is held in memory and is not read
            // again.
            EXPECT_EQ(cursor.pending(), std::string_view(bytes).substr(cursor.committed(), cursor.scanned() - cursor.committed()));
            // The anchor is the stretch of bytes that ends at the scanned offset, at most 64 of
            // them. If it no longer matched the file, a later read could not tell growth from a
            // rewrite.
            EXPECT_EQ(cursor.anchor(), std::string_view(bytes).substr(0, cursor.scanned()).substr(
                                           cursor.scanned() - static_cast<std::int64_t>(cursor.anchor().size())));
            EXPECT_LE(cursor.anchor().size(), 64u);
            committed = cursor.committed();
        }
    }
}

// Reads until a read hands out nothing and there is no backlog, or the line
// limit stops it; answers the lines and the committed offset.
struct Drained {
    // Lines handed out before the limit was hit are kept next to the error, so a test can check
    // both.
    std::vector<std::string> lines;
    std::int64_t committed = 0;
    std::optional<std::string> error;
};

// Feeds each committed offset into the next read, as a caller that stores its position would.
Drained drain(LogTailReader& reader, const fs::path& path, std::int64_t offset) {
    Drained out;
    out.committed = offset;
    while (true) {
        try {
            const auto batch = reader.read(path, out.committed);
            out.committed = batch.cursor.committed();
            out.lines.insert(out.lines.end(), batch.lines.begin(), batch.lines.end());
            // Both conditions are needed: an empty batch alone would end the loop while bytes were
            // still waiting, and no backlog alone would skip the closing read that confirms there
            // is nothing more.
            if (batch.lines.empty() && !reader.has_backlog(path)) return out;
        } catch (const LogLineLimitError& e) {
            // The throw comes before the assignment, so committed still holds the offset of the
            // last read that succeeded.
            out.error = e.what();
            return out;
        }
    }
}

TEST(LogTailReader, LineLimit) {
    // This must equal the default max_line_bytes, because the first reader below is built without
    // limits.
    constexpr std::size_t max = 8388608;
    const std::string limit_text =
        "Log line exceeds 8388608 bytes in Power.log; increase max_line_bytes or start a new log session";
    lorvane::test::TempDir dir;
    const fs::path path = dir.path() / "Power.log";

    // Exactly the limit, its line feed included, is one line.
    write_bytes(path, "ok\n" + std::string(max - 1, 'a') + "\nend\n");
    LogTailReader reader;
    const auto fits = drain(reader, path, 0);
    EXPECT_FALSE(fits.error.has_value());
    ASSERT_EQ(fits.lines.size(), 3u);
    // The line has max - 1 letters, and its line feed brings it to exactly max bytes.
    EXPECT_EQ(fits.lines[1].size(), max - 1);
    // 3 bytes for "ok\n", max for the long line and 4 for "end\n" add up to max + 7.
    EXPECT_EQ(fits.committed, static_cast<std::int64_t>(max + 7));

    // One byte more blocks the file at that line, on every read.
    write_bytes(path, "ok\n" + std::string(max, 'a') + "\nend\n");
    // Forgets the cursor of the first file, so the drain starts from offset 0 with no state
    // carried over.
    reader.clear();
    const auto blocked = drain(reader, path, 0);
    EXPECT_EQ(blocked.lines, std::vector<std::string>{"ok"});
    EXPECT_EQ(blocked.error, limit_text);
    // The offset stays just behind "ok\n", so the long line is neither skipped nor partly
    // committed.
    EXPECT_EQ(blocked.committed, 3);
    // Repeated reads must throw the same error without moving the cursor. The pending bytes may
    // hold the long line with its line feed, max + 1 bytes, but must not grow with further reads.
    for (int i = 0; i < 2; ++i) {
        lorvane::test::expect_error<LogLineLimitError>([&] { (void)reader.read(path, 3); }, limit_text);
        EXPECT_EQ(reader.cursor(path)->committed(), 3);
        EXPECT_LE(reader.cursor(path)->pending().size(), max + 1);
    }
    // A blocked line is still a complete pending line: backlog.
    EXPECT_TRUE(reader.has_backlog(path));

    // Replacing the file clears it.
    replace_file(path, "fresh\n");
    // The offset 3 belongs to the old file. The replacement is noticed first, so reading starts at
    // 0 and "fresh" comes out whole.
    const auto batch = reader.read(path, 3);
    EXPECT_TRUE(batch.reset);
    EXPECT_EQ(texts(batch), std::vector<std::string>{"fresh"});

    // The limit counts the line feed; the file's name is in the text.
    const fs::path decks = dir.path() / "Decks.log";
    write_bytes(decks, "12345\n123456\n");
    // The byte budget of 4 is smaller than either line, so a line has to be put together from more
    // than one budget's worth of bytes. "12345\n" is exactly 6 bytes and passes, while "123456\n"
    // is 7 and fails.
    LogTailReader small({.byte_budget = 4, .max_line_bytes = 6, .max_files = 4});
    const auto small_run = drain(small, decks, 0);
    EXPECT_EQ(small_run.lines, std::vector<std::string>{"12345"});
    EXPECT_EQ(small_run.error, "Log line exceeds 6 bytes in Decks.log; increase max_line_bytes or start a new log session");
    EXPECT_EQ(small_run.committed, 6);
}

// With room for two files, reading a third drops the one whose last read is oldest. The caller's
// stored offset is then enough to go on without losing lines.
TEST(LogTailReader, ForgetsTheLeastRecentFile) {
    lorvane::test::TempDir dir;
    const fs::path a = dir.path() / "a.log", b = dir.path() / "b.log", c = dir.path() / "c.log";
    write_bytes(a, "a1\na2\npartial");
    write_bytes(b, "b1\n");
    write_bytes(c, "c1\n");
    LogTailReader reader({.max_files = 2});
    // The line budget of 1 leaves "a2\n" and "partial" pending, which is the state that gets lost
    // when the file is dropped.
    EXPECT_EQ(texts(reader.read(a, 0, 1)), std::vector<std::string>{"a1"});
    (void)reader.read(b, 0);
    // Asking for a cursor does not count as use: a is asked for here after b was read, and still
    // it is a that the next read drops.
    EXPECT_TRUE(reader.cursor(a).has_value());
    (void)reader.read(c, 0);
    EXPECT_FALSE(reader.cursor(a).has_value());
    // A file the reader does not remember has no backlog, even though unread lines remain on disk.
    EXPECT_FALSE(reader.has_backlog(a));
    EXPECT_TRUE(reader.cursor(b).has_value());

    // Rebuilt from the caller's offset: its pending bytes are read again.
    const auto again = reader.read(a, 3, 1);
    EXPECT_EQ(texts(again), std::vector<std::string>{"a2"});
    // The file has 13 bytes and reading starts at 3, so 10 bytes are read, the partial line
    // included.
    EXPECT_EQ(again.bytes_read, 10);
    // The files now remembered are c and a, since b had the oldest read.
    EXPECT_FALSE(reader.cursor(b).has_value());

    reader.clear();
    EXPECT_FALSE(reader.cursor(a).has_value());
    EXPECT_FALSE(reader.has_backlog(c));
    // No path at all is accepted and simply means no backlog.
    EXPECT_FALSE(reader.has_backlog(std::nullopt));
    fs::remove(c);
    (void)reader.read(a, 3);
    EXPECT_TRUE(reader.cursor(a).has_value());
    fs::remove(a);
    EXPECT_FALSE(reader.has_backlog(a));  // gone
}

// Limits are checked when the reader is built and the line budget on each read, while unreadable
// paths give a file error that carries the path and the system's reason.
TEST(LogTailReader, BadLimitsAndMissingFiles) {
    // Each entry sets one limit to a bad value and leaves the others at their defaults, so each
    // check is exercised by itself.
    for (const LogTailLimits limits : {LogTailLimits{.byte_budget = 0}, LogTailLimits{.max_line_bytes = 0},
                                       LogTailLimits{.max_files = 0}, LogTailLimits{.byte_budget = -1}}) {
        lorvane::test::expect_error<ValueError>([&] { LogTailReader{limits}; }, LOG_READER_LIMITS_NOT_POSITIVE);
    }
    lorvane::test::TempDir dir;
    const fs::path path = dir.path() / "Power.log";
    write_bytes(path, "a\n");
    LogTailReader reader;
    lorvane::test::expect_error<ValueError>([&] { (void)reader.read(path, 0, 0); }, LINE_BUDGET_NOT_POSITIVE);
    const fs::path missing = dir.path() / "missing.log";
    lorvane::test::expect_error<LogFileError>([&] { (void)reader.read(missing, 0); },
                                     "Cannot read " + missing.string() + ": No such file or directory");
    lorvane::test::expect_error<LogFileError>([&] { (void)startup_power_offset(missing); },
                                     "Cannot read " + missing.string() + ": No such file or directory");
    EXPECT_THROW((void)reader.read(dir.path(), 0), LogFileError);  // a folder cannot be read
}

// Every break Unicode defines, invalid bytes and the edges of both, split
// exactly as Python splits the decoded text.
TEST(LogTailReader, UnicodeBreaksAsPython) {
    // The first sample also holds near misses that must not split a line: 1f follows the
    // separators 1c to 1e, and U+2027 and U+0084 come just before the breaks U+2028 and U+0085. In
    // the last sample the CR sits at byte 63 and its LF at 64, and the bytes of U+2028 sit at 126
    // to 128, so both cross a block edge.
    const std::vector<std::string> samples = {
        "crlf\r\nbare cr\rvt\vff\ffs\x1cgs\x1drs\x1eus\x1f" "nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9tab\tend\n"
        "bad \xff\xfe \xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xf0\x9f\x98 \xe2\x82\n"
        "cut before break \xe2\x80\r\nfine \xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\xa7 \xc2\x84\n"
        "\r\r\n\n\v\n",
        "ascii only\nsecond\n",
        "\n",
        "\r",
        "no break at all \xc3",
        "x\r",
        "\xc2\x85\n",
        "",
        "ok line\nbad \xff here\rstill\nlast\n",
        // Breaks and sequences across the 64-byte blocks of the scan.
        std::string(63, 'a') + "\r\n" + std::string(61, 'b') + "\xe2\x80\xa8" + "c\n" + std::string(60, 'd') +
            "\xf0\x9f\x98\x80\n" + std::string(62, 'e') + "\xe2\x82\n" + std::string(64, 'f') + "\v\n",
    };
    lorvane::test::TempDir dir;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        files.push_back(dir.path() / ("sample" + std::to_string(i) + ".log"));
        write_bytes(files.back(), samples[i]);
    }
    // All bytes are asked for, because split_log_lines also returns a last piece that has no line
    // feed.
    const auto expected = test::python_split(files, true);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const LogLines split = split_log_lines(samples[i]);
        EXPECT_EQ(std::vector<std::string>(split.lines.begin(), split.lines.end()), expected[i].lines);
        // The repair alone is what splitting the repaired text needs.
        std::vector<std::string_view> again;
        EXPECT_TRUE(split_valid_lines(repair_utf8(samples[i]), again));
        // Just the count is compared, since the views may point into the repaired text, a
        // temporary that is gone after the previous statement.
        EXPECT_EQ(again.size(), split.lines.size());
    }
    // Valid text is viewed in place, repaired text in one copy.
    const auto valid = split_log_lines(samples[1]);
    // Equal addresses show that the line was not copied. The views are usable for as long as the
    // text held by the result lives.
    EXPECT_EQ(valid.lines[0].data(), valid.text->data());
    // Through the reader, every sample that ends in LF is handed out whole.
    LogTailReader reader;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The reader holds back a last piece without a line feed, while the Python answer for the
        // whole file includes it, so such samples cannot be compared here.
        if (!samples[i].ends_with('\n')) continue;
        SCOPED_TRACE("sample " + std::to_string(i) + " read");
        EXPECT_EQ(texts(reader.read(files[i], 0)), expected[i].lines);
    }
    // Ill-formed bytes after the last LF are not handed out, and do not cost
    // the valid lines before them a copy.
    const fs::path partial = dir.path() / "partial.log";
    write_bytes(partial, "good\r\nline\npartial \xff\xe2\x82");
    const auto batch = reader.read(partial, 0);
    EXPECT_EQ(texts(batch), (std::vector<std::string>{"good", "line"}));
    // The view starts where the text starts, so the bad tail has not forced a repaired copy.
    EXPECT_EQ(batch.lines[0].data(), batch.text->data());
    // "good\r\n" is 6 bytes and "line\n" is 5, so the commit stops at 11, before the partial line.
    EXPECT_EQ(batch.cursor.committed(), 11);
}

// A writer appends each real log in chunks that cut lines and CR LF pairs
// while one reader reads after every chunk: nothing is lost, nothing read
// twice, and the last line without its LF never comes out.
TEST(LogTailReader, GrowingRealLogs) {
    const auto& logs = test::real_power_logs();
    const fs::path folder = lorvane::test::shared_fixture("power-logs");
    std::vector<fs::path> paths;
    for (const auto& log : logs) paths.push_back(folder / log.name);
    // Asks for the bytes up to the last line feed, which is what the reader may hand out of a file
    // that could still grow.
    const auto expected = test::python_split(paths, false);
    // The fixed seed gives the same sequence on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(38);
    // Draws an exponent first and then a number from 1 to that power of two, which makes small
    // values common and still reaches large ones: draw(18) goes up to 262144 bytes and draw(12) up
    // to 4096 lines. The result is at least 1, as the line budget requires and as the writing loop
    // needs to make progress.
    const auto draw = [&](int top_exponent) {
        const int exponent = std::uniform_int_distribution<int>(0, top_exponent)(random);
        return std::uniform_int_distribution<std::int64_t>(1, std::int64_t{1} << exponent)(random);
    };
    for (std::size_t f = 0; f < logs.size(); ++f) {
        SCOPED_TRACE(logs[f].name);
        const std::string& bytes = logs[f].bytes;
        lorvane::test::TempDir dir;
        const fs::path path = dir.path() / "Power.log";
        write_bytes(path, "");
        LogTailReader reader;
        std::int64_t committed = 0;
        std::string handed;
        std::int64_t lines = 0;
        std::size_t written = 0;
        // Growth must not look like a replaced file, so a reset fails the test. Each line is
        // stored with a line feed, the same form that the Python script hashes.
        const auto take = [&](const LogLineBatch& batch) {
            EXPECT_FALSE(batch.reset);
            committed = batch.cursor.committed();
            for (const auto line : batch.lines) {
                handed.append(line);
                handed += '\n';
            }
            lines += static_cast<std::int64_t>(batch.lines.size());
        };
        while (written < bytes.size()) {
            const auto chunk = std::min<std::size_t>(static_cast<std::size_t>(draw(18)), bytes.size() - written);
            append_bytes(path, std::string_view(bytes).substr(written, chunk));
            written += chunk;
            // A small budget can leave lines pending while the next chunk arrives, so pending and
            // new bytes meet in many combinations. The loop after the writing hands out what is
            // left.
            take(reader.read(path, committed, draw(12)));
        }
        while (reader.has_backlog(path)) take(reader.read(path, committed, draw(12)));
        EXPECT_EQ(committed, expected[f].complete_bytes);
        EXPECT_EQ(lines, static_cast<std::int64_t>(expected[f].lines.size()));
        // The hash covers the text and the order of the lines, so a lost, repeated or altered line
        // shows even where the count agrees.
        EXPECT_EQ(sha256_hex(handed), expected[f].sha256);
    }
}

// The start offset is the beginning of the last game that has no result yet, or the end of the
// file when there is none within the look-back window.
TEST(StartupPowerOffset, Cases) {
    const std::string creation = "D 20:16:40.0 GameState.DebugPrintPower() - CREATE_GAME\n";
    const std::string filler = "D 20:16:41.0 GameState.DebugPrintPower() -     tag=ZONE value=PLAY\n";
    const std::string lost = "D 20:16:42.0 GameState.DebugPrintPower() - TAG_CHANGE Entity=A tag=PLAYSTATE value=LOST\n";
    // This result has the PowerTaskList prefix and still ends the game here, although the
    // power-log command does not count such lines as results.
    const std::string won = "D 20:16:42.0 PowerTaskList.DebugPrintPower() - TAG_CHANGE Entity=A tag=PLAYSTATE value=WON\n";
    // The sole creation line is followed by almost 40 MiB of filler, which puts it outside the
    // last 32 MiB. It must not be found, and reading starts at the end of the file.
    std::string mib40 = creation + filler;
    while (mib40.size() < (40U << 20)) mib40 += filler;
    // The look-back window starts inside the creation's line: that window's
    // first byte is where reading starts.
    std::string straddling = std::string(200, 'x') + creation;
    while (straddling.size() < (32U << 20) + 100) straddling += filler;
    // An expected value of -1 stands for the size of the file, that is, nothing old to read.
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t expected;
    };
    // In the case without a result two filler lines of 67 bytes come first, so the offset is 134.
    // In the straddling case the window begins between 100 and 166 bytes into the file, inside the
    // 200 letters that share a line with the creation.
    const std::vector<Case> cases = {
        {"creation then a loss", filler + creation + filler + lost, -1},
        {"creation then a win", creation + won + filler, -1},
        {"a finished game, then one running", creation + filler + won + filler + creation + filler,
         static_cast<std::int64_t>(creation.size() + 2 * filler.size() + won.size())},
        {"creation without a result", filler + filler + creation + filler, static_cast<std::int64_t>(2 * filler.size())},
        {"creation on the first line", creation, 0},
        {"no creation", filler + lost, -1},
        {"empty", "", -1},
        {"only creation before the last 32 MiB", mib40, -1},
        {"the window starts inside the creation line", straddling, static_cast<std::int64_t>(straddling.size()) - (32 << 20)},
    };
    lorvane::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "Power.log";
        write_bytes(path, c.bytes);
        EXPECT_EQ(startup_power_offset(path), c.expected < 0 ? static_cast<std::int64_t>(c.bytes.size()) : c.expected);
    }
}

// The same rule on real logs: one of them ends in a game still running, and for the others the
// answer is the end of the file.
TEST(StartupPowerOffset, RealLogs) {
    const fs::path folder = lorvane::test::shared_fixture("power-logs");
    for (const auto& log : test::real_power_logs()) {
        SCOPED_TRACE(log.name);
        const std::int64_t offset = startup_power_offset(folder / log.name);
        if (log.name == "23576_debugprintgame.power.log") {
            // The start of line 4179, its third game, which never ends.
            EXPECT_EQ(offset, 422658);
            // 4178 line feeds before the offset, with one of them directly before it, prove that
            // it is the start of a line and not a place inside one.
            EXPECT_EQ(std::count(log.bytes.begin(), log.bytes.begin() + offset, '\n'), 4178);
            EXPECT_EQ(log.bytes[offset - 1], '\n');
        } else {
            EXPECT_EQ(offset, static_cast<std::int64_t>(log.bytes.size()));
        }
    }
}

}  // namespace
}  // namespace lorvane::capture
