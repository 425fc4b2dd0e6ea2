/*
 * Draws archetype shares or counts over time as curves, with a legend that switches curves on and
 * off and a hover card in a window of its own. Each paint brings the curve geometry up to date and
 * then draws a cached picture, plain or with one curve highlighted. On screen a missing picture is
 * ordered from a worker and comes back through take_picture; for other targets it is painted on
 * the spot. Keys made of layer list, metric, size, pixel ratio and disabled set decide whether a
 * picture still fits. Mouse handling sets the hovered interval and curve, which the next paint
 * turns into highlight, guide line and dot.
 */
#include "ui/observer/observer_line_timeline.h"

#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "features/shell/monotone_curve.h"
#include "cards/classes/class_colors.h"
#include "engine/catalog/deck_affinities.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/observer/timeline_paths.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/fitted_text.h"

namespace lorvane::ui {

namespace {

// Sizes are in pixels, not points, because the text goes into boxes with fixed pixel heights and
// must not grow with the screen's DPI.
QFont line_font(const char* family, int pixels) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    return font;
}

QString line_text(const std::string& text) { return QString::fromStdString(text); }

// Cuts at the first blank: "12.5% of 80" gives "12.5%". Text without a blank comes back whole, and
// text that starts with a blank gives an empty string.
QString line_first_word(const QString& text) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

// The class icon file of a class key, or a null image.
QImage line_class_icon_image(const std::string& card_class) {
    // A file that cannot be read yields a null QImage instead of an error, so callers test
    // isNull() before they scale or draw it.
    const std::string name = "class_icons/" + observer_class_slug(card_class) + ".png";
    return QImage(QString::fromStdString(package_asset(name).string()));
}

}  // namespace

// ---------------------------------------------------------------- badge

TooltipShare::TooltipShare(QWidget* parent) : QWidget(parent) { setFixedSize(82, 63); }

// Keeps the full text; the cut to one word happens in shown_text(), at paint time.
void TooltipShare::set_value(const QString& text, const QString& caption) {
    text_ = text;
    caption_ = caption;
    update();
}

// The badge is 82 pixels wide and sets its value in 25-pixel type, so just the first word of the
// text is drawn.
QString TooltipShare::shown_text() const { return line_first_word(text_); }

// An em dash as the first word means there is no value. The caption is dropped then, so that the
// dash does not read as a quantity of something.
QString TooltipShare::shown_caption() const {
    return shown_text() == QStringLiteral("\u2014") ? QString() : caption_;
}

void TooltipShare::paintEvent(QPaintEvent*) {
    // The painter lives inside the lambda, so painting on the widget has ended by the time
    // run_guarded returns.
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(line_font("Georgia", 25));
        painter.setPen(QColor(QStringLiteral("#f0d99f")));
        painter.drawText(QRectF(0, 2, width(), 32), Qt::AlignCenter, shown_text());
        const QString caption = shown_caption();
        if (!caption.isEmpty()) {
            painter.setFont(line_font("Georgia", 12));
            painter.setPen(QColor(QStringLiteral("#d1dce2")));
            painter.drawText(QRectF(0, 36, width(), 20), Qt::AlignCenter, caption);
        }
    };
    run_guarded("TooltipShare.paintEvent", body);
}

// ---------------------------------------------------------------- hover card

ObservationTooltip::ObservationTooltip(ObserverLineTimeline* chart)
    : QFrame(chart, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget |
                        Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      chart_(chart) {
    // The style sheet below selects the card by this name. Without it the card would lose its
    // background and border; a plain QFrame selector would also put them on the divider, which is
    // a QFrame too.
    setObjectName(QStringLiteral("observationTooltip"));
    // The card must not take activation from the host window: eventFilter treats the host's
    // WindowDeactivate as the end of the hover and would hide the card that had just appeared.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(360);
    setStyleSheet(QStringLiteral(
        "QFrame#observationTooltip{background:#091c2c;border:1px solid #b9995d;border-radius:8px;}"
        "QLabel{background:transparent;border:none;color:#dce5ea;}"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 11, 13, 11);
    row->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedSize(46, 46);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    name_ = new QLabel(this);
    // Names are data, so they are shown literally; Qt's automatic format detection could otherwise
    // read one as rich text.
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setStyleSheet(QStringLiteral("font-family:Georgia;font-size:16px;color:#f0e5cf;"));
    interval_ = new QLabel(this);
    interval_->setStyleSheet(QStringLiteral("font-family:Georgia;font-size:11px;color:#b8c6cf;"));
    count_ = new QLabel(this);
    count_->setWordWrap(true);
    count_->setStyleSheet(QStringLiteral("font-family:Georgia;font-size:11px;color:#bccbd4;"));
    column->addWidget(name_);
    column->addWidget(interval_);
    column->addWidget(count_);
    row->addLayout(column, 1);
    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background:#5d5a43;border:none;"));
    row->addWidget(divider);
    badge_ = new TooltipShare(this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
}

QString ObservationTooltip::name_text() const { return name_->text(); }
QString ObservationTooltip::interval_text() const { return interval_->text(); }
QString ObservationTooltip::count_text() const { return count_->text(); }

// Follows the chart to whichever window hosts it now. present_model calls this each time, since
// the chart can be moved to another parent between two hovers; the old host loses the filter
// before the new one gets it, and an unchanged host costs one comparison.
void ObservationTooltip::watch_host() {
    QWidget* host = chart_ ? native_dialog_parent(chart_) : nullptr;
    if (host == host_.data()) return;
    if (host_) host_->removeEventFilter(this);
    host_ = host;
    if (host_) host_->installEventFilter(this);
}

// Watches the host without consuming anything: after the hover is cleared the event still goes on
// to the base class and so to the host itself.
bool ObservationTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_.data()) {
        // The card sits at a global position worked out once, in place(). When the host moves,
        // resizes, hides or loses activation, that position no longer belongs to the curve, so the
        // hover ends.
        switch (event->type()) {
        case QEvent::Hide:
        case QEvent::Close:
        case QEvent::WindowDeactivate:
        case QEvent::Move:
        case QEvent::Resize: {
            auto body = [this] {
                if (chart_) chart_->clear_hover();
            };
            run_guarded("ObservationTooltip.hostEvent", body);
            break;
        }
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Shows the class icon at the card's current pixel ratio. Pixmaps are cached by class and ratio,
// so moving to a screen with another ratio makes a new entry instead of stretching the old one. No
// class empties the label.
void ObservationTooltip::set_icon(const std::optional<std::string>& card_class) {
    const double ratio = devicePixelRatioF();
    if (!card_class) {
        icon_key_.reset();
        icon_->clear();
        return;
    }
    const std::pair<std::string, double> key{*card_class, ratio};
    // icon_key_ names what the label already holds, so hovering along curves of one class does not
    // set the pixmap again.
    if (icon_key_ == key) return;
    icon_key_ = key;
    auto found = icons_.find(key);
    if (found == icons_.end()) {
        QPixmap pixmap;
        const QImage image = line_class_icon_image(*card_class);
        if (!image.isNull()) {
            // Scaled in device pixels and then tagged with the ratio: at 1.5 the icon is fitted
            // into 69 by 69 pixels and still fills the label's 46 logical ones.
            const int side = static_cast<int>(std::nearbyint(46 * ratio));
            pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
        }
        // The entry added first goes first; a cache hit does not renew it. icons_ and icon_order_
        // must change together, or front() would name a pixmap that is no longer there.
        if (icon_order_.size() >= TOOLTIP_ICON_LIMIT) {
            icons_.erase(icon_order_.front());
            icon_order_.pop_front();
        }
        // A null pixmap is cached as well, so an unreadable icon is not read again on each hover
        // while its entry lasts.
        found = icons_.emplace(key, pixmap).first;
        icon_order_.push_back(key);
    }
    if (found->second.isNull()) {
        icon_->clear();
    } else {
        icon_->setPixmap(found->second);
    }
}

// Fills the card from a prepared model, then sizes and places it. Without an anchor the card goes
// next to the mouse cursor. The colour has no effect on the card.
void ObservationTooltip::present_model(const observer::ObservationHoverModel& model, const QString& color,
                                       const std::optional<QPoint>& anchor) {
    (void)color;
    watch_host();
    name_->setText(line_text(model.name));
    interval_->setText(line_text(model.interval));
    count_->setText(line_text(model.count));
    // For the count metric the badge shows the point's observation count in place of the model's
    // value. A dash in the model's value still wins, so an interval without a value does not show
    // a number.
    const bool count_metric = chart_ && chart_->metric() == "count";
    if (count_metric && model.value != "\u2014") {
        badge_->set_value(line_text(thousands(model.point.count)), QStringLiteral("observations"));
    } else {
        badge_->set_value(line_text(model.value), QStringLiteral("of field"));
    }
    set_icon(model.card_class);
    // The size has to be settled before place() runs, which reads size() to choose the side and to
    // clamp.
    adjustSize();
    place(anchor.value_or(QCursor::pos()));
}

// Builds the hover model from raw points. The class for the icon comes from the chart's hovered
// curve, so that must be set beforehand; without one, or with an index past the layers, the card
// has no icon.
void ObservationTooltip::present(const std::string& name, const observer::ObserverPoint& row,
                                 const observer::ObserverPoint& point, const QString& color,
                                 const std::optional<QPoint>& anchor) {
    std::optional<std::string> card_class;
    if (chart_ && chart_->hover_curve() && chart_->layers() && *chart_->hover_curve() < chart_->layers()->size()) {
        const auto& key = chart_->layers()->at(*chart_->hover_curve()).key;
        if (key) card_class = key->cls;
    }
    present_model(observer::observation_hover_model(name, row, point, card_class), color, anchor);
}

// Puts the card up and to the right of the point, flips it where it would leave the bounds, and
// clamps what is left. On a screen 1000 wide the right limit is 992: a 360-wide card at x 700
// would end at 1088, so it goes to 700 - 360 - 18 = 322.
void ObservationTooltip::place(const QPoint& point) {
    // A point outside every screen falls back to the chart's screen, and without that to a
    // 4000-pixel square around the point, so the clamping below has bounds to work with in each
    // case.
    QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr && chart_) screen = chart_->screen();
    QRect bounds = screen != nullptr ? screen->availableGeometry() : QRect(point - QPoint(2000, 2000), QSize(4000, 4000));
    bounds.adjust(8, 8, -8, -8);
    const QSize card = size();
    if (chart_) {
        const QRectF plot = chart_->plot_rect();
        const QRect on_screen(chart_->mapToGlobal(plot.topLeft().toPoint()), plot.size().toSize());
        const QRect shared = on_screen.intersected(bounds);
        // The card is kept inside the plot when the plot's part on this screen is more than 12
        // pixels larger than the card both ways. That covers the 5-pixel inset on each side, so
        // the card still fits; a smaller plot leaves the screen as the limit.
        if (shared.width() > card.width() + 12 && shared.height() > card.height() + 12) {
            bounds = on_screen.adjusted(5, 5, -5, -5).intersected(bounds);
        }
    }
    int x = point.x() + 28;
    int y = point.y() - card.height() - 24;
    if (x + card.width() > bounds.right() + 1) x = point.x() - card.width() - 18;
    // Too little room above moves the card below the point: with y 90, a card 120 high and the top
    // at 8, 90 - 120 - 24 = -54 becomes 114.
    if (y < bounds.top()) y = point.y() + 24;
    // std::clamp needs its upper bound not to be below the lower one. The inner max ensures that
    // for a card larger than the bounds, which is then pinned to the left or top edge. The + 1 is
    // there because QRect::right() and bottom() name the last pixel inside.
    x = std::clamp(x, bounds.left(), std::max(bounds.left(), bounds.right() + 1 - card.width()));
    y = std::clamp(y, bounds.top(), std::max(bounds.top(), bounds.bottom() + 1 - card.height()));
    move(x, y);
    show();
}

// ---------------------------------------------------------------- chart

ObserverLineTimeline::ObserverLineTimeline(QWidget* parent) : ObserverGlassTimeline(parent) {
    setAccessibleName(QString::fromUtf8(LINE_TIMELINE_NAME));
    setMinimumHeight(280);
    tooltip_ = new ObservationTooltip(this);
    // The legend's class icons are decoded off the GUI thread meanwhile, so
    // that the first paint of a legend only draws them.
    class_icons_ = DeferredPicture<std::map<std::string, QImage>>([] {
        std::map<std::string, QImage> icons;
        for (const std::string_view card_class : engine::AFFINITY_CLASSES) {
            const std::string key(card_class);
            icons.emplace(key, line_class_icon_image(key));
        }
        return icons;
    });
    class_icons_.read_ahead("Lorvane chart icons");
    // The worker's callback does not touch the chart. It posts the picture through this loop, and
    // take_picture runs as a posted call.
    raster_loop_ = std::make_unique<QtEventLoop>(this);
    QtEventLoop* loop = raster_loop_.get();
    // The QPointer is shared through a shared_ptr, so the worker copies just the shared_ptr; the
    // QPointer itself is read when the posted call runs, and a chart that is gone by then is
    // skipped.
    auto guard = std::make_shared<const QPointer<ObserverLineTimeline>>(this);
    raster_worker_ = std::make_unique<LineRasterWorker>([loop, guard](std::uint64_t ticket, QImage picture) {
        loop->post([guard, ticket, picture = std::move(picture)]() mutable {
            if (ObserverLineTimeline* chart = guard->data()) chart->take_picture(ticket, std::move(picture));
        });
    });
}

// The worker stops first, while everything its delivery reaches is whole.
// Then the hover card: it watches the host window and reaches back into the
// chart, which must still be whole when the host's events arrive.
ObserverLineTimeline::~ObserverLineTimeline() {
    raster_worker_.reset();
    delete tooltip_.data();
}

// Forgets geometry and pictures together with the layer lists they hold. The pending job goes
// first, so that its picture cannot arrive for the emptied cache.
void ObserverLineTimeline::drop_line_caches() {
    drop_pending();
    line_curve_key_.reset();
    line_curve_layers_.reset();
    line_curves_ = LineCurves{};
    raster_key_.reset();
    raster_layers_.reset();
    raster_ = QImage();
    focus_key_.reset();
    focus_raster_ = QImage();
}

// Hover state and curve geometry are indexed by interval, so they are dropped before the base
// class receives the new points; the next paint with layers builds them again.
void ObserverLineTimeline::set_series(const std::vector<observer::ObserverPoint>& points, const std::string& title,
                                      const std::string& metric, const std::string& accent) {
    clear_hover();
    line_curve_key_.reset();
    line_curve_layers_.reset();
    line_curves_ = LineCurves{};
    hover_positions_.clear();
    ObserverGlassTimeline::set_series(points, title, metric, accent);
}

// Takes a new model, selection or both; a null model is ignored. A change of selection alone keeps
// curves and rasters, since the selection is not part of their keys, whereas another layer list or
// metric drops them and returns the legend to its start.
void ObserverLineTimeline::set_model(observer::ObserverChartModelPtr model,
                                     const std::optional<observer::ArchetypeKey>& selected) {
    if (!model) return;
    // Layers are compared by address, not by content. This has to happen before the base class is
    // given the model, while layers_ and metric_ still describe the old one.
    const bool same_data = layers_ && model->layers.get() == layers_.get() && model->metric == metric_;
    if (same_data && selected == selected_ && model.get() == model_.get()) return;
    ObserverGlassTimeline::set_model(std::move(model), selected);
    if (!same_data) {
        drop_line_caches();
        hovered_.reset();
        hover_curve_.reset();
        offset_ = 0;
    }
    // Without this reset hover_at would take the next mouse move over the same interval and curve
    // for a repeat, and the card hidden here would stay hidden.
    signature_.reset();
    if (tooltip_) tooltip_->hide();
    setAccessibleDescription(QString::fromLatin1(LINE_TIMELINE_DESCRIPTION));
}

// Convenience entry for callers that hold layers but no model. The same list with the same metric
// reuses model_, so a change of selection does not compute the models again; a null list counts as
// an empty one.
void ObserverLineTimeline::set_layers(observer::ObserverLayers layers, const std::string& metric,
                                      const std::optional<observer::ArchetypeKey>& selected) {
    observer::ObserverChartModelPtr model;
    if (layer_source_ && layers && layers.get() == layer_source_.get() && metric == metric_) {
        model = model_;
    } else {
        model = observer::spy_chart_models(layers ? *layers : std::vector<observer::ObserverLayer>{})->at(metric);
    }
    set_model(std::move(model), selected);
    layer_source_ = std::move(layers);
}

// Hover outranks preview in highlighted_curve, so a changed preview clears the hover first;
// otherwise the hovered curve would stay highlighted over it.
void ObserverLineTimeline::preview_layer(const std::optional<observer::ArchetypeKey>& key) {
    if (key != preview_) {
        hovered_.reset();
        hover_curve_.reset();
        signature_.reset();
        if (tooltip_) tooltip_->hide();
    }
    ObserverGlassTimeline::preview_layer(key);
}

// A repaint is enough here: the disabled set decides the visible layers in the curve key and is
// itself part of the raster key, so the next paint finds both outdated if it changed.
void ObserverLineTimeline::set_disabled_keys(DisabledKeys keys) {
    disabled_ = std::move(keys);
    update();
}

// signature_ marks a hover that is on display. Without one the chart has nothing to erase and no
// repaint is asked for, but the card is hidden either way.
void ObserverLineTimeline::clear_hover() {
    if (!tooltip_) return;
    if (signature_) {
        hovered_.reset();
        hover_curve_.reset();
        signature_.reset();
        update();
    }
    tooltip_->hide();
}

// The card is a separate window, so it has to be taken down when the chart hides.
void ObserverLineTimeline::hideEvent(QHideEvent* event) {
    auto body = [this] { clear_hover(); };
    run_guarded("ObserverLineTimeline.hideEvent", body);
    ObserverGlassTimeline::hideEvent(event);
}

// The area for the curves, with margins for title, axis labels and legend. A widget of 800 by 500
// gives x 62, y 61, width 709 and height 294; the 145 pixels below it hold the legend, whose
// caption ends 142 below the plot. The lower limit of 1 keeps hover_at from dividing by zero in a
// tiny widget.
QRectF ObserverLineTimeline::plot_rect() const {
    const double card_width = width() - 2.0;
    const double card_height = height() - 2.0;
    return {62, 61, std::max(1.0, card_width - 89), std::max(1.0, card_height - 204)};
}

// Layers to draw, in the model's ranked order. Ranks that point past the layer list are skipped,
// and a layer without a key cannot be disabled. An empty result is valid and means no curves.
std::vector<std::size_t> ObserverLineTimeline::visible_layers() const {
    std::vector<std::size_t> visible;
    if (!model_ || !layers_) return visible;
    for (std::size_t index : model_->ranked) {
        if (index >= layers_->size()) continue;
        const auto& key = layers_->at(index).key;
        if (key && disabled_.contains(*key)) continue;
        visible.push_back(index);
    }
    return visible;
}

QColor ObserverLineTimeline::curve_color(std::size_t layer) const {
    if (!layers_ || layer >= layers_->size()) return {};
    std::set<std::string> seen;
    QColor result;
    for (std::size_t i = 0; i <= layer; ++i) {
        const auto& key = layers_->at(i).key;
        QColor color = key ? observer_class_accent(key->cls) : QColor(QStringLiteral("#93aab9"));
        const bool first = !key || seen.insert(key->cls).second;
        // Earlier layers are walked just to record their classes in seen.
        if (i < layer) continue;
        float h = 0;
        float s = 0;
        float v = 0;
        float a = 0;
        color.getHsvF(&h, &s, &v, &a);
        s = std::min(0.7f, s * (first ? 1.8f : 1.15f));
        v = std::min(0.96f, v * 1.22f);
        color.setHsvF(h, s, v, a);
        result = color;
    }
    return result;
}

// Height of a drawn curve at an interval, in widget coordinates. Nothing comes back for a layer
// that is not drawn or an interval out of range.
std::optional<double> ObserverLineTimeline::band_top(std::size_t layer, std::size_t interval) const {
    const auto found = line_curves_.layers.find(layer);
    if (found == line_curves_.layers.end() || interval >= found->second.tops.size()) return std::nullopt;
    return found->second.tops[interval];
}

double ObserverLineTimeline::interval_centre(std::size_t index, const QRectF& plot) const {
    return line_interval_centre(points_, index, plot);
}

// Bundles what curve building and painting need into one value that a worker job can own. visible_
// and colors_ are taken as they stand, so ensure_curves must have refreshed them first.
LineRasterInputs ObserverLineTimeline::raster_inputs(const QRectF& plot, double ratio) const {
    LineRasterInputs inputs;
    inputs.model = model_;
    inputs.plot = plot;
    inputs.width = width();
    inputs.height = height();
    inputs.ratio = ratio;
    inputs.visible = visible_;
    inputs.colors = colors_;
    return inputs;
}

// Rebuilds the curve geometry when layers, metric, plot size, maximum or visible set have changed;
// otherwise it costs one key comparison. It needs model_ and layers_ to be set.
void ObserverLineTimeline::ensure_curves(const QRectF& plot) {
    const std::vector<std::size_t> visible = visible_layers();
    const double maximum = model_->line_maximum;
    LineCurveKey key{layers_.get(), metric_, plot.width(), plot.height(), maximum, visible};
    if (line_curve_key_ == key) return;
    ++curve_builds_;
    line_curve_key_ = key;
    // The key holds the layer list as a bare address. Keeping the list alive prevents a later list
    // from being allocated at that address and passing for this one.
    line_curve_layers_ = layers_;
    visible_ = visible;
    maximum_ = line_plot_maximum(*model_);
    colors_.clear();
    for (std::size_t i = 0; i < layers_->size(); ++i) colors_.push_back(curve_color(i));
    // visible_ and colors_ are set above because raster_inputs copies them. Ratio 0 marks that
    // geometry is wanted here, not pixels.
    line_curves_ = build_line_curves(raster_inputs(plot, 0));
    hover_positions_.clear();
    for (std::size_t i = 0; i < points_.size(); ++i) hover_positions_.emplace_back(interval_centre(i, plot), plot.bottom());
}

// Must list the same fields as the key built in paint_chart. If the two differed, take_picture
// would reject each finished picture as outdated.
ObserverLineTimeline::RasterKey ObserverLineTimeline::current_raster_key() const {
    return RasterKey{layers_.get(), metric_, width(), height(), timeline_raster_ratio(*this), disabled_};
}

// Tells a paint to the screen from a grab() or render(): on screen the painter's device is the
// backing store of the chart's window. A chart embedded in a graphics scene is painted into the
// window of a view instead, so the views of the nearest proxy among its ancestors are tried too.
bool ObserverLineTimeline::paints_on_screen(QPainter& painter) const {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine != nullptr ? engine->paintDevice() : nullptr;
    if (target == nullptr) return false;
    const auto shows = [target](const QWidget* widget) {
        QBackingStore* store = widget->window()->backingStore();
        return store != nullptr && store->paintDevice() == target;
    };
    if (shows(this)) return true;
    for (const QWidget* w = this; w != nullptr; w = w->parentWidget()) {
        QGraphicsProxyWidget* proxy = w->graphicsProxyWidget();
        if (proxy == nullptr) continue;
        if (QGraphicsScene* scene = proxy->scene(); scene != nullptr) {
            for (QGraphicsView* view : scene->views()) {
                if (shows(view->viewport())) return true;
            }
        }
        break;
    }
    return false;
}

// Orders a plain picture, or with focus one that highlights a single curve over the present
// raster. An identical order under way is left alone, so repeated paints do not restart the job
// they wait for.
void ObserverLineTimeline::request_picture(const RasterKey& key, std::optional<std::size_t> focus,
                                           const QRectF& plot, double ratio) {
    if (pending_ && pending_->key == key && pending_->focus == focus) return;
    // The job owns its inputs by value, because the chart may move on to other data or another
    // size while the worker runs.
    LineRasterInputs inputs = raster_inputs(plot, ratio);
    LineRasterWorker::Job job;
    if (!focus) {
        job = [inputs = std::move(inputs)](const LineRasterCancelled& cancelled) {
            const LineCurves curves = build_line_curves(inputs);
            if (cancelled()) return QImage();
            return paint_line_raster(inputs, curves, cancelled);
        };
    } else {
        // Only the highlighted curve is needed over the finished raster.
        const std::size_t visible_count = inputs.visible.size();
        inputs.visible = {*focus};
        job = [inputs = std::move(inputs), base = raster_, layer = *focus,
               visible_count](const LineRasterCancelled& cancelled) {
            const LineCurves curves = build_line_curves(inputs);
            const auto found = curves.layers.find(layer);
            // A null picture for the current ticket makes take_picture give up on the worker, so
            // paint_chart orders a focus just for layers that its own geometry contains.
            if (found == curves.layers.end() || cancelled()) return QImage();
            return paint_line_focus(base, inputs.plot, found->second, inputs.model->points, visible_count);
        };
    }
    // The order also keeps the layer list, so the address in its key stays unique while the job
    // runs; take_picture hands the list on to raster_layers_.
    pending_ = PendingPicture{raster_worker_->submit(std::move(job)), key, focus, layers_};
}

// Clearing pending_ matters as much as the cancel: a picture that is already on its way no longer
// matches a ticket and is ignored.
void ObserverLineTimeline::drop_pending() {
    if (!pending_) return;
    raster_worker_->cancel();
    pending_.reset();
}

// Receives a finished picture. It is kept if its ticket is the one awaited and its key still
// describes the chart; a late or outdated picture is dropped, and the repaint asked for then leads
// to a new order.
void ObserverLineTimeline::take_picture(std::uint64_t ticket, QImage picture) {
    if (!pending_ || pending_->ticket != ticket) return;
    const PendingPicture done = std::move(*pending_);
    pending_.reset();
    if (picture.isNull()) {
        // The worker could not paint it: this chart paints its own from now on.
        worker_failed_ = true;
        update();
        return;
    }
    const RasterKey key = current_raster_key();
    if (done.key != key || !layers_ || !model_) {
        update();  // outdated: the next paint asks for the current one
        return;
    }
    if (!done.focus) {
        // A new plain raster also voids the focus raster, which was painted over the previous one.
        if (raster_key_ == key) return;
        raster_ = std::move(picture);
        raster_key_ = key;
        raster_layers_ = done.layers;
        focus_key_.reset();
        focus_raster_ = QImage();
        ++raster_builds_;
    } else {
        // A focus picture contains the plain raster it was painted on, so it counts only while
        // that raster is current. It is stored under its layer; if the highlight has moved on,
        // paint_chart finds the mismatch and does not draw it.
        if (raster_key_ != key) return;
        focus_raster_ = std::move(picture);
        focus_key_ = std::make_pair(key, *done.focus);
        ++focus_raster_builds_;
    }
    update();
}

// Picks the curve to stress: the hovered one first, then the preview, then the selection. A hover
// over an interval with a total of zero does not count and falls through. A preview or selection
// whose layer is disabled gives no highlight.
std::optional<std::size_t> ObserverLineTimeline::highlighted_curve() const {
    if (hovered_ && hover_curve_ && *hovered_ < points_.size() && points_[*hovered_].total != 0) return hover_curve_;
    const std::optional<observer::ArchetypeKey>& active = preview_ ? preview_ : selected_;
    if (!active) return std::nullopt;
    for (std::size_t layer : visible_) {
        if (layers_->at(layer).key == active) return layer;
    }
    return std::nullopt;
}

// Works out the legend for painting, clicks and scrolling alike, so boxes on screen and hit areas
// agree. It goes through the model's full ranking, which keeps disabled layers listed and lets
// them be switched on again.
LineLegendLayout ObserverLineTimeline::legend_layout() const {
    LineLegendLayout legend;
    if (!model_ || !layers_) return legend;
    const QRectF plot = plot_rect();
    const std::size_t ranked = model_->ranked.size();
    // About 105 pixels per item after 70 are set aside for the arrows, between 1 and 10 items: a
    // plot 709 wide gives 639 / 105, so 6.
    legend.capacity = static_cast<std::size_t>(std::max(1, std::min(10, static_cast<int>((plot.width() - 70) / 105))));
    // Caps a stale offset so that the last page stays full: with 9 ranked layers and room for 6 it
    // is at most 3.
    legend.offset = std::min(offset_, ranked > legend.capacity ? ranked - legend.capacity : 0);
    // The inner min keeps this unsigned subtraction from wrapping around.
    const std::size_t shown = std::min(legend.capacity, ranked - std::min(ranked, legend.offset));
    legend.item_width = std::min(110.0, (plot.width() - 70) / std::max<double>(1.0, static_cast<double>(shown)));
    const double left = plot.center().x() - legend.item_width * static_cast<double>(shown) / 2.0;
    const double y = plot.bottom() + 44;
    for (std::size_t k = 0; k < shown; ++k) {
        const std::size_t layer = model_->ranked[legend.offset + k];
        const auto& key = layer < layers_->size() ? layers_->at(layer).key : std::nullopt;
        legend.items.push_back({layer,
                                QRectF(left + static_cast<double>(k) * legend.item_width, y, legend.item_width, 78),
                                key && disabled_.contains(*key)});
    }
    // Arrows and caption appear when not all layers fit. With offset 3 and 6 of 9 shown the
    // caption counts 4 to 9, and the right arrow is drawn as disabled.
    if (ranked > legend.capacity) {
        legend.arrows.push_back({-1, QRectF(left - 36, plot.bottom() + 54, 28, 32), legend.offset > 0});
        legend.arrows.push_back({1,
                                 QRectF(left + static_cast<double>(shown) * legend.item_width + 3, plot.bottom() + 54,
                                        28, 32),
                                 legend.offset + legend.capacity < ranked});
        legend.caption = QStringLiteral("%1 \u2013 %2 of %3 archetypes \u00b7 scroll to browse")
                             .arg(legend.offset + 1)
                             .arg(legend.offset + shown)
                             .arg(ranked);
    }
    return legend;
}

// Returns the icon of a class, cached after the first request. A missing icon is cached as a null
// pixmap, so paints do not go back to the file.
QPixmap ObserverLineTimeline::legend_icon(const std::string& card_class) {
    auto found = icons_.find(card_class);
    if (found == icons_.end()) {
        // The icons read ahead when they are in; until then each is read here.
        if (class_icons_.read_ahead_ready()) class_icons_taken_ = true;
        const std::map<std::string, QImage>* ahead = class_icons_taken_ ? &class_icons_.get() : nullptr;
        const auto read = ahead != nullptr ? ahead->find(card_class) : std::map<std::string, QImage>::const_iterator{};
        const QImage image = ahead != nullptr && read != ahead->end() ? read->second : line_class_icon_image(card_class);
        found = icons_.emplace(card_class, image.isNull() ? QPixmap() : QPixmap::fromImage(image)).first;
    }
    return found->second;
}

void ObserverLineTimeline::paint_legend(QPainter& painter, const QRectF& plot, const LineLegendLayout& legend) {
    for (const auto& arrow : legend.arrows) {
        painter.setPen(QPen(QColor(arrow.enabled ? QStringLiteral("#cdb47a") : QStringLiteral("#415969")), 1));
        painter.setBrush(QColor(QStringLiteral("#0b2031")));
        painter.drawRoundedRect(arrow.box, 5, 5);
        const double cx = arrow.box.center().x();
        const double cy = arrow.box.center().y();
        const double d = arrow.direction;
        painter.setPen(QPen(QColor(arrow.enabled ? QStringLiteral("#e8cf98") : QStringLiteral("#415969")), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The direction of -1 or 1 mirrors the chevron, so both arrows share these points.
        const QPointF chevron[] = {{cx - 3 * d, cy - 5}, {cx + 3 * d, cy}, {cx - 3 * d, cy + 5}};
        painter.drawPolyline(chevron, 3);
    }
    if (!legend.caption.isEmpty()) {
        painter.setFont(line_font("Georgia", 10));
        painter.setPen(QColor(QStringLiteral("#99afbd")));
        painter.drawText(QRectF(plot.left(), plot.bottom() + 128, plot.width(), 14), Qt::AlignCenter, legend.caption);
    }
    const QFont name_font = line_font("Georgia", 12);
    const QFont rate_font = line_font("Georgia", 13);
    for (std::size_t k = 0; k < legend.items.size(); ++k) {
        const auto& item = legend.items[k];
        const observer::ObserverLayer& layer = layers_->at(item.layer);
        const double x = item.box.x();
        const double y = item.box.y();
        const double w = item.box.width();
        // The dimmed opacity of a disabled item ends at restore(); the divider after it is drawn
        // at full strength.
        painter.save();
        painter.setOpacity(item.disabled ? 0.35 : 1.0);
        const QRectF circle(x + (w - 34) / 2, y, 34, 34);
        painter.setPen(QPen(QColor(QStringLiteral("#b5985f")), 1.4));
        painter.setBrush(QColor(QStringLiteral("#091b2b")));
        painter.drawEllipse(circle);
        if (layer.key) {
            const QPixmap icon = legend_icon(layer.key->cls);
            if (!icon.isNull()) painter.drawPixmap(circle.adjusted(4, 4, -4, -4), icon, QRectF(icon.rect()));
        }
        painter.setPen(QColor(QStringLiteral("#ecdfc7")));
        // A name too wide for one line takes two smaller ones between the
        // disc and the rate before it is elided.
        const FittedLines name = fitted_lines(name_font, line_text(layer.name), w - 6, 24, 9);
        painter.setFont(name.font);
        if (name.lines.size() == 1) {
            painter.drawText(QRectF(x + 3, y + 36, w - 6, 18), Qt::AlignCenter, name.lines.front());
        } else {
            const double line = QFontMetricsF(name.font).height();
            for (qsizetype i = 0; i < name.lines.size(); ++i) {
                painter.drawText(QRectF(x + 3, y + 34 + static_cast<double>(i) * line, w - 6, line), Qt::AlignCenter,
                                 name.lines[i]);
            }
        }
        painter.setFont(rate_font);
        // The conditional produces a string of its own, whose life this reference extends. A layer
        // without a rate gets an empty text.
        const std::string& rate =
            item.layer < model_->legend_rates.size() ? model_->legend_rates[item.layer] : std::string();
        painter.drawText(QRectF(x + 3, y + 56, w - 6, 20), Qt::AlignCenter, line_text(rate));
        const QColor color = item.layer < colors_.size() ? colors_[item.layer] : curve_color(item.layer);
        painter.setPen(QPen(color, 2.5));
        painter.drawLine(QPointF(x + w / 2 - 20, y + 78), QPointF(x + w / 2 + 20, y + 78));
        painter.restore();
        if (k + 1 < legend.items.size()) {
            painter.setPen(QPen(QColor(QStringLiteral("#6b684c")), 1));
            painter.drawLine(QPointF(x + w - 2, y + 6), QPointF(x + w - 2, y + 67));
        }
    }
}

QString ObserverLineTimeline::title_text() const {
    return metric_ == "count" ? QStringLiteral("Observed opponents over time")
                              : QStringLiteral("Archetype share over time");
}

// Paints title, curves, hover marks and legend, in that order, so the marks lie over the curves.
// Without points or layers a message takes the place of all but the title.
void ObserverLineTimeline::paint_chart(QPainter& painter) {
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Set again below if this paint draws a dot, so a leftover position does not outlive its
    // hover.
    anchor_dot_.reset();
    painter.setPen(QColor(QStringLiteral("#eeddb7")));
    painter.setFont(line_font("Georgia", 28));
    painter.drawText(QRectF(22, 10, card.width() - 44, 34), Qt::AlignLeft | Qt::AlignVCenter, title_text());
    if (points_.empty() || !layers_ || layers_->empty()) {
        // hover_at returns at once while this list is empty, so the message does not react to the
        // mouse.
        hover_positions_.clear();
        // Observations without any layer to draw get the below-threshold text; no observations at
        // all get the empty text with its hint.
        const bool observed =
            std::any_of(points_.begin(), points_.end(), [](const auto& p) { return p.field_total() != 0; });
        painter.setFont([] {
            QFont font{QStringLiteral("Segoe UI")};
            font.setPointSize(12);
            return font;
        }());
        painter.setPen(QColor(QStringLiteral("#a4bbc9")));
        message_text_ = observed ? QString::fromLatin1(LINE_TIMELINE_BELOW_THRESHOLD)
                                 : QString::fromLatin1(LINE_TIMELINE_EMPTY) + QLatin1Char('\n') +
                                       QString::fromLatin1(LINE_TIMELINE_EMPTY_HINT);
        painter.drawText(card.adjusted(30, 65, -30, -30), Qt::AlignCenter | Qt::TextWordWrap, message_text_);
        return;
    }
    message_text_.clear();
    const QRectF plot = plot_rect();
    const double ratio = timeline_raster_ratio(*this);
    {
        const StallNote note("line chart curves");
        ensure_curves(plot);
    }
    const RasterKey key{layers_.get(), metric_, width(), height(), ratio, disabled_};
    // On screen the worker paints a missing raster while the last one stays;
    // a grab() or render() paints it here and now.
    const bool on_screen = !worker_failed_ && paints_on_screen(painter);
    if (raster_key_ != key) {
        if (on_screen) {
            request_picture(key, std::nullopt, plot, ratio);
        } else {
            // A job still running would deliver a picture that is no longer needed, so it is
            // dropped before this raster is painted here.
            drop_pending();
            raster_ = paint_line_raster(raster_inputs(plot, ratio), line_curves_);
            raster_key_ = key;
            raster_layers_ = layers_;
            focus_key_.reset();
            focus_raster_ = QImage();
            ++raster_builds_;
        }
    }
    // A highlight is looked for once the plain raster is current, because the focus raster is
    // painted on top of it. Until then the last raster is drawn as it is, even if it was made for
    // another size or data.
    if (raster_key_ == key) {
        const std::optional<std::size_t> highlighted = highlighted_curve();
        const auto focus_ready = [&] {
            return highlighted && focus_key_ && focus_key_->first == key && focus_key_->second == *highlighted;
        };
        if (highlighted && !focus_ready()) {
            const auto curve = line_curves_.layers.find(*highlighted);
            if (curve == line_curves_.layers.end()) {
                // Nothing to highlight.
            } else if (on_screen) {
                request_picture(key, *highlighted, plot, ratio);
            } else {
                drop_pending();
                focus_raster_ = paint_line_focus(raster_, plot, curve->second, points_, visible_.size());
                focus_key_ = std::make_pair(key, *highlighted);
                ++focus_raster_builds_;
            }
        }
        // Until its focus raster is painted a highlight shows the plain one.
        painter.drawImage(QPointF(0, 0), focus_ready() ? focus_raster_ : raster_);
    } else if (!raster_.isNull()) {
        painter.drawImage(QPointF(0, 0), raster_);
    }

    if (hovered_ && *hovered_ < points_.size()) {
        const double x = interval_centre(*hovered_, plot);
        painter.setPen(QPen(QColor(QStringLiteral("#d8bc7a")), 1, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        // An interval with a total of zero gets the guide line but no dot, since no curve value
        // belongs to it.
        if (hover_curve_ && points_[*hovered_].total != 0) {
            if (const auto top = band_top(*hover_curve_, *hovered_)) {
                const QPointF anchor(x, *top);
                if (tooltip_ && tooltip_->isVisible()) {
                    const QRectF card_rect(mapFromGlobal(tooltip_->pos()), QSizeF(tooltip_->size()));
                    // The connector runs from the dot to the nearest corner of the card, whichever
                    // side place() chose. The card's position is global and is first mapped into
                    // the chart.
                    const QPointF corners[] = {card_rect.topLeft(), card_rect.topRight(), card_rect.bottomLeft(),
                                               card_rect.bottomRight()};
                    QPointF nearest = corners[0];
                    for (const QPointF& c : corners) {
                        if (QLineF(anchor, c).length() < QLineF(anchor, nearest).length()) nearest = c;
                    }
                    painter.setPen(QPen(QColor(QStringLiteral("#c7aa6b")), 1));
                    painter.drawLine(anchor, nearest);
                }
                painter.setPen(QPen(QColor(QStringLiteral("#f4dca4")), 1.5));
                painter.setBrush(line_curves_.layers.at(*hover_curve_).color);
                painter.drawEllipse(anchor, 5, 5);
                anchor_dot_ = anchor;
            }
        }
    }
    const StallNote note("line chart legend");
    const LineLegendLayout legend = legend_layout();
    // Stores the capped offset, so that the next scroll starts from what is on display and not
    // from a value left over from a wider ranking or a narrower widget.
    offset_ = legend.offset;
    paint_legend(painter, plot, legend);
}

// Turns a mouse position into an interval and a curve, then shows the card, emits pointHovered and
// repaints. Outside the plot the hover is cleared.
void ObserverLineTimeline::hover_at(QPointF position) {
    if (hover_positions_.empty() || visible_.empty() || showing_message()) return;
    const QRectF plot = plot_rect();
    if (!plot.contains(position)) {
        clear_hover();
        return;
    }
    const double start = static_cast<double>(points_.front().at);
    const double span = static_cast<double>(points_.back().end) - start;
    // Maps x linearly onto the time span: halfway across a span from 0 to 100 is time 50. With
    // intervals starting at 0, 40 and 70 the loop below settles on index 1, the last one that has
    // started; this relies on points in ascending order.
    const double time = start + (position.x() - plot.left()) / plot.width() * span;
    std::size_t interval = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (static_cast<double>(points_[i].at) <= time) interval = i;
    }
    std::optional<std::size_t> curve;
    for (const LineRunSamples& run : line_curves_.runs) {
        // A run needs two samples to have a curve between them. The search stops at the first run
        // that covers the pointer.
        if (run.xs.size() < 2 || position.x() < run.xs.front() || position.x() > run.xs.back()) continue;
        double best = 0;
        for (std::size_t v = 0; v < visible_.size(); ++v) {
            // The curve's height as curved_path draws it.
            const double value = shell::eased_height_at(run.xs, run.values[v], position.x());
            // Same scale as the plot: value 10 of a maximum of 40 on a plot 294 high lies 73.5
            // above its bottom. On equal distance the earlier, higher-ranked curve is kept.
            const double y = plot.bottom() - value / maximum_ * plot.height();
            const double distance = std::abs(y - position.y());
            if (!curve || distance < best) {
                curve = visible_[v];
                best = distance;
            }
        }
        break;
    }
    // No run covers this x. With observations in the interval there is no curve to speak of and
    // the hover ends; an empty interval still gets a card, for which the first visible layer
    // stands in.
    if (!curve) {
        if (points_[interval].total != 0) {
            clear_hover();
            return;
        }
        curve = visible_.front();
    }
    const std::pair<std::size_t, std::size_t> signature{interval, *curve};
    // Moves within the same interval and curve end here, so the card is not placed again and the
    // signal is not repeated.
    if (signature_ == signature) return;
    signature_ = signature;
    hovered_ = interval;
    hover_curve_ = *curve;
    // The card is anchored to the curve at the interval's centre, not to the pointer, and to the
    // bottom of the plot if the curve has no height there.
    const double top = band_top(*curve, interval).value_or(plot.bottom());
    const QPoint anchor = mapToGlobal(QPointF(interval_centre(interval, plot), top)).toPoint();
    const observer::ObservationHoverModel* card = nullptr;
    if (*curve < model_->hover_cards.size() && interval < model_->hover_cards[*curve].size()) {
        card = &model_->hover_cards[*curve][interval];
    }
    if (card != nullptr && tooltip_) tooltip_->present_model(*card, line_curves_.layers.at(*curve).color.name(), anchor);
    const auto& key = layers_->at(*curve).key;
    // Carries the interval, the layer's key and the hover model, with an empty Value for a missing
    // key or card. The model is copied, so receivers can keep it after the chart has moved on to
    // another one.
    Q_EMIT pointHovered(Value::tuple({Value(static_cast<std::int64_t>(interval)), key ? key->to_value() : Value(),
                                      card != nullptr ? Value::of(std::make_shared<const observer::ObservationHoverModel>(*card))
                                                      : Value()}));
    update();
}

// Moves the legend by step items within its limits. With 9 ranked and room for 6 the limit is 3,
// so offset 2 plus a page of 6 stops at 3. If everything fits the limit is zero or negative and
// the offset becomes 0, which is why the sums are signed.
void ObserverLineTimeline::scroll_legend(int step) {
    const std::size_t ranked = model_ ? model_->ranked.size() : 0;
    const std::size_t capacity = legend_layout().capacity;
    const long long limit = static_cast<long long>(ranked) - static_cast<long long>(capacity);
    const long long next = std::max(0LL, std::min(static_cast<long long>(offset_) + step, limit));
    offset_ = static_cast<std::size_t>(next);
    update();
}

// A left click on an arrow turns a page, and one on a legend item toggles its curve. Presses that
// hit neither go to the base class, as do all presses while a message is shown.
void ObserverLineTimeline::mousePressEvent(QMouseEvent* event) {
    bool consumed = false;
    auto body = [this, event, &consumed] {
        if (event->button() != Qt::LeftButton || showing_message()) return;
        const LineLegendLayout legend = legend_layout();
        for (const auto& arrow : legend.arrows) {
            if (!arrow.box.contains(event->position())) continue;
            // Set before the work starts, so a press on an arrow at its end or on an item without
            // a key is used up too and does not reach the base class.
            consumed = true;
            scroll_legend(arrow.direction * static_cast<int>(legend.capacity));
            return;
        }
        for (const auto& item : legend.items) {
            if (!item.box.contains(event->position())) continue;
            consumed = true;
            const auto& key = layers_->at(item.layer).key;
            if (!key) return;
            // This is the new state, not the old one: a key found in the disabled set is about to
            // be enabled, and seriesToggled reports it that way.
            const bool enabled = disabled_.contains(*key);
            if (enabled) {
                disabled_.erase(*key);
            } else {
                disabled_.insert(*key);
            }
            // The hovered curve may be the one just switched off, so its card and dot must not
            // stay.
            clear_hover();
            update();
            Q_EMIT seriesToggled(key->to_value(), enabled);
            return;
        }
    };
    run_guarded("ObserverLineTimeline.mousePressEvent", body);
    if (consumed) {
        event->accept();
        return;
    }
    ObserverGlassTimeline::mousePressEvent(event);
}

// Below the plot the wheel browses the legend; over the plot the event is ignored, so that a
// parent can scroll with it.
void ObserverLineTimeline::wheelEvent(QWheelEvent* event) {
    bool below = false;
    auto body = [this, event, &below] {
        if (event->position().y() <= plot_rect().bottom()) return;
        below = true;
        const QPoint delta = event->angleDelta();
        // The horizontal delta stands in when there is no vertical one. Just the sign counts, so
        // each event moves the legend by one item however large its delta; a positive delta goes
        // back towards the first layer.
        const int value = delta.y() != 0 ? delta.y() : delta.x();
        if (value > 0) scroll_legend(-1);
        if (value < 0) scroll_legend(1);
    };
    run_guarded("ObserverLineTimeline.wheelEvent", body);
    if (below) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace lorvane::ui
