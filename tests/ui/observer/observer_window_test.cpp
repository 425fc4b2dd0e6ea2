// The window glue of the Spy Reports page through a test port over real
// stores, the real account lane and the real Api against loopback servers:
// the third Advisor section, opening it, a loaded artifact, a failed load,
// a load while the lane is busy and a load that outlives its account scope.
#include "ui/observer/observer_window.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/api_test_kit.h"
#include "features/observer/observer_page_logic.h"
#include "features/observer/observer_sample.h"
#include "support/published_runtime.h"
#include "ui/core/jobs.h"
#include "ui/observer/observer_page_world.h"
#include "ui/observer/observer_view.h"

namespace lorvane::ui {
namespace {

using account::test_kit::ApiWorld;
using account::test_kit::json_text;
using account::test_kit::with;

// Drives build_premium, show_spy_reports and load_premium through a port whose tab widget, job
// lane and status text the tests can read back. The fixture builds the page into the port's tabs;
// the loading tests then script the answer for /observer, start a load and spin the event loop
// until the lane is idle before checking results. A load runs through the port's Jobs, whose scope
// check compares the scope counter with its value at the start, so changing the counter makes a
// running load stale.
class SpyWindowTestPort final : public ObserverWindowPort {
public:
    explicit SpyWindowTestPort(SpyControllerWorld& world, std::shared_ptr<account::Api> api)
        : world_(world), api_(std::move(api)) {
        // Two placeholder tabs take indexes 0 and 1, so the page added by build_premium must land
        // at index 2.
        sections.addTab(new QWidget(&sections), QStringLiteral("Recommendations"));
        sections.addTab(new QWidget(&sections), QStringLiteral("Evidence Alchemy"));
    }

    ObserverControllerOptions observer_options() override {
        ObserverControllerOptions options = world_.options();
        // Replaces the engine of the world's options with a new one on each call; the other
        // options stay as the world set them.
        options.query_engine = std::make_shared<observer::ObserverQueryEngine>(4, 12);
        return options;
    }
    [[nodiscard]] QTabWidget* advisor_pages() const override { return &sections; }
    void open_advisor_section(int section) override {
        sections.setCurrentIndex(section);
        opened = section;
    }
    [[nodiscard]] bool jobs_busy() const override { return jobs.busy(); }
    [[nodiscard]] std::shared_ptr<account::Api> observer_api() const override { return api_; }
    // A job that ends with an error never reaches the completion, so a load has to hand its
    // failure back inside the value for the page to show it.
    bool run_job(std::function<Value()> operation, std::function<void(Value)> completion) override {
        return jobs.run(std::move(operation), [completion = std::move(completion)](Value value, std::string error) {
            if (error.empty()) completion(std::move(value));
        });
    }
    void calculate() override { ++calculations; }
    void show_status(const QString& text) override { status = text; }

    // Mutable because advisor_pages() is const yet hands out a non-const pointer.
    mutable QTabWidget sections;
    // Declared before jobs, so it is still alive while the lane is destroyed.
    int scope = 0;
    // The outer function copies the counter and the inner one compares that copy with the live
    // value: a job started at 0 is stale once scope is 1.
    Jobs jobs{nullptr, false, nullptr, "observer-load", [this]() -> std::optional<runtime::JobLane::ScopeCheck> {
                  const int started = scope;
                  return runtime::JobLane::ScopeCheck([this, started] { return scope == started; });
              }};
    // Stays empty until a section is opened through the port, which the current tab index alone
    // could not show.
    std::optional<int> opened;
    int calculations = 0;
    QString status;

private:
    SpyControllerWorld& world_;
    std::shared_ptr<account::Api> api_;
};

class SpyWindow : public ::testing::Test, protected ApiWorld {
protected:
    void SetUp() override {
        // Patch and version supply the "31.2" and "v7" that the loading test expects in the page's
        // status line.
        raw = with(test::observer_sample_raw(), {{"total", Value(1234)}, {"patch", Value("31.2")}, {"version", Value(7)}});
        page = build_premium(port);
        ASSERT_NE(page, nullptr);
    }
    void answer(const Value& body, int status = 200) {
        account.route("GET", "/observer", test::Answer{.status = status, .body = json_text(body)});
    }
    // Waiting runs the event loop, so completions due on this thread can be delivered; false means
    // the lane was still occupied after 20 seconds.
    bool idle() {
        return QTest::qWaitFor([&] { return !port.jobs.busy() && !port.jobs.running(); }, 20000);
    }

    // The port is built from world and api and keeps a reference to world, so both must be
    // declared before it.
    SpyControllerWorld world;
    std::shared_ptr<account::Api> api = account_api();
    SpyWindowTestPort port{world, api};
    Value raw;
    // Not owned by the fixture: the page is a tab of port.sections and is destroyed with it.
    ObserverView* page = nullptr;
};

TEST_F(SpyWindow, IsTheThirdAdvisorSectionAndOpens) {
    EXPECT_EQ(port.sections.count(), 3);
    EXPECT_EQ(port.sections.tabText(2), QStringLiteral("Spy Reports"));
    EXPECT_EQ(port.sections.widget(2), page);
    show_spy_reports(port);
    EXPECT_EQ(port.opened, 2);
    EXPECT_EQ(port.sections.currentIndex(), 2);
}

TEST_F(SpyWindow, LoadsTheArtifact) {
    answer(test::observer_answer(store, "/obs/7", raw));
    // The client counts the encounters of the rows it decodes.
    const Value decoded = api->get_observer();
    ASSERT_TRUE(decoded["total"].is_int());
    // Guards the comma check below, since a total of 999 or less has no thousands separator.
    ASSERT_GT(decoded["total"].as_int(), 999);
    load_premium(port, page);
    ASSERT_TRUE(idle());
    EXPECT_EQ(port.status, QString::fromStdString(observer::observations_loaded_status(decoded)));
    EXPECT_TRUE(port.status.contains(QLatin1Char(',')));
    EXPECT_EQ(page->status->text(), QStringLiteral("Patch 31.2 \u00b7 publication v7"));
    EXPECT_EQ(port.calculations, 1);
    EXPECT_EQ(page->state().dataset_revision, 1);
    EXPECT_TRUE(page->artifact().is_map() && page->artifact().size() > 0);
}

TEST_F(SpyWindow, AFailedLoadEmptiesTheArtifact) {
    answer(Value::map({{"error", Value("down")}}), 500);
    // The same failing call is made directly first, so the test compares texts without fixing
    // their wording.
    std::string expected;
    try {
        (void)api->get_observer();
    } catch (const std::exception& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    load_premium(port, page);
    ASSERT_TRUE(idle());
    EXPECT_EQ(page->status->text(), QString::fromStdString(expected));
    EXPECT_EQ(port.status, QString::fromStdString(expected));
    EXPECT_EQ(page->artifact(), Value::map({}));
    // A failed load still recalculates, now over the empty artifact.
    EXPECT_EQ(port.calculations, 1);
}

TEST_F(SpyWindow, BusyLanesAndStaleScopesApplyNothing) {
    answer(test::observer_answer(store, "/obs/7", raw));
    load_premium(port, page);
    // No event loop turn separates the two calls, so the first load still holds the lane and the
    // second sends no request.
    load_premium(port, page);
    ASSERT_TRUE(idle());
    EXPECT_EQ(account.request_count(), 1U);
    EXPECT_EQ(port.calculations, 1);

    load_premium(port, page);
    // The load has already started with scope 0, so its request still reaches the server and the
    // count becomes 2, but its result is dropped: calculations and revision stay at 1.
    ++port.scope;
    ASSERT_TRUE(idle());
    EXPECT_EQ(account.request_count(), 2U);
    EXPECT_EQ(port.calculations, 1);
    EXPECT_EQ(page->state().dataset_revision, 1);
}

}  // namespace
}  // namespace lorvane::ui
