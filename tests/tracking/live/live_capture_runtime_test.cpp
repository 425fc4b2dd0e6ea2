// One capture step's logic with the real log reader and the real post-match
// processor over a real account database.
#include "tracking/live/live_capture_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/error_report.h"
#include "store/database/sqlite.h"
#include "tracking/live/capture_world.h"

namespace lorvane::tracking {
namespace {

using test_support::CaptureWorld;
using test_support::copy_record_id;

// One copy (9324 lines) fits one step.
constexpr std::int64_t ROOMY_BUDGET = 20000;

// The time is captured by value, so the context does not depend on the caller's variable. Unless a
// test passes queue ranks, there is no rank to find, only the region EU.
CaptureReadContext context_at(double now, RankPairMap queue_ranks = {}, RankLevelMap levels = {}) {
    return CaptureReadContext::create({}, std::move(levels), {}, std::move(queue_ranks), {}, std::nullopt, 0, "EU",
                                      [now] { return now; });
}

// A runtime that has found the (still empty) session, as a running client
// has before the next games are written.
std::unique_ptr<LiveCaptureRuntime> make_runtime(CaptureWorld& world) {
    auto runtime = std::make_unique<LiveCaptureRuntime>(
        std::make_unique<capture::HearthstoneReader>(world.logs.install_dir(), "", ROOMY_BUDGET),
        std::make_unique<PostMatchProcessor>(world.store, world.profile()));
    // This first step comes before any game is logged. It is also one of the reads that the
    // performance test counts.
    const auto watching = runtime->poll(context_at(900));
    EXPECT_EQ(watching->state->status, std::string("Watching ") + lorvane::test::CAPTURE_SESSION_NAME);
    return runtime;
}

std::vector<std::string_view> kinds(const CaptureStep& step) {
    std::vector<std::string_view> out;
    for (const auto& event : step.events) out.push_back(event.kind);
    return out;
}

// An empty result means that the step had no queue event; the caller has to check for that before
// using it as a map key.
std::string queue_token_of(const CaptureStep& step) {
    for (const auto& event : step.events) {
        if (event.kind == capture::CAPTURE_QUEUED) return std::get<capture::QueuedPayload>(event.payload).queue_token;
    }
    return {};
}

// Takes two steps because the rank map is keyed by the queue token, which is known only after the
// queue has been read.
TEST(LiveCaptureRuntime, AGameOfOneStepGetsTheRankOfItsQueue) {
    CaptureWorld world;
    world.use_registry();
    auto runtime = make_runtime(world);
    // Only the decks log grows here, so this step sees a queue but no finished game and returns no
    // receipt.
    world.logs.append(world.logs.decks_log(), lorvane::test::queue_copy(0));
    const auto queued = runtime->poll(context_at(1000));
    const std::string token = queue_token_of(*queued);
    ASSERT_FALSE(token.empty());
    EXPECT_TRUE(queued->receipts.empty());

    world.logs.append(world.logs.power_log(), lorvane::test::game_copy(0));
    // The whole game is read in this one step, start and end together, so the rank for its queue
    // has to be in the context of the same call.
    const auto step = runtime->poll(context_at(1000, {{token, {"Gold", std::nullopt}}}, {{token, 5}}));
    const auto events = kinds(*step);
    EXPECT_NE(std::find(events.begin(), events.end(), capture::CAPTURE_STARTED), events.end());
    EXPECT_EQ(events.back(), capture::CAPTURE_MATCH);
    EXPECT_EQ(step->error, "");
    ASSERT_EQ(step->receipts.size(), 1U);
    const CaptureReceipt& receipt = step->receipts[0];
    EXPECT_EQ(receipt.game_key, lorvane::test::copy_game_key(0));
    EXPECT_TRUE(receipt.saved);
    const auto stored = world.store->memory().get_record(copy_record_id(0));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["rank"], Value("Gold"));
    EXPECT_EQ((*stored)["rank_level"], Value(5));
    // No region is given for the game itself, so the EU from context_at reaches the record by way
    // of the started context.
    EXPECT_EQ((*stored)["region"], Value("EU"));
    EXPECT_EQ((*stored)["capture_error"], Value(""));
    EXPECT_FALSE(runtime->pending());

    std::vector<std::string> labels;
    for (const auto& sample : runtime->performance().samples()) labels.push_back(sample.operation);
    // Three reads are the watching step in make_runtime and the two steps above. Only one game was
    // completed, hence a single finalize.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "capture.read"), 3);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "capture.finalize"), 1);
    EXPECT_EQ(CAPTURE_READ_METRIC, "capture.read");
    EXPECT_EQ(CAPTURE_FINALIZE_METRIC, "capture.finalize");
}

TEST(LiveCaptureRuntime, AFriendlyGameIsAMatchEventButNeverRecorded) {
    CaptureWorld world;
    world.use_registry();
    auto runtime = make_runtime(world);
    world.logs.append_copy(0, /*friendly=*/true);
    const auto step = runtime->poll(context_at(1000));
    const auto events = kinds(*step);
    EXPECT_EQ(std::count(events.begin(), events.end(), capture::CAPTURE_MATCH), 1);
    // Leaving a friendly game out is a normal result: no receipt, but also no error and nothing
    // pending that later steps would try again.
    EXPECT_TRUE(step->receipts.empty());
    EXPECT_EQ(step->error, "");
    EXPECT_FALSE(runtime->pending());
    EXPECT_TRUE(world.stored_ids().empty());
}

TEST(LiveCaptureRuntime, AFailedCommitKeepsItsGameFirstAndReadsNothingUntilItIsWritten) {
    CaptureWorld world;
    world.use_registry();
    // Refuses copy 1 alone, so that one step has both a game that commits and a game that does
    // not.
    world.refuse_inserts(copy_record_id(1));
    auto runtime = make_runtime(world);
    world.logs.append_copy(0);
    world.logs.append_copy(1);
    const auto first = runtime->poll(context_at(1000));
    EXPECT_FALSE(first->events.empty());
    // The step reports both outcomes together: a receipt for copy 0, which stays written, and the
    // error for copy 1.
    ASSERT_EQ(first->receipts.size(), 1U) << first->error;
    EXPECT_EQ(first->receipts[0].game_key, lorvane::test::copy_game_key(0));
    EXPECT_NE(first->error.find("refused by test"), std::string::npos) << first->error;
    EXPECT_TRUE(runtime->pending());

    // Copy 2 is logged while copy 1 is still waiting. The empty event list of the next step shows
    // that the log was not read.
    world.logs.append_copy(2);
    const auto retried = runtime->poll(context_at(1001));
    EXPECT_TRUE(retried->events.empty());
    EXPECT_TRUE(retried->receipts.empty());
    EXPECT_EQ(retried->error, first->error);
    EXPECT_EQ(retried->state, first->state);  // the last read state
    EXPECT_TRUE(runtime->pending());

    world.allow_inserts();
    // With the trigger gone, this step writes the waiting game and still reads nothing. Its events
    // were already handed out in the first step, so they are not repeated.
    const auto written = runtime->poll(context_at(1002));
    EXPECT_TRUE(written->events.empty());
    ASSERT_EQ(written->receipts.size(), 1U);
    EXPECT_EQ(written->receipts[0].game_key, lorvane::test::copy_game_key(1));
    EXPECT_EQ(written->error, "");
    EXPECT_FALSE(runtime->pending());

    // Reading goes on only in the step after the pending game was written, and copy 2 is found
    // then although it was logged two steps before.
    const auto read_again = runtime->poll(context_at(1003));
    EXPECT_FALSE(read_again->events.empty());
    ASSERT_EQ(read_again->receipts.size(), 1U);
    EXPECT_EQ(read_again->receipts[0].game_key, lorvane::test::copy_game_key(2));
    std::vector<std::string> expected{copy_record_id(0), copy_record_id(1), copy_record_id(2)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(world.stored_ids(), expected);
}

TEST(LiveCaptureRuntime, StopReadsNoMoreButStillWritesThePendingGames) {
    CaptureWorld world;
    world.use_registry();
    // With no id given, every insert is refused, so both games of the first step stay pending.
    world.refuse_inserts();
    auto runtime = make_runtime(world);
    world.logs.append_copy(0);
    world.logs.append_copy(1);
    const auto first = runtime->poll(context_at(1000));
    EXPECT_TRUE(first->receipts.empty());
    EXPECT_NE(first->error, "");
    EXPECT_TRUE(runtime->pending());

    runtime->stop();
    EXPECT_TRUE(runtime->stopped());
    world.logs.append_copy(2);
    // A stopped runtime can still be polled. The trigger is still in place, so the pending games
    // fail once more and have to stay queued.
    const auto refused = runtime->poll(context_at(1001));
    EXPECT_TRUE(refused->events.empty());
    EXPECT_TRUE(refused->receipts.empty());

    world.allow_inserts();
    const auto written = runtime->poll(context_at(1002));
    EXPECT_TRUE(written->events.empty());
    // Both games are written in one step, in the order they were played.
    ASSERT_EQ(written->receipts.size(), 2U);
    EXPECT_EQ(written->receipts[0].game_key, lorvane::test::copy_game_key(0));
    EXPECT_EQ(written->receipts[1].game_key, lorvane::test::copy_game_key(1));
    EXPECT_FALSE(runtime->pending());
    const auto after = runtime->poll(context_at(1003));
    EXPECT_TRUE(after->events.empty());  // copy 2 is never read
    EXPECT_EQ(world.stored_ids().size(), 2U);
}

// Reads through its own connection, so it counts what is in the database and not what the store
// holds in memory. The -1 can never equal an expected count.
std::int64_t outbox_rows(const CaptureWorld& world) {
    store::Connection connection(world.database(), {.create = false});
    auto statement = connection.prepare("SELECT COUNT(*) FROM mask_outbox");
    return statement.step() ? statement.column_int64(0) : -1;
}

// Collects what reaches the process's error report while it lives.
struct ReportedErrors {
    // Setting the new reporter returns the old one, which is kept for the destructor. Members are
    // initialised in the order they are declared, so lines exists before the callback that writes
    // to it is installed.
    ReportedErrors()
        : previous(runtime::set_error_reporter([this](std::string_view where, std::exception_ptr error) {
              lines.push_back(runtime::describe_uncaught(where, error));
          })) {}
    // The destructor body runs before the members are destroyed, so the callback, which holds
    // this, is replaced while lines is still there.
    ~ReportedErrors() { (void)runtime::set_error_reporter(std::move(previous)); }
    // The installed callback points at this one object, and a copy would put the old reporter back
    // a second time.
    ReportedErrors(const ReportedErrors&) = delete;
    ReportedErrors& operator=(const ReportedErrors&) = delete;

    std::vector<std::string> lines;
    runtime::ErrorReporter previous;
};

TEST(LiveCaptureRuntime, ADisplayModelThatCannotBeBuiltNeitherStallsCaptureNorUnsavesTheGame) {
    CaptureWorld world;
    ReportedErrors reported;
    // The registry is shared by the whole test process, so the change is made on a thawed value
    // and cached in this world only.
    MutableValue registry = thaw(test_support::capture_registry());
    // Text where a number is needed makes the display model fail to build; the reported message
    // below names this field.
    registry["classifier_display"]["min_common_bits"] = MutableValue(std::string("x"));
    (void)world.store->cache("card_universe_registry", freeze(std::move(registry)));
    auto runtime = make_runtime(world);

    world.logs.append_copy(0);
    const auto first = runtime->poll(context_at(1000));
    // The display failure must not appear as a step error: the game is saved, has its outbox row
    // and is not pending. The failure is seen only through the error reporter.
    EXPECT_EQ(first->error, "");
    ASSERT_EQ(first->receipts.size(), 1U);
    EXPECT_TRUE(first->receipts[0].saved);
    EXPECT_EQ(first->receipts[0].record["source"], Value("mask-v2"));
    EXPECT_FALSE(runtime->pending());
    EXPECT_EQ(world.stored_ids(), std::vector<std::string>{copy_record_id(0)});
    EXPECT_EQ(outbox_rows(world), 1);
    ASSERT_FALSE(reported.lines.empty());
    EXPECT_NE(reported.lines[0].find("Invalid classifier threshold: min_common_bits"), std::string::npos)
        << reported.lines[0];

    // The next step reads on: a second game of the same log is stored too.
    world.logs.append_copy(1);
    const auto second = runtime->poll(context_at(1001));
    EXPECT_EQ(second->error, "");
    ASSERT_EQ(second->receipts.size(), 1U);
    EXPECT_EQ(second->receipts[0].game_key, lorvane::test::copy_game_key(1));
    EXPECT_TRUE(second->receipts[0].saved);
    std::vector<std::string> expected{copy_record_id(0), copy_record_id(1)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(world.stored_ids(), expected);
    EXPECT_EQ(outbox_rows(world), 2);

    // Stopping has nothing left to write.
    runtime->stop();
    const auto stopped = runtime->poll(context_at(1002));
    EXPECT_EQ(stopped->error, "");
    EXPECT_TRUE(stopped->receipts.empty());
    EXPECT_FALSE(runtime->pending());
}

// Uses its own runtime instead of make_runtime, because that helper expects the first step to be
// watching already.
TEST(LiveCaptureRuntime, ASessionWhoseClientLogCannotBeReadYetStartsAgainWhole) {
    CaptureWorld world;
    world.use_registry();
    const auto client_log = world.logs.session_dir() / "Hearthstone.log";
    std::filesystem::remove(client_log);
    // A folder under the log's name exists but cannot be read as a file, which makes the read fail
    // without relying on file permissions.
    std::filesystem::create_directory(client_log);
    LiveCaptureRuntime runtime(std::make_unique<capture::HearthstoneReader>(world.logs.install_dir(), "", ROOMY_BUDGET),
                               std::make_unique<PostMatchProcessor>(world.store, world.profile()));
    const auto failed = runtime.poll(context_at(900));
    EXPECT_TRUE(failed->state->status.starts_with("Tracker read error: ")) << failed->state->status;
    EXPECT_EQ(failed->state->patch, "Unknown");

    // The folder has to go first, as a file cannot be copied to a name that a folder holds.
    std::filesystem::remove(client_log);
    std::filesystem::copy_file(
        lorvane::test::shared_fixture("session/Hearthstone_2026_04_23_08_43_35/Hearthstone.log"), client_log);
    const auto watching = runtime.poll(context_at(901));
    EXPECT_EQ(watching->state->status, std::string("Watching ") + lorvane::test::CAPTURE_SESSION_NAME);
    // The failed step gave the patch as Unknown. Getting the real one now shows that the client
    // log was read from its start and not skipped after the error.
    EXPECT_EQ(watching->state->patch, "35.2.0.0");

    world.logs.append_copy(0);
    const auto step = runtime.poll(context_at(1000));
    EXPECT_EQ(step->error, "");
    ASSERT_EQ(step->receipts.size(), 1U);
    EXPECT_TRUE(step->receipts[0].saved);
    const auto stored = world.store->memory().get_record(copy_record_id(0));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["source"], Value("mask-v2"));
    // The patch found on the second attempt also reaches the stored record, so the early failure
    // leaves no trace in it.
    EXPECT_EQ((*stored)["patch"], Value("35.2.0.0"));
    EXPECT_EQ((*stored)["capture_error"], Value(""));
}

}  // namespace
}  // namespace lorvane::tracking
