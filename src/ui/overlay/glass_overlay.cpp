/*
 * Draws the tracker overlay and turns pointer input into card popups, detail windows, collapsed
 * panels and moved panels. Each paint lays out the display into frame_ and scale_, and hover,
 * press and drag handling then work on that last painted frame. The layout, hover and press
 * decisions come from the overlay functions; this class carries them out on its widgets. Live, it
 * is a separate masked window that stays out of the way of focus, while in preview it is an
 * ordinary child without a mask.
 */
#include "ui/overlay/glass_overlay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

#include "capture/live/overlay_snapshot.h"
#include "cards/art/card_art_cache.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/overlay_card_popup.h"
#include "ui/overlay/related_card_pane.h"
#include "ui/overlay/tracker_details.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lorvane::ui {

namespace {

QString glass_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Wall-clock seconds with a fraction, for the layout. The hover grace period and art requests use
// the steady clock instead, so a changed system time does not disturb them.
double glass_wall_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Wraps a plain title as a one-card metadata map, so that an information popup can go through the
// same present call as a real card.
Value glass_info_metadata(const std::string& title) {
  return Value::map({{std::string(overlay::INFO_CARD_ID), Value::map({{"name", title}})}});
}

}  // namespace

void GlassOverlay::PopupDeleter::operator()(OverlayCardPopup* popup) const {
  // Deletion waits for the event loop, so a popup that is still handling an event is not destroyed
  // in the middle of it.
  if (popup != nullptr) popup->deleteLater();
}

GlassOverlay::GlassOverlay(Value metadata, std::filesystem::path root, bool preview, QWidget* parent,
                           std::optional<std::filesystem::path> assets)
    : QWidget(preview ? parent : nullptr),
      root_(std::move(root)),
      preview_(preview),
      assets_(std::move(assets)),
      lodge_(assets_),
      popup_(new OverlayCardPopup(assets_)) {
  display_.metadata = std::move(metadata);
  display_.preview = preview_;
  if (!preview_) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::BypassGraphicsProxyWidget);
  }
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // Without tracking, move events would arrive only while a button is held, and hovering would not
  // work.
  setMouseTracking(true);
  setWindowTitle(glass_text(OVERLAY_TITLE));
  setObjectName(QStringLiteral("glassOverlay"));
  setAccessibleName(glass_text(OVERLAY_TITLE));

  connect(popup_->pane(), &RelatedCardPane::art_needed, this,
          guarded("overlay art request", [this](const QString& id) { need_art(id); }));

  // The mask takes the areas between panels out of the window, so no move events come from there.
  // Polling the cursor notices that the pointer has left a panel.
  hover_timer_ = new QTimer(this);
  hover_timer_->setInterval(HOVER_POLL_MS);
  connect(hover_timer_, &QTimer::timeout, this, guarded("overlay hover poll", [this] { poll_hover(); }));
  hover_animation_ = new QVariantAnimation(this);
  hover_animation_->setStartValue(0.0);
  hover_animation_->setEndValue(1.0);
  hover_animation_->setDuration(HOVER_ANIMATION_MS);
  connect(hover_animation_, &QVariantAnimation::valueChanged, this,
          guarded("overlay hover light", [this](const QVariant& value) {
            highlight_ = value.toDouble();
            update();
          }));
  motion_ = new MotionLifecycleController(this, {}, false);
  motion_->watch_animation(hover_animation_);
  // The poll is tied to the live overlay; its condition is false in preview.
  motion_->watch_timer(hover_timer_, [this] { return !preview_; });
}

GlassOverlay::~GlassOverlay() {
  if (details_) details_->deleteLater();
}

TrackerDetails* GlassOverlay::details() const noexcept { return details_.data(); }

TrackerDetails& GlassOverlay::open_details(std::string_view kind, QRect anchor) {
  // The details window is made on first use and reused afterwards. The card popup is hidden first
  // so the two do not overlap.
  if (!details_) details_ = new TrackerDetails(*this);
  popup_->hide();
  details_->present(kind, anchor);
  return *details_;
}

// Several cards can share one picture through art_id. A card without metadata, or with a missing
// or empty art_id, uses its own id.
std::string GlassOverlay::art_id_of(std::string_view card_id) const {
  const Value* card = display_.metadata.is_map() ? display_.metadata.find(card_id) : nullptr;
  if (card != nullptr && card->is_map()) {
    const Value* id = card->find("art_id");
    if (id != nullptr && id->is_string() && !id->as_string().empty()) return id->as_string();
  }
  return std::string(card_id);
}

// Looks in the cache first, then in the art folder. A failed load is cached as a null pixmap too,
// so repeated paints do not go back to the disk; art_ready removes the entry once the picture
// exists. The unknown card returns early and is never cached.
QPixmap GlassOverlay::art(std::string_view card_id) {
  if (card_id == capture::UNKNOWN_CARD_ID) return {};
  if (const auto found = pixmaps_.find(card_id); found != pixmaps_.end()) return found->second;
  const std::filesystem::path path = root_ / CARD_ART_FOLDER / cards::card_art_file_name(art_id_of(card_id));
  QPixmap pixmap;
  if (!pixmap.load(QString::fromStdString(path.string()))) pixmap = QPixmap();
  pixmaps_.emplace(std::string(card_id), pixmap);
  return pixmap;
}

ArtSource GlassOverlay::art_source() {
  // The returned function can be called after the overlay is gone; the guarded pointer then makes
  // it return an empty pixmap.
  QPointer<GlassOverlay> self(this);
  return [self](std::string_view card_id) { return self ? self->art(card_id) : QPixmap(); };
}

void GlassOverlay::need_art(const QString& card_id) {
  const auto now = std::chrono::steady_clock::now();
  const std::string id = card_id.toStdString();
  const auto found = requested_art_.find(id);
  // A repeat within the interval is dropped without moving the stored time, so constant requests
  // for one card still get through once per interval.
  if (found != requested_art_.end() && now - found->second <= ART_REQUEST_INTERVAL) return;
  requested_art_[id] = now;
  Q_EMIT art_requested(card_id);
}

// The signal names a picture, but the cache is keyed by card. All cached cards, the hovered one
// and the popup's reference card are therefore resolved to their art id, and those that match lose
// their cached pixmap. The next lookup reads the new file.
void GlassOverlay::art_ready(QString art_id, QString /*path*/) {
  auto handle = [this, &art_id] {
    const std::string id = art_id.toStdString();
    pixmaps_.erase(id);
    std::set<std::string, std::less<>> candidates;
    for (const auto& [card, pixmap] : pixmaps_) candidates.insert(card);
    if (hovered_) candidates.insert(hovered_->card_id);
    const bool reference_open = popup_->isVisible() && popup_->reference_layout();
    if (reference_open) candidates.insert(popup_->reference_card());
    std::set<std::string, std::less<>> aliases{id};
    for (const std::string& card : candidates) {
      if (art_id_of(card) == id) aliases.insert(card);
    }
    for (const std::string& alias : aliases) pixmaps_.erase(alias);
    update();
    popup_->pane()->update();
    if (reference_open && aliases.contains(popup_->reference_card())) {
      popup_->present_reference_again(art(popup_->reference_card()));
    }
    if (hovered_ && aliases.contains(hovered_->card_id)) {
      // The box is copied before the hover is cleared. Resolving its centre again from a blank
      // hover lets the popup be presented with the new picture: x = 10 and width 40 give a pointer
      // at 30.
      const overlay::Box box = hovered_->box;
      hovered_.reset();
      show_hover(box.x + box.width / 2, box.y + box.height / 2);
    }
  };
  run_guarded("overlay art ready", handle);
}

// A new game drops the related cards and the popup; otherwise the hover is worked out afresh from
// where the cursor is now.
void GlassOverlay::reset_live_hover(bool new_game) {
  auto handle = [this, new_game] {
    hovered_.reset();
    if (new_game) {
      related_ids_.clear();
      popup_->hide();
    } else {
      poll_hover();
    }
  };
  run_guarded("overlay hover reset", handle);
}

QRect GlassOverlay::global_box(const overlay::Box& box) const {
  const overlay::PixelRect r = overlay::global_box(box, scale_);
  // Only the corner is mapped to the screen; the size is already in scaled pixels.
  return QRect(mapToGlobal(QPoint(r.x, r.y)), QSize(r.width, r.height));
}

// Turns window pixels back into layout units, the inverse of the drawing scale: at scale 2, (300,
// 100) becomes (150, 50).
QPointF GlassOverlay::logical(QPointF position) const {
  const double s = overlay::effective_scale(scale_);
  return QPointF(position.x() / s, position.y() / s);
}

void GlassOverlay::poll_hover() {
  if (!isVisible() || drag_) return;
  // While the pointer is over the popup, the hover stays as it is, so the popup can be used.
  if (popup_->isVisible() && popup_->geometry().contains(QCursor::pos())) return;
  // For a short time after leaving the overlay nothing changes, which gives the pointer time to
  // reach the popup.
  if (std::chrono::steady_clock::now() < popup_leave_until_) return;
  const QPointF point = logical(QPointF(mapFromGlobal(QCursor::pos())));
  const bool in_panel = std::any_of(frame_.rects.begin(), frame_.rects.end(),
                                    [&](const auto& entry) { return entry.second.contains({point.x(), point.y()}); });
  if (!in_panel) related_ids_.clear();
  show_hover(point.x(), point.y());
}

void GlassOverlay::show_hover(double x, double y) {
  // The current state goes in and a complete decision comes out; the rest of the method stores and
  // applies it.
  overlay::HoverState state{drag_.has_value(), popup_->isVisible(), hovered_, hover_info_};
  overlay::HoverDecision decision = overlay::resolve_hover(frame_, x, y, state);
  hovered_ = decision.hovered;
  hover_info_ = decision.info;
  // This must come before the switch, because present_card fills the related cards again.
  if (decision.clear_related) related_ids_.clear();
  if (decision.restart_animation) {
    hover_animation_->stop();
    hover_animation_->start();
  }
  // No scale is known before the first paint, so 1.0 stands in.
  const double scale = scale_.value_or(1.0);
  switch (decision.action) {
    case overlay::HoverAction::nothing:
      break;
    case overlay::HoverAction::hide:
      popup_->hide();
      break;
    case overlay::HoverAction::present_insight:
      popup_->present(display_.metadata, decision.card_id, art(decision.card_id), glass_text(decision.detail),
                      global_box(decision.anchor), scale, decision.pool, art_source());
      break;
    case overlay::HoverAction::present_info:
      popup_->present(glass_info_metadata(decision.title), decision.card_id, QPixmap(), glass_text(decision.detail),
                      global_box(decision.anchor), scale);
      break;
    case overlay::HoverAction::present_card:
      present_card(decision.card_id, decision.detail, decision.anchor, decision.own);
      break;
  }
  if (decision.repaint) update();
}

void GlassOverlay::present_card(const std::string& card_id, const std::string& detail, const overlay::Box& anchor,
                                bool own) {
  // The relations are derived from the metadata and rebuilt only when that is no longer the same
  // object as last time.
  if (!relations_ || !relations_source_.same(display_.metadata)) {
    relations_.emplace(display_.metadata);
    relations_source_ = display_.metadata;
  }
  const auto snapshot = display_.snapshot ? display_.snapshot : capture::OverlaySnapshot::empty();
  overlay::CardPresentation shown =
      overlay::card_presentation(card_id, detail, own, *snapshot, display_.metadata, *relations_);
  // The next paint receives these ids through OverlayHover.
  related_ids_ = std::set<std::string, std::less<>>(shown.related_ids.begin(), shown.related_ids.end());
  popup_->present(display_.metadata, card_id, art(card_id), glass_text(shown.detail), global_box(anchor),
                  scale_.value_or(1.0), std::move(shown.pool), art_source());
}

void GlassOverlay::paintEvent(QPaintEvent*) {
  auto paint = [this] { paint_frame(); };
  run_guarded("overlay paint", paint);
}

void GlassOverlay::paint_frame() {
  // This is where the frame is refreshed. Pointer handling between two paints uses this one, so
  // its boxes match what is on screen.
  frame_ = overlay::layout_overlay(display_, width(), height(), glass_wall_now());
  scale_ = frame_.scale;
  if (frame_.new_game && details_) details_->hide();
  {
    // The enclosing block ends the painter before apply_mask touches the window.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    OverlayHover hover{hovered_, highlight_, related_ids_};
    paint_lodge_overlay(painter, display_, frame_, lodge_, art_source(), hover);
  }
  // The mask is set when the layout reports a change, or the first time.
  if (!preview_ && (frame_.mask_changed || !mask_applied_)) apply_mask(frame_.mask_rects);
}

void GlassOverlay::apply_mask(const std::vector<overlay::PixelRect>& rects) {
  QRegion region;
  for (const overlay::PixelRect& r : rects) region += QRect(r.x, r.y, r.width, r.height);
  // An empty region would lift the mask; a pixel outside the window keeps
  // every pixel of it click-through.
  if (region.isEmpty()) region = QRegion(-1, -1, 1, 1);
  setMask(region);
  mask_applied_ = true;
  ++mask_updates_;
}

void GlassOverlay::mousePressEvent(QMouseEvent* event) {
  auto handle = [this, event] {
    // Other buttons are ignored, so the event can travel on to a parent.
    if (event->button() != Qt::LeftButton) {
      event->ignore();
      return;
    }
    const QPointF point = logical(event->position());
    const overlay::PressTarget target = overlay::press_target(frame_, point.x(), point.y(), display_.locked);
    if (const auto* action = std::get_if<overlay::PressAction>(&target)) {
      open_details(action->hit.kind, global_box(action->hit.box));
    } else if (const auto* header = std::get_if<overlay::PressHeader>(&target)) {
      // erase returns 0 when the key was absent, so this line toggles the panel between collapsed
      // and open.
      if (!display_.collapsed.erase(header->key)) display_.collapsed.insert(header->key);
      hovered_.reset();
      popup_->hide();
      update();
      Q_EMIT layout_changed();
    } else if (const auto* drag = std::get_if<overlay::PressDrag>(&target)) {
      // The grab point is kept so that the panel follows the pointer from where it was taken.
      drag_ = Drag{drag->kind, drag->grab};
      popup_->hide();
    }
    event->accept();
  };
  run_guarded("overlay press", handle);
}

void GlassOverlay::mouseMoveEvent(QMouseEvent* event) {
  auto handle = [this, event] {
    const QPointF point = logical(event->position());
    if (!drag_) {
      show_hover(point.x(), point.y());
      return;
    }
    const geometry::PointF corner =
        overlay::drag_position({point.x(), point.y()}, drag_->grab, scale_, width(), height());
    // Only existing entries of the dragged kind are moved; none is added.
    for (auto& position : display_.positions) {
      if (position.kind == drag_->kind) position.corner = corner;
    }
    update();
  };
  run_guarded("overlay move", handle);
}

void GlassOverlay::mouseReleaseEvent(QMouseEvent* event) {
  auto handle = [this, event] {
    if (drag_) {
      drag_.reset();
      // The change is announced once, when the drag ends, and not for each move.
      Q_EMIT layout_changed();
    }
    event->accept();
  };
  run_guarded("overlay release", handle);
}

void GlassOverlay::wheelEvent(QWheelEvent* event) { event->ignore(); }

void GlassOverlay::leaveEvent(QEvent*) {
  auto handle = [this] {
    popup_leave_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(LEAVE_GRACE_MS);
    // One extra check after leaving, which also serves the preview, where the hover timer's
    // condition is false.
    QTimer::singleShot(LEAVE_POLL_MS, this, guarded("overlay leave poll", [this] { poll_hover(); }));
    update();
  };
  run_guarded("overlay leave", handle);
}

// Drops hover, drag and related cards, so the overlay does not come back with stale state, and
// takes its two companion windows down with it.
void GlassOverlay::hideEvent(QHideEvent* event) {
  auto handle = [this] {
    related_ids_.clear();
    hovered_.reset();
    hover_info_ = std::monostate{};
    drag_.reset();
    popup_->hide();
    if (details_) details_->hide();
  };
  run_guarded("overlay hide", handle);
  QWidget::hideEvent(event);
}

void GlassOverlay::showEvent(QShowEvent* event) {
  // Recorded before the base class runs, so changeEvent knows which window to give the activation
  // back to.
  if (!preview_) active_before_show_ = QApplication::activeWindow();
  QWidget::showEvent(event);
}

// The live overlay never keeps the activation: a platform that activates
// every window it shows gets it handed back to the window that had it.
void GlassOverlay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !preview_ && isActiveWindow()) {
    auto hand_back = [this] {
      // The pointer is null if that window has since been destroyed; the call then names no
      // window.
      QWidget* previous = active_before_show_.data();
      QApplication::setActiveWindow(previous != this ? previous : nullptr);
    };
    run_guarded("overlay activation", hand_back);
  }
  QWidget::changeEvent(event);
}

// Stops the timer and the animation, so neither keeps working for a closed overlay, and closes the
// details window along with it.
void GlassOverlay::closeEvent(QCloseEvent* event) {
  auto handle = [this] {
    hover_timer_->stop();
    hover_animation_->stop();
    popup_->hide();
    if (details_) details_->close();
  };
  run_guarded("overlay close", handle);
  QWidget::closeEvent(event);
}

#ifdef Q_OS_WIN
// Message 33 is answered here with result 3, and returning true keeps Qt from handling it further.
// Everything else takes the normal path.
bool GlassOverlay::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
  const auto* msg = static_cast<MSG*>(message);
  if (msg != nullptr && msg->message == 33) {
    *result = 3;
    return true;
  }
  return QWidget::nativeEvent(type, message, result);
}
#endif

}  // namespace lorvane::ui
