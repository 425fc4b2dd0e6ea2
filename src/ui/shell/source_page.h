#pragma once

// What the main window asks of a local extension page, and how an extension
// module makes one. A packaged client has none, so the window's list of them
// stays empty there.
//
// Extension modules compile this header and link none of the application's
// libraries: it uses only what is inline.

#include <filesystem>
#include <memory>
#include <string>

#include "base/value.h"
#include "features/shell/source_runs.h"

class QWidget;

namespace lorvane::runtime {
class ResultBuffer;
}

namespace lorvane::ui {

class SourcePage {
public:
    virtual ~SourcePage() = default;
    // The page's widget, owned by its Qt parent (the window's page stack).
    [[nodiscard]] virtual QWidget* widget() = 0;
    // The current Advisor result and the applied card-universe registry.
    virtual void update_advisor(const Value& result, const Value& registry) = 0;
    // The start of a game: {"key", "deck", "queue_token"}.
    virtual void game_started(const Value& details) = 0;
    // A finished game's key and its stored record (or the captured row).
    virtual void match_finished(const std::string& key, const Value& record) = 0;
    // Called once as the window stops.
    virtual void close_plugin() = 0;
};

// What a page is made with: the signed-in account's folder, its extension,
// the window's result buffer and the parent of its widget.
struct SourcePageArgs {
    std::filesystem::path data_folder;
    shell::PluginLocation location;
    std::shared_ptr<runtime::ResultBuffer> result_buffer;
    QWidget* parent = nullptr;
};

// The C function every extension module exports under this name: a new page
// of the named class whose widget is parented to args.parent, or null for a
// class the module does not have. It may throw.
inline constexpr const char* SOURCE_PAGE_FACTORY = "lorvane_create_source_page";
using SourcePageFactory = SourcePage* (*)(const char* page_class, const SourcePageArgs& args);

}  // namespace lorvane::ui
