#pragma once

// The Moonlight page of Spy Reports: one painted backdrop holding a header
// (brand, compact rank selector, region and figures), a row of chart
// controls and the line chart. The opponent catalog becomes a popup.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <tuple>

#include "ui/theme/deferred_picture.h"

namespace lorvane::ui {

class ObserverView;

// The backdrop, stretched over the whole surface from a copy scaled once per
// size and pixel ratio; a resize also sets the view's band heights.
// Where a picture (the moon, the brand emblem) centred at `centre` of a
// backdrop of size `backdrop` goes when the backdrop is stretched to
// `target`: its centre follows the stretch, its size one scale (the smaller
// of the two stretches) in both directions. Empty when a size is empty.
QRectF moonlight_overlay_rect(QSizeF backdrop, QSizeF picture, QPointF centre, QSizeF target);

class MoonlightSurface : public QWidget {
    Q_OBJECT

public:
    explicit MoonlightSurface(ObserverView* view);

    [[nodiscard]] std::int64_t scaled_builds() const noexcept { return scaled_builds_; }
    [[nodiscard]] bool has_backdrop() const { return !backdrop_.isNull(); }
    [[nodiscard]] bool has_moon() const { return !moon_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ObserverView* view_;
    DeferredPicture<QImage> backdrop_;
    DeferredPicture<QImage> moon_;
    DeferredPicture<QImage> emblem_;
    QImage scaled_;
    std::tuple<int, int, double> scaled_key_{-1, -1, 0.0};
    std::int64_t scaled_builds_ = 0;
};

// Rebuilds the view's widgets into the Moonlight page; once, as the last
// step of the view's construction.
void apply_moonlight_layout(ObserverView& view);

// Refreshes the header figures and their tooltip; nothing on a view without
// the Moonlight layout.
void sync_header(ObserverView& view);

// Opens the catalog popup under the Filters button, kept inside the screen.
void show_filters(ObserverView& view);

// The refresh button's icon: a gold circular arrow on 24 x 24.
[[nodiscard]] QImage moonlight_refresh_icon();

}  // namespace lorvane::ui
