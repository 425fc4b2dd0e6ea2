/*
 * Paints LodgeArt from small generated image folders and checks what lands on the canvas. Each
 * test fills a temporary folder with just the images it needs, builds a LodgeArt on that folder,
 * and then reads back pixels, a render count or the font left on the painter. Where artwork is
 * absent, the picture must equal one drawn directly with the overlay glyph functions. The last
 * test loads the artwork from the source tree instead.
 */
#include "ui/overlay/lodge_art.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <random>
#include <string>

#include "ui/overlay/overlay_glyphs.h"
#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// Owns one temporary directory per test. The random suffix keeps concurrent runs apart, and
// declaring it ahead of the LodgeArt keeps the files in place for as long as that object lives.
class AssetsFolder {
 public:
  AssetsFolder() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("lorvane-lodge-art-" + std::to_string(seed()));
    // Saving an image does not create directories, so the subfolder must exist before an icon is
    // written. Left empty, it also serves as an assets root without artwork in the gem tests.
    fs::create_directories(path_ / "class_icons");
  }
  ~AssetsFolder() {
    // The overload taking an error code does not throw on a filesystem error; an exception leaving
    // the destructor would end the whole test run.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  AssetsFolder(const AssetsFolder&) = delete;
  AssetsFolder& operator=(const AssetsFolder&) = delete;
  // ASSERT_TRUE needs a function returning void. A failed save is recorded and leaves only this
  // function, so the calling test carries on.
  void write(std::string_view name, const QImage& image) const {
    ASSERT_TRUE(image.save(QString::fromStdString((path_ / name).string()), "PNG"));
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Leaves a transparent border of margin pixels: 120 by 300 with margin 10 has a filled area of 100
// by 280.
QImage filled(int width, int height, QColor colour, int margin = 0) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRect(margin, margin, width - 2 * margin, height - 2 * margin), colour);
  return image;
}

// Gives each picture the same format, background and antialiasing, so two results can be compared
// with == and differ only by what was drawn.
template <typename Draw>
QImage drawn(Draw draw, QSize size = {200, 200}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  // Without this the painter would still be active on the image while the return value is made.
  painter.end();
  return image;
}

TEST(LodgeArt, SkinIsTrimmedToItsOpaquePixels) {
  EXPECT_EQ(LodgeArt::trimmed(filled(120, 300, QColor(20, 60, 70), 10)).size(), QSize(100, 280));
  // With no visible pixel there is nothing to trim to, and the size is kept instead of becoming
  // empty.
  const QImage clear = filled(50, 40, Qt::transparent);
  EXPECT_EQ(LodgeArt::trimmed(clear).size(), QSize(50, 40));

  AssetsFolder assets;
  assets.write(SKIN_FILE, filled(300, 600, QColor(20, 60, 70), 7));
  // The same trimming after loading from disk: 300 - 2 * 7 = 286 and 600 - 2 * 7 = 586.
  EXPECT_EQ(LodgeArt(assets.path()).night_skin().size(), QSize(286, 586));
}

TEST(LodgeArt, SkinCacheEvictsTheFirstInsertedAndAHitDoesNotRefresh) {
  AssetsFolder assets;
  assets.write(SKIN_FILE, filled(300, 600, QColor(20, 60, 70), 4));
  LodgeArt art(assets.path());
  QImage canvas(400, 700, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  // Widths 300 to 305 are six different keys, which fill the cache.
  for (int i = 0; i < 6; ++i) art.panel(painter, QRectF(0, 0, 300 + i, 400));
  EXPECT_EQ(art.skin_renders(), 6);
  art.panel(painter, QRectF(0, 0, 300, 400));  // a hit
  art.panel(painter, QRectF(5, 5, 305, 400));  // another place, same size: a hit
  EXPECT_EQ(art.skin_renders(), 6);
  art.panel(painter, QRectF(0, 0, 300, 400), 0.5);  // a seventh key evicts the first
  EXPECT_EQ(art.skin_renders(), 7);
  // Still cached, although 300 was used more recently: eviction by last use would have dropped 301
  // here.
  art.panel(painter, QRectF(0, 0, 301, 400));
  EXPECT_EQ(art.skin_renders(), 7);
  // Width 300 was the one evicted, so it is rendered again and pushes out 301 in turn.
  art.panel(painter, QRectF(0, 0, 300, 400));
  EXPECT_EQ(art.skin_renders(), 8);
  // The key is the device size: half the size on a painter scaled by 2 is the same picture.
  painter.scale(2, 2);
  art.panel(painter, QRectF(0, 0, 150, 200));
  EXPECT_EQ(art.skin_renders(), 8);
  // 160 by 200 at scale 2 is 320 by 400 on the device, a size not seen before.
  art.panel(painter, QRectF(0, 0, 160, 200));
  EXPECT_EQ(art.skin_renders(), 9);
}

TEST(LodgeArt, GemTextFollowsTheCrystal) {
  EXPECT_EQ(LodgeArt::gem_text_size(5), 6);
  EXPECT_EQ(LodgeArt::gem_text_size(50), 28);
  EXPECT_EQ(LodgeArt::gem_text_size(25), 18);
  AssetsFolder assets;
  assets.write(CRYSTAL_FILE, filled(60, 60, QColor(40, 90, 200)));
  LodgeArt crystal(assets.path());
  // This root holds no crystal image, so its gems are drawn as vectors.
  LodgeArt vector(fs::path(assets.path() / "class_icons"));
  QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  crystal.gem(painter, QRectF(0, 0, 5, 5), "3");
  // gem() leaves its font set on the painter, which is how the tests read the size it chose.
  EXPECT_EQ(painter.font().pixelSize(), 6);
  crystal.gem(painter, QRectF(0, 0, 50, 50), "3");
  EXPECT_EQ(painter.font().pixelSize(), 28);
  vector.gem(painter, QRectF(0, 0, 50, 50), "3");
  // The same 50 pixel square gets 28 on the crystal and 24 on the vector gem.
  EXPECT_EQ(painter.font().pixelSize(), 24);
}

TEST(LodgeArt, TwoDigitCostsStayOnTheGemsFace) {
  AssetsFolder assets;
  assets.write(CRYSTAL_FILE, filled(60, 60, QColor(40, 90, 200)));
  LodgeArt crystal(assets.path());
  LodgeArt vector(fs::path(assets.path() / "class_icons"));
  QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  // A row's gem: 36 wide, 40 tall.
  crystal.gem(painter, QRectF(0, 0, 36, 40), "10");
  EXPECT_LT(painter.font().pixelSize(), 28);
  EXPECT_LE(QFontMetricsF(painter.font()).horizontalAdvance("10"), CRYSTAL_FACE_SHARE * 36);
  // One digit gets the full size again, so the reduction depends on the text and does not carry
  // over from the previous call.
  crystal.gem(painter, QRectF(0, 0, 36, 40), "7");
  EXPECT_EQ(painter.font().pixelSize(), 28);
  vector.gem(painter, QRectF(0, 0, 28, 30), "10");
  EXPECT_LE(QFontMetricsF(painter.font()).horizontalAdvance("10"), VECTOR_GEM_FACE_SHARE * 28);
  // Never below 6 pixels.
  crystal.gem(painter, QRectF(0, 0, 8, 40), "10");
  EXPECT_EQ(painter.font().pixelSize(), 6);
}

TEST(LodgeArt, EmblemWithoutIconShowsTheAnchorInsideTheRing) {
  AssetsFolder assets;
  assets.write("class_icons/mage.png", filled(64, 64, QColor(200, 40, 200)));
  LodgeArt art(assets.path());
  const QRectF rect(20, 20, 100, 100);
  const QImage expected = drawn([&](QPainter& p) {
    p.setPen(QPen(QColor(0xc4, 0xa4, 0x6c), 1.8));
    p.setBrush(QColor(0x07, 0x1a, 0x22));
    p.drawEllipse(rect);
    anchor_mark(p, rect.center(), 52);
  });
  EXPECT_EQ(drawn([&](QPainter& p) { art.emblem(p, rect, ""); }), expected);
  EXPECT_EQ(drawn([&](QPainter& p) { art.emblem(p, rect, "NEUTRAL"); }), expected);
  const QImage mage = drawn([&](QPainter& p) { art.emblem(p, rect, "mage"); });
  EXPECT_NE(mage, expected);
  // (70, 70) is the centre of the rectangle. The icon's red is 200, while the ring's fill there
  // would have 7.
  EXPECT_EQ(qRed(mage.pixel(70, 70)), 200);
}

TEST(LodgeArt, EmptyAssetsFallBackToTheGlassFrameAndGlyphs) {
  AssetsFolder assets;
  LodgeArt art(assets.path());
  EXPECT_FALSE(art.has_skin());
  EXPECT_FALSE(art.has_sheet());
  const QRectF rect(10, 10, 180, 180);
  EXPECT_EQ(drawn([&](QPainter& p) { art.panel(p, rect, 0.9, true); }),
            drawn([&](QPainter& p) { frame(p, rect, 0.9, true); }));
  // The mark is centred in its rectangle: 10 + 24 / 2 = 22 on both axes.
  EXPECT_EQ(drawn([&](QPainter& p) { art.mark(p, QRectF(10, 10, 24, 24)); }),
            drawn([&](QPainter& p) { anchor_mark(p, QPointF(22, 22), 24); }));
  EXPECT_EQ(drawn([&](QPainter& p) { art.ornaments(p, rect, false); }), drawn([](QPainter&) {}));
  EXPECT_NO_THROW(drawn([&](QPainter& p) {
    art.banner(p, QRectF(10, 10, 180, 60), false);
    art.emblem(p, QRectF(10, 80, 60, 60), "DEATH KNIGHT");
    art.gem(p, QRectF(100, 100, 30, 30), "?");
  }));
}

TEST(LodgeArt, SheetModeDressesThePanelFromTheReference) {
  AssetsFolder assets;
  // Only the reference image is written, no skin, so the panel has to take its look from the
  // sheet.
  assets.write(REFERENCE_FILE, filled(1672, 941, QColor(150, 120, 60)));
  LodgeArt art(assets.path());
  ASSERT_TRUE(art.has_sheet());
  const QRectF rect(0, 30, 200, 160);
  const QImage sheet = drawn([&](QPainter& p) { art.panel(p, rect); });
  EXPECT_NE(sheet, drawn([&](QPainter& p) { frame(p, rect); }));
  // The clip cuts the top-left corner.
  EXPECT_EQ(qAlpha(sheet.pixel(0, 30)), 0);
  EXPECT_NE(drawn([&](QPainter& p) { art.ornaments(p, rect, false); }), drawn([](QPainter&) {}));
  // Differs from the check above only in the last argument, which switches the ornaments off.
  EXPECT_EQ(drawn([&](QPainter& p) { art.ornaments(p, rect, true); }), drawn([](QPainter&) {}));
}

}  // namespace
}  // namespace lorvane::ui

namespace lorvane::ui {
namespace {

TEST(LodgeArt, ShippedArtworkLoadsInSkinModeWithTheSheetAtCanvasSize) {
  LodgeArt art(std::filesystem::path(LORVANE_SOURCE_ASSETS_DIR));
  // An assertion, because the pixel reads below need a loaded image.
  ASSERT_TRUE(art.has_skin());
  EXPECT_EQ(art.reference().size(), QSize(1672, 941));
  // The skin's transparent margin is gone: its corners' neighbours are opaque.
  const QImage& skin = art.night_skin();
  EXPECT_GE(skin.height(), 190 + 2 * 24);
  EXPECT_GT(qAlpha(skin.pixel(skin.width() / 2, 0)), 0);
  EXPECT_GT(qAlpha(skin.pixel(0, skin.height() / 2)), 0);
}

}  // namespace
}  // namespace lorvane::ui
