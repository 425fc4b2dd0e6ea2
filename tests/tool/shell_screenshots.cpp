// The shell chrome on the design canvas around empty page bodies:
//   "shell"               the Advisor presented (Mira's submenu open)
//   "shell-global-stats"  the compact top bar of Global Stats
//   "shell-fealt-circle"  the Fealt Circle without body margins or status bar
//   "shell-backdrop"      the painted backdrop of the content column alone
#include <QLabel>
#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/help/page_story_keys.h"
#include "features/shell/page_table.h"
#include "features/shell/public_server.h"
#include "features/shell/shell_view_model.h"
#include "tool/screenshots.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/imperial_backdrop.h"
#include "ui/shell/widget_factory.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/navigation_icons.h"

namespace {

using lorvane::ui::ApplicationShellView;
namespace shell = lorvane::shell;

// The position of a page in this list is its index everywhere below: tab, navigation item and page
// model all count from it. The tournament page goes last so that the indexes of the entries before
// it stay those of PAGE_META.
std::vector<shell::PageMeta> shell_shot_pages() {
    std::vector<shell::PageMeta> pages(shell::PAGE_META.begin(), shell::PAGE_META.end());
    pages.push_back(shell::TOURNAMENT_PAGE_META);
    return pages;
}

// The page bodies stay empty: these pictures show the chrome around them.
QWidget* shell_shot_placeholder(const shell::PageMeta&, int) { return new QWidget(); }

// Presents a page the way the main window's routing does.
void shell_shot_present(ApplicationShellView& view, const std::vector<shell::PageMeta>& pages, int index,
                        std::optional<int> section) {
    // The one model built here drives the caption, layout, menus and story, so these parts agree
    // on the page and section shown.
    const shell::ShellPageModel model = shell::ShellViewModelBuilder::page(
        pages, lorvane::help::PAGE_STORY_KEYS, index, section, static_cast<int>(shell::BASE_PAGE_COUNT), 10, 11);
    // The tabs must have been added before this call, because QTabWidget ignores an index it has
    // no tab for.
    view.chrome().tabs->setCurrentIndex(index);
    view.set_compact(model.compact);
    view.render_page_layout(model);
    view.render_page_caption(model);
    view.render_navigation_selection(index, model);
    view.render_menu("mira", shell::ShellViewModelBuilder::menu("mira", model.mira_open));
    view.render_menu("history", shell::ShellViewModelBuilder::menu("history", model.history_open));
    view.render_story(model);
    // These steps come after the general rendering because they replace parts of it: the caption
    // is rendered a second time with its flag set, or compact is forced to true whatever
    // model.compact said. A model with both flags set takes only the alchemy branch.
    if (model.alchemy) {
        view.render_page_caption(model, true);
    } else if (model.spies) {
        view.set_compact(true);
        view.render_spy_shell(model);
    }
}

std::unique_ptr<QWidget> make_shell_page(lorvane::tool::ScreenshotContext& context, int index,
                                         std::optional<int> section) {
    // The screenshot command reads this flag after the maker returns. For a picture of 1280 by
    // 720, say, it then hosts the page in an AspectCanvas instead of laying it out at that size.
    context.design_canvas = true;
    auto view = std::make_unique<ApplicationShellView>(lorvane::ui::application_style_sheet(), nullptr,
                                                       context.assets_root);
    const std::string status(shell::ShellViewModelBuilder::INITIAL_STATUS);
    // The view gets its labels, buttons, help buttons and guide through these callbacks. It has to
    // be built before the chrome's tabs are filled below.
    view->build([](const QString& text, const QString& style) { return lorvane::ui::label(text, style); },
                [](const QString& text, std::function<void()> callback, bool primary) {
                    return lorvane::ui::button(text, std::move(callback), primary);
                },
                [](const QString& title, const QString& body) { return new lorvane::ui::HelpButton(title, body); },
                [](QWidget* parent) { return new lorvane::ui::LodgeGuideView(parent); },
                QString::fromStdString(status),
                lorvane::ui::public_server_display_name(
                    QString::fromStdString(shell::configured_public_server(context.profile_root))));
    const auto pages = shell_shot_pages();
    std::vector<shell::ShellNavigationItem> items;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const int page = static_cast<int>(i);
        // The placeholder is created without a parent; addTab hands it to the tab widget, which
        // deletes it with the view.
        view->chrome().tabs->addTab(shell_shot_placeholder(pages[i], page), QString::fromStdString(pages[i].page_title));
        items.push_back(shell::ShellViewModelBuilder::navigation_item(pages[i], page));
    }
    view->build_navigation(items, 3, lorvane::ui::PAGE_SYMBOLS);
    // Presenting comes last, as it selects among the tabs and navigation items made above.
    shell_shot_present(*view, pages, index, section);
    // Equal minimum and maximum sizes make the command fix its wrapping window at 1600 by 900 too,
    // so a picture of another size scales the page and does not reflow it.
    view->setFixedSize(1600, 900);
    return view;
}

std::unique_ptr<QWidget> make_shell(lorvane::tool::ScreenshotContext& context) {
    // Section 0 is passed explicitly here; the two makers below pass no section at all.
    return make_shell_page(context, 0, 0);
}

std::unique_ptr<QWidget> make_shell_global_stats(lorvane::tool::ScreenshotContext& context) {
    return make_shell_page(context, 10, std::nullopt);
}

std::unique_ptr<QWidget> make_shell_fealt_circle(lorvane::tool::ScreenshotContext& context) {
    return make_shell_page(context, 3, std::nullopt);
}

std::unique_ptr<QWidget> make_shell_backdrop(lorvane::tool::ScreenshotContext& context) {
    // The backdrop follows the same size rule as the full pages, though no shell view is built
    // around it.
    context.design_canvas = true;
    auto backdrop = std::make_unique<lorvane::ui::ImperialBackdrop>();
    backdrop->setFixedSize(1600, 900);
    return backdrop;
}

}  // namespace

// Registration runs during static initialization and only stores the maker under its name; no
// widget is made until the command has created the QApplication and looked the name up. A name
// registered twice keeps the later maker.
LORVANE_SCREENSHOT("shell", make_shell);
LORVANE_SCREENSHOT("shell-global-stats", make_shell_global_stats);
LORVANE_SCREENSHOT("shell-fealt-circle", make_shell_fealt_circle);
LORVANE_SCREENSHOT("shell-backdrop", make_shell_backdrop);
