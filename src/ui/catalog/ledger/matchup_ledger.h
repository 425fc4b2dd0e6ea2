#pragma once

// MatchupLedger: a deck-by-opponent matrix of recorded totals with a focus
// line and a small timeline, beside a spine of chapter captions. The chosen
// axes persist in the account store's cache under the ledger's key; the
// Global form reads aggregate windows, the personal form daily results.
// AxisChooser: the ledger's own top-level dialog that picks one axis.

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/catalog/recorded_results.h"
#include "features/history/recorded_view_model.h"
#include "ui/core/value_metatype.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace lorvane::engine {
class SettingsCache;
}

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

class LedgerMatrix;
class LedgerTimeline;

class AxisChooser : public QDialog {
    Q_OBJECT

public:
    // options: (name, ticked) in list order; axis 0 decks, 1 opponents.
    AxisChooser(const std::vector<std::pair<std::string, bool>>& options, int axis, QWidget* parent = nullptr);

    // The ticked names in list order, hidden ones included.
    [[nodiscard]] std::vector<std::string> chosen() const;
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] QListWidget* list() const noexcept { return list_; }
    [[nodiscard]] QPushButton* ok_button() const noexcept { return ok_; }
    [[nodiscard]] QPushButton* cancel_button() const noexcept { return cancel_; }

private:
    void filter(const QString& text);

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class MatchupLedger : public QWidget {
    Q_OBJECT

public:
    using TimelineProvider =
        std::function<std::vector<history::RecordedTimelinePoint>(const std::string& deck, const std::string& opponent)>;

    MatchupLedger(std::shared_ptr<store::PersistentDataManager> store, std::string key, bool global_mode,
                  QWidget* parent = nullptr);
    ~MatchupLedger() override;

    // Switches to another axes key: reads its axes, forgets the selection; no redraw.
    void set_scope(const std::string& key);
    void set_rows(engine::ResultRows rows, std::vector<std::string> catalog, TimelineProvider provider = {},
                  std::shared_ptr<const history::RecordedPresentation> presentation = nullptr);
    // 0 the pilot decks, 1 the opponents.
    void choose_axis(int axis);
    void show_all();
    // A cell's payload {deck, opponent, row}, or nothing.
    void show_matchup(const std::optional<Value>& payload);

    [[nodiscard]] const std::string& key() const noexcept { return key_; }
    [[nodiscard]] bool global_mode() const noexcept { return global_mode_; }
    [[nodiscard]] const history::RecordedAxes& axes() const noexcept { return axes_; }
    [[nodiscard]] const std::optional<history::RecordedPair>& selection() const {
        settle();
        return selection_;
    }
    [[nodiscard]] const engine::ResultRows& rows() const noexcept { return rows_; }
    [[nodiscard]] const std::vector<std::string>& catalog() const noexcept { return catalog_; }
    [[nodiscard]] LedgerMatrix* matrix() const {
        settle();
        return matrix_;
    }
    [[nodiscard]] LedgerTimeline* timeline() const {
        settle();
        return timeline_;
    }
    [[nodiscard]] QTabWidget* matrix_tabs() const noexcept { return matrix_tabs_; }
    [[nodiscard]] QFrame* spine() const noexcept { return spine_; }
    [[nodiscard]] QFrame* page() const noexcept { return page_; }
    [[nodiscard]] QLabel* heading() const noexcept { return heading_; }
    [[nodiscard]] QLabel* summary() const noexcept { return summary_; }
    [[nodiscard]] QLabel* notice() const noexcept { return notice_; }
    [[nodiscard]] QLabel* focus_caption() const {
        settle();
        return focus_caption_;
    }
    [[nodiscard]] QLabel* focus_result() const {
        settle();
        return focus_result_;
    }
    // Whether the matrix, its focus and timeline wait for a fill: a matrix
    // that would not show is filled when it is shown or asked for.
    [[nodiscard]] bool fill_pending() const noexcept { return fill_pending_; }
    [[nodiscard]] QPushButton* decks_button() const noexcept { return decks_button_; }
    [[nodiscard]] QPushButton* opponents_button() const noexcept { return opponents_button_; }
    [[nodiscard]] QPushButton* show_all_button() const noexcept { return show_all_button_; }

    // Runs the axis chooser; exec() unless replaced.
    std::function<int(QDialog&)> dialog_runner;

protected:
    // A word-wrapped label of the ledger's style.
    [[nodiscard]] QLabel* text(const QString& value, const QString& style = {});
    // Saves the axes under the current key; the axes in memory change only
    // once the store took them.
    void save_axes(const Value& decks, const Value& opponents);
    // Fills the matrix, its focus and timeline from the rows; while the
    // matrix would not show, only after it is shown or asked for.
    void redraw();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QHBoxLayout* root_ = nullptr;
    QHBoxLayout* controls_ = nullptr;
    QFrame* spine_ = nullptr;
    QFrame* page_ = nullptr;
    QLabel* eyebrow_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* quote_ = nullptr;
    QFrame* rule_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* axis_row_ = nullptr;
    QLabel* summary_ = nullptr;
    QTabWidget* matrix_tabs_ = nullptr;
    LedgerMatrix* matrix_ = nullptr;
    QLabel* legend_ = nullptr;
    QWidget* focus_row_ = nullptr;
    QLabel* focus_caption_ = nullptr;
    QLabel* focus_result_ = nullptr;
    QLabel* timeline_title_ = nullptr;
    LedgerTimeline* timeline_ = nullptr;
    QPushButton* decks_button_ = nullptr;
    QPushButton* opponents_button_ = nullptr;
    QPushButton* show_all_button_ = nullptr;

private:
    void build_face();
    void read_axes();
    // Runs a fill that waits.
    void settle() const;
    void fill();

    std::shared_ptr<store::PersistentDataManager> store_;
    std::unique_ptr<engine::SettingsCache> cache_;
    std::string key_;
    bool global_mode_;
    engine::ResultRows rows_;
    std::vector<std::string> catalog_;
    TimelineProvider provider_;
    std::shared_ptr<const history::RecordedPresentation> presentation_;
    std::optional<history::RecordedPair> selection_;
    history::RecordedAxes axes_;
    bool fill_pending_ = false;
};

}  // namespace lorvane::ui
