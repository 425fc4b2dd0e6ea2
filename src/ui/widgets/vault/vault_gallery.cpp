/*
 * Turns pointer movement over the list into per-row hover values and drives the card tooltip.
 * Mouse moves and leave events call transition, whose animation feeds update_row, which stores the
 * value and repaints the tile. Both maps are keyed by row number, not by item, so their entries
 * hold only while rows keep their places; clear() therefore stops motion before it empties the
 * list. Hiding the list goes through the same motion_stop.
 */
#include "ui/widgets/vault/vault_gallery.h"

#include <QHelpEvent>
#include <QHideEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVariantAnimation>

#include <vector>

#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/vault/vault_tooltip.h"

namespace lorvane::ui {
namespace {

// A missing role, another type or a Value that is not a map gives an empty map, so the tooltip
// receives a map in either case.
Value vault_gallery_record(const QListWidgetItem& item, int role) {
    const QVariant data = item.data(role);
    if (data.canConvert<Value>()) {
        Value value = qvariant_cast<Value>(data);
        if (value.is_map()) return value;
    }
    return Value::map({});
}

}  // namespace

VaultGallery::VaultGallery(QWidget* parent) : QListWidget(parent) {
    setAccessibleName(QStringLiteral("Card gallery"));
    // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    card_tooltip_ = new VaultTooltip(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            guarded("vault gallery scroll", [this](int) { card_tooltip_->hide(); }));
    motion_ = new MotionLifecycleController(this, [this] { return motion_enabled_; }, true, [this] { motion_stop(); });
    viewport()->installEventFilter(this);
}

void VaultGallery::set_motion_enabled(bool enabled) {
    motion_enabled_ = enabled;
    motion_->sync();
}

std::size_t VaultGallery::running_animations() const {
    std::size_t running = 0;
    for (const auto& [row, animation] : animations_)
        if (animation && animation->state() == QAbstractAnimation::Running) ++running;
    return running;
}

void VaultGallery::transition(int row, double target) {
    // Row -1 stands for no row, so callers can pass hovered_row_ unchecked.
    if (row < 0) return;
    if (const auto found = animations_.find(row); found != animations_.end()) {
        QPointer<QVariantAnimation> old = found->second;
        // The entry goes before stop(), which emits stateChanged at once and runs discard for the
        // old animation. The second deleteLater that results is harmless: Qt deletes the object
        // once.
        animations_.erase(found);
        if (old) {
            old->stop();
            old->deleteLater();
        }
    }
    if (!motion_enabled_) {
        update_row(row, target);
        return;
    }
    const auto current = hover_values_.find(row);
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(170);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // A row left while its value is 0.4 eases from 0.4 to 0; a row with no stored value starts
    // from 0.
    animation->setStartValue(current != hover_values_.end() ? current->second : 0.0);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this,
            guarded("vault gallery hover", [this, row](const QVariant& value) { update_row(row, value.toDouble()); }));
    connect(animation, &QAbstractAnimation::stateChanged, this,
            guarded("vault gallery transition", [this, row, animation](QAbstractAnimation::State now,
                                                                         QAbstractAnimation::State) {
                if (now == QAbstractAnimation::Stopped) discard(row, animation);
            }));
    animations_[row] = animation;
    motion_->watch_animation(animation);
    animation->start();
}

void VaultGallery::discard(int row, QVariantAnimation* animation) {
    // The pointer is compared as well as the row, so the end of an old animation cannot remove a
    // newer one filed under the same row.
    if (const auto found = animations_.find(row); found != animations_.end() && found->second == animation)
        animations_.erase(found);
    // This runs inside the animation's own stateChanged signal, where a direct delete would
    // destroy the sender in mid-emission.
    animation->deleteLater();
}

void VaultGallery::update_row(int row, double value) {
    hover_values_[row] = value;
    // For a row past the end item() is null: the value is stored but nothing is repainted.
    if (QListWidgetItem* shown = item(row); shown != nullptr) viewport()->update(visualItemRect(shown));
}

void VaultGallery::motion_stop() {
    std::vector<QPointer<QVariantAnimation>> running;
    for (const auto& [row, animation] : animations_) running.push_back(animation);
    // The map is emptied and the loop works on a copy, so nothing changes the container while it
    // is walked.
    animations_.clear();
    for (const QPointer<QVariantAnimation>& animation : running) {
        if (!animation) continue;
        // Disconnecting before stop() keeps discard and update_row from running, so no late value
        // lands in hover_values_; deletion is then requested here.
        animation->disconnect(this);
        animation->stop();
        animation->deleteLater();
    }
    hover_values_.clear();
    hovered_row_ = -1;
    card_tooltip_->hide();
    viewport()->update();
}

// This hides the base clear(), which is not virtual: a call through a QListWidget pointer would
// skip the motion stop.
void VaultGallery::clear() {
    motion_stop();
    QListWidget::clear();
}

void VaultGallery::mouseMoveEvent(QMouseEvent* event) {
    auto body = [&] {
        const QModelIndex index = indexAt(event->position().toPoint());
        const int row = index.isValid() ? index.row() : -1;
        // Moves within one tile end here, which leaves its easing and tooltip alone. From row 3 to
        // row 5, row 3 eases to 0 and row 5 to 1.
        if (row == hovered_row_) return;
        card_tooltip_->hide();
        transition(hovered_row_, 0);
        hovered_row_ = row;
        transition(row, 1);
    };
    run_guarded("vault gallery move", body);
    QListWidget::mouseMoveEvent(event);
}

// Reached from the leave events of both the list and its viewport. A second call finds
// hovered_row_ at -1 and just hides the tooltip again.
void VaultGallery::left_gallery() {
    transition(hovered_row_, 0);
    hovered_row_ = -1;
    card_tooltip_->hide();
}

void VaultGallery::leaveEvent(QEvent* event) {
    auto body = [this] { left_gallery(); };
    run_guarded("vault gallery leave", body);
    QListWidget::leaveEvent(event);
}

void VaultGallery::hideEvent(QHideEvent* event) {
    auto body = [this] { motion_stop(); };
    run_guarded("vault gallery hide", body);
    QListWidget::hideEvent(event);
}

bool VaultGallery::viewport_tool_tip(QHelpEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    QListWidgetItem* shown = index.isValid() ? item(index.row()) : nullptr;
    if (shown == nullptr) {
        card_tooltip_->hide();
        return true;
    }
    card_tooltip_->present(vault_gallery_record(*shown, VAULT_CARD_ROLE),
                           vault_gallery_record(*shown, VAULT_OWNERSHIP_ROLE), event->globalPos());
    return true;
}

bool VaultGallery::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport()) {
        switch (event->type()) {
            case QEvent::ToolTip: {
                auto body = [&] { viewport_tool_tip(static_cast<QHelpEvent*>(event)); };
                run_guarded("vault gallery tool tip", body);
                // Returning true consumes the event, so Qt's own item tooltip does not appear
                // beside the card's; the other cases go on to the base class.
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::Wheel: {
                auto body = [this] { card_tooltip_->hide(); };
                run_guarded("vault gallery input", body);
                break;
            }
            case QEvent::Leave: {
                auto body = [this] { left_gallery(); };
                run_guarded("vault gallery viewport leave", body);
                break;
            }
            default:
                break;
        }
    }
    return QListWidget::eventFilter(watched, event);
}

VaultGallery::~VaultGallery() {
    delete motion_;
    motion_ = nullptr;
}

}  // namespace lorvane::ui
