// The catalog's painted panels and spines over the committed artwork, and
// their fallbacks when the artwork is missing.
#include "ui/widgets/catalog_panels.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVariant>
#include <QVBoxLayout>

#include <vector>

#include "features/shell/catalog_geometry.h"
#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

TEST(CatalogPanels, GlassArtIsCutOnceAtTheAtlasResolution) {
    const shell::Rect symbol = shell::GLASS_REGIONS.wine_symbol;
    const QRect region(symbol.x, symbol.y, symbol.width, symbol.height);
    const QPixmap first = glass_art(region);
    ASSERT_FALSE(first.isNull());
    // Copies of a pixmap share a cache key, so equal keys show that the second call returned the
    // stored cut instead of making a new one.
    EXPECT_EQ(glass_art(region).cacheKey(), first.cacheKey());
    EXPECT_GT(first.width(), 0);
    EXPECT_NE(glass_art(QRect(346, 370, 39, 29)).cacheKey(), first.cacheKey());
    // The same region is already cached from the default folder. Asking for it in an empty folder
    // must still give a null pixmap, so the folder has to count in the lookup.
    const test::TempDir empty;
    EXPECT_TRUE(glass_art(region, empty.path()).isNull());
}

// An unknown name and an invalid QVariant both fall back to navy, so callers can pass on a missing
// value unchecked.
TEST(CatalogPanels, ToneNamesAndTheirFallback) {
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("wine"))), SpineTone::wine);
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("teal"))), SpineTone::teal);
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("navy"))), SpineTone::navy);
    EXPECT_EQ(spine_tone(QVariant(QStringLiteral("purple"))), SpineTone::navy);
    EXPECT_EQ(spine_tone(QVariant()), SpineTone::navy);
}

// Counts the style changes a widget goes through.
class CatalogStyleChangeCounter : public QObject {
public:
    int changes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) ++changes;
        // Returning false passes the event on; true would swallow it and keep the button from
        // handling its own style change.
        return false;
    }
};

TEST(CatalogPanels, PanelsCarryTheirNamesStylesAndFallbacks) {
    const NavyPanel navy;
    EXPECT_EQ(navy.objectName(), QStringLiteral("catalogPanel"));
    EXPECT_EQ(navy.styleSheet(), QString::fromLatin1(NAVY_PANEL_STYLE));
    const ParchmentPanel parchment;
    EXPECT_EQ(parchment.objectName(), QStringLiteral("catalogDeckManual"));
    EXPECT_EQ(parchment.styleSheet(), QString::fromLatin1(PARCHMENT_PANEL_STYLE));
    EXPECT_FALSE(parchment.artwork().isNull());
    EXPECT_FALSE(parchment.bookmark_band().isNull());
    const ParchmentInset inset;
    EXPECT_EQ(inset.height(), 92);
    EXPECT_EQ(inset.maximumHeight(), 92);

    // The navy panel's sheen is brightest 40% along its span and gone at its ends.
    NavyPanel sheen;
    sheen.resize(300, 80);
    const QImage navy_face = sheen.grab().toImage();
    // The panel is 300 wide and the span runs for 264 pixels from x 18. 0.4 * 264 is 105.6, cut to
    // 105, so the sample is at x 123. Row 1 lies on the sheen and row 4 just below it.
    const QColor bright = navy_face.pixelColor(18 + static_cast<int>(0.4 * 264), 1);
    const QColor below = navy_face.pixelColor(18 + static_cast<int>(0.4 * 264), 4);
    EXPECT_GT(bright.red(), below.red() + 20);

    const test::TempDir empty;
    // An empty folder stands for missing artwork. The panel must then be one flat colour, which
    // two opposite corners and the middle sample.
    ParchmentPanel flat(nullptr, empty.path());
    EXPECT_TRUE(flat.artwork().isNull());
    EXPECT_TRUE(flat.bookmark_band().isNull());
    flat.resize(200, 120);
    const QImage flat_face = flat.grab().toImage();
    for (const QPoint point : {QPoint(0, 0), QPoint(100, 60), QPoint(199, 119)})
        EXPECT_EQ(flat_face.pixelColor(point), QColor(0x10, 0x1d, 0x2d)) << point.x() << "," << point.y();

    // With the art, the parchment shows through its header inset.
    ParchmentPanel art;
    art.resize(400, 300);
    auto* layout = new QVBoxLayout(&art);
    layout->setContentsMargins(0, 60, 0, 0);
    auto* header = new ParchmentInset;
    layout->addWidget(header);
    layout->addStretch(1);
    art.set_header_frame(header);
    // The layout places the header only once the panel is shown, so its position is checked after
    // the exposure.
    art.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&art));
    ASSERT_EQ(header->y(), 60);
    // The header starts at y 60 and is 92 high, so (200, 100) lies inside it. A strong red above
    // blue there is the parchment's colour and not the dark fallback.
    const QColor parchment_colour = art.grab().toImage().pixelColor(200, 100);
    EXPECT_GT(parchment_colour.red(), 150);
    EXPECT_GT(parchment_colour.red(), parchment_colour.blue());
}

TEST(CatalogPanels, TheBookmarkBarFollowsThePanelWidthAndIsRestyledOnlyWhenItChanges) {
    ParchmentPanel panel;
    auto* bar = new QWidget(&panel);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(20, 0, 20, 0);
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 11; ++i) {
        buttons.push_back(new QPushButton(bar));
        bar_layout->addWidget(buttons.back());
    }
    auto* period = new QWidget(&panel);
    auto* rank = new QWidget(&panel);
    panel.set_bookmark_bar(bar);
    panel.set_period_picker(period);
    panel.set_rank_picker(rank);
    panel.resize(1000, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The bar takes the panel's width less 400: 1000 gives 600 here, and 700 gives 300 further
    // down. The pickers sit to the right of it, rank from x 600 and period from x 820.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 600, 60));
    EXPECT_EQ(period->geometry(), QRect(820, 24, 155, 32));
    EXPECT_EQ(rank->geometry(), QRect(600, 24, 215, 32));
    // The figures fill the bar exactly: 600 less two margins of 20 leaves 560, and 11 buttons of
    // 40 plus 10 gaps of 12 make 440 + 120 = 560.
    EXPECT_EQ(bar_layout->spacing(), 12);
    for (QPushButton* button : buttons) EXPECT_EQ(button->size(), QSize(40, 58));
    QCoreApplication::processEvents();
    // right() is the last pixel inside the button, so a bar of 600 with a margin of 20 ends at
    // 579, not 580. The events processed before let the layout settle.
    EXPECT_EQ(buttons[10]->geometry().right(), 579);

    const QString style = buttons[0]->styleSheet();
    EXPECT_TRUE(style.contains(QStringLiteral("max-width:40px")));
    CatalogStyleChangeCounter counter;
    // The filters go in after the first layout, so the styling done at start-up is not counted.
    for (QPushButton* button : buttons) button->installEventFilter(&counter);
    // Only the height changes here, so the button width stays the same and no style sheet may be
    // set again.
    panel.resize(1000, 620);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(buttons[0]->styleSheet(), style);

    // Now the width changes, so the buttons shrink and must be restyled, since their style sheet
    // carries the width as max-width.
    panel.resize(700, 620);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 300, 60));
    EXPECT_EQ(buttons[0]->size(), QSize(22, 58));
    EXPECT_EQ(bar_layout->spacing(), 2);
    EXPECT_GT(counter.changes, 0);
    EXPECT_TRUE(buttons[0]->styleSheet().contains(QStringLiteral("max-width:22px")));
}

// Paints into a cleared image, so pixels the painter leaves alone are transparent and two results
// can be compared as a whole. The painter is ended before the image is returned, as it must not
// outlive its device.
QImage paint_catalog_spine(const std::function<void(QPainter&)>& paint, QSize size = QSize(300, 44)) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

TEST(CatalogPanels, BookSpinesComeFromTheSheetOrAreDrawnAsLeather) {
    const QPixmap sheet = book_spine_sheet();
    ASSERT_FALSE(sheet.isNull());
    const QRectF place(0, 0, 300, 44);
    for (const SpineTone tone : {SpineTone::navy, SpineTone::wine, SpineTone::teal}) {
        const QImage book = paint_catalog_spine([&](QPainter& painter) {
            paint_book_spine(painter, place, QStringLiteral("Tempo Mage"), QIcon(), true, false, true, 1.0, tone, sheet);
        });
        const QImage riraz = paint_catalog_spine([&](QPainter& painter) {
            paint_riraz_spine(painter, place, QStringLiteral("Tempo Mage"), QIcon(), true, false, true, tone, sheet);
        });
        // With the sheet at hand and a scale of 1.0, both functions must give the same image,
        // pixel for pixel, in each of the three tones.
        EXPECT_EQ(book, riraz);
    }
    // The middle of the sheet's bands: navy is blue, wine is red.
    const auto middle_of = [&](SpineTone tone) {
        return paint_catalog_spine([&](QPainter& painter) {
                   paint_riraz_spine(painter, place, QString(), QIcon(), false, false, false, tone, sheet);
               })
            .pixelColor(150, 30);
    };
    EXPECT_GT(middle_of(SpineTone::navy).blue(), middle_of(SpineTone::navy).red());
    EXPECT_GT(middle_of(SpineTone::wine).red(), middle_of(SpineTone::wine).blue());

    const test::TempDir empty;
    EXPECT_TRUE(book_spine_sheet(empty.path()).isNull());
    // The null sheet from the empty folder selects the drawn leather.
    const QImage leather = paint_catalog_spine([&](QPainter& painter) {
        paint_book_spine(painter, place, QStringLiteral("Tempo Mage"), QIcon(), false, false, false, 1.0,
                         SpineTone::navy, book_spine_sheet(empty.path()));
    });
    // The left metal band spans x 13..25 of the leather (2 in, then 11 more);
    // its centre is gold.
    const QColor metal = leather.pixelColor(19, 22);
    EXPECT_GT(metal.red(), metal.blue() + 40);
    // Between the bands, the navy leather.
    const QColor hide = leather.pixelColor(60, 30);
    EXPECT_GT(hide.blue(), hide.red());
    // A wider scale moves the band: at 2 the left band is at x 24..48.
    const QImage wide = paint_catalog_spine([&](QPainter& painter) {
        paint_book_spine(painter, place, QString(), QIcon(), false, false, false, 2.0);
    });
    EXPECT_GT(wide.pixelColor(36, 22).red(), wide.pixelColor(36, 22).blue() + 40);
    // At scale 1 x 19 was the centre of the metal band. At scale 2 the band starts at 24, so the
    // same pixel now shows blue leather.
    EXPECT_GT(wide.pixelColor(19, 22).blue(), wide.pixelColor(19, 22).red());
}

}  // namespace
}  // namespace lorvane::ui
