// The window's local extension pages: made after the Tournament Lab, told of
// Advisor results and card-universe registries, of started and finished
// games, and closed as the window stops (window_shutdown.cpp). A packaged
// client discovers none.

#include <QString>
#include <QTabWidget>

#include <string>

#include "cards/decks/deck_tools.h"
#include "features/shell/source_runs.h"
#include "runtime/profile/profile_paths.h"
#include "ui/shell/source_extensions.h"
#include "ui/advisor/advisor_page.h"
#include "ui/shell/source_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_ports.h"

namespace lorvane::ui {

void Window::_build_source_extensions() {
    const std::filesystem::path account_folder = profile_paths_->account(api_->base(), user()["id"]).root();
    for (const shell::PluginLocation& location : shell::discover_source_extensions(root_)) {
        // A page that cannot be made ends the window's construction.
        SourcePage* page = create_source_page(location, account_folder, ui_results_, this);
        source_extensions_.push_back(page);
        tabs_->addTab(page->widget(), QString::fromStdString(location.title()));
        page_meta_.push_back({location.title(), location.title(), location.description()});
        page->update_advisor(current_advisor_result(), deck_resolver_->registry());
    }
}

Value Window::current_advisor_result() const {
    // Before the first accepted result: an empty one.
    if (advisor_page_ == nullptr || !advisor_page_->result().is_map()) return Value::map({});
    return advisor_page_->result();
}

bool WindowCapturePort::has_extension_pages() const { return !window_.source_extensions().empty(); }

void WindowCapturePort::game_started(const std::string& game_key, const std::string& deck,
                                     const std::string& queue_token) {
    const Value details =
        Value::map({{"key", Value(game_key)}, {"deck", Value(deck)}, {"queue_token", Value(queue_token)}});
    for (SourcePage* page : window_.source_extensions()) page->game_started(details);
}

void WindowCapturePort::match_finished(const std::string& game_key, const Value& record) {
    for (SourcePage* page : window_.source_extensions()) page->match_finished(game_key, record);
}

}  // namespace lorvane::ui
