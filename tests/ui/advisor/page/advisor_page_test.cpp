// The Advisor page in the real main window, offscreen: the field's personal
// records, the detected Legend 250 and the field's Global snapshot reach the
// page through the window's own stores, and the recommendations the engine
// accepts are what the list shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>

#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "engine/estimation/recipe_state_store.h"
#include "engine/settings/client_settings.h"
#include "features/advisor/controller/advisor_texts.h"
#include "publications/archetype_labels.h"
#include "runtime/versions/versions.h"
#include "store/history/history_snapshot.h"
#include "store/persistent_data.h"
#include "ui/advisor/advisor_hero.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/advisor/recipe/engineer_workshop.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/advisor/recipe/source_control_view.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

using advisor_world::AdvisorWorld;
using advisor_world::settle_until;

// A null label reads as an empty string, so a label that was not made fails the text comparison
// instead of being dereferenced.
std::string advisor_page_test_text(const QLabel* label) { return label != nullptr ? label->text().toStdString() : ""; }

// Both conditions must hold: the status line reads CALCULATION_CURRENT and the page's calculation
// has stopped. The tests poll this through settle_until after triggering further work themselves.
bool advisor_page_up_to_date(const AdvisorPage& page) {
    return page.advisor_calculation_status()->text().toStdString() == advisor::CALCULATION_CURRENT &&
           !page.advisor_calculation()->running();
}

// The window, its page and the first accepted result with Global evidence.
struct AdvisorPageStage {
    // Declaration order matters: the world is built from dir.path(), and members are destroyed in
    // reverse, so the window goes first, then the world, and the directory last.
    test::TempDir dir;
    AdvisorWorld world{dir.path()};
    std::unique_ptr<Window> window;
    // Borrowed from the window: null until the window is made and dangling once it is reset. It
    // must be set before settled_with_global() is called.
    AdvisorPage* page = nullptr;

    std::int64_t seeded = 0;
    // Seeding happens here, before any window exists, so the window made later finds the personal
    // records already in the world's database.
    AdvisorPageStage() { seeded = world.seed_personal(); }
    // A test that needs other inputs than arrive() delivers skips this and fills window and page
    // itself, as the voting group cases do.
    void open() {
        window = world.make();
        page = window->advisor_page();
        AdvisorWorld::arrive(*window);
    }
    // The outcome is returned rather than asserted here, so that callers can ASSERT on it and stop
    // before reading a page that did not settle.
    [[nodiscard]] bool settled_with_global() const {
        return settle_until([this] { return advisor_world::advisor_settled(*page); });
    }
};


// The style changes each widget goes through while the counter listens to
// the whole application; a widget deleted meanwhile is forgotten.
class AdvisorStyleChanges final : public QObject {
public:
    // A filter on the application object sees the events of other objects too, so widgets need not
    // be known beforehand. The application must already exist, and the counter must be made before
    // the window it observes.
    AdvisorStyleChanges() { QCoreApplication::instance()->installEventFilter(this); }
    // Qt ignores the removal of a filter that is no longer installed, so an explicit stop()
    // beforehand does no harm.
    ~AdvisorStyleChanges() override { stop(); }
    void stop() { QCoreApplication::instance()->removeEventFilter(this); }
    // Zero covers two cases: the object had no style change while the counter listened, or the
    // entry belongs to a deleted object that once had the same address.
    [[nodiscard]] int of(const QObject* object) const {
        const auto found = counts_.find(object);
        return found != counts_.end() && found->second.first == object ? found->second.second : 0;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) {
            // A missing entry starts with a null pointer and count 0. A null or outdated pointer
            // differs from the object, so counting restarts: if a deleted widget had 3 changes and
            // a new one gets its address, the new one's first change gives 1, not 4.
            auto& [alive, count] = counts_[object];
            if (alive != object) {
                alive = object;
                count = 0;
            }
            ++count;
        }
        // Returning false lets the event go on to its receiver; the counter only observes.
        return false;
    }

private:
    // Keyed by address, which can be reused after a deletion. The QPointer becomes null when its
    // object dies, which tells a living entry from a leftover.
    std::map<const QObject*, std::pair<QPointer<QObject>, int>> counts_;
};

TEST(AdvisorPageWindow, TheFieldsRecommendationsReachTheList) {
    AdvisorPageStage stage;
    stage.open();
    ASSERT_TRUE(stage.settled_with_global()) << advisor_page_test_text(stage.page->advisor_calculation_status());
    AdvisorPage& page = *stage.page;

    const Value& top = page.top();
    ASSERT_GT(top.size(), 0U) << "refused records: " << stage.world.refusals.size();
    AdvisorRecommendationsView* view = page.advisor_view();
    // Group i is compared with entry i of top() below; equal sizes keep that index valid in both.
    ASSERT_EQ(view->ranking_groups().size(), top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Value& row = top.at(i);
        RecommendationRowView* main = view->ranking_groups()[i]->main();
        EXPECT_EQ(main->title_label()->text().toStdString(),
                  publications::presentation_name(row["deck"].as_string(), main->deck_class()))
            << i;
        // The win rate is a fraction and the label shows a percentage with one decimal: 0.5234
        // becomes 52.34 and then "52.3". The label is searched for this text, so it may hold more
        // than the number.
        const std::string score = QString::number(row["winrate"].as_double() * 100.0, 'f', 1).toStdString();
        EXPECT_NE(main->score_label()->text().toStdString().find(score), std::string::npos)
            << main->score_label()->text().toStdString() << " " << score;
    }
    // isHidden() reports the widget's own state, whereas isVisible() would also depend on whether
    // its ancestors are shown.
    EXPECT_TRUE(view->advisor_empty()->isHidden());
    EXPECT_FALSE(view->advisor_split()->isHidden());
    EXPECT_EQ(advisor_page_test_text(view->recommendation_count()),
              std::to_string(view->ranking_groups().size()) + " recommendations");

    // Applied once per 30 minutes, the displayed factor comes to about 0.5 over the 48 half-hours
    // of a day.
    EXPECT_EQ(advisor_page_test_text(page.recency_values()), "φ 0.985663 / 30 min · last 7 days");
    // rfind with position 0 can match only at the start, so this is a prefix test. The target name
    // after it is left open here and compared in full by the voting group cases.
    EXPECT_EQ(advisor_page_test_text(page.global_hint()).rfind("Global stats v41 ready · Target: ", 0), 0U)
        << advisor_page_test_text(page.global_hint());
    EXPECT_EQ(advisor_page_test_text(page.advisor_patch_status()), advisor::PATCH_STATUS_ALL);

    // Every accepted result saves the recipe without calculating.
    const Value stored = stage.window->store()->cache("matchup_estimation");
    for (const char* key : {"influence", "enabled", "risk_acceptance", "recipe", "global_target", "recency_profile"}) {
        EXPECT_NE(stored.find(key), nullptr) << key;
    }
    // The accepted result read the nine datasets of the Advisor.
    const auto versions = page.result()["_input_versions"].object_as<runtime::DataVersionVector>();
    // The loop below dereferences this pointer, so a null one has to end the test here.
    ASSERT_NE(versions, nullptr);
    std::vector<std::string> datasets;
    for (const runtime::DatasetStamp& stamp : versions->stamps()) datasets.push_back(stamp.key().dataset());
    // Only presence is checked: a further dataset among the stamps would not fail the test.
    for (const char* name :
         {"account", "matches", "exclusions", "fealt", "universe", "advisor", "observer", "settings", "metadata"}) {
        EXPECT_NE(std::find(datasets.begin(), datasets.end(), name), datasets.end()) << name;
    }
}

TEST(AdvisorPageWindow, TheGlobalHintNamesTheDetectedVotingGroup) {
    struct Case {
        const char* name;
        Value rank;  // null: none detected
        const char* hint;
    };
    const std::vector<Case> cases{
        {"no rank", Value(), "Global stats v41 ready · Target: Top 100"},
        {"diamond", Value::map({{"rank", Value("Diamond")}, {"rank_level", Value(3)}}),
         "Global stats v41 ready · Target: Diamond + Legend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, world and window, so a detected rank cannot carry over
        // into the next one.
        AdvisorPageStage stage;
        stage.window = stage.world.make();
        stage.page = stage.window->advisor_page();
        stage.window->deck_resolver().set_registry(advisor_world::world_registry());
        if (!c.rank.is_null()) stage.window->rank_controller().set_detected_rank(c.rank);
        // The snapshot goes in last, so the result with Global evidence awaited below already has
        // the registry and the rank.
        stage.window->set_global_snapshot(advisor_world::field_inputs()["global_snapshot"]);
        ASSERT_TRUE(stage.settled_with_global());
        // The selector follows the detected rank.
        ASSERT_FALSE(stage.page->global_voting()->selected_target().has_value());
        EXPECT_EQ(advisor_page_test_text(stage.page->global_hint()), c.hint);
    }
}

// Results are handed straight to _advisor_calculated(), so the outdated and the failed outcome do
// not depend on the timing of a real calculation.
TEST(AdvisorPageWindow, StaleResultsAreNeverShown) {
    AdvisorPageStage stage;
    stage.open();
    ASSERT_TRUE(stage.settled_with_global());
    AdvisorPage& page = *stage.page;
    const Value earlier = page.result();
    // Comparing the group pointers shows more than equal contents would: the same groups are still
    // in place, not rebuilt ones.
    const std::vector<RecommendationGroup*> groups = page.advisor_view()->ranking_groups();

    // A recipe applied since: not shown, a new submission instead.
    const std::int64_t revision_before = page.advisor_calculation()->revision();
    engine::RecipeConfiguration changed =
        page.recipe_state()->snapshot()->configuration.with_settings({engine::influence_level(2),
                                                                     engine::influence_level(3),
                                                                     engine::influence_level(3)});
    (void)page.recipe_state()->apply(changed);
    page._advisor_calculated(earlier, {});
    EXPECT_GT(page.advisor_calculation()->revision(), revision_before);
    EXPECT_EQ(page.advisor_view()->ranking_groups(), groups);
    ASSERT_TRUE(settle_until([&] { return advisor_page_up_to_date(page); }));

    // An error keeps the rows and names the failure.
    const std::vector<RecommendationGroup*> kept = page.advisor_view()->ranking_groups();
    // A null result with an error text stands for a failed calculation. The labels are read
    // directly afterwards, before the event loop can deliver anything else.
    page._advisor_calculated(Value(), QStringLiteral("boom"));
    EXPECT_EQ(advisor_page_test_text(page.advisor_calculation_status()), advisor::CALCULATION_FAILED);
    EXPECT_EQ(advisor_page_test_text(page.feedback()), "Unable to update recommendations: boom");
    EXPECT_EQ(page.advisor_view()->ranking_groups(), kept);
}

TEST(AdvisorPageWindow, ResultsWaitForTheRecommendationsSection) {
    AdvisorPageStage stage;
    stage.open();
    ASSERT_TRUE(stage.settled_with_global());
    AdvisorPage& page = *stage.page;
    page.sections()->setCurrentIndex(1);
    ASSERT_FALSE(page.advisor_view()->ranking_groups().empty());
    // The QPointer becomes null if the group is deleted. That catches a rebuild whose new groups
    // happen to get the old addresses, which the pointer comparison alone would miss.
    const QPointer<RecommendationGroup> shown = page.advisor_view()->ranking_groups().front();
    const std::vector<RecommendationGroup*> groups = page.advisor_view()->ranking_groups();
    page.calculate();
    // render_pending() belongs to the wait: it shows that a result came in and was held back, not
    // merely that nothing is running.
    ASSERT_TRUE(settle_until([&] { return advisor_world::advisor_settled(page) && page.render_pending(); }));
    EXPECT_EQ(page.advisor_view()->ranking_groups(), groups);
    EXPECT_FALSE(shown.isNull());
    // Opening the recommendations renders the waiting result once.
    page.sections()->setCurrentIndex(0);
    // No event loop runs between the tab change and this check, so the held result has to be
    // rendered during setCurrentIndex() itself.
    EXPECT_FALSE(page.render_pending());
    EXPECT_EQ(page.advisor_view()->ranking_groups().size(), page.top().size());
}

TEST(AdvisorPageWindow, DerivedSourceRequestsAreQueuedOnce) {
    AdvisorPageStage stage;
    stage.open();
    ASSERT_TRUE(stage.settled_with_global());
    AdvisorPage& page = *stage.page;
    QSignalSpy refresh(stage.window.get(), &Window::_derived_source_refresh);
    page._request_derived_sources();
    page._request_derived_sources();
    // The second request falls while the first is still pending and must not emit again.
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_TRUE(page.derived_source_pending());
    ASSERT_TRUE(settle_until([&] { return advisor_page_up_to_date(page) && !page.derived_source_pending(); }));

    // While a current calculation runs nothing more is asked.
    page.calculate();
    // Cleared after calculate(), so that only a signal caused by the request below is counted.
    refresh.clear();
    // The calculation may already have finished here; then the rule does not apply and nothing is
    // checked.
    if (page.advisor_calculation()->running()) {
        page._request_derived_sources();
        EXPECT_EQ(refresh.count(), 0);
    }
    ASSERT_TRUE(settle_until([&] { return advisor_page_up_to_date(page); }));
}

TEST(AdvisorPageWindow, UnusableSettingsFileValuesTakeTheirDefaults) {
    test::TempDir dir;
    AdvisorWorld world(dir.path());
    {
        QSettings file(QString::fromStdString((dir.path() / "advisor_ui.ini").string()), QSettings::IniFormat);
        file.setValue(QStringLiteral("mix_sizes"), QVariantList{0, 900});
        file.setValue(QStringLiteral("budget_filter"), QStringLiteral("dust"));
        file.setValue(QStringLiteral("current_deck"), QStringLiteral("{not json"));
        // The values must be on disk before the window is made, since the page takes its settings
        // from this file.
        file.sync();
    }
    auto window = world.make();
    AdvisorPage* page = window->advisor_page();
    // The stored 0 must come back as 300. The second size is 900 both in the file and in the
    // expectation.
    EXPECT_EQ(page->panel_sizes(), (QList<int>{300, 900}));
    EXPECT_EQ(page->advisor_ui().value(QStringLiteral("budget_filter")).toString(), QStringLiteral("all"));
    EXPECT_FALSE(page->current_tracked_deck().has_value());
    window->close();

    // Read after close(), this shows that the replacement "all" also took the place of "dust" in
    // the file.
    QSettings kept(QString::fromStdString((dir.path() / "advisor_ui.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(kept.value(QStringLiteral("budget_filter")).toString(), QStringLiteral("all"));
}

}  // namespace
}  // namespace lorvane::ui

namespace lorvane::ui {
namespace {

TEST(AdvisorPageWindow, AnEditDebouncesAndClosingStoresItWithoutCalculating) {
    AdvisorPageStage stage;
    stage.open();
    ASSERT_TRUE(stage.settled_with_global());
    AdvisorPage& page = *stage.page;
    EXPECT_EQ(page.advisor_view()->mix_help()->body().toStdString(), advisor::MIX_HELP_BODY);

    // Risk 20 pressed: only the debounce starts; the running result is withdrawn.
    const std::int64_t revision = page.advisor_calculation()->revision();
    QPushButton* twenty = page.advisor_tuning()->risk_buttons[1];
    ASSERT_NE(twenty, nullptr);
    twenty->click();
    // No event loop runs between the click and these checks, so the debounce timer cannot fire in
    // between.
    EXPECT_TRUE(page.recipe_save_pending());
    EXPECT_EQ(advisor_page_test_text(page.advisor_calculation_status()), advisor::CALCULATION_UPDATING);
    EXPECT_NE(stage.window->store()->cache("matchup_estimation")["risk_acceptance"], Value(20));

    // Closing inside the 220 ms stores the edit and starts no calculation
    // (which would announce itself in the feedback line).
    EXPECT_GT(page.advisor_calculation()->revision(), revision);
    const std::string feedback = advisor_page_test_text(page.feedback());
    // If the line already read CALCULATION_BACKGROUND, comparing it before and after closing could
    // not reveal a new calculation.
    ASSERT_NE(feedback, advisor::CALCULATION_BACKGROUND);
    stage.window->close();
    EXPECT_FALSE(page.recipe_save_pending());
    EXPECT_EQ(advisor_page_test_text(page.feedback()), feedback);
    // The window is destroyed before the database is opened again; the page reference must not be
    // used from here on.
    stage.window.reset();
    // A separate manager reads the value from the database, so it cannot come from the closed
    // window's memory.
    store::PersistentDataManager stored(stage.world.database());
    EXPECT_EQ(stored.cache("matchup_estimation")["risk_acceptance"], Value(20));
}

// The page's sections, their scroll areas and the large parts inside them
// are made where they stay: each is styled once, as it is made, and not
// again by a move under another parent. The sheet paints their grounds, so
// none of them fills its background from the palette.
TEST(AdvisorPageWindow, EveryPartOfThePageIsStyledWhereItIsMadeAndOnlyOnce) {
    test::TempDir dir;
    AdvisorWorld world{dir.path()};
    // Made before the window, so that the style changes during construction are counted. No inputs
    // are delivered to the window here, which keeps redraws of results out of the counts.
    AdvisorStyleChanges changes;
    const std::unique_ptr<Window> window = world.make();
    changes.stop();
    AdvisorPage& page = *window->advisor_page();
    AdvisorRecommendationsView* view = page.advisor_view();
    AdvisorRecipeView* tuning = page.advisor_tuning();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(tuning, nullptr);
    // A scroll area's own sheet, set once it is made, styles it once more.
    for (QScrollArea* sheeted : {page.recommendations_scroll(), static_cast<QScrollArea*>(view->rankings())}) {
        ASSERT_NE(sheeted, nullptr);
        EXPECT_LE(changes.of(sheeted), 2) << sheeted->objectName().toStdString();
    }
    const std::vector<std::pair<const char*, QWidget*>> parts{
        {"tuning scroll", page.tuning_scroll()},
        {"recommendations view", view},
        {"hero", view->advisor_hero()},
        {"split", view->advisor_split()},
        {"mix panel", view->mix_panel()},
        {"empty journal", view->advisor_empty()},
        {"recipe view", tuning},
        {"workshop", tuning->workshop},
        {"first source", tuning->sources[0]},
        {"last source", tuning->sources.back()},
    };
    for (const auto& [name, widget] : parts) {
        ASSERT_NE(widget, nullptr) << name;
        // Exactly one is required: 0 would mean the part was not styled while the window was made,
        // 2 that something, such as a move to another parent, styled it again.
        EXPECT_EQ(changes.of(widget), 1) << name;
    }
    // QScrollArea::setWidget() moves a widget under the viewport unless it is already there, so
    // parts made as children of the viewport avoid that move.
    EXPECT_EQ(view->parentWidget(), page.recommendations_scroll()->viewport());
    EXPECT_EQ(tuning->parentWidget(), page.tuning_scroll()->viewport());
    // QScrollArea::setWidget() switches autoFillBackground on for its widget, so it has to be off
    // again after that call.
    for (QWidget* ground : std::initializer_list<QWidget*>{view, view->mix_panel(), tuning}) {
        EXPECT_FALSE(ground->autoFillBackground()) << ground->objectName().toStdString();
    }
}

}  // namespace
}  // namespace lorvane::ui
