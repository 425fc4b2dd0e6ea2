// The Advisor page in the real main window whose account and public servers
// are HTTPS servers on loopback: the field's statistics publication loaded
// through "app.load_global", loads the window refuses or that fail, a
// publication without usable views, stale history, a passed Global deadline,
// a risk level the field cannot reach, and the Tournament Lab's evidence.
#include <gtest/gtest.h>

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/published/published_runtime.h"
#include "account/published/published_stats_provider.h"
#include "contract/clock.h"
#include "account/published/stats_artifact_decoder.h"
#include "base/json.h"
#include "engine/estimation/recipe_state_store.h"
#include "engine/support/real_meta.h"
#include "features/advisor/controller/advisor_texts.h"
#include "features/observer/observer_sample.h"
#include "features/shell/job_runner.h"
#include "runtime/job_lane.h"
#include "store/database/snapshot_repository.h"
#include "store/persistent_data.h"
#include "support/published_runtime.h"
#include "support/store_records.h"
#include "support/offline_card_data.h"
#include "tracking/rank/rank_window.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/core/command_bridge.h"
#include "ui/core/jobs.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/served_window.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_options.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

using advisor_world::settle_until;

constexpr const char* ADVISOR_SERVED_STATS_PATH = "/artifacts/universes/7/stats/public/versions/41.json.gz";

Value advisor_served_with(const Value& map, std::vector<Value::Entry> changes) {
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : map.as_map()) {
        const bool replaced = std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == key; });
        if (!replaced) entries.emplace_back(key, value);
    }
    for (auto& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

std::string advisor_served_text(const QLabel* label) { return label != nullptr ? label->text().toStdString() : ""; }

// Holds the window's account lane with a real job until released: started
// on the lane itself, or through the window's job runner, whose completion
// drains the refresh queue as the window's own background work does.
struct AdvisorServedLaneHold {
    std::promise<void> release;
    bool released = false;

    explicit AdvisorServedLaneHold(Window& window, bool through_runner = false) {
        std::shared_future<void> held = release.get_future().share();
        auto work = [held]() -> Value {
            held.wait();
            return Value();
        };
        if (through_runner) {
            EXPECT_TRUE(window.job_runner().run(std::move(work), [](Value) {}));
        } else {
            EXPECT_EQ(window.jobs().start(std::move(work), [](Value, std::string) {}), runtime::JobStart::accepted);
        }
    }
    void let_go() {
        if (!released) release.set_value();
        released = true;
    }
    ~AdvisorServedLaneHold() { let_go(); }
    AdvisorServedLaneHold(const AdvisorServedLaneHold&) = delete;
    AdvisorServedLaneHold& operator=(const AdvisorServedLaneHold&) = delete;
};

// The window's status line and the Global hint each time the "advisor"
// channel changes (a submission among them).
struct AdvisorServedTexts {
    std::string status;
    std::string hint;
    friend bool operator==(const AdvisorServedTexts&, const AdvisorServedTexts&) = default;
};

struct AdvisorServedStage {
    test::TempDir profile;
    ServedWindowServers servers;
    // Shared with the clock functions: the window's workers may read it
    // after the stage is gone.
    std::shared_ptr<std::atomic<double>> clock =
        std::make_shared<std::atomic<double>>(static_cast<double>(test::REAL_META_NOW));
    advisor_world::AdvisorWorld field{profile.path()};
    test::PublishedRuntime runtime = test::PublishedRuntime::from_card_list(
        test::shared_fixture("cards/build-240397/cards.collectible.json"), 7, "u-7", "35.2");
    Value artifact = test::real_meta_artifact();
    std::unique_ptr<Window> window;
    AdvisorPage* page = nullptr;
    QObject watcher;
    std::vector<AdvisorServedTexts> seen;

    AdvisorServedStage() {
        field.api = servers.account_api(clock_function());
        servers.point(profile.path());
        publish(artifact);
        const Value raw = advisor_served_with(test::observer_sample_raw(), {{"total", Value(1234)}});
        const Value observer = test::observer_answer(servers.objects, "/obs/7", raw);
        servers.account.route("GET", "/observer",
                              test::Answer{.body = write_json(observer, JsonFormat::compact()),
                                           .content_type = "application/json"});
        (void)field.seed_personal();
    }
    ~AdvisorServedStage() {
        if (window) window->close();
        window.reset();
    }
    AdvisorServedStage(const AdvisorServedStage&) = delete;
    AdvisorServedStage& operator=(const AdvisorServedStage&) = delete;

    [[nodiscard]] std::function<double()> clock_function() {
        return [clock = clock] { return clock->load(); };
    }
    void publish(const Value& publication) {
        runtime.set_stats(41, publication);
        runtime.serve(servers.public_server);
    }

    // The window as the start-up road hands it over, Legend 250 detected,
    // its first Observer load delivered and the account lane free.
    void open(const std::function<void(Window&)>& before_rank = {}) {
        WindowOptions options;
        options.card_data = test::offline_card_data();
        options.api = servers.api_options(clock_function());
        options.wall_clock = clock_function();
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        window = std::make_unique<Window>(
            field.api,
            Value::map({{"id", Value(advisor_world::ADVISOR_WORLD_USER)}, {"battle_tag", Value("Wanderer#1001")}}),
            profile.path(), nullptr, nullptr, std::move(options));
        page = window->advisor_page();
        QObject::connect(page->advisor_calculation(), &LatestCalculation::statusChanged, &watcher, [this] {
            seen.push_back({advisor_served_text(window->status()), advisor_served_text(page->global_hint())});
        });
        if (before_rank) before_rank(*window);
        window->rank_controller().set_detected_rank(
            Value::map({{"rank", Value("Legend")}, {"legend_rank", Value(250)}}));
        ASSERT_TRUE(wait_first_observer_load(*window));
    }
    void load_global() { (void)window->commands().bridge()->invoke("app.load_global", {}); }
    [[nodiscard]] bool lane_idle() const {
        return settle_until([this] { return !window->jobs().busy() && !window->jobs().running(); }, 30000);
    }
    [[nodiscard]] bool settled_with_global() const {
        return settle_until([this] { return advisor_world::advisor_settled(*page); });
    }
    [[nodiscard]] bool up_to_date() const {
        return settle_until([this] {
            return advisor_served_text(page->advisor_calculation_status()) == advisor::CALCULATION_CURRENT &&
                   !page->advisor_calculation()->running();
        });
    }
    [[nodiscard]] std::size_t stats_requests() const {
        std::size_t count = 0;
        for (const auto& request : servers.public_server.requests()) count += request.target == ADVISOR_SERVED_STATS_PATH;
        return count;
    }
    [[nodiscard]] bool saw(const std::string& status, const std::string& hint) const {
        return std::find(seen.begin(), seen.end(), AdvisorServedTexts{status, hint}) != seen.end();
    }
};

TEST(AdvisorServedWindow, GlobalLoadsTheServedPublicationAndCalculates) {
    AdvisorServedStage stage;
    stage.open();
    AdvisorPage& page = *stage.page;
    stage.load_global();
    ASSERT_TRUE(stage.settled_with_global()) << advisor_served_text(page.advisor_calculation_status());
    ASSERT_EQ(stage.stats_requests(), 1U);

    // The decoded snapshot is the window's, dated by the window's clock, and
    // stored as the Global cascade.
    const Value snapshot = stage.window->global_snapshot();
    ASSERT_TRUE(snapshot.is_map());
    EXPECT_EQ(snapshot["data_version"], Value(41));
    EXPECT_EQ(snapshot["fetched_at"].as_double(), static_cast<double>(test::REAL_META_NOW));
    EXPECT_EQ(stage.window->store()->cache(std::string(store::GLOBAL_CASCADE)), snapshot);

    // The load's texts stood in the status line and the hint when the
    // calculation was submitted.
    const advisor::GlobalLoadTexts texts = advisor::global_load_texts(snapshot);
    EXPECT_EQ(texts.status, "Global data v41 loaded from versioned server artifacts");
    const std::size_t views = snapshot["views"].size();
    ASSERT_GT(views, 0U);
    EXPECT_EQ(texts.hint, "Global v41: " + std::to_string(views) +
                              " views loaded, 0 unavailable · Legend · immutable R2 artifacts");
    EXPECT_TRUE(stage.saw(texts.status, texts.hint));
    EXPECT_EQ(advisor_served_text(stage.window->status()), texts.status);

    // The accepted result rests on that publication.
    EXPECT_EQ(advisor_served_text(page.global_hint()), "Global stats v41 ready · Target: Top 300");
    EXPECT_EQ(page.result()["_input_model"]["global_data"]["data_version"], Value(41));
    ASSERT_GT(page.top().size(), 0U);
    EXPECT_EQ(page.advisor_view()->ranking_groups().size(), page.top().size());
}

// A detected rank of another rank context empties a Global snapshot without
// voting data and loads the publication again for the new context.
TEST(AdvisorServedWindow, ADetectedRankOfAnotherContextLoadsTheGlobalPublicationAgain) {
    AdvisorServedStage stage;
    stage.open();
    ASSERT_TRUE(stage.lane_idle());
    ASSERT_EQ(stage.stats_requests(), 0U);
    stage.window->rank_controller().apply_detected_rank(Value::map(
        {{"rank", Value("Diamond")}, {"rank_level", Value(5)}, {"legend_rank", Value()}, {"label", Value("Diamond 5")}}));
    ASSERT_TRUE(settle_until([&] { return stage.stats_requests() == 1U; }, 30000));
    ASSERT_TRUE(stage.settled_with_global()) << advisor_served_text(stage.page->advisor_calculation_status());
    EXPECT_EQ(stage.window->global_snapshot()["data_version"], Value(41));
    EXPECT_EQ(advisor_served_text(stage.window->status()), "Global data v41 loaded from versioned server artifacts");
}

// A rank read while the account lane is busy (an upload, the public sync)
// loads the publication for the new context once the lane is free.
TEST(AdvisorServedWindow, ADetectedRankWhileTheLaneIsBusyLoadsTheGlobalPublicationOnceItIsFree) {
    AdvisorServedStage stage;
    stage.open();
    ASSERT_TRUE(stage.lane_idle());
    ASSERT_EQ(stage.stats_requests(), 0U);
    {
        AdvisorServedLaneHold hold(*stage.window, true);
        stage.window->rank_controller().apply_detected_rank(Value::map({{"rank", Value("Diamond")},
                                                                        {"rank_level", Value(5)},
                                                                        {"legend_rank", Value()},
                                                                        {"label", Value("Diamond 5")}}));
        ASSERT_TRUE(settle_until(
            [&] {
                const std::vector<std::string> keys = stage.window->scheduled_refreshes();
                return std::find(keys.begin(), keys.end(), "global") != keys.end();
            },
            30000));
        EXPECT_EQ(stage.stats_requests(), 0U);
    }
    ASSERT_TRUE(settle_until([&] { return stage.stats_requests() == 1U; }, 30000));
    ASSERT_TRUE(stage.settled_with_global()) << advisor_served_text(stage.page->advisor_calculation_status());
    const Value snapshot = stage.window->global_snapshot();
    EXPECT_EQ(snapshot["data_version"], Value(41));
    EXPECT_EQ(snapshot["context"], stage.window->rank_controller().estimation_context());
    EXPECT_EQ(advisor_served_text(stage.window->status()), "Global data v41 loaded from versioned server artifacts");
}

TEST(AdvisorServedWindow, RefusedAndFailedGlobalLoadsChangeOnlyTheStatusLine) {
    struct Case {
        const char* name;
        std::function<void(AdvisorServedStage&)> serve;
        // The status line's text, or none when the load never started.
        std::optional<std::string> status;
    };
    const std::vector<Case> cases = {
        {"held lane", nullptr, std::nullopt},
        {"universe mismatch",
         [](AdvisorServedStage& stage) {
             stage.publish(advisor_served_with(stage.artifact, {{"universe_id", Value(8)}}));
         },
         std::string(account::STATS_POINTER_UNIVERSE_MISMATCH)},
        {"classifier mismatch",
         [](AdvisorServedStage& stage) {
             stage.publish(stage.artifact);
             stage.runtime.set_manifest_member(
                 "stats", advisor_served_with(stage.runtime.manifest()["stats"], {{"classifier_version", Value(11)}}));
             stage.runtime.serve(stage.servers.public_server);
         },
         std::string(account::STATS_POINTER_CLASSIFIER_MISMATCH)},
        {"transport error",
         [](AdvisorServedStage& stage) {
             stage.servers.public_server.route("GET", ADVISOR_SERVED_STATS_PATH, test::Answer{.status = 503});
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdvisorServedStage stage;
        if (c.serve) c.serve(stage);
        stage.open();
        ASSERT_TRUE(stage.up_to_date());
        AdvisorPage& page = *stage.page;
        const Value before = stage.window->global_snapshot();
        const Value cascade = stage.window->store()->cache(std::string(store::GLOBAL_CASCADE));
        const std::string status = advisor_served_text(stage.window->status());
        const std::string hint = advisor_served_text(page.global_hint());
        const std::size_t public_requests = stage.servers.public_server.request_count();

        if (!c.serve) {
            AdvisorServedLaneHold hold(*stage.window);
            stage.load_global();
            EXPECT_EQ(stage.servers.public_server.request_count(), public_requests);
            hold.let_go();
            ASSERT_TRUE(stage.lane_idle());
            EXPECT_EQ(advisor_served_text(stage.window->status()), status);
        } else {
            stage.load_global();
            ASSERT_TRUE(settle_until([&] { return stage.servers.public_server.request_count() > public_requests; }));
            ASSERT_TRUE(stage.lane_idle());
            const std::string shown = advisor_served_text(stage.window->status());
            if (c.status) {
                EXPECT_EQ(shown, *c.status);
            } else {
                EXPECT_NE(shown, status);
                EXPECT_FALSE(shown.empty());
            }
        }
        // Neither the snapshot nor its stored copy changed.
        EXPECT_EQ(stage.window->global_snapshot(), before);
        EXPECT_EQ(stage.window->store()->cache(std::string(store::GLOBAL_CASCADE)), cascade);
        EXPECT_EQ(advisor_served_text(page.global_hint()), hint);
        if (c.serve) {
            EXPECT_GE(stage.stats_requests(), 1U);
        } else {
            EXPECT_EQ(stage.stats_requests(), 0U);
        }
    }
}

TEST(AdvisorServedWindow, APublicationWithoutViewsNamesItsErrorAndStillCalculates) {
    AdvisorServedStage stage;
    stage.publish(advisor_served_with(stage.artifact, {{"windows", Value::list({})}}));
    stage.open();
    ASSERT_TRUE(stage.up_to_date());
    AdvisorPage& page = *stage.page;
    const std::int64_t revision = page.advisor_calculation()->revision();
    stage.load_global();
    ASSERT_TRUE(settle_until([&] { return page.advisor_calculation()->revision() > revision; }));
    ASSERT_TRUE(stage.up_to_date());

    const std::string refused(account::NO_COMPATIBLE_VIEWS);
    EXPECT_TRUE(stage.saw(refused, refused));
    // The publication became the snapshot all the same, without views.
    const Value snapshot = stage.window->global_snapshot();
    EXPECT_EQ(snapshot["views"].size(), 0U);
    EXPECT_EQ(snapshot["errors"].at(0)["error"], Value(refused));
    EXPECT_EQ(advisor_served_text(stage.window->status()), refused);
}

TEST(AdvisorServedWindow, StaleHistoryAndPassedDeadlinesAreNeverShown) {
    AdvisorServedStage stage;
    stage.open();
    AdvisorPage& page = *stage.page;
    stage.load_global();
    ASSERT_TRUE(stage.settled_with_global());

    // One more record saved: the earlier result is not shown, the local
    // refresh is queued (behind a held lane), and once it runs the page
    // shows a result of the new history.
    {
        const Value earlier = page.result();
        const std::vector<RecommendationGroup*> groups = page.advisor_view()->ranking_groups();
        AdvisorServedLaneHold hold(*stage.window);
        ASSERT_EQ(stage.window->store()->save_imported_many(std::vector<Value>{test::write_loop_record(1)}), 1);
        page._advisor_calculated(earlier, {});
        EXPECT_EQ(page.advisor_view()->ranking_groups(), groups);
        const std::vector<std::string> queued = stage.window->scheduled_refreshes();
        EXPECT_NE(std::find(queued.begin(), queued.end(), "local-state"), queued.end());
        hold.let_go();
        ASSERT_TRUE(stage.lane_idle());
        stage.window->_drain_scheduled_refreshes();
        ASSERT_TRUE(stage.settled_with_global());
        EXPECT_NE(page.result()["_history_stamp"], earlier["_history_stamp"]);
    }

    // The Global deadline passes: the result is not shown and the new
    // submission, with the snapshot more than an hour old, has no deadline.
    const Value earlier = page.result();
    ASSERT_TRUE(earlier["_valid_until"].is_number());
    EXPECT_EQ(earlier["_valid_until"].as_double(), static_cast<double>(test::REAL_META_NOW) + 3600.0);
    const std::vector<RecommendationGroup*> groups = page.advisor_view()->ranking_groups();
    const std::int64_t revision = page.advisor_calculation()->revision();
    stage.clock->store(static_cast<double>(test::REAL_META_NOW) + 4000.0);
    page._advisor_calculated(earlier, {});
    EXPECT_EQ(page.advisor_view()->ranking_groups(), groups);
    EXPECT_GT(page.advisor_calculation()->revision(), revision);
    const std::optional<runtime::CalculationContext> latest = page.advisor_calculation()->latest_context();
    ASSERT_TRUE(latest.has_value());
    EXPECT_FALSE(latest->valid_until().has_value());
    // The snapshot, now more than an hour old, no longer feeds the result.
    ASSERT_TRUE(stage.up_to_date());
    EXPECT_TRUE(page.result()["_valid_until"].is_null());
    EXPECT_EQ(page.result()["_input_model"]["global_data"].size(), 0U);
}

TEST(AdvisorServedWindow, ARiskTheFieldCannotReachSettlesAtTheHighestReachable) {
    AdvisorServedStage stage;
    QPushButton* hundred = nullptr;
    std::unique_ptr<QSignalSpy> commits;
    // The served publication is the window's before any result is shown,
    // and "100" is pressed before a result told the controls what the
    // field allows.
    stage.open([&](Window& window) {
        window.rank_controller().set_detected_rank(
            Value::map({{"rank", Value("Legend")}, {"legend_rank", Value(250)}}));
        const auto client = account::Api::create(stage.servers.public_server.url(""), "",
                                                  stage.servers.api_options(stage.clock_function()));
        window.set_global_snapshot(
            account::PublishedStatsProvider(client, contract::TimeBucketClock(stage.clock_function()))
                .fetch(window.estimation_context(), "ALL", "Standard"));
        AdvisorRecipeView* tuning = window.advisor_page()->advisor_tuning();
        hundred = tuning->risk_buttons[5];
        ASSERT_NE(hundred, nullptr);
        ASSERT_TRUE(hundred->isEnabled());
        commits = std::make_unique<QSignalSpy>(tuning, &AdvisorRecipeView::recipeCommitted);
        hundred->click();
    });
    ASSERT_TRUE(commits);
    ASSERT_EQ(commits->count(), 1);
    AdvisorPage& page = *stage.page;
    ASSERT_TRUE(stage.settled_with_global());

    const Value& available = page.result()["available_risk"];
    ASSERT_TRUE(available.is_int());
    const int reachable = std::clamp(static_cast<int>(available.as_int() / 20), 0, 5);
    ASSERT_LT(reachable, 5) << "the field allows every level";
    // The control stands at the highest reachable level without a commit of
    // its own; the stored and applied recipe hold it, and the shown result
    // was calculated with that recipe.
    EXPECT_EQ(page.advisor_tuning()->risk->value(), reachable);
    EXPECT_FALSE(hundred->isEnabled());
    EXPECT_EQ(commits->count(), 1);
    EXPECT_EQ(stage.window->store()->cache("matchup_estimation")["risk_acceptance"], Value(reachable * 20));
    const auto applied = page.recipe_state()->snapshot();
    EXPECT_EQ(applied->configuration.risk_acceptance(), reachable * 20);
    EXPECT_EQ(page.result()["_recipe_revision"], Value(applied->revision));
    EXPECT_EQ(page.result()["risk_acceptance"], Value(reachable * 20));
}

TEST(AdvisorServedWindow, TheTournamentLabAsksForFreshEvidenceOnlyWhenTheResultIsStale) {
    AdvisorServedStage stage;
    stage.open();
    AdvisorPage& page = *stage.page;
    stage.load_global();
    ASSERT_TRUE(stage.settled_with_global());
    ASSERT_NE(stage.window->tournament_lab(), nullptr);
    auto queued_evidence = [&] {
        const std::vector<std::string> queued = stage.window->scheduled_refreshes();
        return std::count(queued.begin(), queued.end(), "tournament-evidence");
    };

    AdvisorServedLaneHold hold(*stage.window);
    // The current result's matrix is usable: nothing more is asked.
    page._refresh_tournament();
    EXPECT_EQ(queued_evidence(), 0);
    // Pending evidence shows the catalog alone and asks nothing either.
    page.set_tournament_evidence_pending(true);
    page._refresh_tournament();
    EXPECT_EQ(queued_evidence(), 0);
    page.set_tournament_evidence_pending(false);

    // A record committed since the result: its matrix cannot be joined any
    // more, so the Advisor is asked to calculate again, once.
    ASSERT_EQ(stage.window->store()->save_imported_many(std::vector<Value>{test::write_loop_record(2)}), 1);
    page._refresh_tournament();
    page._refresh_tournament();
    EXPECT_EQ(queued_evidence(), 1);
    const Value earlier = page.result();
    hold.let_go();
    ASSERT_TRUE(stage.lane_idle());
    stage.window->_drain_scheduled_refreshes();
    ASSERT_TRUE(settle_until([&] { return queued_evidence() == 0 && stage.window->scheduled_refreshes().empty(); }));
    ASSERT_TRUE(stage.settled_with_global());
    EXPECT_NE(page.result()["_history_stamp"], earlier["_history_stamp"]);
}

}  // namespace
}  // namespace lorvane::ui
