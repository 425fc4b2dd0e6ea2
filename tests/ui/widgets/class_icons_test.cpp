// Class icon labels and constellation icons over the package assets.
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {
namespace {

TEST(ClassIconLabel, ShowsTheIconOrTheClassLetters) {
    // The lower-case name must lead to the same icon as "DRUID".
    ClassIconLabel druid(nullptr, "druid");
    EXPECT_EQ(druid.size(), QSize(38, 38));
    ASSERT_FALSE(druid.icon().isNull());
    // Equal cache keys mean the very same pixmap data, not merely an equal picture loaded a second
    // time.
    EXPECT_EQ(druid.icon().cacheKey(), class_icon_pixmap("DRUID").cacheKey());
    EXPECT_EQ(druid.icon().size(), QImage(QString::fromStdString(class_icon_path("DRUID")->string())).size());
    EXPECT_EQ(druid.toolTip(), QStringLiteral("Druid"));
    EXPECT_TRUE(druid.text().isEmpty());

    const ClassIconLabel neutral(nullptr, "NEUTRAL");
    EXPECT_EQ(neutral.text(), QStringLiteral("?"));
    EXPECT_EQ(neutral.toolTip(), QStringLiteral("Unknown class"));
    EXPECT_TRUE(neutral.icon().isNull());

    // With an empty asset root the icon cannot load, and the label falls back to letters.
    const test::TempDir empty;
    const ClassIconLabel missing(nullptr, "DEATHKNIGHT", nullptr, empty.path());
    EXPECT_EQ(missing.text(), QStringLiteral("DK"));
    EXPECT_TRUE(missing.icon().isNull());

    // A later change of class must replace the icon, the accessible name and the tool tip
    // together.
    druid.set_card_class("MAGE");
    EXPECT_EQ(druid.icon().cacheKey(), class_icon_pixmap("MAGE").cacheKey());
    EXPECT_EQ(druid.accessibleName(), QStringLiteral("Mage"));
    EXPECT_EQ(druid.toolTip(), QStringLiteral("Mage"));
    EXPECT_FALSE(class_icon_path("NEUTRAL"));
}

TEST(ClassIconLabel, FitsTheIconWithinTheLabelRaisedByOnePixel) {
    struct Case {
        QSize label;
        QSize icon;
        QRectF expected;
    };
    // The icon is scaled to fit the label less 2 pixels, but no smaller a box than 12, then
    // centred and raised by 1. For 38 and a 128 by 64 icon that gives 36 by 18 at x = 1 and y =
    // (38 - 18) / 2 - 1 = 9. A label of 10 gives a box of 12, hence the negative offsets.
    const Case cases[] = {
        {{38, 38}, {128, 128}, {1, 0, 36, 36}},
        {{24, 24}, {128, 128}, {1, 0, 22, 22}},
        {{10, 10}, {128, 128}, {-1, -2, 12, 12}},
        {{38, 38}, {128, 64}, {1, 9, 36, 18}},
    };
    for (const auto& [label, icon, expected] : cases) {
        EXPECT_EQ(icon_target_rect(label, icon), expected) << label.width() << "x" << icon.height();
    }
}

// QImage equality also looks at the format, so both sides are brought to the same one before they
// are compared.
QImage argb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(ConstellationIcons, CutTheClassCellAndGreyItWhenDisabled) {
    const QImage atlas = QImage(QString::fromStdString(package_asset(CONSTELLATION_ATLAS).string()))
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(atlas.isNull());
    // The atlas is a grid of 4 columns and 3 rows; MONK is the last cell, column 3 of row 2.
    const int w = atlas.width() / 4;
    const int h = atlas.height() / 3;
    const QPixmap monk = constellation_pixmap("MONK");
    EXPECT_EQ(argb(monk), atlas.copy(3 * w, 2 * h, w, h));
    // A second request returns the same cached pixmap instead of cutting the cell again.
    EXPECT_EQ(constellation_pixmap("MONK").cacheKey(), monk.cacheKey());
    EXPECT_FALSE(constellation_icon("MONK").isNull());

    for (const auto card_class : {"WARRIOR", "DRUID"}) {
        const QImage enabled = argb(constellation_pixmap(card_class));
        const QImage disabled = argb(constellation_pixmap(card_class, true));
        ASSERT_EQ(enabled.size(), disabled.size());
        int opaque = 0;
        for (int y = 0; y < enabled.height(); ++y) {
            for (int x = 0; x < enabled.width(); ++x) {
                const QRgb grey = disabled.pixel(x, y);
                EXPECT_EQ(qAlpha(grey), qAlpha(enabled.pixel(x, y)));
                if (qAlpha(grey) == 255) {
                    ++opaque;
                    // The mask drops the alpha byte. Exact colour is checked on opaque pixels
                    // alone, because premultiplied storage can round the colour of partly
                    // transparent ones.
                    EXPECT_EQ(grey & 0xffffffU, 0x939ba2U);
                }
            }
        }
        // A fully transparent cell would skip the colour check everywhere, so at least one opaque
        // pixel must have been seen.
        EXPECT_GT(opaque, 0) << card_class;
    }

    const test::TempDir empty;
    EXPECT_TRUE(constellation_icon("MAGE", false, empty.path()).isNull());
    EXPECT_TRUE(affinity_icon("MAGE", true, empty.path()).isNull());
    // A missing atlas yields a null icon, but an unknown class is a caller's error and throws.
    test::expect_error<ValueError>([] { (void)constellation_icon("NEUTRAL"); },
                                   "Unknown constellation class: NEUTRAL");
}

}  // namespace
}  // namespace lorvane::ui
