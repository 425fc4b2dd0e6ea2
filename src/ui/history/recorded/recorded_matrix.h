#pragma once

// The tables of recorded matchup results: the dense deck-by-opponent matrix,
// the detail list of recorded rows and the Global Stats ledger's matrix, with
// their painted class headers, cell painters and the four-line matchup
// tooltip. They apply prepared presentation models only.

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/history/recorded_view_model.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/vault/vault_tooltip.h"

class QLabel;
class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;
class StatsTable;

// Item data role of a cell's payload {deck, opponent, row}.
inline constexpr int STAT_ROLE = Qt::UserRole + 51;

// The class icon a label names; null when it names no class or the icon is missing.
[[nodiscard]] QPixmap class_icon(std::string_view label);
// The round class badge of a label, "?" when there is no icon.
void draw_class(QPainter& painter, const QRectF& rect, std::string_view label);

class ClassHeader : public QHeaderView {
    Q_OBJECT

public:
    ClassHeader(Qt::Orientation orientation, bool matrix, QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;

private:
    bool matrix_;
};

class StatsDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit StatsDelegate(StatsTable* table);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // One cell of a matrix table.
    virtual void matrix_cell(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                             double hover) const;
    // One cell of the detail list.
    void record_cell(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                     double hover) const;

    StatsTable* table_;
};

// The ledger's cells: the cell model's colours; hover and reveal leave them alone.
class LedgerDelegate : public StatsDelegate {
    Q_OBJECT

public:
    using StatsDelegate::StatsDelegate;

protected:
    void matrix_cell(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                     double hover) const override;
};

class StatsTooltip : public VaultTooltip {
    Q_OBJECT

public:
    explicit StatsTooltip(QWidget* parent = nullptr);

    // Fills the four lines of the matchup and shows the panel beside the
    // global cursor position, inside the screen under it.
    void present_row(const std::optional<history::RecordedRow>& row, const QPoint& global_position,
                     std::string_view deck = "", std::string_view opponent = "");
};

class StatsTable : public QTableWidget {
    Q_OBJECT

public:
    explicit StatsTable(bool matrix = false, QWidget* parent = nullptr);
    // The motion controller goes first: the base destructor's hide must not
    // reach this table's motion.
    ~StatsTable() override;

    [[nodiscard]] bool matrix() const noexcept { return matrix_; }
    [[nodiscard]] bool motion_enabled() const noexcept { return motion_enabled_; }
    [[nodiscard]] double reveal() const noexcept { return reveal_; }
    [[nodiscard]] QModelIndex hovered_index() const { return hovered_; }
    [[nodiscard]] double hover_amount() const noexcept { return hover_amount_; }
    [[nodiscard]] const std::optional<history::RecordedMatrixModel>& matrix_model() const noexcept {
        return matrix_model_;
    }
    [[nodiscard]] const std::shared_ptr<const history::RecordedPresentation>& presentation() const noexcept {
        return presentation_;
    }
    [[nodiscard]] StatsTooltip* stats_tooltip() const noexcept { return tooltip_; }
    [[nodiscard]] QLabel* empty_label() const noexcept { return empty_; }
    [[nodiscard]] QVariantAnimation* reveal_animation() const noexcept { return reveal_animation_; }
    [[nodiscard]] QVariantAnimation* hover_animation() const noexcept { return hover_animation_; }
    [[nodiscard]] MotionLifecycleController* motion_controller() const noexcept { return motion_; }

    void set_matrix_model(const history::RecordedMatrixModel& model,
                          std::shared_ptr<const history::RecordedPresentation> presentation);
    void set_detail_model(std::shared_ptr<const history::RecordedPresentation> presentation);
    // Replaces every item and keeps the current (deck, opponent) pair where it still exists.
    void set_rows(engine::ResultRows rows, std::shared_ptr<const history::RecordedPresentation> presentation = nullptr,
                  std::optional<history::RecordedMatrixModel> model = std::nullopt);
    void set_motion(bool enabled);
    // 0 to 1: the hovered cell (matrix) or every cell of the hovered row (detail list).
    [[nodiscard]] double hover_strength(const QModelIndex& index) const;

    // The cell model shown at a matrix index; null outside the matrix.
    [[nodiscard]] const history::RecordedCellModel* cell_model(const QModelIndex& index) const;

Q_SIGNALS:
    // The payload of the new current item, null when there is none.
    void cellSelected(lorvane::Value payload);

protected:
    // The matrix model built when the caller passes none.
    [[nodiscard]] virtual history::RecordedMatrixModel default_matrix(
        const history::RecordedPresentation& presentation) const;
    // Fills the items and headers of a matrix.
    virtual void matrix_rows(const history::RecordedMatrixModel& model);
    // Whether the empty label shows after a fill.
    [[nodiscard]] virtual bool shows_empty() const;
    // Column-header height and row height of the matrix form.
    [[nodiscard]] virtual QSize matrix_heights() const { return {62, 48}; }

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void motion_stop();
    void apply_matrix_heights();

private:
    void detail_rows(const history::RecordedPresentation& presentation);
    void place_empty_label();
    [[nodiscard]] QRect hover_region() const;
    void set_hovered(const QModelIndex& index);
    void current_changed(QTableWidgetItem* current);

    bool matrix_;
    bool motion_enabled_ = true;
    double reveal_ = 1;
    QPersistentModelIndex hovered_;
    double hover_amount_ = 0;
    std::optional<history::RecordedMatrixModel> matrix_model_;
    std::shared_ptr<const history::RecordedPresentation> presentation_;
    StatsTooltip* tooltip_ = nullptr;
    QLabel* empty_ = nullptr;
    QVariantAnimation* reveal_animation_ = nullptr;
    QVariantAnimation* hover_animation_ = nullptr;
    MotionLifecycleController* motion_ = nullptr;
};

// The Global Stats ledger's matrix: ledger cells and headers, no motion.
class LedgerMatrix : public StatsTable {
    Q_OBJECT

public:
    explicit LedgerMatrix(QWidget* parent = nullptr);

    // The chosen (decks, opponents); used only when a fill brings no matrix model.
    history::RecordedAxes axes;

protected:
    [[nodiscard]] history::RecordedMatrixModel default_matrix(
        const history::RecordedPresentation& presentation) const override;
    void matrix_rows(const history::RecordedMatrixModel& model) override;
    [[nodiscard]] bool shows_empty() const override;
    [[nodiscard]] QSize matrix_heights() const override { return {72, 64}; }
};

}  // namespace lorvane::ui
