#pragma once

// The overlay's panel artwork: the night panel skin drawn as a nine-slice
// (rendered once per device size and opacity, then blitted), the reference
// sheet whose pieces dress the panels when there is no skin, the header
// picture, the mana crystal and the class emblems. Every picture that does
// not load is empty and each drawing falls back: skin, sheet, glass frame for
// the panel; sheet, header picture, flat fill for the banner; class picture,
// anchor glyph for the emblem; sheet, anchor glyph for the marks; crystal,
// vector gem for the cost.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace lorvane::ui {

inline constexpr std::string_view SKIN_FILE = "tracker_standard_night_skin.png";
inline constexpr std::string_view REFERENCE_FILE = "overlay_lodge_reference.png";
inline constexpr std::string_view HEADER_FILE = "overlay_captains_lodge_header.png";
inline constexpr std::string_view CRYSTAL_FILE = "hearthstone_mana_crystal.png";
inline constexpr std::size_t SKIN_CACHE_SIZE = 6;

enum class MarkKind { section, estimated };

class LodgeArt {
 public:
  explicit LodgeArt(std::optional<std::filesystem::path> assets = {});

  void panel(QPainter& painter, const QRectF& rect, double opacity = 0.9, bool opponent = false);
  void ornaments(QPainter& painter, const QRectF& rect, bool opponent);
  void banner(QPainter& painter, const QRectF& rect, bool opponent);
  void emblem(QPainter& painter, const QRectF& rect, std::string_view player_class);
  void mark(QPainter& painter, const QRectF& rect, MarkKind kind = MarkKind::section);
  void gem(QPainter& painter, const QRectF& rect, const QString& value);

  [[nodiscard]] const QImage& night_skin() const { return pictures().night_skin; }
  [[nodiscard]] const QImage& reference() const { return pictures().reference; }
  [[nodiscard]] bool has_skin() const { return !night_skin().isNull(); }
  [[nodiscard]] bool has_sheet() const { return !has_skin() && !reference().isNull(); }
  // How many skin pictures were rendered so far (a cache miss each).
  [[nodiscard]] int skin_renders() const noexcept { return skin_renders_; }

  // The gem's number size in pixels for a rectangle of that height.
  [[nodiscard]] static int gem_text_size(double height) noexcept;
  // The bounding rectangle of the opaque pixels of the 1-bit alpha mask;
  // the whole picture when none is opaque.
  [[nodiscard]] static QImage trimmed(const QImage& image);

 private:
  using SkinKey = std::tuple<int, int, int>;
  // The packaged pictures, read when first drawn or asked for: an overlay
  // that never opens reads none.
  struct Pictures {
    QImage harbor;
    QImage reference;
    QImage mana;
    QImage night_skin;
  };

  [[nodiscard]] const Pictures& pictures() const;

  const QImage& class_picture(const std::string& key);
  static void draw_skin(QPainter& painter, const QRectF& rect, const QImage& picture);
  QImage render_skin(const SkinKey& key, double ratio, const QRectF& rect, double opacity) const;

  std::optional<std::filesystem::path> assets_;
  mutable std::optional<Pictures> pictures_;
  std::map<std::string, QImage> classes_;
  std::vector<std::pair<SkinKey, QImage>> skin_cache_;
  int skin_renders_ = 0;
};

}  // namespace lorvane::ui
