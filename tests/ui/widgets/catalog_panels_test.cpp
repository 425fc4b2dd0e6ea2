#include "ui/widgets/catalog_panels.h"

#include <gtest/gtest.h>

#include <QVariant>

#include "features/shell/catalog_geometry.h"

namespace lorvane::ui {
namespace {

TEST(CatalogPanels, GlassArtIsCutOnceAtTheAtlasResolution) {
    const shell::Rect symbol = shell::GLASS_REGIONS.wine_symbol;
    const QRect region(symbol.x, symbol.y, symbol.width, symbol.height);
    const QPixmap first = glass_art(region);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(glass_art(region).cacheKey(), first.cacheKey());
    EXPECT_GT(first.width(), 0);
    EXPECT_NE(glass_art(QRect(346, 370, 39, 29)).cacheKey(), first.cacheKey());
}

TEST(CatalogPanels, ToneNamesAndTheirFallback) {
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("wine"))), SpineTone::wine);
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("teal"))), SpineTone::teal);
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("navy"))), SpineTone::navy);
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("purple"))), SpineTone::navy);
    EXPECT_EQ(spine_tone(QVariant()), SpineTone::navy);
}

}  // namespace
}  // namespace lorvane::ui
