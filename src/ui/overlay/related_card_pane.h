#pragma once

// RelatedCardPane: the card popup's related cards as card images, three to a
// row, with their offer chances, scrolled by the wheel. The compact layout
// draws its own title rule; the reference layout sits inside the popup's
// framed layout, which draws the titles. Only visible cards are painted and
// only cards on screen or one row below are asked for art.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/overlay/related_cards.h"
#include "features/overlay/related_pane_layout.h"
#include "ui/overlay/panel_painter.h"

namespace lorvane::ui {

class RelatedCardPane : public QWidget {
  Q_OBJECT

 public:
  explicit RelatedCardPane(QWidget* parent = nullptr);

  void configure(overlay::RelatedPool pool, Value metadata, ArtSource art, int max_width, int max_height,
                 double scale);
  void configure_reference(overlay::RelatedPool pool, Value metadata, ArtSource art, double scale);
  // Moves the scroll position by delta pixels, clamped; requests art and repaints.
  void scroll(double delta);

  [[nodiscard]] const std::optional<overlay::RelatedPool>& pool() const noexcept { return pool_; }
  [[nodiscard]] const std::vector<std::pair<std::string, std::int64_t>>& cards() const noexcept { return cards_; }
  [[nodiscard]] double max_offset() const noexcept { return measures_.max_offset; }
  [[nodiscard]] double offset() const noexcept { return offset_; }
  [[nodiscard]] bool reference() const noexcept { return measures_.reference; }
  [[nodiscard]] const overlay::PaneMeasures& measures() const noexcept { return measures_; }
  // How many cards the last paint drew.
  [[nodiscard]] std::size_t painted_cards() const noexcept { return painted_cards_; }

 Q_SIGNALS:
  void art_needed(QString card_id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void apply(overlay::RelatedPool pool, Value metadata, ArtSource art, overlay::PaneMeasures measures);
  void request_art();
  void paint_pane(QPainter& painter);
  [[nodiscard]] QString card_name(const std::string& card_id) const;

  std::optional<overlay::RelatedPool> pool_;
  std::vector<std::pair<std::string, std::int64_t>> cards_;
  Value metadata_;
  ArtSource art_;
  overlay::PaneMeasures measures_;
  double offset_ = 0.0;
  std::size_t painted_cards_ = 0;
};

}  // namespace lorvane::ui
