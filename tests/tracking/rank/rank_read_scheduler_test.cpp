// The rank read scheduler and binder: pure, every time given explicitly.
#include <gtest/gtest.h>

#include <vector>

#include "base/error.h"
#include "support/expect_error.h"
#include "tracking/rank/rank_read_scheduler.h"

namespace lorvane::tracking {
namespace {

using test::expect_error;

// Builds the context a request is made under. The default scope is the same four-part tuple on
// each call, so requests from separate calls share one scope, and a target built with the helper's
// scope compares equal to the request's own.
RankReadContext rank_read_scheduler_context(std::string game = "", std::string queue = "", Value scope = Value::tuple({1, 7, "", "EU"})) {
    RankReadContext made;
    made.scope = std::move(scope);
    made.game_key = std::move(game);
    made.queue_token = std::move(queue);
    return made;
}

// The limit is checked in the constructor, so a scheduler with zero or negative room cannot exist.
// One refusal is compared with the constant and the other with the literal text, so a change to
// the constant's wording shows up here. Without an argument the limit is 4.
TEST(RankReadScheduler, MaxPendingMustBePositive) {
    expect_error<ValueError>([] { RankReadScheduler scheduler(0); }, MAX_PENDING_NOT_POSITIVE);
    expect_error<ValueError>([] { RankReadScheduler scheduler(-3); }, "max_pending must be positive");
    EXPECT_EQ(RankReadScheduler(1).max_pending(), 1u);
    EXPECT_EQ(RankReadScheduler().max_pending(), 4u);
}

// The arguments choose the kind: a game key wins even when a queue token comes with it, a token
// alone makes a queue read, and neither makes a menu read. The menu target still takes its key,
// q3, from the context's queue token.
TEST(RankReadScheduler, TargetsByKind) {
    RankReadScheduler scheduler;
    const auto game = scheduler.request(rank_read_scheduler_context("g1", "q1"), 0, "g1", "q1");
    const auto queue = scheduler.request(rank_read_scheduler_context("", "q2"), 0, "", "q2");
    const auto menu = scheduler.request(rank_read_scheduler_context("", "q3"), 0);
    EXPECT_EQ(game->target(), (RankReadTarget{rank_read_scheduler_context().scope, "game", "g1"}));
    EXPECT_EQ(queue->target(), (RankReadTarget{rank_read_scheduler_context().scope, "queue", "q2"}));
    EXPECT_EQ(menu->target(), (RankReadTarget{rank_read_scheduler_context().scope, "menu", "q3"}));
    // Deadlines count from the request time, here 0: a game read has 90 seconds, a queue or menu
    // read 30.
    EXPECT_EQ(game->deadline, 90.0);
    EXPECT_EQ(queue->deadline, 30.0);
    EXPECT_EQ(menu->deadline, 30.0);
    // Identities are handed out in request order starting at 1; take_due later uses them to break
    // ties.
    EXPECT_EQ(std::vector<std::int64_t>({game->identity, queue->identity, menu->identity}),
              std::vector<std::int64_t>({1, 2, 3}));
}

// One target has at most one live request. A repeated request returns the object already pending
// or active, and the new delay is ignored: the second call would be due at 11 + 5 = 16, but the
// first stays at 10 + 0.3.
TEST(RankReadScheduler, SecondRequestForOneGameReturnsTheFirst) {
    RankReadScheduler scheduler;
    const auto first = scheduler.request(rank_read_scheduler_context("g1"), 10, "g1", "", true, 0.3);
    const auto second = scheduler.request(rank_read_scheduler_context("g1"), 11, "g1", "", false, 5);
    EXPECT_EQ(first, second);
    EXPECT_EQ(scheduler.pending().size(), 1u);
    EXPECT_DOUBLE_EQ(first->due_at, 10.3);  // not moved
    // While it is active the active request stands for the target.
    const auto active = scheduler.take_due(10.3);
    EXPECT_EQ(active, first);
    // Taking the request moves it out of pending, so the duplicate check has to look at the active
    // one too. Otherwise this call would queue a second read of g1.
    EXPECT_EQ(scheduler.request(rank_read_scheduler_context("g1"), 12, "g1"), first);
    EXPECT_TRUE(scheduler.pending().empty());
}

// Two ways to reach the end of a game read, success and running out of attempts, both leave the
// target in completed, and a later request for it gives null.
TEST(RankReadScheduler, GameReadToTheEndIsNotRequestedAgainUntilTheScopeChanges) {
    RankReadScheduler scheduler;
    // Accepted at once.
    const auto read = scheduler.request(rank_read_scheduler_context("g1"), 0, "g1");
    // The last argument of finish asks for a retry. False means the read is done, so g1 is
    // remembered at once.
    scheduler.finish(scheduler.take_due(0), 1, false);
    EXPECT_EQ(scheduler.request(rank_read_scheduler_context("g1"), 2, "g1"), nullptr);
    // Nine failures.
    auto failing = scheduler.request(rank_read_scheduler_context("g2"), 0, "g2");
    double now = 0;
    // The first try and eight retries make nine attempts. Their delays add up to 13.8 seconds, far
    // below the 90-second deadline, so it is the attempt limit that ends the series here.
    for (int attempt = 1; attempt <= 9; ++attempt) {
        const auto due = scheduler.take_due(now);
        ASSERT_NE(due, nullptr) << attempt;
        EXPECT_EQ(due->attempt, attempt);
        scheduler.finish(due, now, true);
        // The clock jumps to the retry's due time. After the ninth failure nothing is pending, so
        // back() must not be called then.
        if (attempt < 9) now = scheduler.pending().back()->due_at;
    }
    EXPECT_TRUE(scheduler.pending().empty());
    EXPECT_EQ(scheduler.request(rank_read_scheduler_context("g2"), now, "g2"), nullptr);
    // A new scope forgets both.
    const Value other = Value::tuple({2, 7, "", "EU"});
    // The new scope has to be made current before the requests below, which carry it in their
    // contexts. Completed entries belong to the old scope and are dropped with it.
    scheduler.synchronize(other);
    EXPECT_TRUE(scheduler.completed().empty());
    EXPECT_NE(scheduler.request(rank_read_scheduler_context("g1", "", other), now, "g1"), nullptr);
    EXPECT_NE(scheduler.request(rank_read_scheduler_context("g2", "", other), now, "g2"), nullptr);
    (void)read;
}

// With the default room for four, the fifth request pushes out q1, the oldest. Being pushed out
// differs from being finished: the target does not enter completed, so it may be asked for again.
TEST(RankReadScheduler, FifthQueueDropsTheOldestWithoutCompletingIt) {
    RankReadScheduler scheduler;
    std::vector<RankReadRequestPtr> made;
    for (int i = 1; i <= 5; ++i) {
        const std::string token = "q" + std::to_string(i);
        made.push_back(scheduler.request(rank_read_scheduler_context("", token), i, "", token));
    }
    ASSERT_EQ(scheduler.pending().size(), 4u);
    // Pending keeps request order, so after the drop it runs from q2 at the front to q5 at the
    // back.
    EXPECT_EQ(scheduler.pending().front(), made[1]);
    EXPECT_EQ(scheduler.pending().back(), made[4]);
    EXPECT_TRUE(scheduler.completed().empty());
    EXPECT_NE(scheduler.request(rank_read_scheduler_context("", "q1"), 6, "", "q1"), nullptr);  // not remembered as read
}

// While a game read is active a menu request is turned away with null and is not queued for later
// either.
TEST(RankReadScheduler, MenuRequestWhileAGameReadIsActiveGivesNone) {
    RankReadScheduler scheduler;
    (void)scheduler.request(rank_read_scheduler_context("g1"), 0, "g1");
    ASSERT_NE(scheduler.take_due(0), nullptr);
    EXPECT_EQ(scheduler.request(rank_read_scheduler_context(), 1), nullptr);
    EXPECT_TRUE(scheduler.pending().empty());
}

// Runs each kind until it gives up and compares the gaps between attempts. A game has eight
// retries, starting at 0.5 seconds and growing by 0.35; a queue has two, at 0.45 and 0.9; a menu
// read has none.
TEST(RankReadScheduler, RetryDelaysPerKind) {
    struct Row {
        std::string game;
        std::string queue;
        std::vector<double> delays;
    };
    for (const Row& row : {Row{"g1", "", {0.5, 0.85, 1.2, 1.55, 1.9, 2.25, 2.6, 2.95}}, Row{"", "q1", {0.45, 0.9}},
                           Row{"", "", {}}}) {
        RankReadScheduler scheduler;
        (void)scheduler.request(rank_read_scheduler_context(row.game, row.queue), 0, row.game, row.queue);
        double now = 0;
        std::vector<double> seen;
        // Each failed finish puts the target back with a later due time, and the clock then moves
        // exactly there, so the next take_due succeeds. An empty pending list after a finish means
        // the retries are used up.
        for (auto due = scheduler.take_due(now); due; due = scheduler.take_due(now)) {
            scheduler.finish(due, now, true);
            if (scheduler.pending().empty()) break;
            const double next = scheduler.pending().back()->due_at;
            seen.push_back(next - now);
            EXPECT_EQ(scheduler.take_due(next - 1e-9), nullptr);  // not before its time
            now = next;
        }
        ASSERT_EQ(seen.size(), row.delays.size()) << row.game << row.queue;
        // The gaps are differences of accumulated doubles, so they are compared with a tolerance
        // instead of exactly.
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], row.delays[i], 1e-9) << i;
        // A game or queue that used up its retries counts as completed; a menu read leaves no
        // entry, so the menu can be read again.
        EXPECT_EQ(scheduler.completed().size(), row.game.empty() && row.queue.empty() ? 0u : 1u);
    }
    // The growing delay is capped: retry 20 would come to 0.5 + 19 * 0.35 = 7.15 seconds, but 3.0
    // is returned.
    EXPECT_EQ(RankReadScheduler::retry_delay("game", 20), 3.0);
    EXPECT_FALSE(RankReadScheduler::retry_delay("menu", 1).has_value());
}

// A retry is scheduled if its due time does not pass the request's deadline. When it would, the
// target is retired as completed although attempts are left.
TEST(RankReadScheduler, RetryPastTheDeadlineRetires) {
    RankReadScheduler scheduler;
    (void)scheduler.request(rank_read_scheduler_context("", "q1"), 0, "", "q1");
    const auto due = scheduler.take_due(29.6);
    ASSERT_NE(due, nullptr);
    scheduler.finish(due, 29.6, true);  // 29.6 + 0.45 > 30
    EXPECT_TRUE(scheduler.pending().empty());
    ASSERT_EQ(scheduler.completed().size(), 1u);
    // Completed entries are pairs whose second part is the identity of the request that ended.
    EXPECT_EQ(scheduler.completed().front().second, due->identity);
    // A retry landing exactly at the deadline still happens.
    (void)scheduler.request(rank_read_scheduler_context("g1"), 0, "g1");
    // 89.5 + 0.5 is exactly 90, and all three values are exact in binary, so the equality below is
    // reliable. The comparison with the deadline therefore has to let equal times through.
    scheduler.finish(scheduler.take_due(89.5), 89.5, true);
    ASSERT_EQ(scheduler.pending().size(), 1u);
    EXPECT_EQ(scheduler.pending().front()->due_at, 90.0);
}

// Three rules decide among the requests that are due: a game goes first, then the earliest due
// time, then the lowest identity. A request that is not due yet takes no part, whatever its kind.
TEST(RankReadScheduler, TakeDuePrefersGameThenEarliestThenLowestIdentity) {
    RankReadScheduler scheduler;
    const auto queue_early = scheduler.request(rank_read_scheduler_context("", "q1"), 0, "", "q1", false, 0);
    const auto menu = scheduler.request(rank_read_scheduler_context("", "q9"), 0, "", "", false, 0.1);
    const auto game_late = scheduler.request(rank_read_scheduler_context("g1"), 0, "g1", "", false, 0.2);
    const auto queue_tie = scheduler.request(rank_read_scheduler_context("", "q2"), 0, "", "q2", false, 0);
    // Both queue reads are due since 0 and the menu since 0.1, while the game waits until 0.2. The
    // two queues tie on time, so the one requested first wins.
    EXPECT_EQ(scheduler.take_due(0.1), queue_early);  // the game is not due yet
    scheduler.finish(queue_early, 0.1, false);
    // At 0.3 the game is due as well and overtakes the second queue read, although that has been
    // due since 0.
    EXPECT_EQ(scheduler.take_due(0.3), game_late);
    scheduler.finish(game_late, 0.3, false);
    EXPECT_EQ(scheduler.take_due(0.3), queue_tie);  // earlier than the menu read
    scheduler.finish(queue_tie, 0.3, false);
    EXPECT_EQ(scheduler.take_due(0.3), menu);

    // A second scheduler holds nothing but an exact tie: both requests are due at 1, so the
    // identity alone decides.
    RankReadScheduler ties;
    const auto a = ties.request(rank_read_scheduler_context("", "qa"), 0, "", "qa", false, 1);
    const auto b = ties.request(rank_read_scheduler_context("", "qb"), 0, "", "qb", false, 1);
    (void)b;
    EXPECT_EQ(ties.take_due(1), a);
}

// A delay of 100 puts the due time beyond the deadlines of 90 and 30, yet the requests are
// accepted. They are removed by take_due once the clock passes their deadlines. At 95 nothing is
// due, so the call returns null and its effect is the clearing.
TEST(RankReadScheduler, DeadlinePassingWhilePending) {
    RankReadScheduler scheduler(8);
    const auto game = scheduler.request(rank_read_scheduler_context("g1"), 0, "g1", "", false, 100);
    const auto queue = scheduler.request(rank_read_scheduler_context("", "q1"), 0, "", "q1", false, 100);
    const auto menu = scheduler.request(rank_read_scheduler_context("", "q1"), 0, "", "", false, 100);
    // The queue and the menu request both carry q1, but their kinds differ, so their targets do
    // too and neither replaces the other.
    ASSERT_EQ(scheduler.pending().size(), 3u);
    EXPECT_EQ(scheduler.take_due(95), nullptr);
    EXPECT_TRUE(scheduler.pending().empty());
    EXPECT_TRUE(scheduler.is_cancelled(*game));
    EXPECT_TRUE(scheduler.is_cancelled(*queue));
    // Expired game and queue reads are remembered as completed, which is_cancelled reports. An
    // expired menu read is just dropped, so it may be requested again below.
    EXPECT_FALSE(scheduler.is_cancelled(*menu));
    EXPECT_EQ(scheduler.completed().size(), 2u);
    EXPECT_NE(scheduler.request(rank_read_scheduler_context("", "q1"), 95, "", "", false), nullptr);  // menu again
}

// Finish acts on the very object that is active. A copy with equal fields, or null, leaves the
// active request in place and records nothing, so a late or foreign answer cannot end a read that
// is still running.
TEST(RankReadScheduler, FinishOfAnotherRequestHasNoEffect) {
    RankReadScheduler scheduler;
    const auto first = scheduler.request(rank_read_scheduler_context("g1"), 0, "g1");
    const auto active = scheduler.take_due(0);
    auto lookalike = std::make_shared<const RankReadRequest>(*active);
    scheduler.finish(lookalike, 1, false);
    EXPECT_EQ(scheduler.active(), first);
    scheduler.finish(nullptr, 1, false);
    EXPECT_EQ(scheduler.active(), first);
    EXPECT_TRUE(scheduler.completed().empty());
}

// Cancel matches by game key or by queue token. Pending matches leave the list at once; an active
// match is marked and stays, because its read is still under way.
TEST(RankReadScheduler, CancelRetiresPendingAndMarksTheActiveOne) {
    RankReadScheduler scheduler;
    const auto game = scheduler.request(rank_read_scheduler_context("g1", "q1"), 0, "g1", "q1");
    const auto queue = scheduler.request(rank_read_scheduler_context("", "q1"), 0, "", "q1", false, 1);
    const auto other = scheduler.request(rank_read_scheduler_context("", "q2"), 0, "", "q2", false, 1);
    ASSERT_EQ(scheduler.take_due(0), game);
    // The game key hits the active request and the token hits the pending q1 read; q2 matches
    // neither.
    scheduler.cancel("g1", "q1");
    EXPECT_EQ(scheduler.active(), game);  // stays active until its read returns
    EXPECT_TRUE(scheduler.is_cancelled(*game));
    EXPECT_TRUE(scheduler.is_cancelled(*queue));
    EXPECT_FALSE(scheduler.is_cancelled(*other));
    ASSERT_EQ(scheduler.pending().size(), 1u);
    EXPECT_EQ(scheduler.pending().front(), other);
    // The q2 request is pending and due at 1, but with a read active there is no wait to report.
    EXPECT_EQ(scheduler.next_delay(0), std::nullopt);  // busy
    scheduler.finish(game, 2, false);  // the read returns cancelled: no retry
    EXPECT_EQ(scheduler.active(), nullptr);
    EXPECT_EQ(scheduler.pending().size(), 1u);
    // The cancelled target is remembered like a completed one, so the same game is not read again
    // in this scope.
    EXPECT_EQ(scheduler.request(rank_read_scheduler_context("g1", "q1"), 3, "g1", "q1"), nullptr);
    // Only what is given is matched.
    scheduler.cancel("", "");
    // The q2 request has an empty game key. If an empty argument counted as a match, the call
    // above would have retired it.
    EXPECT_EQ(scheduler.pending().size(), 1u);
}

// Completed is bounded: the seventeenth finished game pushes out g0. Since is_cancelled and the
// refusal of repeated requests rest on that list, g0 stops counting as read and is accepted again.
TEST(RankReadScheduler, CompletedKeepsTheSixteenNewest) {
    RankReadScheduler scheduler;
    std::vector<RankReadRequestPtr> made;
    for (int i = 0; i < 17; ++i) {
        const std::string key = "g" + std::to_string(i);
        made.push_back(scheduler.request(rank_read_scheduler_context(key), 0, key));
        scheduler.finish(scheduler.take_due(0), 0, false);
    }
    EXPECT_EQ(scheduler.completed().size(), 16u);
    EXPECT_FALSE(scheduler.is_cancelled(*made.front()));
    EXPECT_TRUE(scheduler.is_cancelled(*made.back()));
    EXPECT_NE(scheduler.request(rank_read_scheduler_context("g0"), 1, "g0"), nullptr);
}

TEST(RankReadScheduler, NextDelayAndClose) {
    RankReadScheduler scheduler;
    EXPECT_EQ(scheduler.next_delay(0), std::nullopt);
    (void)scheduler.request(rank_read_scheduler_context("", "q1"), 0, "", "q1", false, 0.25);
    (void)scheduler.request(rank_read_scheduler_context("", "q2"), 0, "", "q2", false, 2);
    EXPECT_DOUBLE_EQ(*scheduler.next_delay(0.05), 0.2);
    EXPECT_EQ(*scheduler.next_delay(1), 0.0);
    // Closing empties the pending list and is final: later requests get null and there is nothing
    // to take.
    scheduler.close();
    EXPECT_TRUE(scheduler.pending().empty());
    EXPECT_EQ(scheduler.next_delay(0), std::nullopt);
    EXPECT_EQ(scheduler.request(rank_read_scheduler_context("", "q3"), 0, "", "q3"), nullptr);
    EXPECT_EQ(scheduler.take_due(5), nullptr);
}

// The scope changes while a read is active. Its failure then neither schedules a retry nor enters
// completed, since the game key belonged to the old scope and would wrongly block the same key in
// the new one.
TEST(RankReadScheduler, ScopeChangeWithARetryPendingRetiresOnlyInTheCurrentScope) {
    RankReadScheduler scheduler;
    const auto game = scheduler.request(rank_read_scheduler_context("g1"), 0, "g1");
    ASSERT_EQ(scheduler.take_due(0), game);
    scheduler.synchronize(Value::tuple({2}));
    scheduler.finish(game, 1, true);  // no retry under an old scope, nothing remembered
    EXPECT_TRUE(scheduler.pending().empty());
    EXPECT_TRUE(scheduler.completed().empty());
}

// ---- binder ----

struct BindRow {
    std::string name;
    std::string request_game;
    std::string request_queue;
    RankReadContext at_request;
    RankReadContext current;
    // Requests are made at 0, so 1 is well inside the deadlines of both 30 and 90 seconds.
    double now = 1;
    RankMatchDelta verdict;
};

// Lets GoogleTest print a failing row by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const BindRow& row) { return os << row.name; }

// Takes the context by value, so the locks are set on a copy and the caller's context stays as it
// was.
RankReadContext locked(RankReadContext made, bool rank, bool region) {
    made.rank_locked = rank;
    made.region_locked = region;
    return made;
}

// The two flags say whether the answer may set the game's rank and its region. They are the
// opposite of the locks in the current context, and both are false when there is no game to set.
RankMatchDelta accepted(std::string game, std::string queue, bool rank, bool region) {
    return RankMatchDelta{true, std::move(game), std::move(queue), rank, region, ""};
}

RankMatchDelta refused(std::string_view reason) { return RankMatchDelta{false, "", "", false, false, std::string(reason)}; }

class Binder : public testing::TestWithParam<BindRow> {};

// The request comes from a real scheduler, so its target and deadline are derived as in use and
// not made up by the row.
TEST_P(Binder, Verdict) {
    const BindRow& row = GetParam();
    RankReadScheduler scheduler;
    const auto request = scheduler.request(row.at_request, 0, row.request_game, row.request_queue);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(RankMatchBinder::bind(*request, row.current, row.now), row.verdict);
}

// The refusals cover scope, deadline, game, queue and menu context in turn. At 90 a game read
// still binds, at 90.5 it does not. A queue read whose game has begun in the meantime is accepted
// for that game, provided the queue token is still the same. The row names become test names, so
// they may hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Rows, Binder,
    testing::Values(
        BindRow{"scope_changed", "g1", "", rank_read_scheduler_context("g1"), rank_read_scheduler_context("g1", "", Value::tuple({2, 7, "", "US"})), 1,
                refused(BIND_SCOPE_CHANGED)},
        BindRow{"deadline_expired", "g1", "", rank_read_scheduler_context("g1"), rank_read_scheduler_context("g1"), 90.5, refused(BIND_DEADLINE_EXPIRED)},
        BindRow{"at_the_deadline", "g1", "", rank_read_scheduler_context("g1"), rank_read_scheduler_context("g1"), 90, accepted("g1", "", true, true)},
        BindRow{"game_changed", "gA", "", rank_read_scheduler_context("gA"), rank_read_scheduler_context("gB"), 1, refused(BIND_GAME_CHANGED)},
        BindRow{"game_queue_changed", "g1", "q1", rank_read_scheduler_context("g1", "q1"), rank_read_scheduler_context("g1", "q2"), 1,
                refused(BIND_QUEUE_CHANGED)},
        BindRow{"queue_changed", "", "q1", rank_read_scheduler_context("", "q1"), rank_read_scheduler_context("", "q2"), 1, refused(BIND_QUEUE_CHANGED)},
        BindRow{"menu_game_began", "", "", rank_read_scheduler_context(), rank_read_scheduler_context("g1"), 1, refused(BIND_MENU_CONTEXT_CHANGED)},
        BindRow{"menu_queue_began", "", "", rank_read_scheduler_context(), rank_read_scheduler_context("", "q1"), 1, refused(BIND_MENU_CONTEXT_CHANGED)},
        BindRow{"game_read", "g1", "q1", rank_read_scheduler_context("g1", "q1"), rank_read_scheduler_context("g1", "q1"), 1, accepted("g1", "q1", true, true)},
        BindRow{"game_read_rank_locked", "g1", "q1", rank_read_scheduler_context("g1", "q1"), locked(rank_read_scheduler_context("g1", "q1"), true, false), 1,
                accepted("g1", "q1", false, true)},
        BindRow{"queue_read_in_menu", "", "q1", rank_read_scheduler_context("", "q1"), rank_read_scheduler_context("", "q1"), 1, accepted("", "q1", false, false)},
        BindRow{"queue_read_after_its_game_began", "", "q1", rank_read_scheduler_context("", "q1"), rank_read_scheduler_context("g1", "q1"), 1,
                accepted("g1", "q1", true, true)},
        BindRow{"queue_read_after_its_game_began_locked", "", "q1", rank_read_scheduler_context("", "q1"),
                locked(rank_read_scheduler_context("g1", "q1"), true, true), 1, accepted("g1", "q1", false, false)},
        BindRow{"menu_read", "", "", rank_read_scheduler_context("", "q0"), rank_read_scheduler_context("", "q0"), 1, accepted("", "", false, false)}),
    [](const testing::TestParamInfo<BindRow>& info) { return info.param.name; });

// Pins the wording of the reasons; the rows above use the constants and would not notice a changed
// text.
TEST(Binder, ReasonLiterals) {
    EXPECT_EQ(BIND_SCOPE_CHANGED, "scope changed");
    EXPECT_EQ(BIND_DEADLINE_EXPIRED, "deadline expired");
    EXPECT_EQ(BIND_GAME_CHANGED, "game changed");
    EXPECT_EQ(BIND_QUEUE_CHANGED, "queue changed");
    EXPECT_EQ(BIND_MENU_CONTEXT_CHANGED, "menu context changed");
}

}  // namespace
}  // namespace lorvane::tracking
