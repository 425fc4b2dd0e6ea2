// The Global decks page's painted pieces: the compass rose drawn into an
// image, the class buttons following their drop-down, the opponent legend
// and the record wheel under the page's name.
#include "ui/catalog/global_decks/global_decks_widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui/shell/imperial_backdrop.h"
#include "ui/theme/kept_background.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

TEST(GlobalDecksWidgets, CompassRimSpokesAndGaps) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPointF centre(100.0, 100.0);
    const qreal r = 80.0;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        compass(painter, centre, r, QColor("#bc995c"));
    }
    const auto alpha_at = [&](QPointF p) { return qAlpha(image.pixel(qRound(p.x()), qRound(p.y()))); };
    // The ring below the centre and the end of the first spoke (straight down).
    EXPECT_GT(alpha_at(centre + QPointF(0.0, 0.65 * r)), 0);
    EXPECT_GT(alpha_at(centre + QPointF(0.0, 0.9 * r)), 0);
    // Between two spokes, off the ring.
    const double between = 22.5 * std::numbers::pi / 180.0;
    EXPECT_EQ(alpha_at(centre + QPointF(0.8 * r * std::sin(between), 0.8 * r * std::cos(between))), 0);
    EXPECT_EQ(alpha_at(QPointF(2.0, 2.0)), 0);

    AtlasCompass emblem;
    EXPECT_EQ(emblem.size(), QSize(48, 48));
    QWidget page;
    page.resize(640, 400);
    QImage atlas(page.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&atlas);
        paint_atlas(page, painter);
    }
    // The gradient covers every pixel.
    EXPECT_EQ(qAlpha(atlas.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(atlas.pixel(639, 399)), 255);
}

// A widget painted with a background, directly or through the kept picture.
class AtlasTestPage final : public QWidget {
public:
    explicit AtlasTestPage(bool kept, KeptBackground::Paint paint = paint_atlas, std::size_t pictures = 1)
        : atlas(paint, pictures), paint_(std::move(paint)), kept_(kept) {}
    KeptBackground atlas{paint_atlas};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (kept_) {
            atlas.paint(*this, painter);
        } else {
            paint_(*this, painter);
        }
    }

private:
    KeptBackground::Paint paint_;
    bool kept_;
};

// The kept atlas shows the pixels of a whole direct paint wherever the
// painter lands on whole device pixels at a whole scale, and is painted once
// per size and scale; a part painted again is the same part of the whole
// picture. Other painters get the direct paint.
TEST(GlobalDecksWidgets, TheKeptBackgroundShowsTheWholeDirectPaint) {
    struct Case {
        const char* name;
        qreal ratio;
        QPoint shift;
        bool copied;
        KeptBackground::Paint paint = paint_atlas;
    };
    const std::vector<Case> cases = {
        {"design size", 1.0, {0, 0}, true},
        {"shifted by whole pixels", 1.0, {37, 11}, true},
        {"pixel ratio 2", 2.0, {5, 3}, true},
        {"fractional pixel ratio", 1.25, {0, 0}, false},
        {"shell backdrop", 1.0, {0, 0}, true, paint_imperial_backdrop},
        {"shell backdrop shifted", 1.0, {13, 29}, true, paint_imperial_backdrop},
    };
    for (const Case& c : cases) {
        AtlasTestPage direct(false, c.paint);
        AtlasTestPage kept(true, c.paint);
        for (QWidget* page : {static_cast<QWidget*>(&direct), static_cast<QWidget*>(&kept)}) page->resize(700, 420);
        const auto paint = [&](QWidget& page, const QRegion& region) {
            QImage image(qCeil((page.width() + c.shift.x() + 8) * c.ratio),
                         qCeil((page.height() + c.shift.y() + 8) * c.ratio), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(3, 9, 14));
            page.render(&image, c.shift, region, QWidget::DrawWindowBackground);
            return image;
        };
        const QImage whole = paint(direct, QRegion(direct.rect()));
        EXPECT_EQ(paint(kept, QRegion(kept.rect())), whole) << c.name;
        EXPECT_EQ(kept.atlas.renders(), c.copied ? 1 : 0) << c.name;
        if (!c.copied) continue;
        // A part painted again over the whole picture leaves it as it was.
        QImage again = whole;
        {
            QPainter painter(&again);
            // The part's own corner goes to its place on the picture.
            const QRect part(20, 30, 500, 300);
            kept.render(&painter, c.shift + part.topLeft(), QRegion(part), QWidget::DrawWindowBackground);
        }
        EXPECT_EQ(again, whole) << c.name;
        EXPECT_EQ(kept.atlas.renders(), 1) << c.name;
        EXPECT_EQ(kept.atlas.copies(), 2) << c.name;
        // Another size paints the picture again.
        direct.resize(640, 400);
        kept.resize(640, 400);
        EXPECT_EQ(paint(kept, QRegion(kept.rect())), paint(direct, QRegion(direct.rect()))) << c.name;
        EXPECT_EQ(kept.atlas.renders(), 2) << c.name;
    }
}

// A background that keeps two pictures, painted in turns at two places (its
// size and its place on the device), paints each once and copies it after;
// each copy shows the pixels of a direct paint there. One that keeps one
// picture paints again at every change of place.
TEST(GlobalDecksWidgets, AKeptBackgroundOfTwoPicturesPaintsEachOfTwoPlacesOnce) {
    struct Place {
        QSize size;
        QPoint shift;
    };
    const std::vector<Place> places = {{{700, 420}, {0, 0}}, {{690, 400}, {10, 15}}};
    const auto paint = [](QWidget& page, QPoint shift) {
        QImage image(720, 440, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(3, 9, 14));
        page.render(&image, shift, QRegion(page.rect()), QWidget::DrawWindowBackground);
        return image;
    };
    for (const std::size_t pictures : {std::size_t{1}, std::size_t{2}}) {
        AtlasTestPage direct(false);
        AtlasTestPage kept(true, paint_atlas, pictures);
        for (int turn = 0; turn < 4; ++turn) {
            const Place& place = places[static_cast<std::size_t>(turn) % places.size()];
            direct.resize(place.size);
            kept.resize(place.size);
            EXPECT_EQ(paint(kept, place.shift), paint(direct, place.shift)) << pictures << " " << turn;
        }
        EXPECT_EQ(kept.atlas.renders(), pictures == 2 ? 2 : 4) << pictures;
        EXPECT_EQ(kept.atlas.copies(), 4) << pictures;
    }
}

TEST(GlobalDecksWidgets, ClassButtonsFollowTheDropDown) {
    CanvasSelect select;
    select.addItem(QStringLiteral("All classes"), QStringLiteral("all"));
    select.addItem(QStringLiteral("Mage"), QStringLiteral("MAGE"));
    select.addItem(QStringLiteral("Rogue"), QStringLiteral("ROGUE"));
    select.addItem(QStringLiteral("Other"), QStringLiteral("MONK"));
    GlobalClassFilter filter(&select);
    ASSERT_EQ(filter.buttons().size(), 12U);
    EXPECT_EQ(filter.buttons().front().first, "all");
    EXPECT_EQ(filter.buttons().front().second->text().toStdString(), "All");
    EXPECT_EQ(filter.buttons().front().second->accessibleName().toStdString(), "All classes");
    EXPECT_EQ(filter.buttons()[1].first, "DEATHKNIGHT");
    EXPECT_EQ(filter.buttons()[1].second->accessibleName().toStdString(), "Death Knight");
    EXPECT_EQ(filter.buttons()[1].second->size(), QSize(36, 36));
    EXPECT_EQ(filter.buttons()[1].second->iconSize(), QSize(29, 29));
    const auto checked = [&] {
        std::vector<std::string> keys;
        for (const auto& [key, button] : filter.buttons()) {
            if (button->isChecked()) keys.push_back(key);
        }
        return keys;
    };
    EXPECT_EQ(checked(), (std::vector<std::string>{"all"}));
    // Changes made by code, one after another.
    select.setCurrentIndex(2);
    EXPECT_EQ(checked(), (std::vector<std::string>{"ROGUE"}));
    select.setCurrentIndex(1);
    EXPECT_EQ(checked(), (std::vector<std::string>{"MAGE"}));
    // A key without a button leaves none checked.
    select.setCurrentIndex(3);
    EXPECT_TRUE(checked().empty());
    // A click selects the key in the drop-down.
    filter.show();
    for (const auto& [key, button] : filter.buttons()) {
        if (key == "ROGUE") QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(select.currentData().toString().toStdString(), "ROGUE");
    EXPECT_EQ(checked(), (std::vector<std::string>{"ROGUE"}));
}

Value legend_segment(const char* name, const char* cls, std::int64_t games, double winrate) {
    return Value::map({{"opponent", name}, {"_deck_class", cls}, {"weight", games}, {"winrate", winrate}});
}

TEST(GlobalDecksWidgets, OpponentLegend) {
    GlobalOpponentLegend legend;
    legend.setText(QStringLiteral("Select a deck to see its recorded matchups."));
    EXPECT_TRUE(legend.message()->isVisibleTo(&legend));

    advisor::PlayerWheelModel model;
    model.record = Value::map({{"weight", 40}});
    model.segments = Value::list({legend_segment("Big Druid", "DRUID", 6, 0.5),
                                  legend_segment("Aggro Rogue", "ROGUE", 12, 0.58333),
                                  legend_segment("Arcane Mage", "MAGE", 6, 0.25)});
    legend.set_rows(model);
    EXPECT_TRUE(legend.text().isEmpty());
    EXPECT_FALSE(legend.message()->isVisibleTo(&legend));
    ASSERT_EQ(legend.rows().size(), 3U);
    EXPECT_EQ(legend.rows()[0]->toolTip().toStdString(), "Aggro Rogue \u00b7 12 of 40 games \u00b7 58.3% recorded win rate");
    EXPECT_EQ(legend.rows()[0]->height(), 62);
    // Equal games keep the model's order.
    EXPECT_TRUE(legend.rows()[1]->toolTip().startsWith(QStringLiteral("Big Druid")));
    EXPECT_TRUE(legend.rows()[2]->toolTip().startsWith(QStringLiteral("Arcane Mage")));
    const auto labels = legend.rows()[0]->findChildren<QLabel*>(QStringLiteral("globalLegendShare"));
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text().toStdString(), "30%");

    // A model without segments: the message and no rows.
    advisor::PlayerWheelModel empty;
    empty.record = Value::map({{"weight", 40}});
    legend.set_rows(empty);
    EXPECT_EQ(legend.text().toStdString(), "No opponents reach 3% of this list\u2019s games.");
    EXPECT_TRUE(legend.rows().empty());
    legend.setText(QString());
    EXPECT_FALSE(legend.message()->isVisibleTo(&legend));

    GlobalRecordWheel wheel;
    wheel.set_model(empty);
    EXPECT_EQ(wheel.objectName().toStdString(), "globalRecordWheel");
}

}  // namespace
}  // namespace lorvane::ui
