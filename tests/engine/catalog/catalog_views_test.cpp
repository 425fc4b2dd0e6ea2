// The catalog book's view models over an edition of the real registry, and
// over small hand-made editions for changes, repairs and variants.
#include "engine/catalog/catalog_views.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_codes.h"
#include "engine/catalog/edition_test_kit.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::engine {
namespace {

using namespace test_kit;

// The edition is built on the first call and then shared by every test in this binary that asks
// for it, so tests derive changed copies through with_members or thaw and leave this one as it is.
const Value& views_real_edition() {
    static const Value edition = edition_from_registry(real_edition_registry(), real_decks_source());
    return edition;
}

// Returns a reference into the shared edition. Entries with an empty card list are passed over,
// because the callers need cards to count and encode. With no match the result is a static empty
// Value, which keeps the reference valid; callers check is_map() before they read it.
const Value& views_first_entry(std::string_view cls) {
    for (const Value& entry : views_real_edition()["entries"].items()) {
        if (entry["cls"].as_string() == cls && entry["cards"].size() > 0) return entry;
    }
    static const Value none;
    return none;
}

// The 64-bit start value sets the type in which std::accumulate adds, so the sum does not run in
// int.
std::int64_t views_total(const ManaCounts& counts) { return std::accumulate(counts.begin(), counts.end(), std::int64_t{0}); }

// The row has no dbf_id and no rarity, so whatever a view shows of those has to come from the
// metadata passed to it.
Value views_card(const std::string& id, const std::string& name, int cost, int copies) {
    return Value::map({{"card_id", id}, {"name", name}, {"cost", cost}, {"copies", copies}});
}

// The class is fixed to MAGE, so tests for another class build their entry by hand.
Value views_entry(const std::string& key, const std::string& name, Value::Items cards,
                  const std::string& kind = "active") {
    return Value::map({{"key", key}, {"name", name}, {"cls", "MAGE"}, {"cards", Value::list(std::move(cards))},
                       {"kind", kind}});
}

// The version is a Value and not an int, since editions may also carry text, null or other odd
// versions.
Value views_edition(Value version, Value::Items entries) {
    return Value::map({{"version", std::move(version)}, {"entries", Value::list(std::move(entries))}});
}

// The suffix follows the last digit, except that 11 to 13 take "th" even after a hundred: 21 and
// 121 end in "st", 11 and 111 in "th". Text that reads as a number counts as one, so "22" gives
// "22nd edition", while "abc", null and a list fall back to the local label.
TEST(CatalogViews, EditionLabelsReadTheirOrdinal) {
    const std::vector<std::pair<Value, std::string>> cases{
        {1, "1st edition"},     {2, "2nd edition"},     {3, "3rd edition"},     {4, "4th edition"},
        {11, "11th edition"},   {12, "12th edition"},   {13, "13th edition"},   {21, "21st edition"},
        {110, "110th edition"}, {111, "111th edition"}, {112, "112th edition"}, {120, "120th edition"},
        {121, "121st edition"}, {"abc", "Local edition"}, {"22", "22nd edition"}, {Value(), "Local edition"},
        {Value::list({1}), "Local edition"},
    };
    // The version is printed on failure because several cases share the label "Local edition",
    // which would not tell them apart.
    for (const auto& [version, label] : cases) EXPECT_EQ(edition_label(version), label) << text_form(version);
}

TEST(CatalogViews, ClassPagesAndVolumes) {
    const Value& edition = views_real_edition();
    const CatalogClassModel rogue = catalog_class_model(edition, "archetypes", "ROGUE");
    ASSERT_GT(rogue.entries.size(), 0U);
    EXPECT_EQ(rogue.heading, "ARCHETYPES \u00b7 " + std::to_string(rogue.entries.size()));
    EXPECT_EQ(rogue.captions.size(), rogue.entries.size());
    for (const Value& entry : rogue.entries.items()) EXPECT_EQ(entry["cls"], Value("ROGUE"));
    EXPECT_NE(std::find(rogue.available.begin(), rogue.available.end(), "ROGUE"), rogue.available.end());
    // No extended lists attached yet: an empty volume, whatever the class.
    const CatalogClassModel extended = catalog_class_model(edition, "extended", "ROGUE");
    EXPECT_EQ(extended.heading, "EXACT DECKS \u00b7 0");
    EXPECT_TRUE(extended.available.empty());
    // A null edition yields an empty list, so a page can be asked for before any edition is
    // loaded.
    EXPECT_EQ(catalog_entries(Value(), "archetypes").size(), 0U);
    // Odd entries are skipped.
    const CatalogClassModel odd = catalog_class_model(
        Value::map({{"entries", Value::list({1, Value::map({}), views_entry("MAGE:1", "Big Mage", {})})}}),
        "archetypes", "MAGE");
    // The number 1 is no map and the empty map has no class, so neither adds a class or a caption;
    // the one proper entry remains.
    EXPECT_EQ(odd.available, std::vector<std::string>{"MAGE"});
    EXPECT_EQ(odd.captions, std::vector<std::string>{"Big Mage"});
}

TEST(CatalogViews, ManaCountsBucketEverythingAboveSeven) {
    // The bucket index is the cost, with the last bucket open-ended: costs 7, 9 and 12 all land at
    // index 7 and make 3, cost 0 makes the 1 at index 0. The row with a text cost and the bare 5
    // are ignored.
    const Value cards = Value::list({views_card("A", "A", 0, 1), views_card("B", "B", 7, 1), views_card("C", "C", 9, 1),
                                     views_card("D", "D", 12, 1), Value::map({{"cost", "x"}}), 5});
    const ManaCounts counts = catalog_mana_counts(cards);
    EXPECT_EQ(counts, (ManaCounts{1, 0, 0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(catalog_mana_counts(Value()), ManaCounts{});
}

TEST(CatalogViews, EntryPages) {
    // A null entry still produces a complete page of placeholders, with dashes for cost and
    // average instead of zeros.
    const CatalogEntryModel none = catalog_entry_model(Value(), "archetypes", 1, Value(), Value(), {});
    EXPECT_EQ(none.title, "An unwritten chapter");
    EXPECT_EQ(none.cost, "\u2014");
    EXPECT_EQ(none.average, "Avg \u2014");
    EXPECT_EQ(none.mana_counts, ManaCounts{});
    EXPECT_TRUE(none.accent.empty());
    EXPECT_TRUE(none.anchor_target.empty());

    const Value& rogue = views_first_entry("ROGUE");
    // The lookup helper hands back a null Value when no Rogue entry has cards; stopping here keeps
    // the later checks from failing for that reason.
    ASSERT_TRUE(rogue.is_map());
    const CatalogEntryModel page =
        catalog_entry_model(rogue, "archetypes", views_real_edition()["version"], real_edition_registry(),
                            real_metadata(), real_heroes());
    EXPECT_EQ(page.title, ascii_upper(rogue["name"].as_string()));
    EXPECT_EQ(page.accent, cards::class_theme("ROGUE")["accent"].as_string());
    // Thirty is the number of cards in the deck, not of rows, so a row with two copies has to
    // count twice.
    EXPECT_EQ(views_total(page.mana_counts), 30);
    // rfind with position 0 can match at the start alone, which makes it a prefix test; the report
    // checks below use it the same way.
    EXPECT_EQ(page.average.rfind("Avg ", 0), 0U);
    // Seven characters are the four of "Avg " plus one digit, the point and one decimal.
    EXPECT_EQ(page.average.size(), 7U) << page.average;  // "Avg 3.4"
    EXPECT_NE(page.cost.find(','), std::string::npos) << page.cost;
    EXPECT_EQ(page.cost_help, FULL_DECK_COST_HELP);
    EXPECT_EQ(page.entry["code"], rogue["code"]);

    // A card without a rarity makes the cost a lower bound.
    Value metadata = with_members(real_metadata(), {{"X1", Value::map({{"name", "Mystery"}, {"dbfId", 999999}})}});
    // This copies the rows, so the extra card does not reach the shared edition.
    Value::Items cards = rogue["cards"].items();
    cards.push_back(views_card("X1", "Mystery", 3, 1));
    const CatalogEntryModel lower = catalog_entry_model(with_members(rogue, {{"cards", Value::list(cards)}}),
                                                        "archetypes", 1, Value(), metadata, real_heroes());
    // The amount equals that of the unchanged deck: a card of unknown rarity adds nothing to the
    // sum and shows up in the prefix alone.
    EXPECT_EQ(lower.cost, "\u2265 " + page.cost);
    const std::string tail = " Rarity is unavailable for 1 copies; the displayed amount is a lower bound.";
    // The sizes are unsigned, so with a shorter text the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(lower.cost_help.size(), tail.size());
    EXPECT_EQ(lower.cost_help.substr(lower.cost_help.size() - tail.size()), tail);
    // A 31-card list does not encode: the old code stays.
    EXPECT_EQ(lower.entry["code"], rogue["code"]);
    // The added row came without a dbf_id and is the last one, so 999999 can only have been filled
    // in from the metadata of X1.
    EXPECT_EQ(lower.entry["cards"].at(lower.entry["cards"].size() - 1)["dbf_id"], Value(999999));

    // Anchors: under the anchor key, or class and identity for an exact list.
    const Value anchors = Value::map({{"ROGUE:abc", Value::map({{"battle_tag", "Ann<b>#1234"}, {"player_id", 42}})}});
    const Value registry = Value::map({{"deck_anchors", anchors}});
    // The anchor_key is empty, so the lookup falls back to class and deck_identity, which join to
    // "ROGUE:abc", the key of the anchor above.
    const Value exact = Value::map({{"key", "deck:abc"}, {"name", "Rogue · #1"}, {"cls", "ROGUE"}, {"kind", "exact"},
                                    {"deck_identity", "abc"}, {"anchor_key", ""}, {"cards", Value::list({})}});
    const CatalogEntryModel anchored = catalog_entry_model(exact, "extended", 1, registry, Value(), {});
    EXPECT_EQ(anchored.anchor_target, "42");
    // The help is plain text and keeps the full tag unescaped. The anchor text is HTML, so there
    // the name is escaped, and it ends before the "#1234".
    EXPECT_EQ(anchored.anchor_help, "First known contributor of this exact list: Ann<b>#1234");
    EXPECT_NE(anchored.anchor_text.find("Ann&lt;b&gt;</a>"), std::string::npos) << anchored.anchor_text;
    EXPECT_NE(anchored.anchor_text.find("#e5c27c"), std::string::npos);
    // An entry without cards costs "0", unlike the dash of a null entry; the average stays a dash
    // because there are no cards to divide by.
    EXPECT_EQ(anchored.cost, "0");
    EXPECT_EQ(anchored.average, "Avg \u2014");
    // The anchor data is the same, but an active entry in the archetypes volume gets no anchor
    // from it.
    const CatalogEntryModel archetype =
        catalog_entry_model(with_members(exact, {{"kind", "active"}}), "archetypes", 1, registry, Value(), {});
    EXPECT_TRUE(archetype.anchor_target.empty());

    // Odd members never fail.
    const CatalogEntryModel odd = catalog_entry_model(
        Value::map({{"cards", Value::list({5, Value::map({{"copies", "many"}})})}, {"cls", 3}}), "", Value(), 1, 2, {});
    // Neither row yields a usable card, so the average has nothing to work on. The numeric class,
    // registry and metadata must be tolerated as well.
    EXPECT_EQ(odd.average, "Avg \u2014");
}

TEST(CatalogViews, EditionChanges) {
    // Entries are paired by key across the two editions. MAGE:1 changes a card, MAGE:2 disappears,
    // MAGE:3 is renamed, MAGE:4 lists the same cards differently and MAGE:5 is new.
    const Value previous = views_edition(
        2, {views_entry("MAGE:1", "Big Mage", {views_card("A", "Alpha", 1, 2), views_card("B", "Beta", 2, 2)}),
            views_entry("MAGE:2", "Old Mage", {views_card("A", "Alpha", 1, 1)}),
            views_entry("MAGE:3", "Tempo", {views_card("C", "Gamma", 3, 2)}),
            views_entry("MAGE:4", "Same", {views_card("C", "Gamma", 3, 2)})});
    const Value current = views_edition(
        3, {views_entry("MAGE:1", "Big Mage", {views_card("A", "Alpha", 1, 2), views_card("C", "Gamma", 3, 1)}),
            views_entry("MAGE:3", "<Tempo> & Co", {views_card("C", "Gamma", 3, 2)}),
            views_entry("MAGE:4", "Same", {views_card("C", "Gamma", 3, 1), views_card("C", "Gamma", 3, 1)}),
            views_entry("MAGE:5", "New Mage", {views_card("D", "Delta", 4, 2)})});
    const Value changes = edition_changes(current, previous);
    // Four changes from five keys: MAGE:4 is left out, because its two rows of one Gamma add up to
    // the former single row of two. The removed MAGE:2 stands between MAGE:1 and MAGE:3, not at
    // the end.
    ASSERT_EQ(changes.size(), 4U);
    EXPECT_EQ(changes.at(0)["kind"], Value("Updated deck"));
    // Alpha has two copies on both sides and appears in neither list.
    EXPECT_EQ(changes.at(0)["added"], Value::list({views_card("C", "Gamma", 3, 1)}));
    EXPECT_EQ(changes.at(0)["removed"], Value::list({views_card("B", "Beta", 2, 2)}));
    EXPECT_EQ(changes.at(1)["kind"], Value("Removed archetype"));
    EXPECT_EQ(changes.at(1)["entry"]["name"], Value("Old Mage"));
    EXPECT_EQ(changes.at(1)["removed"], Value::list({views_card("A", "Alpha", 1, 1)}));
    EXPECT_EQ(changes.at(2)["kind"], Value("Updated details"));
    EXPECT_EQ(changes.at(2)["previous_name"], Value("Tempo"));
    // Sizes are unsigned, so a sum of zero means that both lists are empty.
    EXPECT_EQ(changes.at(2)["added"].size() + changes.at(2)["removed"].size(), 0U);
    EXPECT_EQ(changes.at(3)["kind"], Value("New archetype"));
    EXPECT_EQ(changes.at(3)["added"], Value::list({views_card("D", "Delta", 4, 2)}));
    EXPECT_FALSE(changes.at(3).contains("previous_name"));

    const CatalogRevisionModel report = catalog_revision_model(current, previous);
    EXPECT_EQ(report.changes, changes);
    // The older edition comes first in the heading, although the function takes the current one as
    // its first argument.
    EXPECT_EQ(report.html.rfind("<h2>2nd edition \u2192 3rd edition</h2><p>4 changed chapters", 0), 0U);
    EXPECT_NE(report.html.find("<h3>Updated details \u00b7 &lt;Tempo&gt; &amp; Co</h3><p>Previously: Tempo</p>"),
              std::string::npos);
    // This searches the whole report, so an unescaped name is caught outside the heading too.
    EXPECT_EQ(report.html.find("<Tempo>"), std::string::npos);
    EXPECT_NE(report.html.find("\u00d72 Beta"), std::string::npos);

    const CatalogRevisionModel quiet = catalog_revision_model(previous, previous);
    EXPECT_EQ(quiet.changes.size(), 0U);
    EXPECT_NE(quiet.html.find("<p>No archetype or card changes.</p>"), std::string::npos);
    EXPECT_EQ(catalog_revision_model(Value(), Value()).html.rfind("<h2>Local edition \u2192 Local edition</h2>", 0),
              0U);
}

TEST(CatalogViews, RepairAddsOnlyMissingCodes) {
    const Value& edition = views_real_edition();
    // Running the repair on the untouched edition first shows that the change further down comes
    // from the erased code and ids.
    const Value same = repair_edition_exports(edition, real_metadata(), real_heroes());
    EXPECT_TRUE(same.same(edition));

    const Value& rogue = views_first_entry("ROGUE");
    Value::Items cards;
    for (const Value& row : rogue["cards"].items()) {
        MutableValue copy = thaw(row);
        // Without the stored ids the repair has to find each one through the metadata before it
        // can encode the list.
        copy.erase("dbf_id");
        cards.push_back(freeze(std::move(copy)));
    }
    const Value broken = with_members(rogue, {{"code", Value()}, {"cards", Value::list(cards)}});
    const Value damaged = with_members(edition, {{"entries", Value::list({broken})}});
    const Value repaired = repair_edition_exports(damaged, real_metadata(), real_heroes());
    ASSERT_FALSE(repaired.same(damaged));
    const Value& code = repaired["entries"].at(0)["code"];
    ASSERT_TRUE(code.is_string());
    std::map<std::int64_t, std::int64_t> decoded;
    // Copies are summed per dbf_id on both sides, so neither the order of the cards in the code
    // nor a card split over rows affects the comparison.
    for (const auto& entry : cards::read_deck_code(code.as_string()).entries) decoded[entry.dbf_id] += entry.copies;
    std::map<std::int64_t, std::int64_t> expected;
    for (const Value& row : rogue["cards"].items()) expected[row["dbf_id"].as_int()] += row["copies"].as_int();
    EXPECT_EQ(decoded, expected);
    // Without metadata nothing encodes: the same edition.
    EXPECT_TRUE(repair_edition_exports(damaged, Value(), real_heroes()).same(damaged));
}

TEST(CatalogViews, VariantsOpponentsAndTracking) {
    // A fixed day keeps the result independent of the clock.
    const std::chrono::sys_days today{std::chrono::year{2026} / std::chrono::April / std::chrono::day{23}};
    // Aggro Rogue #1 wins its Mage games; the Mage constellation marks it.
    const Value snapshot = Value::map(
        {{"publication_id", "pub-1"},
         {"voting", parse_json(R"({"rank_cohorts": "five-v1", "names": {"1": "Aggro Rogue", "2": "Big Mage"},
             "counts": {"expansion": {"legend_1_100": {"a": [[1, 2, 10, 6]], "d": [[10, 2, 6, 2], [11, 2, 1, 3]]}}},
             "decks": [[10, 1, "AQID", 30], [11, 1, "AgM=", 20]], "archetypes": [], "universe_id": 7})")}});
    Value::Items exact;
    // Twenty-five variants are more than the strip holds, so the limit of 20 below is really
    // reached.
    for (int i = 1; i <= 25; ++i) {
        exact.push_back(Value::map({{"key", "deck:" + std::to_string(i)},
                                    {"name", "Aggro Rogue \u00b7 #" + std::to_string(i)},
                                    {"archetype_name", "Aggro Rogue"},
                                    {"cls", "ROGUE"},
                                    {"kind", "exact"}}));
    }
    exact.push_back(Value::map({{"key", "deck:x"}, {"name", "Other · #1"}, {"archetype_name", "Other"}}));
    // The variants belong to this parent through their archetype_name, which equals its name.
    const Value parent = Value::map({{"key", "ROGUE:1"}, {"name", "Aggro Rogue"}, {"cls", "ROGUE"}});
    const Value edition = Value::map({{"version", 3}, {"entries", Value::list({parent})},
                                      {"extended_entries", Value::list(exact)}});

    const CatalogVariantModel strip = catalog_variant_model(edition, parent, snapshot, 0, today);
    EXPECT_TRUE(strip.visible);
    EXPECT_EQ(strip.entries.size(), 20U);
    ASSERT_EQ(strip.captions.size(), 20U);
    // The marked variant shows its constellation as caption in place of its own name, while the
    // next one keeps its name.
    EXPECT_EQ(strip.captions[0], "Prism constellation");
    EXPECT_EQ(strip.captions[1], "Aggro Rogue \u00b7 #2");
    // Big Mage is the one opponent in the counts, so Mage is the one class with a target.
    ASSERT_EQ(strip.targets.size(), 1U);
    EXPECT_EQ(strip.targets.at("MAGE")["key"], Value("deck:1"));
    EXPECT_EQ(strip.selected_index, 0);
    // Index 0 stands for the parent, so variants count from 1: exact[2] is the third variant and
    // gets index 3.
    EXPECT_EQ(catalog_variant_model(edition, exact[2], snapshot, 0, today).selected_index, 3);
    // Only the fourth argument differs from the first call; with 1 instead of 0 the strip is
    // hidden.
    EXPECT_FALSE(catalog_variant_model(edition, parent, snapshot, 1, today).visible);
    const CatalogVariantModel bare = catalog_variant_model(edition, Value(), Value(), 0, today);
    EXPECT_FALSE(bare.visible);
    EXPECT_EQ(bare.entries.size(), 0U);

    const CatalogOpponentModel opponents = catalog_opponent_model(Value::list({edition, views_real_edition()}));
    // Opponents are taken from the first edition in the list; the entries of the real edition
    // behind it do not appear.
    EXPECT_EQ(opponents.entries, Value::list({parent}));
    // The signature holds key, name and class of each entry, so a change in one of these three
    // changes it.
    EXPECT_EQ(opponents.signature, Value::list({Value::list({"ROGUE:1", "Aggro Rogue", "ROGUE"})}));
    EXPECT_EQ(catalog_opponent_model(Value::list({})).entries.size(), 0U);

    EXPECT_TRUE(catalog_tracking_payload(Value()).is_null());
    const Value payload = catalog_tracking_payload(exact[0]);
    // The payload takes the archetype's name, without the "#1" of the variant.
    EXPECT_EQ(payload["name"], Value("Aggro Rogue"));
    EXPECT_EQ(payload["archetype"], Value("Aggro Rogue"));
    EXPECT_EQ(payload["deck_class"], Value("ROGUE"));
    // This entry has neither cards nor a code; they become an empty list and a null, not missing
    // members.
    EXPECT_EQ(payload["visual"]["cards"], Value::list({}));
    EXPECT_TRUE(payload["visual"]["deck_code"].is_null());
}

TEST(CatalogViews, RevisionToolPrintsTheReport) {
    // The current edition goes first and the previous second, the same order as in
    // catalog_revision_model.
    const lorvane::test::ProcessResult result = lorvane::test::run_test_tool(
        {"catalog", "revision", lorvane::test::test_fixture("engine/catalog_revision_current.json").string(),
         lorvane::test::test_fixture("engine/catalog_revision_previous.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Value expected =
        parse_json(lorvane::test::read_file(lorvane::test::test_fixture("engine/catalog_revision.expected")));
    // Both sides are compared as parsed JSON, so spacing in the tool's output does not matter.
    EXPECT_EQ(parse_json(result.out), expected);
    // These two checks read the expected file itself, so replacing it with a report that lacks the
    // escaping or the four changes fails here.
    const std::string& html = expected["html"].as_string();
    EXPECT_NE(html.find("&lt;Tempo&gt; &amp; Co"), std::string::npos);
    EXPECT_EQ(expected["changes"].size(), 4U);
    // One file is not enough for a comparison, and the tool reports that with exit code 2.
    EXPECT_EQ(lorvane::test::run_test_tool({"catalog", "revision", "only-one.json"}).exit_code, 2);
}

}  // namespace
}  // namespace lorvane::engine
