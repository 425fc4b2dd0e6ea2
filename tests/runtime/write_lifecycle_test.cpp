/*
 * Checks how write tickets are admitted, counted and finished. Accepting hands out a ticket that
 * keeps the lifecycle busy until it is finished, explicitly or by its destructor, and error texts
 * passed to finish are collected. Closing refuses new tickets but leaves earlier ones valid.
 */
#include "runtime/write_lifecycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::runtime {
namespace {

using namespace std::chrono_literals;

TEST(WriteLifecycle, CloseStopsAdmissionButNotTheAcceptedWrites) {
    WriteLifecycle writes;
    EXPECT_TRUE(writes.idle());
    EXPECT_FALSE(writes.closed());
    std::optional<WriteTicket> ticket = writes.accept();
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(writes.idle());
    // The ticket is still open, so the wait must run out and return false.
    EXPECT_FALSE(writes.wait_idle(10ms));

    writes.close();
    EXPECT_TRUE(writes.closed());
    EXPECT_FALSE(writes.accept());
    EXPECT_FALSE(writes.idle());
    EXPECT_TRUE(ticket->finish("disk full"));
    EXPECT_TRUE(writes.idle());
    EXPECT_TRUE(writes.wait_idle(0ms));
    EXPECT_EQ(writes.errors(), std::vector<std::string>{"disk full"});
}

TEST(WriteLifecycle, EachTicketCountsOnce) {
    WriteLifecycle writes;
    std::optional<WriteTicket> first = writes.accept();
    std::optional<WriteTicket> second = writes.accept();
    EXPECT_TRUE(first->finish("late"));
    // The repeated call returns false and must not record "late" a second time.
    EXPECT_FALSE(first->finish("late"));
    EXPECT_TRUE(first->finished());
    EXPECT_EQ(writes.errors(), std::vector<std::string>{"late"});
    EXPECT_FALSE(writes.idle());  // the second is still active
    EXPECT_TRUE(second->finish());
    EXPECT_TRUE(writes.idle());
    EXPECT_EQ(writes.errors().size(), 1U);  // an empty text records nothing
}

TEST(WriteLifecycle, KeepsTheLastSixteenErrors) {
    WriteLifecycle writes;
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        std::optional<WriteTicket> ticket = writes.accept();
        const std::string error = "error " + std::to_string(i);
        (void)ticket->finish(error);
        // Of the 20 errors, numbers 0 to 3 drop out and 4 to 19 remain, which makes 16, oldest
        // first.
        if (i >= 4) expected.push_back(error);
    }
    EXPECT_EQ(writes.errors(), expected);
}

TEST(WriteLifecycle, UnfinishedTicketsFinishThemselves) {
    WriteLifecycle writes;
    {
        std::optional<WriteTicket> ticket = writes.accept();
        EXPECT_FALSE(writes.idle());
    }
    EXPECT_TRUE(writes.idle());
    EXPECT_TRUE(writes.errors().empty());

    // Moving a ticket moves the write; assigning over one finishes it.
    std::optional<WriteTicket> a = writes.accept();
    std::optional<WriteTicket> b = writes.accept();
    WriteTicket moved = std::move(*a);
    // The optional still holds a ticket object after the move, but that ticket no longer owns a
    // write and reports itself finished.
    EXPECT_TRUE(a->finished());
    // This finishes the first write and takes over the second, so one write remains active until
    // moved.finish().
    moved = std::move(*b);
    EXPECT_FALSE(writes.idle());
    EXPECT_TRUE(moved.finish());
    EXPECT_TRUE(writes.idle());

    // A worker finishes its ticket after the owner is gone.
    std::optional<WriteTicket> orphan;
    {
        WriteLifecycle owner;
        // The ticket outlives its lifecycle, so finishing it must not depend on the destroyed
        // object.
        orphan = owner.accept();
    }
    EXPECT_TRUE(orphan->finish("after close"));
}

TEST(WriteLifecycle, WaitIdleWakesWhenAWorkerFinishes) {
    WriteLifecycle writes;
    std::optional<WriteTicket> ticket = writes.accept();
    // The lambda is mutable because the moved ticket is a captured member that finish() changes.
    std::thread worker([t = std::move(*ticket)]() mutable { (void)t.finish(); });
    // The 60 seconds are an upper limit for a slow machine; the wait returns at once if the worker
    // has already finished.
    EXPECT_TRUE(writes.wait_idle(60s));
    worker.join();
}

}  // namespace
}  // namespace lorvane::runtime
