/*
 * Turns a chart model into curve geometry and paints it. build_line_curves() computes paths and
 * dot heights in plot coordinates, paint_line_raster() draws them over the grid and gap bands, and
 * paint_line_focus() reuses a finished raster to bring out one curve through the same
 * paint_line_band(). The curves must come from the same inputs as the raster, since positions are
 * fixed when they are built. LineRasterWorker runs such paints on its own thread: each job has a
 * ticket, and latest_ holds the one still wanted, so storing another value there cancels the
 * running job.
 */
#include "ui/observer/line_chart_raster.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "features/observer/timeline_curves.h"
#include "ui/observer/observer_timeline.h"
#include "ui/observer/timeline_paths.h"

namespace lorvane::ui {

namespace {

QFont line_raster_font(int pixels) {
    QFont font{QStringLiteral("Georgia")};
    font.setPixelSize(pixels);
    return font;
}

// Calling an empty std::function throws, so an empty one is taken as "not cancelled" first.
bool line_raster_stopped(const LineRasterCancelled& cancelled) { return cancelled && cancelled(); }

}  // namespace

double line_plot_maximum(const observer::ObserverChartModel& model) {
    // Curve heights are divided by this value, so it must stay above zero; with the fallback of 1,
    // zero values lie on the baseline.
    return model.line_maximum > 0 ? model.line_maximum : 1.0;
}

double line_interval_centre(const std::vector<observer::ObserverPoint>& points, std::size_t index,
                            const QRectF& plot) {
    const double start = static_cast<double>(points.front().at);
    // Needs at least one point. The span is held at 1 or more so that a zero-length range does not
    // divide by zero. For a range of 0 to 100, the interval 20 to 40 has its centre at 30, which
    // is 30% of the plot's width from its left edge.
    const double span = std::max(1.0, static_cast<double>(points.back().end) - start);
    const auto& p = points.at(index);
    return plot.left() + ((static_cast<double>(p.at) + static_cast<double>(p.end)) / 2.0 - start) / span * plot.width();
}

LineCurves build_line_curves(const LineRasterInputs& inputs) {
    LineCurves result;
    const observer::ObserverChartModel& model = *inputs.model;
    const auto& points = model.points;
    const auto& layers = *model.layers;
    const std::string& metric = model.metric;
    const QRectF& plot = inputs.plot;
    const double maximum = line_plot_maximum(model);
    const auto segments = observer::interval_segments(points, layers, metric, plot.left(), plot.width(), false);
    // Pixel y grows downwards, so larger values subtract more. With the bottom at 300, a height of
    // 200 and a maximum of 50, the value 25 lands at 200.
    const auto y_of = [&](double value) { return plot.bottom() - value / maximum * plot.height(); };
    for (std::size_t layer : inputs.visible) {
        LineLayerCurve& curve = result.layers[layer];
        curve.color = layer < inputs.colors.size() ? inputs.colors[layer] : QColor();
        curve.tops.reserve(points.size());
        const auto& values = layers.at(layer).points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // A layer with fewer values than there are intervals counts as 0 for the rest, so tops
            // keeps one entry per interval and can be indexed like points.
            const double v = i < values.size()
                                 ? (metric == "share" ? values[i].share : static_cast<double>(values[i].count))
                                 : 0.0;
            curve.tops.push_back(y_of(v));
        }
    }
    std::vector<QPointF> crest_points;
    // Every run adds one crest and one area to each visible layer, so the two lists stay the same
    // length; paint_line_band() indexes both with one counter.
    for (const observer::IntervalSegment& run : segments) {
        LineRunSamples samples;
        samples.xs = run.xs;
        for (std::size_t layer : inputs.visible) {
            const std::vector<double>& values = run.values.at(layer);
            samples.values.push_back(values);
            crest_points.clear();
            crest_points.reserve(run.xs.size());
            for (std::size_t i = 0; i < run.xs.size(); ++i) crest_points.emplace_back(run.xs[i], y_of(values[i]));
            const QPainterPath curve_path = curved_path(crest_points);
            QPainterPath area = curve_path;
            // The crest is stroked as the flattened curve: the stroker offsets
            // straight segments far faster than thousands of tiny cubics.
            QPainterPath crest;
            for (const QPolygonF& polygon : curve_path.toSubpathPolygons()) crest.addPolygon(polygon);
            // The area is the curve taken down to the baseline below its last point, back along it
            // to below its first, and closed.
            area.lineTo(run.xs.back(), plot.bottom());
            area.lineTo(run.xs.front(), plot.bottom());
            area.closeSubpath();
            LineLayerCurve& curve = result.layers[layer];
            curve.crests.push_back(std::move(crest));
            curve.areas.push_back(std::move(area));
        }
        result.runs.push_back(std::move(samples));
    }
    return result;
}

void paint_line_band(QPainter& painter, const QRectF& plot, const LineLayerCurve& curve,
                     const std::vector<observer::ObserverPoint>& points, std::size_t visible_count, bool highlighted) {
    QColor top = curve.color;
    // With more than three curves the fills drop from alpha 65 to 16, so that overlapping areas do
    // not bury one another; a highlighted curve keeps the stronger fill.
    top.setAlpha(highlighted || visible_count <= 3 ? 65 : 16);
    QColor bottom = curve.color;
    bottom.setAlpha(4);
    // Spans the whole plot, not the single path, so a given height has the same tint in every run.
    QLinearGradient gradient(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    for (std::size_t r = 0; r < curve.areas.size(); ++r) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawPath(curve.areas[r]);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(curve.color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(curve.crests[r]);
    }
    painter.setPen(QPen(curve.color.lighter(150), 1));
    painter.setBrush(curve.color);
    for (std::size_t i = 0; i < points.size() && i < curve.tops.size(); ++i) {
        // Intervals without a total belong to the gap bands and get no dot, though tops has an
        // entry for them.
        if (points[i].total == 0) continue;
        painter.drawEllipse(QPointF(line_interval_centre(points, i, plot), curve.tops[i]), 3.5, 3.5);
    }
}

QImage paint_line_raster(const LineRasterInputs& inputs, const LineCurves& curves,
                         const LineRasterCancelled& cancelled) {
    const observer::ObserverChartModel& model = *inputs.model;
    const auto& points = model.points;
    const QRectF& plot = inputs.plot;
    // Rounded up so that a fractional size loses no edge: a width of 333 at ratio 1.25 is 416.25
    // and gives 417 pixels. The ratio is set before the painter opens, so all drawing below uses
    // logical coordinates.
    QImage raster(static_cast<int>(std::ceil(inputs.width * inputs.ratio)),
                  static_cast<int>(std::ceil(inputs.height * inputs.ratio)), QImage::Format_ARGB32_Premultiplied);
    raster.setDevicePixelRatio(inputs.ratio);
    // A new QImage has uninitialised pixels, so it must be cleared before translucent drawing.
    raster.fill(Qt::transparent);
    QPainter painter(&raster);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(plot, QColor(4, 21, 36, 65));
    const bool share = model.metric == "share";
    painter.setFont(line_raster_font(13));
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - plot.height() * i / 4.0;
        painter.setPen(QPen(QColor(134, 166, 185, 35), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QColor(QStringLiteral("#9eb4c4")));
        painter.drawText(QRectF(8, y - 10, 39, 20), Qt::AlignRight | Qt::AlignVCenter,
                         timeline_axis_label(model.line_maximum * i / 4.0, share));
    }
    const std::size_t n = points.size();
    // About one tick per 78 px, from 2 to 14: a 780 px plot gets 10. The lower bound also keeps
    // count - 1 from being zero below.
    const int count = std::max(2, std::min(14, static_cast<int>(plot.width() / 78)));
    std::vector<std::size_t> ticks;
    for (int j = 0; j < count; ++j) {
        // Spreads the ticks evenly from the first interval to the last: 9 points with 5 ticks give
        // 0, 2, 4, 6 and 8. With few points indexes repeat, and as they do not decrease, comparing
        // with the last one is enough to drop duplicates.
        const auto index = static_cast<std::size_t>(std::nearbyint(j * static_cast<double>(n - 1) / (count - 1)));
        if (ticks.empty() || ticks.back() != index) ticks.push_back(index);
    }
    painter.setPen(QPen(QColor(104, 158, 189, 32), 1));
    for (std::size_t index : ticks) {
        const double x = line_interval_centre(points, index, plot);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.setPen(QPen(QColor(QStringLiteral("#8f9eac")), 1));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.topLeft(), plot.bottomLeft());

    const double start = static_cast<double>(points.front().at);
    const double span = std::max(1.0, static_cast<double>(points.back().end) - start);
    // The same mapping as line_interval_centre(), so bands and dots line up.
    const auto x_of = [&](double stamp) { return plot.left() + (stamp - start) / span * plot.width(); };
    for (std::size_t i = 0; i < n;) {
        if (points[i].total != 0) {
            ++i;
            continue;
        }
        // Neighbouring intervals with no total merge into one band. Totals of 5, 0, 0, 7 give a
        // band from the start of the second interval to the end of the third, and the loop resumes
        // at the fourth. One interval with a non-zero field_total() is enough to caption the whole
        // band as filtered.
        std::size_t last = i;
        bool filtered = points[i].field_total() != 0;
        while (last + 1 < n && points[last + 1].total == 0) {
            ++last;
            filtered = filtered || points[last].field_total() != 0;
        }
        const double x0 = x_of(static_cast<double>(points[i].at));
        const double x1 = x_of(static_cast<double>(points[last].end));
        const QRectF gap(x0, plot.top(), x1 - x0, plot.height());
        painter.fillRect(gap, QColor(131, 158, 181, 23));
        QPen edge(QColor(149, 175, 193, 110), 1, Qt::DashLine);
        painter.setPen(edge);
        painter.drawLine(QPointF(x0, plot.top()), QPointF(x0, plot.bottom()));
        painter.drawLine(QPointF(x1, plot.top()), QPointF(x1, plot.bottom()));
        if (gap.width() > 72) {
            painter.setPen(QColor(QStringLiteral("#a1b6c5")));
            painter.setFont(line_raster_font(12));
            painter.drawText(QRectF(x0, plot.center().y() - 20, gap.width(), 40), Qt::AlignCenter,
                             filtered ? QStringLiteral("Below 3% filter") : QStringLiteral("No\nobservations"));
        }
        i = last + 1;
    }
    // Painted in reverse, so the first curve in visible order ends up on top.
    for (auto it = inputs.visible.rbegin(); it != inputs.visible.rend(); ++it) {
        if (line_raster_stopped(cancelled)) return {};
        const auto found = curves.layers.find(*it);
        if (found != curves.layers.end()) {
            paint_line_band(painter, plot, found->second, points, inputs.visible.size(), false);
        }
    }
    if (line_raster_stopped(cancelled)) return {};

    painter.setFont(line_raster_font(12));
    painter.setPen(QColor(QStringLiteral("#c4d1dc")));
    // A label that would overlap the one before it is left out; its grid
    // line stays.
    double labelled_until = -std::numeric_limits<double>::infinity();
    for (std::size_t index : ticks) {
        const double centre = line_interval_centre(points, index, plot);
        // Centres a 70 px box on the tick and shifts it to stay inside the plot. For a plot from
        // 50 to 750, a centre at 740 would start at 705 and is moved to 680. The inner max keeps
        // the bounds in order for a plot narrower than 70 px, as std::clamp requires.
        const double x = std::clamp(centre - 35, plot.left(), std::max(plot.left(), plot.right() - 70));
        if (x < labelled_until) continue;
        // Both branches produce a temporary string, which the const reference keeps alive for this
        // pass of the loop.
        const std::string& stamp = index < model.line_stamps.size() ? model.line_stamps[index] : std::string();
        painter.drawText(QRectF(x, plot.bottom() + 8, 70, 33), Qt::AlignCenter, QString::fromStdString(stamp));
        labelled_until = x + 70;
    }
    painter.end();
    return raster;
}

QImage paint_line_focus(const QImage& raster, const QRectF& plot, const LineLayerCurve& curve,
                        const std::vector<observer::ObserverPoint>& points, std::size_t visible_count) {
    // Works on a copy, so the caller's raster can serve for another focus.
    QImage focus = raster.copy();
    focus.setDevicePixelRatio(raster.devicePixelRatio());
    QPainter painter(&focus);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip keeps the dimming and the highlighted curve off the axis labels.
    painter.setClipRect(plot);
    painter.fillRect(plot, QColor(5, 19, 32, 200));
    paint_line_band(painter, plot, curve, points, visible_count, true);
    painter.end();
    return focus;
}

// ---------------------------------------------------------------- worker

LineRasterWorker::LineRasterWorker(Deliver deliver) : deliver_(std::move(deliver)) {}

LineRasterWorker::~LineRasterWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        waiting_.reset();
    }
    // Tickets start at 1, so 0 matches no job and the running one stops at its next check. The
    // join then waits for it; without a submitted job there is no thread to join.
    latest_.store(0);
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t LineRasterWorker::submit(Job job) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock_);
        ticket = ++issued_;
        waiting_.emplace(ticket, std::move(job));
        // Stored while the lock is held: otherwise the worker could take the new job, still see
        // the old ticket and treat the job as cancelled.
        latest_.store(ticket);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return ticket;
}

void LineRasterWorker::cancel() {
    // Declared outside the locked block so that the dropped job and all it captured are destroyed
    // after the lock is released.
    std::optional<std::pair<std::uint64_t, Job>> dropped;
    {
        std::lock_guard guard(lock_);
        dropped = std::move(waiting_);
        // A moved-from optional still holds a value, so without the reset the worker would wake
        // for an emptied job. The same applies in run().
        waiting_.reset();
        latest_.store(0);
    }
}

void LineRasterWorker::run() {
    for (;;) {
        std::pair<std::uint64_t, Job> job;
        {
            std::unique_lock guard(lock_);
            // The predicate covers spurious wake-ups and a notification sent before the wait
            // began.
            wake_.wait(guard, [this] { return stopping_ || waiting_.has_value(); });
            if (stopping_) return;
            job = std::move(*waiting_);
            waiting_.reset();
        }
        const std::uint64_t ticket = job.first;
        // While ticket 1 runs, submitting ticket 2 makes this true for job 1, and so does
        // cancel().
        const LineRasterCancelled cancelled = [this, ticket] { return latest_.load() != ticket; };
        QImage picture;
        bool failed = false;
        try {
            if (!cancelled()) picture = job.second(cancelled);
        } catch (...) {
            // Handed over as a null picture: the owner paints it itself,
            // where the fault is reported.
            failed = true;
        }
        job.second = nullptr;  // its inputs go here, on this thread
        // A null picture without a failure means a cancelled paint and is dropped. A cancel can
        // still land between this check and the call, so the ticket goes along to let the owner
        // recognise a late picture.
        if ((failed || !picture.isNull()) && !cancelled()) deliver_(ticket, std::move(picture));
    }
}

}  // namespace lorvane::ui
