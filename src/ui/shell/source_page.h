#pragma once

// What the main window asks of a local extension page. A packaged client has
// none, so the window's list of them stays empty there.

#include <string>

#include "base/value.h"

class QWidget;

namespace lorvane::ui {

class SourcePage {
public:
    virtual ~SourcePage() = default;
    // The page's widget, owned by the window's page stack.
    [[nodiscard]] virtual QWidget* widget() = 0;
    // The current Advisor result and the applied card-universe registry.
    virtual void update_advisor(const Value& result, const Value& registry) = 0;
    virtual void game_started(const Value& details) = 0;
    virtual void match_finished(const std::string& key, const Value& record) = 0;
    // Called once as the window stops.
    virtual void close_plugin() = 0;
};

}  // namespace lorvane::ui
