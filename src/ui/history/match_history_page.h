#pragma once

// MatchHistoryPage: the Match History page in its plain form. Its sections
// are "My history", "Import Debug" (the tab hidden) and "Rank Timeline"
// (current at start); above them sit the rank status line and the match
// detection controls: the installation folder and player name fields,
// "Browse", the detection button and its status line.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace lorvane::ui {

class MatchHistoryPage : public QWidget {
    Q_OBJECT

public:
    explicit MatchHistoryPage(QWidget* parent = nullptr);

    [[nodiscard]] QTabWidget* sections() const noexcept { return sections_; }
    [[nodiscard]] int rank_timeline_index() const noexcept { return rank_timeline_index_; }
    [[nodiscard]] QLabel* rank_status() const noexcept { return rank_status_; }
    [[nodiscard]] QLineEdit* capture_path() const noexcept { return capture_path_; }
    [[nodiscard]] QLineEdit* capture_name() const noexcept { return capture_name_; }
    [[nodiscard]] QPushButton* browse_button() const noexcept { return browse_button_; }
    [[nodiscard]] QPushButton* capture_button() const noexcept { return capture_button_; }
    [[nodiscard]] QLabel* capture_status() const noexcept { return capture_status_; }

private:
    QTabWidget* sections_ = nullptr;
    int rank_timeline_index_ = -1;
    QLabel* rank_status_ = nullptr;
    QLineEdit* capture_path_ = nullptr;
    QLineEdit* capture_name_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QPushButton* capture_button_ = nullptr;
    QLabel* capture_status_ = nullptr;
};

}  // namespace lorvane::ui
