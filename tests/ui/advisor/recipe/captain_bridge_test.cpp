// The captain's bridge offscreen: its scaled layout, the controls' colours,
// the advice rotation and its timer under the motion rules.
#include "ui/advisor/captain_bridge.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "engine/estimation/recipe.h"
#include "features/advisor/geometry/recipe_geometry.h"
#include "support/fixtures.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/widgets/catalog_select.h"
#include "ui/support/application_state.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

struct BridgeStage {
    BridgeStage()
        : recipe(advisor::AdvisorRecipeViewModelBuilder::initial(engine::RecipeConfiguration().persisted())),
          bridge(recipe.advisor_controls) {
        test::set_application_state(Qt::ApplicationActive);
        bridge.resize(950, 210);
        bridge.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bridge));
        QApplication::setActiveWindow(&bridge);
        QCoreApplication::processEvents();
    }
    AdvisorRecipeView recipe;
    CaptainBridge bridge;
};

TEST(CaptainBridge, LayoutFollowsTheWidthAndTheCaptionStaysGold) {
    BridgeStage stage;
    CaptainBridge& bridge = stage.bridge;
    EXPECT_EQ(bridge.accessibleName(), QStringLiteral("Captain Mira at the glass helm of the Wayfinder"));
    EXPECT_EQ(bridge.height(), 117);
    EXPECT_EQ(bridge.chart->geometry(), QRect(14, 8, 208, 100));
    EXPECT_EQ(bridge.controls->objectName(), QStringLiteral("captainControls"));
    EXPECT_TRUE(bridge.controls->isVisible());
    for (int width : {1200, 1560, 1900}) {
        bridge.resize(width, bridge.height());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(bridge.height(), 234);
    EXPECT_EQ(bridge.chart->geometry(), QRect(29, 17, 416, 201));
    EXPECT_EQ(bridge.spy_chart->geometry(), QRect(516, 152, 256, 50));
    EXPECT_TRUE(stage.recipe.risk_value->styleSheet().contains(QStringLiteral("#efc476")));
    EXPECT_TRUE(stage.recipe.risk_value->styleSheet().contains(QStringLiteral("18px")));
    EXPECT_TRUE(stage.recipe.risk_help->styleSheet().contains(QStringLiteral("#b9cedc")));
    EXPECT_EQ(stage.recipe.risk_buttons[0]->height(), 31);
    EXPECT_TRUE(stage.recipe.risk_buttons[0]->styleSheet().contains(QStringLiteral("#826539")));

    bridge.set_acceptance(4);
    EXPECT_EQ(bridge.mood()["state"], Value("happy"));
    EXPECT_EQ(bridge.accessibleDescription(),
              QStringLiteral("Selected Risk Acceptance: 80%. Decks need at least this much average field health."));
    bridge.present_available_mood(Value::map({{"state", "normal"}}));
    EXPECT_EQ(bridge.available_mood()["state"], Value("normal"));
}

// From the Advisor's width up, the chart's text and controls fit its height
// after every resize: no control is pressed below the height the bridge gives
// it, and the recency drop-down stays inside the chart (its rounded ends need
// that height).
TEST(CaptainBridge, ControlsKeepTheirHeightsInsideTheChart) {
    // Under the application's sheet, as in the window: its smallest
    // drop-down height must not undo the bridge's own.
    QWidget host;
    host.setStyleSheet(application_style_sheet());
    AdvisorRecipeView recipe(advisor::AdvisorRecipeViewModelBuilder::initial(engine::RecipeConfiguration().persisted()));
    recipe.risk_help->setVisible(false);
    auto* bridge_widget = new CaptainBridge(recipe.advisor_controls, &host);
    CaptainBridge& bridge = *bridge_widget;
    bridge.setGeometry(0, 0, 1560, 192);
    host.resize(2400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int width : {1560, 1300, 1900, 2400, 1300}) {
        bridge.resize(width, bridge.height());
        QCoreApplication::processEvents();
        const advisor::BridgeGeometry g = advisor::bridge_geometry(width);
        auto* combo = bridge.chart->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->size(), QSize(static_cast<int>(g.combo.width), static_cast<int>(g.combo.height))) << width;
        const QRect chart = bridge.chart->rect();
        for (QWidget* child : bridge.chart->findChildren<QWidget*>()) {
            if (!child->isVisible()) continue;
            SCOPED_TRACE(testing::Message() << width << " " << child->metaObject()->className());
            EXPECT_GE(child->height(), child->minimumHeight());
            EXPECT_TRUE(chart.contains(QRect(child->mapTo(bridge.chart, QPoint(0, 0)), child->size())));
        }
    }
}

// A bridge that passed through other widths, or fitted the same width more
// than once, ends as one that fitted only its last width: the same places,
// sizes, fonts and sheets for every part of the chart. Under the
// application's sheet a level button's fixed height can be smaller than the
// theme's smallest button; the button then keeps the theme's height either
// way.
TEST(CaptainBridge, RefittingEndsAsASingleFitAtTheLastWidth) {
    struct Stage {
        explicit Stage(int width) {
            host.setStyleSheet(application_style_sheet());
            bridge = new CaptainBridge(recipe.advisor_controls, &host);
            bridge->setGeometry(0, 0, width, 192);
            host.resize(2400, 300);
            host.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        }
        QWidget host;
        AdvisorRecipeView recipe{
            advisor::AdvisorRecipeViewModelBuilder::initial(engine::RecipeConfiguration().persisted())};
        CaptainBridge* bridge = nullptr;
    };
    for (int last : {1101, 1300}) {
        SCOPED_TRACE(last);
        Stage walked(530);
        for (int width : {last, 2700, 1290, last, last}) {
            walked.bridge->resize(width, walked.bridge->height());
            QCoreApplication::processEvents();
        }
        Stage single(last);
        QCoreApplication::processEvents();
        ASSERT_EQ(walked.bridge->size(), single.bridge->size());
        const auto walked_parts = walked.bridge->findChildren<QWidget*>();
        const auto single_parts = single.bridge->findChildren<QWidget*>();
        ASSERT_EQ(walked_parts.size(), single_parts.size());
        for (qsizetype i = 0; i < walked_parts.size(); ++i) {
            const QWidget* a = walked_parts[i];
            const QWidget* b = single_parts[i];
            SCOPED_TRACE(testing::Message() << i << " " << a->metaObject()->className());
            EXPECT_EQ(a->geometry(), b->geometry());
            EXPECT_EQ(a->minimumSize(), b->minimumSize());
            EXPECT_EQ(a->maximumSize(), b->maximumSize());
            EXPECT_EQ(a->font(), b->font());
            EXPECT_EQ(a->styleSheet(), b->styleSheet());
        }
        const advisor::BridgeGeometry g = advisor::bridge_geometry(last);
        const int button = walked.recipe.risk_buttons[0]->height();
        EXPECT_GE(button, static_cast<int>(g.level_button_height));
        EXPECT_EQ(button, single.recipe.risk_buttons[0]->height());
    }
}

// The widths a layout passes the bridge through in one turn of the event
// loop are not fitted: the bridge keeps its last fit until the turn ends,
// then fits the width it ends with once. Its parts are restyled as often as
// those of a bridge resized to that width alone, and end the same.
TEST(CaptainBridge, WidthsPassedInOneTurnAreNotFitted) {
    struct Stage {
        Stage() {
            host.setStyleSheet(application_style_sheet());
            bridge = new CaptainBridge(recipe.advisor_controls, &host);
            bridge->setGeometry(0, 0, 530, 192);
            host.resize(2400, 300);
            host.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
            QCoreApplication::processEvents();
        }
        QWidget host;
        AdvisorRecipeView recipe{
            advisor::AdvisorRecipeViewModelBuilder::initial(engine::RecipeConfiguration().persisted())};
        CaptainBridge* bridge = nullptr;
    };
    struct Restyles : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::StyleChange) ++count;
            return false;
        }
    };
    const auto watch = [](Stage& stage, Restyles& restyles) {
        for (QWidget* part : std::initializer_list<QWidget*>{stage.bridge->name, stage.bridge->story,
                                                             stage.recipe.risk_value, stage.recipe.risk_buttons[0],
                                                             stage.recipe.recency}) {
            part->installEventFilter(&restyles);
        }
    };
    Stage walked;
    Stage single;
    const int fitted_height = walked.bridge->height();
    const QString fitted_name = walked.bridge->name->styleSheet();
    Restyles walked_restyles;
    Restyles single_restyles;
    watch(walked, walked_restyles);
    watch(single, single_restyles);
    for (int width : {1101, 1300, 2700, 1290, 1300}) walked.bridge->resize(width, walked.bridge->height());
    single.bridge->resize(1300, single.bridge->height());
    EXPECT_EQ(walked.bridge->height(), fitted_height);
    EXPECT_EQ(walked.bridge->name->styleSheet(), fitted_name);
    EXPECT_EQ(walked_restyles.count, 0);
    QCoreApplication::processEvents();
    EXPECT_GT(single_restyles.count, 0);
    EXPECT_EQ(walked_restyles.count, single_restyles.count);
    EXPECT_EQ(walked.bridge->size(), single.bridge->size());
    EXPECT_EQ(walked.bridge->name->styleSheet(), single.bridge->name->styleSheet());
    EXPECT_EQ(walked.recipe.risk_buttons[0]->geometry(), single.recipe.risk_buttons[0]->geometry());
    EXPECT_EQ(walked.recipe.recency->geometry(), single.recipe.recency->geometry());
}

// The harbour is decoded beside the bridge from its construction on. A
// bridge painted before that decode is in reads the picture itself; either
// way it paints the same harbour. Without the harbour the panorama stands
// in.
TEST(CaptainBridge, PaintsTheHarbourWhetherOrNotItsReadAheadIsIn) {
    auto painted = [](CaptainBridge& bridge) {
        bridge.resize(1300, bridge.height());
        return bridge.grab().toImage();
    };
    CaptainBridge at_once(nullptr);
    const QImage first = painted(at_once);
    CaptainBridge later(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.harbour_read_ahead(); }, 10000));
    const QImage second = painted(later);
    EXPECT_FALSE(later.harbour_read_ahead());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first, second);
    // Far right of the chart, on the water: the harbour, not the plain fill.
    const QPoint water(first.width() - 60, first.height() / 2);
    EXPECT_NE(first.pixelColor(water), QColor(0x10, 0x20, 0x30));

    test::TempDir assets;
    std::filesystem::copy_file(package_asset(BRIDGE_FALLBACK_ART, std::nullopt),
                               assets.path() / BRIDGE_FALLBACK_ART);
    CaptainBridge without(nullptr, nullptr, assets.path());
    const QImage panorama = painted(without);
    ASSERT_EQ(panorama.size(), first.size());
    EXPECT_NE(panorama, first);
    EXPECT_NE(panorama.pixelColor(water), QColor(0x10, 0x20, 0x30));
}

TEST(CaptainBridge, AdviceRotatesOnlyBetweenDifferentLines) {
    BridgeStage stage;
    CaptainBridge& bridge = stage.bridge;
    ASSERT_TRUE(bridge.voice_timer->isActive());
    EXPECT_EQ(bridge.voice_timer->interval(), 75000);

    bridge.present_voice({"One", "Two", "Three"});
    EXPECT_EQ(bridge.story->text(), QStringLiteral("“One”"));
    std::vector<std::size_t> shown{bridge.voice_index()};
    for (int i = 0; i < 3; ++i) {
        bridge.advance_voice();
        shown.push_back(bridge.voice_index());
    }
    EXPECT_EQ(shown, (std::vector<std::size_t>{0, 1, 2, 0}));
    bridge.advance_voice();
    QTest::qWait(30);
    const int before = bridge.voice_timer->remainingTime();
    bridge.present_voice({"One", "Two", "Three"});
    EXPECT_EQ(bridge.story->text(), QStringLiteral("“Two”"));
    EXPECT_LE(bridge.voice_timer->remainingTime(), before);

    bridge.present_voice({"Alone"});
    for (int i = 0; i < 3; ++i) bridge.advance_voice();
    EXPECT_EQ(bridge.story->text(), QStringLiteral("“Alone”"));

    bridge.present_voice({});
    EXPECT_TRUE(bridge.story->text().isEmpty());
    bridge.advance_voice();
    EXPECT_TRUE(bridge.story->text().isEmpty());
}

TEST(CaptainBridge, TheAdviceTimerRunsOnlyWhileShown) {
    BridgeStage stage;
    CaptainBridge& bridge = stage.bridge;
    bridge.present_voice({"One", "Two"});
    ASSERT_TRUE(bridge.voice_timer->isActive());
    bridge.hide();
    EXPECT_FALSE(bridge.voice_timer->isActive());
    bridge.advance_voice();
    EXPECT_EQ(bridge.voice_index(), 0U);
    bridge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bridge));
    QCoreApplication::processEvents();
    ASSERT_TRUE(bridge.voice_timer->isActive());
    EXPECT_GT(bridge.voice_timer->remainingTime(), 70000);
}

}  // namespace
}  // namespace lorvane::ui
