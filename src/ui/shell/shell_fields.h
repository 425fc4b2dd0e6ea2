#pragma once

// The shell's named widgets as the main window copies them: the chrome that
// `build` makes and the navigation that `build_navigation` makes. Page
// builders address these by name.

#include <map>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace lorvane::ui {

class HelpButton;
class LodgeGuideView;

struct ShellChrome {
    QFrame* sidebar = nullptr;
    QPushButton* brand_button = nullptr;
    QScrollArea* nav_scroll = nullptr;
    QWidget* nav_content = nullptr;
    QVBoxLayout* nav_layout = nullptr;
    QFrame* main_topbar = nullptr;
    QHBoxLayout* topbar_layout = nullptr;
    QWidget* page_heading = nullptr;
    QLabel* page_title = nullptr;
    QLabel* page_context = nullptr;
    HelpButton* page_help = nullptr;
    QLabel* topbar_mark = nullptr;
    QHBoxLayout* topbar_actions_layout = nullptr;
    QLabel* topbar_live = nullptr;
    QToolButton* overlay_button = nullptr;
    QToolButton* update_button = nullptr;
    QPushButton* sync_button = nullptr;
    QPushButton* signout_button = nullptr;
    QVBoxLayout* page_body_layout = nullptr;
    LodgeGuideView* lodge_guide = nullptr;
    QTabWidget* tabs = nullptr;
    QFrame* main_status_frame = nullptr;
    QLabel* status_dot = nullptr;
    QLabel* status = nullptr;
    QPushButton* feedback_button = nullptr;
};

struct ShellNavigation {
    // Item i is the item of page i; hidden items keep their place.
    std::vector<QPushButton*> nav_buttons;
    QWidget* mira_submenu = nullptr;
    QPushButton* alchemy_nav = nullptr;
    QPushButton* spy_reports_nav = nullptr;
    QWidget* history_submenu = nullptr;
    // By history section: My history (0) and Stream Replays.
    std::map<int, QPushButton*> history_nav_buttons;
    QFrame* sidebar_gold_divider = nullptr;
};

}  // namespace lorvane::ui
