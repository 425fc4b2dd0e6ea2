#pragma once

// The line chart's static plot (grid, axis labels, gap bands, the curves
// with their areas and interval dots, time labels) as a picture that any
// thread can paint. The chart paints it on the GUI thread for grab() and
// render(); for on-screen paints a LineRasterWorker paints it on its own
// thread from its own inputs, so the GUI thread keeps showing the last
// picture meanwhile. Both paint with the same functions from the same
// inputs, so both give the same pixels.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "features/observer/observer_chart_model.h"

class QPainter;

namespace lorvane::ui {

// One visible curve: its area and crest per run of observed intervals, the
// y of each interval's value and its colour.
struct LineLayerCurve {
    std::vector<QPainterPath> areas;
    std::vector<QPainterPath> crests;
    std::vector<double> tops;
    QColor color;
};

// One run of observed intervals as sampled: x, and the values of every
// visible curve in visible order.
struct LineRunSamples {
    std::vector<double> xs;
    std::vector<std::vector<double>> values;
};

struct LineCurves {
    std::map<std::size_t, LineLayerCurve> layers;  // by layer index
    std::vector<LineRunSamples> runs;
};

// Everything the static plot shows; shared data is constant, the rest held
// by value, so a copy can travel to another thread.
struct LineRasterInputs {
    observer::ObserverChartModelPtr model;  // points, layers, metric, maximum, stamps
    QRectF plot;
    int width = 0;
    int height = 0;
    double ratio = 2;
    std::vector<std::size_t> visible;  // ranked order, disabled curves left out
    std::vector<QColor> colors;        // one per layer
};

// Tells a long paint to stop (checked between curves); empty never stops.
using LineRasterCancelled = std::function<bool()>;

// The value at the plot's top (1 when the model has none).
[[nodiscard]] double line_plot_maximum(const observer::ObserverChartModel& model);

// The x of an interval's centre over the plot.
[[nodiscard]] double line_interval_centre(const std::vector<observer::ObserverPoint>& points, std::size_t index,
                                          const QRectF& plot);

[[nodiscard]] LineCurves build_line_curves(const LineRasterInputs& inputs);

// One curve: its gradient area, its crest and its interval dots.
void paint_line_band(QPainter& painter, const QRectF& plot, const LineLayerCurve& curve,
                     const std::vector<observer::ObserverPoint>& points, std::size_t visible_count, bool highlighted);

// The static plot at ceil(width x ratio) x ceil(height x ratio) pixels with
// that device pixel ratio; a null image once `cancelled` answers true.
[[nodiscard]] QImage paint_line_raster(const LineRasterInputs& inputs, const LineCurves& curves,
                                       const LineRasterCancelled& cancelled = {});

// The focus raster: the static plot dimmed inside the plot with one curve
// painted highlighted over it.
[[nodiscard]] QImage paint_line_focus(const QImage& raster, const QRectF& plot, const LineLayerCurve& curve,
                                      const std::vector<observer::ObserverPoint>& points, std::size_t visible_count);

// One thread that paints the latest picture asked for. A new job replaces
// the one waiting and stops the running one at its next check; a finished
// picture (a null one for a job that threw) goes to `deliver` on the worker
// thread, which must only hand it over (post it to the GUI thread). The
// destructor stops the running job and waits for the thread.
class LineRasterWorker {
public:
    // Paints on the worker thread; a null image for a cancelled paint.
    using Job = std::function<QImage(const LineRasterCancelled& cancelled)>;
    using Deliver = std::function<void(std::uint64_t ticket, QImage picture)>;

    explicit LineRasterWorker(Deliver deliver);
    ~LineRasterWorker();
    LineRasterWorker(const LineRasterWorker&) = delete;
    LineRasterWorker& operator=(const LineRasterWorker&) = delete;

    // Owner's thread: queues the job (everything it uses held by value or as
    // constant shared data) and answers its ticket, never 0.
    std::uint64_t submit(Job job);
    // Owner's thread: drops the waiting job and stops the running one.
    void cancel();

private:
    void run();

    Deliver deliver_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<std::pair<std::uint64_t, Job>> waiting_;  // guarded by lock_
    bool stopping_ = false;                                 // guarded by lock_
    std::uint64_t issued_ = 0;                              // guarded by lock_
    std::atomic<std::uint64_t> latest_{0};  // the ticket still wanted; 0 for none
    std::thread thread_;                    // started with the first job
};

}  // namespace lorvane::ui
