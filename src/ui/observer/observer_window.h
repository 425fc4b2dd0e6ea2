#pragma once

// The main window's side of the Spy Reports page: building it as the third
// Advisor section, opening it, and loading the Observer artifact on the
// account lane. The window answers through ObserverWindowPort.

#include <QString>

#include <functional>
#include <memory>

#include "base/value.h"
#include "ui/observer/observer_controller.h"

class QTabWidget;
class QWidget;

namespace lorvane::account {
class Api;
}

namespace lorvane::ui {

class ObserverView;

inline constexpr int SPY_REPORTS_SECTION = 2;

class ObserverWindowPort {
public:
    virtual ~ObserverWindowPort() = default;
    // The window's shared machinery for the page (engine, stores, bridge).
    [[nodiscard]] virtual ObserverControllerOptions observer_options() = 0;
    [[nodiscard]] virtual QTabWidget* advisor_pages() const = 0;
    // Presents the Advisor main page with the given section.
    virtual void open_advisor_section(int section) = 0;
    [[nodiscard]] virtual bool jobs_busy() const = 0;
    [[nodiscard]] virtual std::shared_ptr<account::Api> observer_api() const = 0;
    // One job on the account lane; the completion runs on the GUI thread only
    // while the window is open and the account scope is unchanged.
    virtual bool run_job(std::function<Value()> operation, std::function<void(Value)> completion) = 0;
    virtual void calculate() = 0;
    virtual void show_status(const QString& text) = 0;
};

// The page over `parent`; its refresh button sends "app.load_premium".
ObserverView* make_premium_page(ObserverWindowPort& window, QWidget* parent);

// The page, as Advisor section 2 "Spy Reports".
ObserverView* build_premium(ObserverWindowPort& window);

// The page's place (the page, or what holds it) as that section.
void add_premium_section(QTabWidget* sections, QWidget* place);

void show_spy_reports(ObserverWindowPort& window);

// Nothing while the lane is busy; else fetches the artifact on the lane and
// hands it (or the failure, with an empty artifact) to the page.
void load_premium(ObserverWindowPort& window, ObserverView* page);
// The same with the page asked for when the answer is there, so a page still
// to be made is made before it takes the answer.
void load_premium(ObserverWindowPort& window, std::function<ObserverView*()> page);

}  // namespace lorvane::ui
