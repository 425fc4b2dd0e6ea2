/*
 * Paints the book canvas from test atlases of one solid colour each and reads pixels back to see
 * which atlas a zone used. BookArtFolder writes the PNG files into a temporary directory, a
 * BookArtworkSource is built on its path, and book_canvas_of turns a three-part signature into an
 * image. The signature order is hero, props, compass, and each zone has a probe point whose colour
 * tells the atlas. Other checks ask for a layer or an atlas directly and look at bounds, edge
 * alpha and cache keys. The folder is declared before its source, so the files exist first and
 * outlive it.
 */
#include "ui/fealt/book_artwork_source.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::ui {
namespace {

const QColor BOOK_TEST_GREY(128, 128, 128);
const QColor BOOK_TEST_BLUE(0, 0, 255);
const QColor BOOK_TEST_RED(255, 0, 0);
const QColor BOOK_TEST_GREEN(0, 255, 0);

// An assets folder whose modular atlases are solid colours of a size other
// than the canvas, so every atlas is stretched.
class BookArtFolder {
public:
    // Without the neutral atlas the three class files are still written, which lets a test see
    // what is painted when the base book is absent.
    explicit BookArtFolder(bool with_neutral = true) {
        const QString modular = dir_.filePath(QStringLiteral("fealt_book/modular"));
        QDir().mkpath(modular);
        if (with_neutral) write(modular, QStringLiteral("neutral.png"), BOOK_TEST_GREY);
        write(modular, QStringLiteral("mage.png"), BOOK_TEST_BLUE);
        write(modular, QStringLiteral("warrior.png"), BOOK_TEST_RED);
        write(modular, QStringLiteral("pandaren.png"), BOOK_TEST_GREEN);
    }
    [[nodiscard]] std::filesystem::path path() const { return dir_.path().toStdString(); }

private:
    // A void function of its own because ASSERT_TRUE returns from the function it stands in, which
    // a constructor does not allow.
    static void write(const QString& folder, const QString& name, const QColor& colour) {
        // RGB32 has no transparency, so clear or faint pixels in a layer come from the source's
        // own clipping and fading, not from the file.
        QImage image(397, 248, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name));
    }
    QTemporaryDir dir_;
};

QImage book_canvas_of(BookArtworkSource& source, const std::array<std::string, 3>& signature) {
    QImage canvas(BOOK_CANVAS_WIDTH, BOOK_CANVAS_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    // Black matches no atlas colour, so a zone that nothing painted can be told from a painted
    // one.
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    source.paint(painter, signature);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return canvas;
}

// The probes are canvas coordinates. A layer image starts at its bounds, so its top left corner is
// subtracted first: the hero probe (820, 300) with bounds starting at (100, 55) is pixel (720,
// 245) of the layer.
const QPoint BOOK_HERO_PROBE(820, 300);
const QPoint BOOK_PROPS_PROBE(400, 830);
const QPoint BOOK_COMPASS_PROBE(1350, 480);
const QPoint BOOK_APERTURE_CENTRE(1135, 320);

// One source serves all cases in turn, so a layer wrongly carried over from an earlier signature
// would show up as a wrong colour in a later one.
TEST(BookArtworkSource, PaintThemesEachZoneIndependently) {
    const BookArtFolder folder;
    BookArtworkSource source(folder.path());
    struct Case {
        std::array<std::string, 3> signature;
        QColor hero;
        QColor props;
        QColor compass;
    };
    const std::vector<Case> cases = {
        {{"NEUTRAL", "NEUTRAL", "NEUTRAL"}, BOOK_TEST_GREY, BOOK_TEST_GREY, BOOK_TEST_GREY},
        {{"MAGE", "NEUTRAL", "NEUTRAL"}, BOOK_TEST_BLUE, BOOK_TEST_GREY, BOOK_TEST_GREY},
        {{"WARRIOR", "WARRIOR", "WARRIOR"}, BOOK_TEST_RED, BOOK_TEST_RED, BOOK_TEST_RED},
        {{"PANDAREN", "MAGE", "WARRIOR"}, BOOK_TEST_GREEN, BOOK_TEST_BLUE, BOOK_TEST_RED},
        // No druid atlas exists: its zone stays neutral.
        {{"DRUID", "NEUTRAL", "MAGE"}, BOOK_TEST_GREY, BOOK_TEST_GREY, BOOK_TEST_BLUE},
    };
    for (const Case& c : cases) {
        const QImage canvas = book_canvas_of(source, c.signature);
        const std::string label = c.signature[0] + "/" + c.signature[1] + "/" + c.signature[2];
        EXPECT_EQ(canvas.pixelColor(BOOK_HERO_PROBE), c.hero) << label;
        EXPECT_EQ(canvas.pixelColor(BOOK_PROPS_PROBE), c.props) << label;
        EXPECT_EQ(canvas.pixelColor(BOOK_COMPASS_PROBE), c.compass) << label;
        // The aperture shade stays visible whatever the compass class.
        EXPECT_EQ(canvas.pixelColor(BOOK_APERTURE_CENTRE), QColor(QStringLiteral("#0c1b2d"))) << label;
    }
}

TEST(BookArtworkSource, NeutralSignatureDrawsOnlyTheBookAndTheShade) {
    const BookArtFolder folder;
    BookArtworkSource source(folder.path());
    const QImage canvas = book_canvas_of(source, {"NEUTRAL", "NEUTRAL", "NEUTRAL"});
    for (int y = 0; y < canvas.height(); y += 7) {
        for (int x = 0; x < canvas.width(); x += 7) {
            const QColor colour = canvas.pixelColor(x, y);
            if (colour == BOOK_TEST_GREY) continue;
            // Only the aperture (and its anti-aliased rim) differs.
            ASSERT_TRUE(QRect(COMPASS_CENTER).contains(x, y)) << x << "," << y;
            // The shade #0c1b2d has red 12 and the book grey has red 128, so a rim pixel that
            // mixes the two stays below 128.
            ASSERT_LT(colour.red(), 128) << x << "," << y;
        }
    }
    EXPECT_FALSE(source.layer("hero", Value("NEUTRAL")).has_value());
    EXPECT_FALSE(source.layer("compass", Value("Dragon")).has_value());
}

TEST(BookArtworkSource, LayersAreFeatheredClippedAndKept) {
    const BookArtFolder folder;
    BookArtworkSource source(folder.path());
    for (const char* key : {"MAGE", "WARRIOR", "PANDAREN"}) {
        const auto compass = source.layer("compass", Value(key));
        ASSERT_TRUE(compass.has_value()) << key;
        EXPECT_EQ(compass->bounds, QRect(860, 70, 545, 465));
        EXPECT_EQ(compass->image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(compass->image.size(), compass->bounds.size());
        // The compass layer has a clear hole over the aperture, so the class colour cannot cover
        // the shade there.
        EXPECT_EQ(compass->image.pixelColor(BOOK_APERTURE_CENTRE - compass->bounds.topLeft()).alpha(), 0) << key;
    }
    const auto props = source.layer("props", Value("mage"));
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(props->bounds, QRect(0, 685, 780, 280));
    const QImage& image = props->image;
    const int mid_x = image.width() / 2;
    const int mid_y = image.height() / 2;
    // Each edge fades out over 16 units (Qt samples gradients through a
    // colour table, so the outermost pixel is faint, not exactly clear).
    EXPECT_LT(image.pixelColor(0, mid_y).alpha(), 64);
    EXPECT_LT(image.pixelColor(image.width() - 1, mid_y).alpha(), 64);
    EXPECT_LT(image.pixelColor(mid_x, 0).alpha(), 64);
    EXPECT_LT(image.pixelColor(mid_x, image.height() - 1).alpha(), 64);
    // Pixels 0 to 15 fade, so 16 is the first opaque one. On the right of the 780 wide image, 764
    // to 779 fade and 780 - 17 = 763 is the last opaque one.
    EXPECT_EQ(image.pixelColor(16, mid_y).alpha(), 255);
    EXPECT_EQ(image.pixelColor(image.width() - 17, mid_y).alpha(), 255);
    EXPECT_EQ(image.pixelColor(mid_x, 16).alpha(), 255);
    EXPECT_EQ(image.pixelColor(mid_x, image.height() - 17).alpha(), 255);

    const auto hero = source.layer("hero", Value("Mage"));
    ASSERT_TRUE(hero.has_value());
    EXPECT_EQ(hero->bounds, QRect(100, 55, 775, 440));
    // Outside the hero polygon (below its lower left edge) nothing is drawn.
    EXPECT_EQ(hero->image.pixelColor(QPoint(300, 450) - hero->bounds.topLeft()).alpha(), 0);
    EXPECT_EQ(hero->image.pixelColor(BOOK_HERO_PROBE - hero->bounds.topLeft()), BOOK_TEST_BLUE);

    const auto again = source.layer("props", Value("MAGE"));
    ASSERT_TRUE(again.has_value());
    // Copies of a QImage share a cache key until one is changed, so equal keys show that "mage"
    // and "MAGE" got the same kept image and not a second rendering.
    EXPECT_EQ(again->image.cacheKey(), props->image.cacheKey());
}

TEST(BookArtworkSource, AtlasesAndFailures) {
    const BookArtFolder folder;
    BookArtworkSource source(folder.path());
    const QPixmap mage = source.atlas(Value("mage"));
    // The file is 397 by 248, so this size shows that the atlas was stretched to the canvas.
    EXPECT_EQ(mage.size(), QSize(BOOK_CANVAS_WIDTH, BOOK_CANVAS_HEIGHT));
    EXPECT_EQ(source.atlas(Value("MAGE")).cacheKey(), mage.cacheKey());
    // A class without a file gives a null pixmap and no layer, while an unknown role throws.
    EXPECT_TRUE(source.atlas(Value("Druid")).isNull());
    EXPECT_FALSE(source.layer("hero", Value("DRUID")).has_value());
    ::lorvane::test::expect_error<ValueError>([&] { (void)source.layer("bogus", Value("MAGE")); },
                                   "Unknown book artwork role: bogus");

    // Without the neutral book only the shade and the class zones are drawn.
    const BookArtFolder bare(false);
    BookArtworkSource without_neutral(bare.path());
    const QImage canvas = book_canvas_of(without_neutral, {"MAGE", "NEUTRAL", "NEUTRAL"});
    EXPECT_EQ(canvas.pixelColor(BOOK_HERO_PROBE), BOOK_TEST_BLUE);
    // Props is neutral here and there is no neutral atlas, so the black fill of the canvas
    // remains.
    EXPECT_EQ(canvas.pixelColor(BOOK_PROPS_PROBE), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(BOOK_APERTURE_CENTRE), QColor(QStringLiteral("#0c1b2d")));
}

}  // namespace
}  // namespace lorvane::ui
