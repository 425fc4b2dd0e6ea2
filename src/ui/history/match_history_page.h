#pragma once

// MatchHistoryPage: the Match History page widget (object name "page"): a
// vertical stack that the Match History tab fills with its banner and its
// sections, and the live-capture panel "hiddenCaptureSetup", a child of the
// page in no layout that is never shown. Match detection reads and writes
// the panel's fields and status lines.

#include <QWidget>

#include "ui/history/history_factories.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace lorvane::ui {

inline constexpr const char* CAPTURE_EYEBROW = "LIVE CAPTURE";
inline constexpr const char* CAPTURE_PATH_PLACEHOLDER = "Hearthstone installation folder (auto-detect if empty)";
inline constexpr const char* CAPTURE_NAME_PLACEHOLDER = "Player name / BattleTag (auto-detect if empty)";
inline constexpr const char* CAPTURE_RANK_READING = "Reading Standard rank\u2026";
inline constexpr const char* CAPTURE_AUTOMATIC = "Detection starts automatically for the signed-in account.";

class MatchHistoryPage : public QWidget {
    Q_OBJECT

public:
    explicit MatchHistoryPage(const HistoryViewFactories& factories = HistoryViewFactories::shell(),
                              QWidget* parent = nullptr);

    [[nodiscard]] QVBoxLayout* page_layout() const noexcept { return layout_; }
    [[nodiscard]] QWidget* capture_setup() const noexcept { return capture_setup_; }
    // The sections and the Rank Timeline's index, once the tab has added them.
    [[nodiscard]] QTabWidget* sections() const noexcept { return sections_; }
    [[nodiscard]] int rank_timeline_index() const noexcept { return rank_timeline_index_; }
    void set_sections(QTabWidget* sections, int rank_timeline_index) noexcept {
        sections_ = sections;
        rank_timeline_index_ = rank_timeline_index;
    }
    [[nodiscard]] QLabel* rank_status() const noexcept { return rank_status_; }
    [[nodiscard]] QLineEdit* capture_path() const noexcept { return capture_path_; }
    [[nodiscard]] QLineEdit* capture_name() const noexcept { return capture_name_; }
    [[nodiscard]] QPushButton* browse_button() const noexcept { return browse_button_; }
    [[nodiscard]] QPushButton* capture_button() const noexcept { return capture_button_; }
    [[nodiscard]] QLabel* capture_status() const noexcept { return capture_status_; }

private:
    QVBoxLayout* layout_ = nullptr;
    QWidget* capture_setup_ = nullptr;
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
