/*
 * Checks the text models that the collection view shows: usage popularity, one card's inspector
 * and tile, filter options, paging, the account summary, filter chips and small text helpers. The
 * popularity tests build a small report, pass it through validated_popularity_report and hand the
 * result to card_popularity_models with a card whose indexId picks a position in the report's
 * arrays. The card tests combine a card, its copy counts, a value estimate and a deck grade into
 * one model. Expected strings are compared character for character, so a change of wording, colour
 * or spacing in the models fails here.
 */
#include "cards/collection/collection_view_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/value.h"
#include "cards/real_card_data.h"

namespace lorvane::cards {
namespace {

// The instant is 15:00 UTC, so an expected text that reads 17:00 also proves that the zone
// argument was applied.
constexpr std::int64_t PUBLISHED_AT = 1772722800;  // 2026-03-05 17:00 in Bucharest
// Five days of 86400 seconds earlier falls on 28 February, because February 2026 has 28 days. The
// expansion test relies on that date in its period text.
constexpr std::int64_t EXPANSION_AT = PUBLISHED_AT - 5 * 86400;
constexpr const char* ZONE = "Europe/Bucharest";

// Builds a list Value from plain integers, which keeps the per-position arrays below readable.
// Index i of such a list belongs to the card whose indexId is i.
Value ints(std::initializer_list<std::int64_t> values) {
    Value::Items items;
    for (const std::int64_t v : values) items.emplace_back(v);
    return Value::list(std::move(items));
}

// Two cohorts over three positions: position 0 matters in both (categories 2
// and 1), position 1 is rarely played, position 2 situational or rare.
Value cohorts() {
    // The derived arrays must stay in step with their parts: counts is own_copies plus
    // observed_copies and presence is own_presence plus observed_presence. At position 0 of the
    // first cohort that gives 8 + 3 = 11 copies and 5 + 2 = 7 appearances. Shares divide presence
    // by both report totals, so 7 / (10 + 4) becomes the 50.0% expected below, and 600 / 1000
    // becomes 60.0%.
    return Value::map({
        {"bronze_platinum", Value::map({{"own_copies", ints({8, 0, 1})},
                                        {"observed_copies", ints({3, 0, 0})},
                                        {"own_presence", ints({5, 0, 1})},
                                        {"observed_presence", ints({2, 0, 0})},
                                        {"own_reports", 10},
                                        {"observed_reports", 4},
                                        {"counts", ints({11, 0, 1})},
                                        {"presence", ints({7, 0, 1})},
                                        {"categories", ints({2, 4, 3})}})},
        {"diamond_legend", Value::map({{"own_copies", ints({1200, 0, 0})},
                                       {"observed_copies", ints({0, 0, 0})},
                                       {"own_presence", ints({600, 0, 0})},
                                       {"observed_presence", ints({0, 0, 0})},
                                       {"own_reports", 1000},
                                       {"observed_reports", 0},
                                       {"counts", ints({1200, 0, 0})},
                                       {"presence", ints({600, 0, 0})},
                                       {"categories", ints({1, 4, 4})}})},
    });
}

// Builds a report for the same universe, hash and card count that registry_with declares. The
// three-day window sits at the top level in both forms; with_expansion adds the start time and a
// windows map that repeats it beside the longer window. Both windows reuse the same cohorts, so
// their shares come out equal.
Value report(bool with_expansion) {
    std::vector<Value::Entry> entries{
        {"schema_version", 1},
        {"type", "card-popularity"},
        {"version", 3},
        {"universe_id", 5},
        {"collection_hash", "hash-5"},
        {"card_count", 3},
        {"published_at", PUBLISHED_AT},
        {"window_start", PUBLISHED_AT - 259200},
        {"window_end", PUBLISHED_AT},
        {"window_seconds", 259200},
        {"cohorts", cohorts()},
        {"unknown_rank_reports", 0},
    };
    // The start time and the windows map are added together, so the fixture never has one without
    // the other. The expansion window lasts 5 * 86400 = 432000 seconds, matching its start and
    // end.
    if (with_expansion) {
        entries.emplace_back("expansion_started_at", EXPANSION_AT);
        entries.emplace_back(
            "windows",
            Value::map({{"last_3_days", Value::map({{"window_start", PUBLISHED_AT - 259200},
                                                    {"window_end", PUBLISHED_AT},
                                                    {"window_seconds", 259200},
                                                    {"cohorts", cohorts()},
                                                    {"unknown_rank_reports", 0}})},
                        {"expansion", Value::map({{"window_start", EXPANSION_AT},
                                                  {"window_end", PUBLISHED_AT},
                                                  {"window_seconds", PUBLISHED_AT - EXPANSION_AT},
                                                  {"cohorts", cohorts()},
                                                  {"unknown_rank_reports", 0}})}}));
    }
    return Value::map(std::move(entries));
}

// Wraps a report in a registry whose identity fields equal those inside the report. Change one
// side and the other must follow, or the tests no longer start from a matching pair.
Value registry_with(const Value& popularity) {
    return Value::map({{"universe_id", 5}, {"collection_hash", "hash-5"}, {"card_count", 3},
                       {"card_popularity", popularity}});
}

// The index serves as id suffix, name suffix and indexId, so a test can name the position it
// wants. Neither cardClass nor type is set, which lets the card tests see the wording used when
// they are absent.
Value card_at(std::int64_t index, const char* set = "TITANS", const char* rarity = "RARE") {
    return Value::map({{"id", "POS_" + std::to_string(index)}, {"name", "Card " + std::to_string(index)},
                       {"set", set}, {"rarity", rarity}, {"indexId", index}, {"collectible", true}});
}

// Diamond and signature stay at zero, so the quality captions in these tests can only mention
// normal and golden copies.
Value collection_view_models_counts(std::int64_t normal, std::int64_t golden = 0) {
    return Value::map({{"normal", normal}, {"golden", golden}, {"diamond", 0}, {"signature", 0}});
}

// Covers a report that has only its top-level window: it must still yield a last_3_days model,
// with the expansion side left blank. The same validated report then serves the craftable, Core
// and out-of-range cards.
TEST(CollectionPopularity, ModelsOfAReportWithoutWindows) {
    const Value validated = validated_popularity_report(registry_with(report(false)));
    ASSERT_FALSE(validated.is_null());
    // The report is the same as above, but this registry lacks the universe, hash and card count,
    // and validation gives null. A well-formed report is not enough without a registry that
    // identifies the same collection.
    EXPECT_TRUE(validated_popularity_report(Value::map({{"card_popularity", report(false)}})).is_null());

    const PopularityModels models = card_popularity_models(validated, card_at(0), ZONE);
    ASSERT_EQ(models.size(), 1U);
    // The reference points at a model reached through the map, so models is kept in a local that
    // lives until the end of the test.
    const CardPopularityModel& recent = *models.at("last_3_days");
    // A lower number means stronger usage. Position 0 has category 2 in one cohort and 1 in the
    // other, so the card takes 1.
    EXPECT_EQ(recent.category, 1);
    EXPECT_EQ(recent.title, "Extremely popular");
    EXPECT_EQ(recent.title_style, "color:#f2b65b;font-size:15px;font-weight:600;");
    EXPECT_EQ(recent.advice, "Widespread play. Keep an eye on balance updates.");
    EXPECT_FALSE(recent.has_expansion);
    EXPECT_EQ(recent.period, "Last 3 days \u00b7 updated 05 Mar 17:00");
    // The expansion column is present even without such a window and shows a dash in each row. The
    // whole table is compared, so the order of the rank groups is fixed too.
    EXPECT_EQ(recent.atlas_table,
              "<table width='100%' cellspacing='3' style='font-size:11px;color:#dac89e'>"
              "<tr><td></td><td>3 days</td><td>Expansion</td></tr>"
              "<tr><td>Bronze\u2013Platinum</td><td style='color:#f4e6c5'>50.0%</td>"
              "<td style='color:#f4e6c5'>\u2014</td></tr>"
              "<tr><td>Diamond\u2013Legend</td><td style='color:#f4e6c5'>60.0%</td>"
              "<td style='color:#f4e6c5'>\u2014</td></tr></table>");
    // Each rank group is described by its own category, not by the card's combined one: Bronze to
    // Platinum says Important for its 2 although the title above reports category 1. The 11 copies
    // come from counts.
    EXPECT_EQ(recent.rank_texts[0],
              "<span style='color:#b9c8d7'>Bronze\u2013Platinum</span><br><span style='color:#72d4bc'>Important "
              "\u00b7 keep it</span> <span style='color:#8c9faf'>\u00b7 11 copies</span>");
    // Index 1 is the Diamond to Legend group. Own and observed copies are given separately, while
    // the second sentence uses the combined presence and report totals, here 600 of 1000 + 0.
    EXPECT_EQ(recent.rank_tooltips[1],
              "1,200 copies in original decks + 0 seen on opponents.\n600 of 1,000 reports / observations contain "
              "this card.");
    EXPECT_EQ(recent.tooltip,
              "The stronger category across both rank groups is shown above. Opponent counts include only original "
              "cards actually observed.\nVery high usage: watch balance updates. Popularity does not predict a nerf.");

    // Category 4: a craftable card is a candidate, a Core card cannot be disenchanted.
    const auto craftable = card_popularity_models(validated, card_at(1), ZONE).at("last_3_days");
    EXPECT_EQ(craftable->advice, "Very low current usage. A candidate to disenchant first.");
    EXPECT_NE(craftable->tooltip.find("\nA candidate to disenchant based on current usage."), std::string::npos);
    const auto core = card_popularity_models(validated, card_at(1, "CORE"), ZONE).at("last_3_days");
    EXPECT_EQ(core->advice, "Very low current usage. This card cannot be disenchanted.");
    // Takes the text after the last newline, so the check covers the closing sentence alone and
    // doesn't depend on the lines before it.
    EXPECT_EQ(core->tooltip.substr(core->tooltip.rfind('\n') + 1),
              "This card may be uncraftable; a usage category does not unlock disenchanting.");
    EXPECT_EQ(core->title, "Rarely played");

    // Outside the report, without a report, or a malformed one: no models.
    EXPECT_TRUE(card_popularity_models(validated, card_at(3), ZONE).empty());
    EXPECT_TRUE(card_popularity_models(Value(), card_at(0), ZONE).empty());
    EXPECT_TRUE(card_popularity_models(Value::map({{"card_count", 3}}), card_at(0), ZONE).empty());
    // The index must be a number: the text "0" gives no model, although position 0 exists in the
    // report.
    EXPECT_TRUE(card_popularity_models(validated, Value::map({{"indexId", "0"}}), ZONE).empty());
}

// With both windows in the report there are two models, and has_expansion is true in each of them,
// not just in the expansion one.
TEST(CollectionPopularity, ExpansionWindow) {
    const Value validated = validated_popularity_report(registry_with(report(true)));
    ASSERT_FALSE(validated.is_null());
    const PopularityModels models = card_popularity_models(validated, card_at(2), ZONE);
    ASSERT_EQ(models.size(), 2U);
    const CardPopularityModel& expansion = *models.at("expansion");
    EXPECT_TRUE(expansion.has_expansion);
    EXPECT_TRUE(models.at("last_3_days")->has_expansion);
    // Position 2 has categories 3 and 4, and the stronger 3 is kept. Position 0 would give 1, so
    // the result also shows that indexId selects the column.
    EXPECT_EQ(expansion.category, 3);
    EXPECT_EQ(expansion.period, "Since 28 Feb \u00b7 updated 05 Mar 17:00");
    // One appearance in 10 + 4 reports is 7.14%, shown as 7.1%. Both columns agree because both
    // windows share the same cohort data.
    EXPECT_NE(expansion.atlas_table.find("<td>Bronze\u2013Platinum</td><td style='color:#f4e6c5'>7.1%</td>"
                                         "<td style='color:#f4e6c5'>7.1%</td>"),
              std::string::npos);
}

// Shorthand for an estimate of a card with resolved ownership. It repeats owned in the fifth field
// and ends with true, whereas the inexact value built by hand below has 0 and false in those
// places.
CardCollectionValue known_value(std::int64_t owned, std::int64_t dust = 0, std::int64_t extras = 0,
                                std::int64_t craft = 0) {
    return CardCollectionValue{owned, dust, extras, craft, owned, 0, false, true};
}

// Follows the ownership captions through three states: unresolved, known with no copies, and a
// Legendary with more copies than are kept.
TEST(CollectionCardModelTest, OwnershipCaptionsAndMetrics) {
    const Value grade = Value::map({{"grade", "useful"},
                                    {"reason", "Found in 1 confirmed and 0 provisional deck lists; 10% of available "
                                               "lists for this class."},
                                    {"decks", Value::list({"Deck <One>"})},
                                    {"published", 1},
                                    {"provisional", 0}});

    // Inexact, with one row of evidence.
    CardCollectionValue unsure{1, 0, 0, 0, 0, 0, false, false};
    const auto inexact = collection_card_model(card_at(0), collection_view_models_counts(1), unsure, Value::map({}));
    // With unresolved ownership the one copy seen is only a lower bound, hence the
    // greater-or-equal sign in place of a plain number.
    EXPECT_EQ(inexact->inspector->copy_metrics["owned"], Value("Owned\n\u22651"));
    EXPECT_EQ(inexact->inspector->tooltips["owned"], Value("Normal \u00d71 \u00b7 partial evidence"));
    // Each metric is a label, a newline and a value. Cutting at the newline tests the value alone:
    // what depends on the exact number of copies must be a dash, because a zero would read as a
    // known result.
    for (const char* key : {"keep", "extra", "dust"}) {
        const std::string text = inexact->inspector->copy_metrics[key].as_string();
        EXPECT_EQ(text.substr(text.find('\n') + 1), "\u2014") << key;
    }
    for (const char* key : {"value", "extras", "craft"}) {
        const std::string text = inexact->inspector->estimate_metrics[key].as_string();
        EXPECT_EQ(text.substr(text.find('\n') + 1), "\u2014") << key;
    }
    EXPECT_EQ(inexact->inspector->texts["atlas_lock"], Value("Ownership unresolved"));
    // An empty grade map means that there is no deck evidence yet, which is worded differently
    // from a card graded as unimportant.
    EXPECT_EQ(inexact->inspector->texts["importance"], Value("Awaiting deck data"));
    EXPECT_NE(inexact->tile_tooltips.find("Collection data incomplete; no disenchant suggestion. Card ID: POS_0"),
              std::string::npos);

    // Known, without copies.
    const auto none = collection_card_model(card_at(0), collection_view_models_counts(0), known_value(0, 0, 0, 200), grade);
    // Zero copies with known ownership is a real answer, so the captions say Not owned and Keep 0
    // where the inexact card showed a bound and dashes.
    EXPECT_EQ(none->inspector->tooltips["owned"], Value("Not owned"));
    EXPECT_EQ(none->inspector->texts["quality"], Value("NOT OWNED"));
    EXPECT_EQ(none->inspector->copy_metrics["keep"], Value("Keep\n0"));
    EXPECT_EQ(none->inspector->texts["importance"], Value("Useful \u00b7 1 deck lists"));
    // The tooltip is the grade's reason followed by the deck names on the next line. The angle
    // brackets in the name come through unchanged.
    EXPECT_EQ(none->inspector->tooltips["importance"],
              Value("Found in 1 confirmed and 0 provisional deck lists; 10% of available lists for this class.\nDeck "
                    "<One>"));
    EXPECT_EQ(none->inspector->tooltips["details"], Value("All copies: 0 dust \u00b7 To craft: 200 dust"));

    // A Legendary with three copies.
    Value legendary = card_at(0, "TITANS", "LEGENDARY");
    const auto three = collection_card_model(legendary, collection_view_models_counts(2, 1), known_value(3, 2400, 2000), grade);
    // A Legendary is kept once, so owning 2 normal and 1 golden leaves 3 - 1 = 2 extra copies. The
    // dust figures are the ones passed in through known_value: 2,000 for the extras and 2,400 for
    // all copies.
    EXPECT_EQ(three->inspector->copy_metrics["keep"], Value("Keep\n1"));
    EXPECT_EQ(three->inspector->copy_metrics["extra"], Value("Extra copies\n2"));
    EXPECT_EQ(three->inspector->copy_metrics["dust"], Value("Dust value\n2,000"));
    EXPECT_EQ(three->inspector->estimate_metrics["value"], Value("All copies\n2,400"));
    // The tile state carries the extra copies as a number, while the inspector metric above holds
    // the same 2 inside a caption.
    EXPECT_EQ(three->tile_state["extra_copies"], Value(2));
    EXPECT_EQ(three->inspector->texts["quality"], Value("NORMAL \u00d72 \u00b7 GOLDEN \u00d71"));
    EXPECT_EQ(three->inspector->texts["atlas_lock"], Value("Extra copies \u00b7 2,000 dust"));
    // The card has no class and no type, and the line then reads Neutral and Card.
    EXPECT_EQ(three->inspector->texts["meta"], Value("Neutral  \u00b7  Legendary Card  \u00b7  TITANS"));
    EXPECT_TRUE(three->popularity.empty());
}

TEST(CollectionCardModelTest, TooltipDetailsAndClassStyling) {
    // The set and name contain angle brackets on purpose, and the set isn't a known code, so its
    // displayed name is derived from the raw text. This shows which outputs escape markup and
    // which keep the text as it is.
    const Value card = Value::map({{"id", "DK_1"},
                                   {"name", "Frost <Rune>"},
                                   {"cardClass", "DEATHKNIGHT"},
                                   {"set", "<b>X</b>"},
                                   {"rarity", "EPIC"},
                                   {"type", "MINION"},
                                   {"cost", 3},
                                   {"races", Value::list({"UNDEAD", "DRAGON"})},
                                   {"text", "<b>Taunt</b>"},
                                   {"mechanics", Value::list({"TAUNT"})},
                                   {"indexId", 0}});
    const auto model = collection_card_model(card, collection_view_models_counts(1), known_value(1, 100), Value::map({}));
    const std::string details = model->inspector->texts["details"].as_string();
    // The details text is markup, so the set name must arrive as entities. The letters are
    // capitalised while the entity names stay lower case, which means that escaping comes after
    // the case change; the other order would alter the entities.
    EXPECT_NE(details.find("Set<br><span style='color:#f1dfb9'>&lt;B&gt;X&lt;/B&gt;</span>"), std::string::npos);
    EXPECT_EQ(details.find("<b>X"), std::string::npos);
    EXPECT_NE(details.find("Tribe<br><span style='color:#f1dfb9'>UNDEAD, DRAGON</span>"), std::string::npos);
    EXPECT_NE(details.find("Mana<br><span style='color:#f1dfb9'>3</span>"), std::string::npos);
    // This tooltip carries the same set name with its brackets intact, unlike the details text.
    // The races and mechanics don't appear in it.
    EXPECT_EQ(model->tile_tooltips, "Death Knight \u2022 <B>X</B>\n3 mana \u2022 Minion\nOwned: 1 \u2022 Disenchant "
                                    "value: 100 dust\nCard ID: DK_1\n");
    // The preview is the card text without its tags, a blank line, then the mechanics as given.
    EXPECT_EQ(model->inspector->tooltips["preview"], Value("Taunt\n\nTAUNT"));
    EXPECT_EQ(model->title, "Frost <Rune>");
    EXPECT_EQ(model->inspector->class_key, "DEATHKNIGHT");
    EXPECT_EQ(model->inspector->class_icon, Value("death-knight.png"));
    EXPECT_EQ(model->inspector->class_initial, "D");
    EXPECT_EQ(model->inspector->class_color, "#70d0df");
    // One owned copy with an extras value of 0 still gets the extra copies caption, with 0 dust,
    // and not a message that the card is locked.
    EXPECT_EQ(model->inspector->texts["atlas_lock"], Value("Extra copies \u00b7 0 dust"));

    // The class is spelled with an underscore here. The key drops it, so both spellings reach the
    // same class colour.
    const auto core = collection_card_model(Value::map({{"id", "C"}, {"set", "CORE"}, {"cardClass", "DEMON_HUNTER"}}),
                                            Value::map({}), known_value(0), Value::map({}));
    EXPECT_EQ(core->inspector->texts["atlas_lock"], Value("Cannot be disenchanted \u00b7 Core"));
    EXPECT_EQ(core->inspector->class_key, "DEMONHUNTER");
    EXPECT_EQ(core->inspector->class_color, "#9ad45a");
    // An unknown class must not fail: the icon is null and a neutral colour is used. The card also
    // has no name, which brings up the fallback title.
    const auto odd = collection_card_model(Value::map({{"id", "O"}, {"cardClass", "BARD"}}), Value::map({}),
                                           known_value(0), Value::map({}));
    EXPECT_TRUE(odd->inspector->class_icon.is_null());
    EXPECT_EQ(odd->inspector->class_color, "#c8bda9");
    EXPECT_EQ(odd->title, "Unknown card");
}

TEST(CollectionFilterOptionsTest, LabelsIconsAndOrder) {
    const Value facets = Value::map({
        {"cardClass", Value::list({"DEATHKNIGHT", "DEMONHUNTER", "HUNTER", "NEUTRAL"})},
        {"set", Value::list({"THE_LOST_CITY"})},
        {"cost", Value::list({1, "10+", "7+"})},
    });
    const FilterOptions options = collection_filter_options(facets);
    // Only three facets are supplied, yet ten groups come back in fixed positions. The checks
    // below index by position, so inserting a group shifts them.
    ASSERT_EQ(options.size(), 10U);
    EXPECT_EQ(options[0].first, "cardClass");
    // Each group starts with an entry whose value is null, meaning no restriction. Neutral is a
    // real choice with its own value but has no icon file.
    EXPECT_EQ(options[0].second,
              (std::vector<CollectionFilterOption>{{"All classes", Value(), Value()},
                                                   {"Death Knight", Value("DEATHKNIGHT"), Value("death-knight.png")},
                                                   {"Demon Hunter", Value("DEMONHUNTER"), Value("demon-hunter.png")},
                                                   {"Hunter", Value("HUNTER"), Value("hunter.png")},
                                                   {"Neutral", Value("NEUTRAL"), Value()}}));
    EXPECT_EQ(options[2].second.at(1).label, "The Lost City of Un'Goro");
    EXPECT_EQ(options[4].first, "cost");
    EXPECT_EQ(options[4].second.at(0).label, "Any mana");
    // Values keep the order of the facet list after the leading entry: index 1 is the cost 1 and
    // index 2 is 10+. A numeric sort would have put 7+ here.
    EXPECT_EQ(options[4].second.at(2).label, "10+");
    // No mechanics were supplied, so the group is kept with just its unrestricted entry.
    EXPECT_EQ(options[9].second, (std::vector<CollectionFilterOption>{{"All mechanics", Value(), Value()}}));
    ASSERT_EQ(CLASS_ICON_FILES.size(), 11U);
    EXPECT_EQ(CLASS_ICON_FILES.front().first, "DEATHKNIGHT");
    EXPECT_EQ(CLASS_ICON_FILES.back().second, "warrior.png");
}

TEST(CollectionPageModelTest, ClampsTheRequestedPage) {
    Value::Items cards;
    std::vector<CardCollectionValue> values;
    // With 40 cards a page, 81 cards make two full pages and one card over, the smallest case that
    // needs a third page. Cards and values are filled in the same pass to keep the lists the same
    // length.
    for (int i = 0; i < 81; ++i) {
        cards.push_back(card_at(i));
        values.push_back(known_value(0));
    }
    const auto presentation =
        build_collection_presentation(cards, Value::map({}), values, Value::map({}), Value::map({}), Value::map({}));
    // Pages count from 0 inside the model and from 1 in the label. The requested 5 is clamped to
    // 2, which starts at card 2 * 40 = 80 and so holds POS_80 alone.
    const auto page = collection_page_model(*presentation, cards, 5, 40);
    EXPECT_EQ(page->page, 2);
    EXPECT_EQ(page->pages, 3);
    EXPECT_EQ(page->page_label, "PAGE 3  /  3");
    EXPECT_EQ(page->showing, "Showing 1 of 81 cards");
    EXPECT_TRUE(page->previous_enabled);
    EXPECT_FALSE(page->next_enabled);
    ASSERT_EQ(page->cards.size(), 1U);
    EXPECT_EQ(page->cards[0]->card_id, "POS_80");
    // A negative request is clamped to the first page, where only the next button is enabled.
    const auto first = collection_page_model(*presentation, cards, -1, 40);
    EXPECT_EQ(first->page, 0);
    EXPECT_FALSE(first->previous_enabled);
    EXPECT_TRUE(first->next_enabled);
}

// Gives fixed dust and copy figures so that each test varies only ownership. They are large enough
// to need thousands separators, which the expected texts check.
Value summary(bool known, std::int64_t owned, std::int64_t count, std::int64_t unresolved = 0) {
    return Value::map({{"known", known},           {"standard_count", count},  {"standard_owned", owned},
                       {"ownership_unresolved", unresolved}, {"tier3_dust", 12345}, {"tier3_copies", 7},
                       {"extras", 1600},           {"combined", 13000},        {"filtered_count", 2},
                       {"filtered_dust", 1234567}, {"filtered_copies", 3},     {"filtered_unknown", 0}});
}

TEST(CollectionSummaryModelTest, MetricsTextsAndStatus) {
    const auto empty = collection_summary_model(summary(true, 2, 3), Value::map({}), Value(), 2, 0, "Standard");
    EXPECT_EQ(empty->texts["progress"], Value("66.7%"));
    // The progress value is in thousandths: 2 / 3 rounds to 667, in line with the 66.7% text.
    EXPECT_EQ(empty->progress, 667);
    EXPECT_FALSE(empty->public_status.has_value());
    EXPECT_FALSE(empty->hero_tooltip.has_value());
    // The null dust argument appears as a dash, not as 0. The garbage metric takes its number from
    // tier3_dust.
    EXPECT_EQ(empty->metrics, Value::map({{"dust", "\u2014"}, {"owned", "2 / 3"}, {"garbage", "12,345"},
                                          {"extras", "1,600"}}));
    EXPECT_EQ(empty->texts["summary"], Value("2 cards \u00b7 \u2248 1,234,567 dust"));
    EXPECT_EQ(empty->texts["tier3"], Value("Tier III cards \u2192 \u2248 12,345 dust"));
    EXPECT_EQ(empty->texts["filtered"],
              Value("Disenchant filtered cards: \u2248 1,234,567 dust \u00b7 3 copies \u00b7 all pages"));
    const std::string tooltip = empty->tooltips["summary"].as_string();
    EXPECT_EQ(tooltip.substr(0, tooltip.find('\n')),
              "2 shown  \u00b7  Standard  \u00b7  account snapshot  \u00b7  0 artworks ready  \u00b7  Bundled "
              "universe  \u00b7  patch \u2014  \u00b7  hash \u2014");

    const auto& real = test_support::real_registry();
    const auto published =
        collection_summary_model(summary(true, 7000, 7898, 12), real, Value(12100), 40, 1200, "Wild");
    EXPECT_EQ(published->public_status, "PUBLIC \u00b7 U240397 \u00b7 35.2");
    EXPECT_EQ(published->hero_tooltip,
              "Public card mapping \u00b7 " + real["collection_hash"].as_string().substr(0, 12) + "\u2026");
    // Twelve unresolved cards turn the owned count into a lower bound, and the metric tooltip
    // explains why. With 0 unresolved, the first case shows a bare 2 / 3.
    EXPECT_EQ(published->metrics["owned"], Value("\u22657,000 / 7,898"));
    EXPECT_EQ(published->metrics["dust"], Value("12,100"));
    EXPECT_EQ(published->metric_tooltips["owned"],
              Value("12 card identities have unresolved ownership. The count shows confirmed copies only."));

    // The summary still holds dust figures, but known is false, so they must not be shown. The
    // total of 3 stays visible because it doesn't depend on what the account owns.
    const auto unsynced = collection_summary_model(summary(false, 0, 3), Value::map({}), Value(), 3, 0, "Wild");
    EXPECT_EQ(unsynced->metrics["owned"], Value("\u2014 / 3"));
    EXPECT_EQ(unsynced->metrics["garbage"], Value("\u2014"));
    EXPECT_EQ(unsynced->texts["summary"], Value("3 cards \u00b7 Wild"));
    EXPECT_EQ(unsynced->texts["tier3"], Value("Tier III cards \u00b7 Sync collection"));
    EXPECT_EQ(unsynced->texts["filtered"], Value("Sync collection to estimate dust for the filtered cards."));
}

TEST(CollectionChipsAndSync, ChipsForSetControlsAndTheSearch) {
    const std::vector<FilterControl> controls{
        {"format", Value("standard"), "Standard"},
        {"rarity", Value("all"), "All rarities"},
        {"set", Value(), "All sets"},
    };
    // A control makes a chip only when it restricts something: the value "all" and null are both
    // skipped. The search chip comes last, and the cross belongs to the label but not to the
    // tooltip.
    EXPECT_EQ(collection_filter_chips(controls, "dragon"),
              (std::vector<CollectionFilterChip>{{"format", "Standard  \u00d7", "Remove Standard"},
                                                 {"search", "Search: dragon  \u00d7", "Remove Search: dragon"}}));
    EXPECT_TRUE(collection_filter_chips({{"format", Value("all"), "All"}}, "").empty());

    EXPECT_EQ(collection_sync_model(Value("EU"), Value("2026-04-23T08:43:35Z")),
              (std::pair<std::string, std::string>{"EU \u00b7 saved locally",
                                                   "Collection snapshot: 2026-04-23T08:43:35Z"}));
    // A region without a snapshot time counts as not synced, so the region is left out of the
    // text.
    EXPECT_EQ(collection_sync_model(Value("EU"), Value()),
              (std::pair<std::string, std::string>{"Collection not synced",
                                                   "Sync from Hearthstone to read your collection."}));
}

TEST(CollectionTexts, StripTagsAndPlain) {
    const Value* at_042 = nullptr;
    for (const Value& card : test_support::real_cards().items()) {
        if (card["id"] == Value("AT_042")) at_042 = &card;
    }
    // Stops here if the fixture has no such card, because the next line dereferences the pointer.
    ASSERT_NE(at_042, nullptr);
    EXPECT_EQ(strip_tags((*at_042)["text"]), "Choose One - Transform\ninto a 2/1 with Charge;\nor a 3/2 with Stealth.");
    // The empty pair of angle brackets is kept because it isn't a tag. Real tags and the [x]
    // marker go, and the outer spaces are trimmed.
    EXPECT_EQ(strip_tags(Value("  a <> b <i>c</i> [x]")), "a <> b c");
    EXPECT_EQ(plain(Value()), "");
    // Lists are joined with a comma and a space, and numbers inside them are written as text. Null
    // gives an empty string.
    EXPECT_EQ(plain(Value::list({"A", 2})), "A, 2");
    EXPECT_EQ(plain(Value(7)), "7");

    // The placeholder shown when no card is available uses the same label, newline and value
    // layout as a real inspector, with dashes for the values.
    EXPECT_EQ(EMPTY_COLLECTION->texts["quality"], Value("THE VAULT IS QUIET"));
    EXPECT_EQ(EMPTY_COLLECTION->estimate_metrics["craft"], Value("TO CRAFT\n\u2014"));
    EXPECT_EQ(EMPTY_COLLECTION->copy_metrics["extra"], Value("Extra copies\n\u2014"));
}

}  // namespace
}  // namespace lorvane::cards
