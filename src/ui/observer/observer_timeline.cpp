/*
 * Paints interval observations as a chart in two forms: a plain line over evenly spaced points,
 * and a stacked glass chart of archetype bands on a real time axis. A chart model comes in through
 * set_series, set_layers or set_model, and its fields are copied into the view. Each paint stores
 * one position per point, and the hover code searches those positions, so hovering does nothing
 * until a paint has followed a new model. The glass chart caches in three stages, curves, then
 * bands, then finished plot pixels, and each stage is rebuilt when its key changes.
 */
#include "ui/observer/observer_timeline.h"

#include <QFont>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/core/slot_guard.h"
#include "ui/observer/timeline_paths.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// Pixel sizes are rounded and kept at 1 or more, since QFont rejects a pixel size of zero or less.
// Point sizes follow the DPI of the device painted on, which is why the cached glass frame has to
// copy that DPI.
QFont timeline_font(const char* family, double size, bool pixels) {
    QFont font{QString::fromLatin1(family)};
    if (pixels) {
        font.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(size))));
    } else {
        font.setPointSizeF(size);
    }
    return font;
}

QString timeline_text(const std::string& text) { return QString::fromStdString(text); }

// Gives an empty text for an index past the end, so a label list shorter than the points leaves
// blanks. The static string keeps the returned reference valid in that case.
const std::string& timeline_at(const std::vector<std::string>& list, std::size_t index) {
    static const std::string none;
    return index < list.size() ? list[index] : none;
}

// The whole label of a value with no decimals.
QString timeline_whole_label(double value, bool share) {
    // Rounds to a whole number: with a maximum of 5 the quarter lines at 1.25 and 3.75 read "1"
    // and "4".
    QString text = QString::asprintf("%.0f", value);
    if (share) text.append(QLatin1Char('%'));
    return text;
}

void timeline_ensure_fonts() {
    ensure_system_fonts({{QStringLiteral("Georgia"), {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf")}},
                         {QStringLiteral("Segoe UI"), {QStringLiteral("segoeui.ttf"), QStringLiteral("segoeuib.ttf")}},
                         {QStringLiteral("Bahnschrift"), {QStringLiteral("bahnschrift.ttf")}}});
}

// Stands in wherever no model was given, so that model_ is never null and the painting code can
// read it unchecked.
observer::ObserverChartModelPtr timeline_empty_model() {
    observer::ChartModelOptions options;
    options.points = std::vector<observer::ObserverPoint>{};
    options.title = TIMELINE_EMPTY_TITLE;
    return observer::build_observer_chart_model(std::make_shared<const std::vector<observer::ObserverLayer>>(),
                                                "count", options);
}

// The time axis of a chart: x of a stamp over [left, left + width].
struct TimelineAxis {
    double start = 0;
    double span = 1;
    double left = 0;
    double width = 1;

    TimelineAxis(const std::vector<observer::ObserverPoint>& points, double plot_left, double plot_width)
        : left(plot_left), width(plot_width) {
        // Relies on the points being in time order: the first one's start and the last one's end
        // span the axis. The span is at least 1, so x() never divides by zero. With stamps from 0
        // to 3600 over 200 pixels, an interval from 0 to 1800 has its centre 50 pixels from the
        // left.
        if (!points.empty()) {
            start = static_cast<double>(points.front().at);
            span = std::max(1.0, static_cast<double>(points.back().end) - start);
        }
    }
    [[nodiscard]] double x(double stamp) const { return left + (stamp - start) / span * width; }
    [[nodiscard]] double centre(const observer::ObserverPoint& p) const {
        return x((static_cast<double>(p.at) + static_cast<double>(p.end)) / 2.0);
    }
};

}  // namespace

QString timeline_axis_label(double value, bool share) {
    // Keeps decimals, unlike the whole label: 2.5 stays "2.5", while 10 is written without
    // trailing zeros.
    QString text = QString::asprintf("%g", value);
    if (share) text.append(QLatin1Char('%'));
    return text;
}

// Starts from 2 or the widget's own pixel ratio, whichever is larger, then raises it to the
// largest scale at which a view shows the widget's scene. A view zoomed to 1.5 on a screen with
// ratio 2 gives 3.
double timeline_raster_ratio(const QWidget& widget) {
    double ratio = std::max(2.0, widget.devicePixelRatioF());
    // Only the widget embedded in the scene has a proxy, so a chart nested inside it must climb
    // its parents to find one. The search ends at the first proxy met.
    for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        QGraphicsProxyWidget* proxy = w->graphicsProxyWidget();
        if (proxy == nullptr) continue;
        if (QGraphicsScene* scene = proxy->scene(); scene != nullptr) {
            for (QGraphicsView* view : scene->views()) {
                const double scale = std::abs(view->transform().m11()) * view->viewport()->devicePixelRatioF();
                ratio = std::max(ratio, scale);
            }
        }
        break;
    }
    return ratio;
}

// Copies the point into shared storage, so a receiver may keep the value after the chart has moved
// on to other points.
Value timeline_point_value(const observer::ObserverPoint& point) {
    return Value::of(std::make_shared<const observer::ObserverPoint>(point));
}

// ---------------------------------------------------------------- base view

ObserverTimelineView::ObserverTimelineView(QWidget* parent) : QWidget(parent) {
    timeline_ensure_fonts();
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // work.
    setMouseTracking(true);
    setMinimumHeight(290);
    // Installed before any caller sets data, so a first paint finds a valid model and shows the
    // empty message.
    take_model(timeline_empty_model());
}

// Replaces the model and the copies taken from it together, so they always agree. It neither
// clears positions nor repaints; that is left to the caller, because the glass chart sometimes
// keeps its hover across a new model.
void ObserverTimelineView::take_model(observer::ObserverChartModelPtr model) {
    if (!model) model = timeline_empty_model();
    model_ = std::move(model);
    points_ = model_->points;
    title_ = model_->title;
    metric_ = model_->metric;
    accent_ = model_->accent;
}

// Builds a model that has points but no layers and passes it to the virtual set_model, so a
// subclass applies its own handling to it.
void ObserverTimelineView::set_series(const std::vector<observer::ObserverPoint>& points, const std::string& title,
                                      const std::string& metric, const std::string& accent) {
    observer::ChartModelOptions options;
    options.points = points;
    options.title = title;
    options.accent = accent;
    set_model(observer::build_observer_chart_model(std::make_shared<const std::vector<observer::ObserverLayer>>(),
                                                   metric, options));
}

void ObserverTimelineView::set_model(observer::ObserverChartModelPtr model,
                                     const std::optional<observer::ArchetypeKey>&) {
    take_model(std::move(model));
    // The positions belong to the former points. Clearing them keeps hover_at from using an old
    // index on the new points until the next paint fills them again.
    positions_.clear();
    hovered_.reset();
    update();
}

void ObserverTimelineView::clear_hover() {
    // Leaving the chart without a hovered interval costs no repaint.
    if (!hovered_) return;
    hovered_.reset();
    update();
}

void ObserverTimelineView::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        // These hints hold for the paint_chart of subclasses too, and the glass chart copies them
        // to its off-screen painter so that both ways of painting give the same pixels.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paint_chart(painter);
    };
    run_guarded("ObserverTimelineView.paintEvent", body);
}

void ObserverTimelineView::mouseMoveEvent(QMouseEvent* event) {
    auto body = [this, event] { hover_at(event->position()); };
    run_guarded("ObserverTimelineView.mouseMoveEvent", body);
}

void ObserverTimelineView::leaveEvent(QEvent* event) {
    auto body = [this] {
        clear_hover();
        QToolTip::hideText();
    };
    run_guarded("ObserverTimelineView.leaveEvent", body);
    QWidget::leaveEvent(event);
}

// Paints from back to front: card, titles, grid, area, line, dots, time labels and last the hover
// mark. On the way it refills positions_, which hover_at depends on.
void ObserverTimelineView::paint_chart(QPainter& painter) {
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, QColor(QStringLiteral("#101a29")));
    fill.setColorAt(1, QColor(QStringLiteral("#12111e")));
    painter.setPen(QPen(QColor(77, 97, 127, 120), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 18, 18);

    painter.setPen(QColor(QStringLiteral("#9cabc1")));
    painter.setFont(timeline_font("Bahnschrift", 8, false));
    painter.drawText(QRectF(24, 16, card.width() - 48, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("OPPONENT OBSERVATIONS  \u00b7  EVERY 30 MINUTES"));
    const QColor accent(timeline_text(accent_));
    painter.setPen(accent);
    painter.setFont(timeline_font("Bahnschrift", 17, false));
    painter.drawText(QRectF(24, 40, card.width() - 48, 30), Qt::AlignLeft | Qt::AlignVCenter, timeline_text(title_));

    if (points_.empty()) {
        // With no positions left, hover_at returns at once.
        positions_.clear();
        message_text_ = QString::fromLatin1(BASE_TIMELINE_EMPTY);
        painter.setPen(QColor(QStringLiteral("#8290a5")));
        painter.setFont(timeline_font("Segoe UI", 11, false));
        painter.drawText(card.adjusted(20, 70, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, message_text_);
        return;
    }
    message_text_.clear();
    // The 96 covers the 68 pixels left of the plot for value labels and 28 on the right. A widget
    // 600 wide has a card of 598 and a plot of 502, ending at x 570. The minimum of 1 keeps the
    // plot from turning negative in a very small widget.
    const QRectF plot(68, 94, std::max(1.0, card.width() - 96), std::max(1.0, card.height() - 137));
    // When every value is zero this avoids dividing by zero, and the curve lies on the bottom
    // line. The labels below use the unraised maximum, so they read 0.
    const double maximum = std::max(1e-9, current().basic_maximum);
    const bool share = metric_ == "share";
    painter.setFont(timeline_font("Segoe UI", 8, false));
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - plot.height() * i / 4.0;
        painter.setPen(QPen(QColor(92, 111, 140, 40), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QColor(QStringLiteral("#8290a5")));
        painter.drawText(QRectF(7, y - 9, 53, 18), Qt::AlignRight | Qt::AlignVCenter,
                         timeline_whole_label(current().basic_maximum * i / 4.0, share));
    }
    const std::size_t n = points_.size();
    positions_.clear();
    positions_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double value = i < current().values.size() ? current().values[i] : 0.0;
        // Points are spaced by index, not by time: five points over 502 pixels stand 125.5 apart.
        // There is at least one point here, so n - 1 cannot wrap, and a single point sits at the
        // left edge.
        const double x = plot.left() + static_cast<double>(i) / std::max<double>(1.0, static_cast<double>(n - 1)) *
                                           plot.width();
        positions_.emplace_back(x, plot.bottom() - value / maximum * plot.height());
    }
    QPainterPath area;
    // The outline starts and ends on the bottom line, so closing it encloses the area under the
    // curve.
    area.moveTo(positions_.front().x(), plot.bottom());
    for (const QPointF& p : positions_) area.lineTo(p);
    area.lineTo(positions_.back().x(), plot.bottom());
    area.closeSubpath();
    QLinearGradient under(plot.topLeft(), plot.bottomLeft());
    QColor top = accent;
    top.setAlpha(65);
    QColor bottom = accent;
    bottom.setAlpha(3);
    under.setColorAt(0, top);
    under.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(under);
    painter.drawPath(area);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(positions_.data(), static_cast<int>(positions_.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    for (const QPointF& p : positions_) painter.drawEllipse(p, 2, 2);

    painter.setPen(QColor(QStringLiteral("#8290a5")));
    painter.setFont(timeline_font("Segoe UI", 8, false));
    // Labels the ends and the quarter points: 48 points give 0, 12, 24, 36 and 47. The indices
    // never decrease, so comparing with the previous one is enough to drop repeats; two points
    // give 0, 0, 1, 1, 1 and get two labels.
    const std::size_t ticks[] = {0, n / 4, n / 2, 3 * n / 4, n - 1};
    std::size_t previous = n;
    for (std::size_t index : ticks) {
        if (index == previous || index >= n) continue;
        previous = index;
        // The label is 100 wide and centred on its point, but pushed inwards at the ends so that
        // it stays on the card.
        const double x = std::clamp(positions_[index].x() - 50, card.left() + 8, card.right() - 100);
        painter.drawText(QRectF(x, plot.bottom() + 12, 100, 20), Qt::AlignCenter,
                         timeline_text(timeline_at(current().stamps, index)));
    }
    if (hovered_ && *hovered_ < n) {
        const QPointF p = positions_[*hovered_];
        QPen dashed(QColor(QStringLiteral("#9cabc1")), 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.drawLine(QPointF(p.x(), plot.top()), QPointF(p.x(), plot.bottom()));
        painter.setPen(QPen(QColor(QStringLiteral("#0b1421")), 2));
        painter.setBrush(accent);
        painter.drawEllipse(p, 5, 5);
    }
}

// Takes the point nearest in x and ignores the height of the pointer. At equal distance the
// earlier point wins, because the comparison is strict.
void ObserverTimelineView::hover_at(QPointF position) {
    if (positions_.empty()) return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < positions_.size(); ++i) {
        if (std::abs(positions_[i].x() - position.x()) < std::abs(positions_[best].x() - position.x())) best = i;
    }
    // Tooltip, signal and repaint happen once per change of interval, not on each mouse move.
    if (hovered_ == best) return;
    hovered_ = best;
    QToolTip::showText(mapToGlobal(position.toPoint()), timeline_text(timeline_at(current().single_tooltips, best)),
                       this);
    // The payload is the interval's index and a copy of its point; the glass chart sends a key
    // between the two.
    Q_EMIT pointHovered(
        Value::tuple({Value(static_cast<std::int64_t>(best)), timeline_point_value(points_.at(best))}));
    update();
}

// ---------------------------------------------------------------- water

WaterMaterial::WaterMaterial() = default;

WaterMaterial::WaterMaterial(const QString& texture_path) {
    // An image that cannot be loaded leaves the texture null, and paint() then draws the crest
    // strokes alone.
    QImage image(texture_path);
    if (!image.isNull()) {
        texture_ = QPixmap::fromImage(image.scaled(384, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

// Lays the texture over an already filled band, then strokes the crest as a wide soft glow, a thin
// bright line and two broken reflections below it. Bands out of focus get the same strokes at a
// much lower opacity.
void WaterMaterial::paint(QPainter& painter, const QRectF& plot, const QPainterPath& band, const QPainterPath& crest,
                          const QColor& color, bool in_focus, bool emphasised) const {
    painter.save();
    // The texture fills the band itself (the same pixels a clip to the band
    // would leave, without a clip mask per band).
    if (!texture_.isNull()) {
        // The inner save and restore keep the screen mode and the low opacity from reaching the
        // strokes that follow.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        painter.setOpacity(in_focus ? 0.12 : 0.025);
        QBrush brush(texture_);
        // Anchors the texture to the plot, not to the band, so its pattern runs on unbroken from
        // one band to the next.
        brush.setTransform(QTransform::fromTranslate(plot.left(), plot.top()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.drawPath(band);
        painter.restore();
    }
    // Cuts the strokes at the band's edge: of the 7 pixel glow only the half inside the band
    // shows. Intersecting keeps the clip the caller has set, such as the card's round corners.
    painter.setClipPath(band, Qt::IntersectClip);
    QColor glow = color.lighter(210);
    painter.setBrush(Qt::NoBrush);
    glow.setAlpha(in_focus ? 50 : 12);
    painter.setPen(QPen(glow, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(crest);
    glow.setAlpha(emphasised ? 205 : (in_focus ? 150 : 32));
    painter.setPen(QPen(glow, 1.25));
    painter.drawPath(crest);
    glow.setAlpha(in_focus ? 28 : 8);
    QPen reflection(glow, 0.7);
    // Dash lengths count in pen widths, so at 0.7 the first dash is 2.1 pixels long and the gap
    // after it 4.9. The entries are dash and gap in turn, so their number must stay even.
    reflection.setDashPattern({3, 7, 1, 13, 8, 19});
    painter.setPen(reflection);
    painter.drawPath(crest.translated(0, 3));
    // Starts the lower reflection at another place in the pattern, so its dashes do not line up
    // with those above.
    reflection.setDashOffset(14);
    painter.setPen(reflection);
    painter.drawPath(crest.translated(0, 7));
    painter.restore();
}

// ---------------------------------------------------------------- glass chart

ObserverGlassTimeline::ObserverGlassTimeline(QWidget* parent)
    : ObserverTimelineView(parent),
      water_(QString::fromStdString(package_asset("observer_water_caustics.png").string())) {
    setMinimumHeight(280);
    setAccessibleName(QString::fromLatin1(GLASS_TIMELINE_NAME));
    // The base constructor has installed the empty model but knows nothing of layers_, so its
    // layers are taken over here.
    layers_ = current().layers;
}

// Drops each key together with what it describes. The layers and the model are also held as
// owners, because the keys compare addresses, and a freed address could be given to new data and
// match by mistake.
void ObserverGlassTimeline::drop_glass_caches() {
    curve_key_.reset();
    curve_layers_.reset();
    curves_.clear();
    band_key_.reset();
    bands_.clear();
    frame_key_.reset();
    frame_model_.reset();
    frame_ = QImage();
}

void ObserverGlassTimeline::set_series(const std::vector<observer::ObserverPoint>& points, const std::string& title,
                                       const std::string& metric, const std::string& accent) {
    // With layers_ empty, the set_model call made by the base version cannot take its shortcut and
    // has to start afresh.
    layers_.reset();
    layer_source_.reset();
    drop_glass_caches();
    ObserverTimelineView::set_series(points, title, metric, accent);
}

void ObserverGlassTimeline::set_model(observer::ObserverChartModelPtr model,
                                      const std::optional<observer::ArchetypeKey>& selected) {
    // Unlike the base view, a null model is ignored and the present one stays.
    if (!model) return;
    // The same layers object and metric mean the same curves, so only the selection changes and
    // the curves, positions and hover survive. The test compares addresses, so equal layers in
    // another object count as new.
    if (layers_ && model->layers.get() == layers_.get() && model->metric == metric_) {
        take_model(std::move(model));
        preview_.reset();
        selected_ = selected;
        update();
        return;
    }
    take_model(std::move(model));
    layers_ = current().layers;
    // Must come after the layers change and before the next paint, which then rebuilds everything
    // from the new model.
    drop_glass_caches();
    preview_.reset();
    positions_.clear();
    hovered_.reset();
    // Forgotten so that the first hover over the new data shows its tooltip even at the same
    // interval as before.
    last_hover_index_.reset();
    last_hover_focus_.reset();
    selected_ = selected;
    setAccessibleDescription(QString::fromLatin1(GLASS_TIMELINE_DESCRIPTION));
    update();
}

void ObserverGlassTimeline::set_layers(observer::ObserverLayers layers, const std::string& metric,
                                       const std::optional<observer::ArchetypeKey>& selected) {
    observer::ObserverChartModelPtr model;
    // The same layers object as last time with the same metric reuses the present model and saves
    // building it again; set_model then has only the selection to update.
    if (layer_source_ && layers && layers.get() == layer_source_.get() && metric == metric_) {
        model = model_;
    } else {
        model = observer::build_observer_chart_model(layers, metric);
    }
    set_model(std::move(model), selected);
    // Remembered last: if building the model throws, the former source still goes with the former
    // model.
    layer_source_ = std::move(layers);
}

// A preview takes precedence over the selection for both painting and tooltips. Passing no key
// brings the selection back into effect.
void ObserverGlassTimeline::preview_layer(const std::optional<observer::ArchetypeKey>& key) {
    if (preview_ == key) return;
    preview_ = key;
    update();
}

void ObserverGlassTimeline::clear_hover() {
    // Without this, coming back to the interval just left would count as unchanged and show no
    // tooltip.
    last_hover_index_.reset();
    last_hover_focus_.reset();
    ObserverTimelineView::clear_hover();
}

const std::vector<observer::IntervalSegment>& ObserverGlassTimeline::glass_curves(double left, double width) {
    // The left edge is not part of the key. That works because glass_plot_rect fixes it at 54; if
    // it ever varies, it has to be added here.
    CurveKey key{layers_.get(), metric_, width};
    if (curve_key_ != key) {
        curves_ = layers_ ? observer::interval_segments(points_, *layers_, metric_, left, width, true)
                          : std::vector<observer::IntervalSegment>{};
        curve_key_ = key;
        curve_layers_ = layers_;
        // The bands are made from these curves, so they must be rebuilt as well.
        band_key_.reset();
        ++curve_builds_;
    }
    return curves_;
}

// Turns each unbroken run of intervals into one closed shape per layer. Layer l lies between
// boundary l and boundary l + 1, so a run needs one boundary more than it has layers. The returned
// reference holds until the next rebuild.
const std::vector<ObserverGlassTimeline::GlassBand>& ObserverGlassTimeline::glass_bands(const QRectF& plot,
                                                                                       double maximum) {
    // Has to come first: it sets curve_key_, which the next line reads without a check.
    const auto& curves = glass_curves(plot.left(), plot.width());
    BandKey key{*curve_key_, plot.left(), plot.bottom(), plot.height(), maximum};
    if (band_key_ == key) return bands_;
    bands_.clear();
    // Values grow upwards while y grows downwards: with a maximum of 40 and a plot 200 high, a
    // value of 10 lies 50 pixels above the bottom.
    const auto y_of = [&](double value) { return plot.bottom() - value / maximum * plot.height(); };
    std::vector<QPointF> upper;
    std::vector<QPointF> lower;
    for (const observer::IntervalSegment& run : curves) {
        const std::vector<std::vector<double>> boundaries = observer::stacked_boundaries(run);
        for (std::size_t l = 0; l < run.values.size(); ++l) {
            upper.clear();
            lower.clear();
            for (std::size_t i = 0; i < run.xs.size(); ++i) {
                lower.emplace_back(run.xs[i], y_of(boundaries[l][i]));
                upper.emplace_back(run.xs[i], y_of(boundaries[l + 1][i]));
            }
            GlassBand band;
            band.layer = l;
            band.crest = curved_path(upper);
            band.path = band.crest;
            // The outline follows the crest to the right, drops to the lower edge and returns
            // along it to the left. The drop needs the last lower point, so it is added before the
            // reversal.
            band.path.lineTo(lower.back());
            std::reverse(lower.begin(), lower.end());
            QPainterPath back = curved_path(lower);
            band.path.connectPath(back);
            band.path.closeSubpath();
            bands_.push_back(std::move(band));
        }
    }
    band_key_ = key;
    return bands_;
}

namespace {

// The card and plot of a glass chart of this size.
QRectF glass_card_rect(const QWidget& widget) { return QRectF(widget.rect()).adjusted(1, 1, -1, -1); }

// Shared by painting and hovering, so that the strips repainted on a hover match the plot as
// drawn. A widget of 600 by 280 gives a plot of 522 by 152, running from x 54 to 576 and from y 70
// to 222.
QRectF glass_plot_rect(const QRectF& card) {
    return {54, 70, std::max(1.0, card.width() - 76), std::max(1.0, card.height() - 126)};
}

QPainterPath glass_card_clip(const QRectF& card) {
    QPainterPath clip;
    clip.addRoundedRect(card, 10, 10);
    return clip;
}

}  // namespace

void ObserverGlassTimeline::paint_glass_ground(QPainter& painter, const QRectF& card) const {
    // This fill must stay opaque: the plot's pixels are cached and copied back on the assumption
    // that nothing beneath the chart shows through.
    painter.fillRect(card, QColor(QStringLiteral("#071724")));
    painter.fillRect(card, QColor(7, 20, 31, 95));
    painter.setPen(QColor(QStringLiteral("#e0e8eb")));
    painter.setFont(timeline_font("Georgia", 23, true));
    painter.drawText(QRectF(24, 16, card.width() - 48, 28), Qt::AlignLeft | Qt::AlignVCenter, timeline_text(title_));
}

// Draws everything that lies under the bands: panel, plot fill, value grid and the shaded gaps. It
// works on the widget and on the off-screen frame alike, so it must not draw anything that depends
// on the hover.
void ObserverGlassTimeline::paint_glass_backdrop(QPainter& painter, const QRectF& card, const QRectF& plot) const {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(7, 21, 33, 235));
    painter.drawRoundedRect(QRectF(12, 69, card.width() - 24, plot.height() + 51), 8, 8);
    QLinearGradient plot_fill(plot.topLeft(), plot.bottomLeft());
    plot_fill.setColorAt(0, QColor(QStringLiteral("#112738")));
    plot_fill.setColorAt(1, QColor(QStringLiteral("#0a1b2a")));
    painter.fillRect(plot, plot_fill);

    const bool share = metric_ == "share";
    painter.setFont(timeline_font("Segoe UI", 8, false));
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - plot.height() * i / 4.0;
        painter.setPen(QPen(QColor(142, 169, 181, 28), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QColor(QStringLiteral("#8fa4b1")));
        painter.drawText(QRectF(10, y - 10, 43, 20), Qt::AlignRight | Qt::AlignVCenter,
                         timeline_whole_label(current().glass_maximum * i / 4.0, share));
    }
    painter.setPen(QColor(QStringLiteral("#91a8b6")));
    painter.drawText(QRectF(plot.left(), 51, plot.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                     share ? QStringLiteral("Share of field (%)")
                           : QStringLiteral("Observed opponents per selected interval"));

    const TimelineAxis axis(points_, plot.left(), plot.width());
    painter.setFont(timeline_font("Segoe UI", 9, false));
    // Merges neighbouring intervals without observations into one gap. Totals of 5, 0, 0, 3 give a
    // single gap from the start of the second interval to the end of the third. The body moves the
    // index itself, past the whole run.
    for (std::size_t i = 0; i < points_.size();) {
        if (points_[i].total != 0) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < points_.size() && points_[last + 1].total == 0) ++last;
        const double x0 = axis.x(static_cast<double>(points_[i].at));
        const double x1 = axis.x(static_cast<double>(points_[last].end));
        const QRectF gap(x0, plot.top(), x1 - x0, plot.height());
        painter.fillRect(gap, QColor(4, 15, 24, 125));
        // A narrower gap is shaded but gets no caption.
        if (gap.width() > 100) {
            painter.setPen(QColor(QStringLiteral("#6f8b9b")));
            painter.drawText(gap, Qt::AlignCenter, QStringLiteral("No observations"));
        }
        i = last + 1;
    }
}

void ObserverGlassTimeline::paint_glass_bands(QPainter& painter, const QRectF& plot,
                                              const std::vector<GlassBand>& bands) const {
    // Without preview or selection every band is in focus but none is emphasised; with one, the
    // other bands fade. The layers are read unchecked below because bands exist only if there were
    // layers to build them from.
    const std::optional<observer::ArchetypeKey>& active = preview_ ? preview_ : selected_;
    for (const GlassBand& band : bands) {
        const observer::ObserverLayer& layer = layers_->at(band.layer);
        const bool is_active = active && layer.key == active;
        const bool in_focus = !active || is_active;
        const QColor color(series_color(layer.key));
        // Spans the band's own height, so a thin band also runs from light to dark.
        QLinearGradient gradient(band.path.boundingRect().topLeft(), band.path.boundingRect().bottomLeft());
        QColor light = color.lighter(125);
        QColor middle = color;
        QColor dark = color.darker(220);
        light.setAlpha(in_focus ? 220 : 55);
        middle.setAlpha(in_focus ? 200 : 40);
        dark.setAlpha(in_focus ? 230 : 30);
        gradient.setColorAt(0, light);
        gradient.setColorAt(0.25, middle);
        gradient.setColorAt(1, dark);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawPath(band.path);
        water_.paint(painter, plot, band.path, band.crest, color, in_focus, is_active);
    }
}

// The bands are the costly part of a frame, so the plot's pixels as they
// stand after the bands are kept at the target's own pixel grid and copied
// back while nothing they show changes (the hover line, drawn after them, is
// the usual change). Everything under the plot is opaque before the bands
// are drawn, so those pixels depend on nothing beneath the chart and the copy
// is exact. A target that is rotated or sheared is painted directly.
bool ObserverGlassTimeline::blit_glass_bands(QPainter& painter, const QRectF& card, const QRectF& plot,
                                             const std::vector<GlassBand>& bands) {
    const QTransform device = painter.deviceTransform();
    // The device really drawn to, which may be a backing store and not the widget. Its size and
    // the full transform to it decide the cached pixels.
    const QPaintDevice* target = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
    if (target == nullptr || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
        return false;
    }
    // Text is measured by the DPI of the painter's device, which can differ from the target's, so
    // it is part of the key too.
    const QPaintDevice* fonts = painter.device();
    const std::optional<observer::ArchetypeKey>& active = preview_ ? preview_ : selected_;
    GlassFrameKey key{model_.get(), active, card, plot,
                      device.m11(), device.m22(), device.dx(), device.dy(),
                      target->width(), target->height(),
                      fonts != nullptr ? fonts->logicalDpiX() : 0, fonts != nullptr ? fonts->logicalDpiY() : 0};
    const QRectF area = device.mapRect(plot);
    // Rounds outwards to whole pixels; the 1 is taken off because a QRect includes its last pixel.
    // An area from 80.25 to 100.5 covers pixels 80 to 100.
    const QRect pixels =
        QRect(QPoint(static_cast<int>(std::floor(area.left())), static_cast<int>(std::floor(area.top()))),
              QPoint(static_cast<int>(std::ceil(area.right())) - 1, static_cast<int>(std::ceil(area.bottom())) - 1))
            .intersected(QRect(0, 0, key.device_width, key.device_height));
    // The plot lies wholly outside the target, so there is nothing to keep or copy.
    if (pixels.isEmpty()) return false;
    // The hovered interval is left out of the key on purpose: its line is drawn after the copy, so
    // moving it reuses the frame.
    if (frame_key_ != key) {
        // The same device size and transform as the target: the rasteriser
        // culls and splits its work by the device's bounds.
        QImage frame(key.device_width, key.device_height, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        if (key.dpi_x > 0 && key.dpi_y > 0) {
            // Gives the frame the same DPI so that point-sized labels come out equally large; 96
            // dots per inch become 3780 per metre.
            frame.setDotsPerMeterX(static_cast<int>(std::lround(key.dpi_x / 0.0254)));
            frame.setDotsPerMeterY(static_cast<int>(std::lround(key.dpi_y / 0.0254)));
        }
        QPainter frame_painter(&frame);
        frame_painter.setRenderHints(painter.renderHints());
        frame_painter.setTransform(device);
        // Clip, ground, backdrop and bands repeat the order of paint_chart. A change made there
        // has to be made here as well, or the copied pixels will differ from a direct paint.
        frame_painter.setClipPath(glass_card_clip(card));
        paint_glass_ground(frame_painter, card);
        paint_glass_backdrop(frame_painter, card, plot);
        paint_glass_bands(frame_painter, plot, bands);
        frame_painter.end();
        // Keeps the plot's part alone, so the device-sized image is freed after the build.
        frame_ = frame.copy(pixels);
        frame_origin_ = pixels.topLeft();
        frame_key_ = key;
        frame_model_ = model_;
        ++band_frame_builds_;
    }
    painter.save();
    // Device pixels: the world transform undoes whatever maps the widget to
    // the target, and nearest-pixel sampling keeps a copy that rounding
    // leaves a hair off the identity exact.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The device transform is the world transform followed by the rest, so this product is the
    // inverse of the rest, and the two cancel to the identity. If the rest shifts by (30, 40), the
    // world transform becomes a shift by (-30, -40), and the frame lands on the pixels it was
    // taken from.
    const QTransform beyond_world_inverse = device.inverted() * painter.worldTransform();
    painter.setWorldTransform(beyond_world_inverse);
    painter.drawImage(QPointF(frame_origin_), frame_);
    painter.restore();
    return true;
}

// Paints the still part first, through the cached frame where possible, and then the time labels,
// the footer and the hover line. positions_ is refilled on each paint for hover_at.
void ObserverGlassTimeline::paint_chart(QPainter& painter) {
    const QRectF card = glass_card_rect(*this);
    painter.save();
    painter.setClipPath(glass_card_clip(card));
    paint_glass_ground(painter, card);

    if (points_.empty()) {
        positions_.clear();
        painter.setPen(QColor(QStringLiteral("#9bb2c3")));
        painter.setFont(timeline_font("Segoe UI", 11, false));
        message_text_ = QString::fromLatin1(GLASS_TIMELINE_EMPTY) + QLatin1Char('\n') +
                        QString::fromLatin1(GLASS_TIMELINE_EMPTY_HINT);
        painter.drawText(card.adjusted(90, 60, -25, -35), Qt::AlignCenter | Qt::TextWordWrap, message_text_);
    } else {
        message_text_.clear();
        const QRectF plot = glass_plot_rect(card);
        const double maximum = std::max(1e-9, current().glass_maximum);
        paint_glass_backdrop(painter, card, plot);
        const auto& bands = glass_bands(plot, maximum);
        // The copy replaces the plot's pixels, backdrop included; when it is refused, the bands
        // are painted over the backdrop just drawn.
        if (!blit_glass_bands(painter, card, plot, bands)) paint_glass_bands(painter, plot, bands);

        const TimelineAxis axis(points_, plot.left(), plot.width());
        positions_.clear();
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const double sum = i < current().cumulative.size() ? current().cumulative[i] : 0.0;
            // Points stand at the centre of their interval in time, so intervals of unequal length
            // are spaced unequally, and y is the top of the stack.
            positions_.emplace_back(axis.centre(points_[i]), plot.bottom() - sum / maximum * plot.height());
        }
        const std::size_t n = points_.size();
        painter.setPen(QColor(QStringLiteral("#a6bbcb")));
        painter.setFont(timeline_font("Segoe UI", 8, false));
        std::size_t previous = n;
        for (int i = 0; i <= 4; ++i) {
            // Spreads five labels over the indices: 48 points give 0, 12, 24, 35 and 47. With
            // fewer than five points some indices repeat and are skipped.
            const auto index = static_cast<std::size_t>(std::nearbyint(i * static_cast<double>(n - 1) / 4.0));
            if (index == previous) continue;
            previous = index;
            const double x = std::clamp(positions_[index].x() - 45, plot.left(), plot.right() - 90);
            painter.drawText(QRectF(x, plot.bottom() + 7, 90, 20), Qt::AlignCenter,
                             timeline_text(timeline_at(current().stamps, index)));
        }
        painter.setPen(QColor(QStringLiteral("#a0b4bd")));
        painter.drawText(QRectF(plot.left(), card.bottom() - 29, plot.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                         timeline_text(current().footer));
        if (hovered_ && *hovered_ < n) {
            painter.setPen(QPen(QColor(QStringLiteral("#d8e7eb")), 1, Qt::DashLine));
            const double x = positions_[*hovered_].x();
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }
    // Lifts the rounded clip before the outline is drawn; otherwise the outer half of its line
    // would be cut off.
    painter.restore();
    painter.setPen(QPen(QColor(QStringLiteral("#405b69")), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card, 10, 10);
}

void ObserverGlassTimeline::hover_at(QPointF position) {
    if (positions_.empty()) return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < positions_.size(); ++i) {
        if (std::abs(positions_[i].x() - position.x()) < std::abs(positions_[best].x() - position.x())) best = i;
    }
    const std::optional<observer::ArchetypeKey> focus = preview_ ? preview_ : selected_;
    // The focus counts as well as the interval, so a changed preview or selection refreshes the
    // tooltip on the next move even within the same interval.
    if (last_hover_index_ == best && last_hover_focus_ == focus) return;
    last_hover_index_ = best;
    last_hover_focus_ = focus;
    std::string tip;
    // Without a focus the tooltip covers the whole interval. With one, that archetype's own texts
    // are used, or the empty-focus texts when the model holds none for it.
    if (!focus) {
        tip = timeline_at(current().overview_tooltips, best);
    } else if (auto found = current().focused_tooltips.find(focus); found != current().focused_tooltips.end()) {
        tip = timeline_at(found->second, best);
    } else {
        tip = timeline_at(current().empty_focus_tooltips, best);
    }
    // Kept before it is overwritten, since the old line has to be erased too.
    const std::optional<std::size_t> previous = hovered_;
    hovered_ = best;
    QToolTip::showText(mapToGlobal(position.toPoint()), timeline_text(tip), this);
    // Carries the index, the focused key or an empty value, and a copy of the point.
    Q_EMIT pointHovered(Value::tuple({Value(static_cast<std::int64_t>(best)), focus ? focus->to_value() : Value(),
                                      timeline_point_value(points_.at(best))}));
    // Only the hover line moves: repaint the strips of the old and new one.
    const QRectF plot = glass_plot_rect(glass_card_rect(*this));
    // A strip 6 wide covers the 1 pixel line and its soft edges, and is widened to whole pixels: a
    // line at 100.5 repaints x from 97 to 104.
    const auto strip = [&](std::size_t index) {
        const double x = positions_[index].x();
        return QRectF(x - 3, plot.top() - 3, 6, plot.height() + 6).toAlignedRect();
    };
    // The size check guards against an old index from before the positions were last refilled.
    if (previous && *previous < positions_.size()) update(strip(*previous));
    update(strip(best));
}

}  // namespace lorvane::ui
