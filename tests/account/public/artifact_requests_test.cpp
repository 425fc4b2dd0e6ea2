/*
 * Checks a request coalescer: concurrent runs for one key share a single fetch and its outcome,
 * while runs for different keys go on side by side. The order of the threads is forced, not timed:
 * a hash functor reports the calling thread through a global pointer, so the test knows when a
 * follower has reached the key lookup. One helper holds the leader's fetch on a latch until seven
 * followers have reported, then lets it finish and joins the threads. Its callers choose what the
 * fetch returns or throws and how a thread records its outcome.
 */
#include "account/public/artifact_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

using Bytes = std::shared_ptr<const std::string>;

// Notes every thread that looks a key up (in the coalescer, under its lock).
struct SeenThreads {
    std::mutex mutex;
    std::condition_variable changed;
    // A set, so a thread that hashes the key twice still counts once towards wait_for.
    std::set<std::thread::id> threads;

    void note() {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        changed.notify_all();
    }
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a notification sent before the wait began
        // is not lost.
        changed.wait(lock, [&] { return threads.size() >= count; });
    }
};
std::atomic<SeenThreads*> seen{nullptr};

struct NotingHash {
    std::size_t operator()(const std::string& key) const {
        // One load into a local: the pointer cannot turn null between the test and the call.
        if (SeenThreads* threads = seen.load()) threads->note();
        return std::hash<std::string>{}(key);
    }
};

using Coalescer = ArtifactRequestCoalescer<std::string, Bytes, NotingHash>;

TEST(ArtifactRequests, FixedText) {
    EXPECT_EQ(RECURSIVE_ARTIFACT_REQUEST, "Recursive artifact request for the same key");
}

// The leader's fetch is held until the other seven threads have found its entry.
template <class Follow>
void with_seven_followers(Coalescer& coalescer, const std::function<Bytes()>& finish,
                          const Follow& follow, std::atomic<int>& fetches) {
    SeenThreads threads;
    std::latch started(1);
    std::latch release(1);
    std::vector<std::thread> followers;
    std::thread leader([&] {
        follow([&] {
            return coalescer.run("stats/7", [&] {
                ++fetches;
                // Set inside the running fetch, so the leader's own lookup is not counted, and
                // before count_down, so followers started afterwards find it set.
                seen = &threads;
                started.count_down();
                release.wait();
                return finish();
            });
        });
    });
    started.wait();
    for (int i = 0; i < 7; ++i) {
        // A follower that fetched for itself would raise the count above the 1 that the tests
        // expect.
        followers.emplace_back([&] { follow([&] { return coalescer.run("stats/7", [&] { ++fetches; return finish(); }); }); });
    }
    threads.wait_for(7);
    // Cleared before the release, so a lookup made by the finishing leader is not noted and the
    // pointer does not outlive the local it points to.
    seen = nullptr;
    release.count_down();
    leader.join();
    for (auto& follower : followers) follower.join();
}

TEST(ArtifactRequests, FollowersShareTheLeadersResult) {
    Coalescer coalescer;
    std::atomic<int> fetches{0};
    std::mutex mutex;
    std::vector<Bytes> results;
    const Bytes body = std::make_shared<const std::string>("artifact");
    with_seven_followers(
        coalescer, [&] { return body; },
        [&](const std::function<Bytes()>& call) {
            Bytes result = call();
            std::lock_guard lock(mutex);
            results.push_back(result);
        },
        fetches);
    EXPECT_EQ(fetches.load(), 1);
    ASSERT_EQ(results.size(), 8u);
    // Comparing shared_ptrs compares addresses, so this proves one shared object, not merely equal
    // text.
    for (const Bytes& result : results) EXPECT_EQ(result, body);
    EXPECT_EQ(coalescer.pending_count(), 0u);
}

TEST(ArtifactRequests, FollowersShareTheLeadersError) {
    Coalescer coalescer;
    std::atomic<int> fetches{0};
    std::mutex mutex;
    std::vector<std::exception_ptr> failures;
    std::vector<const void*> addresses;
    // The return type must be spelled out: a body that only throws deduces void, which does not
    // convert to std::function<Bytes()>.
    with_seven_followers(
        coalescer, []() -> Bytes { throw ValueError("download failed"); },
        [&](const std::function<Bytes()>& call) {
            // Caught within the thread, because an exception leaving a std::thread's function ends
            // the process.
            try {
                (void)call();
            } catch (const ValueError& error) {
                std::lock_guard lock(mutex);
                failures.push_back(std::current_exception());
                addresses.push_back(&error);
            }
        },
        fetches);
    EXPECT_EQ(fetches.load(), 1);
    ASSERT_EQ(failures.size(), 8u);
    for (std::size_t i = 1; i < failures.size(); ++i) {
        // Two exception_ptrs are equal when they refer to the same exception object; the stored
        // ones also keep the noted addresses alive.
        EXPECT_EQ(failures[i], failures[0]);
        EXPECT_EQ(addresses[i], addresses[0]);
    }
    EXPECT_EQ(coalescer.pending_count(), 0u);

    // Nothing is remembered: the next call fetches again.
    const Bytes again = coalescer.run("stats/7", [] { return std::make_shared<const std::string>("retry"); });
    EXPECT_EQ(*again, "retry");
}

TEST(ArtifactRequests, ARecursiveRequestFailsInsideTheFetch) {
    ArtifactRequestCoalescer<std::string, Bytes> coalescer;
    // The inner run for "k" would wait for the fetch it is part of; it must throw instead, and the
    // outer fetch must still complete.
    const Bytes outer = coalescer.run("k", [&] {
        test::expect_error<StateError>(
            [&] { (void)coalescer.run("k", [] { return std::make_shared<const std::string>("inner"); }); },
            "Recursive artifact request for the same key");
        // Another key is no recursion.
        return coalescer.run("other", [] { return std::make_shared<const std::string>("outer"); });
    });
    EXPECT_EQ(*outer, "outer");
    EXPECT_EQ(coalescer.pending_count(), 0u);
}

TEST(ArtifactRequests, DifferentKeysFetchAtTheSameTime) {
    ArtifactRequestCoalescer<std::string, Bytes> coalescer;
    std::latch both_started(2);
    // Holds both fetches open until both have read the count; otherwise one could finish early and
    // the other would see 1.
    std::latch both_counted(2);
    auto fetch_of = [&](std::string key) {
        // The key is copied, since the parameter is gone once fetch_of returns; the latches
        // outlive the threads and are captured by reference.
        return [&, key] {
            // Each fetch waits until the other has started too.
            both_started.arrive_and_wait();
            EXPECT_EQ(coalescer.pending_count(), 2u);
            both_counted.arrive_and_wait();
            return std::make_shared<const std::string>(key);
        };
    };
    Bytes a;
    Bytes b;
    std::thread one([&] { a = coalescer.run("a", fetch_of("a")); });
    std::thread two([&] { b = coalescer.run("b", fetch_of("b")); });
    one.join();
    two.join();
    EXPECT_EQ(*a, "a");
    EXPECT_EQ(*b, "b");
    EXPECT_EQ(coalescer.pending_count(), 0u);
}

}  // namespace
}  // namespace lorvane::account
