// The Global decks row over a real deck (the real card-art cache on a
// temporary profile and the real card preview) and the archetype group with
// its "Hide variants" link and the page's show-all button.
#include "ui/catalog/global_decks/global_deck_rows.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/geometry/row_metrics.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "support/fixtures.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/wheel/best_against.h"
#include "ui/collection/card_data_signals.h"

namespace lorvane::ui {
namespace {

namespace kit = engine::advisor_kit;

// Everything a row needs around it: a temporary profile, a card cache on it, the preview popup and
// one deck. Rows keep using the cache and popup, so a test declares the site first and lets it
// outlive them. Members are built in this order and destroyed in reverse, which keeps the folder
// and owner alive longer than the cache.
struct GlobalRowSite {
    test::TempDir dir;
    QObject owner;
    CardDataCache made = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        // Both origins point at the local machine, so no request reaches an outside server; the
        // art comes from the files written by the constructor.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        return options;
    }());
    CardPreviewPopup popup;
    Value visual = kit::deck_visual(kit::distinct_decks().front());

    // Places a picture in the cache folder for each card of the deck before any row is made, so
    // that rows can find their art on disk.
    GlobalRowSite() {
        for (const Value& card : visual["cards"].items()) {
            const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
            // An ofstream does not create missing folders, so this must come before the write.
            std::filesystem::create_directories(art.parent_path());
            std::ofstream(art, std::ios::binary) << test::make_png(96, 96);
        }
    }
    // The caller owns the returned row unless it passes a parent. Both variants get the same data,
    // opponents included; only the badges flag given to the model differs.
    GlobalDeckRow* row(bool badges, QWidget* parent = nullptr) {
        Value::Items records;
        for (const char* opponent : {"Mage", "Warrior", "Priest"}) {
            records.push_back(Value::map({{"opponent", opponent}, {"winrate", 0.62}, {"games", 40}, {"wins", 25},
                                          {"losses", 15}, {"source", "GLOBAL_RECORDED"}}));
        }
        // The figures agree with each other: 23 wins of 40 games is 0.575, and 23 + 17 = 40.
        const Value data = Value::map({{"deck", "Tempo Mage"}, {"archetype", "Tempo Mage"}, {"winrate", 0.575},
                                       {"games", 40}, {"wins", 23}, {"losses", 17},
                                       {"best_against", Value::list(std::move(records))}});
        const auto model = advisor::recommendation_row_model(1, data, visual, 0.0, 1.0, badges);
        return new GlobalDeckRow(model, *made.cache, made.carrier, &popup, parent);
    }
};

TEST(GlobalDeckRows, HeightsStatBoxAndCompactWidths) {
    GlobalRowSite site;
    std::unique_ptr<GlobalDeckRow> plain(site.row(false));
    std::unique_ptr<GlobalDeckRow> badged(site.row(true));
    EXPECT_EQ(plain->sizeHint(), QSize(500, 94));
    // The badges make a row 10 pixels taller: 104 instead of 94.
    EXPECT_EQ(badged->sizeHint(), QSize(500, 104));
    EXPECT_EQ(plain->height(), 94);
    EXPECT_EQ(badged->height(), 104);
    EXPECT_EQ(plain->anchor_label()->width(), 157);
    // The row is not shown yet, so isVisible would be false for every child; isVisibleTo tells
    // whether the child would appear with the row.
    EXPECT_FALSE(plain->meter()->isVisibleTo(plain.get()));
    EXPECT_FALSE(plain->dust_icon()->isVisibleTo(plain.get()));
    EXPECT_EQ(plain->score_label()->parentWidget(), plain->stat_box());
    EXPECT_EQ(plain->stat_label()->parentWidget(), plain->stat_box());
    EXPECT_EQ(plain->score_label()->toolTip().toStdString(), "Recorded win rate for this exact list and selected filters.");

    for (GlobalDeckRow* row : {plain.get(), badged.get()}) {
        // A shown row receives its resizes at once.
        row->show();
        row->resize(1000, row->height());
        EXPECT_FALSE(row->compact());
        EXPECT_EQ(row->identity()->width(), 214);
        EXPECT_EQ(row->title_label()->width(), 164);
        EXPECT_EQ(row->stat_box()->width(), 152);
        // Going from 1000 to 880 on the same row checks that the layout is redone. Identity and
        // title each lose 28 pixels (214 to 186, 164 to 136) and the stat box loses 14.
        row->resize(880, row->height());
        EXPECT_TRUE(row->compact());
        EXPECT_EQ(row->identity()->width(), 186);
        EXPECT_EQ(row->title_label()->width(), 136);
        EXPECT_EQ(row->stat_box()->width(), 138);
    }
    ASSERT_NE(badged->best_against_strip(), nullptr);
    EXPECT_EQ(badged->best_against_strip()->pos(), QPoint(65, 0));
}

TEST(GlobalDeckRows, ScoreAndStatLineStayInsideTheClassSurface) {
    GlobalRowSite site;
    for (const bool badges : {false, true}) {
        std::unique_ptr<GlobalDeckRow> row(site.row(badges));
        // A long stat line is used on purpose, since it is the text most likely to outgrow its
        // label.
        row->set_stat_text(QStringLiteral("2015 games · 939 W / 1076 L"));
        row->score_label()->setText(QStringLiteral("46.6%"));
        row->show();
        for (const int width : {880, 1000, 1160, 1400}) {
            SCOPED_TRACE(testing::Message() << "badges " << badges << ", width " << width);
            row->resize(width, row->height());
            // Layout work still pending after the resize is finished here, before any positions
            // are read.
            QApplication::processEvents();
            // The surface is computed from the row inset by one pixel on each side: a width of 880
            // gives x = 1 and width 878.
            const QRectF outer = QRectF(row->rect()).adjusted(1, 1, -1, -1);
            const auto surface = advisor::class_surface({outer.x(), outer.y(), outer.width(), outer.height()});
            ASSERT_TRUE(surface.has_value());
            const double surface_right = surface->x + surface->width;
            for (QLabel* label : {row->score_label(), row->stat_label()}) {
                // Right-aligned: the text ends at the label's right edge.
                const QRect at(label->mapTo(row.get(), QPoint(0, 0)), label->size());
                const int text_width = label->fontMetrics().horizontalAdvance(label->text());
                // The right edge is x plus width, because QRect::right() is one less. It must stay
                // 6 pixels short of the surface's edge.
                EXPECT_LE(at.x() + at.width(), surface_right - 6) << label->text().toStdString();
                // A label narrower than its text would cut it off, even if its edge were in the
                // right place.
                EXPECT_GE(at.width(), text_width) << label->text().toStdString();
            }
        }
    }
}

TEST(GlobalDeckRows, GroupSubmenuShowsOnlyWithRowsOrShowAll) {
    GlobalRowSite site;
    GlobalDeckGroup group(site.row(false));
    group.show();
    EXPECT_FALSE(group.heading()->isVisibleTo(&group));
    EXPECT_EQ(group.hide_link()->text().toStdString(), "Hide variants");
    // Expanding a group without variant rows or a button records the state but leaves the submenu
    // hidden.
    group.set_expanded(true);
    EXPECT_TRUE(group.expanded());
    EXPECT_FALSE(group.submenu()->isVisibleTo(&group));
    // This height is the baseline for both later comparisons: with the button shown and after
    // collapsing.
    const int closed = group.sizeHint().height();

    // The page's show-all button: the submenu shows, 42 pixels taller.
    auto* more = new QPushButton(QStringLiteral("Show all 3 lists"), group.submenu());
    group.submenu_layout()->addWidget(more);
    // Adding the button to the layout is not enough; the group also has to know it through this
    // field.
    group.more = more;
    // The group is already expanded, so this repeated call must still work out the submenu's
    // visibility and height afresh.
    group.set_expanded(true);
    EXPECT_TRUE(group.submenu()->isVisibleTo(&group));
    EXPECT_FALSE(group.heading()->isVisibleTo(&group));
    EXPECT_GE(group.sizeHint().height(), closed + 42);
    EXPECT_EQ(group.height(), group.sizeHint().height());

    // "Hide variants" collapses the group.
    QTest::mouseClick(group.hide_link(), Qt::LeftButton);
    EXPECT_FALSE(group.expanded());
    EXPECT_FALSE(group.submenu()->isVisibleTo(&group));
    // The height returns to the baseline although the button is still set, so the collapsed state
    // takes precedence over it.
    EXPECT_EQ(group.sizeHint().height(), closed);
}

}  // namespace
}  // namespace lorvane::ui
