// The card-usage panels over a real card universe and popularity report of
// the test kit, and the medallion's painting.
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/collection/collection_test_kit.h"
#include "ui/collection/usage/popularity_panels.h"

namespace lorvane::ui {
namespace {

namespace kit = cards::test_kit;

// The name is wrapped in tags so that markup in card data passes through the panels. indexId is
// the card's position in the kit's universe, and it is what ties the card to its entry in the
// report.
Value usage_test_card(const std::string& id) {
    return Value::map({{"id", id}, {"name", "<b>" + id + "</b>"}, {"set", "TITANS"}, {"rarity", "COMMON"},
                       {"indexId", kit::position(id)}, {"collectible", true}});
}

// The kit's report with an expansion window beside the recent one.
Value usage_test_with_expansion(const Value& report) {
    // The given report is left as it is: its entries are copied, extended and made into a new map.
    std::vector<Value::Entry> entries(report.as_map().begin(), report.as_map().end());
    const std::int64_t end = report["window_end"].as_int();
    // The expansion starts seven days, or 604,800 seconds, before the report's end. Both windows
    // share the same end and the same cohorts, so they differ in their start and length but not in
    // their figures.
    const std::int64_t started = end - 7 * 86400;
    entries.emplace_back("expansion_started_at", started);
    entries.emplace_back(
        "windows", Value::map({{"last_3_days", Value::map({{"window_start", report["window_start"]},
                                                           {"window_end", end},
                                                           {"window_seconds", report["window_seconds"]},
                                                           {"cohorts", report["cohorts"]},
                                                           {"unknown_rank_reports", 0}})},
                               {"expansion", Value::map({{"window_start", started},
                                                         {"window_end", end},
                                                         {"window_seconds", end - started},
                                                         {"cohorts", report["cohorts"]},
                                                         {"unknown_rank_reports", 0}})}}));
    return Value::map(std::move(entries));
}

// Renders the whole widget, colour included, without showing it. usage_test_medallion below calls
// the painting function directly to fix the colour.
QImage usage_test_icon(int category) {
    PopularityIcon icon;
    icon.set_category(category);
    return icon.grab().toImage();
}

// The medallion of a category in one shared colour, so only the shape tells.
QImage usage_test_medallion(int category) {
    QImage image(38, 38, QImage::Format_ARGB32_Premultiplied);
    // The image memory is undefined until filled, and stray pixels would break the comparison of
    // two medallions.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_popularity_medallion(painter, category, QColor(0x91, 0xb6, 0xe5));
    // Ended by hand because a painter must not still be active on an image that is being returned.
    painter.end();
    return image;
}

// Paints categories 3 and 4 in one colour and compares them pixel by pixel: outside the boxes of
// their marks they must be identical, and inside at least one pixel must differ.
TEST(PopularityPanels, MedallionCategoriesThreeAndFourDifferOnlyInTheirMarks) {
    PopularityIcon icon;
    EXPECT_EQ(icon.category(), 3);
    EXPECT_EQ(icon.minimumSize(), QSize(38, 38));
    EXPECT_EQ(icon.maximumSize(), QSize(38, 38));
    const QImage three = usage_test_medallion(3);
    const QImage four = usage_test_medallion(4);
    // The marks' boxes: the cross (14..24, 11..27), the crack and rule
    // (10..28, 7..31) and the two points; widened by the pen.
    const QRect cross(12, 9, 15, 21);
    // Each side is widened by two pixels: 10..28 becomes 8..30, which is 23 columns, and 7..31
    // becomes 5..33, which is 29 rows. QRect::contains counts the border pixels as inside.
    const QRect crack(8, 5, 23, 29);
    const QRect point_a(28, 8, 5, 5);
    const QRect point_b(6, 27, 5, 5);
    // Without this flag two identical medallions would pass, since the loop asserts equality only
    // outside the boxes.
    bool differ_inside = false;
    for (int y = 0; y < 38; ++y) {
        for (int x = 0; x < 38; ++x) {
            const QPoint at(x, y);
            const bool inside = cross.contains(at) || crack.contains(at) || point_a.contains(at) || point_b.contains(at);
            if (inside) {
                differ_inside = differ_inside || three.pixel(at) != four.pixel(at);
            } else {
                EXPECT_EQ(three.pixel(at), four.pixel(at)) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(differ_inside);
    EXPECT_NE(usage_test_icon(1), usage_test_icon(2));
    // The widgets light each category in its own colour.
    EXPECT_NE(usage_test_icon(3), usage_test_icon(4));
    // The same category painted twice must match; otherwise the inequalities above could come from
    // unstable rendering and not from the category.
    EXPECT_EQ(usage_test_icon(3), usage_test_icon(3));
    // The tables count from zero while the categories here start at 1, so category 4 takes
    // TITLES[3], the title the atlas test expects for its {4, 4} entry.
    EXPECT_EQ(COLORS[0], "#f2b65b");
    EXPECT_EQ(TITLES[3], "Rarely played");
}

// Uses one panel for a card in the report, a card outside it and a report without usable data, so
// hiding is tested from the shown state as well as at the start.
TEST(PopularityPanels, PanelShowsTheCardsModelAndHidesOutsideTheReport) {
    const Value registry = kit::registry({}, kit::popularity_report({{"MAGE_KEY", {1, 2}}}));
    CardPopularityPanel panel;
    EXPECT_EQ(panel.objectName(), QStringLiteral("cardPopularityPanel"));
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(panel.recent_button()->isCheckable());
    // One exclusive group holds both buttons, so checking one window unchecks the other.
    EXPECT_EQ(panel.recent_button()->group(), panel.expansion_button()->group());
    EXPECT_TRUE(panel.recent_button()->group()->exclusive());
    EXPECT_EQ(panel.recent_button()->text(), QStringLiteral("Last 3 days"));
    EXPECT_EQ(panel.expansion_button()->text(), QStringLiteral("Since expansion"));

    panel.set_card(registry, usage_test_card("MAGE_KEY"));
    // Fatal on failure, because the labels read below have meaning only once a model has been
    // found.
    ASSERT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.medallion()->category(), 1);
    EXPECT_EQ(panel.title_label()->text(), QStringLiteral("Extremely popular"));
    EXPECT_EQ(panel.advice_label()->text(), QString::fromUtf8(cards::POPULARITY_ADVICE[0].data()));
    EXPECT_EQ(panel.advice_label()->textFormat(), Qt::PlainText);
    for (std::size_t cohort = 0; cohort < 2; ++cohort) {
        EXPECT_FALSE(panel.rank_label(cohort)->text().isEmpty());
        EXPECT_EQ(panel.rank_label(cohort)->textFormat(), Qt::RichText);
        // A filled tooltip has to be recognised as rich text by Qt, since otherwise its tags would
        // be shown literally; an empty one is fine.
        EXPECT_TRUE(Qt::mightBeRichText(panel.rank_label(cohort)->toolTip()) ||
                    panel.rank_label(cohort)->toolTip().isEmpty());
    }
    EXPECT_TRUE(panel.period_label()->text().startsWith(QStringLiteral("Last 3 days")));
    // The report has no expansion window, so there is nothing to choose between and the row of
    // buttons stays away.
    EXPECT_TRUE(panel.window_choice()->isHidden());
    EXPECT_FALSE(panel.toolTip().isEmpty());

    // A card outside the report (no indexId) hides the panel.
    panel.set_card(registry, Value::map({{"id", "NOWHERE"}}));
    EXPECT_TRUE(panel.isHidden());
    // A registry whose report is of another collection: hidden too.
    const Value other = kit::registry({}, Value::map({{"type", "card-popularity"}}));
    panel.set_card(other, usage_test_card("MAGE_KEY"));
    EXPECT_TRUE(panel.isHidden());
}

// The selected window belongs to the panel and not to the card: it carries over to the next card,
// and gives way when the new report lacks that window.
TEST(PopularityPanels, ExpansionChoiceFallsBackWhenTheWindowGoes) {
    const Value plain = kit::popularity_report({{"MAGE_KEY", {2, 2}}});
    const Value with_expansion = kit::registry({}, usage_test_with_expansion(plain));
    CardPopularityPanel panel;
    panel.set_card(with_expansion, usage_test_card("MAGE_KEY"));
    // One model for each window of the report, which is what brings the choice into view.
    ASSERT_EQ(panel.models().size(), 2U);
    EXPECT_FALSE(panel.window_choice()->isHidden());
    QTest::mouseClick(panel.expansion_button(), Qt::LeftButton);
    EXPECT_EQ(panel.selected_window(), "expansion");
    EXPECT_TRUE(panel.expansion_button()->isChecked());
    EXPECT_TRUE(panel.period_label()->text().startsWith(QStringLiteral("Since ")));
    // The choice survives another card.
    panel.set_card(with_expansion, usage_test_card("NEUT_WISP"));
    EXPECT_EQ(panel.selected_window(), "expansion");

    // A report without expansion arrives: the recent window is shown and checked.
    panel.set_card(kit::registry({}, plain), usage_test_card("MAGE_KEY"));
    EXPECT_FALSE(panel.isHidden());
    // Falling back has to move the selection itself and not just the text, so that the buttons,
    // the period label and selected_window() agree again.
    EXPECT_EQ(panel.selected_window(), "last_3_days");
    EXPECT_TRUE(panel.recent_button()->isChecked());
    EXPECT_FALSE(panel.expansion_button()->isChecked());
    EXPECT_TRUE(panel.window_choice()->isHidden());
    EXPECT_TRUE(panel.period_label()->text().startsWith(QStringLiteral("Last 3 days")));

    // An empty list of models hides the panel just as an unknown card does.
    panel.set_models({});
    EXPECT_TRUE(panel.isHidden());
}

// Feeds the panels a hand-made model whose strings all look like markup, to tell the plain fields
// from the one that is meant to be rich text.
TEST(PopularityPanels, PlainTooltipsNeverBecomeMarkup) {
    auto model = std::make_shared<cards::CardPopularityModel>();
    model->category = 2;
    model->title = "<b>Title</b>";
    model->tooltip = "Deck <Alpha> & co";
    model->rank_tooltips = {"<i>one</i>", "two"};
    model->atlas_table = "<table><tr><td>x</td></tr></table>";
    model->atlas_table_tooltip = "<script>";
    CardPopularityPanel panel;
    panel.set_models({{"last_3_days", model}});
    EXPECT_EQ(panel.title_label()->textFormat(), Qt::PlainText);
    // Qt tooltips switch to rich text when the text looks like it, so the panel escapes plain
    // strings first. "<Alpha>" becomes "&lt;Alpha&gt;" and is shown as typed.
    EXPECT_TRUE(panel.toolTip().contains(QStringLiteral("&lt;Alpha&gt;")));
    EXPECT_TRUE(panel.rank_label(0)->toolTip().contains(QStringLiteral("&lt;i&gt;")));
    AtlasUsagePanel atlas;
    atlas.set_models({{"last_3_days", model}});
    EXPECT_TRUE(atlas.table_label()->toolTip().contains(QStringLiteral("&lt;script&gt;")));
    // The table label has to be rich text because its content is a table in markup, while the
    // tooltip of the same label is still escaped.
    EXPECT_EQ(atlas.table_label()->textFormat(), Qt::RichText);
}

// The atlas panel is the reduced form: heading, title, table and period are shown, while the
// medallion, advice, rank labels and window choice stay out of sight.
TEST(PopularityPanels, AtlasPanelShowsHeadingTitleTableAndPeriodOnly) {
    const Value plain = kit::popularity_report({{"MAGE_KEY", {4, 4}}});
    const Value registry = kit::registry({}, usage_test_with_expansion(plain));
    QWidget host;
    auto* atlas = new AtlasUsagePanel(&host);
    EXPECT_TRUE(atlas->isHidden());
    // isVisible() is true only when the parents are shown as well, so without this line the checks
    // for visible labels would fail and those for hidden ones would prove nothing.
    host.show();
    atlas->set_card(registry, usage_test_card("MAGE_KEY"));
    ASSERT_TRUE(atlas->isVisible());
    EXPECT_EQ(atlas->heading_label()->text(), QStringLiteral("Card usage"));
    EXPECT_TRUE(atlas->heading_label()->isVisible());
    EXPECT_TRUE(atlas->title_label()->isVisible());
    EXPECT_EQ(atlas->title_label()->text(), QStringLiteral("Rarely played"));
    EXPECT_TRUE(atlas->table_label()->isVisible());
    EXPECT_FALSE(atlas->table_label()->text().isEmpty());
    EXPECT_TRUE(atlas->period_label()->isVisible());
    EXPECT_TRUE(atlas->period_label()->text().startsWith(QStringLiteral("Last 3 days")));
    EXPECT_FALSE(atlas->medallion()->isVisible());
    EXPECT_FALSE(atlas->advice_label()->isVisible());
    EXPECT_FALSE(atlas->rank_label(0)->isVisible());
    EXPECT_FALSE(atlas->rank_label(1)->isVisible());
    // The report does hold an expansion window here, yet the choice is not offered and the panel
    // stays on the recent one.
    EXPECT_FALSE(atlas->window_choice()->isVisible());
    EXPECT_TRUE(atlas->holder()->isHidden());
    EXPECT_EQ(atlas->selected_window(), "last_3_days");
}

}  // namespace
}  // namespace lorvane::ui
