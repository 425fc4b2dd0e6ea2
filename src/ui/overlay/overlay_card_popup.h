#pragma once

// OverlayCardPopup: the overlay's hover window. It opens beside the hovered
// box, never takes focus or activation, and shows a card's art (or its name
// and rules text) with a detail line, an info zone's text, or, for a card
// with related cards, the framed reference layout with the card on top and
// the related card pane below. Without the navy frame picture the
// reference layout is drawn as a glass plate.

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/value.h"
#include "features/overlay/card_popup_layout.h"
#include "features/overlay/related_cards.h"
#include "ui/overlay/panel_painter.h"
#include "ui/theme/deferred_picture.h"

class QLabel;
class QVBoxLayout;

namespace lorvane::ui {

class RelatedCardPane;

inline constexpr std::string_view NAVY_FRAME_FILE = "overlay_related_navy_frame.png";
inline constexpr QRect NAVY_FRAME_SOURCE{36, 106, 952, 1284};

class OverlayCardPopup : public QFrame {
  Q_OBJECT

 public:
  using Anchor = std::variant<QRect, QPoint>;

  // `assets` is the folder of the frame picture (the package assets by default).
  explicit OverlayCardPopup(std::optional<std::filesystem::path> assets = {});

  void present(const Value& metadata, const std::string& card_id, const QPixmap& art, const QString& detail,
               Anchor anchor, double scale = 1.0, std::optional<overlay::RelatedPool> related = {},
               ArtSource related_art = {});
  void present_reference(const Value& metadata, const std::string& card_id, const QPixmap& art,
                         overlay::RelatedPool pool, ArtSource art_source, QRect anchor, QRect area, double scale);
  // Lays out the last reference presentation again with new art.
  void present_reference_again(const QPixmap& art);

  [[nodiscard]] RelatedCardPane* pane() const noexcept { return pane_; }
  [[nodiscard]] bool reference_layout() const noexcept { return reference_glass_; }
  [[nodiscard]] bool glass_related() const noexcept { return glass_related_; }
  [[nodiscard]] bool card_only() const noexcept { return card_only_; }
  [[nodiscard]] double preview_scale() const noexcept { return preview_scale_; }
  [[nodiscard]] bool has_frame_picture() const { return !navy_frame_.isNull(); }
  // The card shown by the last reference layout.
  [[nodiscard]] const std::string& reference_card() const noexcept { return reference_card_; }
  [[nodiscard]] QLabel* art_label() const noexcept { return art_; }
  [[nodiscard]] QLabel* name_label() const noexcept { return name_; }
  [[nodiscard]] QLabel* detail_label() const noexcept { return detail_; }
  [[nodiscard]] QWidget* card_block() const noexcept { return primary_; }
  [[nodiscard]] QVBoxLayout* outer_layout() const noexcept { return outer_; }
  // The text lines the last paint drew, in order.
  [[nodiscard]] const QStringList& drawn_texts() const noexcept { return drawn_texts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;
#endif

 private:
  struct ReferenceArgs {
    Value metadata;
    std::string card_id;
    overlay::RelatedPool pool;
    ArtSource art_source;
    QRect anchor;
    QRect area;
    double scale = 1.0;
  };

  [[nodiscard]] QRect area_for(const QRect& anchor) const;
  void place(const QRect& anchor, const QRect& area, int gap);
  void paint_reference_texts(QPainter& painter, double s);
  void paint_glass(QPainter& painter, double s);

  QVBoxLayout* outer_ = nullptr;
  QWidget* primary_ = nullptr;
  QVBoxLayout* primary_layout_ = nullptr;
  QLabel* art_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* detail_ = nullptr;
  RelatedCardPane* pane_ = nullptr;
  DeferredPicture<QPixmap> navy_frame_;
  bool card_only_ = false;
  bool reference_glass_ = false;
  bool glass_related_ = false;
  double preview_scale_ = 1.0;
  std::optional<ReferenceArgs> reference_args_;
  std::string reference_card_;
  QStringList drawn_texts_;
};

}  // namespace lorvane::ui
