// The keyed refresh queue on a hand-run event loop, with a flag standing in
// for the account lane's busy state.
#include "features/shell/refresh_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/manual_event_loop.h"

namespace lorvane::shell {
namespace {

// The queue reads closed and busy through callbacks, so a test steers it by flipping the flags
// between calls. The callbacks and the actions capture this, so the struct must stay where it was
// built. The queue is declared last because its initializer uses loop, which has to exist first.
struct RefreshQueueWorld {
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    bool closed = false;
    bool busy = false;
    std::vector<std::string> started;
    ScheduledRefreshQueue queue{loop, [this] { return closed; }, [this] { return busy; }};

    // An action that starts a job on the lane (it stays busy until freed).
    ScheduledRefreshQueue::Action job(std::string name) {
        return [this, name = std::move(name)] {
            started.push_back(name);
            busy = true;
        };
    }
    // An action that decides to start nothing.
    ScheduledRefreshQueue::Action declined(std::string name) {
        return [this, name = std::move(name)] { started.push_back(name); };
    }
};

TEST(ScheduledRefreshQueueTest, RequeuedKeyKeepsItsPlaceWithTheLatestAction) {
    RefreshQueueWorld world;
    world.busy = true;
    world.queue.queue(REFRESH_PUBLIC, world.job("first public"));
    world.queue.queue(REFRESH_OBSERVER, world.job("observer"));
    world.queue.queue(REFRESH_PUBLIC, world.job("second public"));
    EXPECT_EQ(world.queue.keys(), (std::vector<std::string>{"public", "observer"}));
    EXPECT_TRUE(world.started.empty());
    // With a busy lane the queue stores keys without posting a drain; whoever frees the lane has
    // to call drain.
    EXPECT_EQ(world.loop->posted(), 0U);

    // The job ends and its delivery drains: only the oldest key starts.
    world.busy = false;
    world.queue.drain();
    EXPECT_EQ(world.started, (std::vector<std::string>{"second public"}));
    EXPECT_EQ(world.queue.keys(), (std::vector<std::string>{"observer"}));
    // The started job has made the lane busy again, so no follow-up drain is posted and the
    // observer waits.
    EXPECT_EQ(world.loop->posted(), 0U);

    world.busy = false;
    world.queue.drain();
    EXPECT_EQ(world.started, (std::vector<std::string>{"second public", "observer"}));
    EXPECT_TRUE(world.queue.empty());
}

TEST(ScheduledRefreshQueueTest, DeclinedActionDrainsTheNextKeyOneTurnLater) {
    RefreshQueueWorld world;
    world.busy = true;
    world.queue.queue(REFRESH_ORSENDI, world.declined("orsendi"));
    world.queue.queue(REFRESH_LOCAL_STATE, world.declined("local"));
    world.busy = false;
    world.queue.drain();
    EXPECT_EQ(world.started, (std::vector<std::string>{"orsendi"}));
    EXPECT_EQ(world.queue.keys(), (std::vector<std::string>{"local-state"}));
    // The declined action left the lane free, and the queue posts a drain for the next key instead
    // of running it in the same call.
    ASSERT_EQ(world.loop->posted(), 1U);
    EXPECT_EQ(world.loop->run_posted(), 1U);
    EXPECT_EQ(world.started, (std::vector<std::string>{"orsendi", "local"}));
    // The last declined action posts one more drain, which finds nothing and
    // posts nothing further.
    EXPECT_EQ(world.loop->run_posted(), 1U);
    EXPECT_EQ(world.loop->posted(), 0U);
}

TEST(ScheduledRefreshQueueTest, EmptyQueueWithAFreeLanePostsNothing) {
    RefreshQueueWorld world;
    world.queue.drain();
    EXPECT_EQ(world.loop->posted(), 0U);
    EXPECT_EQ(world.loop->scheduled(), 0U);
}

TEST(ScheduledRefreshQueueTest, ClosedQueueNeitherStoresNorStarts) {
    RefreshQueueWorld world;
    world.busy = true;
    world.queue.queue(REFRESH_PUBLIC, world.job("public"));
    world.closed = true;
    world.busy = false;
    world.queue.queue(REFRESH_OBSERVER, world.job("observer"));
    world.queue.drain();
    // Closing does not clear the queue: the key stored earlier stays, and the one offered
    // afterwards is not added.
    EXPECT_EQ(world.queue.keys(), (std::vector<std::string>{"public"}));
    EXPECT_TRUE(world.started.empty());
    EXPECT_EQ(world.loop->posted(), 0U);
}

TEST(ScheduledRefreshQueueTest, ThrowingActionIsRemovedAndSchedulesNoDrain) {
    RefreshQueueWorld world;
    world.busy = true;
    world.queue.queue(REFRESH_LIVE_UPLOAD, [] { throw ValueError("upload refused"); });
    world.queue.queue(REFRESH_PUBLIC, world.job("public"));
    world.busy = false;
    EXPECT_THROW(world.queue.drain(), ValueError);
    // The throwing key is already gone, so it cannot block the queue or run again. The key behind
    // it waits, as the exception also skips the follow-up drain.
    EXPECT_EQ(world.queue.keys(), (std::vector<std::string>{"public"}));
    EXPECT_EQ(world.loop->posted(), 0U);
    EXPECT_TRUE(world.started.empty());
    // The next enqueue starts the waiting key.
    world.queue.queue(REFRESH_OBSERVER, world.job("observer"));
    // The older key goes first, and its job makes the lane busy, so the observer just added is not
    // started.
    EXPECT_EQ(world.started, (std::vector<std::string>{"public"}));
}

TEST(ScheduledRefreshQueueTest, DrainPostedBeforeTheQueueIsGoneDoesNothing) {
    auto loop = std::make_shared<test::ManualEventLoop>();
    int runs = 0;
    {
        ScheduledRefreshQueue queue(loop, [] { return false; }, [] { return false; });
        // The lane is free, so each action runs inside its queue call and leaves one drain posted.
        // That gives two runs and two drains before the queue goes out of scope.
        queue.queue(REFRESH_PUBLIC, [&] { ++runs; });
        queue.queue(REFRESH_OBSERVER, [&] { ++runs; });
    }
    EXPECT_EQ(runs, 2);
    // Both drains still run on the loop, which outlives the queue, and must do nothing once the
    // queue is destroyed.
    EXPECT_EQ(loop->run_posted(), 2U);
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace lorvane::shell
