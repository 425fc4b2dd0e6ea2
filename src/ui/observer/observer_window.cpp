/*
 * Builds the Spy Reports page, puts it in the Advisor tabs and fills it with the Observer
 * artifact. The page's refresh signal leaves as a bridge command, while load_premium runs the
 * fetch as a job. That job carries success and failure back as one Value map, which the completion
 * unpacks, hands to the page and follows with a calculation.
 */
#include "ui/observer/observer_window.h"

#include <QLabel>
#include <QPointer>
#include <QTabWidget>

#include <exception>
#include <string>
#include <utility>

#include "account/server/api.h"
#include "base/error.h"
#include "features/observer/observer_page_logic.h"
#include "ui/core/command_bridge.h"
#include "ui/core/slot_guard.h"
#include "ui/observer/observer_view.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

ObserverView* make_premium_page(ObserverWindowPort& window, QWidget* parent) {
    ObserverControllerOptions options = window.observer_options();
    // Read before the options are moved into create_observer_page, since a moved-from struct can't
    // be relied on to hold it.
    UiCommandBridge* bridge = options.ui_commands;
    ObserverView* page = create_observer_page(parent, std::move(options));
    if (bridge != nullptr) {
        QObject::connect(page, &ObserverView::refreshRequested, page,
                         guarded("spy reports refresh", bridge->forward("app.load_premium", 0)));
    }
    return page;
}

ObserverView* build_premium(ObserverWindowPort& window) {
    QTabWidget* sections = window.advisor_pages();
    ObserverView* page = make_premium_page(window, tab_page_parent(sections));
    add_premium_section(sections, page);
    return page;
}

void add_premium_section(QTabWidget* sections, QWidget* place) {
    // addTab appends, so two sections must already be in place for this one to get index 2,
    // SPY_REPORTS_SECTION.
    if (sections != nullptr) sections->addTab(place, QStringLiteral("Spy Reports"));
}

void show_spy_reports(ObserverWindowPort& window) { window.open_advisor_section(SPY_REPORTS_SECTION); }

void load_premium(ObserverWindowPort& window, ObserverView* page) {
    if (page == nullptr) return;
    // The page may be destroyed while the job runs; the QPointer then yields null and the
    // completion drops the answer.
    load_premium(window, [target = QPointer<ObserverView>(page)]() -> ObserverView* { return target.data(); });
}

void load_premium(ObserverWindowPort& window, std::function<ObserverView*()> page) {
    if (!page || window.jobs_busy()) return;
    auto work = [api = window.observer_api()]() -> Value {
        try {
            // Thrown inside the job so that a missing connection takes the same path as a failed
            // fetch: the catch turns both into an "error" string.
            if (!api) throw StateError("Observer artifacts need an account connection");
            return Value::map({{"artifact", api->get_observer()}});
        } catch (const std::exception& failure) {
            return Value::map({{"artifact", Value::map({})}, {"error", Value(std::string(failure.what()))}});
        }
    };
    ObserverWindowPort* port = &window;
    (void)window.run_job(std::move(work), [port, page = std::move(page)](Value value) {
        ObserverView* target = page();
        if (target == nullptr) return;
        const Value* error = value.find("error");
        if (error != nullptr && error->is_string()) {
            target->set_artifact(Value::map({}));
            port->calculate();
            const QString text = QString::fromStdString(error->as_string());
            // Written after set_artifact and calculate, so the failure text replaces whatever
            // status those calls set.
            target->status->setText(text);
            port->show_status(text);
            return;
        }
        const Value* found = value.find("artifact");
        const Value artifact = found != nullptr ? *found : Value::map({});
        target->set_artifact(artifact);
        port->show_status(QString::fromStdString(observer::observations_loaded_status(artifact)));
        port->calculate();
    });
}

}  // namespace lorvane::ui
