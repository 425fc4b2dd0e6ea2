// The published runtime assembler on the statistics fixture and a validated
// card registry of the extract universe (universe 7, 60 mask bits), the
// classifier step with its grouping, the refusals, and the assemble command
// of the test tool as a child process.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "account/api_test_kit.h"
#include "account/published/card_collection_sync.h"
#include "account/published/published_runtime.h"
#include "account/published/published_runtime_assembler.h"
#include "account/published/stats_test_kit.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/universe/universe_validation.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/published_runtime.h"

namespace lorvane::account {
namespace {

using test_kit::cumulative_stats;
using test_kit::with;
using A = PublishedRuntimeAssembler;

// Lists a map's keys in the order the map yields them. The tests compare that list with a literal
// vector, so a member that moves fails just as one that goes missing does. The flat names of the
// classifier step, for example, come out as 11, 12, 14, 7, 9, 21, which is no sorted order.
std::vector<std::string> published_runtime_assembler_keys_of(const Value& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map.as_map()) keys.push_back(entry.first);
    return keys;
}

// The validated card registry of the extract universe's cards, numbered from its rows.
Value extract_registry() {
    const Value universe = parse_json(test::read_file(test::test_fixture("cards/universe_extract.json")));
    std::vector<std::string> ids;
    std::vector<Value::Entry> index;
    // Each card row is positional: column 1 holds the card id, column 2 the dbfId and column 3 the
    // name. One pass fills both containers, so the id list and the index describe the same cards
    // in the same order.
    for (const Value& row : universe["cards"].items()) {
        ids.push_back(row.at(1).as_string());
        index.emplace_back(row.at(1).as_string(), Value::map({{"dbfId", row.at(2)}, {"name", row.at(3)}}));
    }
    // The cards go through the real validation and registry build because the assembler refuses a
    // registry whose "validated" member is not true. Universe 7 must agree with the statistics
    // fixture and with edition(); otherwise each step stops with a universe mismatch before it
    // builds anything.
    const test::PublishedRuntime runtime(7, "u-7", "1", ids);
    const Value latest = Value::map({{"ok", true},
                                     {"active_universe", runtime.active_universe()},
                                     {"active_patch", runtime.active_patch()},
                                     {"collection", runtime.collection()}});
    return build_card_registry(cards::validate_patch_collection(latest), Value(), Value::map(std::move(index)));
}

// The bit positions set in a deck mask text.
std::vector<std::size_t> ones(const Value& mask) {
    // Character i of the text stands for mask bit i, so "01000100" gives {1, 5}. Positions come
    // out ascending, and a mask with no bit set gives an empty list.
    std::vector<std::size_t> positions;
    const std::string& text = mask.as_string();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '1') positions.push_back(i);
    }
    return positions;
}

// A classifier edition of the extract universe.
Value edition(std::string_view body) {
    // The body supplies the content and this overlay the identity that with_classifier checks:
    // schema 1, universe 7, 60 mask bits. Version 12 must also equal the statistics' classifier
    // version, or assemble refuses the pair. The body has to be a JSON object, if only "{}".
    return with(parse_json(body), {{"schema_version", 1}, {"version", 12}, {"universe_id", 7}, {"mask_bits", 60}});
}

// Mixes usable rows with rows the step must skip. Mage rows with id 0, id "x" or no object at all,
// the block under the blank class and the Rogue text all add nothing. Of the four cold rows only
// id 5 has both a name and a readable captain. Numbers given as text count as well: id "21", alias
// id "5" and the mismatch limit "4". The alias writes its class as "MAGE" while the block says
// "Mage", so the two meet through the normalized class key.
const char* const FULL_EDITION = R"({
  "classes": {
    "Mage": {
      "archetypes": [
        {"id": 11, "name": "Big Spell Mage", "name_status": "named", "captain": "MQ=="},
        {"id": 12, "name": "Tempo Mage", "name_status": "named", "captain": "Ag=="},
        {"id": 14, "name": "unknown", "captain": "AAAAAAAAAAAAAA=="},
        {"id": 0, "name": "No id"},
        {"id": "x", "name": "Bad id"},
        "not an object"
      ],
      "cold_archetypes": [
        {"id": 5, "name": " Frost Mage ", "captain": "IA=="},
        {"id": 6, "name": "", "captain": "IA=="},
        {"id": 8, "name": "No captain"},
        {"id": 10, "name": "Bad captain", "captain": "IA="}
      ]
    },
    "demon hunter": {"archetypes": [{"id": "21", "name": "Aggro Demon Hunter", "captain": "QA=="}]},
    "": {"archetypes": [{"id": 1, "name": "Nobody's", "captain": "AQ=="}]},
    "Rogue": "not a block"
  },
  "grouping": {
    "links": [
      {"child": {"class_name": "Mage", "kind": "real", "id": 12}, "parent": {"id": 11, "kind": "real"},
       "public_name": "Spell Mage"}
    ],
    "matching_aliases": [
      {"source": {"class_name": "MAGE", "kind": "cold", "id": "5"}, "public_root": {"id": 5, "kind": "cold"},
       "public_name": null}
    ]
  },
  "config": {"common_bits_threshold": 18, "max_observed_mismatches": "4"}
})";

TEST(PublishedRuntimeAssembler, StatisticsStepOnTheFixture) {
    const Value card_registry = extract_registry();
    // The mask checks below assume a width of 60, so the test stops here if the registry has
    // another one.
    ASSERT_EQ(card_registry["mask_bits"], Value(60));
    const Value runtime = A::from_stats(card_registry, cumulative_stats());

    // The expected order is the registry's own keys followed by the six new ones. Members such as
    // "publication_id", "data_version" and "classifier_display" are missing from the added list
    // because the registry already has them: the step replaces their values in place and they keep
    // their position.
    std::vector<std::string> members = published_runtime_assembler_keys_of(card_registry);
    for (const char* added : {"archetype_names", "archetype_names_by_class", "automatic_archetypes_by_class",
                              "direct_stats_version", "direct_classifier_version", "deck_anchors"}) {
        members.emplace_back(added);
    }
    EXPECT_EQ(published_runtime_assembler_keys_of(runtime), members);
    // Id 12 has no published name of its own, so it gets one made from its class and id,
    // "Uncharted Mage #12". The same id is therefore the one marked in
    // "automatic_archetypes_by_class" below.
    EXPECT_EQ(runtime["archetype_names"],
              parse_json(R"({"11": "Big Spell Mage", "12": "Uncharted Mage #12", "7": "Cycle Rogue", "9": "Big Druid"})"));
    EXPECT_EQ(published_runtime_assembler_keys_of(runtime["archetype_names"]), (std::vector<std::string>{"11", "12", "7", "9"}));
    EXPECT_EQ(runtime["archetype_names_by_class"], parse_json(R"({"MAGE": {"11": "Big Spell Mage",
        "12": "Uncharted Mage #12"}, "ROGUE": {"7": "Cycle Rogue"}, "DRUID": {"9": "Big Druid"}})"));
    EXPECT_EQ(runtime["automatic_archetypes_by_class"], parse_json(R"({"MAGE": {"12": true}})"));
    // The id is put together from three versions: universe 7, statistics 41 and classifier 12. A
    // change in any of them gives the assembled runtime a new identity.
    EXPECT_EQ(runtime["publication_id"], Value("direct:u7:stats41:classifier12"));
    EXPECT_EQ(runtime["data_version"], Value(41));
    EXPECT_EQ(runtime["direct_stats_version"], Value(41));
    EXPECT_EQ(runtime["archetype_catalog_revision"], Value(12));
    EXPECT_EQ(runtime["direct_classifier_version"], Value(12));
    EXPECT_EQ(runtime["deck_anchors"], cumulative_stats()["deck_anchors"]);
    // This member belongs to the classifier step, so its absence shows that no edition has been
    // merged yet.
    EXPECT_FALSE(runtime.contains("catalog_3d_version"));
    // Members the step does not change are the card registry's own.
    EXPECT_TRUE(runtime["universe"].same(card_registry["universe"]));
    EXPECT_TRUE(runtime["patch_collection"].same(card_registry["patch_collection"]));

    const Value& display = runtime["classifier_display"];
    EXPECT_EQ(published_runtime_assembler_keys_of(display), (std::vector<std::string>{"classifier_version", "mask_bits", "min_common_bits",
                                                          "max_observed_mismatches", "min_observed_cards", "leaders",
                                                          "members", "provisional_seeds"}));
    EXPECT_EQ(display["classifier_version"], Value(12));
    EXPECT_EQ(display["mask_bits"], Value(60));
    // The limits 20, 3 and 3 are the same ones an empty statistics map produces in
    // StatisticsRowsAndMarks.
    EXPECT_EQ(display["min_common_bits"], Value(20));
    EXPECT_EQ(display["max_observed_mismatches"], Value(3));
    EXPECT_EQ(display["min_observed_cards"], Value(3));
    EXPECT_EQ(display["members"], Value::list({}));
    const Value::Items& leaders = display["leaders"].items();
    // The loop indexes the two expected tables by leader position, so a wrong count has to end the
    // test before it reads past them.
    ASSERT_EQ(leaders.size(), 4u);
    const std::vector<std::pair<std::string, std::int64_t>> order = {{"MAGE", 11}, {"MAGE", 12}, {"ROGUE", 7}, {"DRUID", 9}};
    const std::vector<std::vector<std::size_t>> bits = {{0, 4, 5}, {1}, {2}, {4}};
    for (std::size_t i = 0; i < leaders.size(); ++i) {
        EXPECT_EQ(published_runtime_assembler_keys_of(leaders[i]), (std::vector<std::string>{"archetype_id", "class_name", "deck_mask"}));
        EXPECT_EQ(leaders[i]["class_name"], Value(order[i].first));
        EXPECT_EQ(leaders[i]["archetype_id"], Value(order[i].second));
        EXPECT_EQ(leaders[i]["deck_mask"].as_string().size(), 60u);
        EXPECT_EQ(ones(leaders[i]["deck_mask"]), bits[i]) << i;
    }
    // The cold row is in no names map but is the one cold seed.
    const Value::Items& seeds = display["provisional_seeds"].items();
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(published_runtime_assembler_keys_of(seeds[0]),
              (std::vector<std::string>{"seed_id", "cold_id", "class_name", "name", "deck_mask", "notes"}));
    // A seed id joins the class key and the cold id with a colon. Cold id 3 of PRIEST thus becomes
    // "PRIEST:3", which keeps it apart from an equal id in another class.
    EXPECT_EQ(seeds[0]["seed_id"], Value("PRIEST:3"));
    EXPECT_EQ(seeds[0]["cold_id"], Value(3));
    EXPECT_EQ(seeds[0]["class_name"], Value("PRIEST"));
    EXPECT_EQ(seeds[0]["name"], Value("Control Priest"));
    EXPECT_EQ(seeds[0]["notes"], Value("published cold archetype"));
    EXPECT_EQ(ones(seeds[0]["deck_mask"]), std::vector<std::size_t>{3});

    // assemble without an edition is the statistics step; the compatibility name is the same step.
    EXPECT_EQ(A::assemble(card_registry, cumulative_stats()), runtime);
    EXPECT_EQ(merge_direct_publication(card_registry, cumulative_stats()), runtime);
}

TEST(PublishedRuntimeAssembler, ClassifierStepReplacesTheDisplay) {
    const Value stats_step = A::from_stats(extract_registry(), cumulative_stats());
    const Value runtime = A::with_classifier(stats_step, edition(FULL_EDITION));
    // Passing the edition as the third argument must equal running the two steps by hand,
    // statistics first. The classifier step relies on what the first one left: the names of
    // classes the edition does not cover and the statistics version inside the publication id.
    EXPECT_EQ(A::assemble(extract_registry(), cumulative_stats(), edition(FULL_EDITION)), runtime);

    std::vector<std::string> members = published_runtime_assembler_keys_of(stats_step);
    // One new key is enough here, since the statistics step has already added the names, marks and
    // "direct_classifier_version". CardRegistryIdentityStaysWithoutStatistics shows the longer
    // list for a registry that skipped that step.
    members.emplace_back("catalog_3d_version");
    EXPECT_EQ(published_runtime_assembler_keys_of(runtime), members);
    // Names are merged per class, not replaced. Id 11 takes "Spell Mage" from the grouping link
    // that names it as parent, 12 swaps its made-up name for "Tempo Mage", and 14 is called
    // "unknown" and so gets a made-up one. ROGUE and DRUID keep their statistics names because the
    // edition offers nothing usable for them.
    EXPECT_EQ(runtime["archetype_names_by_class"], parse_json(R"({
        "MAGE": {"11": "Spell Mage", "12": "Tempo Mage", "14": "Uncharted Mage #14"},
        "ROGUE": {"7": "Cycle Rogue"}, "DRUID": {"9": "Big Druid"},
        "DEMONHUNTER": {"21": "Aggro Demon Hunter"}})"));
    EXPECT_EQ(published_runtime_assembler_keys_of(runtime["archetype_names_by_class"]["MAGE"]), (std::vector<std::string>{"11", "12", "14"}));
    // Id 14 is new in this step yet stands before 7 and 9, so the flat map follows the order of
    // the class map and does not append late arrivals at the end.
    EXPECT_EQ(published_runtime_assembler_keys_of(runtime["archetype_names"]), (std::vector<std::string>{"11", "12", "14", "7", "9", "21"}));
    EXPECT_EQ(runtime["archetype_names"]["11"], Value("Spell Mage"));
    // A named row removes the statistics' mark; an automatic one sets its own.
    EXPECT_EQ(runtime["automatic_archetypes_by_class"], parse_json(R"({"MAGE": {"14": true}})"));
    EXPECT_EQ(runtime["catalog_3d_version"], Value(12));
    EXPECT_EQ(runtime["archetype_catalog_revision"], Value(12));
    EXPECT_EQ(runtime["direct_classifier_version"], Value(12));
    EXPECT_EQ(runtime["publication_id"], Value("direct:u7:stats41:classifier12"));
    EXPECT_EQ(runtime["data_version"], Value(41));
    EXPECT_TRUE(runtime["deck_anchors"].same(stats_step["deck_anchors"]));

    // The statistics' leaders and seeds are gone; the edition's replace them whole.
    const Value& display = runtime["classifier_display"];
    // The threshold 18 comes from "common_bits_threshold" in the edition's config and the 4 from a
    // text value. The config says nothing about observed cards, so that limit stays at 3.
    EXPECT_EQ(display["min_common_bits"], Value(18));
    EXPECT_EQ(display["max_observed_mismatches"], Value(4));
    EXPECT_EQ(display["min_observed_cards"], Value(3));
    EXPECT_EQ(display["members"], Value::list({}));
    const Value::Items& leaders = display["leaders"].items();
    // Four rows have an id and a captain: 11, 12, 14 and 21. Losing its leader does not cost 14
    // its name, which is still in the class map above.
    ASSERT_EQ(leaders.size(), 3u);  // the Mage leader 14 has an oversized mask
    // The mask is compared with itself here and checked on the next line. What this comparison
    // proves is the member set: leader 11 is the parent of a link, not a child, and carries no
    // "publication_target".
    EXPECT_EQ(leaders[0], Value::map({{"archetype_id", 11}, {"class_name", "MAGE"}, {"deck_mask", leaders[0]["deck_mask"]}}));
    EXPECT_EQ(ones(leaders[0]["deck_mask"]), (std::vector<std::size_t>{0, 4, 5}));
    EXPECT_EQ(leaders[1]["archetype_id"], Value(12));
    // The link has 12 published under its parent, so the target holds the id and kind of 11 plus
    // the public name. Archetype 12 still keeps "Tempo Mage" in the names map.
    EXPECT_EQ(leaders[1]["publication_target"], parse_json(R"({"id": 11, "kind": "real", "name": "Spell Mage"})"));
    EXPECT_EQ(leaders[2]["class_name"], Value("DEMONHUNTER"));
    EXPECT_EQ(ones(leaders[2]["deck_mask"]), std::vector<std::size_t>{6});
    const Value::Items& seeds = display["provisional_seeds"].items();
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0]["seed_id"], Value("MAGE:5"));
    // The edition writes this name with a blank on either side, and the seed holds it trimmed.
    EXPECT_EQ(seeds[0]["name"], Value("Frost Mage"));
    // A null public name becomes an empty text in the target, while the seed's own "name" stays
    // "Frost Mage". Code that reads the target has to expect the empty name.
    EXPECT_EQ(seeds[0]["publication_target"], parse_json(R"({"id": 5, "kind": "cold", "name": ""})"));

    // A stored registry (after a JSON round trip) assembles alike.
    const Value stored = parse_json(write_json(stats_step));
    EXPECT_EQ(A::with_classifier(stored, edition(FULL_EDITION)), runtime);
    EXPECT_EQ(merge_direct_classifier(stats_step, edition(FULL_EDITION)), runtime);
}

TEST(PublishedRuntimeAssembler, ColdAliasWithoutAName) {
    const Value stats_step = A::from_stats(extract_registry(), cumulative_stats());
    // The alias points a cold row at itself and gives no name. With no "archetypes" list in the
    // edition, this isolates what a cold row alone changes.
    const Value alias_only = edition(R"({
      "classes": {"Priest": {"cold_archetypes": [{"id": 3, "name": "Control Priest", "captain": "CA=="}]}},
      "grouping": {"matching_aliases": [{"source": {"class_name": "Priest", "kind": "cold", "id": 3},
                                         "public_root": {"id": 3, "kind": "cold"}, "public_name": null}]}})");
    const Value runtime = A::with_classifier(stats_step, alias_only);
    const Value& seed = runtime["classifier_display"]["provisional_seeds"].at(0);
    EXPECT_EQ(seed["publication_target"], parse_json(R"({"id": 3, "kind": "cold", "name": ""})"));
    // Cold rows feed the seeds and not the names, so both name maps must equal those of the
    // statistics step.
    EXPECT_EQ(runtime["archetype_names_by_class"], stats_step["archetype_names_by_class"]);
    EXPECT_EQ(runtime["archetype_names"], stats_step["archetype_names"]);
    // The statistics step had produced four leaders. An edition without any empties the list
    // instead of leaving the old ones, which were built for the display it replaces.
    EXPECT_TRUE(runtime["classifier_display"]["leaders"].items().empty());
}

TEST(PublishedRuntimeAssembler, CardRegistryIdentityStaysWithoutStatistics) {
    const Value card_registry = extract_registry();
    // Runs the classifier step straight on the card registry. With a data version of 0 there is no
    // statistics version to put into an id, so the registry's own publication id must survive.
    const Value runtime = A::with_classifier(card_registry, edition(FULL_EDITION));
    EXPECT_EQ(runtime["publication_id"], card_registry["publication_id"]);
    EXPECT_EQ(runtime["data_version"], Value(0));
    std::vector<std::string> members = published_runtime_assembler_keys_of(card_registry);
    // "direct_stats_version" and "deck_anchors" are not in this list, because they come from the
    // statistics step alone.
    for (const char* added : {"archetype_names", "archetype_names_by_class", "automatic_archetypes_by_class",
                              "direct_classifier_version", "catalog_3d_version"}) {
        members.emplace_back(added);
    }
    EXPECT_EQ(published_runtime_assembler_keys_of(runtime), members);
    // A statistics version stored only as "data_version" still renames it.
    const Value versioned = with(card_registry, {{"data_version", 40}});
    EXPECT_EQ(A::with_classifier(versioned, edition(FULL_EDITION))["publication_id"],
              Value("direct:u7:stats40:classifier12"));
}

TEST(PublishedRuntimeAssembler, StatisticsRowsAndMarks) {
    // The columns are index, class, id, name, population, source, provisional and captain. The
    // first six rows are kept after conversion: 2.9 is cut to id 2, " 13 " is read as 13, and a
    // null or blank source becomes "active". The other seven are dropped for having seven columns,
    // a negative index, id 0, no class, an unreadable id, an unreadable population, or not being a
    // row.
    const Value statistics = parse_json(R"({"archetypes": [
        ["5", "Demon Hunter", 17, "unknown", 40, null, 0, ""],
        [1, "mage", 2.9, " Tempo Mage ", "12", "", 1, null],
        [2, "MAGE", " 13 ", "Big Mage", 3, "active", [], "AQ=="],
        [3, "death knight", 4, "", 1, "cold", false, "Ag=="],
        [4, "Rogue", 6, "unknown", 1, "experimental", 0, "Ag=="],
        [5, "MAGE", 7, "Unknown", 1, "active", 0, ""],
        [6, "MAGE", 8, "x", 1, "active", 0],
        [-1, "MAGE", 9, "x", 1, "active", 0, ""],
        [7, "MAGE", 0, "x", 1, "active", 0, ""],
        [8, null, 10, "x", 1, "active", 0, ""],
        [9, "MAGE", "x", "x", 1, "active", 0, ""],
        [10, "MAGE", 11, "x", "many", "active", 0, ""],
        "not a row"],
      "automatic_archetypes": [["MAGE", "active", "13"], ["MAGE", "active"], ["Mage", "active", 2], ["MAGE", "active", "x"]]})");
    const Value rows = A::stats_archetypes(statistics);
    // The checks below index the rows and the expected table together, so the count has to be
    // right first.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.at(0), parse_json(R"({"i": 5, "class": "DEMONHUNTER", "id": 17,
        "name": "Uncharted Demon Hunter #17", "population": 40, "source": "active", "provisional": false,
        "captain": "", "name_status": "automatic"})"));
    EXPECT_EQ(published_runtime_assembler_keys_of(rows.at(0)), (std::vector<std::string>{"i", "class", "id", "name", "population", "source",
                                                             "provisional", "captain", "name_status"}));
    // One line per kept row, in input order. A made-up name and the "automatic" status are
    // separate results: id 13 is marked automatic and still keeps its published name "Big Mage",
    // while id 6 is automatic and stays "unknown".
    struct Expected {
        std::int64_t id;
        const char* name;
        const char* source;
        bool provisional;
        const char* name_status;
    };
    // The placeholder is recognized whatever its case, as "Unknown" of id 7 shows. The mark for id
    // 2 has no effect because it spells the class "Mage" where the row's key is "MAGE".
    const Expected expected[] = {
        {17, "Uncharted Demon Hunter #17", "active", false, "automatic"},
        {2, "Tempo Mage", "active", true, "named"},           // the mark of "Mage" is not class-keyed
        {13, "Big Mage", "active", false, "automatic"},       // marked by class, source and id
        {4, "Archetype #4", "cold", false, "automatic"},      // no display name for a cold row
        {6, "unknown", "experimental", false, "automatic"},   // not an active row: the name stays
        {7, "Uncharted Mage #7", "active", false, "automatic"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i)["id"], Value(expected[i].id));
        EXPECT_EQ(rows.at(i)["name"], Value(expected[i].name));
        EXPECT_EQ(rows.at(i)["source"], Value(expected[i].source));
        EXPECT_EQ(rows.at(i)["provisional"], Value(expected[i].provisional));
        EXPECT_EQ(rows.at(i)["name_status"], Value(expected[i].name_status));
    }
    EXPECT_EQ(rows.at(1)["population"], Value(12));
    EXPECT_EQ(rows.at(3)["class"], Value("DEATHKNIGHT"));

    // Only leaders with a captain that decodes; the row without one adds none.
    const Value display = A::classifier_display_from_stats(with(statistics, {{"classifier_version", "12"}}), 16);
    EXPECT_EQ(display["classifier_version"], Value(12));
    const Value::Items& leaders = display["leaders"].items();
    ASSERT_EQ(leaders.size(), 2u);
    EXPECT_EQ(leaders[0]["archetype_id"], Value(13));
    // Id 6 has the source "experimental" and still becomes a leader. The split is between cold
    // rows, which turn into seeds, and the rest.
    EXPECT_EQ(leaders[1]["archetype_id"], Value(6));
    ASSERT_EQ(display["provisional_seeds"].size(), 1u);
    EXPECT_EQ(display["provisional_seeds"].at(0)["seed_id"], Value("DEATHKNIGHT:4"));
    EXPECT_EQ(display["provisional_seeds"].at(0)["name"], Value("Archetype #4"));
    // An empty map is accepted at this level and gives the default limits with empty lists. The
    // check of the artifact's schema belongs to from_stats.
    EXPECT_EQ(A::classifier_display_from_stats(Value::map({}), 8),
              parse_json(R"({"classifier_version": 0, "mask_bits": 8, "min_common_bits": 20,
                  "max_observed_mismatches": 3, "min_observed_cards": 3, "leaders": [], "members": [],
                  "provisional_seeds": []})"));

    // An id named differently by two classes has no flat name.
    const A::ArchetypeNames names = A::names_from_stats(parse_json(R"({"archetypes": [
        [0, "MAGE", 9, "Big Mage", 1, "active", 0, ""], [1, "DRUID", 9, "Big Druid", 1, "active", 0, ""],
        [2, "DRUID", 5, "Ramp", 1, "active", 0, ""], [3, "DRUID", 5, "Ramp Druid", 1, "active", 0, ""],
        [4, "PRIEST", 3, "Cold", 1, "cold", 0, ""], [5, "MAGE", 4, "Same", 1, "active", 0, ""],
        [6, "ROGUE", 4, "Same", 1, "active", 0, ""]]})"));
    EXPECT_EQ(names.names_by_class,
              parse_json(R"({"MAGE": {"9": "Big Mage", "4": "Same"}, "DRUID": {"9": "Big Druid", "5": "Ramp Druid"},
                             "ROGUE": {"4": "Same"}})"));
    // 5 had two names within one class, so it has none of its own either.
    EXPECT_EQ(names.names, parse_json(R"({"4": "Same"})"));
}

TEST(PublishedRuntimeAssembler, CandidateBudget) {
    // A budget limits just the classes it lists. MAGE admits active id 3 alone, so leaders 11 and
    // 12 both go, while ROGUE and DRUID are not listed and pass untouched. PRIEST lists 3 under
    // the active ids, which does not help its cold row.
    const Value budgeted = with(cumulative_stats(),
                                {{"candidate_budget", parse_json(R"({"classes": {"MAGE": {"active_ids": [3]},
                                                                     "PRIEST": {"active_ids": [3]}}})")}});
    const Value display = A::from_stats(extract_registry(), budgeted)["classifier_display"];
    std::vector<std::string> kept;
    for (const Value& leader : display["leaders"].items()) kept.push_back(leader["class_name"].as_string());
    EXPECT_EQ(kept, (std::vector<std::string>{"ROGUE", "DRUID"}));
    // A cold row needs its id among the class's "cold_ids".
    EXPECT_TRUE(display["provisional_seeds"].items().empty());
    // Budget ids are compared as numbers: the text "3" admits cold id 3 and 11.0 admits 11. All
    // four leaders and the one seed are therefore back.
    const Value admitted = with(cumulative_stats(),
                                {{"candidate_budget", parse_json(R"({"classes": {"PRIEST": {"cold_ids": ["3"]},
                                                                     "MAGE": {"active_ids": [12, 11.0]}}})")}});
    const Value all = A::from_stats(extract_registry(), admitted)["classifier_display"];
    EXPECT_EQ(all["leaders"].size(), 4u);
    EXPECT_EQ(all["provisional_seeds"].size(), 1u);
}

TEST(PublishedRuntimeAssembler, LeaderMasks) {
    struct Case {
        const char* text;
        std::int64_t width;
        const char* bits;  // null: refused
    };
    // A mask may be shorter than the width, and the missing bits read as zeros, down to an empty
    // text. It may not hold more bytes than the width needs, set a bit at or beyond the width, or
    // meet a width of zero or less. "AAE=" and "AAI=" mark the edge at width 9: bit 8 is the last
    // that fits.
    const Case cases[] = {
        {"AQ==", 8, "10000000"},
        {"/w==", 8, "11111111"},
        {"AAE=", 9, "000000001"},
        {"", 4, "0000"},
        {"gA==", 60, nullptr},  // filled below: bit 7 of 60
        {"AQID", 16, nullptr},  // three bytes for two
        {"/w==", 7, nullptr},   // bit 7 of a 7-bit universe
        {"AAI=", 9, nullptr},   // bit 9
        {"AQ==", 0, nullptr},
        {"AQ==", -8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
        // The view makes this a comparison of characters; two plain char pointers would be
        // compared by address. This case has to leave the loop early because its null "bits" would
        // otherwise count as an expected refusal.
        if (std::string_view(c.text) == "gA==") {
            const std::string bits = A::mask_b64_to_bits(c.text, c.width);
            // Seven zeros, the set bit and 52 zeros make up the 60 characters.
            EXPECT_EQ(bits, std::string(7, '0') + "1" + std::string(52, '0'));
            continue;
        }
        if (c.bits != nullptr) {
            EXPECT_EQ(A::mask_b64_to_bits(c.text, c.width), c.bits);
        } else {
            test::expect_error<ValueError>([&] { (void)A::mask_b64_to_bits(c.text, c.width); },
                                           "Published archetype mask is incompatible with the active card universe");
        }
    }
    // Bad base64 is the strict reader's refusal.
    test::expect_error<ValueError>([] { (void)A::mask_b64_to_bits("AQ=", 8); }, "Base64 text length must be a multiple of 4");
    test::expect_error<ValueError>([] { (void)A::mask_b64_to_bits("A Q=", 8); }, "Invalid base64 character");
    // In a publication only the leader whose mask does not fit is dropped.
    Value::Items rows = cumulative_stats()["archetypes"].items();
    // Twelve base64 characters hold nine bytes, while 60 bits need eight, so this captain is too
    // long. The DRUID captain below has three characters and is not valid base64. mask_b64_to_bits
    // throws for both kinds, yet the publication as a whole must still assemble.
    rows[2] = parse_json(R"([2, "ROGUE", 7, "Cycle Rogue", 80, "active", false, "AQIDBAUGBwgJ"])");
    rows[4] = parse_json(R"([6, "DRUID", 9, "Big Druid", 25, "active", false, "EA="])");
    const Value display =
        A::from_stats(extract_registry(), with(cumulative_stats(), {{"archetypes", Value::list(rows)}}))["classifier_display"];
    std::vector<std::int64_t> ids;
    for (const Value& leader : display["leaders"].items()) ids.push_back(leader["archetype_id"].as_int());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{11, 12}));
    // The ROGUE row lost its leader, not its place in the publication, so its name is still
    // listed.
    EXPECT_EQ(A::from_stats(extract_registry(), with(cumulative_stats(), {{"archetypes", Value::list(rows)}}))
                  ["archetype_names"]["7"],
              Value("Cycle Rogue"));
}

TEST(PublishedRuntimeAssembler, ClassKeys) {
    // A key is upper case with the spaces removed, inside the text as well as around it, but an
    // underscore or a tab stays. Null gives an empty key and a number its digits. Upper-casing can
    // lengthen the text, since the sharp s turns into "SS".
    const std::pair<Value, const char*> cases[] = {
        {Value("Demon Hunter"), "DEMONHUNTER"}, {Value("demon_hunter"), "DEMON_HUNTER"}, {Value(" Mage "), "MAGE"},
        {Value(), ""},                          {Value("stra\u00dfe"), "STRASSE"},       {Value(12), "12"},
        {Value("a\tb"), "A\tB"},
    };
    for (const auto& [value, key] : cases) EXPECT_EQ(A::class_key(value), key) << write_json(value);
}

TEST(PublishedRuntimeAssembler, Refusals) {
    const Value registry = extract_registry();
    const Value stats = cumulative_stats();
    const Value stats_step = A::from_stats(registry, stats);
    // Holds the call unevaluated, so that the exception is raised inside expect_error and not
    // while the table is being built.
    struct Case {
        const char* name;
        std::function<Value()> call;
        std::string error;
    };
    // The lambdas capture the locals above by reference, and each changes one thing about a good
    // input. A null universe id falls back to the registry's "card_universe_version", whereas
    // statistics without one count as U0. The text "true" does not pass for the boolean. An
    // explicit empty edition is not the same as leaving the argument out: it reaches the version
    // comparison and fails there.
    const std::vector<Case> cases = {
        {"statistics of another universe",
         [&] { return A::from_stats(with(registry, {{"universe_id", 12}}), with(stats, {{"universe_id", 11}})); },
         "Published stats universe U11 does not match card universe U12"},
        {"the registry's universe from its version",
         [&] {
             return A::from_stats(with(registry, {{"universe_id", Value()}, {"card_universe_version", 12}}),
                                  with(stats, {{"universe_id", 11}}));
         },
         "Published stats universe U11 does not match card universe U12"},
        {"statistics without a universe", [&] { return A::from_stats(registry, with(stats, {{"universe_id", Value()}})); },
         "Published stats universe U0 does not match card universe U7"},
        {"registry not validated", [&] { return A::from_stats(with(registry, {{"validated", false}}), stats); },
         "A validated card registry is required"},
        {"registry validated as text", [&] { return A::from_stats(with(registry, {{"validated", "true"}}), stats); },
         "A validated card registry is required"},
        {"registry no map", [&] { return A::from_stats(Value::list({}), stats); }, "A validated card registry is required"},
        {"statistics schema 4", [&] { return A::from_stats(registry, with(stats, {{"schema_version", 4}})); },
         "Unsupported direct stats artifact"},
        {"statistics without schema", [&] { return A::from_stats(registry, Value::map({{"version", 41}})); },
         "Unsupported direct stats artifact"},
        {"statistics no map", [&] { return A::from_stats(registry, Value::list({})); }, "Unsupported direct stats artifact"},
        {"statistics version 0", [&] { return A::from_stats(registry, with(stats, {{"version", 0}})); },
         "Published stats/classifier version is invalid"},
        {"statistics without classifier", [&] { return A::from_stats(registry, with(stats, {{"classifier_version", Value()}})); },
         "Published stats/classifier version is invalid"},
        {"edition of another version", [&] { return A::assemble(registry, stats, with(edition("{}"), {{"version", 13}})); },
         "Stats/classifier edition mismatch"},
        {"an explicit empty edition", [&] { return A::assemble(registry, stats, Value::map({})); },
         "Stats/classifier edition mismatch"},
        {"classifier step, not validated",
         [&] { return A::with_classifier(with(stats_step, {{"validated", false}}), edition("{}")); },
         "A validated runtime registry is required"},
        {"classifier schema 2", [&] { return A::with_classifier(stats_step, with(edition("{}"), {{"schema_version", 2}})); },
         "Unsupported direct classifier artifact"},
        {"classifier no map", [&] { return A::with_classifier(stats_step, Value("12")); },
         "Unsupported direct classifier artifact"},
        {"classifier universe 8", [&] { return A::with_classifier(stats_step, with(edition("{}"), {{"universe_id", 8}})); },
         "Direct classifier/card universe mismatch"},
        {"classifier mask bits 62", [&] { return A::with_classifier(stats_step, with(edition("{}"), {{"mask_bits", 62}})); },
         "Direct classifier/card universe mismatch"},
        {"classifier version 0", [&] { return A::with_classifier(stats_step, with(edition("{}"), {{"version", 0}})); },
         "Direct classifier version is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expect_error<ValueError>([&] { (void)c.call(); }, c.error);
    }
}

TEST(PublishedRuntimeAssembler, MalformedGroupingFailsTheStep) {
    const Value stats_step = A::from_stats(extract_registry(), cumulative_stats());
    // Unlike a bad archetype row, which is skipped, a bad grouping entry stops the whole step, and
    // the error names the first missing field. A child given as plain text is reported as lacking
    // "class_name", and a "public_root" in a link does not stand in for its "parent".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"links": [{"parent": {"id": 1, "kind": "real"}}]})", "child"},
        {R"({"links": [{"child": {"class_name": "MAGE", "kind": "real", "id": 1}}]})", "parent"},
        {R"({"links": [{"child": {"class_name": "MAGE", "kind": "real", "id": 1}, "public_root": {}}]})", "parent"},
        {R"({"links": [{"child": {"kind": "real", "id": 1}, "parent": {"id": 1, "kind": "real"}}]})", "class_name"},
        {R"({"links": [{"child": {"class_name": "MAGE", "id": 1}, "parent": {"id": 1, "kind": "real"}}]})", "kind"},
        {R"({"links": [{"child": {"class_name": "MAGE", "kind": "real"}, "parent": {"id": 1, "kind": "real"}}]})", "id"},
        {R"({"links": [{"child": {"class_name": "MAGE", "kind": "real", "id": 1}, "parent": {"kind": "real"}}]})", "id"},
        {R"({"links": [{"child": "MAGE", "parent": {"id": 1, "kind": "real"}}]})", "class_name"},
        {R"({"matching_aliases": [{"public_root": {"id": 1, "kind": "real"}}]})", "source"},
        {R"({"matching_aliases": [{"source": {"class_name": "MAGE", "kind": "real", "id": 1}}]})", "public_root"},
        // A good link first does not make a partial registry.
        {R"({"links": [{"child": {"class_name": "MAGE", "kind": "real", "id": 12}, "parent": {"id": 11, "kind": "real"}},
                       {"parent": {"id": 1, "kind": "real"}}]})", "child"},
    };
    for (const auto& [grouping, field] : cases) {
        SCOPED_TRACE(grouping);
        // The edition has no classes, so the grouping is the one part that can fail.
        const Value classifier = with(edition("{}"), {{"grouping", parse_json(grouping)}});
        test::expect_error<MissingKeyError>([&] { (void)A::with_classifier(stats_step, classifier); }, field);
    }
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the JSON bytes unchanged on every platform. The stream closes when the
    // function returns, so the file is complete before a child process opens it.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(PublishedRuntimeAssembler, AssembleCommand) {
    const test::TempDir dir;
    const std::string registry = (dir.path() / "registry.json").string();
    const std::string stats = (dir.path() / "stats.json").string();
    const std::string classifier = (dir.path() / "classifier.json").string();
    const std::string foreign = (dir.path() / "foreign.json").string();
    write_text(registry, write_json(extract_registry()));
    write_text(stats, write_json(cumulative_stats()));
    write_text(classifier, write_json(edition(FULL_EDITION)));
    // Differs from the good statistics in its universe alone, which ties the refusal below to that
    // check.
    write_text(foreign, write_json(with(cumulative_stats(), {{"universe_id", 11}})));

    const test::ProcessResult both = test::run_test_tool({"assemble", registry, stats});
    ASSERT_EQ(both.exit_code, 0) << both.err;
    // The expected text is assembled in this process from values that never went through a file.
    // Equality therefore also shows that writing and reading the inputs as JSON changes nothing,
    // member order included. The tool prints compact JSON and one newline.
    EXPECT_EQ(both.out, write_json(A::assemble(extract_registry(), cumulative_stats()), JsonFormat::compact()) + "\n");
    const test::ProcessResult all = test::run_test_tool({"assemble", registry, stats, classifier});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out, write_json(A::assemble(extract_registry(), cumulative_stats(), edition(FULL_EDITION)),
                                  JsonFormat::compact()) + "\n");

    const test::ProcessResult refused = test::run_test_tool({"assemble", registry, foreign});
    // A refused publication exits with 1, puts the error's message on the error stream and leaves
    // standard output empty, so a caller cannot mistake it for a result. A command line without
    // the statistics path exits with 2 instead.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Published stats universe U11 does not match card universe U7\n");
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(test::run_test_tool({"assemble", registry}).exit_code, 2);
}

}  // namespace
}  // namespace lorvane::account
