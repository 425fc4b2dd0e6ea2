// The Cards page's card tiles painted into images over real list items and
// real icons made from generated pictures.
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QBitmap>
#include <QRegion>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cards/real_card_data.h"
#include "support/fixtures.h"
#include "ui/collection/tiles/atlas_card_delegate.h"
#include "ui/collection/tiles/card_art_trim.h"
#include "ui/collection/tiles/collection_card_delegate.h"
#include "ui/collection/tiles/tile_roles.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/vault/vault_gallery.h"

namespace lorvane::ui {
namespace {

struct TileOwnershipCase {
    bool known;
    int owned;
};
// The four cases separate the count from the known flag. Zero copies occur both known and unknown,
// because the inventory tile shows its pill for either but dims the art only when the zero is
// known. The count of 3 with an unknown flag checks that owned copies are not treated as missing.
const std::vector<TileOwnershipCase> TILE_TEST_CASES{{true, 2}, {true, 0}, {false, 3}, {false, 0}};

const Value& tile_test_card(std::string_view rarity) {
    // The type checks come first, so a row whose rarity is not text is skipped before it is read
    // as a string. When no named card has the rarity, the first card of the set is used instead.
    for (const Value& row : cards::test_support::real_cards().items())
        if (row["rarity"].is_string() && row["rarity"].as_string() == rarity && row["name"].is_string()) return row;
    return cards::test_support::real_cards().at(0);
}

Value tile_test_state(bool known, int owned) {
    // The extra copies are only 0 or 1 here: an owned count of 2 or 3 gives 1, while 0 or 1 gives
    // 0.
    return Value::map({{"owned", owned}, {"ownership_known", known}, {"extra_copies", owned > 1 ? 1 : 0}});
}

QListWidgetItem* tile_test_item(QListWidget& list, const Value& card, const Value& state) {
    // Constructing the item with the list appends it and makes the list its owner. Repeated calls
    // add rows, so a test that paints several cases has a growing list and must look up the row of
    // each item.
    auto* item = new QListWidgetItem(&list);
    item->setData(TILE_METADATA_ROLE, QVariant::fromValue(card));
    item->setData(TILE_STATE_ROLE, QVariant::fromValue(state));
    return item;
}

// Paints one item into an image of exactly one grid cell. The cell is placed at the origin
// whatever the item's row, so the pixel positions in the tests are relative to the tile. The grid
// size must be set on the list before this is called.
QImage tile_test_paint(const QStyledItemDelegate& delegate, QListWidget& list, QListWidgetItem* item,
                       QStyle::State state = QStyle::State_Enabled) {
    QImage image(list.gridSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), list.gridSize());
    option.state = state;
    option.widget = &list;
    // The delegate reads the card, state and icon through a model index, so the item is turned
    // back into its row's index.
    delegate.paint(&painter, option, list.model()->index(list.row(item), 0));
    // The painter has to finish before the image it paints on is handed out.
    painter.end();
    return image;
}

QPixmap tile_test_white(QSize size = QSize(360, 500)) {
    QPixmap pixmap(size);
    // Pure white makes any dimming or overlay show up as a change in the sampled colour.
    pixmap.fill(Qt::white);
    return pixmap;
}

bool tile_test_near(QColor a, QColor b, int tolerance) {
    // Red, green and blue are each held to the tolerance on their own; alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(CollectionTiles, AtlasSealFilledForEveryOwnershipCase) {
    QListWidget list;
    list.setGridSize(QSize(150, 230));
    AtlasCardDelegate delegate(&list);
    // A default option and an invalid index are enough to get the cell size, so the hint cannot
    // depend on an item.
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(150, 230));
    for (const TileOwnershipCase& c : TILE_TEST_CASES) {
        QListWidgetItem* item = tile_test_item(list, tile_test_card("RARE"), tile_test_state(c.known, c.owned));
        const QImage image = tile_test_paint(delegate, list, item);
        // Seal: 48 × 21 centred on the tile, its top 22 above the tile's bottom (225).
        EXPECT_EQ(image.pixelColor(57, 213), QColor(0x09, 0x1b, 0x2b)) << c.owned;
        // Without art, nothing above the seal.
        EXPECT_EQ(image.pixelColor(75, 100).alpha(), 0);
    }
}

TEST(CollectionTiles, InventoryPillOnlyForUnownedAndArtDimmedWhenKnownUnowned) {
    const test::TempDir dir;
    QListWidget list;
    list.setGridSize(QSize(202, 306));
    CollectionCardDelegate delegate(&list);
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(202, 306));
    const std::string white_path = (dir.path() / "white.png").string();
    ASSERT_TRUE(tile_test_white().save(QString::fromStdString(white_path)));
    // The icon is loaded from a file path, so the delegate gets its picture from a QIcon rather
    // than from a ready pixmap.
    const QIcon icon(QString::fromStdString(white_path));
    const QColor bright(0xcf, 0x91, 0xff);  // EPIC
    const QColor pill(8, 12, 19);
    for (const TileOwnershipCase& c : TILE_TEST_CASES) {
        SCOPED_TRACE(std::to_string(c.owned) + (c.known ? " known" : " unknown"));
        // Each case uses two items, one without an icon to show the lit well and one with the
        // white art over it.
        QListWidgetItem* bare = tile_test_item(list, tile_test_card("EPIC"), tile_test_state(c.known, c.owned));
        const QImage without = tile_test_paint(delegate, list, bare);
        // The well (11, 9, 180, 228) is lit at its centre in the rarity's bright colour.
        EXPECT_TRUE(tile_test_near(without.pixelColor(101, 123), bright, 4)) << without.pixelColor(101, 123).name().toStdString();

        QListWidgetItem* art = tile_test_item(list, tile_test_card("EPIC"), tile_test_state(c.known, c.owned));
        art->setData(Qt::DecorationRole, icon);
        const QImage with = tile_test_paint(delegate, list, art);
        const QColor centre = with.pixelColor(101, 123);
        // Only a known count of zero dims the art. An unknown count of zero leaves it at full
        // strength.
        const bool dimmed = c.known && c.owned == 0;
        const double opacity = dimmed ? 0.33 : 1.0;
        // The expected colour is white art blended over the lit well. At opacity 0.33 the red is
        // 255 × 0.33 + 207 × 0.67 = 222.8, so 223, and the green is 255 × 0.33 + 145 × 0.67 =
        // 181.3, so 181; blue stays 255. At opacity 1 the result is plain white.
        const QColor expected(static_cast<int>(std::lround(255 * opacity + bright.red() * (1 - opacity))),
                              static_cast<int>(std::lround(255 * opacity + bright.green() * (1 - opacity))),
                              static_cast<int>(std::lround(255 * opacity + bright.blue() * (1 - opacity))));
        EXPECT_TRUE(tile_test_near(centre, expected, 4)) << centre.name().toStdString() << " " << expected.name().toStdString();

        // The pill (24, 203, 154, 24) darkens the white art only when nothing is owned.
        const QColor pill_sample = with.pixelColor(30, 207);
        // The pill goes by the count alone, so it is expected for both zero cases, known or not.
        // The sample lies 6 pixels right of and 4 below the pill's top left corner. The wide
        // tolerance of 45 allows some of the art to show through.
        if (c.owned == 0) {
            EXPECT_TRUE(tile_test_near(pill_sample, pill, 45)) << pill_sample.name().toStdString();
        } else {
            // The pill colour itself has a lightness of about 13, so a value above 90 shows that
            // no pill covers the art.
            EXPECT_GT(pill_sample.lightness(), 90) << pill_sample.name().toStdString();
        }
    }
}

TEST(CollectionTiles, WrongRolesAndEmptyCellsNeverThrow) {
    QListWidget list;
    list.setGridSize(QSize(202, 306));
    CollectionCardDelegate inventory(&list);
    AtlasCardDelegate atlas(&list);
    // This item has a value of the wrong kind in every role: text instead of a card map, a
    // negative count, text for the known flag and a null pixmap for the icon.
    auto* item = new QListWidgetItem(&list);
    item->setData(TILE_METADATA_ROLE, QStringLiteral("<b>not a map</b>"));
    item->setData(TILE_STATE_ROLE, QVariant::fromValue(Value::map({{"owned", -3}, {"ownership_known", "x"}})));
    item->setData(Qt::DecorationRole, QPixmap());
    // No role is set here, so the delegates receive invalid variants.
    auto* bare = new QListWidgetItem(&list);
    auto* odd = new QListWidgetItem(&list);
    // Here the maps themselves are valid but their contents are not what a card has: a numeric
    // rarity, a fractional count and a name with markup characters. The known flag is absent.
    odd->setData(TILE_METADATA_ROLE, QVariant::fromValue(Value::map({{"name", "<i>Markup & Co</i>"}, {"rarity", 5}})));
    odd->setData(TILE_STATE_ROLE, QVariant::fromValue(Value::map({{"owned", 1.5}})));
    for (QListWidgetItem* each : {item, bare, odd}) {
        const QImage inv = tile_test_paint(inventory, list, each, QStyle::State_Enabled | QStyle::State_Selected);
        EXPECT_FALSE(inv.isNull());
        const QImage at = tile_test_paint(atlas, list, each, QStyle::State_Enabled | QStyle::State_MouseOver);
        // The atlas seal moves with the cell. In a 202 × 306 cell its left edge is (202 - 48) / 2
        // = 77 and its top is 306 - 5 - 22 = 279, so (83, 289) is the same spot inside the seal as
        // in the 150 × 230 test. It must be filled even when the item's data is unusable.
        EXPECT_EQ(at.pixelColor(83, 289), QColor(0x09, 0x1b, 0x2b));
    }
    // A 0-sized cell paints nothing.
    QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
    // The image is larger than the empty cell on purpose, so paint that strays outside the cell
    // would be seen by the check of all its pixels.
    empty.fill(Qt::transparent);
    QPainter painter(&empty);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 0, 0);
    option.widget = &list;
    inventory.paint(&painter, option, list.model()->index(0, 0));
    atlas.paint(&painter, option, list.model()->index(0, 0));
    painter.end();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(empty.pixelColor(x, y).alpha(), 0);
}

TEST(CollectionTiles, HoverComesFromTheGallery) {
    VaultGallery gallery;
    gallery.setGridSize(QSize(202, 306));
    CollectionCardDelegate delegate(&gallery);
    QListWidgetItem* item = tile_test_item(gallery, tile_test_card("LEGENDARY"), tile_test_state(true, 1));
    // Without a gallery value, the mouse-over flag lifts the tile by 3.
    const QImage rest = tile_test_paint(delegate, gallery, item);
    const QImage over = tile_test_paint(delegate, gallery, item, QStyle::State_Enabled | QStyle::State_MouseOver);
    // Card, state and cell are the same in both pictures, so the difference can only come from the
    // mouse-over flag.
    EXPECT_NE(rest, over);
    // A variant that holds text instead of an icon or pixmap gives a null pixmap.
    EXPECT_EQ(CollectionCardDelegate::icon_pixmap(QVariant(QStringLiteral("x")), QSize(10, 10)).isNull(), true);
    const QPixmap bare = tile_test_white(QSize(20, 30));
    // A pixmap stored directly comes back in its own 20 × 30 size and is not scaled to the
    // requested 10 × 10.
    EXPECT_EQ(CollectionCardDelegate::icon_pixmap(QVariant::fromValue(bare), QSize(10, 10)).size(), QSize(20, 30));
}

TEST(CollectionTiles, TrimCropsToTheOpaqueBox) {
    QImage image(100, 140, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.fillRect(QRect(10, 20, 60, 90), Qt::red);
    }
    EXPECT_EQ(trim_card_art(QPixmap::fromImage(image)).size(), QSize(60, 90));
    QImage opaque(100, 140, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    const QPixmap rgb = QPixmap::fromImage(opaque);
    // An equal cache key means the very same picture is returned, not a copy, when there is no
    // alpha channel to trim.
    EXPECT_EQ(trim_card_art(rgb).cacheKey(), rgb.cacheKey());
    QImage clear(40, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // A fully transparent picture has no opaque box, and it keeps its size instead of shrinking to
    // nothing.
    EXPECT_EQ(trim_card_art(QPixmap::fromImage(clear)).size(), QSize(40, 40));
    EXPECT_TRUE(trim_card_art(QPixmap()).isNull());
}

// The crop is the box of Qt's own alpha mask of the picture, for soft edges,
// faint pixels, straight and premultiplied alpha and pictures of other kinds.
TEST(CollectionTiles, TrimCropsToTheBoxOfQtsAlphaMask) {
    struct TrimCase {
        QImage::Format format;
        QRect body;
        int faint_alpha;
        QPoint faint;
    };
    // In every case the faint pixel lies outside the body, so the box grows if that pixel counts
    // as opaque and stays on the body if not. The alphas 1, 9, 40 and 128 cover the range from
    // barely visible to half, and the last case uses 0, which adds nothing to the picture.
    const std::vector<TrimCase> cases{
        {QImage::Format_ARGB32, QRect(12, 9, 50, 70), 1, QPoint(3, 120)},
        {QImage::Format_ARGB32_Premultiplied, QRect(0, 0, 100, 20), 9, QPoint(99, 139)},
        {QImage::Format_RGBA8888, QRect(30, 40, 10, 10), 128, QPoint(31, 2)},
        {QImage::Format_ARGB4444_Premultiplied, QRect(20, 60, 61, 33), 40, QPoint(90, 70)},
        {QImage::Format_ARGB32, QRect(5, 5, 1, 1), 0, QPoint(80, 80)},
    };
    for (const TrimCase& c : cases) {
        QImage image(100, 140, c.format);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(200, 80, 20));
            painter.setPen(Qt::NoPen);
            // Pulling the edges in by 0.3 makes them fall inside pixels, so antialiasing leaves
            // partly transparent ones along the outline.
            painter.drawEllipse(QRectF(c.body).adjusted(0.3, 0.3, -0.3, -0.3));
            // One opaque pixel fixes the body's top left corner and keeps the mask from being
            // empty. This matters most for the 1 × 1 body, whose ellipse is only 0.4 pixels wide.
            painter.fillRect(QRect(c.body.topLeft(), QSize(1, 1)), QColor(10, 20, 30, 255));
        }
        image.setPixelColor(c.faint, QColor(255, 255, 255, c.faint_alpha));
        const QPixmap pixmap = QPixmap::fromImage(image);
        // The expected box is computed from the pixmap's own mask instead of being written as
        // numbers, so the test follows Qt's rule for which alpha counts.
        const QRect expected = QRegion(pixmap.mask()).boundingRect();
        const QPixmap trimmed = trim_card_art(pixmap);
        EXPECT_EQ(trimmed.size(), expected.size()) << c.format;
        // Equal size is not enough: a crop of the right size at the wrong offset would differ
        // here.
        EXPECT_EQ(trimmed.toImage(), pixmap.copy(expected).toImage()) << c.format;
    }
}

// Icons made again from the same picture, as each new page of the gallery
// makes them, share one trimmed picture, and it is the one a first icon gave.
TEST(CollectionTiles, AtlasCacheKeepsOneTrimPerPictureAcrossIcons) {
    QListWidget list;
    list.setGridSize(QSize(150, 230));
    AtlasCardDelegate delegate(&list);
    QImage art(90, 124, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    {
        QPainter painter(&art);
        painter.fillRect(QRect(7, 3, 70, 110), QColor(40, 120, 200));
    }
    const QPixmap picture = QPixmap::fromImage(art);
    QListWidgetItem* item = tile_test_item(list, tile_test_card("RARE"), tile_test_state(true, 1));
    item->setData(Qt::DecorationRole, QIcon(picture));
    const QImage first = tile_test_paint(delegate, list, item);
    ASSERT_EQ(delegate.art_cache().size(), 1U);
    for (int again = 0; again < 3; ++again) {
        // Every pass wraps the same pixmap in a new QIcon. A cache that went by the icon object
        // would gain an entry each time; the size has to stay at 1.
        item->setData(Qt::DecorationRole, QIcon(picture));
        EXPECT_EQ(tile_test_paint(delegate, list, item), first);
        EXPECT_EQ(delegate.art_cache().size(), 1U);
    }
    // The stored picture is the trimmed one, with the size of the painted rectangle and not of the
    // 90 × 124 original.
    EXPECT_EQ(delegate.art_cache().begin()->second.size(), QSize(70, 110));
    // Another picture is another entry.
    QImage other = art.copy();
    // One opaque corner pixel changes both the content and the crop: the box now runs from (0, 0)
    // to the old far edge, which makes it 77 × 113 instead of 70 × 110.
    other.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    item->setData(Qt::DecorationRole, QIcon(QPixmap::fromImage(other)));
    EXPECT_NE(tile_test_paint(delegate, list, item), first);
    EXPECT_EQ(delegate.art_cache().size(), 2U);
}

TEST(CollectionTiles, AtlasCacheHoldsAtMost65AndEmptiesOnThe66th) {
    const test::TempDir dir;
    QListWidget list;
    list.setGridSize(QSize(150, 230));
    AtlasCardDelegate delegate(&list);
    for (int i = 0; i < 66; ++i) {
        QImage art(90, 124, QImage::Format_ARGB32);
        art.fill(Qt::transparent);
        {
            QPainter painter(&art);
            // The red value changes with i, from 0 up to 195, so all 66 pictures differ and none
            // can share a cache entry.
            painter.fillRect(QRect(5, 5, 80, 114), QColor(i * 3, 100, 200));
        }
        const QString path = QString::fromStdString((dir.path() / ("art" + std::to_string(i) + ".png")).string());
        ASSERT_TRUE(art.save(path));
        QListWidgetItem* item = tile_test_item(list, tile_test_card("COMMON"), tile_test_state(true, 1));
        item->setData(Qt::DecorationRole, QIcon(path));
        (void)tile_test_paint(delegate, list, item);
        EXPECT_LE(delegate.art_cache().size(), AtlasCardDelegate::ART_CACHE_LIMIT);
        // At i = 64 the 65th picture has just been painted, and the cache is full but has not
        // dropped anything.
        if (i == 64) {
            EXPECT_EQ(delegate.art_cache().size(), 65U);
        }
        if (i == 0) {
            // A second paint of the same icon misses nothing.
            (void)tile_test_paint(delegate, list, item);
            EXPECT_EQ(delegate.art_cache().size(), 1U);
            EXPECT_FALSE(delegate.art_cache().begin()->second.isNull());
            EXPECT_EQ(delegate.art_cache().begin()->first.first, 1);
        }
    }
    // The 66th picture finds the cache full. All 65 entries are dropped at once rather than only
    // the oldest, and the new picture is the single one left.
    EXPECT_EQ(delegate.art_cache().size(), 1U);
}

}  // namespace
}  // namespace lorvane::ui
