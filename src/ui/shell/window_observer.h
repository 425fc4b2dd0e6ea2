/*
 * Declares the adapter that passes the page's requests on to the main window, which creates and
 * owns it in _build_premium.
 */
#pragma once

// The main window as the Spy Reports page's glue sees it.

#include "ui/observer/observer_window.h"

namespace lorvane::ui {

class Window;

class WindowObserverPort final : public ObserverWindowPort {
public:
    explicit WindowObserverPort(Window& window) : window_(window) {}

    [[nodiscard]] ObserverControllerOptions observer_options() override;
    [[nodiscard]] QTabWidget* advisor_pages() const override;
    void open_advisor_section(int section) override;
    [[nodiscard]] bool jobs_busy() const override;
    [[nodiscard]] std::shared_ptr<account::Api> observer_api() const override;
    bool run_job(std::function<Value()> operation, std::function<void(Value)> completion) override;
    void calculate() override;
    void show_status(const QString& text) override;

private:
    // A plain reference: the window must outlive the port, which holds because the window keeps it
    // in observer_port_.
    Window& window_;
};

}  // namespace lorvane::ui
