// The recipe store on the real dataset version registry. The concurrency
// test runs a writer and reading threads; run it under ThreadSanitizer as
// well (-DLORVANE_SANITIZE=thread).
#include "engine/estimation/recipe_state_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/error.h"
#include "runtime/versions/snapshot_leases.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

using runtime::DatasetVersionRegistry;

// Drives the store that holds the current recipe and announces changes through the dataset version
// registry. A changed configuration becomes a new snapshot whose revision equals the registry's
// "settings" stamp, and an equal one returns the existing snapshot and wakes nobody. Further tests
// cover single ownership of the dataset, leases that tie a snapshot to its version, and readers
// running against a writer. The helper here builds valid recipes that differ in risk and profile.
RecipeConfiguration recipe(std::int64_t risk, const char* profile = "Balanced") {
    RecipeInputs inputs;
    inputs.risk_acceptance = risk;
    inputs.recency_profile = profile;
    inputs.global_target = "Top 1000";
    inputs.enabled = Value::list({true, false, true});
    return RecipeConfiguration::build(inputs);
}

// The order of the members matters: the constructor hands the registry to the store, so the
// registry must be declared, and thus initialised, first. The callback captures this object, which
// therefore has to stay at its address while subscribed.
struct Watched {
    Watched() : store(std::nullopt, registry) {
        subscription = registry->watch([this] { wakes.fetch_add(1); }, {"settings"});
    }
    // The stamps of "settings" the subscription received since the last call.
    std::vector<std::int64_t> received() {
        // Taking a receipt drains it, so a later call returns just the newer stamps. With nothing
        // pending the list is empty.
        std::vector<std::int64_t> stamps;
        if (auto receipt = subscription->take()) {
            for (const auto& event : receipt->events()) stamps.push_back(event.new_stamp());
        }
        return stamps;
    }
    std::int64_t stamp() const { return registry->stamp("settings"); }

    std::shared_ptr<DatasetVersionRegistry> registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    RecipeStateStore store;
    std::atomic<int> wakes{0};
    std::shared_ptr<runtime::VersionSubscription> subscription;
};

TEST(RecipeStateStore, PublishesOnlyChanges) {
    Watched w;
    const auto initial = w.store.snapshot();
    EXPECT_EQ(initial->revision, 0);
    EXPECT_EQ(initial->configuration, RecipeConfiguration());
    EXPECT_EQ(w.stamp(), 0);
    // The default configuration again changes nothing.
    EXPECT_EQ(w.store.apply(RecipeConfiguration()), initial);

    const auto first = w.store.apply(recipe(20));
    const auto second = w.store.apply(recipe(20));
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(first->revision, w.stamp());
    EXPECT_EQ(second, first);
    EXPECT_EQ(w.store.snapshot(), first);
    // Two calls but one change, hence one wake and one event with stamp 1.
    EXPECT_EQ(w.wakes.load(), 1);
    EXPECT_EQ(w.received(), std::vector<std::int64_t>{1});

    // A configuration the recipe refuses never reaches the store.
    RecipeInputs refused;
    refused.risk_acceptance = 50;
    // build() throws while the argument is being evaluated, so apply() is not entered and the
    // snapshot and stamp stay as they were.
    EXPECT_THROW(w.store.apply(RecipeConfiguration::build(refused)), ValueError);
    EXPECT_EQ(w.store.snapshot(), first);
    EXPECT_EQ(w.stamp(), 1);

    // New settings keep flags, risk, target and profile.
    const StatsBlendSettings settings{InfluenceLevel::VERY_HIGH, InfluenceLevel::LOW, InfluenceLevel::HIGH};
    const auto changed = w.store.set_settings(settings);
    EXPECT_EQ(changed->revision, 2);
    EXPECT_EQ(changed->revision, w.stamp());
    EXPECT_EQ(changed->configuration.settings(), settings);
    EXPECT_EQ(changed->configuration, recipe(20).with_settings(settings));
    EXPECT_EQ(changed->configuration.enabled_sources(), (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(changed->configuration.risk_acceptance(), 20);
    EXPECT_EQ(changed->configuration.global_target(), "Top 1000");
    EXPECT_EQ(changed->configuration.recency_profile(), "Balanced");
    // Repeating the same settings must follow the same rule as apply(). The checks below would
    // otherwise see a stamp 3 and a third wake.
    EXPECT_EQ(w.store.set_settings(settings), changed);
    EXPECT_EQ(w.received(), std::vector<std::int64_t>{2});
    EXPECT_EQ(w.wakes.load(), 2);
}

TEST(RecipeStateStore, OwnershipAndLeases) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    RecipeStateStore store(recipe(80), registry);
    // A configuration given at construction is the starting state, not a change, so the revision
    // stays 0.
    EXPECT_EQ(store.snapshot()->configuration, recipe(80));
    EXPECT_EQ(store.snapshot()->revision, 0);
    // The first store claimed "settings" when it was built, so a second one on the same registry
    // must fail in its constructor.
    lorvane::test::expect_error<ValueError>([&] { RecipeStateStore second(std::nullopt, registry); },
                                   "Dataset already has an owner: settings");
    lorvane::test::expect_error<ValueError>([&] { RecipeStateStore second(std::nullopt, registry); },
                                   std::string(runtime::DATASET_ALREADY_OWNED) + std::string(SETTINGS_DATASET));
    // A store without a registry has a private one.
    RecipeStateStore own;
    EXPECT_NE(own.versions(), nullptr);
    EXPECT_NE(own.versions(), registry);
    EXPECT_EQ(own.versions()->stamp("settings"), 0);

    // The provider reads the store through this reader, so a lease can hold both the snapshot and
    // the version it belongs to; the checks below require the two to match.
    const runtime::SnapshotLeaseProvider leases(registry, {{"settings", store.lease_reader()}});
    const auto published = store.apply(recipe(40, "Adaptiv"));
    const runtime::SnapshotLease lease = leases.capture({"settings"});
    EXPECT_EQ(lease.versions().revision("settings"), published->revision);
    EXPECT_EQ(lease.versions().revision("settings"), registry->stamp("settings"));
    EXPECT_EQ(lease.source("settings").object_as<RecipeSnapshot>(), published);
    (void)store.apply(recipe(60));
    // The lease was taken at stamp 1 and the apply above moved the registry to 2. The lease keeps
    // its old version and can be recognised as outdated.
    EXPECT_FALSE(registry->is_current(lease.versions()));
}

TEST(RecipeStateStore, ReadersSeeWholeSnapshots) {
    Watched w;
    // The two recipes differ in both risk and profile, so a snapshot mixing parts of them would
    // equal neither.
    const RecipeConfiguration a = recipe(0, "Adaptiv");
    const RecipeConfiguration b = recipe(100, "Conservative");
    constexpr int APPLIES = 1000;
    constexpr int READERS = 3;
    std::atomic<bool> writing{true};
    std::atomic<int> faults{0};
    std::atomic<std::int64_t> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < READERS; ++r) {
        readers.emplace_back([&] {
            std::int64_t last = 0;
            // At least one read after the writer finished.
            for (bool more = true; more;) {
                // The flag must be read before the snapshot. Once it reads false the writer is
                // done, so the snapshot taken next has to be the final one. Read the other way
                // round, a reader could leave the loop with an older revision and fail the check
                // after it.
                more = writing.load();
                const auto snapshot = w.store.snapshot();
                // The n-th apply publishes revision n: a at odd, b at even revisions.
                const RecipeConfiguration& expected =
                    snapshot->revision == 0 ? RecipeConfiguration() : snapshot->revision % 2 == 1 ? a : b;
                if (snapshot->configuration != expected) faults.fetch_add(1);
                // Seeing the same revision twice is fine; going back to a smaller one is a fault.
                if (snapshot->revision < last) faults.fetch_add(1);
                last = snapshot->revision;
                reads.fetch_add(1);
            }
            if (last != APPLIES) faults.fetch_add(1);
        });
    }
    std::thread writer([&] {
        // Alternating makes each apply a real change, so 1000 calls give 1000 revisions. n = 0
        // publishes a as revision 1, and n = 999 publishes b as revision 1000.
        for (int n = 0; n < APPLIES; ++n) (void)w.store.apply(n % 2 == 0 ? a : b);
        writing.store(false);
    });
    writer.join();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GE(reads.load(), READERS);
    EXPECT_EQ(w.stamp(), APPLIES);
    EXPECT_EQ(w.store.snapshot()->revision, APPLIES);
    EXPECT_EQ(w.store.snapshot()->configuration, b);
}

}  // namespace
}  // namespace lorvane::engine
