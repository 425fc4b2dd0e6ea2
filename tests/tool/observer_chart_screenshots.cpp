// The Spy Reports charts over the small Observer sample artifact:
// "spy-line-chart": the share chart of the Top 100 zone in EU over the last
// day in hourly windows, with an outage of three windows as a gap band, the centred legend with
// its arrows and caption, and one curve hovered with its card (the card is a
// window of its own; its grab is laid over the picture where it shows).
// "spy-line-chart-below-threshold": every region's week, where no archetype
// passes 3%. "spy-glass-timeline": the stacked glass chart of the same
// layers. "spy-voyage-map": the full voyage with zone 2 checked.
// "spy-voyage-map-compact": the compact tiles with zone 4 checked.
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "base/value.h"
#include "features/observer/observer_chart_sample.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "ui/observer/observer_line_timeline.h"
#include "ui/observer/observer_timeline.h"
#include "ui/observer/rank_voyage_map.h"

namespace {

namespace ui = lorvane::ui;
namespace observer = lorvane::observer;

// The Top 100 zone's day with windows 9 to 11 unobserved.
observer::ObserverLayers spy_shot_layers() {
    return lorvane::test::observer_sample_outage(lorvane::test::observer_sample_top_layers(), 9, 11);
}

// Hosts a line chart; once shown it hovers the most observed curve at a
// window after the gap and lays the card's grab over itself.
class SpyLineShotHost : public QWidget {
public:
    explicit SpyLineShotHost(bool hover) : hover_(hover) {
        setObjectName(QStringLiteral("spyShotHost"));
        setStyleSheet(QStringLiteral("QWidget#spyShotHost{background:#06121d;}"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        chart_ = new ui::ObserverLineTimeline(this);
        column->addWidget(chart_);
        card_ = new QLabel(this);
        card_->hide();
    }
    ui::ObserverLineTimeline* chart() const { return chart_; }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (hover_) QTimer::singleShot(0, this, [this] { hover(); });
    }

private:
    void hover() {
        (void)chart_->grab();
        if (!chart_->model() || chart_->model()->ranked.empty()) return;
        const std::size_t layer = chart_->model()->ranked.front();
        // The curve's highest window after the gap.
        const auto& values = chart_->layers()->at(layer).points;
        std::size_t interval = std::min<std::size_t>(13, values.size() - 1);
        for (std::size_t i = interval; i + 2 < values.size(); ++i) {
            if (values[i].share > values[interval].share) interval = i;
        }
        const auto top = chart_->band_top(layer, interval);
        if (!top) return;
        const QRectF plot = chart_->plot_rect();
        const auto& p = chart_->points();
        const double start = static_cast<double>(p.front().at);
        const double span = static_cast<double>(p.back().end) - start;
        const double x =
            plot.left() + (static_cast<double>(p[interval].at + p[interval].end) / 2 - start) / span * plot.width();
        const QPointF at(x, *top);
        QMouseEvent move(QEvent::MouseMove, at, chart_->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(chart_, &move);
        ui::ObservationTooltip* tip = chart_->tooltip();
        if (tip == nullptr || !tip->isVisible()) return;
        card_->setPixmap(tip->grab());
        lorvane::tool::note_shown_texts(*tip);
        card_->setGeometry(QRect(mapFromGlobal(tip->pos()), tip->size()));
        card_->show();
        card_->raise();
        chart_->update();
    }

    bool hover_;
    ui::ObserverLineTimeline* chart_;
    QLabel* card_;
};

std::unique_ptr<QWidget> make_spy_line_chart(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<SpyLineShotHost>(true);
    host->chart()->set_model(lorvane::test::observer_sample_chart(spy_shot_layers()));
    return host;
}

std::unique_ptr<QWidget> make_spy_line_below_threshold(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<SpyLineShotHost>(false);
    host->chart()->set_model(lorvane::test::observer_sample_chart(lorvane::test::observer_sample_layers()));
    return host;
}

std::unique_ptr<QWidget> make_spy_glass_timeline(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("spyShotHost"));
    host->setStyleSheet(QStringLiteral("QWidget#spyShotHost{background:#06121d;}"));
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* glass = new ui::ObserverGlassTimeline(host.get());
    column->addWidget(glass);
    glass->set_model(lorvane::test::observer_sample_chart(spy_shot_layers()));
    return host;
}

std::unique_ptr<QWidget> make_spy_voyage_map(lorvane::tool::ScreenshotContext&) {
    auto map = std::make_unique<ui::RankVoyageMap>();
    map->set_rank(observer::RANK_ZONES[2].selection());
    return map;
}

std::unique_ptr<QWidget> make_spy_voyage_map_compact(lorvane::tool::ScreenshotContext&) {
    auto map = std::make_unique<ui::RankVoyageMap>();
    map->setProperty(ui::VOYAGE_COMPACT_PROPERTY, true);
    map->set_rank(observer::RANK_ZONES[4].selection());
    return map;
}

}  // namespace

LORVANE_SCREENSHOT("spy-line-chart", make_spy_line_chart);
LORVANE_SCREENSHOT("spy-line-chart-below-threshold", make_spy_line_below_threshold);
LORVANE_SCREENSHOT("spy-glass-timeline", make_spy_glass_timeline);
LORVANE_SCREENSHOT("spy-voyage-map", make_spy_voyage_map);
LORVANE_SCREENSHOT("spy-voyage-map-compact", make_spy_voyage_map_compact);
