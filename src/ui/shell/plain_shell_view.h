#pragma once

// PlainShellView: the main window's shell in its plain form. It holds the
// page stack (`tabs`, its tab bar hidden), a row of page buttons for the
// visible pages, the page title, the chrome buttons ("Sync now", "Sign out",
// "Feedback", "Game overlay" and the update button) and the status line
// (plain text). Its signals are the shell's intents; the window turns them
// into commands.

#include <QWidget>

#include <vector>

#include "features/shell/page_table.h"

class QLabel;
class QPushButton;
class QHBoxLayout;
class QTabWidget;

namespace lorvane::ui {

class PlainShellView : public QWidget {
    Q_OBJECT

public:
    explicit PlainShellView(const QString& initial_status, QWidget* parent = nullptr);

    QTabWidget* tabs = nullptr;
    QLabel* page_title = nullptr;
    QLabel* status = nullptr;
    QPushButton* sync_button = nullptr;
    QPushButton* signout_button = nullptr;
    QPushButton* feedback_button = nullptr;
    QPushButton* overlay_button = nullptr;
    QPushButton* update_button = nullptr;
    std::vector<QPushButton*> nav_buttons;

    // One button per page whose sidebar title is not empty and whose tab is
    // visible, in page order; each emits page_requested with its index.
    void build_page_buttons(const std::vector<shell::PageMeta>& pages);
    // Marks the button of the current page.
    void mark_current_page(int index);

Q_SIGNALS:
    void help_requested();
    void overlay_requested();
    void sync_requested();
    void signout_requested();
    void feedback_requested();
    void fealt_players_requested();
    void page_requested(int index);
    void advisor_main_requested();
    void history_main_requested();
    void advisor_section_requested(int index);
    void history_section_requested(int index);
    void spy_reports_requested();

private:
    QHBoxLayout* page_row_ = nullptr;
};

}  // namespace lorvane::ui
