// The Spy Reports controller on real stores: artifacts, revisions and the
// calculations they start, graph changes that reuse the shown model,
// dropped and held results, errors, saved preferences, closing and the one
// version authority.
#include "ui/observer/observer_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <vector>

#include "account/published/published_artifact_state.h"
#include "account/session/account_state_store.h"
#include "base/error.h"
#include "contract/timestamps.h"
#include "engine/settings/client_settings.h"
#include "features/observer/observer_page_logic.h"
#include "features/observer/observer_query_engine.h"
#include "features/observer/observer_sample.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/value_metatype.h"
#include "ui/observer/observer_line_timeline.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_page_world.h"
#include "ui/observer/rank_voyage_map.h"

namespace lorvane::ui {
namespace {

// Runs an observer page and its controller end to end: artifacts enter through set_artifact or the
// world's publication, calculations run on the controller's channel, and results come back through
// the event loop into the page's state, table and summary. Tests therefore call settled() before
// they look at a new model, and compare builds() before and after to tell a reused model from a
// fresh calculation. A hidden page holds its result or error until it is shown, and a closed page
// ignores later input. The closing tests at the end work on a refused gate and on a page that has
// no options.
class SpyController : public ::testing::Test {
protected:
    void SetUp() override {
        page = create_observer_page(nullptr, world.options());
        page->resize(1400, 800);
        // The sample's rows carry regions; Europe has observations.
        page->set_region(Value("EU"));
        controller = observer_controller(page);
        ASSERT_NE(controller, nullptr);
    }
    // The page has no parent, so it is deleted by hand. This runs before the members are
    // destroyed, so the world's stores outlive the page; closing the page doesn't delete it, and
    // tests may still read its state afterwards.
    void TearDown() override { delete page; }

    void show_page() {
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    }
    // Waits (bounded) until the channel is idle and a model for the current
    // revision and controls is on screen.
    bool settled() {
        // An idle channel alone proves nothing, because the old model may still be on screen. The
        // model must also match the current revision and query, so a call straight after a change
        // doesn't pass on the previous result. The wait runs the event loop, and gives false after
        // 20 seconds.
        return QTest::qWaitFor(
            [&] {
                const auto& shown = page->state().view_model;
                return !controller->channel()->running() && shown &&
                       observer::accepts_result(*shown, page->state().dataset_revision, page->query());
            },
            20000);
    }
    // A running total since the world was made, so tests take it before a change and compare the
    // difference.
    std::int64_t builds() const { return world.engine->model_builds(); }

    SpyControllerWorld world;
    ObserverView* page = nullptr;
    ObserverController* controller = nullptr;
};

TEST_F(SpyController, ArtifactsRaiseTheRevisionAndCalculate) {
    show_page();
    EXPECT_TRUE(page->status->text().isEmpty());
    const std::int64_t before = world.observer_stamp();
    const Value artifact = spy_controller_artifact();
    page->set_artifact(artifact);
    EXPECT_EQ(page->status->text(), QStringLiteral("Patch 31.2 \u00b7 publication v7"));
    EXPECT_EQ(page->state().dataset_revision, 1);
    // The stamp counts published versions and the dataset revision counts what the page was given.
    // Both rise here; the second call below raises only the revision.
    EXPECT_EQ(world.observer_stamp(), before + 1);
    // set_artifact returns before the result is in, so there is no model until the event loop has
    // run.
    EXPECT_FALSE(page->state().view_model);
    ASSERT_TRUE(settled());
    EXPECT_GT(page->table->rowCount(), 0);
    const auto first_builds = builds();

    // The same artifact again: no new version, a new revision and calculation.
    page->set_artifact(artifact);
    EXPECT_EQ(world.observer_stamp(), before + 1);
    EXPECT_EQ(page->state().dataset_revision, 2);
    ASSERT_TRUE(settled());
    // The model's scope is the dataset revision it was calculated for, which is how a result for
    // an older revision can be told apart.
    EXPECT_EQ(page->state().view_model->scope, 2);
    EXPECT_GT(builds(), first_builds);

    page->set_artifact(spy_controller_artifact(false));
    EXPECT_EQ(page->status->text(), QStringLiteral("Patch \u2014 \u00b7 publication v\u2014"));
}

TEST_F(SpyController, GraphChangesReuseTheModelAndFiltersCalculate) {
    show_page();
    page->set_artifact(spy_controller_artifact());
    ASSERT_TRUE(settled());
    const auto shown = page->state().view_model;
    ASSERT_TRUE(shown->layers && !shown->layers->empty());

    // Metric only, then a shown layer's archetype: no calculation.
    std::int64_t start = builds();
    page->metric_combo->setCurrentIndex(0);
    EXPECT_EQ(page->chart->metric(), "count");
    // Looks for the first visible row that also has a layer in the chart. The !keyed test keeps
    // that first match while the loops run on to their end.
    std::optional<std::size_t> keyed;
    for (std::size_t i = 0; i < page->state().visible_rows.size(); ++i) {
        const auto key = page->state().visible_rows[i].key();
        for (const auto& layer : *shown->layers) {
            if (layer.key == key && !keyed) keyed = i;
        }
    }
    ASSERT_TRUE(keyed.has_value());
    // Row i sits at index i + 1 of the drop-down, so row 0 is chosen with index 1; index 0 is used
    // below to drop the choice.
    page->archetype->setCurrentIndex(static_cast<int>(*keyed) + 1);
    // Gives posted events a turn, so a calculation queued by the change would be seen by the two
    // checks that follow.
    QTest::qWait(0);
    EXPECT_FALSE(controller->channel()->running());
    EXPECT_EQ(builds(), start);
    EXPECT_EQ(page->chart->selected_key(), page->state().visible_rows[*keyed].key());
    page->archetype->setCurrentIndex(0);

    // The period: saved, then one calculation.
    page->duration->setCurrentIndex(1);
    // Read without waiting: the preference must already be in the cache when the index change
    // returns, before the calculation has finished.
    const Value saved = world.manager.cache(observer::SPY_PREFERENCES_KEY);
    EXPECT_EQ(saved["duration"], Value(259200));
    ASSERT_TRUE(settled());
    // start still dates from before the metric change, so exactly one build also proves that
    // choosing and resetting the archetype built nothing.
    EXPECT_EQ(builds(), start + 1);

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // Each entry changes one control that alters the query, and each must cost exactly one build.
    // The entries run in order on the same page, so earlier filters stay set while later ones are
    // applied.
    const std::vector<Change> changes{
        {"rank", [&] { page->rank_map->zone(4)->click(); }},
        {"class", [&] { page->classes->setCurrentIndex(1); }},
        {"tag", [&] { page->identification->setCurrentIndex(1); }},
        {"region", [&] { page->set_region(Value("US")); }},
        {"resolution", [&] { page->resolution->setCurrentIndex(1); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        start = builds();
        change.apply();
        ASSERT_TRUE(settled());
        EXPECT_EQ(builds(), start + 1);
    }
}

TEST_F(SpyController, DropsStaleResultsAndHoldsHiddenOnes) {
    show_page();
    page->set_artifact(spy_controller_artifact());
    ASSERT_TRUE(settled());
    const auto shown = page->state().view_model;

    // Both results are copies of the shown model with one field changed, so only that field can be
    // the reason for dropping them. Here the revision is 1, so the stale copy has scope 0.
    auto stale = std::make_shared<observer::ObserverViewModel>(*shown);
    stale->scope = page->state().dataset_revision - 1;
    page->query_ready(Value(std::shared_ptr<const Object>(stale)), QString());
    auto other = std::make_shared<observer::ObserverViewModel>(*shown);
    other->query = observer::ObserverQuery::make({.player_class = "MAGE"});
    page->query_ready(Value(std::shared_ptr<const Object>(other)), QString());
    // Compares pointers, not contents: the very same model object must still be shown.
    EXPECT_EQ(page->state().view_model, shown);

    // Hidden: the result is held, then applied on show.
    page->hide();
    page->duration->setCurrentIndex(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().pending_view_model != nullptr; }, 20000));
    EXPECT_EQ(page->state().view_model, shown);
    page->show();
    // No wait after show(): the held model is applied inside the call itself.
    EXPECT_FALSE(page->state().pending_view_model);
    EXPECT_EQ(page->state().view_model->query->duration(), 86400);
}

TEST_F(SpyController, FailedCalculationsShowTheirError) {
    show_page();
    page->set_artifact(spy_controller_artifact());
    ASSERT_TRUE(settled());
    const int rows = page->table->rowCount();
    const QString error = QStringLiteral("Unable to update observations: Invalid observation count");
    // Committed straight to the publication, past set_artifact, so the page learns of it only
    // through the render() that follows.
    world.publication->commit(account::PublicationCommit{.observer = spy_controller_broken_artifact()});
    page->render();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->summary->text() == error; }, 20000));
    EXPECT_TRUE(page->moonlight_stats->text().contains(QStringLiteral("#e4b087")));
    EXPECT_TRUE(page->moonlight_stats->text().contains(QStringLiteral("Invalid observation count")));
    // A failed calculation leaves the earlier rows in the table; only the messages change.
    EXPECT_EQ(page->table->rowCount(), rows);

    // Hidden: the error waits for show (unless show recalculates).
    page->summary->setText(QStringLiteral("before"));
    page->hide();
    page->render();
    // While the page is hidden the error is kept in pending_error, and the marker text set above
    // shows that the summary wasn't touched.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().pending_error.has_value(); }, 20000));
    EXPECT_EQ(page->summary->text(), QStringLiteral("before"));
    page->show();
    // Two outcomes are right: the held error is shown, or show() has started a new calculation and
    // the channel is running.
    EXPECT_TRUE(page->summary->text() == error || controller->channel()->running());
}

TEST(SpyControllerPreferences, RestoresWithoutQueryingOrSaving) {
    SpyControllerWorld world;
    (void)world.settings->save_active_region(Value("US"));
    // Stored before the page is created, because the page reads its preferences while it is being
    // built. The region here is not a known one, so the page falls back to the active region saved
    // above and shows Americas.
    world.settings->save_spy_preferences(
        Value::map({{"region", Value("UNKNOWN")},
                    {"rank", Value::list({Value("diamond"), Value("legend_1001_plus")})},
                    {"disabled", Value::list({Value::list({Value("MAGE"), Value(17), Value("active")})})}}));
    // A copy of the stored value from before the page exists; if restoring the controls saved
    // anything different, the comparison below would fail.
    const Value stored = world.manager.cache(observer::SPY_PREFERENCES_KEY);
    std::unique_ptr<ObserverView> page(create_observer_page(nullptr, world.options()));
    EXPECT_EQ(page->region->currentText(), QStringLiteral("Americas"));
    EXPECT_EQ(page->rank->currentIndex(), 14);
    EXPECT_EQ(page->rank_map->selected_zone(), 1U);
    EXPECT_FALSE(page->all_ranks_button->isChecked());
    auto* line = qobject_cast<ObserverLineTimeline*>(page->chart);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->disabled_keys(), (ObserverLineTimeline::DisabledKeys{{"MAGE", 17, "active"}}));
    EXPECT_EQ(world.manager.cache(observer::SPY_PREFERENCES_KEY), stored);
    EXPECT_FALSE(page->state().view_model);
    EXPECT_EQ(page->state().dataset_revision, 0);
}

TEST_F(SpyController, ClosingStopsEverything) {
    show_page();
    // Without commands registered at the start, the empty list after closing would prove nothing.
    ASSERT_FALSE(controller->commands()->registered().empty());
    page->close();
    EXPECT_TRUE(page->state().closed);
    EXPECT_TRUE(controller->commands()->registered().empty());
    EXPECT_FALSE(world.buffer->peek("observer", true));
    const std::int64_t stamp = world.observer_stamp();
    // After closing, an artifact neither publishes a version nor raises the revision, and a late
    // error doesn't reach the summary.
    page->set_artifact(spy_controller_artifact());
    EXPECT_EQ(world.observer_stamp(), stamp);
    EXPECT_EQ(page->state().dataset_revision, 0);
    page->query_ready(Value(), QStringLiteral("late"));
    EXPECT_FALSE(page->summary->text().contains(QStringLiteral("late")));
}

// The artifact with another encounter count.
Value spy_controller_with_total(const Value& artifact, std::int64_t total) {
    // Copies every entry except the old total and then appends the new one, so the key can't occur
    // twice.
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : artifact.as_map()) {
        if (key != "total") entries.emplace_back(key, value);
    }
    entries.emplace_back("total", Value(total));
    return Value::map(std::move(entries));
}

// The stored body of a cache row as the file holds it, read through a
// connection of its own; empty while there is none.
std::string spy_controller_cache_row(const std::filesystem::path& database, std::string_view key) {
    sqlite3* connection = nullptr;
    std::string body;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to five seconds for a lock, since the application may be writing to the same
        // file.
        sqlite3_busy_timeout(connection, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT body FROM cache WHERE key = ?", -1, &statement, nullptr) ==
            SQLITE_OK) {
            // The view need not end in a null byte, so its length is passed; SQLITE_TRANSIENT
            // makes SQLite take its own copy.
            sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                // A NULL column gives a null pointer and leaves the body empty. The text must be
                // copied before the statement is finalized, which ends its lifetime.
                if (text != nullptr) body = text;
            }
        }
        sqlite3_finalize(statement);
    }
    // Also reached when opening failed, since SQLite may hand out a connection that has to be
    // closed even then.
    sqlite3_close(connection);
    return body;
}

TEST_F(SpyController, ThePeriodIsStoredAsTheFilesJsonText) {
    show_page();
    page->set_artifact(spy_controller_artifact());
    ASSERT_TRUE(settled());
    page->duration->setCurrentIndex(1);
    const std::filesystem::path database = world.places.path() / "matches.sqlite3";
    std::string row;
    // The row may reach the file later than the cache, so it is read again until the text appears.
    // The match is exact: no space after the colon.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = spy_controller_cache_row(database, observer::SPY_PREFERENCES_KEY);
            return row.find("\"duration\":259200") != std::string::npos;
        },
        10000))
        << row;
    ASSERT_TRUE(settled());
}

TEST_F(SpyController, AHeldResultIsCalculatedAgainWhenAnObserverCommitCameBetween) {
    show_page();
    page->set_artifact(spy_controller_artifact());
    ASSERT_TRUE(settled());
    page->hide();
    page->duration->setCurrentIndex(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().pending_view_model != nullptr; }, 20000));
    const auto shown = page->state().view_model;
    const auto held = page->state().pending_view_model;

    // Another artifact committed while hidden: the held result no longer
    // passes the gate, so showing the page calculates instead of applying it.
    const std::int64_t stamp = world.observer_stamp();
    world.publication->commit(account::PublicationCommit{
        .observer = spy_controller_with_total(spy_controller_artifact(), 999)});
    ASSERT_EQ(world.observer_stamp(), stamp + 1);
    const auto before = builds();
    page->show();
    // The old model stays up until the new calculation is done, and the held one is discarded
    // rather than shown for a moment.
    EXPECT_EQ(page->state().view_model, shown);
    EXPECT_FALSE(page->state().pending_view_model);
    ASSERT_TRUE(settled());
    EXPECT_EQ(builds(), before + 1);
    EXPECT_NE(page->state().view_model, held);
    EXPECT_EQ(page->state().view_model->query->duration(), 86400);
}

TEST_F(SpyController, ItsCommandsDoNothingAfterClosing) {
    show_page();
    page->set_artifact(spy_controller_artifact());
    ASSERT_TRUE(settled());
    // The callbacks are fetched before closing, because closing empties the group; they stand for
    // calls already on their way.
    const auto query = controller->commands()->callback("query");
    const auto graph = controller->commands()->callback("graph");
    page->close();
    const auto before = builds();
    const std::int64_t revision = controller->channel()->revision();
    (void)query();
    (void)graph();
    QTest::qWait(0);
    EXPECT_EQ(builds(), before);
    EXPECT_EQ(controller->channel()->revision(), revision);
    EXPECT_FALSE(controller->channel()->running());
    EXPECT_FALSE(world.buffer->peek("observer", true));
}

TEST(SpyControllerAuthority, BuilderNeedsTheSameGate) {
    SpyControllerWorld world;
    auto other = std::make_shared<runtime::CalculationResultGate>(
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/elsewhere"));
    // Tries a missing gate and one built on another registry. All other options stay valid, so
    // only the gate can cause the refusal.
    for (const auto& gate : {std::shared_ptr<runtime::CalculationResultGate>(), other}) {
        ObserverControllerOptions options = world.options();
        options.calculation_gate = gate;
        try {
            ObserverController refused(options);
            // Reached only if the constructor accepts the gate; the catch block then checks the
            // exact message.
            ADD_FAILURE() << "no error";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), "Observer inputs and gate require one version authority");
        }
    }
}

TEST(SpyControllerSynchronous, PageWithoutOptionsShowsAtOnce) {
    ObserverPage page;
    page.set_region(Value("EU"));
    page.set_artifact(spy_controller_artifact());
    // No event loop runs in between: without options the calculation is finished when set_artifact
    // returns.
    ASSERT_TRUE(page.state().view_model);
    EXPECT_EQ(page.state().view_model->scope, 1);
    EXPECT_GT(page.table->rowCount(), 0);
}

}  // namespace
}  // namespace lorvane::ui
