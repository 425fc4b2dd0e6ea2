// End to end: the real capture control over a temporary log folder with the
// rank window controller as its rank hooks, and the built reader helper
// answering Gold 7 in EU. The finished game is stored with the rank read for
// it, and its verified rank is kept.
#include <gtest/gtest.h>

#if defined(LORVANE_READER_PATH)

#include "tracking/live/capture_control.h"
#include "tracking/live/capture_world.h"
#include "tracking/live/recording_port.h"
#include "tracking/rank/rank_window_kit.h"
#include "tracking/rank/verified_game_ranks.h"

namespace lorvane::tracking {
namespace {

using namespace std::chrono_literals;

class RankCapture : public testing::Test {
protected:
    RankCapture()
        : package(LORVANE_READER_PATH),
          gateway(std::make_shared<NativeReaderGateway>(package.environment())),
          capture_port(*world.store),
          rank_port(*world.store, *ranks, *book) {
        package.answer(test::rank_scenario(24, 0, test::ACCOUNT_HI_EU));
        capture_port.path_text = world.logs.install_dir().string();
        world.use_registry();

        CaptureControlSetup setup;
        setup.store = world.store;
        setup.profile_root = world.profile();
        setup.results = std::make_shared<runtime::ResultBuffer>();
        setup.loop = loop;
        setup.port = &capture_port;
        setup.ranks = book;
        setup.rank_state = ranks;
        setup.region_state = regions;
        setup.wall_clock = [this] { return wall; };
        control = std::make_shared<CaptureControl>(std::move(setup));
        controller = std::make_shared<RankWindowController>(
            rank_port, loop, world.store, book, ranks, regions, control, operations,
            [gateway = gateway, locator = NativeReaderExecutableLocator("darwin", package.package()), reads = reads] {
                reads->fetch_add(1);
                return read_standard_rank(*gateway, locator, 12.0);
            },
            [this] { return wall; });
        control->set_rank_hooks(controller);
    }

    ~RankCapture() override {
        controller->close();
        control->shutdown();
        settle();
        while (controller->rank_jobs()->running()) std::this_thread::sleep_for(5ms);
    }

    [[nodiscard]] bool working() const {
        const auto& bridge = control->tracker();
        return (bridge && bridge->running()) || controller->rank_jobs()->busy();
    }

    // Runs the loop until no capture step or rank read runs and nothing is
    // posted or due now.
    void settle() {
        for (int round = 0; round < 400; ++round) {
            loop->run_posted();
            if (working()) {
                ASSERT_TRUE(loop->wait_for_post(60s));
                continue;
            }
            if (loop->posted() > 0) continue;
            const std::size_t before = loop->scheduled();
            loop->advance(0ms);
            if (loop->posted() == 0 && loop->scheduled() == before && !working()) return;
        }
        FAIL() << "capture and rank reads did not settle";
    }

    test_support::CaptureWorld world;
    test::ReaderPackage package;
    std::shared_ptr<NativeReaderGateway> gateway;
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    std::shared_ptr<RankBook> book = std::make_shared<RankBook>();
    std::shared_ptr<RankStateStore> ranks = std::make_shared<RankStateStore>();
    std::shared_ptr<RegionStateStore> regions = std::make_shared<RegionStateStore>();
    std::shared_ptr<runtime::OperationStateStore> operations = std::make_shared<runtime::OperationStateStore>();
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    double wall = 1'800'000'000.0;
    test_support::RecordingPort capture_port;
    test_kit::RecordingPort rank_port;
    std::shared_ptr<CaptureControl> control;
    std::shared_ptr<RankWindowController> controller;
};

TEST_F(RankCapture, QueueReadGameReadAndFinishedGameStoreTheVerifiedRank) {
    start_tracking(*controller, *control);
    EXPECT_TRUE(control->detecting());
    EXPECT_TRUE(controller->rank_timer().active());
    settle();
    // The start-up read was asked before the first step named the log folder,
    // so its answer belongs to another scope; the 10 s tick reads again.
    loop->advance(10s);
    settle();
    EXPECT_EQ(controller->active_region(), "EU");
    EXPECT_EQ(rank_port.saved_active_region(), "EU");
    EXPECT_EQ(controller->detected_rank()["label"], Value("Gold 7"));

    // The queue and the game's start: a quiet queue read, then the game read
    // 0.3 s after the start.
    const std::string key = lorvane::test::copy_game_key(0);
    world.logs.append_copy_head(0, 400);
    control->poll_capture();
    settle();
    ASSERT_TRUE(book->capture_ranks.contains(key)) << rank_port.rank_status;
    ASSERT_TRUE(book->game_queue_tokens.contains(key));
    const std::string token = book->game_queue_tokens.at(key);
    EXPECT_EQ(book->queue_ranks.at(token), (RankPair{"Gold", std::nullopt}));
    EXPECT_EQ(book->capture_ranks.at(key), (RankPair{"Gold", std::nullopt}));
    EXPECT_FALSE(book->verified_rank_games.contains(key));
    loop->advance(301ms);
    settle();
    EXPECT_TRUE(book->verified_rank_games.contains(key));
    EXPECT_EQ(rank_port.rank_status, "Match rank locked: Gold 7");
    EXPECT_GE(reads->load(), 4);

    // The game ends and is recorded with that rank.
    world.logs.append_copy_tail(0, 400);
    control->poll_capture();
    settle();
    const auto record = world.store->memory().get_record(test_support::copy_record_id(0));
    ASSERT_TRUE(record.has_value()) << capture_port.status;
    EXPECT_EQ((*record)["rank"], Value("Gold"));
    EXPECT_EQ((*record)["rank_level"], Value(7));
    EXPECT_EQ((*record)["region"], Value("EU"));
    const Value verified = world.store->cache(VERIFIED_GAME_RANKS);
    EXPECT_TRUE(verified.contains(key)) << write_json(verified);
    EXPECT_EQ(capture_port.status, CAPTURE_MATCH_SENDING);
}

}  // namespace
}  // namespace lorvane::tracking

#endif
