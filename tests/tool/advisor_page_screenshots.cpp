// "advisor": the main window at 1600 x 900 on the Advisor's recommendations
// over the real-size field: the captain's bridge with the risk buttons, the
// opponent wheel and legend of the field's mix and the ranked rows, row 0
// selected.
#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include "features/advisor/controller/advisor_texts.h"
#include "tool/screenshots.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"

namespace {

// Keeps the world for as long as the window lives.
class AdvisorShotWorldKeeper final : public QObject {
public:
    AdvisorShotWorldKeeper(std::unique_ptr<lorvane::ui::advisor_world::AdvisorWorld> world, QObject* parent)
        : QObject(parent), world_(std::move(world)) {}

private:
    std::unique_ptr<lorvane::ui::advisor_world::AdvisorWorld> world_;
};

std::unique_ptr<QWidget> make_advisor_page_shot(lorvane::tool::ScreenshotContext& context) {
    namespace world_ns = lorvane::ui::advisor_world;
    auto world = std::make_unique<world_ns::AdvisorWorld>(context.profile_root / "Lorvane");
    (void)world->seed_personal();
    auto window = world->make(context.assets_root);
    world_ns::AdvisorWorld::arrive(*window);
    lorvane::ui::AdvisorPage* page = window->advisor_page();
    const bool settled = world_ns::settle_until([page] { return world_ns::advisor_settled(*page); });
    if (!settled) throw std::runtime_error("the Advisor's first recommendations did not arrive");
    new AdvisorShotWorldKeeper(std::move(world), window.get());
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("advisor", make_advisor_page_shot);
