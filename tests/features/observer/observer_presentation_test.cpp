// What the Spy Reports page shows: table rows, header, periods, the controls'
// query, local times and the chart models with their rare-archetype filter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "contract/timestamps.h"
#include "features/observer/observer_chart_model.h"
#include "features/observer/observer_presentation.h"
#include "features/observer/observer_view_model.h"
#include "support/expect_error.h"

namespace lorvane::observer {
namespace {

using test::expect_error;

constexpr std::int64_t AT = 1772890200;  // 2026-03-07 14:30 in Berlin

const date::time_zone* presentation_berlin() { return contract::time_zone_named("Europe/Berlin"); }

// The interval runs half an hour from `at`, and the share is derived from the two counts so that
// they cannot disagree. The last two fields start empty; a test that needs `observed_total` sets
// it afterwards.
ObserverPoint point(std::int64_t at, std::int64_t count, std::int64_t total) {
    return {at, at + 1800, count, total, share_of(count, total), {}, {}};
}

ObserverLayer layer(std::optional<ArchetypeKey> key, std::string name, const std::vector<std::int64_t>& counts,
                    const std::vector<std::int64_t>& totals) {
    ObserverLayer out{std::move(key), std::move(name), {}};
    // The loop is bounded by `counts` alone, so `totals` must be at least as long. Entry i lands i
    // half hours after AT: the second one starts at 15:00.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        out.points.push_back(point(AT + static_cast<std::int64_t>(i) * 1800, counts[i], totals[i]));
    }
    return out;
}

// The id comes first here so that the class can default, while the key itself is ordered class,
// id, source.
ArchetypeKey key(std::int64_t id, std::string cls = "MAGE") { return {std::move(cls), id, "active"}; }

ObserverLayers shared(std::vector<ObserverLayer> layers) {
    return std::make_shared<const std::vector<ObserverLayer>>(std::move(layers));
}

// Only the zone is set. With `points` left unset the model takes its intervals from the layers;
// some tests below fill `points` to override that.
ChartModelOptions in_berlin() {
    ChartModelOptions options;
    options.zone = presentation_berlin();
    return options;
}

TEST(ObserverTable, ASharePastDoublePrecisionStaysAPercentage) {
    // A count of 3.1e16 and a total just above it round as doubles so that
    // the plain quotient is 100.00000000000001.
    constexpr std::int64_t count = 31222222222111111;
    // Doubles near 3.1e16 lie 4 apart, so the totals 0 to 3 above the count round to the same
    // double as the count itself, while 238 more gives a different one. Both sides of the rounding
    // must stay at or below 100.
    for (const std::int64_t more : {0, 1, 2, 3, 238}) {
        const double share = share_of(count, count + more);
        EXPECT_LE(share, 100.0) << more;
        EXPECT_GT(share, 99.9) << more;
    }
    // An empty interval has a total of 0 and must give a share of 0, not the NaN of 0 / 0.
    EXPECT_EQ(share_of(0, 0), 0.0);
    EXPECT_EQ(share_of(1, 4), 25.0);
}

// The three rows differ in their source tag: "active" and "cold" have captions of their own, and
// "pending" stands for a tag without one.
TEST(ObserverTable, RowsCaptions) {
    const std::vector<ObserverTableRow> rows = observer_table_rows({{"DEATHKNIGHT", 3, "active", "Zoo", 1234, 12.5},
                                                                   {"WARLOCK", 4, "cold", "Zoo", 1, 0.04},
                                                                   {"MAGE", 5, "pending", "Tempo", 2, 0.0}});
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].key, (ArchetypeKey{"DEATHKNIGHT", 3, "active"}));
    EXPECT_EQ(rows[0].class_caption, "Death Knight");
    EXPECT_EQ(rows[0].source_caption, "Classified");
    EXPECT_EQ(rows[0].count_caption, "1,234");
    EXPECT_EQ(rows[0].share_caption, "12.5%");
    EXPECT_EQ(rows[0].share_tooltip, "1,234 observations \u00b7 Classified");
    EXPECT_EQ(rows[1].source_caption, "Provisional");
    EXPECT_EQ(rows[1].selector_caption, "Zoo \u00b7 Warlock");
    // One observation is still listed although its share of 0.04 rounds to 0.0 at one decimal.
    EXPECT_EQ(rows[1].share_caption, "0.0%");
    // A tag without a caption is shown as it stands instead of being dropped or rejected.
    EXPECT_EQ(rows[2].source_caption, "pending");
    EXPECT_EQ(source_caption("unknown"), "Unknown");
}

// Three states of one header: no model yet, a model with data, and a failed update. The interval
// argument counts only while there is no model: 21600 gives 6h in the first case, but the model's
// 43200 gives 12h in the second despite the argument 10800.
TEST(ObserverHeader, WithoutAModelAndAfterAFailure) {
    const ObserverHeaderModel empty = observer_header_model(nullptr, {}, "Last 7 days", 21600, "Status", "Summary");
    EXPECT_NE(empty.html.find("<b>0</b><br>observations"), std::string::npos) << empty.html;
    EXPECT_NE(empty.html.find("6h&nbsp;intervals"), std::string::npos);
    EXPECT_NE(empty.html.find("Last&nbsp;7&nbsp;days"), std::string::npos);
    EXPECT_NE(empty.html.find("<b>0&nbsp;/&nbsp;0</b><br>intervals&nbsp;covered"), std::string::npos);
    EXPECT_EQ(empty.tooltip, "Status\nSummary");

    ObserverViewModel model;
    model.total = 1234;
    model.interval = 43200;
    // Coverage counts the points whose total is not zero against all points, so a point of 1 in 2
    // and an empty one give 1 / 2.
    const ObserverHeaderModel full = observer_header_model(
        &model, {point(AT, 1, 2), point(AT + 1800, 0, 0)}, "Last 3 days", 10800, "Status", "Summary");
    EXPECT_NE(full.html.find("<b>1,234</b>"), std::string::npos);
    EXPECT_NE(full.html.find("12h&nbsp;intervals"), std::string::npos);
    EXPECT_NE(full.html.find("<b>1&nbsp;/&nbsp;2</b>"), std::string::npos);

    // The failure text replaces the figures even though a model is present. It goes into HTML, so
    // its angle brackets and ampersand must be escaped, and the header then has no tooltip.
    const ObserverHeaderModel failed =
        observer_header_model(&model, {}, "Last 7 days", 21600, "Status", "Unable to update <Spy Reports> & more");
    EXPECT_EQ(failed.html, "<span style=\"color:#e4b087\">Unable to update &lt;Spy Reports&gt; &amp; more</span>");
    EXPECT_EQ(failed.tooltip, std::nullopt);
}

TEST(ObserverControls, PeriodsAndTheControlsQuery) {
    // Each period maps to an interval that keeps the chart at a similar width in points: 24 for
    // one day, 24 for three days and 28 for seven. A period outside this set is an error and is
    // not rounded to a neighbour.
    EXPECT_EQ(observer_graph_interval(86400), 3600);
    EXPECT_EQ(observer_graph_interval(259200), 10800);
    EXPECT_EQ(observer_graph_interval(604800), 21600);
    expect_error<ValueError>([] { (void)observer_graph_interval(3600); }, "Unsupported observation period");

    // The controls hand over plain lists. The query turns the ranks into a tuple and the selection
    // into an archetype key, and it derives the interval from the duration: 259200 gives 10800.
    const ObserverQuery query = observer_controls_query({.rank = Value::list({"legend_301_500", "legend_501_1000"}),
                                                         .selected = Value::list({"MAGE", 7, "active"}),
                                                         .player_class = "MAGE",
                                                         .region = "EU",
                                                         .duration = 259200,
                                                         .resolution = "detail"});
    EXPECT_EQ(query.rank(), Value::tuple({"legend_301_500", "legend_501_1000"}));
    EXPECT_EQ(query.selected(), key(7));
    EXPECT_EQ(query.interval(), 10800);
    EXPECT_EQ(query.duration(), 259200);
    EXPECT_EQ(query.resolution(), "detail");
    // Controls without a selection give a query without one, not a key with empty fields.
    EXPECT_EQ(observer_controls_query({}).selected(), std::nullopt);
}

TEST(ObserverTimes, LocalStampsWithEnglishMonthsAcrossSummerTime) {
    EXPECT_EQ(local_observation_time(AT, presentation_berlin()), "07 Mar 14:30");
    EXPECT_EQ(local_observation_time(AT, contract::time_zone_named("UTC")), "07 Mar 13:30");
    // These two instants are one hour apart, at 00:30 and 01:30 UTC. Berlin skips from 02:00 to
    // 03:00 between them, so the labels differ by two hours.
    EXPECT_EQ(local_observation_time(1774744200, presentation_berlin()), "29 Mar 01:30");
    EXPECT_EQ(local_observation_time(1774747800, presentation_berlin()), "29 Mar 03:30");
    // A single day is captioned in hours, while three days are captioned in days.
    EXPECT_EQ(observer_duration_caption(86400), "Last 24 hours");
    EXPECT_EQ(observer_duration_caption(259200), "Last 3 days");
    EXPECT_EQ(observer_duration_caption(7200), "Last 2 hours");
}

// The limit of 3% is exclusive: 301 of 10000 is 3.01% and stays, 300 of 10000 is exactly 3% and
// goes. The layer without a key goes as well, although it holds 93.99%.
TEST(ObserverChart, RareArchetypeFilter) {
    const std::vector<ObserverLayer> layers{layer(key(1), "Kept", {301}, {10000}),
                                            layer(key(2), "Exactly three", {300}, {10000}),
                                            layer(std::nullopt, "Other", {9399}, {10000})};
    const std::vector<ObserverLayer> kept = spy_chart_layers(layers);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].name, "Kept");
    // Removing the other layers does not rescale the one that stays; its share is still measured
    // against all 10000 observations.
    EXPECT_DOUBLE_EQ(kept[0].points[0].share, 3.01);
    EXPECT_EQ(kept[0].points[0].observed_total, 10000);
    EXPECT_EQ(kept[0].points[0].observed_share, kept[0].points[0].share);

    const ObserverChartModels page = spy_chart_models(layers, presentation_berlin());
    EXPECT_EQ(page->at("share")->layers->size(), 1U);
    // Pointer equality, not just equal content: both metrics must use the one filtered set of
    // layers.
    EXPECT_EQ(page->at("share")->layers.get(), page->at("count")->layers.get());

    // Every archetype below 3%: no layers, points of total 0 that keep the real total.
    const std::vector<ObserverLayer> rare{layer(key(1), "A", {2, 0}, {100, 0}), layer(key(2), "B", {1, 0}, {100, 0})};
    const ObserverChartModelPtr share = spy_chart_models(rare, presentation_berlin())->at("share");
    EXPECT_TRUE(share->layers->empty());
    ASSERT_EQ(share->points.size(), 2U);
    EXPECT_EQ(share->points[0].total, 0);
    EXPECT_EQ(share->points[0].observed_total, 100);
    EXPECT_EQ(share->hover_cards.size(), 0U);
    // With no layers at all both metrics still get a model, so a lookup by name succeeds and finds
    // empty points.
    EXPECT_TRUE(spy_chart_models({}, presentation_berlin())->at("count")->points.empty());
}

TEST(ObserverChart, AxisMaxima) {
    struct Case {
        std::string metric;
        std::vector<ObserverLayer> layers;
        double line;
    };
    // One layer with one interval, so the highest value of the chart is just this count or its
    // share: 473 of 1000 is 47.3%, which the line axis rounds up to 60.
    const auto one = [](std::int64_t count, std::int64_t total) {
        return std::vector<ObserverLayer>{layer(key(1), "A", {count}, {total})};
    };
    const std::vector<Case> cases{
        {"share", one(473, 1000), 60},  {"share", one(95, 100), 100}, {"share", {}, 10},
        {"count", one(7, 10), 8},       {"count", one(0, 10), 1},     {"count", one(42, 100), 50},
    };
    for (const Case& c : cases) {
        const ObserverChartModelPtr model = build_observer_chart_model(shared(c.layers), c.metric, in_berlin());
        EXPECT_DOUBLE_EQ(model->line_maximum, c.line) << c.metric;
        // For shares these two maxima stay at 100 whatever the data, even without layers; only the
        // line axis adapts.
        if (c.metric == "share") {
            EXPECT_DOUBLE_EQ(model->basic_maximum, 100);
            EXPECT_DOUBLE_EQ(model->glass_maximum, 100);
        }
    }
    const ObserverChartModelPtr count = build_observer_chart_model(shared(one(42, 100)), "count", in_berlin());
    // For counts the two scales start from different figures: the basic one from the layer's count
    // of 42, giving 46.2, and the glass one from the interval's total of 100, giving 108.
    EXPECT_DOUBLE_EQ(count->basic_maximum, 42 * 1.1);
    EXPECT_DOUBLE_EQ(count->glass_maximum, 100 * 1.08);
    // An unknown metric is refused even when there are no layers to draw.
    expect_error<ValueError>([] { (void)build_observer_chart_model({}, "total"); }, UNSUPPORTED_CHART_METRIC);
}

TEST(ObserverChart, TooltipsOfSevenLayers) {
    std::vector<ObserverLayer> layers;
    // The counts 7 down to 1 add up to the total of 28, so the layers cover the whole first
    // interval. The second interval is empty for all of them.
    for (std::int64_t i = 0; i < 7; ++i) layers.push_back(layer(key(i + 1), "L" + std::to_string(i + 1), {7 - i, 0}, {28, 0}));
    const ObserverChartModelPtr model = build_observer_chart_model(shared(layers), "share", in_berlin());
    ASSERT_EQ(model->overview_tooltips.size(), 2U);
    // Five layers are named and the rest are folded into one line, which keeps the tooltip short:
    // seven layers leave "+2".
    EXPECT_EQ(model->overview_tooltips[0],
              "07 Mar 14:30\n28 observed opponents\nL1: 7 \u00b7 25.0%\nL2: 6 \u00b7 21.4%\nL3: 5 \u00b7 17.9%\n"
              "L4: 4 \u00b7 14.3%\nL5: 3 \u00b7 10.7%\n+2 other archetypes \u00b7 select one to focus");
    EXPECT_TRUE(model->overview_tooltips[1].ends_with("\nNo observations in this interval"));
    EXPECT_EQ(model->empty_focus_tooltips[0], "07 Mar 14:30\n28 observed opponents");
    EXPECT_EQ(model->focused_tooltips.at(key(3))[0], "07 Mar 14:30\n28 observed opponents\nL3: 5 \u00b7 17.9%");
    EXPECT_EQ(model->single_tooltips[0],
              "07 Mar 14:30\u201315:00\nOpponent field over time: 7 observations\n25.0% of 28 opponents in this interval");
    // The ranking holds layer indexes. The layers were built with falling counts, so here it
    // equals their own order.
    EXPECT_EQ(model->ranked, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(model->occupied, 1);
    EXPECT_DOUBLE_EQ(model->cumulative[0], 100.0);
    // The rate is 7 of 28. The empty second interval does not pull it down to 12.5%.
    EXPECT_EQ(model->legend_rates[0], "25.0%");
}

TEST(ObserverChart, HoverCards) {
    const ObserverLayers one = shared({layer(key(1), "Tempo Mage", {5}, {40})});
    const ObservationHoverModel card = build_observer_chart_model(one, "share", in_berlin())->hover_cards[0][0];
    EXPECT_EQ(card.name, "Tempo Mage");
    EXPECT_EQ(card.interval, "07 Mar \u00b7 14:30\u201315:00");
    EXPECT_EQ(card.value, "12.5% of field");
    EXPECT_EQ(card.count, "5 of 40 observations");
    EXPECT_EQ(card.card_class, "MAGE");

    ChartModelOptions observed = in_berlin();
    ObserverPoint window = point(AT, 5, 40);
    // When the real total of 55 exceeds the 40 that the chart shows, the card names both figures.
    window.observed_total = 55;
    observed.points = std::vector<ObserverPoint>{window};
    EXPECT_EQ(build_observer_chart_model(one, "share", observed)->hover_cards[0][0].count, "5 of 40 shown \u00b7 55 total");

    // Here the interval decides and not the layer, which still carries 5 of 40. A shown total of 0
    // with 12 real observations means that the filter removed everything, which must read
    // differently from an interval where nothing was recorded.
    ObserverPoint below = point(AT, 0, 0);
    below.observed_total = 12;
    observed.points = std::vector<ObserverPoint>{below};
    const ObservationHoverModel hidden = build_observer_chart_model(one, "share", observed)->hover_cards[0][0];
    EXPECT_EQ(hidden.name, "No opponents above 3%");
    EXPECT_EQ(hidden.value, "\u2014");
    EXPECT_EQ(hidden.count, "All observations are below the chart threshold");

    const ObservationHoverModel nothing =
        build_observer_chart_model(shared({layer(key(1), "Tempo Mage", {0}, {0})}), "share", in_berlin())->hover_cards[0][0];
    EXPECT_EQ(nothing.name, "No observations");
    EXPECT_EQ(nothing.count, "No recorded opponents in this interval");

    // The card can also be built without a chart model. With no `observed_total` on the points it
    // falls back to the plain wording.
    const ObservationHoverModel alone = observation_hover_model("Tempo Mage", point(AT, 5, 40), point(AT, 5, 40), "MAGE", presentation_berlin());
    EXPECT_EQ(alone.count, "5 of 40 observations");
    EXPECT_EQ(alone.interval, "07 Mar \u00b7 14:30\u201315:00");
    EXPECT_EQ(observation_hover_model("Tempo Mage", point(AT, 0, 0), point(AT, 0, 0), {}, presentation_berlin()).name, "No observations");
}

TEST(ObserverChart, StampsFooterAndLegendRates) {
    std::vector<std::int64_t> counts;
    std::vector<std::int64_t> totals;
    // Twenty intervals hold 1 of 8 and the last eight are empty. The footer therefore reads 20/28,
    // while the legend rate stays at 12.5%, since empty intervals do not count.
    for (int w = 0; w < 28; ++w) {
        counts.push_back(w < 20 ? 1 : 0);
        totals.push_back(w < 20 ? 8 : 0);
    }
    const ObserverChartModelPtr model =
        build_observer_chart_model(shared({layer(key(1), "A", counts, totals)}), "count", in_berlin());
    EXPECT_EQ(model->stamps[0], "07 Mar 14:30");
    EXPECT_EQ(model->line_stamps[0], "07 Mar\n14:30");
    EXPECT_EQ(model->footer, "20/28 intervals observed \u00b7 most frequent archetypes at the base");
    EXPECT_EQ(model->legend_rates[0], "12.5%");
    // Without any observation there is no rate to give, so the legend shows a dash and not 0%.
    EXPECT_EQ(build_observer_chart_model(shared({layer(key(1), "A", {0}, {0})}), "count", in_berlin())->legend_rates[0],
              "\u2014");

    ChartModelOptions switch_day = in_berlin();
    // There are no layers here, so the stamps must come from these points. They lie on either side
    // of the change to summer time.
    switch_day.points = std::vector<ObserverPoint>{point(1774744200, 1, 1), point(1774747800, 1, 1)};
    const ObserverChartModelPtr summer = build_observer_chart_model(shared({}), "share", switch_day);
    EXPECT_EQ(summer->stamps, (std::vector<std::string>{"29 Mar 01:30", "29 Mar 03:30"}));
}

}  // namespace
}  // namespace lorvane::observer
