// The Spy Reports page in the real main window whose account server is an
// HTTPS server on loopback answering "/observer" with a ticket to object
// storage: the load the window queues when it opens, "app.load_premium"
// through the bridge, and a commit that leaves the page's inputs stale.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "account/published/published_artifact_state.h"
#include "base/json.h"
#include "features/observer/observer_page_logic.h"
#include "features/observer/observer_sample.h"
#include "support/published_runtime.h"
#include "support/offline_card_data.h"
#include "ui/core/command_bridge.h"
#include "ui/core/jobs.h"
#include "ui/core/latest_calculation.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/served_window.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_options.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

Value spy_served_with(const Value& map, std::vector<Value::Entry> changes) {
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : map.as_map()) {
        bool replaced = false;
        for (const auto& change : changes) replaced = replaced || change.first == key;
        if (!replaced) entries.emplace_back(key, value);
    }
    for (auto& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

std::size_t spy_served_observer_requests(const test::LoopbackServer& server) {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.target == "/observer";
    return count;
}

TEST(WindowSpyReportsServed, LoadsTheServedArtifactAndRecalculatesOnceOnAStaleCommit) {
    test::TempDir profile;
    ServedWindowServers servers;
    // Shared with the clock function: the window's workers may read it after
    // this test's frame is gone.
    const auto clock = std::make_shared<std::atomic<double>>(1'800'000'000.0);
    auto read_clock = [clock] { return clock->load(); };
    const Value raw = spy_served_with(test::observer_sample_raw(),
                                      {{"total", Value(1234)}, {"patch", Value("31.2")}, {"version", Value(7)}});
    servers.account.route("GET", "/observer",
                          test::Answer{.body = write_json(test::observer_answer(servers.objects, "/obs/7", raw),
                                                          JsonFormat::compact()),
                                       .content_type = "application/json"});
    servers.point(profile.path());
    const std::shared_ptr<account::Api> api = servers.account_api(read_clock);

    WindowOptions options;

    options.card_data = test::offline_card_data();
    options.api = servers.api_options(read_clock);
    options.wall_clock = read_clock;
    options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
    auto window = std::make_unique<Window>(api, user_record(5), profile.path(), nullptr, nullptr, std::move(options));
    ObserverView* page = window->observer_page();
    ASSERT_NE(page, nullptr);

    // The load queued at opening applies the served artifact.
    ASSERT_TRUE(wait_first_observer_load(*window));
    ASSERT_EQ(spy_served_observer_requests(servers.account), 1U);
    const Value decoded = api->get_observer();
    ASSERT_GT(decoded["total"].as_int(), 999);
    EXPECT_EQ(window->status()->text().toStdString(), observer::observations_loaded_status(decoded));
    EXPECT_TRUE(window->status()->text().contains(QLatin1Char(',')));
    EXPECT_EQ(page->status->text(), QStringLiteral("Patch 31.2 \u00b7 publication v7"));
    EXPECT_EQ(page->state().dataset_revision, 1);
    EXPECT_EQ(page->artifact()["total"], decoded["total"]);

    // "app.load_premium" through the bridge loads it again.
    const std::size_t requests = spy_served_observer_requests(servers.account);
    (void)window->commands().bridge()->invoke("app.load_premium", {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->state().dataset_revision == 2 && !window->jobs().busy() && !window->jobs().running(); },
        20000));
    EXPECT_EQ(spy_served_observer_requests(servers.account), requests + 1);
    LatestCalculation* channel = page->state().observer_calculation;
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !channel->running(); }, 20000));

    // A commit from elsewhere that leaves the page's inputs stale: the page
    // calculates once over the committed artifact.
    QSignalSpy delivered(channel, &LatestCalculation::ready);
    const std::int64_t revision = channel->revision();
    window->publication_state().commit(
        account::PublicationCommit{.observer = spy_served_with(page->artifact(), {{"total", Value(999)}})});
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.count() > 0 && !channel->running(); }, 20000));
    EXPECT_EQ(delivered.count(), 1);
    EXPECT_GT(channel->revision(), revision);
    EXPECT_TRUE(delivered.at(0).at(1).toString().isEmpty());

    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state().closed; }, 10000));
}

}  // namespace
}  // namespace lorvane::ui
