/*
 * Runs the fealt commands of the test tool as child processes and checks what a caller sees: exit
 * code, standard output and standard error. One test kills the commit loop and reads its database
 * back through read_cache, so that it covers what reached the disk and not what the child held in
 * memory. Another compares the profile command's output with a direct player_profile call.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>

#include "base/file_read.h"
#include "base/json.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/state/fealt_state.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::fealt {
namespace {

TEST(FealtTool, ShardAndDecodeAsChildren) {
    const test::ProcessResult shard = test::run_test_tool({"fealt", "shard", "a", "16"});
    EXPECT_EQ(shard.exit_code, 0) << shard.err;
    EXPECT_EQ(shard.out, "12\n");

    const test::ProcessResult decode = test::run_test_tool(
        {"fealt", "decode", "personal", test::test_fixture("fealt/personal_reordered_columns.json").string()});
    // A decoding failure exits with 1 and leaves standard output empty; wrong usage exits with 2,
    // as the profile test shows.
    EXPECT_EQ(decode.exit_code, 1);
    EXPECT_NE(decode.err.find("Unsupported Fealt Circle snapshot rows"), std::string::npos) << decode.err;
    EXPECT_EQ(decode.out, "");
}

// The commit loop killed at several moments: the account file stays sound and
// friends, records and revisions always carry one counter, at least the last
// one printed.
TEST(FealtTool, KilledCommitLoopLeavesOneWholeCommit) {
    const test::TempDir dir;
    // The directory is shared by the rounds, so the second and third child start on the file their
    // killed predecessor left.
    for (const int wanted : {1, 7, 40}) {
        SCOPED_TRACE(wanted);
        std::int64_t last = 0;
        {
            // The count is far above the 40 lines read at most, so the child should still be
            // committing when the kill arrives.
            test::SpawnedProcess child({test::test_tool_path(), "fealt", "commit-loop", dir.path().string(), "1000000"});
            for (int i = 0; i < wanted; ++i) {
                const auto line = child.read_line(std::chrono::seconds(60));
                ASSERT_TRUE(line.has_value());
                last = std::stoll(*line);
            }
            // SIGKILL cannot be handled, so the child gets no chance to finish or close the
            // database.
            child.kill(SIGKILL);
            EXPECT_EQ(child.wait().signal, SIGKILL);
        }
        const test::ProcessResult integrity = test::run_process(
            {test::program_on_path("sqlite3"), (dir.path() / "matches.sqlite3").string(), "PRAGMA integrity_check"});
        EXPECT_EQ(integrity.out, "ok\n");
        const auto data = std::make_shared<store::PersistentDataManager>(dir.path() / "matches.sqlite3");
        const Value fields = FealtStateStore::read_cache([&](std::string_view key) { return data->cache(key); });
        ASSERT_EQ(fields["records"].size(), 1U);
        const Value counter = fields["records"].at(0)["counter"];
        EXPECT_EQ(fields["friends"].at(0)["counter"], counter);
        EXPECT_EQ(fields["revisions"]["counter"], counter);
        ASSERT_TRUE(counter.is_int());
        // The child may commit again between printing the last line read and dying, so the counter
        // can be ahead of last but not behind it.
        EXPECT_GE(counter.as_int(), last);
    }
}


// The profile command as a child prints what player_profile gives for the
// same entry, rows and context.
TEST(FealtTool, ProfileAsAChild) {
    const auto entry_path = test::test_fixture("fealt/profile_entry.json");
    const auto rows_path = test::test_fixture("fealt/profile_rows.json");
    const test::ProcessResult result = test::run_test_tool({"fealt", "profile", entry_path.string(), rows_path.string(),
                                                            "--user", "1001", "--universe", "7", "--now", "1776946500"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Value entry = parse_json(read_whole_file(entry_path).bytes);
    const Value rows = parse_json(read_whole_file(rows_path).bytes);
    // The context repeats the command's options: user "1001" as text, universe 7 as a number and
    // the fixed time, which keeps the result independent of the clock.
    const Value expected = player_profile(entry, rows, ProfileContext{Value("1001"), Value(7), Value(), 1776946500.0});
    EXPECT_EQ(result.out, write_json(expected, JsonFormat::compact()) + "\n");
    const Value printed = parse_json(result.out);
    // A repeated game key and a Wild game do not count.
    EXPECT_EQ(printed["games"], Value(2));
    EXPECT_EQ(printed["data_source"], Value("rolling_evidence"));
    EXPECT_EQ(printed["decks"].at(0)["published_games"], Value(120));

    // The same call without the user, universe and time options counts as wrong usage.
    const test::ProcessResult usage = test::run_test_tool({"fealt", "profile", entry_path.string(), rows_path.string()});
    EXPECT_EQ(usage.exit_code, 2);
}

}  // namespace
}  // namespace lorvane::fealt
