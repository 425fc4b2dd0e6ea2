#pragma once

// The Spy Reports timelines' first two members. ObserverTimelineView paints
// one series, a point per completed interval; ObserverGlassTimeline paints
// every archetype as a stacked, smoothed glass band over the real interval
// durations. Both only paint a frozen chart model; the base keeps the model
// handling and calls paint_chart and hover_at, which subclasses replace.

#include <QImage>
#include <QPixmap>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/observer/observer_chart_model.h"
#include "features/observer/timeline_curves.h"
#include "ui/core/value_metatype.h"

class QPainter;

namespace lorvane::ui {

inline constexpr const char* BASE_TIMELINE_EMPTY = "No completed observation intervals in this publication";
inline constexpr const char* GLASS_TIMELINE_EMPTY = "No completed observation intervals";
inline constexpr const char* GLASS_TIMELINE_EMPTY_HINT = "Refresh observations to load the spy reports.";
inline constexpr const char* GLASS_TIMELINE_NAME = "Opponent field over time, curved stacked areas";
inline constexpr const char* GLASS_TIMELINE_DESCRIPTION =
    "Most observed archetypes at the bottom. Smoothed between completed intervals; no extrapolation. Gaps have no "
    "observations.";
inline constexpr const char* TIMELINE_EMPTY_TITLE = "All opponents";

// The label of an axis value: the shortest general form with at most six
// significant digits, "%" appended for share.
[[nodiscard]] QString timeline_axis_label(double value, bool share);

// The resolution of a chart's cached rasters: at least 2, the widget's own
// device pixel ratio, and for the first ancestor (or the widget) inside a
// graphics scene every view's horizontal scale times its viewport's ratio.
[[nodiscard]] double timeline_raster_ratio(const QWidget& widget);

// A chart point handed out through signals.
[[nodiscard]] Value timeline_point_value(const observer::ObserverPoint& point);

class ObserverTimelineView : public QWidget {
    Q_OBJECT

public:
    explicit ObserverTimelineView(QWidget* parent = nullptr);

    // A model of no layers over the points, applied with set_model.
    virtual void set_series(const std::vector<observer::ObserverPoint>& points, const std::string& title,
                            const std::string& metric = "count", const std::string& accent = "#f1ddb0");
    virtual void set_model(observer::ObserverChartModelPtr model,
                           const std::optional<observer::ArchetypeKey>& selected = std::nullopt);

    [[nodiscard]] const observer::ObserverChartModelPtr& model() const noexcept { return model_; }
    // The current model's points.
    [[nodiscard]] const std::vector<observer::ObserverPoint>& points() const noexcept { return points_; }
    [[nodiscard]] const std::string& title() const noexcept { return title_; }
    [[nodiscard]] const std::string& metric() const noexcept { return metric_; }
    [[nodiscard]] std::optional<std::size_t> hovered_index() const noexcept { return hovered_; }
    // Where the points were painted last (empty until painted).
    [[nodiscard]] const std::vector<QPointF>& positions() const noexcept { return positions_; }
    // The message painted instead of a plot (empty while a plot shows).
    [[nodiscard]] const QString& message_text() const noexcept { return message_text_; }

Q_SIGNALS:
    void pointHovered(lorvane::Value value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    virtual void paint_chart(QPainter& painter);
    virtual void hover_at(QPointF position);
    // Forgets the hover; the standard tooltip is the caller's.
    virtual void clear_hover();

    // Takes the model's points, title, metric and accent.
    void take_model(observer::ObserverChartModelPtr model);
    [[nodiscard]] const observer::ObserverChartModel& current() const { return *model_; }

    observer::ObserverChartModelPtr model_;
    std::vector<observer::ObserverPoint> points_;
    std::string title_;
    std::string metric_;
    std::string accent_;
    std::vector<QPointF> positions_;
    std::optional<std::size_t> hovered_;
    QString message_text_;
};

// The glass chart's band painter: a caustic texture tiled inside the band,
// a glowing crest and two dashed reflections.
class WaterMaterial {
public:
    // Loads and scales the texture once; a missing file leaves it empty.
    explicit WaterMaterial(const QString& texture_path);
    WaterMaterial();

    void paint(QPainter& painter, const QRectF& plot, const QPainterPath& band, const QPainterPath& crest,
               const QColor& color, bool in_focus, bool emphasised) const;
    [[nodiscard]] bool has_texture() const noexcept { return !texture_.isNull(); }

private:
    QPixmap texture_;
};

class ObserverGlassTimeline : public ObserverTimelineView {
    Q_OBJECT

public:
    explicit ObserverGlassTimeline(QWidget* parent = nullptr);

    void set_series(const std::vector<observer::ObserverPoint>& points, const std::string& title,
                    const std::string& metric = "count", const std::string& accent = "#f1ddb0") override;
    void set_model(observer::ObserverChartModelPtr model,
                   const std::optional<observer::ArchetypeKey>& selected = std::nullopt) override;
    // The metric's model of these layers (the current one when the layers are
    // the collection last passed and the metric is unchanged).
    virtual void set_layers(observer::ObserverLayers layers, const std::string& metric = "share",
                            const std::optional<observer::ArchetypeKey>& selected = std::nullopt);
    virtual void preview_layer(const std::optional<observer::ArchetypeKey>& key);

    [[nodiscard]] const observer::ObserverLayers& layers() const noexcept { return layers_; }
    [[nodiscard]] const std::optional<observer::ArchetypeKey>& selected_key() const noexcept { return selected_; }
    [[nodiscard]] const std::optional<observer::ArchetypeKey>& preview_key() const noexcept { return preview_; }
    [[nodiscard]] std::int64_t curve_builds() const noexcept { return curve_builds_; }
    [[nodiscard]] const WaterMaterial& water() const noexcept { return water_; }
    // How often the kept plot pixels were painted afresh.
    [[nodiscard]] std::int64_t band_frame_builds() const noexcept { return band_frame_builds_; }

protected:
    void paint_chart(QPainter& painter) override;
    void hover_at(QPointF position) override;
    void clear_hover() override;

    // Drops the curve and band caches.
    void drop_glass_caches();

    observer::ObserverLayers layers_;
    observer::ObserverLayers layer_source_;
    std::optional<observer::ArchetypeKey> selected_;
    std::optional<observer::ArchetypeKey> preview_;
    std::int64_t curve_builds_ = 0;

private:
    struct CurveKey {
        const void* layers = nullptr;
        std::string metric;
        double width = 0;
        friend bool operator==(const CurveKey&, const CurveKey&) = default;
    };
    struct BandKey {
        CurveKey curves;
        double left = 0;
        double bottom = 0;
        double height = 0;
        double maximum = 0;
        friend bool operator==(const BandKey&, const BandKey&) = default;
    };
    struct GlassBand {
        std::size_t layer = 0;
        QPainterPath path;
        QPainterPath crest;
    };

    // What the kept plot pixels show, and the target they were made for
    // (its transform and size in device pixels).
    struct GlassFrameKey {
        const void* model = nullptr;
        std::optional<observer::ArchetypeKey> active;
        QRectF card;
        QRectF plot;
        double scale_x = 0;
        double scale_y = 0;
        double shift_x = 0;
        double shift_y = 0;
        int device_width = 0;
        int device_height = 0;
        int dpi_x = 0;
        int dpi_y = 0;
        friend bool operator==(const GlassFrameKey&, const GlassFrameKey&) = default;
    };

    const std::vector<observer::IntervalSegment>& glass_curves(double left, double width);
    const std::vector<GlassBand>& glass_bands(const QRectF& plot, double maximum);
    void paint_glass_ground(QPainter& painter, const QRectF& card) const;
    void paint_glass_backdrop(QPainter& painter, const QRectF& card, const QRectF& plot) const;
    void paint_glass_bands(QPainter& painter, const QRectF& plot, const std::vector<GlassBand>& bands) const;
    // Copies the kept plot pixels (made first when they are out of date);
    // false when the target cannot take them and the bands must be painted.
    bool blit_glass_bands(QPainter& painter, const QRectF& card, const QRectF& plot,
                          const std::vector<GlassBand>& bands);

    WaterMaterial water_;
    std::optional<CurveKey> curve_key_;
    observer::ObserverLayers curve_layers_;  // held so a compared address stays taken
    std::vector<observer::IntervalSegment> curves_;
    std::optional<BandKey> band_key_;
    std::vector<GlassBand> bands_;
    std::optional<GlassFrameKey> frame_key_;
    observer::ObserverChartModelPtr frame_model_;  // held so a compared address stays taken
    QImage frame_;
    QPoint frame_origin_;
    std::int64_t band_frame_builds_ = 0;
    std::optional<std::size_t> last_hover_index_;
    std::optional<std::optional<observer::ArchetypeKey>> last_hover_focus_;
};

}  // namespace lorvane::ui
