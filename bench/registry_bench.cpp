// The dataset version registry's hot paths: publishes of one dataset with the
// application's 15 keys registered and 3 subscriptions (goal: at least 100,000
// per second on one thread), and scope_state() reads with and without 4
// publishing threads (goal: with publishers at least half the rate without,
// since a read never waits for a commit).
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/domain_changes.h"
#include "runtime/versions/published_value.h"

namespace {

using namespace lorvane;
using namespace lorvane::runtime;

// Times publishing and scope reads on a registry populated like the application's. An Owner
// registers one dataset, and its publish() passes the registry the key and a callback that
// installs a value prepared beforehand, so building a Value is not timed. Application binds the
// scope, registers the owners and then subscribes. Each benchmark function makes its own
// Application, so no versions carry over from one run to the next.
struct Owner {
    Owner(DatasetVersionRegistry& registry, const std::string& dataset, std::optional<std::string> partition = {})
        : registry(registry), key(registry.register_dataset(dataset, id, partition)) {}

    void publish(const std::shared_ptr<const Value>& prepared) {
        (void)registry.publish({key}, [&](const std::vector<DatasetStamp>&) { value.install(prepared); });
    }

    DatasetVersionRegistry& registry;
    // Must stay declared before key: members are initialised in declaration order, and registering
    // the key passes this id.
    const std::string id = uuid4();
    DatasetKey key;
    PublishedValue<Value> value;
};

// The application's datasets: 15 keys, owned_collection with two regions.
struct Application {
    Application() {
        (void)registry.bind_scope({.session_epoch = 1, .account_id = std::optional<std::string>("7"),
                                   .session_owner_id = uuid4(), .region_scope = "EU"});
        for (const char* dataset : {"account", "metadata", "catalog_editions", "matches", "exclusions", "universe",
                                    "stats", "classifier", "advisor", "observer", "rank", "settings", "fealt"}) {
            owners.push_back(std::make_unique<Owner>(registry, dataset));
        }
        owners.push_back(std::make_unique<Owner>(registry, "owned_collection", "EU"));
        owners.push_back(std::make_unique<Owner>(registry, "owned_collection", "US"));
        const DomainChangeRouter router(APPLICATION_DEPENDENCIES());
        // The three callbacks are empty, so the timings hold none of a consumer's own work.
        subscriptions.push_back(registry.watch([] {}, router.sources(), router.scope_fields()));
        subscriptions.push_back(registry.watch([] {}, {"matches"}, {"region_scope"}));
        subscriptions.push_back(registry.watch([] {}, {"stats", "classifier"}));
    }

    // Returns the first match, so "owned_collection" gives the EU owner, which is registered
    // before the US one. An unknown name throws.
    Owner& owner(const std::string& dataset) {
        for (auto& owner : owners) {
            if (owner->key.dataset() == dataset) return *owner;
        }
        throw std::logic_error(dataset);
    }

    // Declared first so that it is built before the owners and destroyed after them, since each
    // owner keeps a reference to it.
    DatasetVersionRegistry registry{"/profiles/bench"};
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::shared_ptr<VersionSubscription>> subscriptions;
};

void BM_PublishOneDataset(benchmark::State& state) {
    Application app;
    Owner& matches = app.owner("matches");
    const auto prepared = std::make_shared<const Value>(Value::map({{"records", 120}}));
    std::int64_t n = 0;
    for (auto _ : state) {
        matches.publish(prepared);
        // A consumer drains now and then, as the GUI thread would.
        if ((++n & 1023) == 0) {
            // Reached on every 1,024th publish (n = 1024, 2048 and so on). The drain runs inside
            // the timed loop, so its cost is spread over those publishes.
            for (const auto& subscription : app.subscriptions) benchmark::DoNotOptimize(subscription->take());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishOneDataset);

void BM_ScopeStateReads(benchmark::State& state) {
    Application app;
    const auto prepared = std::make_shared<const Value>(Value(1));
    std::atomic<bool> stop{false};
    std::vector<std::thread> publishers;
    const char* datasets[] = {"matches", "stats", "rank", "fealt"};
    for (int i = 0; i < state.range(0); ++i) {
        publishers.emplace_back([&, i] {
            pthread_setname_np(pthread_self(), "bench-publish");
            try {
                // With four publishers each thread has a dataset and an Owner of its own; a fifth
                // would share "matches" with the first.
                Owner& owner = app.owner(datasets[i % 4]);
                while (!stop.load(std::memory_order_relaxed)) owner.publish(prepared);
            } catch (...) {
            }
        });
    }
    for (auto _ : state) benchmark::DoNotOptimize(app.registry.scope_state());
    // Each publisher finishes the publish it is in, then sees the flag. The joins must come before
    // the function returns, because the threads use app, prepared and stop by reference.
    stop.store(true);
    for (auto& thread : publishers) thread.join();
    state.SetItemsProcessed(state.iterations());
}
// The argument is the number of publishers, 0 being the baseline. Wall-clock time is used because
// the main thread's CPU time would leave out any time it spends blocked.
BENCHMARK(BM_ScopeStateReads)->Arg(0)->Arg(4)->UseRealTime();

}  // namespace
