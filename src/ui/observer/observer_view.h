#pragma once

// ObserverView: the Spy Reports page widget. It owns the page's controls,
// the "Tracked opponents" catalog with its archetype table, the status and
// summary lines and the chart; it shows prepared models only and reports
// every control change as a signal. A controller takes over its render
// operations through ObserverPageHandler. The last step of construction
// re-arranges the widgets into the Moonlight page (moonlight_layout.h).

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QTableWidget>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/observer/observer_presentation.h"
#include "features/observer/observer_query.h"
#include "features/observer/observer_view_model.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvane::ui {

class HelpButton;
class Jobs;
class LatestCalculation;
class MoonlightSurface;
class ObserverGlassTimeline;
class ObserverSelect;
class RankVoyageMap;

// What the view holds for its controller.
struct ObserverPageState {
    bool closed = false;
    std::int64_t dataset_revision = 0;
    observer::ObserverViewModelPtr view_model;
    observer::ObserverViewModelPtr pending_view_model;
    std::optional<std::string> pending_error;
    observer::ObserverRows rendered_rows;  // compared by address
    std::vector<observer::ObserverProjectionRow> visible_rows;
    std::vector<std::string> classes;
    std::map<std::string, QImage> class_icons;  // a null image: no icon for that class
    // The table's icons by archetype: those of the rows shown, and those
    // painted ahead for a held model.
    std::map<observer::ArchetypeKey, QIcon> swatches;
    LatestCalculation* observer_calculation = nullptr;
    std::function<Value()> read_artifact;
    std::function<void(const Value&)> write_artifact;
};

// The operations a controller carries out in place of the view's own.
class ObserverPageHandler {
public:
    virtual ~ObserverPageHandler() = default;
    virtual void render() = 0;
    virtual void render_graph() = 0;
    virtual void set_artifact(const Value& artifact) = 0;
    virtual void calculation_outdated(const QString& reason) = 0;
    virtual void query_ready(const Value& result, const QString& error) = 0;
    virtual void close_calculations() = 0;
};

struct ObserverViewOptions {
    // False leaves the widgets in their plain column.
    bool moonlight = true;
};

// The archetype table: tells whether a cell activation comes from the mouse
// release that also clicked the cell.
class ObserverCatalogTable : public QTableWidget {
    Q_OBJECT

public:
    using QTableWidget::QTableWidget;
    [[nodiscard]] bool releasing() const noexcept { return releasing_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool releasing_ = false;
};

// The caption of a class swatch file: "death-knight", "demon-hunter", else
// the key in lower case.
[[nodiscard]] QString class_icon_slug(const std::string& class_key);
// A class's packaged icon; a null image without one. Any thread.
[[nodiscard]] QImage spy_class_icon(const std::string& class_key);
// The swatch of an archetype over its class's icon (transparent 32 x 32).
// Any thread.
[[nodiscard]] QImage spy_swatch(const observer::ArchetypeKey& key, const QImage& icon);

class ObserverView : public QWidget {
    Q_OBJECT

public:
    explicit ObserverView(QWidget* parent = nullptr, ObserverViewOptions options = {});
    ~ObserverView() override;

    // Installs the controller's operations (null removes them).
    void attach(ObserverPageHandler* handler) noexcept { handler_ = handler; }
    [[nodiscard]] ObserverPageHandler* handler() const noexcept { return handler_; }
    [[nodiscard]] ObserverPageState& state() noexcept { return state_; }
    [[nodiscard]] const ObserverPageState& state() const noexcept { return state_; }

    [[nodiscard]] Value artifact() const;
    void write_artifact(const Value& artifact);

    // Through the controller when one is attached.
    void render();
    void render_graph();
    void set_artifact(const Value& artifact);
    void calculation_outdated(const QString& reason);
    void query_ready(const Value& result, const QString& error);
    void close_calculations();

    void set_model(observer::ObserverViewModelPtr model);
    void apply_view_model(observer::ObserverViewModelPtr model) { set_model(std::move(model)); }
    void set_region(const Value& region);
    void clear_presentation();
    [[nodiscard]] observer::ObserverQuery query() const;
    [[nodiscard]] std::int64_t graph_interval() const;
    void apply_chart();
    void select_rank_zone(const Value& key);
    void select_archetype(int row, int column);
    void preview_archetype(int row, int column);
    void filter_catalog();
    void render_rows(const std::vector<observer::ObserverProjectionRow>& rows);

    // The class swatch of a row (transparent 32 x 32).
    [[nodiscard]] QImage class_swatch(const observer::ArchetypeKey& key);
    // Paints on a job thread the table icons of a model's rows that the view
    // holds none of, for a model it shows later (one held while hidden).
    void prepare_swatches(const observer::ObserverViewModel& model);
    // How many table icons were painted ahead, and whether some are being
    // painted.
    [[nodiscard]] std::size_t swatches_ahead() const noexcept { return swatches_ahead_; }
    [[nodiscard]] bool preparing_swatches() const noexcept { return swatch_painter_busy_; }

    ObserverSelect* region = nullptr;
    ObserverSelect* rank = nullptr;
    ObserverSelect* classes = nullptr;
    ObserverSelect* identification = nullptr;
    ObserverSelect* archetype = nullptr;
    ObserverSelect* metric_combo = nullptr;
    ObserverSelect* duration = nullptr;
    ObserverSelect* resolution = nullptr;
    QPushButton* all_ranks_button = nullptr;
    RankVoyageMap* rank_map = nullptr;
    QPushButton* refresh = nullptr;
    QLabel* status = nullptr;
    QLabel* summary = nullptr;
    ObserverGlassTimeline* chart = nullptr;
    QFrame* catalog = nullptr;
    QLabel* catalog_title = nullptr;
    HelpButton* catalog_help = nullptr;
    QLabel* catalog_note = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* all_opponents_button = nullptr;
    ObserverCatalogTable* table = nullptr;

    // Added by the Moonlight layout.
    MoonlightSurface* moonlight_surface = nullptr;
    QFrame* moonlight_header = nullptr;
    QFrame* moonlight_controls = nullptr;
    QLabel* moonlight_stats = nullptr;
    QPushButton* moonlight_more = nullptr;

Q_SIGNALS:
    void refreshRequested();
    void queryRequested();
    void graphRequested();
    void shown();
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    void build_catalog();
    void build_plain_column();
    void connect_controls();
    void emit_query();
    void emit_graph();
    void rank_changed();
    void fill_table(const std::vector<observer::ObserverTableRow>& rows);
    void rebuild_archetypes(const std::vector<observer::ObserverTableRow>& rows,
                            const std::optional<observer::ArchetypeKey>& selected);
    const QImage& class_icon(const std::string& class_key);
    // The table icon of a row's archetype: the one kept, or a new one.
    [[nodiscard]] QIcon swatch_icon(const observer::ArchetypeKey& key);

    ObserverPageState state_;
    Jobs* swatch_painter_ = nullptr;
    bool swatch_painter_busy_ = false;
    std::size_t swatches_ahead_ = 0;
    ObserverPageHandler* handler_ = nullptr;
    std::optional<std::pair<int, int>> released_click_;
};

}  // namespace lorvane::ui
