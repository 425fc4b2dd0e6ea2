#pragma once

// ShellPresentation: the render operations of the shell chrome. The window's
// routing decides what to show and hands the prepared models to these
// operations; nothing else changes the chrome.

#include <optional>
#include <string_view>

#include "features/shell/shell_view_model.h"

namespace lorvane::shell {

class ShellPresentation {
public:
    virtual ~ShellPresentation() = default;

    // Switches the top bar between its full and compact forms; does nothing
    // when the state is unchanged (the first call always applies).
    virtual void set_compact(bool compact) = 0;
    // Margins of the top bar and the body, the spacer under the room guide,
    // and whether the context line and the status bar are shown.
    virtual void render_page_layout(const ShellPageModel& model) = 0;
    // The section's own caption when `final`, else the page's base caption.
    virtual void render_page_caption(const ShellPageModel& model, bool final = false) = 0;
    virtual void render_history_shell(const ShellHistoryModel& model) = 0;
    // Checks the item of page `index` (none at or beyond the item count) and
    // sets the Evidence Alchemy and Spy Reports items from the model.
    virtual void render_navigation_selection(int index, const ShellPageModel& model) = 0;
    // "history" renders Brann's submenu, any other name Mira's.
    virtual void render_menu(std::string_view name, const ShellMenuModel& model) = 0;
    virtual void render_story(const ShellPageModel& model) = 0;
    virtual void render_spy_shell(const ShellPageModel& model) = 0;
    virtual void render_operation(const ShellOperationModel& model) = 0;
    // The top bar's state after the last set_compact; none before the first.
    [[nodiscard]] virtual std::optional<bool> compact_topbar() const = 0;

protected:
    ShellPresentation() = default;
    ShellPresentation(const ShellPresentation&) = default;
    ShellPresentation& operator=(const ShellPresentation&) = default;
};

}  // namespace lorvane::shell
