// "guided-tour": the Advisor's world (a real main window over the real-size
// field, its first recommendations arrived) at 1600 x 900 on the tour's
// second step: the dimmed window, the spotlight on the recommended decks and
// the briefing card with its picture header, two lessons and the note.
// "guided-tour-compact": the first step at the window's least size of
// 960 x 540 with the compact card.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tool/screenshots.h"
#include "tool/window_screenshot.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/help/application_tour.h"
#include "ui/shell/window.h"

namespace {

void tour_shot_settle() {
    for (int round = 0; round < 40; ++round) {
        QCoreApplication::sendPostedEvents();
        (void)QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Keeps the Advisor's world for as long as the window lives.
class TourShotWorldKeeper final : public QObject {
public:
    TourShotWorldKeeper(std::unique_ptr<lorvane::ui::advisor_world::AdvisorWorld> world, QObject* parent)
        : QObject(parent), world_(std::move(world)) {}

private:
    std::unique_ptr<lorvane::ui::advisor_world::AdvisorWorld> world_;
};

std::unique_ptr<QWidget> tour_shot_window(lorvane::tool::ScreenshotContext& context,
                                          std::unique_ptr<lorvane::ui::Window> window, int step) {
    // The command sizes every picture at its own default: keep this one's.
    window->setFixedSize(context.width, context.height);
    window->show();
    tour_shot_settle();
    window->show_app_guide();
    lorvane::ui::ApplicationTour* tour = window->app_tour();
    for (int i = 0; i < step; ++i) tour->next();
    tour_shot_settle();
    tour->reposition();
    return window;
}

std::unique_ptr<QWidget> make_guided_tour(lorvane::tool::ScreenshotContext& context) {
    namespace world_ns = lorvane::ui::advisor_world;
    auto world = std::make_unique<world_ns::AdvisorWorld>(context.profile_root / "Lorvane");
    (void)world->seed_personal();
    std::unique_ptr<lorvane::ui::Window> window = world->make(context.assets_root);
    world_ns::AdvisorWorld::arrive(*window);
    lorvane::ui::AdvisorPage* page = window->advisor_page();
    if (!world_ns::settle_until([page] { return world_ns::advisor_settled(*page); })) {
        throw std::runtime_error("the Advisor's first recommendations did not arrive");
    }
    new TourShotWorldKeeper(std::move(world), window.get());
    return tour_shot_window(context, std::move(window), 1);
}

std::unique_ptr<QWidget> make_guided_tour_compact(lorvane::tool::ScreenshotContext& context) {
    context.width = 960;
    context.height = 540;
    return tour_shot_window(context, lorvane::tool::make_sample_main_window(context), 0);
}

}  // namespace

LORVANE_SCREENSHOT("guided-tour", make_guided_tour);
LORVANE_SCREENSHOT("guided-tour-compact", make_guided_tour_compact);
