// The window's rank and region handling through a recording port, with the
// built reader helper answering each read.
#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "base/error.h"
#include "tracking/rank/rank_payload.h"
#include "tracking/rank/verified_game_ranks.h"

#if defined(LORVANE_READER_PATH)

#include "tracking/rank/rank_window_kit.h"

namespace lorvane::tracking {
namespace {

using test::ACCOUNT_HI_US;
using test::rank_scenario;
using test_kit::RankWindowRig;
using namespace std::chrono_literals;

// The first argument picks the rank: 24 is answered as Gold 7, 25 as Gold 6 and 51 as Legend with
// the position that follows. The last scenario yields a region but no rank.
const std::string GOLD_7 = rank_scenario(24);
const std::string GOLD_6 = rank_scenario(25);
const std::string LEGEND = rank_scenario(51, 0);
const std::string LEGEND_1234 = rank_scenario(51, 1234);
const std::string NOT_READY = rank_scenario(52);

// ---- texts ----

TEST(RankWindowTexts, Literals) {
    // Spells the status texts out, because the tests below often compare against the constants and
    // would follow a changed wording.
    EXPECT_EQ(RANK_UNAVAILABLE_PREFIX, "Automatic rank unavailable · ");
    EXPECT_EQ(RANK_DETECTED_AT_MATCH, "rank will be detected when a Standard match starts");
    EXPECT_EQ(ADVISOR_LAST_DETECTED_PREFIX, "Last detected Standard rank: ");
    EXPECT_EQ(ADVISOR_RANK_NOT_DETECTED, "Standard rank not detected · using all ranks");
    EXPECT_EQ(LIVE_RANK_PREFIX, "Live Standard rank: ");
    EXPECT_EQ(MATCH_RANK_LOCKED_PREFIX, "Match rank locked: ");
    EXPECT_EQ(MATCH_RANK_PENDING_PREFIX, "Match rank pending verification: ");
    EXPECT_EQ(MATCH_RANK_RESTORED_PREFIX, "Match rank restored: ");
    EXPECT_EQ(MATCH_RANK_READING, "Match rank pending · reading MatchInfo…");
    EXPECT_EQ(std::string(ADVISOR_RANK_PREFIX) + "Gold 7" + std::string(ADVISOR_RANK_SUFFIX),
              "Standard rank: Gold 7 · automatic");
    // The ellipsis is one character of three UTF-8 bytes, so the last three bytes are compared and
    // not the last three dots.
    EXPECT_EQ(std::string(MATCH_RANK_READING).substr(MATCH_RANK_READING.size() - 3), "\xE2\x80\xA6");
}

// A Legend position is shown with commas between groups of three digits; 999 and 1000 are the two
// sides of the first comma. Without a position the given label is used unchanged.
TEST(RankWindowTexts, GroupedDigits) {
    for (const auto& [value, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, "1"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"}, {1234567, "1,234,567"}}) {
        EXPECT_EQ(match_rank_text(RankPair{"Legend", value}, "Legend"), "Legend #" + text);
    }
    EXPECT_EQ(match_rank_text(RankPair{"Legend", 1234}, "Legend"), "Legend #1,234");
    EXPECT_EQ(match_rank_text(RankPair{"Gold", std::nullopt}, "Gold 7"), "Gold 7");
}

// ---- the "rank-request" lane ----

TEST_F(RankWindowRig, LaneRunsOneReadAtATimeAndNoneAfterClose) {
    // The read waits until the test has looked at the running lane: the
    // lane marks its operation completed from the worker, so without the
    // wait a quick answer could finish before the first look.
    struct Gate {
        std::promise<void> promise;
        // A shared future can be copied, so the reader holds its own copy. It is declared after
        // the promise it is made from.
        std::shared_future<void> opened = promise.get_future().share();
        bool open = false;
        void release() {
            // Setting a promise twice throws, so the flag makes a second release harmless, such as
            // the destructor's after the test's own.
            if (!std::exchange(open, true)) promise.set_value();
        }
        // Opens the gate when a failed assertion leaves the test early. Otherwise the reader would
        // wait for good, and the fixture's destructor with it.
        ~Gate() { release(); }
    } gate;
    // The reader counts after the gate, so a second read started by mistake would show up in the
    // final count.
    make([gateway = gateway, locator = NativeReaderExecutableLocator("darwin", package.package()), reads = reads,
          opened = gate.opened] {
        opened.wait();
        reads->fetch_add(1);
        return read_standard_rank(*gateway, locator, 12.0);
    });
    controller->refresh_rank();
    ASSERT_TRUE(busy());
    const auto running = operations->snapshot("rank-request");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(runtime::phase_name(running->phase), "running");
    controller->refresh_rank();  // the lane is busy: no second read
    gate.release();
    settle();
    EXPECT_EQ(reads->load(), 1);
    EXPECT_EQ(runtime::phase_name(operations->snapshot("rank-request")->phase), "completed");
    EXPECT_EQ(port.rank_status, "Live Standard rank: Gold 7");
    // The read runs on a worker, but its result has to come back through the loop, which here runs
    // on the test's thread.
    for (const auto& call : port.calls) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;

    // After close a request is ignored, and twenty seconds of loop time bring no further read.
    controller->close();
    controller->refresh_rank();
    EXPECT_FALSE(busy());
    loop->advance(20s);
    EXPECT_EQ(reads->load(), 1);
}

// Whatever the reader throws ends as text in the status line and in the operation's record. The
// first call fails with a message and the second with an empty one, which would leave the line
// without a reason.
TEST_F(RankWindowRig, FailuresReachTheHandlerAsTexts) {
    std::atomic<int> calls{0};
    make([&calls]() -> Value {
        if (calls.fetch_add(1) == 0) throw Error("boom");
        throw ValueError("");
    });
    controller->refresh_rank();
    settle();
    EXPECT_EQ(port.rank_status, "Automatic rank unavailable · boom");
    EXPECT_EQ(runtime::phase_name(operations->snapshot("rank-request")->phase), "failed");
    EXPECT_EQ(operations->snapshot("rank-request")->error, "boom");
    // An empty text becomes the error's type name.
    controller->refresh_rank();
    settle();
    EXPECT_EQ(port.rank_status, "Automatic rank unavailable · ValueError");
}

// The read is already running when the controller closes, so it cannot be stopped, but its answer
// must reach neither the status line nor the rank store.
TEST_F(RankWindowRig, CloseDropsTheRunningReadsDelivery) {
    make();
    controller->refresh_rank();
    ASSERT_TRUE(busy());
    controller->close();
    // Waits for the worker itself and then runs what it may have posted, so a delivery that
    // slipped through would be seen by the checks below.
    ASSERT_TRUE(loop->run_until([&] { return !controller->rank_jobs()->running(); }));
    loop->run_posted();
    EXPECT_EQ(port.count("set_rank_status"), 0);
    EXPECT_EQ(ranks->read(), nullptr);
}

// ---- timer ----

TEST_F(RankWindowRig, TimerTickDuringAGame) {
    make();
    game("g1");
    book->verified_rank_games.insert("g1");
    book->capture_ranks["g1"] = RankPair{"Gold", std::nullopt};
    book->capture_regions["g1"] = "EU";
    controller->start_rank_timer();
    loop->advance(10s);
    EXPECT_FALSE(busy());

    book->verified_rank_games.clear();
    loop->advance(10s);
    ASSERT_TRUE(busy());
    const auto& active = controller->rank_reader_bridge().scheduler().active();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->kind(), "game");
    EXPECT_EQ(active->game_key, "g1");
    // Lets the started read come back before the test ends.
    settle();
}

// ---- failures in the status lines ----

TEST_F(RankWindowRig, NotReadyAtTheMenuSetsBothLines) {
    make();
    menu_read(rank_scenario(52, 0, test::ACCOUNT_HI_BYTE_4));
    EXPECT_EQ(port.rank_status, std::string(RANK_UNAVAILABLE_PREFIX) + std::string(RANK_DETECTED_AT_MATCH));
    EXPECT_EQ(port.rank_status, "Automatic rank unavailable · rank will be detected when a Standard match starts");
    EXPECT_EQ(port.advisor_status, ADVISOR_RANK_NOT_DETECTED);

    menu_read(GOLD_6);
    menu_read(rank_scenario(52, 0, test::ACCOUNT_HI_BYTE_4));
    EXPECT_EQ(port.advisor_status, "Last detected Standard rank: Gold 6");
}

// Both circumstances keep a failure silent: a quiet read at the menu, and an ordinary read during
// a game. The second would otherwise overwrite the match's own status.
TEST_F(RankWindowRig, NotReadyDuringAGameOrQuietChangesNoStatus) {
    make();
    const std::string failing = rank_scenario(52, 0, test::ACCOUNT_HI_BYTE_4);
    menu_read(failing, true);
    EXPECT_EQ(port.count("set_rank_status"), 0);
    EXPECT_EQ(port.count("set_advisor_rank_status"), 0);

    game("g1");
    package.answer(failing);
    controller->refresh_rank();
    ASSERT_TRUE(busy());
    settle();
    EXPECT_EQ(port.count("set_rank_status"), 0);
    EXPECT_EQ(port.count("set_advisor_rank_status"), 0);
}

// ---- regions ----

TEST_F(RankWindowRig, RegionOnlyResultAppliesTheRegion) {
    // Saved before make(), which restores it as the active region, so the EU in the answer counts
    // as a change.
    port.save_active_region("US");
    make();
    port.calls.clear();
    menu_read(NOT_READY);  // region EU only
    EXPECT_EQ(controller->active_region(), "EU");
    EXPECT_EQ(port.count("set_rank_status"), 0);
    EXPECT_EQ(port.saved_active_region(), "EU");
    EXPECT_EQ(port.count("bind_fealt_region"), 1);
}

// The fixture saved EU and make() restored it, so an EU answer has nothing to move, while its rank
// is still taken over.
TEST_F(RankWindowRig, FirstRegionEqualToTheSavedOneMovesNothing) {
    make();
    port.calls.clear();
    menu_read(GOLD_7);
    EXPECT_EQ(port.count("bind_fealt_region"), 0);
    EXPECT_EQ(port.count("select_timeline_region"), 0);
    EXPECT_EQ(controller->detected_rank()["label"], Value("Gold 7"));
}

// Some steps need the old state and others the new, so the order is part of the behaviour. The
// records show when the rank and the queue ranks were cleared and when the region was saved.
TEST_F(RankWindowRig, RegionChangeMovesEverythingInOrder) {
    make();
    view->queue = "q1";
    menu_read(GOLD_7);
    // Gives the book a queue rank, so that its clearing can be seen next to that of the rank
    // store.
    controller->capture_queued("q1");
    settle();
    ASSERT_EQ(book->queue_ranks.size(), 1u);

    const std::size_t first = port.calls.size();
    menu_read(rank_scenario(24, 0, ACCOUNT_HI_US));
    std::vector<std::string> names = port.names_from(first);
    ASSERT_GE(names.size(), 6u);
    // The same answer also carries a rank, whose own calls follow the region's six; those are cut
    // off here.
    names.resize(6);
    EXPECT_EQ(names, (std::vector<std::string>{"bind_fealt_region", "select_timeline_region", "set_collection_region",
                                               "set_observer_region", "save_active_region", "refresh_follow_table"}));
    const auto& bind = port.calls[first];
    EXPECT_EQ(bind.argument, "US");
    // Binding happens first: the rank, the one queue rank and the saved region EU are all still in
    // place.
    EXPECT_NE(bind.rank, "null");
    EXPECT_EQ(bind.queue_ranks, 1u);
    EXPECT_EQ(bind.saved_region, "EU");
    const auto& timeline = port.calls[first + 1];
    EXPECT_EQ(timeline.argument, "US");
    // By the second call the ranks of the old region are gone, so what is refreshed from here on
    // cannot pick them up.
    EXPECT_EQ(timeline.rank, "null");
    EXPECT_EQ(timeline.queue_ranks, 0u);
    EXPECT_EQ(port.calls[first + 2].argument, "US");
    EXPECT_EQ(port.calls[first + 3].argument, "US");
    EXPECT_EQ(port.calls[first + 4].saved_region, "US");
    // The follow table comes last, when the settings already say US.
    EXPECT_EQ(port.calls[first + 5].saved_region, "US");
    // The rank of the same answer is then observed in the new region.
    EXPECT_EQ(ranks->read()->region, "US");
}

// ---- detected ranks and the Advisor ----

TEST_F(RankWindowRig, SameRankContextRecalculatesOnce) {
    make();
    menu_read(GOLD_6);
    // Moves the clock so that captured_at shows which of the two reads was stored.
    wall += 5;
    menu_read(GOLD_7);
    EXPECT_EQ(port.count("calculate"), 1);
    EXPECT_EQ(port.advisor_status, "Standard rank: Gold 7 · automatic");
    const Value stored = store->cache(LAST_STANDARD_RANK);
    const std::string text = write_json(stored, JsonFormat::compact());
    // Compares the serialised text, which also fixes the order of the keys and the explicit null
    // for a missing position.
    EXPECT_EQ(text, R"({"rank":"Gold","rank_level":7,"legend_rank":null,"label":"Gold 7","region":"EU","captured_at":)" +
                        write_json(Value(wall), JsonFormat::compact()) + "}");
    EXPECT_TRUE(stored["captured_at"].is_number());
}

// The snapshot is 7200 seconds old and belongs to the context All. The change to Gold empties it
// in the window and in the cache, resets the attempt and calculates, in that order.
TEST_F(RankWindowRig, ContextChangeWithAStaleGlobalSnapshotReloadsIt) {
    make();
    port.global = Value::map({{"voting", Value::map({{"x", 1}})},
                              {"fetched_at", wall - 7200},
                              {"format", "Standard"},
                              {"context", Value::map({{"rank", "All"}, {"legend_position", Value()}})}});
    menu_read(GOLD_7);
    EXPECT_EQ(port.global, Value::map({}));
    EXPECT_EQ(store->cache(GLOBAL_CASCADE), Value::map({}));
    std::vector<std::string> names;
    for (const auto& call : port.calls) {
        if (call.name == "set_global_snapshot" || call.name == "reset_global_attempt" || call.name == "calculate" ||
            call.name == "load_global") {
            names.push_back(call.name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"set_global_snapshot", "reset_global_attempt", "calculate"}));
    // Loading is posted to the loop rather than called directly, so it appears once the loop has
    // run.
    loop->advance(0ms);
    EXPECT_EQ(port.count("load_global"), 1);
}

// At 600 seconds the snapshot is still usable. Its voting data stays, its context is rewritten to
// the new rank and position, the result is cached, and no load follows.
TEST_F(RankWindowRig, ContextChangeWithAFreshGlobalSnapshotKeepsIt) {
    make();
    const Value voting = Value::map({{"x", 1}});
    port.global = Value::map({{"voting", voting},
                              {"fetched_at", wall - 600},
                              {"format", "Standard"},
                              {"context", Value::map({{"rank", "All"}, {"legend_position", Value()}})}});
    menu_read(LEGEND_1234);
    EXPECT_EQ(port.global["voting"], voting);
    EXPECT_EQ(write_json(port.global["context"], JsonFormat::compact()), R"({"rank":"Legend","legend_position":1234})");
    EXPECT_EQ(store->cache(GLOBAL_CASCADE), port.global);
    EXPECT_EQ(port.count("calculate"), 1);
    loop->advance(0ms);
    EXPECT_EQ(port.count("load_global"), 0);
}

// Before a rank is detected the context covers all ranks. For Gold the name is enough, while
// Legend also carries its position.
TEST_F(RankWindowRig, RankContexts) {
    make();
    EXPECT_EQ(write_json(controller->estimation_context(), JsonFormat::compact()),
              R"({"rank":"All","legend_position":null})");
    menu_read(GOLD_7);
    EXPECT_EQ(write_json(controller->estimation_context(), JsonFormat::compact()),
              R"({"rank":"Gold","legend_position":null})");
    menu_read(LEGEND_1234);
    EXPECT_EQ(write_json(controller->estimation_context(), JsonFormat::compact()),
              R"({"rank":"Legend","legend_position":1234})");
}

TEST_F(RankWindowRig, PropertiesOverTheStores) {
    make();
    EXPECT_TRUE(controller->detected_rank().is_null());
    EXPECT_EQ(controller->rank_last_success_at(), 0);
    // The time belongs to an observation, so with an empty store the setter has nothing to stamp
    // and creates none.
    controller->set_rank_last_success_at(5);  // nothing without an observation
    EXPECT_EQ(ranks->read(), nullptr);
    menu_read(GOLD_7);
    EXPECT_EQ(controller->rank_last_success_at(), wall);
    controller->set_rank_last_success_at(wall + 3);
    EXPECT_EQ(controller->rank_last_success_at(), wall + 3);
    controller->set_detected_rank(Value());
    EXPECT_TRUE(controller->detected_rank().is_null());
    const RankReadContext context = controller->rank_read_context();
    // The second and third parts are the view's serial and log folder and the last is the active
    // region, so a change in one of them gives a different scope. A missing folder becomes an
    // empty text.
    EXPECT_EQ(context.scope, Value::tuple({0, 1, "/logs/Hearthstone_2023_05_15_14_00_00", "EU"}));
    view->serial = 0;
    view->folder.reset();
    EXPECT_EQ(controller->rank_read_context().scope, Value::tuple({0, 0, "", "EU"}));
}

// ---- queue and game starts ----

TEST_F(RankWindowRig, QueueStartReusesARecentMenuRank) {
    make();
    menu_read(GOLD_7);
    wall += 20;
    view->queue = "q1";
    controller->capture_queued("q1");
    ASSERT_EQ(book->queue_ranks.count("q1"), 1u);
    EXPECT_EQ(book->queue_ranks.at("q1"), (RankPair{"Gold", std::nullopt}));
    settle();

    wall += 40;
    view->queue = "q2";
    package.answer(GOLD_6);
    controller->capture_queued("q2");
    EXPECT_EQ(book->queue_ranks.count("q2"), 0u);  // waits for its own read
    settle();
    ASSERT_EQ(book->queue_ranks.count("q2"), 1u);
    // The pair in queue_ranks has no level, so Gold 6 shows in rank_levels and proves that the new
    // answer was used, not the earlier Gold 7.
    EXPECT_EQ(book->rank_levels.at("q2"), 6);
}

// The queue's rank is carried over to the game as a provisional value. The status calls it
// pending, and the region stays UNKNOWN until the game's own read confirms it.
TEST_F(RankWindowRig, GameStartWithALegendQueueRank) {
    make();
    view->queue = "q1";
    package.answer(LEGEND_1234);
    controller->capture_queued("q1");
    settle();
    game("g1");
    controller->capture_started("g1", "deck", "q1");
    EXPECT_EQ(port.rank_status, "Match rank pending verification: Legend #1,234");
    EXPECT_EQ(book->capture_ranks.at("g1"), (RankPair{"Legend", 1234}));
    EXPECT_EQ(book->capture_regions.at("g1"), "UNKNOWN");
}

// No rank was read for q1, so there is nothing provisional to show, and the line says that the
// read is still to come.
TEST_F(RankWindowRig, GameStartWithoutAnyRank) {
    make();
    game("g1");
    controller->capture_started("g1", "deck", "q1");
    EXPECT_EQ(port.rank_status, "Match rank pending · reading MatchInfo…");
    EXPECT_EQ(port.rank_status, MATCH_RANK_READING);
    EXPECT_FALSE(busy());
    // Due 0.3 s later; the retry timer is armed for 301 ms.
    loop->advance(300ms);
    EXPECT_FALSE(busy());
    loop->advance(1ms);
    EXPECT_TRUE(busy());
    settle();
}

// Evidence saved for this game earlier is enough to lock it again, for example after a restart.
// The game is marked verified straight away, and neither the timers nor an explicit refresh start
// a read, which the count of 0 confirms.
TEST_F(RankWindowRig, GameStartWithStoredEvidenceRestoresIt) {
    make();
    ASSERT_TRUE(save_game_rank(*store, "g9",
                               Value::map({{"rank", "Diamond"}, {"rank_level", 3}, {"legend_rank", Value()},
                                           {"region", "EU"}}),
                               wall - 100));
    game("g9");
    controller->capture_started("g9", "deck", "q9");
    EXPECT_EQ(port.rank_status, "Match rank restored: Diamond 3");
    EXPECT_TRUE(book->verified_rank_games.contains("g9"));
    EXPECT_EQ(book->capture_regions.at("g9"), "EU");
    loop->advance(5s);
    EXPECT_FALSE(busy());
    controller->refresh_rank();  // locked: nothing to read
    EXPECT_FALSE(busy());
    EXPECT_EQ(reads->load(), 0);
}

// Legend without a position is incomplete evidence. The live line may show it, but the game keeps
// Unknown, is not verified and nothing is saved. The read counts as failed, so a second attempt is
// waiting.
TEST_F(RankWindowRig, GameReadOfLegendWithoutPositionIsShownNotWritten) {
    make();
    package.answer(LEGEND);
    game("g1");
    controller->capture_started("g1", "deck", "");
    loop->advance(301ms);
    settle();
    EXPECT_EQ(port.rank_status, "Live Standard rank: Legend");
    EXPECT_EQ(book->capture_ranks.at("g1").rank, "Unknown");
    EXPECT_FALSE(book->verified_rank_games.contains("g1"));
    EXPECT_FALSE(game_rank(*store, "g1").has_value());
    const auto& pending = controller->rank_reader_bridge().scheduler().pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->attempt, 2);
}

// A queue's answer may arrive after its game has started. It then fills both the queue and the
// game, but as pending; locking and saving need a read made for the game itself.
TEST_F(RankWindowRig, QueueReadAfterItsGameBeganThenTheGamesOwnRead) {
    make();
    view->queue = "q1";
    controller->capture_queued("q1");
    ASSERT_TRUE(busy());
    game("g1");
    controller->capture_started("g1", "deck", "q1");
    settle();  // the queue read, answered now that g1 runs
    EXPECT_EQ(book->queue_ranks.at("q1"), (RankPair{"Gold", std::nullopt}));
    EXPECT_EQ(book->capture_ranks.at("g1"), (RankPair{"Gold", std::nullopt}));
    EXPECT_FALSE(book->verified_rank_games.contains("g1"));
    EXPECT_EQ(port.rank_status, "Match rank pending verification: Gold 7");
    EXPECT_FALSE(game_rank(*store, "g1").has_value());

    // The game's own read (0.3 s after its start) locks it.
    loop->advance(301ms);
    ASSERT_TRUE(busy());
    settle();
    EXPECT_EQ(port.rank_status, "Match rank locked: Gold 7");
    EXPECT_TRUE(book->verified_rank_games.contains("g1"));
    const Value stored = store->cache(VERIFIED_GAME_RANKS);
    // Locking also writes the evidence to the account store, with level and region, which is what
    // a later start of the same game restores.
    ASSERT_TRUE(stored.contains("g1"));
    EXPECT_EQ(stored["g1"]["rank_level"], Value(7));
    EXPECT_EQ(stored["g1"]["region"], Value("EU"));
}

TEST_F(RankWindowRig, QueueReadForALockedGameWritesOnlyTheQueue) {
    make();
    view->queue = "q1";
    controller->capture_queued("q1");
    ASSERT_TRUE(busy());
    game("g1");
    // Links queue and game in both directions by hand, as capture_started is not called here. The
    // answer can then find g1, and the lock is what has to keep it out.
    book->game_queue_tokens["g1"] = "q1";
    book->queue_games["q1"] = "g1";
    book->capture_ranks["g1"] = RankPair{"Diamond", std::nullopt};
    book->verified_rank_games.insert("g1");
    settle();
    EXPECT_EQ(book->queue_ranks.at("q1"), (RankPair{"Gold", std::nullopt}));
    EXPECT_EQ(book->capture_ranks.at("g1"), (RankPair{"Diamond", std::nullopt}));
    // The answer is still the latest live rank and is shown as such, while the locked game keeps
    // Diamond.
    EXPECT_EQ(port.rank_status, "Live Standard rank: Gold 7");
}

// ---- game end and universe change ----

TEST_F(RankWindowRig, GameEndReadsTheMenuTwice) {
    make();
    view->queue = "q1";
    game("g1");
    view->game.completed = true;
    controller->capture_ended("g1");
    loop->advance(1799ms);
    EXPECT_FALSE(busy());
    loop->advance(1ms);
    ASSERT_TRUE(busy());
    EXPECT_EQ(controller->rank_reader_bridge().scheduler().active()->kind(), "menu");
    // Quiet, so a failure of this automatic read leaves the status lines alone.
    EXPECT_TRUE(controller->rank_reader_bridge().scheduler().active()->quiet);
    settle();
    loop->advance(2699ms);
    EXPECT_FALSE(busy());
    loop->advance(1ms);
    ASSERT_TRUE(busy());
    settle();
    EXPECT_EQ(reads->load(), 2);
}

// The delayed reads look at the view when they fire. By then g2 is running, so a menu read would
// no longer fit and none is started.
TEST_F(RankWindowRig, GameEndReadsNothingOnceANewGameBegan) {
    make();
    game("g1");
    view->game.completed = true;
    controller->capture_ended("g1");
    game("g2");
    loop->advance(5s);
    EXPECT_FALSE(busy());
    EXPECT_EQ(reads->load(), 0);
}

// A change of universe discards what was known: the verified games and the rank are cleared and
// the epoch goes from 0 to 1. The read scope differs afterwards, so an answer requested before the
// change no longer matches it.
TEST_F(RankWindowRig, UniverseChange) {
    make();
    menu_read(GOLD_7);
    book->verified_rank_games.insert("g1");
    const Value before = controller->rank_read_context().scope;
    controller->on_universe_change();
    EXPECT_EQ(book->rank_epoch, 1);
    EXPECT_TRUE(book->verified_rank_games.empty());
    EXPECT_EQ(ranks->read(), nullptr);
    EXPECT_NE(controller->rank_read_context().scope, before);
}

}  // namespace
}  // namespace lorvane::tracking

#endif
