/*
 * Drives a rank window controller without a window. The fixture wires real rank, region and
 * account stores to a recording port, a capture view set by hand and an event loop whose time the
 * test advances. A test changes the view or the scenario, calls the controller and lets the loop
 * run until the read's answer is delivered. It then looks at the stores and at the recorded calls,
 * each of which carries the state the stores had at that moment. Calling make() comes first, since
 * the controller does not exist before it.
 */
#pragma once

// The rank window controller's test rig: a recording window port over the
// real client settings, a settable capture view, a real account store in a
// temporary profile and the built reader helper answering from scenarios.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "engine/settings/client_settings.h"
#include "runtime/calculation/operation_state.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "support/reader_package.h"
#include "tracking/rank/rank_window.h"
#include "tracking/rank/standard_rank_read.h"

namespace lorvane::tracking::test_kit {

using namespace std::chrono_literals;

// The getters return the public fields as they are now, so a test moves the controller into
// another game, queue or folder by assigning to them.
class SettableView final : public CaptureView {
public:
    [[nodiscard]] capture::GameReadState current_game() const override { return game; }
    [[nodiscard]] std::string queue_token() const override { return queue; }
    [[nodiscard]] std::optional<std::filesystem::path> log_dir() const override { return folder; }
    [[nodiscard]] std::uint64_t bridge_serial() const override { return serial; }

    capture::GameReadState game;
    std::string queue;
    // The folder and the serial both go into the read scope, so changing either makes answers to
    // earlier requests stale.
    std::optional<std::filesystem::path> folder = std::filesystem::path("/logs/Hearthstone_2023_05_15_14_00_00");
    std::uint64_t serial = 1;
};

// One port call and what the stores held at that moment.
struct PortCall {
    std::string name;
    std::string argument;
    std::string rank;  // the rank store's payload as JSON, "null" without one
    std::size_t queue_ranks = 0;
    // Read from the settings and not from the call's argument, so it tells whether the save had
    // already happened.
    std::string saved_region;
    // Lets a test check that the port is called on the loop's thread and not on the reader's
    // worker.
    std::thread::id thread;
};

// Stands in for the window. Setters store the value first and record second, and saving the region
// goes to the real settings, so a recorded call shows the state after its own effect.
class RecordingPort final : public RankWindowPort {
public:
    RecordingPort(store::PersistentDataManager& store, const RankStateStore& ranks, const RankBook& book)
        : cache_(engine::settings_cache(store)), settings_(*cache_), ranks_(ranks), book_(book) {}

    [[nodiscard]] bool window_open() const override { return open; }
    void set_rank_status(const std::string& text) override {
        rank_status = text;
        record("set_rank_status", text);
    }
    void set_advisor_rank_status(const std::string& text) override {
        advisor_status = text;
        record("set_advisor_rank_status", text);
    }
    [[nodiscard]] Value global_snapshot() const override { return global; }
    void set_global_snapshot(const Value& snapshot) override {
        global = snapshot;
        record("set_global_snapshot", write_json(snapshot, JsonFormat::compact()));
    }
    void reset_global_attempt() override { record("reset_global_attempt", ""); }
    void calculate() override { record("calculate", ""); }
    void load_global() override { record("load_global", ""); }
    void bind_fealt_region(const std::string& region) override { record("bind_fealt_region", region); }
    void refresh_follow_table() override { record("refresh_follow_table", ""); }
    void select_timeline_region(const std::string& region) override { record("select_timeline_region", region); }
    void set_collection_region(const std::string& region) override { record("set_collection_region", region); }
    void set_observer_region(const std::string& region) override { record("set_observer_region", region); }
    [[nodiscard]] std::string saved_active_region() const override { return settings_.active_region(); }
    void save_active_region(const std::string& region) override {
        (void)settings_.save_active_region(Value(region));
        record("save_active_region", region);
    }

    [[nodiscard]] int count(std::string_view name) const {
        int n = 0;
        for (const PortCall& call : calls) n += call.name == name ? 1 : 0;
        return n;
    }
    // Lets a test note the number of calls, act, and then look at just the names that came after.
    [[nodiscard]] std::vector<std::string> names_from(std::size_t first) const {
        std::vector<std::string> names;
        for (std::size_t i = first; i < calls.size(); ++i) names.push_back(calls[i].name);
        return names;
    }

    bool open = true;
    Value global = Value::map({});
    std::string rank_status;
    std::string advisor_status;
    std::vector<PortCall> calls;

private:
    // Takes the state of the rank store, the book and the settings at the moment of the call.
    // Comparing two neighbouring records shows whether a store was emptied before or after a given
    // step.
    void record(std::string name, std::string argument) {
        const auto snapshot = ranks_.read();
        calls.push_back({std::move(name), std::move(argument),
                         snapshot ? write_json(snapshot->payload(), JsonFormat::compact()) : "null",
                         book_.queue_ranks.size(), settings_.active_region(), std::this_thread::get_id()});
    }

    // Must be declared before settings_, which is built from it; members are initialised in
    // declaration order.
    std::unique_ptr<engine::SettingsCache> cache_;
    engine::ClientSettingsRepository settings_;
    // References into stores owned by the fixture, which therefore have to outlive this port.
    const RankStateStore& ranks_;
    const RankBook& book_;
};

// The member order below matters in both directions: the directory is created before the store
// inside it, the port after the store, ranks and book it refers to, and the controller, being
// last, is destroyed first.
class RankWindowRig : public testing::Test {
protected:
    RankWindowRig()
        : package(LORVANE_READER_PATH),
          gateway(std::make_shared<NativeReaderGateway>(package.environment())),
          loop(std::make_shared<test::ManualEventLoop>()),
          store(std::make_shared<store::PersistentDataManager>(dir.path() / "account" / "matches.sqlite3")),
          book(std::make_shared<RankBook>()),
          ranks(std::make_shared<RankStateStore>()),
          regions(std::make_shared<RegionStateStore>()),
          view(std::make_shared<SettableView>()),
          operations(std::make_shared<runtime::OperationStateStore>()),
          port(*store, *ranks, *book) {
        package.answer(test::rank_scenario(24));  // Gold 7 in EU
        // The region the answers carry, so that they keep the scope.
        port.save_active_region("EU");
        // Drops the record of the setup's own save, so that tests count from zero.
        port.calls.clear();
    }

    // A read may still be on its worker when a test ends. Closing stops further deliveries, and
    // the wait keeps the fixture's members alive until the reader has returned.
    ~RankWindowRig() override {
        if (controller) controller->close();
        while (controller && controller->rank_jobs()->running()) std::this_thread::sleep_for(5ms);
    }

    // The controller with the helper as its reader (or the given one), the
    // saved region made active.
    void make(RankReader reader = {}) {
        if (!reader) {
            // The reader runs on a worker thread, so it captures shared pointers and a locator by
            // value and not the fixture.
            reader = [gateway = gateway, locator = NativeReaderExecutableLocator("darwin", package.package()),
                      reads = reads] {
                reads->fetch_add(1);
                return read_standard_rank(*gateway, locator, 12.0);
            };
        }
        // The controller asks for the time through a function reading wall, so changing that field
        // ages earlier observations at once, independently of the loop's timers.
        controller = std::make_unique<RankWindowController>(port, loop, store, book, ranks, regions, view, operations,
                                                            std::move(reader), [this] { return wall; });
        controller->restore_active_region();
    }

    // Covers the time until the answer has been handled on the loop, which is why settle() runs
    // the loop and does not just sleep.
    [[nodiscard]] bool busy() const { return controller->rank_jobs()->busy(); }
    void settle() { ASSERT_TRUE(loop->run_until([&] { return !busy(); })) << "the read did not come back"; }
    // A menu read answered with the scenario.
    void menu_read(const std::string& scenario, bool quiet = false) {
        package.answer(scenario);
        controller->refresh_rank({}, quiet);
        // Without this check a refused request would pass settle() at once, and the test would
        // look at old state.
        ASSERT_TRUE(busy());
        settle();
    }
    // Starts the game in the view alone; the controller is told separately through capture_started
    // when a test needs it.
    void game(std::string key) {
        view->game.key = std::move(key);
        view->game.completed = false;
    }

    test::TempDir dir;
    test::ReaderPackage package;
    std::shared_ptr<NativeReaderGateway> gateway;
    std::shared_ptr<test::ManualEventLoop> loop;
    std::shared_ptr<store::PersistentDataManager> store;
    std::shared_ptr<RankBook> book;
    std::shared_ptr<RankStateStore> ranks;
    std::shared_ptr<RegionStateStore> regions;
    std::shared_ptr<SettableView> view;
    std::shared_ptr<runtime::OperationStateStore> operations;
    // Atomic and shared, because the worker increments it while the test thread reads it.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    double wall = 1'800'000'000.0;
    RecordingPort port;
    std::unique_ptr<RankWindowController> controller;
};

}  // namespace lorvane::tracking::test_kit
