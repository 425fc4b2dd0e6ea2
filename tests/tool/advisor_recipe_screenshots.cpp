// "advisor-alchemy": the evidence recipe controls at a page's size from the
// default recipe with Fealt switched off. "captain-bridge": the captain's
// bridge at 1560 wide with the recipe controls' Risk Acceptance and recency
// frame and a Spy reports button, on the harbour art.
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "engine/estimation/recipe.h"
#include "features/advisor/models/recipe_view_model.h"
#include "tool/screenshots.h"
#include "ui/advisor/captain_bridge.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace {

namespace advisor = lorvane::advisor;
namespace ui = lorvane::ui;

advisor::AdvisorRecipeModel recipe_shot_model() {
    lorvane::engine::RecipeInputs inputs;
    inputs.enabled = lorvane::Value::tuple({true, false, true});
    return advisor::AdvisorRecipeViewModelBuilder::initial(lorvane::engine::RecipeConfiguration::build(inputs).persisted());
}

std::unique_ptr<QWidget> recipe_shot_host() {
    ui::ensure_system_fonts(ui::application_font_specs());
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("recipeShotHost"));
    host->setStyleSheet(ui::application_style_sheet() + QStringLiteral("QWidget#recipeShotHost{background:#0b1420;}"));
    return host;
}

// Both pictures keep the tool's page size; the widgets sit on it at their
// own sizes.
std::unique_ptr<QWidget> make_advisor_alchemy_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = recipe_shot_host();
    auto* view = new ui::AdvisorRecipeView(recipe_shot_model(), host.get());
    view->setGeometry((context.width - 1180) / 2, (context.height - 760) / 2, 1180, 760);
    return host;
}

std::unique_ptr<QWidget> make_captain_bridge_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = recipe_shot_host();
    // The recipe controls stay with the host; only their frame is shown.
    auto* recipe = new ui::AdvisorRecipeView(
        advisor::AdvisorRecipeViewModelBuilder::initial(lorvane::engine::RecipeConfiguration().persisted()), host.get());
    recipe->setVisible(false);
    // The page controller hides the risk help under the bridge.
    recipe->risk_help->setVisible(false);
    auto* bridge = new ui::CaptainBridge(recipe->advisor_controls, host.get());
    bridge->spy_layout()->addWidget(new QPushButton(QStringLiteral("Spy reports")));
    bridge->set_acceptance(recipe->risk->value());
    bridge->setGeometry((context.width - 1560) / 2, 40, 1560, 192);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("advisor-alchemy", make_advisor_alchemy_shot);
LORVANE_SCREENSHOT("captain-bridge", make_captain_bridge_shot);
