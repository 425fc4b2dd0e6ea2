// "advisor-budget": the main window at 1600 x 900 on the Advisor's
// recommendations over the real-size field with "Ready to play" on a
// collection that lacks a few cards: the pinned current deck (a list that
// needs dust) above the rows the collection builds, row 0 selected and the
// hero's collection line; row 0 open on the exact lists the collection
// builds.
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "cards/collection/collection_state.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "tool/screenshots.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/core/command_bridge.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"

namespace {

class AdvisorBudgetShotKeeper final : public QObject {
public:
    AdvisorBudgetShotKeeper(std::unique_ptr<lorvane::ui::advisor_world::AdvisorWorld> world, QObject* parent)
        : QObject(parent), world_(std::move(world)) {}

private:
    std::unique_ptr<lorvane::ui::advisor_world::AdvisorWorld> world_;
};

std::unique_ptr<QWidget> make_advisor_budget_shot(lorvane::tool::ScreenshotContext& context) {
    namespace world_ns = lorvane::ui::advisor_world;
    using lorvane::Value;
    auto world = std::make_unique<world_ns::AdvisorWorld>(context.profile_root / "Lorvane");
    (void)world->seed_personal();
    auto window = world->make(context.assets_root);
    world_ns::AdvisorWorld::arrive(*window, true);
    lorvane::ui::AdvisorPage* page = window->advisor_page();
    if (!world_ns::settle_until([page] { return world_ns::advisor_settled(*page); })) {
        throw std::runtime_error("the Advisor's first recommendations did not arrive");
    }
    // The collection lacks one card of each of the first two rows' lists.
    std::set<std::string> lacking;
    Value pinned;
    for (std::size_t index = 0; index < 2 && index < page->top().size(); ++index) {
        const Value visual = page->_advisor_visual(page->top().at(index));
        for (const Value& card : visual["cards"].items()) {
            if (card["card_id"].is_string()) {
                lacking.insert(card["card_id"].as_string());
                break;
            }
        }
        if (index == 1) {
            pinned = lorvane::advisor::row_track_payload(page->top().at(index), visual,
                                                         page->_opponent_class(page->top().at(index)["deck"].as_string()));
        }
    }
    (void)window->collection_state().bind("EU");
    (void)window->collection_state().commit(lorvane::engine::advisor_kit::collection_without(lacking));
    (void)world_ns::settle_until([page] { return world_ns::advisor_settled(*page); });
    if (pinned.is_map()) page->_track_this_deck(pinned);
    (void)window->commands().bridge()->invoke("app._set_deck_budget", {Value("owned")});
    lorvane::ui::AdvisorRecommendationsView* view = page->advisor_view();
    if (!world_ns::settle_until([page, view] {
            return world_ns::advisor_settled(*page) && !page->deck_preferences_calculation()->running() &&
                   view->rankings()->isEnabled();
        })) {
        throw std::runtime_error("the collection filter did not finish");
    }
    // Row 0 open on its exact lists.
    page->show_matchups(0);
    (void)world_ns::settle_until([page] { return !page->variation_calculation()->running(); }, 30000);
    new AdvisorBudgetShotKeeper(std::move(world), window.get());
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("advisor-budget", make_advisor_budget_shot);
