#pragma once

// GlassOverlay: the overlay surface. Live, it is a frameless, translucent,
// always-on-top tool window laid over the game whose input mask is the union
// of its panels, so every other pixel of the game stays clickable; it never
// takes focus or activation. As a preview it is a plain child widget. It
// holds the display state, paints each frame through the panel painter, and
// handles hovering (the card popup), group toggles, panel drags, the details
// popup and card art.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/overlay/overlay_hover.h"
#include "features/overlay/panel_layout.h"
#include "features/overlay/related_cards.h"
#include "ui/overlay/lodge_art.h"
#include "ui/overlay/panel_painter.h"

class QTimer;
class QVariantAnimation;

namespace lorvane::ui {

class MotionLifecycleController;
class OverlayCardPopup;
class TrackerDetails;

inline constexpr std::string_view OVERLAY_TITLE = "Lorvane \u00b7 Game overlay";
inline constexpr std::string_view CARD_ART_FOLDER = "card_art/enUS/256x";
inline constexpr int HOVER_POLL_MS = 60;
inline constexpr int HOVER_ANIMATION_MS = 140;
inline constexpr int LEAVE_GRACE_MS = 180;
inline constexpr int LEAVE_POLL_MS = 190;
inline constexpr std::chrono::seconds ART_REQUEST_INTERVAL{60};

class GlassOverlay : public QWidget {
  Q_OBJECT

 public:
  GlassOverlay(Value metadata, std::filesystem::path root, bool preview = false, QWidget* parent = nullptr,
               std::optional<std::filesystem::path> assets = std::nullopt);
  ~GlassOverlay() override;

  // The display state the controller and the settings dialog write.
  [[nodiscard]] overlay::OverlayDisplay& display() noexcept { return display_; }
  [[nodiscard]] const overlay::OverlayDisplay& display() const noexcept { return display_; }
  [[nodiscard]] bool preview() const noexcept { return preview_; }
  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& assets() const noexcept { return assets_; }

  // A card's art, null when there is none; loaded once per card id.
  [[nodiscard]] QPixmap art(std::string_view card_id);
  // A related-pane art request: at most one per card id every 60 s.
  void need_art(const QString& card_id);
  // The box as a screen rectangle.
  [[nodiscard]] QRect global_box(const overlay::Box& box) const;

  // Resolves a logical point as a pointer resting there does.
  void show_hover(double x, double y);
  void poll_hover();

  [[nodiscard]] const overlay::OverlayFrame& frame() const noexcept { return frame_; }
  [[nodiscard]] std::optional<double> scale() const noexcept { return scale_; }
  [[nodiscard]] const std::optional<overlay::HitRow>& hovered() const noexcept { return hovered_; }
  [[nodiscard]] const std::set<std::string, std::less<>>& related_ids() const noexcept { return related_ids_; }
  [[nodiscard]] OverlayCardPopup& popup() const noexcept { return *popup_; }
  [[nodiscard]] TrackerDetails* details() const noexcept;
  // Opens the details popup of a "···" zone ("secrets" or "insights")
  // beside the anchor (screen pixels), made on first use.
  TrackerDetails& open_details(std::string_view kind, QRect anchor);
  [[nodiscard]] QTimer* hover_timer() const noexcept { return hover_timer_; }
  [[nodiscard]] bool dragging() const noexcept { return drag_.has_value(); }
  // How many times the window mask was set.
  [[nodiscard]] int mask_updates() const noexcept { return mask_updates_; }

 Q_SIGNALS:
  void layout_changed();
  void art_requested(QString card_id);

 public Q_SLOTS:
  void art_ready(QString art_id, QString path);
  void reset_live_hover(bool new_game = false);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;
#endif

 private:
  struct PopupDeleter {
    void operator()(OverlayCardPopup* popup) const;
  };
  struct Drag {
    std::string kind;
    geometry::PointF grab;
  };

  void paint_frame();
  void apply_mask(const std::vector<overlay::PixelRect>& rects);
  void present_card(const std::string& card_id, const std::string& detail, const overlay::Box& anchor, bool own);
  [[nodiscard]] ArtSource art_source();
  [[nodiscard]] std::string art_id_of(std::string_view card_id) const;
  [[nodiscard]] QPointF logical(QPointF position) const;

  overlay::OverlayDisplay display_;
  std::filesystem::path root_;
  bool preview_ = false;
  std::optional<std::filesystem::path> assets_;
  LodgeArt lodge_;
  std::unique_ptr<OverlayCardPopup, PopupDeleter> popup_;
  QPointer<TrackerDetails> details_;
  QTimer* hover_timer_ = nullptr;
  QVariantAnimation* hover_animation_ = nullptr;
  MotionLifecycleController* motion_ = nullptr;

  overlay::OverlayFrame frame_;
  std::optional<double> scale_;
  std::optional<overlay::HitRow> hovered_;
  overlay::HoverInfo hover_info_;
  double highlight_ = 1.0;
  std::set<std::string, std::less<>> related_ids_;
  std::chrono::steady_clock::time_point popup_leave_until_{};
  std::optional<Drag> drag_;
  std::map<std::string, QPixmap, std::less<>> pixmaps_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> requested_art_;
  std::optional<overlay::CardRelations> relations_;
  Value relations_source_;
  QPointer<QWidget> active_before_show_;
  bool mask_applied_ = false;
  int mask_updates_ = 0;
};

}  // namespace lorvane::ui
