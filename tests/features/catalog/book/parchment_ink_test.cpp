// The deck page's inks read against the parchment they are painted on.
#include "features/catalog/book/parchment_ink.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lorvane::catalog {
namespace {

TEST(ParchmentInk, ContrastRatio) {
    EXPECT_NEAR(contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio({119, 119, 119}, {255, 255, 255}), 4.48, 0.01);
    EXPECT_NEAR(contrast_ratio({90, 60, 30}, {90, 60, 30}), 1.0, 1e-9);
}

TEST(ParchmentInk, EveryInkReadsOnTheCardWell) {
    for (const Rgb ink : {INK, INK_SOFT, INK_GILT, INK_HOVER}) {
        EXPECT_GE(contrast_ratio(ink, PARCHMENT_WELL), 4.5) << ink.r << "," << ink.g << "," << ink.b;
        EXPECT_GE(contrast_ratio(ink, PARCHMENT_HEADER), 4.5) << ink.r << "," << ink.g << "," << ink.b;
    }
}

TEST(ParchmentInk, AccentsAreDarkenedInTheirOwnHue) {
    // Light, mid and already dark class accents.
    for (const char* accent : {"#dc5c59", "#b8b8b8", "#fff2a0", "#7ed36a", "#3060c0", "#2a1a10"}) {
        const Rgb given = parse_rgb(accent);
        const Rgb ink = ink_against(given, PARCHMENT_HEADER);
        EXPECT_GE(contrast_ratio(ink, PARCHMENT_HEADER), 4.5) << accent;
        EXPECT_LE(ink.r, given.r) << accent;
        EXPECT_LE(ink.g, given.g) << accent;
        EXPECT_LE(ink.b, given.b) << accent;
        // The hue is kept: the strongest channel stays the strongest.
        if (given.r > given.g && given.r > given.b) {
            EXPECT_GE(ink.r, std::max(ink.g, ink.b)) << accent;
        }
        if (given.b > given.r && given.b > given.g) {
            EXPECT_GE(ink.b, std::max(ink.r, ink.g)) << accent;
        }
    }
    // A colour that already reads is left as it is.
    EXPECT_EQ(ink_against(INK, PARCHMENT_HEADER), INK);
}

TEST(ParchmentInk, ParsesHexColours) {
    EXPECT_EQ(parse_rgb("#dc5c59"), (Rgb{220, 92, 89}));
    EXPECT_EQ(parse_rgb("#FFFFFF"), (Rgb{255, 255, 255}));
    EXPECT_EQ(parse_rgb("dc5c59"), (Rgb{}));
    EXPECT_EQ(parse_rgb("#dc5c5"), (Rgb{}));
    EXPECT_EQ(parse_rgb("#gg0000"), (Rgb{}));
    EXPECT_EQ(parse_rgb(nullptr), (Rgb{}));
}

}  // namespace
}  // namespace lorvane::catalog
