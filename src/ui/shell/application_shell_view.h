#pragma once

// ApplicationShellView: the chrome of the main window on the 1600 by 900
// design canvas: the sidebar with the brand card and the page navigation,
// the top bar with the page heading and the account actions, the page body
// with the room guide and the page stack, and the status bar. It is a pure
// presentation: its controls emit intents as signals and it changes only
// through its render operations.

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/shell/shell_presentation.h"
#include "features/shell/shell_view_model.h"
#include "ui/shell/shell_fields.h"

class QLayout;
class QSpacerItem;

namespace lorvane::ui {

inline constexpr const char* SHELL_ALREADY_BUILT = "Application shell is already built";
inline constexpr const char* NAVIGATION_ALREADY_BUILT = "Shell navigation is already built";
inline constexpr int SIDEBAR_WIDTH = 252;

// What the view is built from: the shell's label and button factories, the
// help marker and the room guide.
using ShellLabelFactory = std::function<QLabel*(const QString& text, const QString& style)>;
using ShellButtonFactory = std::function<QPushButton*(const QString& text, std::function<void()> callback, bool primary)>;
using ShellHelpFactory = std::function<HelpButton*(const QString& title, const QString& body)>;
using ShellLodgeFactory = std::function<LodgeGuideView*(QWidget* parent)>;

// A named widget of the view: one widget or layout, or one of the two
// navigation collections.
using ShellField =
    std::variant<std::monostate, QWidget*, QLayout*, const std::vector<QPushButton*>*, const std::map<int, QPushButton*>*>;

// The name a person sees for a server origin: its host, with the port when
// it is not the scheme's default.
[[nodiscard]] QString public_server_display_name(const QString& origin);

class ApplicationShellView : public QWidget, public shell::ShellPresentation {
    Q_OBJECT

public:
    explicit ApplicationShellView(const QString& style_sheet, QWidget* parent = nullptr,
                                  std::optional<std::filesystem::path> assets_root = std::nullopt);

    // Builds the chrome once; a second call is a StateError and changes
    // nothing. `public_server` ends the "Sync now" tool tip.
    void build(const ShellLabelFactory& label, const ShellButtonFactory& button, const ShellHelpFactory& help,
               const ShellLodgeFactory& lodge, const QString& initial_status, const QString& public_server = {});
    // Builds the navigation once from the items in page order, the Stream
    // Replays section index and the page-to-symbol table.
    void build_navigation(const std::vector<shell::ShellNavigationItem>& items, int replays_index,
                          std::span<const std::pair<int, std::string_view>> symbols);

    [[nodiscard]] bool built() const noexcept { return built_; }
    [[nodiscard]] bool navigation_built() const noexcept { return navigation_built_; }
    [[nodiscard]] const ShellChrome& chrome() const noexcept { return chrome_; }
    [[nodiscard]] const ShellNavigation& navigation() const noexcept { return navigation_; }
    // The names of the chrome and of the navigation, in their order.
    [[nodiscard]] static std::span<const std::string_view> compatibility_fields();
    [[nodiscard]] static std::span<const std::string_view> navigation_fields();
    // The widget of a name of either list; none for an unknown name or one
    // not built yet.
    [[nodiscard]] ShellField field(std::string_view name) const;

    // ShellPresentation
    void set_compact(bool compact) override;
    void render_page_layout(const shell::ShellPageModel& model) override;
    void render_page_caption(const shell::ShellPageModel& model, bool final = false) override;
    void render_history_shell(const shell::ShellHistoryModel& model) override;
    void render_navigation_selection(int index, const shell::ShellPageModel& model) override;
    void render_menu(std::string_view name, const shell::ShellMenuModel& model) override;
    void render_story(const shell::ShellPageModel& model) override;
    void render_spy_shell(const shell::ShellPageModel& model) override;
    void render_operation(const shell::ShellOperationModel& model) override;
    [[nodiscard]] std::optional<bool> compact_topbar() const override { return compact_topbar_; }

    // Gives the checked page item of the sidebar the focus (the first
    // shown item when none is checked); false before the navigation.
    bool focus_selected_item();

Q_SIGNALS:
    void help_requested();
    void overlay_requested();
    void sync_requested();
    void signout_requested();
    void feedback_requested();
    void fealt_players_requested();
    void page_requested(int page);
    void advisor_main_requested();
    void history_main_requested();
    void advisor_section_requested(int section);
    void history_section_requested(int section);
    void spy_reports_requested();

protected:
    // Tab walks the sidebar, the top bar, the page and the status bar in
    // reading order and wraps (reading_focus.h).
    bool focusNextPrevChild(bool next) override;

private:
    void build_sidebar(const ShellLabelFactory& label);
    void build_brand_card(const ShellLabelFactory& label);
    void build_topbar(const ShellLabelFactory& label, const ShellButtonFactory& button, const ShellHelpFactory& help,
                      const QString& public_server);
    QWidget* build_submenu(const std::vector<QPushButton*>& buttons);
    void set_body_margins(const shell::ShellMargins& margins);
    void set_topbar_margins(const shell::ShellMargins& margins);
    [[nodiscard]] QPixmap mark(int size) const;

    std::optional<std::filesystem::path> assets_root_;
    bool built_ = false;
    bool navigation_built_ = false;
    std::optional<bool> compact_topbar_;
    ShellChrome chrome_;
    ShellNavigation navigation_;
    QWidget* topbar_action_rail_ = nullptr;
    QWidget* page_body_ = nullptr;
    QSpacerItem* guide_spacer_ = nullptr;
};

}  // namespace lorvane::ui
