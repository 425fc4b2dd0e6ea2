/*
 * Draws the five-zone rank selector and keeps its selection. The zones are invisible child buttons
 * that supply click, hover and focus, while the map paints everything from their state. A click
 * goes through select_zone to set_rank, which checks the matching zone, and then out as
 * rankSelected. Resizes and dynamic property changes lead to arrange, which picks captions, height
 * and zone geometry for the full or compact look; the paint methods rely on that layout.
 */
#include "ui/observer/rank_voyage_map.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "features/observer/observer_query.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// Caption centre and width per zone, as fractions of the map's width. At width 1000 the first box
// starts at (0.115 - 0.055) * 1000 = 60 and is 110 wide.
constexpr std::array<std::array<double, 2>, 5> VOYAGE_LABELS{
    {{0.115, 0.11}, {0.315, 0.12}, {0.497, 0.11}, {0.69, 0.11}, {0.888, 0.11}}};
// The strip cut from the picture, in its own pixels. Its 2022:380 shape is the ratio arrange uses
// for the full height, so changing one without the other would stretch the art.
const QRectF VOYAGE_ART_SOURCE(0, 188, 2022, 380);

int voyage_round(double value) { return static_cast<int>(std::nearbyint(value)); }

// The bounding rectangle of the non-transparent pixels (the whole image when
// it is fully transparent).
QImage voyage_trim(const QImage& slice) {
    // The scan below reads each pixel as a 32-bit QRgb, which is valid only in a format such as
    // this one.
    const QImage image = slice.convertToFormat(QImage::Format_ARGB32);
    // The bounds start inside out, so the first visible pixel sets all four and right stays -1
    // when there is none.
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return slice;
    // A QRect made from two points includes both corners: left 3 and right 7 copy 5 columns.
    return slice.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

}  // namespace

// ---------------------------------------------------------------- zone

VoyageZone::VoyageZone(RankVoyageMap* map, std::size_t index, Value key, const QString& caption)
    : QAbstractButton(map), map_(map), index_(index), key_(std::move(key)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    set_caption(caption);
    // A checkable button toggles itself before clicked is emitted, so a second click would uncheck
    // the zone. select_zone ends in set_rank, which sets the checked state again from the
    // selection.
    connect(this, &QAbstractButton::clicked, this,
            guarded("VoyageZone.clicked", [this](bool) { map_->select_zone(index_); }));
}

void VoyageZone::set_caption(const QString& caption) {
    setText(caption);
    QString flat = caption;
    // Compact captions contain line breaks; the accessible name and tooltip need one line.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setAccessibleName(flat);
    setToolTip(QStringLiteral("Observe ") + flat);
}

// QAbstractButton leaves paintEvent pure virtual, so an empty body is needed to keep the map's
// painting visible through the button.
void VoyageZone::paintEvent(QPaintEvent*) {}

void VoyageZone::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The hover look is painted by the map, so the map has to repaint, not this button.
    auto body = [this] { map_->preview_zone(index_); };
    run_guarded("VoyageZone.enterEvent", body);
}

void VoyageZone::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    auto body = [this] { map_->update(); };
    run_guarded("VoyageZone.leaveEvent", body);
}

void VoyageZone::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    auto body = [this] { map_->preview_zone(index_); };
    run_guarded("VoyageZone.focusInEvent", body);
}

void VoyageZone::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    auto body = [this] { map_->update(); };
    run_guarded("VoyageZone.focusOutEvent", body);
}

// ---------------------------------------------------------------- map

RankVoyageMap::RankVoyageMap(QWidget* parent) : QWidget(parent) {
    ensure_system_fonts({{QStringLiteral("Georgia"), {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf")}}});
    setAccessibleName(QString::fromLatin1(VOYAGE_MAP_NAME));
    setFixedHeight(210);
    art_ = DeferredPicture<QImage>(
        [] { return QImage(QString::fromStdString(package_asset("observer_voyage_shallow.png").string())); });
    // One index ties together the zone, its query key, its caption and its bounds, so these arrays
    // must keep the same order. The map is the zones' parent and deletes them.
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        zones_[i] = new VoyageZone(this, i, observer::RANK_ZONES[i].selection(),
                                   QString::fromUtf8(VOYAGE_CAPTIONS[i]));
    }
}

// An unset property reads as an invalid QVariant, which converts to false, so the full look is the
// default.
bool RankVoyageMap::compact() const { return property(VOYAGE_COMPACT_PROPERTY).toBool(); }

int RankVoyageMap::caption_pixel_size() const {
    if (compact()) return width() >= 470 ? 12 : 11;
    // In the full look the size grows with the width: 960 gives 10, anything under 768 stays at 8,
    // and wide maps stop at 13.
    return std::clamp(voyage_round(width() / 96.0), 8, 13);
}

void RankVoyageMap::set_rank(const Value& key) {
    Value wanted = key;
    // Zone keys are compared as tuples, so a list with the same items is converted first or it
    // would match nothing.
    if (key.is_list()) wanted = Value::tuple(key.items());
    selected_.reset();
    for (std::size_t i = 0; i < zones_.size() && !selected_; ++i) {
        if (zones_[i]->key() == wanted) selected_ = i;
    }
    // With no whole-zone match, a single rank key selects the zone that has it among its members.
    if (!selected_ && wanted.is_string()) {
        for (std::size_t i = 0; i < zones_.size() && !selected_; ++i) {
            for (const std::string_view member : observer::RANK_ZONES[i].members) {
                if (member == wanted.as_string()) selected_ = i;
            }
        }
    }
    // An empty optional equals no index, so an unknown key unchecks all zones.
    for (std::size_t i = 0; i < zones_.size(); ++i) zones_[i]->setChecked(selected_ == i);
    update();
}

void RankVoyageMap::select_zone(std::size_t index) {
    if (!isEnabled() || index >= zones_.size()) return;
    const Value key = zones_[index]->key();
    // The selection is updated before the signal, so a slot that asks for selected_zone sees the
    // new one. set_rank itself emits nothing, so a slot may call it without causing a loop.
    set_rank(key);
    Q_EMIT rankSelected(key);
}

void RankVoyageMap::preview_zone(std::size_t index) {
    if (!isEnabled() || index >= zones_.size()) return;
    // Previewing changes no selection; the repaint picks up the zone's hover or focus state.
    update();
}

bool RankVoyageMap::event(QEvent* event) {
    // Comes for any dynamic property, not just the compact one; arrange reads the property afresh,
    // so an unrelated change merely repeats the layout.
    if (event->type() == QEvent::DynamicPropertyChange) {
        auto body = [this] {
            arrange();
            update();
        };
        run_guarded("RankVoyageMap.propertyChange", body);
    }
    return QWidget::event(event);
}

void RankVoyageMap::arrange() {
    const bool is_compact = compact();
    // Captions are replaced only when the look changes. The flag starts false, matching the full
    // captions given in the constructor.
    if (is_compact != compact_captions_) {
        compact_captions_ = is_compact;
        for (std::size_t i = 0; i < zones_.size(); ++i) {
            zones_[i]->set_caption(QString::fromUtf8(is_compact ? VOYAGE_COMPACT_CAPTIONS[i] : VOYAGE_CAPTIONS[i]));
        }
    }
    const int w = width();
    // The full height keeps the strip's proportions: width 1011 gives 190.
    const int h = is_compact ? 82 : voyage_round(w * 380.0 / 2022.0);
    // Setting the height can come back here through resizeEvent. The height depends on the width
    // and look alone, so the repeated pass finds it already right and the recursion ends.
    if (height() != h || minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        const double from = is_compact ? static_cast<double>(i) / 5.0 : VOYAGE_BOUNDS[i];
        const double to = is_compact ? static_cast<double>(i + 1) / 5.0 : VOYAGE_BOUNDS[i + 1];
        // Both edges are rounded, rather than the width, so a zone's right edge is the next one's
        // left edge, without gaps or overlaps. At compact width 503 the edges are 0, 101, 201,
        // 302, 402 and 503.
        const int left = voyage_round(w * from);
        const int right = voyage_round(w * to);
        zones_[i]->setGeometry(left, 0, right - left, h);
    }
}

void RankVoyageMap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto body = [this] { arrange(); };
    run_guarded("RankVoyageMap.resizeEvent", body);
}

void RankVoyageMap::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (compact()) {
            paint_compact(painter);
        } else {
            paint_full(painter);
        }
    };
    run_guarded("RankVoyageMap.paintEvent", body);
}

void RankVoyageMap::paint_full(QPainter& painter) {
    // Inset by one pixel so that the border line fits inside the widget.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(card, 10, 10);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(card, QColor(QStringLiteral("#09172b")));
    // Without the picture the dark fill remains and the captions are still drawn, so the selector
    // stays usable.
    if (!art_.isNull()) painter.drawImage(card, art_.get(), VOYAGE_ART_SOURCE);
    QFont font{QStringLiteral("Georgia")};
    const double w = width();
    const double h = height();
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        const VoyageZone* zone = zones_[i];
        const bool checked = zone->isChecked();
        const bool hovered = zone->hovered_look();
        const QRectF box((VOYAGE_LABELS[i][0] - VOYAGE_LABELS[i][1] / 2) * w, 0.884 * h, VOYAGE_LABELS[i][1] * w,
                         0.074 * h);
        font.setPixelSize(caption_pixel_size());
        font.setBold(checked);
        painter.setFont(font);
        painter.setPen(QColor(checked || hovered ? QStringLiteral("#ffe0a3") : QStringLiteral("#d5c5a6")));
        // Measured after size and weight are set, because the bold caption of a checked zone is
        // wider and may need cutting sooner.
        const QString text = QFontMetricsF(font).elidedText(zone->text(), Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignCenter, text);
        if (checked || hovered) {
            painter.setPen(QPen(QColor(checked ? QStringLiteral("#ffdfa2") : QStringLiteral("#b5a27e")), 2));
            painter.drawLine(box.bottomLeft(), box.bottomRight());
        }
    }
    if (!isEnabled()) painter.fillRect(card, QColor(5, 13, 25, 110));
    // Lifts the clip before the border is drawn; the line straddles the card's edge and would lose
    // its outer half.
    painter.restore();
    painter.setPen(QPen(QColor(QStringLiteral("#aa8e59")), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card, 10, 10);
}

void RankVoyageMap::cut_emblems() {
    if (emblems_cut_) return;
    // Set before loading, so a missing atlas is tried once and not at every repaint; the tiles
    // then show captions without emblems.
    emblems_cut_ = true;
    const QImage atlas(QString::fromStdString(package_asset("observer_moonlight_ranks.png").string()));
    if (atlas.isNull()) return;
    for (int i = 0; i < 5; ++i) {
        const int from = voyage_round(i * atlas.width() / 5.0);
        const int to = voyage_round((i + 1) * atlas.width() / 5.0);
        // Trimming the transparent margins lets each emblem be scaled and centred by its visible
        // part.
        emblems_.push_back(voyage_trim(atlas.copy(from, 0, to - from, atlas.height())));
    }
}

void RankVoyageMap::paint_compact(QPainter& painter) {
    cut_emblems();
    QFont font{QStringLiteral("Georgia")};
    font.setPixelSize(caption_pixel_size());
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        const VoyageZone* zone = zones_[i];
        const bool checked = zone->isChecked();
        // Taken from the button's geometry so that the tile matches the clickable area; the inset
        // leaves 4 pixels between neighbours.
        const QRectF tile = QRectF(zone->geometry()).adjusted(2, 1, -2, -1);
        painter.setPen(QPen(QColor(checked ? QStringLiteral("#e6c27e") : QStringLiteral("#a58a50")), 1));
        painter.setBrush(QColor(checked || zone->underMouse() ? QStringLiteral("#102b3d") : QStringLiteral("#081c2b")));
        painter.drawRoundedRect(tile, 5, 5);
        painter.setPen(QPen(QColor(QStringLiteral("#caa45d")), 1));
        const double inset = 3;
        const double arm = 5;
        const QPointF corners[] = {tile.topLeft() + QPointF(inset, inset), tile.topRight() + QPointF(-inset, inset),
                                   tile.bottomLeft() + QPointF(inset, -inset),
                                   tile.bottomRight() + QPointF(-inset, -inset)};
        // Signs in the order of the corners above, pointing each arm inward: the top right corner
        // has -1 and 1, so its arms run left and down.
        const double dx[] = {1, -1, 1, -1};
        const double dy[] = {1, 1, -1, -1};
        for (int c = 0; c < 4; ++c) {
            painter.drawLine(corners[c], corners[c] + QPointF(dx[c] * arm, 0));
            painter.drawLine(corners[c], corners[c] + QPointF(0, dy[c] * arm));
        }
        if (i < emblems_.size() && !emblems_[i].isNull()) {
            // Fits the emblem into 36 x 34 without distortion: 72 x 100 is limited by its height
            // and becomes 24.48 x 34.
            const QSizeF fitted = QSizeF(emblems_[i].size()).scaled(36, 34, Qt::KeepAspectRatio);
            const QRectF target(tile.center().x() - fitted.width() / 2, tile.top() + 4, fitted.width(),
                                fitted.height());
            painter.drawImage(target, emblems_[i]);
        }
        painter.setFont(font);
        painter.setPen(QColor(QStringLiteral("#f0e4ca")));
        // The emblem ends at most 38 pixels below the tile's top, so a caption area starting at 39
        // stays clear of it. The 80-pixel tile leaves 38 pixels for the two-line captions.
        painter.drawText(tile.adjusted(1, 39, -1, -3), Qt::AlignCenter, zone->text());
        if (checked) {
            painter.setPen(QPen(QColor(QStringLiteral("#edcd86")), 2));
            painter.drawLine(tile.bottomLeft(), tile.bottomRight());
        }
    }
    // Drawn last so that it dims tiles, emblems and captions alike.
    if (!isEnabled()) painter.fillRect(rect(), QColor(4, 13, 22, 130));
}

}  // namespace lorvane::ui
