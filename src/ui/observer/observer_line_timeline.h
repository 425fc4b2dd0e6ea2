#pragma once

// ObserverLineTimeline: the Spy Reports chart the player sees. One
// independent curve per archetype above 3% of the selected field, over the
// real interval durations; the static plot is cached as a raster (and a
// focus raster with one curve highlighted), so pointer moves only blit and
// draw the live lines. A centred, scrollable legend switches curves on and
// off, and a hover card (ObservationTooltip) always reports the interval's
// recorded value.

#include <QFrame>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/observer/observer_chart_model.h"
#include "ui/observer/line_chart_raster.h"
#include "ui/observer/observer_timeline.h"
#include "ui/theme/deferred_picture.h"

class QLabel;

namespace lorvane::ui {

class QtEventLoop;

inline constexpr const char* LINE_TIMELINE_NAME = "Opponents over time \u00b7 archetypes above 3%";
inline constexpr const char* LINE_TIMELINE_DESCRIPTION =
    "Archetypes above 3% of the selected field use independent curves. Share keeps original field percentages; "
    "count keeps actual observations. Hover shows the original interval value. Scroll the centered legend or use its "
    "arrows to browse every archetype. Click legend icons to enable or disable multiple curves. Missing intervals are "
    "never joined.";
inline constexpr const char* LINE_TIMELINE_BELOW_THRESHOLD = "No archetype exceeds 3% for these filters";
inline constexpr const char* LINE_TIMELINE_EMPTY = "No completed observation intervals";
inline constexpr const char* LINE_TIMELINE_EMPTY_HINT = "Refresh to load the spy reports.";
inline constexpr std::size_t TOOLTIP_ICON_LIMIT = 32;

class ObserverLineTimeline;

// The value badge of the hover card: the text up to its first blank, and a
// caption unless that word is "—".
class TooltipShare : public QWidget {
    Q_OBJECT

public:
    explicit TooltipShare(QWidget* parent = nullptr);
    void set_value(const QString& text, const QString& caption);
    [[nodiscard]] QString shown_text() const;
    [[nodiscard]] QString shown_caption() const;
    [[nodiscard]] QSize sizeHint() const override { return {82, 63}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString caption_;
};

// The hover card: a real top-level window beside the chart.
class ObservationTooltip : public QFrame {
    Q_OBJECT

public:
    explicit ObservationTooltip(ObserverLineTimeline* chart);

    // Shows the card for a hover model at the anchor (screen position), or at
    // the pointer without one.
    void present_model(const observer::ObservationHoverModel& model, const QString& color,
                       const std::optional<QPoint>& anchor);
    // Builds the hover model of the chart's hover curve's class and shows it.
    void present(const std::string& name, const observer::ObserverPoint& row, const observer::ObserverPoint& point,
                 const QString& color, const std::optional<QPoint>& anchor);

    [[nodiscard]] QString name_text() const;
    [[nodiscard]] QString interval_text() const;
    [[nodiscard]] QString count_text() const;
    [[nodiscard]] const TooltipShare* badge() const noexcept { return badge_; }
    [[nodiscard]] const QLabel* icon_label() const noexcept { return icon_; }
    [[nodiscard]] std::size_t icon_cache_size() const noexcept { return icon_order_.size(); }
    [[nodiscard]] QWidget* host() const { return host_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch_host();
    void set_icon(const std::optional<std::string>& card_class);
    void place(const QPoint& point);

    QPointer<ObserverLineTimeline> chart_;
    QPointer<QWidget> host_;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* interval_ = nullptr;
    QLabel* count_ = nullptr;
    TooltipShare* badge_ = nullptr;
    std::optional<std::pair<std::string, double>> icon_key_;
    std::map<std::pair<std::string, double>, QPixmap> icons_;
    std::deque<std::pair<std::string, double>> icon_order_;
};

// The legend as laid out for the current width and state.
struct LineLegendLayout {
    struct Item {
        std::size_t layer = 0;
        QRectF box;
        bool disabled = false;
    };
    struct Arrow {
        int direction = 0;  // -1 back, +1 forward
        QRectF box;
        bool enabled = false;
    };
    std::size_t capacity = 1;
    std::size_t offset = 0;
    double item_width = 0;
    std::vector<Item> items;
    std::vector<Arrow> arrows;  // empty when every ranked archetype fits
    QString caption;            // empty without arrows
};

class ObserverLineTimeline : public ObserverGlassTimeline {
    Q_OBJECT

public:
    using DisabledKeys = std::set<observer::ArchetypeKey>;

    explicit ObserverLineTimeline(QWidget* parent = nullptr);
    ~ObserverLineTimeline() override;

    void set_series(const std::vector<observer::ObserverPoint>& points, const std::string& title,
                    const std::string& metric = "count", const std::string& accent = "#f1ddb0") override;
    void set_model(observer::ObserverChartModelPtr model,
                   const std::optional<observer::ArchetypeKey>& selected = std::nullopt) override;
    void set_layers(observer::ObserverLayers layers, const std::string& metric = "share",
                    const std::optional<observer::ArchetypeKey>& selected = std::nullopt) override;
    void preview_layer(const std::optional<observer::ArchetypeKey>& key) override;

    [[nodiscard]] const DisabledKeys& disabled_keys() const noexcept { return disabled_; }
    void set_disabled_keys(DisabledKeys keys);

    // Forgets the hover and hides the card; nothing once the card is gone.
    void clear_hover() override;

    [[nodiscard]] QRectF plot_rect() const;
    [[nodiscard]] LineLegendLayout legend_layout() const;
    [[nodiscard]] std::size_t legend_offset() const noexcept { return offset_; }
    void scroll_legend(int step);
    [[nodiscard]] std::vector<std::size_t> visible_layers() const;
    // The colour of a layer's curve (model order rule: the first layer of a
    // class is more saturated than the later ones).
    [[nodiscard]] QColor curve_color(std::size_t layer) const;
    // The band top of a visible curve at an interval (after a paint).
    [[nodiscard]] std::optional<double> band_top(std::size_t layer, std::size_t interval) const;
    [[nodiscard]] std::optional<std::size_t> hovered_interval() const noexcept { return hovered_; }
    [[nodiscard]] std::optional<std::size_t> hover_curve() const noexcept { return hover_curve_; }
    [[nodiscard]] ObservationTooltip* tooltip() const { return tooltip_; }
    [[nodiscard]] const QImage& raster() const noexcept { return raster_; }
    [[nodiscard]] const QImage& focus_raster() const noexcept { return focus_raster_; }
    [[nodiscard]] std::int64_t raster_builds() const noexcept { return raster_builds_; }
    // The legend's class icons read ahead are in and no paint took them yet.
    [[nodiscard]] bool legend_icons_waiting() const { return class_icons_.read_ahead_ready(); }
    // A paint took the legend's class icons read ahead.
    [[nodiscard]] bool legend_icons_taken() const noexcept { return class_icons_taken_; }
    [[nodiscard]] std::int64_t focus_raster_builds() const noexcept { return focus_raster_builds_; }
    // A raster or focus raster is being painted off the GUI thread for an
    // on-screen paint (grab() and render() paint theirs at once).
    [[nodiscard]] bool raster_pending() const noexcept { return pending_.has_value(); }
    // The raster painted last is the one of the current data, metric,
    // disabled series and size.
    [[nodiscard]] bool raster_current() const { return !raster_.isNull() && raster_key_ == current_raster_key(); }
    [[nodiscard]] bool showing_message() const noexcept { return !message_text_.isEmpty(); }
    // The title painted last.
    [[nodiscard]] QString title_text() const;
    // Where the last paint put the hover anchor's dot.
    [[nodiscard]] const std::optional<QPointF>& anchor_dot() const noexcept { return anchor_dot_; }

Q_SIGNALS:
    void seriesToggled(lorvane::Value key, bool enabled);

protected:
    void paint_chart(QPainter& painter) override;
    void hover_at(QPointF position) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RasterKey {
        const void* layers = nullptr;
        std::string metric;
        int width = 0;
        int height = 0;
        double ratio = 0;
        DisabledKeys disabled;
        friend bool operator==(const RasterKey&, const RasterKey&) = default;
    };
    struct LineCurveKey {
        const void* layers = nullptr;
        std::string metric;
        double width = 0;
        double height = 0;
        double maximum = 0;
        std::vector<std::size_t> visible;
        friend bool operator==(const LineCurveKey&, const LineCurveKey&) = default;
    };
    // A picture being painted by the worker, and what it will show.
    struct PendingPicture {
        std::uint64_t ticket = 0;
        RasterKey key;
        std::optional<std::size_t> focus;  // the highlighted curve of a focus raster
        observer::ObserverLayers layers;   // held so a compared address stays taken
    };

    void drop_line_caches();
    void ensure_curves(const QRectF& plot);
    [[nodiscard]] RasterKey current_raster_key() const;
    [[nodiscard]] LineRasterInputs raster_inputs(const QRectF& plot, double ratio) const;
    // The painter paints the window on screen (its backing store, or that of
    // a view showing the chart's scene), not a grab() or render().
    [[nodiscard]] bool paints_on_screen(QPainter& painter) const;
    // Asks the worker for the raster of `key`, or with `focus` for the focus
    // raster over the current raster.
    void request_picture(const RasterKey& key, std::optional<std::size_t> focus, const QRectF& plot, double ratio);
    void drop_pending();
    // GUI thread: a finished picture, installed while it still matches.
    void take_picture(std::uint64_t ticket, QImage picture);
    void paint_legend(QPainter& painter, const QRectF& plot, const LineLegendLayout& legend);
    [[nodiscard]] std::optional<std::size_t> highlighted_curve() const;
    [[nodiscard]] QPixmap legend_icon(const std::string& card_class);
    [[nodiscard]] double interval_centre(std::size_t index, const QRectF& plot) const;

    DisabledKeys disabled_;
    std::size_t offset_ = 0;
    std::optional<QPointF> anchor_dot_;

    std::optional<RasterKey> raster_key_;
    observer::ObserverLayers raster_layers_;
    QImage raster_;
    std::optional<std::pair<RasterKey, std::size_t>> focus_key_;
    QImage focus_raster_;

    std::optional<LineCurveKey> line_curve_key_;
    observer::ObserverLayers line_curve_layers_;
    LineCurves line_curves_;
    std::vector<QColor> colors_;
    std::vector<std::size_t> visible_;
    double maximum_ = 1;

    std::vector<QPointF> hover_positions_;
    std::optional<std::size_t> hover_curve_;
    std::optional<std::pair<std::size_t, std::size_t>> signature_;

    std::map<std::string, QPixmap> icons_;
    // Every class's legend icon, read on a thread of its own from the start.
    DeferredPicture<std::map<std::string, QImage>> class_icons_;
    bool class_icons_taken_ = false;
    QPointer<ObservationTooltip> tooltip_;

    std::int64_t raster_builds_ = 0;
    std::int64_t focus_raster_builds_ = 0;

    // The worker's pictures come back through this loop; the destructor
    // stops and waits for the worker before the loop goes.
    std::unique_ptr<QtEventLoop> raster_loop_;
    std::unique_ptr<LineRasterWorker> raster_worker_;
    std::optional<PendingPicture> pending_;
    bool worker_failed_ = false;  // a job threw: every paint paints its own raster
};

}  // namespace lorvane::ui
