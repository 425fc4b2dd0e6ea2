// The Spy Reports page in the main window: building it after the Fealt
// pages, opening it, loading its artifact, and the window ports' answers
// for its channel, its region and the universe boundary.
#include "ui/shell/window_observer.h"
#include "ui/shell/window_commands.h"

#include <QLabel>
#include <QPointer>

#include <memory>
#include <string>
#include <utility>

#include "engine/settings/client_settings.h"
#include "features/observer/observer_query_engine.h"
#include "features/shell/job_runner.h"
#include "ui/core/command_bridge.h"
#include "ui/core/jobs.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_ports.h"
#include "ui/shell/window_shutdown.h"

namespace lorvane::ui {

namespace {

// The window owns these stores for its whole life and the page is its child.
template <class T>
std::shared_ptr<T> window_observer_borrowed(T& held) {
    // The aliasing constructor with an empty owner gives a pointer that keeps no count and deletes
    // nothing, so a store handed out this way is never destroyed by the options or the page. Nor
    // does it keep the store alive: a copy held after the window is gone would dangle.
    return std::shared_ptr<T>(std::shared_ptr<void>(), &held);
}

}  // namespace

ObserverControllerOptions WindowObserverPort::observer_options() {
    Window& w = window_;
    ObserverControllerOptions options;
    options.query_engine = std::make_shared<observer::ObserverQueryEngine>(4, 12, w.derived_results());
    options.buffer = w.ui_results();
    options.publication_state = window_observer_borrowed(w.publication_state());
    options.query_state = window_observer_borrowed(w.query_state());
    options.calculation_inputs = w.calculation_inputs_;
    options.calculation_gate = w.calculation_gate_;
    options.ui_commands = w.commands_->bridge();
    // Builds a settings repository that the options own, unlike the two borrowed stores above,
    // which point into the window.
    options.preferences = std::make_shared<const engine::ClientSettingsRepository>(w.client_settings());
    return options;
}

QTabWidget* WindowObserverPort::advisor_pages() const { return window_.advisor_pages(); }

void WindowObserverPort::open_advisor_section(int section) { window_._open_advisor_section(section); }

// Asks the job lane directly, while run_job below goes through the window's job runner and hands
// back that runner's answer.
bool WindowObserverPort::jobs_busy() const { return window_.jobs().busy(); }

std::shared_ptr<account::Api> WindowObserverPort::observer_api() const { return window_.api(); }

bool WindowObserverPort::run_job(std::function<Value()> operation, std::function<void(Value)> completion) {
    return window_.job_runner().run(std::move(operation), std::move(completion));
}

void WindowObserverPort::calculate() { window_.calculate(); }

void WindowObserverPort::show_status(const QString& text) {
    if (QLabel* status = window_.status()) status->setText(text);
}

void Window::_build_premium() {
    // The port must exist before the holder, because the page factory below dereferences it
    // whenever it runs.
    observer_port_ = std::make_unique<WindowObserverPort>(*this);
    // The factory records the page in observer_page_ as it makes it, so a null observer_page_
    // means the factory has not run yet.
    observer_place_ = hidden_page(
        [this](QWidget* parent) -> QWidget* {
            observer_page_ = make_premium_page(*observer_port_, parent);
            return observer_page_;
        },
        advisor_sections_);
    add_premium_section(advisor_sections_, observer_place_);
}

// Gives the page, making it through its holder on first use. The pointer is read again after
// ensure_holder, since the factory sets it; callers still test the result for null.
ObserverView* Window::observer_made() {
    if (observer_page_ == nullptr) ensure_holder(observer_place_);
    return observer_page_;
}

void Window::load_premium() {
    if (closed_ || !observer_port_ || !observer_place_) return;
    // The page takes the answer: made first if it is still to be made.
    QPointer<Window> self(this);
    // The page is asked for only when the callback runs, and the QPointer turns null if the window
    // was destroyed by then. The ui:: prefix is needed: a plain load_premium here would find this
    // member instead of the free function.
    ui::load_premium(*observer_port_, [self]() -> ObserverView* { return self ? self->observer_made() : nullptr; });
}

void Window::show_spy_reports() {
    if (closed_ || !observer_port_) return;
    ui::show_spy_reports(*observer_port_);
}

void WindowDomainPlanPort::request_observer_query() {
    if (ObserverView* page = window_.observer_page()) page->render();
}

// Uses observer_made, so a region that arrives before the page was opened makes the page and is
// not lost.
void WindowRankPort::set_observer_region(const std::string& region) {
    if (ObserverView* page = window_.observer_made()) page->set_region(Value(region));
}

// Replaces the artifact with an empty map on a page that exists; a page not made yet holds nothing
// to clear and is not made for it.
void WindowBoundaryPort::clear_spy_reports() {
    if (window_.observer_page_ != nullptr) window_.observer_page_->set_artifact(Value::map({}));
}

}  // namespace lorvane::ui
