/*
 * Rebuilds a finished observer view into a page painted on one backdrop picture and keeps that
 * page's header text and band heights current. apply_moonlight_layout empties the old layout,
 * moves the widgets it still needs into a new header, control row and chart, and ends with a first
 * sync_header. The surface paints a cached composite of sky, moon and emblem, and on a resize it
 * sets the two band heights through pointers that the layout step stored on the view. sync_header
 * and show_filters also work from pointers on the view, so the layout step has to come first.
 */
#include "ui/observer/moonlight_layout.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "features/observer/observer_presentation.h"
#include "ui/canvas/window_geometry.h"
#include "ui/observer/observer_line_timeline.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_view.h"
#include "ui/observer/rank_voyage_map.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// Where the moon's and the brand emblem's centres stand on the backdrop
// picture (1600 x 820).
constexpr QPointF kMoonCentre(1130, 176);
constexpr QPointF kEmblemCentre(48, 46);

// Gives a band its share of the height, but not less than `least`. With fraction 0.115 and least
// 84, a height of 1000 gives 115, while a height of 600 gives only 69 and so 84 is used.
int moonlight_band(double fraction, int height, int least) {
    return std::max(least, static_cast<int>(std::nearbyint(fraction * height)));
}

// A lookup that throws ends as an empty string, so callers test isEmpty instead of catching.
// generic_string yields forward slashes, which the url() in moonlight_style needs because a
// backslash is an escape character there.
QString moonlight_asset_path(const char* name) {
    try {
        return QString::fromStdString(package_asset(name).generic_string());
    } catch (const std::exception&) {
        return {};
    }
}

// An absent or unreadable picture ends as a null image rather than an error; the painting code
// tests for that and leaves the picture out.
QImage moonlight_asset_image(const char* name) {
    QImage image;
    const QString path = moonlight_asset_path(name);
    if (!path.isEmpty()) image.load(path);
    return image;
}

// Escaping comes before the wrapping, so markup characters in the text show literally. pre-wrap
// keeps line breaks and runs of spaces, which rich text would otherwise collapse.
QString moonlight_rich_tooltip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QLabel* moonlight_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

// Takes items from the front until the layout is empty. Widgets are only hidden and stay alive,
// because apply_moonlight_layout places several of them again and sync_header still reads others.
void moonlight_empty_root(ObserverView& view, QLayout* root) {
    while (QLayoutItem* item = root->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
        } else if (QLayout* nested = item->layout()) {
            // setLayout refuses a layout that still belongs to another layout, hence the detach
            // first. Installing it on the holder moves the widgets it manages there too, so the
            // whole nested group goes out of sight without being destroyed.
            nested->setParent(nullptr);
            auto* holder = new QWidget(&view);
            holder->hide();
            holder->setLayout(nested);
            continue;  // the holder owns the layout now
        }
        // Deleting a widget's layout item leaves the widget itself alive; it remains a child of
        // its parent.
        delete item;
    }
}

// Sizes the select by eight characters plus an icon instead of its longest entry, so a long entry
// cannot widen the control row. Minimum and maximum height are both 31, which fixes the height,
// while the width can still grow to 190.
void moonlight_compact_select(ObserverSelect* select) {
    select->setMinimumWidth(0);
    select->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    select->setMinimumContentsLength(8);
    select->setMaximumSize(190, 31);
    select->setMinimumHeight(31);
    select->setProperty("suppressHelpMarker", true);
}

// The arrow rule names an image only when a chevron path was found. With an empty path it sets
// just the size, so the sheet does not hold a url() that points nowhere.
QString moonlight_style(const QString& chevron) {
    QString arrow = QStringLiteral("QWidget#page QComboBox::down-arrow{width:12px;height:8px;}");
    if (!chevron.isEmpty()) {
        arrow = QStringLiteral("QWidget#page QComboBox::down-arrow{image:url(\"%1\");width:12px;height:8px;}")
                    .arg(chevron);
    }
    return QStringLiteral(
               "QFrame#spyMoonlightHeader, QWidget#spyMoonlightBrand, QWidget#spyMoonlightStatus, "
               "QFrame#spyMoonlightControls{background:transparent;border:0;}"
               "QWidget#page QComboBox, QWidget#page QLineEdit{background:#0a1d2d;color:#d8e4e9;"
               "border:1px solid #857448;border-radius:5px;padding:5px 8px;font-size:12px;}"
               "QWidget#page QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #173247,"
               "stop:1 #071928);border:1px solid #9a7f4b;color:#e9dfc8;border-radius:5px;padding:5px 12px;}"
               "QWidget#page QPushButton:hover{border-color:#e5c98c;background:#1d3443;}"
               "QWidget#page QLabel{background:transparent;}") +
           arrow;
}

}  // namespace

QImage moonlight_refresh_icon() {
    QImage icon(24, 24, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#e5c580")), 2));
    painter.setBrush(Qt::NoBrush);
    // QPainter counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 45 degrees and spans 280, ending at 325, which leaves an 80 degree gap on the
    // right; the two lines meeting at (19, 9) form the arrow head at its upper end.
    painter.drawArc(QRectF(4, 4, 16, 16), 45 * 16, 280 * 16);
    painter.drawLine(QPointF(19, 3), QPointF(19, 9));
    painter.drawLine(QPointF(19, 9), QPointF(13, 9));
    return icon;
}

MoonlightSurface::MoonlightSurface(ObserverView* view) : QWidget(view), view_(view) {
    setObjectName(QStringLiteral("spyMoonlightSurface"));
    // The loaders capture nothing, so a decode in progress does not reach into this widget. They
    // produce QImage because, unlike QPixmap, it can be loaded outside the GUI thread.
    backdrop_ = DeferredPicture<QImage>([] {
        QImage backdrop;
        const QString path = moonlight_asset_path("observer_moonlight_surface.png");
        if (!path.isEmpty()) backdrop.load(path);
        return backdrop;
    });
    moon_ = DeferredPicture<QImage>([] { return moonlight_asset_image("observer_moonlight_moon.png"); });
    emblem_ = DeferredPicture<QImage>([] { return moonlight_asset_image("observer_moonlight_emblem.png"); });
    // The page is made to be shown: its sky is decoded meanwhile, off the GUI
    // thread, so that the first paint only scales it.
    backdrop_.read_ahead("Lorvane sky");
    moon_.read_ahead("Lorvane sky");
    emblem_.read_ahead("Lorvane sky");
}

// Example: a 1600 x 820 backdrop stretched to 800 x 820 has sx 0.5, sy 1 and scale 0.5. A 200 x
// 200 picture centred at (1130, 176) becomes 100 x 100 around (565, 176), with its top left corner
// at (515, 126).
QRectF moonlight_overlay_rect(QSizeF backdrop, QSizeF picture, QPointF centre, QSizeF target) {
    // Also guards the divisions below: isEmpty is true as soon as one side is zero or negative.
    if (backdrop.isEmpty() || picture.isEmpty() || target.isEmpty()) return {};
    const double sx = target.width() / backdrop.width();
    const double sy = target.height() / backdrop.height();
    const double scale = std::min(sx, sy);
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    const QPointF at(centre.x() * sx, centre.y() * sy);
    return {at - QPointF(size.width() / 2, size.height() / 2), size};
}

void MoonlightSurface::paintEvent(QPaintEvent*) {
    if (backdrop_.isNull()) return;
    const double ratio = devicePixelRatioF();
    const std::tuple<int, int, double> key{width(), height(), ratio};
    // The ratio is part of the key, so a move to a screen of another density rebuilds the copy
    // even at an unchanged size. The starting key of -1 x -1 matches no widget size, so the first
    // paint builds it.
    if (key != scaled_key_ || scaled_.isNull()) {
        // The copy is made in device pixels: a width of 1000 at ratio 1.5 gives 1500. The floor of
        // one pixel keeps a collapsed widget from producing a null image, which could not be
        // painted on.
        const int w = std::max(1, static_cast<int>(std::nearbyint(width() * ratio)));
        const int h = std::max(1, static_cast<int>(std::nearbyint(height() * ratio)));
        scaled_ = backdrop_.get().scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The moon and the emblem go on at one scale both ways, so they stay
        // round however the sky is stretched.
        if (scaled_.format() != QImage::Format_ARGB32_Premultiplied) {
            // A decoded file may have a format that QPainter cannot draw on, such as an indexed
            // one, and the overlays need blending.
            scaled_ = scaled_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        QPainter composer(&scaled_);
        composer.setRenderHint(QPainter::SmoothPixmapTransform);
        // The overlay centres are given in the backdrop's own pixels, so its unscaled size is the
        // reference here, not the size of the copy.
        const QSizeF backdrop = backdrop_.get().size();
        const std::pair<const DeferredPicture<QImage>*, QPointF> overlays[] = {{&moon_, kMoonCentre},
                                                                               {&emblem_, kEmblemCentre}};
        for (const auto& [overlay, centre] : overlays) {
            if (overlay->isNull()) continue;
            const QImage& picture = overlay->get();
            composer.drawImage(moonlight_overlay_rect(backdrop, picture.size(), centre, QSizeF(w, h)), picture);
        }
        // The painter has to finish before its image is changed. The pixel ratio is set only now
        // because a painter opened on an image that already carries it would scale the overlay
        // rectangles, which are already in device pixels, a second time.
        composer.end();
        scaled_.setDevicePixelRatio(ratio);
        scaled_key_ = key;
        ++scaled_builds_;
    }
    QPainter painter(this);
    // With its pixel ratio set, the copy covers width() x height() in logical units, so drawing it
    // at the origin needs no further scaling.
    painter.drawImage(QPointF(0, 0), scaled_);
}

void MoonlightSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int h = event->size().height();
    // The checks cover a resize that arrives before the layout step has stored the bands. At a
    // surface height of 600 the controls' share is 51.6, rounded to 52, so their minimum of 53
    // applies.
    if (view_ && view_->moonlight_header) view_->moonlight_header->setFixedHeight(moonlight_band(0.115, h, 84));
    if (view_ && view_->moonlight_controls) view_->moonlight_controls->setFixedHeight(moonlight_band(0.086, h, 53));
}

void apply_moonlight_layout(ObserverView& view) {
    ensure_system_fonts({{QStringLiteral("Georgia"), {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf")}},
                         {QStringLiteral("Segoe UI"), {QStringLiteral("segoeui.ttf"), QStringLiteral("segoeuib.ttf")}}});
    QLayout* root = view.layout();
    // A layout constructed with the view installs itself there. An existing one is emptied and
    // reused, since a widget does not accept a second layout while it has one.
    if (!root) root = new QVBoxLayout(&view);
    moonlight_empty_root(view, root);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* surface = new MoonlightSurface(&view);
    view.moonlight_surface = surface;
    root->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(5, 2, 5, 14);
    column->setSpacing(0);

    // Header: brand, rank selector, region and figures.
    auto* header = new QFrame(surface);
    header->setObjectName(QStringLiteral("spyMoonlightHeader"));
    // Only a starting height; the surface's resizeEvent replaces it with a share of the real
    // height. The same goes for the 58 of the controls below.
    header->setFixedHeight(86);
    view.moonlight_header = header;
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(18, 2, 16, 0);
    header_row->setSpacing(12);

    auto* brand = new QWidget(header);
    brand->setObjectName(QStringLiteral("spyMoonlightBrand"));
    brand->setMinimumWidth(205);
    brand->setMaximumWidth(270);
    auto* brand_column = new QVBoxLayout(brand);
    brand_column->setContentsMargins(68, 0, 0, 0);
    brand_column->setSpacing(1);
    brand_column->addWidget(moonlight_label(QStringLiteral("Lorvane Mira"),
                                            QStringLiteral("font-family:Georgia;font-size:27px;color:#f1dbad;"), brand));
    brand_column->addWidget(moonlight_label(QStringLiteral("Spy Reports"),
                                            QStringLiteral("font-family:Georgia;font-size:25px;color:#bdcbd6;"), brand));
    view.all_ranks_button->setParent(brand);
    view.all_ranks_button->setFixedHeight(20);
    view.all_ranks_button->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;border:0;padding:0;font-size:10px;color:#bfcfd7;"
                       "text-align:left;}QPushButton:checked{color:#e8ca85;}"));
    brand_column->addWidget(view.all_ranks_button);
    // setParent hides a widget, and moonlight_empty_root may have hidden it before, so a reused
    // widget stays invisible until show() is called. The rank map, the selects and the refresh
    // button below need the same step.
    view.all_ranks_button->show();
    // The stretch factors 3, 5 and 4 divide the row between brand, rank map and status. The first
    // two are held to maximum widths of 270 and 470, so on a wide page the status part takes what
    // is left.
    header_row->addWidget(brand, 3);

    view.rank_map->setParent(header);
    view.rank_map->setProperty(VOYAGE_COMPACT_PROPERTY, true);
    view.rank_map->setProperty("suppressHelpMarker", true);
    view.rank_map->setFixedHeight(82);
    view.rank_map->setMinimumWidth(400);
    view.rank_map->setMaximumWidth(470);
    header_row->addWidget(view.rank_map, 5);
    view.rank_map->show();

    auto* status_part = new QWidget(header);
    status_part->setObjectName(QStringLiteral("spyMoonlightStatus"));
    auto* status_row = new QHBoxLayout(status_part);
    status_row->setContentsMargins(0, 0, 0, 0);
    status_row->setSpacing(6);
    auto* region_column = new QVBoxLayout();
    region_column->setSpacing(0);
    region_column->addWidget(moonlight_label(
        QStringLiteral("Region"), QStringLiteral("font-family:Georgia;font-size:12px;color:#c8cbd0;"), status_part));
    view.region->setParent(status_part);
    view.region->setFixedHeight(27);
    view.region->setMaximumWidth(112);
    view.region->setStyleSheet(QStringLiteral(
        "QComboBox{background:transparent;border:0;padding:0;font-family:Georgia;font-size:16px;color:#e1e6df;}"));
    region_column->addWidget(view.region);
    view.region->show();
    region_column->addStretch(1);
    status_row->addLayout(region_column);
    // Starts empty; sync_header fills it, and takes a null pointer here as the sign of a view
    // without this layout.
    view.moonlight_stats = moonlight_label(
        QString(), QStringLiteral("font-family:Georgia;font-size:12px;color:#d4dfdf;background:rgba(4,19,31,135);"),
        status_part);
    view.moonlight_stats->setTextFormat(Qt::RichText);
    view.moonlight_stats->setWordWrap(true);
    status_row->addWidget(view.moonlight_stats, 1, Qt::AlignBottom);
    header_row->addWidget(status_part, 4);
    column->addWidget(header);

    // Chart controls.
    auto* controls = new QFrame(surface);
    controls->setObjectName(QStringLiteral("spyMoonlightControls"));
    controls->setFixedHeight(58);
    view.moonlight_controls = controls;
    auto* controls_row = new QHBoxLayout(controls);
    controls_row->setContentsMargins(19, 5, 19, 5);
    controls_row->setSpacing(10);
    const QString caption_style = QStringLiteral("font-family:Georgia;font-size:13px;color:#eee2c9;");
    controls_row->addWidget(moonlight_label(QStringLiteral("Metric"), caption_style, controls));
    view.metric_combo->setParent(controls);
    moonlight_compact_select(view.metric_combo);
    controls_row->addWidget(view.metric_combo, 2);
    view.metric_combo->show();
    controls_row->addWidget(moonlight_label(QStringLiteral("Time period"), caption_style, controls));
    view.duration->setParent(controls);
    moonlight_compact_select(view.duration);
    controls_row->addWidget(view.duration, 2);
    view.duration->show();
    controls_row->addStretch(1);
    view.refresh->setParent(controls);
    view.refresh->setText(QStringLiteral("Refresh"));
    view.refresh->setFixedSize(126, 31);
    view.refresh->setIcon(QIcon(QPixmap::fromImage(moonlight_refresh_icon())));
    controls_row->addWidget(view.refresh);
    view.refresh->show();

    auto* more = new QPushButton(QStringLiteral("Filters"), controls);
    more->setFixedSize(72, 31);
    more->setToolTip(QStringLiteral("Search opponents, class and tag filters, interval resolution"));
    more->setAccessibleName(QStringLiteral("Search and additional observation filters"));
    more->hide();
    view.moonlight_more = more;
    column->addWidget(controls);

    // The line chart takes the place of the first chart.
    if (view.chart) {
        view.chart->hide();
        // The old chart is destroyed only when control returns to the event loop, so events
        // already under way do not meet a freed object. The view's pointer is replaced right
        // below, so later code sees just the new chart.
        view.chart->deleteLater();
    }
    auto* chart = new ObserverLineTimeline(surface);
    view.chart = chart;
    // The only stretch in the column, so the chart gets the height that the two fixed bands leave.
    column->addWidget(chart, 1);

    // The catalog becomes a popup window with the resolution filter.
    view.catalog->setParent(&view, Qt::Popup | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget);
    view.catalog->setStyleSheet(
        QStringLiteral("QFrame#spyCatalog{background:#091c2b;border:1px solid #b09458;border-radius:7px;}"));
    // Inserting also moves the resolution filter into the catalog, behind its first two items.
    // With a layout that is not a box layout the filter keeps its old parent.
    if (auto* catalog_column = qobject_cast<QBoxLayout*>(view.catalog->layout())) {
        catalog_column->insertWidget(2, view.resolution);
    }
    view.resolution->show();
    view.catalog->hide();

    // Both labels are hidden but still in use: other code writes their text, and sync_header reads
    // it to build the header figures.
    view.status->hide();
    view.summary->hide();

    // Appended to the existing sheet rather than replacing it; among rules of equal weight the
    // later one wins, so these take precedence.
    view.setStyleSheet(view.styleSheet() + moonlight_style(moonlight_asset_path("observer_select_chevron.svg")));
    // Comes last because it reads the chart and writes the stats label, both set above.
    sync_header(view);
}

void sync_header(ObserverView& view) {
    if (!view.moonlight_stats) return;
    std::int64_t interval = 0;
    // A failing interval lookup must not keep the rest of the header from being refreshed, so it
    // falls back to 0.
    try {
        interval = view.graph_interval();
    } catch (const std::exception&) {
        interval = 0;
    }
    const observer::ObserverHeaderModel model = observer::observer_header_model(
        view.state().view_model.get(), view.chart ? view.chart->points() : std::vector<observer::ObserverPoint>{},
        view.duration->currentText().toStdString(), interval, view.status->text().toStdString(),
        view.summary->text().toStdString());
    view.moonlight_stats->setTextFormat(Qt::RichText);
    view.moonlight_stats->setText(QString::fromStdString(model.html));
    if (model.tooltip) view.moonlight_stats->setToolTip(moonlight_rich_tooltip(QString::fromStdString(*model.tooltip)));
}

void show_filters(ObserverView& view) {
    QWidget* host = native_dialog_parent(&view);
    // Tries the host window's screen, then the view's own, then the primary one; without any
    // screen no popup is opened.
    QScreen* screen = host ? host->screen() : view.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect bounds = screen->availableGeometry().adjusted(8, 8, -8, -8);
    QPoint anchor = bounds.topLeft();
    if (view.moonlight_more) {
        const QWidget& button = *view.moonlight_more;
        anchor = button.mapToGlobal(button.rect().bottomRight()) + QPoint(0, 5);
    }
    view.catalog->setMaximumWidth(560);
    // An available area of 1920 x 1040 leaves bounds of 1904 x 1024, so the popup gets its full
    // 560 x 510. An area of 500 x 400 leaves 484 x 384 and gives 484 x 364.
    const int width = std::min(560, bounds.width());
    const int height = std::min(510, bounds.height() - 20);
    view.catalog->setMinimumWidth(0);
    view.catalog->setFixedSize(width, std::max(0, height));
    // Aligns the popup's right edge with the anchor, then pushes it inside the bounds: anchor 300
    // and width 560 give -260, which becomes the left bound. The + 1 is there because
    // QRect::right() is left + width - 1. The inner max keeps the upper limit from falling below
    // the lower one, for which std::clamp is undefined.
    const int x = std::clamp(anchor.x() - width, bounds.left(), std::max(bounds.left(), bounds.right() + 1 - width));
    const int y = std::clamp(anchor.y(), bounds.top(), std::max(bounds.top(), bounds.bottom() + 1 - height));
    view.catalog->move(x, y);
    view.catalog->show();
    view.search->setFocus();
}

}  // namespace lorvane::ui
