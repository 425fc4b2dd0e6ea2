/*
 * Builds the frame around the application's pages, with sidebar, top bar, page body and status
 * line, and shows the models it is handed. Control runs in a circle: most clicks leave as signals,
 * the owner decides what they mean, and the outcome comes back through the render methods. build
 * must run once before build_navigation, which also runs once. Render calls that come too early
 * are mostly ignored. The widgets are kept in two structs, chrome_ and navigation_, and field
 * looks them up by name.
 */
#include "ui/shell/application_shell_view.h"

#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

#include "base/error.h"
#include "ui/canvas/reading_focus.h"
#include "ui/core/slot_guard.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/imperial_backdrop.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/navigation_icons.h"
#include "ui/widgets/settled_tabs.h"

namespace lorvane::ui {

namespace {

// The names that field answers from chrome_. A new entry needs a larger array size and a branch of
// its own in field, or the lookup returns an empty result.
constexpr std::array<std::string_view, 25> SHELL_CHROME_NAMES{
    "sidebar",         "brand_button",  "nav_scroll",    "nav_content",      "nav_layout",
    "main_topbar",     "topbar_layout", "page_heading",  "page_title",       "page_context",
    "page_help",       "topbar_mark",   "topbar_actions_layout", "topbar_live", "overlay_button",
    "update_button",   "sync_button",   "signout_button", "page_body_layout", "lodge_guide",
    "tabs",            "main_status_frame", "status_dot", "status",           "feedback_button",
};

// The names that field answers from navigation_; they stay empty until build_navigation has run,
// and the divider also needs at least four items.
constexpr std::array<std::string_view, 7> SHELL_NAVIGATION_NAMES{
    "nav_buttons",     "mira_submenu",      "alchemy_nav",         "spy_reports_nav",
    "history_submenu", "history_nav_buttons", "sidebar_gold_divider",
};

constexpr const char* SHELL_BRAND_STYLE =
    "QPushButton#sidebarBrand{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #1c293b,stop:1 #101824);"
    "border:1px solid #75664a;border-radius:22px;}";
constexpr const char* SHELL_TOOL_BUTTON_STYLE =
    "QToolButton{background:#172536;border:1px solid #34475b;border-radius:10px;padding:0;} "
    "QToolButton:hover{background:#25374b;border-color:#b69b68;} QToolButton:focus{border-color:#e6c47f;} "
    "QToolButton:disabled{background:#111c29;}";
// Set on one button alone, so although the selector matches the shared navButton name, the other
// navigation items keep the look of the application sheet.
constexpr const char* SHELL_FEALT_ITEM_STYLE =
    "QPushButton#navButton{color:#bd99ef;} QPushButton#navButton:hover{color:#e0c8ff;background:rgba(66,43,92,150);} "
    "QPushButton#navButton:checked{color:#d9baff;background:rgba(66,43,92,180);border-left:3px solid #bd99ef;}";
constexpr const char* SHELL_SUBMENU_BUTTON_STYLE = "QPushButton#navButton{padding:7px 10px;font-size:12px;}";
constexpr const char* SHELL_DIVIDER_STYLE = "background:rgba(198,160,91,125);border:0;min-height:1px;max-height:1px;";
// Ends in a space because build_topbar appends the server name and a full stop.
constexpr const char* SHELL_SYNC_TIP =
    "Refresh cards, published archetype names/classifier and the active Stats snapshot from ";

// The common form of the sidebar buttons. The object name is what the style sheets select. Submenu
// buttons are made with a null parent, and build_submenu gives them one.
QPushButton* shell_nav_button(const QString& text, bool exclusive, int minimum_height, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(QStringLiteral("navButton"));
    made->setCheckable(true);
    made->setAutoExclusive(exclusive);
    made->setCursor(QCursor(Qt::PointingHandCursor));
    made->setMinimumHeight(minimum_height);
    return made;
}

QMargins shell_margins(const shell::ShellMargins& margins) {
    return QMargins(margins.left, margins.top, margins.right, margins.bottom);
}

}  // namespace

// Shows the icon alone in a fixed square of 40 by 40, so the text survives only as tooltip and
// accessible name; without them the button would be unlabelled for a screen reader.
QToolButton* shell_tool_button(const char* text, std::string_view symbol, QWidget* parent) {
    auto* made = new QToolButton(parent);
    made->setText(QString::fromUtf8(text));
    made->setAccessibleName(QString::fromUtf8(text));
    made->setToolButtonStyle(Qt::ToolButtonIconOnly);
    made->setCursor(QCursor(Qt::PointingHandCursor));
    made->setFixedSize(40, 40);
    apply_navigation_icon(*made, symbol);
    made->setStyleSheet(QString::fromLatin1(SHELL_TOOL_BUTTON_STYLE));
    made->setToolTip(QString::fromUtf8(text));
    return made;
}

// Shortens an origin to what a reader needs: the host, plus the port where it is not the scheme's
// usual one. Text that is no valid URL, or has no host, is returned unchanged.
QString public_server_display_name(const QString& origin) {
    const QUrl url(origin);
    if (!url.isValid() || url.host().isEmpty()) return origin;
    // QUrl gives -1 when the origin names no port.
    const int port = url.port();
    const QString scheme = url.scheme().toLower();
    // For https, port 443 is dropped and 8443 is shown as host:8443; for http, 80 is dropped and
    // 443 is shown. Another scheme gets -1, so an explicit port is shown with it.
    const int standard = scheme == QStringLiteral("https") ? 443 : scheme == QStringLiteral("http") ? 80 : -1;
    if (port == -1 || port == standard) return url.host();
    return url.host() + QStringLiteral(":") + QString::number(port);
}

ApplicationShellView::ApplicationShellView(const QString& style_sheet, QWidget* parent,
                                           std::optional<std::filesystem::path> assets_root)
    : QWidget(parent), assets_root_(std::move(assets_root)) {
    setStyleSheet(style_sheet);
}

// The span views a constant array, so it stays valid for the whole run, even without a view
// object.
std::span<const std::string_view> ApplicationShellView::compatibility_fields() { return SHELL_CHROME_NAMES; }

std::span<const std::string_view> ApplicationShellView::navigation_fields() { return SHELL_NAVIGATION_NAMES; }

// The cache is asked for the picture at its stored size, and the scaling is done on every call. A
// picture that is not square fits inside the size and keeps its proportions.
QPixmap ApplicationShellView::mark(int size) const {
    const QPixmap picture = shared_pixmap_cache().from_file(package_asset("lorvane_mark.png", assets_root_).string());
    // Scaling a null pixmap would make Qt print a warning. The callers test for null and leave
    // their label blank.
    if (picture.isNull()) return picture;
    return picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Creates the whole frame except the navigation items. The factories supply labels, buttons, the
// help marker and the guide, so the owner decides how these are made.
void ApplicationShellView::build(const ShellLabelFactory& label, const ShellButtonFactory& button,
                                 const ShellHelpFactory& help, const ShellLodgeFactory& lodge,
                                 const QString& initial_status, const QString& public_server) {
    if (built_) throw StateError(SHELL_ALREADY_BUILT);
    // Set before the first widget is made: if a factory throws, a second call fails instead of
    // adding another frame on top of a half-built one.
    built_ = true;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Creates chrome_.sidebar, which the next line puts into the layout.
    build_sidebar(label);
    layout->addWidget(chrome_.sidebar);

    auto* content = new ImperialBackdrop(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_topbar(label, button, help, public_server);
    // content->layout() is the column made above. The top bar was created without a parent and
    // gets one here.
    content->layout()->addWidget(chrome_.main_topbar);

    page_body_ = new QWidget(content);
    page_body_->setObjectName(QStringLiteral("page"));
    chrome_.page_body_layout = new QVBoxLayout(page_body_);
    chrome_.page_body_layout->setContentsMargins(24, 18, 24, 14);
    chrome_.page_body_layout->setSpacing(0);
    // The factory gets the body as parent, so the guide belongs to the page body like the tabs
    // below it.
    chrome_.lodge_guide = lodge(page_body_);
    chrome_.page_body_layout->addWidget(chrome_.lodge_guide);
    // Owned by the layout; the member pointer remains so that render_page_layout can change the
    // gap's height later.
    guide_spacer_ = new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    chrome_.page_body_layout->addItem(guide_spacer_);
    chrome_.tabs = new SettledTabWidget(page_body_);
    // Pages are chosen from the sidebar, so the tab widget serves as a stack and its own bar would
    // be a second, competing navigation.
    chrome_.tabs->tabBar()->hide();
    // The stretch of 1 gives the tabs the height that the guide and the spacer leave over.
    chrome_.page_body_layout->addWidget(chrome_.tabs, 1);
    column->addWidget(page_body_, 1);

    chrome_.main_status_frame = new QFrame(content);
    chrome_.main_status_frame->setObjectName(QStringLiteral("statusBar"));
    auto* status_layout = new QHBoxLayout(chrome_.main_status_frame);
    status_layout->setContentsMargins(24, 8, 24, 8);
    chrome_.status_dot = label(QStringLiteral("\u25cf"), QString());
    chrome_.status_dot->setStyleSheet(QStringLiteral("color:#64c7a0; font-size:9px;"));
    chrome_.status = label(initial_status, QStringLiteral("statusText"));
    // Without word wrap a long message cannot grow the status line and push the page up.
    chrome_.status->setWordWrap(false);
    chrome_.feedback_button = button(QStringLiteral("Feedback"), [this] { Q_EMIT feedback_requested(); }, false);
    chrome_.feedback_button->setToolTip(QStringLiteral("Report a bug, request a feature or share feedback"));
    status_layout->addWidget(chrome_.status_dot);
    // The text takes the spare width, which keeps the feedback button at the right edge.
    status_layout->addWidget(chrome_.status, 1);
    status_layout->addWidget(chrome_.feedback_button);
    column->addWidget(chrome_.main_status_frame);

    // The sidebar has a fixed width, so all extra window width goes to the content.
    layout->addWidget(content, 1);
}

// Stacks the brand card, a scrolling navigation area and a footer. The navigation layout is left
// empty here and is filled by build_navigation.
void ApplicationShellView::build_sidebar(const ShellLabelFactory& label) {
    chrome_.sidebar = new QFrame(this);
    chrome_.sidebar->setObjectName(QStringLiteral("sidebar"));
    chrome_.sidebar->setFixedWidth(SIDEBAR_WIDTH);
    auto* layout = new QVBoxLayout(chrome_.sidebar);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(8);

    build_brand_card(label);
    layout->addWidget(chrome_.brand_button);
    layout->addSpacing(18);
    layout->addWidget(label(QStringLiteral("EXPLORE THE LODGE"), QStringLiteral("eyebrow")));

    chrome_.nav_scroll = new QScrollArea(chrome_.sidebar);
    chrome_.nav_scroll->setObjectName(QStringLiteral("sidebarNavScroll"));
    // Lets the content follow the width of the viewport. Together with the disabled horizontal bar
    // this means that the list scrolls up and down only.
    chrome_.nav_scroll->setWidgetResizable(true);
    chrome_.nav_scroll->setFrameShape(QFrame::NoFrame);
    chrome_.nav_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chrome_.nav_scroll->setStyleSheet(QStringLiteral("QScrollArea#sidebarNavScroll{background:transparent;border:0;}"));
    // The viewport paints its own background by default, which would cover the sidebar's colour
    // behind the transparent content.
    chrome_.nav_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent, because setWidget below takes ownership of it.
    chrome_.nav_content = new QWidget();
    chrome_.nav_content->setObjectName(QStringLiteral("sidebarNavContent"));
    chrome_.nav_content->setStyleSheet(
        QStringLiteral("QWidget#sidebarNavContent{background:transparent;border:0;}"));
    chrome_.nav_layout = new QVBoxLayout(chrome_.nav_content);
    chrome_.nav_layout->setContentsMargins(0, 0, 0, 0);
    // A short list stays at the top instead of being spread over the whole height.
    chrome_.nav_layout->setAlignment(Qt::AlignTop);
    // Ties the content's minimum size to its items: when a submenu opens, the content grows and
    // the area scrolls, where it would otherwise squeeze the buttons.
    chrome_.nav_layout->setSizeConstraint(QLayout::SetMinimumSize);
    chrome_.nav_layout->setSpacing(3);
    chrome_.nav_scroll->setWidget(chrome_.nav_content);
    // The stretch gives the list the height between card and footer, which holds the footer at the
    // bottom.
    layout->addWidget(chrome_.nav_scroll, 1);

    auto* footer = new QFrame(chrome_.sidebar);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(12, 10, 12, 10);
    footer_layout->setSpacing(3);
    // No member keeps the two footer labels, so their text stays as it is set here.
    QLabel* beta = label(QStringLiteral("PRIVATE BETA  \u00b7  AUTH V1"), QStringLiteral("eyebrow"));
    beta->setToolTip(QStringLiteral("Lorvane desktop client"));
    QLabel* cache = label(QStringLiteral("\u25cf  LOCAL CACHE READY"), QStringLiteral("statusText"));
    cache->setStyleSheet(QStringLiteral("color:#80d8b5; font-size:10px; font-weight:700;"));
    footer_layout->addWidget(beta);
    footer_layout->addWidget(cache);
    layout->addWidget(footer);
}

void ApplicationShellView::build_brand_card(const ShellLabelFactory& label) {
    // A display card: no click action, no hover, no focus; its children let
    // the mouse through.
    auto* brand = new QPushButton(chrome_.sidebar);
    brand->setObjectName(QStringLiteral("sidebarBrand"));
    brand->setFixedHeight(216);
    brand->setFocusPolicy(Qt::NoFocus);
    brand->setStyleSheet(QString::fromLatin1(SHELL_BRAND_STYLE));
    chrome_.brand_button = brand;
    auto* layout = new QVBoxLayout(brand);
    layout->setContentsMargins(16, 15, 16, 16);
    layout->setSpacing(6);

    auto* identity = new QVBoxLayout();
    identity->setSpacing(2);
    auto* logo = new QLabel(brand);
    logo->setAlignment(Qt::AlignCenter);
    // Leaves one pixel above and below the mark of 92. The height is fixed, so the card keeps its
    // shape when the picture is missing.
    logo->setFixedHeight(94);
    logo->setStyleSheet(QStringLiteral("background:transparent;border:0;"));
    if (const QPixmap picture = mark(92); !picture.isNull()) logo->setPixmap(picture);
    identity->addWidget(logo);
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    // Each pair holds the text of a line and the object name by which the style sheet sets its
    // look.
    for (const auto& [text, style] : {std::pair{"ORSENDI", "brandMark"}, std::pair{"Lorvane", "brandTitle"},
                                      std::pair{"Competitive intelligence", "brandSubtitle"}}) {
        QLabel* line = label(QString::fromLatin1(text), QString::fromLatin1(style));
        line->setAlignment(Qt::AlignCenter);
        names->addWidget(line);
    }
    identity->addLayout(names);
    layout->addLayout(identity);

    QLabel* motto =
        label(QStringLiteral("Prepare for your next match.\nUnderstand the evidence."), QStringLiteral("muted"));
    motto->setAlignment(Qt::AlignCenter);
    motto->setStyleSheet(QStringLiteral("font-size:10px; color:#b1bdce; line-height:1.3;"));
    layout->addWidget(motto);

    // Has to come last: findChildren sees only widgets already attached to the card, and labels
    // from the factory are attached when their layout joins the card's layout.
    for (QWidget* child : brand->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Lays out the heading on the left, then the mark, then the rail with the actions. The bar has no
// parent until build adds it to the content column.
void ApplicationShellView::build_topbar(const ShellLabelFactory& label, const ShellButtonFactory& button,
                                        const ShellHelpFactory& help, const QString& public_server) {
    chrome_.main_topbar = new QFrame();
    chrome_.main_topbar->setObjectName(QStringLiteral("topbar"));
    chrome_.topbar_layout = new QHBoxLayout(chrome_.main_topbar);
    chrome_.topbar_layout->setContentsMargins(26, 15, 24, 15);
    chrome_.topbar_layout->setSpacing(10);

    chrome_.page_heading = new QWidget(chrome_.main_topbar);
    // Plain containers let the bar's gradient through (the application sheet
    // gives every widget the window colour).
    chrome_.page_heading->setObjectName(QStringLiteral("pageHeading"));
    // Selects by object name so that the transparent background applies to this container and is
    // not passed on to the labels inside it.
    chrome_.page_heading->setStyleSheet(QStringLiteral("QWidget#pageHeading{background:transparent;}"));
    auto* heading = new QVBoxLayout(chrome_.page_heading);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(1);
    heading->addWidget(label(QStringLiteral("LORVANE LODGE  /  YOUR NEXT EXPEDITION"), QStringLiteral("eyebrow")));
    auto* title_row = new QHBoxLayout();
    chrome_.page_title = label(QStringLiteral("Matchup Advisor"), QStringLiteral("pageTitle"));
    // The factory may have wired the marker's click to the marker itself. The disconnect below
    // removes connections with that receiver, so a click does not open a help topic there and also
    // send help_requested.
    chrome_.page_help = help(QStringLiteral("Current section"), QStringLiteral("Open the illustrated guide for this section."));
    // The marker asks for help; the window decides which topic opens.
    QObject::disconnect(chrome_.page_help, &QAbstractButton::clicked, chrome_.page_help, nullptr);
    connect(chrome_.page_help, &QAbstractButton::clicked, this,
            guarded("shell page help", [this] { Q_EMIT help_requested(); }));
    title_row->addWidget(chrome_.page_title);
    title_row->addWidget(chrome_.page_help);
    // Takes up the rest of the row, so the help marker stays right beside the title.
    title_row->addStretch(1);
    heading->addLayout(title_row);
    // Empty until render_page_caption or render_history_shell supplies the text.
    chrome_.page_context = label(QString(), QStringLiteral("muted"));
    chrome_.page_context->setStyleSheet(QStringLiteral("font-size:11px;"));
    heading->addWidget(chrome_.page_context);
    chrome_.topbar_layout->addWidget(chrome_.page_heading, 1);
    chrome_.topbar_layout->addStretch(1);

    chrome_.topbar_mark = new QLabel(chrome_.main_topbar);
    chrome_.topbar_mark->setFixedSize(34, 34);
    chrome_.topbar_mark->setAlignment(Qt::AlignCenter);
    chrome_.topbar_mark->setStyleSheet(QStringLiteral("background:transparent; border:0;"));
    if (const QPixmap picture = mark(32); !picture.isNull()) chrome_.topbar_mark->setPixmap(picture);
    chrome_.topbar_layout->addWidget(chrome_.topbar_mark);

    auto* rail = new QFrame(chrome_.main_topbar);
    rail->setObjectName(QStringLiteral("topbarActionRail"));
    // The member is a second handle on the rail, besides the layout stored in chrome_.
    topbar_action_rail_ = rail;
    chrome_.topbar_actions_layout = new QHBoxLayout(rail);
    chrome_.topbar_actions_layout->setContentsMargins(10, 8, 10, 8);
    chrome_.topbar_actions_layout->setSpacing(8);
    chrome_.topbar_live = label(QStringLiteral("\u25cf  LIVE"), QStringLiteral("livePill"));
    chrome_.topbar_live->setWordWrap(false);
    chrome_.overlay_button = shell_tool_button("Game overlay", "overlay", rail);
    // Replaces the tooltip from shell_tool_button, which repeats the name, with a fuller one. The
    // accessible name stays the short one.
    chrome_.overlay_button->setToolTip(
        QStringLiteral("Game overlay \u00b7 Configure the tracker for Standard and Wild matches."));
    connect(chrome_.overlay_button, &QToolButton::clicked, this,
            guarded("shell overlay", [this] { Q_EMIT overlay_requested(); }));
    // Created and placed like its neighbours, but its click is not connected in this class.
    chrome_.update_button = shell_tool_button("Check for updates", "update", rail);
    chrome_.sync_button = button(QStringLiteral("Sync now"), [this] { Q_EMIT sync_requested(); }, true);
    chrome_.sync_button->setToolTip(QString::fromLatin1(SHELL_SYNC_TIP) + public_server + QStringLiteral("."));
    chrome_.signout_button = button(QStringLiteral("Sign out"), [this] { Q_EMIT signout_requested(); }, false);
    // The order of this list is the order on screen, from left to right. Adding the widgets also
    // gives a label or button from the factories its parent.
    for (QWidget* action : std::initializer_list<QWidget*>{chrome_.topbar_live, chrome_.overlay_button,
                                                          chrome_.update_button, chrome_.sync_button,
                                                          chrome_.signout_button}) {
        chrome_.topbar_actions_layout->addWidget(action);
    }
    chrome_.topbar_layout->addWidget(rail);
}

// Gathers ready-made buttons in an indented, hidden container and takes over their ownership. The
// caller places the container in the navigation layout, and render_menu shows or hides it.
QWidget* ApplicationShellView::build_submenu(const std::vector<QPushButton*>& buttons) {
    auto* submenu = new QWidget(chrome_.nav_content);
    submenu->setObjectName(QStringLiteral("sidebarSubmenu"));
    submenu->setStyleSheet(QStringLiteral("QWidget#sidebarSubmenu{background:transparent;}"));
    auto* layout = new QVBoxLayout(submenu);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The left margin of 24 sets the entries in under the item they belong to.
    layout->setContentsMargins(24, 0, 0, 3);
    layout->setSpacing(2);
    for (QPushButton* item : buttons) {
        item->setParent(submenu);
        item->setStyleSheet(QString::fromLatin1(SHELL_SUBMENU_BUTTON_STYLE));
        layout->addWidget(item);
    }
    // Starts closed; without this the submenu would appear together with the sidebar, before a
    // menu model had asked for it.
    submenu->hide();
    return submenu;
}

// Makes one button per item, in the order given, and puts the submenus right below the items with
// index 0 and 1. The position in nav_buttons is later used as the page number by
// render_navigation_selection and render_menu, so the items must arrive in page order.
void ApplicationShellView::build_navigation(const std::vector<shell::ShellNavigationItem>& items, int replays_index,
                                            std::span<const std::pair<int, std::string_view>> symbols) {
    if (navigation_built_) throw StateError(NAVIGATION_ALREADY_BUILT);
    // The items go into nav_layout, which build creates; without this check it would still be null
    // below.
    if (!built_) throw StateError("Application shell is not built yet");
    navigation_built_ = true;
    navigation_.nav_buttons.clear();
    // Looks a page's icon up in the list of pairs. A page that is not listed gets the puzzle icon,
    // so a new page works before it has a symbol of its own.
    auto symbol_of = [&](int page) -> std::string_view {
        const auto found = std::find_if(symbols.begin(), symbols.end(),
                                        [page](const auto& entry) { return entry.first == page; });
        return found == symbols.end() ? std::string_view("puzzle") : found->second;
    };
    QVBoxLayout* layout = chrome_.nav_layout;
    for (const shell::ShellNavigationItem& item : items) {
        // Only the routing checks a page item (render_navigation_selection),
        // so a click leaves the check as it was. A Qt exclusive group would
        // also take every unchecked item out of the Tab order.
        QPushButton* entry = shell_nav_button(QString::fromStdString(item.text), false, 43, chrome_.nav_content);
        // Qt has already toggled the button when clicked arrives: an unchecked item reports true
        // and is set back to false. Connected before the request signals below, because slots run
        // in connection order; the other way round, this would undo a selection that the routing
        // had just made.
        connect(entry, &QPushButton::clicked, entry, [entry](bool checked) { entry->setChecked(!checked); });
        entry->setToolTip(QString::fromStdString(item.tooltip));
        apply_navigation_icon(*entry, symbol_of(item.index));
        // Copied so that the handler captures the number by value and not a reference to the
        // caller's item.
        const int page = item.index;
        // Picks the signal by the item's action. An action that matches none of the four leaves a
        // button whose click changes nothing.
        if (item.action == "fealt") {
            connect(entry, &QPushButton::clicked, this,
                    guarded("shell fealt item", [this] { Q_EMIT fealt_players_requested(); }));
        } else if (item.action == "page") {
            connect(entry, &QPushButton::clicked, this,
                    guarded("shell page item", [this, page] { Q_EMIT page_requested(page); }));
        } else if (item.action == "advisor") {
            connect(entry, &QPushButton::clicked, this,
                    guarded("shell advisor item", [this] { Q_EMIT advisor_main_requested(); }));
        } else if (item.action == "history") {
            connect(entry, &QPushButton::clicked, this,
                    guarded("shell history item", [this] { Q_EMIT history_main_requested(); }));
        }
        layout->addWidget(entry);
        navigation_.nav_buttons.push_back(entry);
        // A hidden item still takes its place in nav_buttons, so the positions of the items after
        // it do not shift.
        if (!item.visible) entry->hide();

        if (page == 0) {
            // These entries are created without a parent; build_submenu below adopts them.
            navigation_.alchemy_nav = shell_nav_button(QStringLiteral("Evidence Alchemy"), false, 34, nullptr);
            apply_navigation_icon(*navigation_.alchemy_nav, "flask");
            connect(navigation_.alchemy_nav, &QPushButton::clicked, this,
                    guarded("shell alchemy item", [this] { Q_EMIT advisor_section_requested(1); }));
            navigation_.spy_reports_nav = shell_nav_button(QStringLiteral("Spy Reports"), false, 34, nullptr);
            apply_navigation_icon(*navigation_.spy_reports_nav, "eye");
            connect(navigation_.spy_reports_nav, &QPushButton::clicked, this,
                    guarded("shell spy reports item", [this] { Q_EMIT spy_reports_requested(); }));
            navigation_.mira_submenu = build_submenu({navigation_.alchemy_nav, navigation_.spy_reports_nav});
            // Added straight after its item, so it opens between this item and the next one.
            layout->addWidget(navigation_.mira_submenu);
        } else if (page == 1) {
            QPushButton* mine = shell_nav_button(QStringLiteral("My history"), false, 34, nullptr);
            apply_navigation_icon(*mine, "history");
            connect(mine, &QPushButton::clicked, this,
                    guarded("shell my history item", [this] { Q_EMIT history_section_requested(0); }));
            QPushButton* replays = shell_nav_button(QStringLiteral("Stream Replays"), false, 34, nullptr);
            apply_navigation_icon(*replays, "play");
            connect(replays, &QPushButton::clicked, this, guarded("shell replays item", [this, replays_index] {
                        Q_EMIT history_section_requested(replays_index);
                    }));
            // Pairs each button with the section number it requests: 0 for the own history,
            // replays_index for the replays.
            navigation_.history_nav_buttons = {{0, mine}, {replays_index, replays}};
            navigation_.history_submenu = build_submenu({mine, replays});
            layout->addWidget(navigation_.history_submenu);
        }
    }

    // The Fealt Circle stands apart at the top, over a gold divider.
    if (navigation_.nav_buttons.size() > 3) {
        // The fourth item is moved in the layout alone. It stays at position 3 in nav_buttons, so
        // selection by page number still finds it.
        QPushButton* fealt = navigation_.nav_buttons[3];
        fealt->setStyleSheet(QString::fromLatin1(SHELL_FEALT_ITEM_STYLE));
        layout->removeWidget(fealt);
        layout->insertWidget(0, fealt);
        navigation_.sidebar_gold_divider = new QFrame(chrome_.nav_content);
        navigation_.sidebar_gold_divider->setFixedHeight(1);
        navigation_.sidebar_gold_divider->setStyleSheet(QString::fromLatin1(SHELL_DIVIDER_STYLE));
        // Positions count what was inserted before: the item is at 0, this gap at 1, the divider
        // at 2 and the second gap at 3, with the first regular item following at 4. Changing one
        // insertion shifts the rest.
        layout->insertSpacing(1, 8);
        layout->insertWidget(2, navigation_.sidebar_gold_divider);
        layout->insertSpacing(3, 8);
    }
}

// Qt calls this for Tab with true and for Shift+Tab with false. The step is handed to
// move_reading_focus, whose result tells Qt whether the focus moved.
bool ApplicationShellView::focusNextPrevChild(bool next) { return move_reading_focus(*this, next); }

// Puts the keyboard focus on the checked item, or on the first one not hidden when none is
// checked. With a hidden, an unchecked and a checked item in that order, the third gets the focus.
// Returns false when there is nothing to focus.
bool ApplicationShellView::focus_selected_item() {
    QPushButton* shown = nullptr;
    for (QPushButton* item : navigation_.nav_buttons) {
        // isHidden tells whether the item itself was hidden. isVisible would also be false for
        // each item while the window is not shown.
        if (item == nullptr || item->isHidden()) continue;
        if (item->isChecked()) {
            shown = item;
            break;
        }
        // Remembers the first candidate but keeps looking, since a checked item further down takes
        // precedence.
        if (shown == nullptr) shown = item;
    }
    if (shown == nullptr) return false;
    shown->setFocus(Qt::OtherFocusReason);
    return true;
}

// Finds a widget, layout or button list by the names listed at the top of the file. The result
// points into this view, so it must not be used after the view is gone.
ShellField ApplicationShellView::field(std::string_view name) const {
    const ShellChrome& c = chrome_;
    const ShellNavigation& n = navigation_;
    // A part that is not built yet gives an empty ShellField, so a caller need not test for a held
    // null pointer.
    auto widget = [](QWidget* value) -> ShellField {
        return value == nullptr ? ShellField{} : ShellField{value};
    };
    auto layout = [](QLayout* value) -> ShellField { return value == nullptr ? ShellField{} : ShellField{value}; };
    if (name == "sidebar") return widget(c.sidebar);
    if (name == "brand_button") return widget(c.brand_button);
    if (name == "nav_scroll") return widget(c.nav_scroll);
    if (name == "nav_content") return widget(c.nav_content);
    if (name == "nav_layout") return layout(c.nav_layout);
    if (name == "main_topbar") return widget(c.main_topbar);
    if (name == "topbar_layout") return layout(c.topbar_layout);
    if (name == "page_heading") return widget(c.page_heading);
    if (name == "page_title") return widget(c.page_title);
    if (name == "page_context") return widget(c.page_context);
    if (name == "page_help") return widget(c.page_help);
    if (name == "topbar_mark") return widget(c.topbar_mark);
    if (name == "topbar_actions_layout") return layout(c.topbar_actions_layout);
    if (name == "topbar_live") return widget(c.topbar_live);
    if (name == "overlay_button") return widget(c.overlay_button);
    if (name == "update_button") return widget(c.update_button);
    if (name == "sync_button") return widget(c.sync_button);
    if (name == "signout_button") return widget(c.signout_button);
    if (name == "page_body_layout") return layout(c.page_body_layout);
    if (name == "lodge_guide") return widget(c.lodge_guide);
    if (name == "tabs") return widget(c.tabs);
    if (name == "main_status_frame") return widget(c.main_status_frame);
    if (name == "status_dot") return widget(c.status_dot);
    if (name == "status") return widget(c.status);
    if (name == "feedback_button") return widget(c.feedback_button);
    // The list is a member and its address exists from the start, so the flag decides whether it
    // counts as built. The history list below follows the same rule.
    if (name == "nav_buttons") return navigation_built_ ? ShellField{&n.nav_buttons} : ShellField{};
    if (name == "mira_submenu") return widget(n.mira_submenu);
    if (name == "alchemy_nav") return widget(n.alchemy_nav);
    if (name == "spy_reports_nav") return widget(n.spy_reports_nav);
    if (name == "history_submenu") return widget(n.history_submenu);
    if (name == "history_nav_buttons") return navigation_built_ ? ShellField{&n.history_nav_buttons} : ShellField{};
    if (name == "sidebar_gold_divider") return widget(n.sidebar_gold_divider);
    // An unknown name looks the same to the caller as a known part that is not built yet.
    return {};
}

void ApplicationShellView::set_topbar_margins(const shell::ShellMargins& margins) {
    // The layout is null until build, and a call before that is dropped. Margins are not merged:
    // the last of set_compact, render_page_layout and direct callers wins.
    if (chrome_.topbar_layout != nullptr) chrome_.topbar_layout->setContentsMargins(shell_margins(margins));
}

void ApplicationShellView::set_body_margins(const shell::ShellMargins& margins) {
    if (chrome_.page_body_layout != nullptr) chrome_.page_body_layout->setContentsMargins(shell_margins(margins));
}

// Switches between the full top bar and a low one that keeps just the action rail. Repeating the
// current state costs nothing.
void ApplicationShellView::set_compact(bool compact) {
    if (compact_topbar_ == compact) return;
    compact_topbar_ = compact;
    if (!built_) return;
    chrome_.main_topbar->show();
    chrome_.page_heading->setVisible(!compact);
    chrome_.topbar_mark->setVisible(!compact);
    chrome_.topbar_live->setVisible(!compact);
    // Compact mode takes the vertical margins from 15 to 3, and the rail's from 8 to 2 below,
    // which saves 24 and 12 pixels of height. The full values repeat those in build_topbar and
    // must be changed together with them, or leaving compact mode would not restore the first
    // look.
    set_topbar_margins(compact ? shell::ShellMargins{26, 3, 24, 3} : shell::ShellMargins{26, 15, 24, 15});
    chrome_.topbar_actions_layout->setContentsMargins(compact ? QMargins(10, 2, 10, 2) : QMargins(10, 8, 10, 8));
}

void ApplicationShellView::render_page_layout(const shell::ShellPageModel& model) {
    if (!built_) return;
    set_topbar_margins(model.top_margins);
    set_body_margins(model.body_margins);
    // A spacer does not tell its layout about a new size, so the invalidate on the next line is
    // needed for the gap to change.
    guide_spacer_->changeSize(0, model.spacer, QSizePolicy::Minimum, QSizePolicy::Fixed);
    chrome_.page_body_layout->invalidate();
    chrome_.page_context->setVisible(model.context_visible);
    chrome_.main_status_frame->setVisible(model.status_visible);
}

// Chooses between two sets of text in the same model: the base title and context, or with final
// set the finished ones.
void ApplicationShellView::render_page_caption(const shell::ShellPageModel& model, bool final) {
    if (!built_) return;
    chrome_.page_title->setText(QString::fromStdString(final ? model.title : model.base_title));
    chrome_.page_context->setText(QString::fromStdString(final ? model.context : model.base_context));
}

// The history page's variant of the layout and caption steps in one call. It changes the guide's
// room but leaves its visibility to render_story.
void ApplicationShellView::render_history_shell(const shell::ShellHistoryModel& model) {
    if (!built_) return;
    set_body_margins(model.body_margins);
    chrome_.page_context->setText(QString::fromStdString(model.context));
    chrome_.page_title->setText(QString::fromStdString(model.title));
    chrome_.lodge_guide->set_room(model.story_room);
}

// The place where page items get their check mark, since a click takes its own change back.
void ApplicationShellView::render_navigation_selection(int index, const shell::ShellPageModel& model) {
    const auto& items = navigation_.nav_buttons;
    // An index outside the list, such as -1, leaves the page items as they are, and the two
    // submenu entries below are still updated. Index 2 of five checks the third item and clears
    // the other four.
    if (index >= 0 && static_cast<std::size_t>(index) < items.size()) {
        for (std::size_t page = 0; page < items.size(); ++page) {
            items[page]->setChecked(page == static_cast<std::size_t>(index));
        }
    }
    if (navigation_.alchemy_nav != nullptr) navigation_.alchemy_nav->setChecked(model.alchemy);
    if (navigation_.spy_reports_nav != nullptr) navigation_.spy_reports_nav->setChecked(model.spies);
}

// Opens or closes one submenu and relabels the item above it. Any name other than history selects
// the first item's submenu.
void ApplicationShellView::render_menu(std::string_view name, const shell::ShellMenuModel& model) {
    const bool history = name == "history";
    QWidget* submenu = history ? navigation_.history_submenu : navigation_.mira_submenu;
    const std::size_t page = history ? 1 : 0;
    if (submenu != nullptr) submenu->setVisible(model.opened);
    // Before build_navigation the list is empty and the labels are skipped, just as the null
    // submenu is above.
    if (page < navigation_.nav_buttons.size()) {
        QPushButton* item = navigation_.nav_buttons[page];
        item->setText(QString::fromStdString(model.text));
        // Named by the title alone; the description tells whether it is open.
        const std::string_view title = history ? shell::HISTORY_MENU_TITLE : shell::MIRA_MENU_TITLE;
        // The length is passed along because a string_view need not end in a null byte.
        item->setAccessibleName(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
        item->setAccessibleDescription(QString::fromStdString(model.description));
    }
}

void ApplicationShellView::render_story(const shell::ShellPageModel& model) {
    if (!built_) return;
    // The room is set before the guide is shown, so it does not appear with the previous room's
    // content.
    chrome_.lodge_guide->set_room(model.story_room);
    chrome_.lodge_guide->setVisible(model.guide_visible);
}

// Needs no check for build of its own, because both calls ignore an early call.
void ApplicationShellView::render_spy_shell(const shell::ShellPageModel& model) {
    set_body_margins(model.body_margins);
    render_page_caption(model, true);
}

void ApplicationShellView::render_operation(const shell::ShellOperationModel& model) {
    if (!built_) return;
    chrome_.sync_button->setEnabled(model.sync_enabled);
    // A model without a message leaves the last status text standing, while an empty message
    // clears it.
    if (model.message) chrome_.status->setText(QString::fromStdString(*model.message));
}

}  // namespace lorvane::ui
