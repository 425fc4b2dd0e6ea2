// Publishers, lease captures and a draining consumer on real threads against
// one registry. Run it under ThreadSanitizer as well (-DLORVANE_SANITIZE=thread).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "runtime/registry_owner.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::runtime {
namespace {

using test::TestOwner;

// Four publishers with 2500 commits each give 10000 sequence numbers, which the end of the test
// checks for repeats.
constexpr int REGISTRY_STRESS_PUBLISHERS = 4;
constexpr int REGISTRY_STRESS_COMMITS = 2500;

TEST(RegistryStress, PublishCaptureAndDrain) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    std::vector<std::unique_ptr<TestOwner>> owners;
    std::vector<DatasetRef> datasets;
    std::vector<DatasetDependency> sources;
    std::map<DatasetRef, SourceReader> readers;
    for (int i = 0; i < REGISTRY_STRESS_PUBLISHERS; ++i) {
        owners.push_back(std::make_unique<TestOwner>(registry, "dataset" + std::to_string(i)));
        (void)owners.back()->publish();  // every reader has a value from here on
        datasets.emplace_back(owners.back()->key);
        sources.emplace_back(owners.back()->key);
        readers.emplace(owners.back()->key, lease_reader(owners.back()->value));
    }
    const SnapshotLeaseProvider provider(registry, readers);

    std::atomic<int> wakes{0};
    auto subscription = registry->watch([&] { wakes.fetch_add(1, std::memory_order_relaxed); },
                                        sources);
    (void)subscription->take();

    // The capture and drain loops run while this is above zero. Each publisher lowers it outside
    // its try block, so the loops end and the joins return even when a publisher has failed.
    std::atomic<int> running{REGISTRY_STRESS_PUBLISHERS};
    // Sized before the threads start. Each publisher appends to its own inner vector and the main
    // thread reads them after the joins, so no lock is needed.
    std::vector<std::vector<std::int64_t>> sequences(REGISTRY_STRESS_PUBLISHERS);
    std::vector<std::thread> threads;
    for (int i = 0; i < REGISTRY_STRESS_PUBLISHERS; ++i) {
        threads.emplace_back([&, i] {
            try {
                for (int n = 0; n < REGISTRY_STRESS_COMMITS; ++n) sequences[i].push_back(owners[i]->publish(Value(n)).sequence());
            } catch (...) {
                // An exception that left a thread function would end the process through
                // std::terminate, so it is turned into a test failure.
                ADD_FAILURE() << "publisher " << i << " failed";
            }
            running.fetch_sub(1);
        });
    }
    std::atomic<int> mismatches{0};
    std::atomic<int> leases{0};
    for (int c = 0; c < 2; ++c) {
        threads.emplace_back([&] {
            try {
                std::int64_t last_sequence = 0;
                while (running.load() > 0) {
                    const SnapshotLease lease = provider.capture(datasets);
                    for (const DatasetStamp& stamp : lease.versions().stamps()) {
                        // The value carries the revision it was published with. If a commit
                        // slipped in between reading the stamp and reading the value, the two
                        // would differ.
                        if (lease.source(stamp.key())["revision"] != Value(stamp.revision())) mismatches.fetch_add(1);
                    }
                    const std::int64_t sequence = registry->scope_state().sequence;
                    // Between two reads by the same thread the sequence may stand still, but it
                    // must not go back.
                    if (sequence < last_sequence) mismatches.fetch_add(1);
                    last_sequence = sequence;
                    leases.fetch_add(1);
                }
            } catch (...) {
                ADD_FAILURE() << "capture failed";
            }
        });
    }
    std::map<DatasetKey, std::int64_t> drained;
    const auto drain = [&] {
        while (auto receipt = subscription->take()) {
            for (const auto& event : receipt->events()) {
                // A key seen for the first time starts at 0 through operator[].
                auto& highest = drained[event.key()];
                highest = std::max(highest, event.new_stamp());
            }
        }
    };
    std::thread consumer([&] {
        try {
            while (running.load() > 0) drain();
        } catch (...) {
            ADD_FAILURE() << "drain failed";
        }
    });
    for (auto& thread : threads) thread.join();
    consumer.join();
    // The consumer may see running reach zero just after its last look at the mailbox. This extra
    // drain collects what arrived in between, and it comes after the join so that drained is not
    // used by two threads at once.
    drain();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(leases.load(), 0);
    // Commits that meet a full mailbox do not wake again, so the number of wakes cannot be
    // predicted beyond the first.
    EXPECT_GE(wakes.load(), 1);
    std::set<std::int64_t> all;
    for (const auto& own : sequences) {
        ASSERT_EQ(own.size(), static_cast<std::size_t>(REGISTRY_STRESS_COMMITS));
        for (std::size_t n = 1; n < own.size(); ++n) EXPECT_LT(own[n - 1], own[n]);
        all.insert(own.begin(), own.end());
    }
    // The set reaches 10000 only if no two commits, on the same or on different threads, were
    // given the same sequence.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(REGISTRY_STRESS_PUBLISHERS * REGISTRY_STRESS_COMMITS));
    for (const auto& owner : owners) {
        // 2500 commits from the thread plus the one publish made during setup give 2501.
        EXPECT_EQ(registry->stamp(owner->key), REGISTRY_STRESS_COMMITS + 1);
        // Merged receipts may skip stamps in between, but the last one must have arrived.
        EXPECT_EQ(drained[owner->key], registry->stamp(owner->key)) << owner->key.text();
    }
}

}  // namespace
}  // namespace lorvane::runtime
