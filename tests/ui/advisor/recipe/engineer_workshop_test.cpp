// The workshop scene places its artwork from the size the file states and
// decodes the artwork only when the scene is first painted, or ahead on a
// thread of its own when asked to.
#include "ui/advisor/recipe/engineer_workshop.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

TEST(EngineerWorkshop, PlacesItsArtworkFromTheFileAndDecodesItAtItsFirstPaint) {
    const QSize art = QImageReader(QString::fromStdString(package_asset(WORKSHOP_ART, std::nullopt).string())).size();
    ASSERT_TRUE(art.isValid());
    ImagePixmapCache& cache = shared_pixmap_cache();
    cache.clear();

    EngineerWorkshop workshop;
    workshop.resize(960, 420);
    EXPECT_EQ(cache.entry_count(), 0U);
    // The artwork fills the scene's height at its own aspect.
    EXPECT_DOUBLE_EQ(workshop.art_rect().height(), 420.0);
    EXPECT_DOUBLE_EQ(workshop.art_rect().width(), 420.0 * art.width() / art.height());

    const QImage painted = workshop.grab().toImage();
    EXPECT_EQ(cache.entry_count(), 1U);
    EXPECT_TRUE(workshop.has_art());
    // Centred in the scene once it has its size.
    EXPECT_DOUBLE_EQ(workshop.art_rect().center().x(), 480.0);

    // A scene whose artwork is missing paints without it.
    test::TempDir empty_assets;
    EngineerWorkshop bare(nullptr, empty_assets.path());
    bare.resize(960, 420);
    EXPECT_TRUE(bare.art_rect().isEmpty());
    EXPECT_FALSE(bare.has_art());
    EXPECT_NE(bare.grab().toImage(), painted);
}

TEST(EngineerWorkshop, ArtworkReadAheadPaintsAsTheArtworkDecodedAtTheFirstPaint) {
    shared_pixmap_cache().clear();
    EngineerWorkshop at_paint;
    at_paint.resize(960, 420);
    const QImage painted = at_paint.grab().toImage();
    ASSERT_TRUE(at_paint.has_art());

    EngineerWorkshop ahead;
    ahead.resize(960, 420);
    ahead.read_art_ahead();
    ahead.read_art_ahead();  // once
    EXPECT_EQ(ahead.grab().toImage(), painted);
    EXPECT_TRUE(ahead.has_art());

    // Without a readable artwork there is nothing to read.
    test::TempDir empty_assets;
    EngineerWorkshop bare(nullptr, empty_assets.path());
    bare.resize(960, 420);
    bare.read_art_ahead();
    EXPECT_FALSE(bare.has_art());
}

}  // namespace
}  // namespace lorvane::ui
