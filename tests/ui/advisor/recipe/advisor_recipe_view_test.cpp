// The evidence recipe controls, offscreen, driven with real mouse input: the
// risk buttons, the availability clamp, a source drag and its preview, a
// source switch, the saved choices and the hidden members.
#include "ui/advisor/recipe/advisor_recipe_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/value.h"
#include "engine/estimation/recipe.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/advisor/recipe/source_control_view.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

// With no argument this uses the persisted form of a default-constructed RecipeConfiguration; the
// tests below rely on it giving risk level 3 and level 3 for all three sources.
advisor::AdvisorRecipeModel recipe_test_model(const Value& saved = engine::RecipeConfiguration().persisted()) {
    return advisor::AdvisorRecipeViewModelBuilder::initial(saved);
}

// The spied signals carry the draft as their first argument, wrapped in a QVariant. If the held
// type did not match, value() would return a default-constructed draft instead of failing, so a
// wrong type shows up only in the checks on its fields.
advisor::RecipeDraft recipe_test_draft(const QList<QVariant>& arguments) {
    return arguments.at(0).value<advisor::RecipeDraft>();
}

// The view shown at a page's size, with its controls frame in a shown host.
struct RecipeStage {
    // Adding the controls to the host's layout reparents them to the host, away from the view.
    // They are then made visible directly, because a child that was explicitly hidden stays hidden
    // when its parent is shown. The waits use EXPECT since a fatal ASSERT cannot be used in a
    // constructor.
    explicit RecipeStage(const advisor::AdvisorRecipeModel& model = recipe_test_model()) : view(model) {
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(view.advisor_controls);
        view.advisor_controls->setVisible(true);
        view.resize(1180, 760);
        view.show();
        host.resize(420, 160);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // Declared before the host, so destroyed after it: the host deletes the reparented controls
    // while the view still exists.
    AdvisorRecipeView view;
    QWidget host;
};

// The centre of the slider's handle when it stands at a value.
QPoint recipe_handle_at(QSlider& slider, int value) {
    // The option describes the slider as if it stood at the given value, so the style can place
    // the handle there without the slider moving or emitting anything. The upsideDown flag keeps
    // its default of false, which fits a horizontal, left-to-right slider.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = value;
    option.sliderValue = value;
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
}

// A button's index is its risk level, and each level adds 20% of field health: level 3 reads 60,
// level 2 reads 40. Tracking is off, so dragging the risk slider does not report each value it
// passes.
TEST(AdvisorRecipeView, RiskButtonsCommitOnceAndTheCheckedOneChangesNothing) {
    RecipeStage stage;
    AdvisorRecipeView& view = stage.view;
    ASSERT_TRUE(view.risk_buttons[3]->isChecked());
    EXPECT_EQ(view.risk_value->text(), QStringLiteral("60 · Acceptable"));
    EXPECT_EQ(view.risk->accessibleName(), QStringLiteral("Risk Acceptance"));
    EXPECT_FALSE(view.risk->hasTracking());
    QSignalSpy committed(&view, &AdvisorRecipeView::recipeCommitted);
    QSignalSpy changed(&view, &AdvisorRecipeView::changed);

    QTest::mouseClick(view.risk_buttons[2], Qt::LeftButton);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(recipe_test_draft(committed.at(0)).risk_level, 2);
    EXPECT_EQ(view.risk_value->text(), QStringLiteral("40 · Risky"));
    EXPECT_EQ(view.risk_help->text(),
              QStringLiteral("Minimum field health: 40%. Applied after averaging all opponents in the wheel; opinions "
                             "remain unchanged."));

    // Clicking the button that is already checked must neither commit again nor uncheck it; the
    // loop then confirms that exactly one button is checked.
    QTest::mouseClick(view.risk_buttons[2], Qt::LeftButton);
    EXPECT_EQ(committed.count(), 1);
    EXPECT_TRUE(view.risk_buttons[2]->isChecked());
    int checked = 0;
    for (QPushButton* button : view.risk_buttons) checked += button->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
}

TEST(AdvisorRecipeView, AvailabilityClampsWithoutCommitting) {
    RecipeStage stage;
    AdvisorRecipeView& view = stage.view;
    QSignalSpy committed(&view, &AdvisorRecipeView::recipeCommitted);
    // The single deck has 59% health, which reaches level 2 (40%) but not level 3 (60%). The
    // selected level 3 is therefore lowered to 2, and levels 3 to 5 are disabled.
    const Value rows = Value::list({Value::map({{"deck", "A"}, {"winrate", 0.55}, {"total_health", 0.59}})});
    view.present_availability(advisor::AdvisorRecipeViewModelBuilder::availability(rows, view.risk->value()));

    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(view.risk->value(), 2);
    EXPECT_TRUE(view.risk_buttons[2]->isChecked());
    EXPECT_EQ(view.risk_value->text(), QStringLiteral("40 · Risky"));
    for (int level = 0; level <= 5; ++level) {
        EXPECT_EQ(view.risk_buttons[static_cast<std::size_t>(level)]->isEnabled(), level <= 2) << level;
    }
    // A disabled level's tip says why it cannot be chosen, while an enabled one states its own
    // threshold, here 1 × 20%.
    EXPECT_EQ(view.risk_buttons[3]->toolTip(),
              QStringLiteral("No deck reaches 60% field health against this opponent wheel."));
    EXPECT_EQ(view.risk_buttons[1]->toolTip(), QStringLiteral("Minimum field health: 20%."));

    // The clamp itself was silent, so the next user action has to carry it: switching a source
    // commits a draft holding level 2, not the earlier 3.
    QTest::mouseClick(view.sources[1]->enabled, Qt::LeftButton);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(recipe_test_draft(committed.at(0)).risk_level, 2);
}

TEST(AdvisorRecipeView, DraggingASourcePreviewsAndReleaseCommits) {
    RecipeStage stage;
    AdvisorRecipeView& view = stage.view;
    SourceControlView* personal = view.source("personal_influence");
    ASSERT_EQ(personal, view.sources[2]);
    QSlider* slider = personal->slider;
    ASSERT_EQ(slider->value(), 3);
    QSignalSpy previews(&view, &AdvisorRecipeView::recipePreview);
    QSignalSpy committed(&view, &AdvisorRecipeView::recipeCommitted);

    // Pressing on the centre of the handle grabs it, so the later moves drag it instead of paging
    // the groove.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, recipe_handle_at(*slider, 3));
    std::vector<int> crystal_levels;
    for (int level : {4, 5}) {
        // The move event is built by hand to state that the left button is held. sendEvent
        // delivers it before returning, so the crystal's level can be read right after each step.
        QMouseEvent move(QEvent::MouseMove, recipe_handle_at(*slider, level), slider->mapToGlobal(recipe_handle_at(*slider, level)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        crystal_levels.push_back(personal->crystal->level());
    }
    EXPECT_EQ(crystal_levels, (std::vector<int>{4, 5}));
    EXPECT_EQ(personal->value->text(), QStringLiteral("5× amplification"));
    EXPECT_EQ(committed.count(), 0);
    std::vector<int> previewed;
    for (const QList<QVariant>& arguments : previews) {
        const advisor::RecipeDraft draft = recipe_test_draft(arguments);
        EXPECT_EQ(draft.source_levels[0], 3);
        EXPECT_EQ(draft.source_levels[1], 3);
        // Repeated previews of one level are allowed, so neighbouring duplicates are folded: 4, 4,
        // 5 becomes 4, 5. A jump back to an earlier level would still show.
        if (previewed.empty() || previewed.back() != draft.source_levels[2]) previewed.push_back(draft.source_levels[2]);
    }
    EXPECT_EQ(previewed, (std::vector<int>{4, 5}));

    // Only the release commits, once, with the dragged source at 5 and the other two still at 3.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, recipe_handle_at(*slider, 5));
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(recipe_test_draft(committed.at(0)).source_levels, (std::array<int, 3>{3, 3, 5}));
    EXPECT_EQ(personal->crystal->level(), 5);
}

// The draft keeps the switch and the level apart: switching off clears the enabled flag but leaves
// level 3 in place, so switching on again brings back 3× without the user setting it. Each click
// commits.
TEST(AdvisorRecipeView, SwitchingASourceOffDimsItAndKeepsItsLevel) {
    RecipeStage stage;
    AdvisorRecipeView& view = stage.view;
    SourceControlView* fealt = view.sources[1];
    EXPECT_EQ(fealt->enabled->accessibleName(), QStringLiteral("Use Fealt"));
    EXPECT_EQ(fealt->crystal->accessibleName(), QStringLiteral("Fealt influence crystal"));
    EXPECT_EQ(view.sources[0]->crystal->accessibleName(), QStringLiteral("Global influence crystals"));
    EXPECT_EQ(view.sources[0]->crystal->colors().size(), 3U);
    QSignalSpy committed(&view, &AdvisorRecipeView::recipeCommitted);

    QTest::mouseClick(fealt->enabled, Qt::LeftButton);
    EXPECT_FALSE(fealt->crystal->active());
    EXPECT_FALSE(fealt->slider->isEnabled());
    EXPECT_EQ(fealt->value->text(), QStringLiteral("Disabled · excluded from voting"));
    ASSERT_EQ(committed.count(), 1);
    const advisor::RecipeDraft draft = recipe_test_draft(committed.at(0));
    EXPECT_EQ(draft.enabled_sources, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(draft.source_levels, (std::array<int, 3>{3, 3, 3}));

    QTest::mouseClick(fealt->enabled, Qt::LeftButton);
    EXPECT_TRUE(fealt->crystal->active());
    EXPECT_EQ(fealt->value->text(), QStringLiteral("3× amplification"));
    EXPECT_EQ(committed.count(), 2);
}

TEST(AdvisorRecipeView, SavedChoicesOutsideTheItemsSelectTheFirst) {
    struct Case {
        const char* profile;
        const char* target;
        QString shown_profile;
        QString shown_target;
        // Kept apart from the shown text because the automatic choice is stored as no target at
        // all, whereas the profile is stored under the text it shows.
        std::optional<std::string> draft_target;
    };
    // The first case has two unknown names, which fall back to the first item of each list; the
    // second has two known names, which must survive unchanged.
    const std::vector<Case> cases{
        {"Nope", "Top 9", QStringLiteral("Adaptiv"), QStringLiteral("Auto · your rank"), std::nullopt},
        {"Conservative", "Top 300", QStringLiteral("Conservative"), QStringLiteral("Top 300"), "Top 300"},
    };
    for (const Case& c : cases) {
        const Value saved = Value::map({{"recency_profile", c.profile}, {"global_target", c.target}});
        AdvisorRecipeView view(recipe_test_model(saved));
        EXPECT_EQ(view.recency->currentText(), c.shown_profile) << c.profile;
        ASSERT_NE(view.global_voting, nullptr);
        EXPECT_TRUE(view.global_voting->isHidden());
        EXPECT_EQ(view.global_voting->target()->currentText(), c.shown_target);
        const advisor::RecipeDraft draft = view.read_draft();
        EXPECT_EQ(draft.recency_profile, c.shown_profile.toStdString());
        EXPECT_EQ(draft.global_target, c.draft_target);
    }
}

TEST(AdvisorRecipeView, TheGlobalCrystalOpensNothingAndRefreshEmits) {
    RecipeStage stage;
    AdvisorRecipeView& view = stage.view;
    // Pending events run first so that windows still being set up or removed do not appear as a
    // difference between the two lists.
    QCoreApplication::processEvents();
    const QWidgetList before = QApplication::topLevelWidgets();
    InfluenceCrystal* crystal = view.sources[0]->crystal;
    QTest::mouseMove(crystal, crystal->rect().center());
    QTest::mouseClick(crystal, Qt::LeftButton, Qt::NoModifier, crystal->rect().center());
    // The wait gives a popup opened by a short timer time to appear. The lists are compared as
    // sets because the order of top-level widgets carries no meaning.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    const QWidgetList after = QApplication::topLevelWidgets();
    EXPECT_EQ(QSet<QWidget*>(after.begin(), after.end()), QSet<QWidget*>(before.begin(), before.end()));
    EXPECT_EQ(crystal->cursor().shape(), Qt::ArrowCursor);

    EXPECT_TRUE(view.refresh->isHidden());
    EXPECT_TRUE(view.feedback->isHidden());
    QSignalSpy refreshes(&view, &AdvisorRecipeView::refreshRequested);
    // click() works on a hidden button as long as it is enabled, so the signal can be tested
    // without showing the button.
    view.refresh->click();
    EXPECT_EQ(refreshes.count(), 1);
    view.present_feedback({"Derazaz delivers"});
    EXPECT_EQ(view.feedback->text(), QStringLiteral("Derazaz delivers"));
}

}  // namespace
}  // namespace lorvane::ui
