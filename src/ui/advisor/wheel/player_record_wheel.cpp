/*
 * Adapts player records to the glass donut of the base class: set_opponents turns a deck record
 * into a model, and set_model keeps its totals and hands the segments on. Painting stays with the
 * base class unless there are no segments.
 */
#include "ui/advisor/wheel/player_record_wheel.h"

#include <QPainter>

#include "ui/core/slot_guard.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

PlayerRecordWheel::PlayerRecordWheel(QWidget* parent)
    : PremiumDonutView(package_asset("opponent_mix_glass.png"), parent) {
    setMinimumHeight(PLAYER_RECORD_WHEEL_MIN_HEIGHT);
    setAccessibleName(QString::fromUtf8(PLAYER_RECORD_WHEEL_NAME));
}

void PlayerRecordWheel::set_model(const advisor::PlayerWheelModel& model) {
    record_ = model.record;
    // The current selection is read before the base class replaces its model, so it can carry over
    // to the new segments.
    const Value selection = model.apply_selection ? model.selected : selected();
    PremiumDonutView::set_model(advisor::opponent_wheel_model(model.segments, selection));
    setAccessibleDescription(QString::fromUtf8(model.description.data(), static_cast<qsizetype>(model.description.size())));
}

void PlayerRecordWheel::set_opponents(const Value& deck) { set_model(advisor::player_opponents_model(deck)); }

void PlayerRecordWheel::paintEvent(QPaintEvent* event) {
    if (segments().size() > 0) {
        PremiumDonutView::paintEvent(event);
        return;
    }
    // The base painter returns before the centre when the total is zero, so the disc is drawn
    // here.
    auto body = [this] {
        QPainter painter(this);
        paint_kept(painter, [this](QPainter& on) {
            on.setRenderHint(QPainter::Antialiasing);
            const advisor::WheelGeometry geometry = wheel_geometry();
            paint_center(on, QRectF(geometry.inner.x, geometry.inner.y, geometry.inner.width, geometry.inner.height));
        });
    };
    run_guarded("record wheel paint", body);
}

}  // namespace lorvane::ui
