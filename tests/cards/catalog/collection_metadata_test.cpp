// Decoding the downloaded card list, indexing card lists and building the
// collection's card rows from a registry's universe.
#include "cards/catalog/collection_metadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using lorvane::test::expect_error;
using test_support::edited;
using test_support::extract_metadata;
using test_support::extract_universe;
using test_support::load_json;

// The keys come back as a list in the map's own order, so a comparison covers the order as well as
// the names.
Value keys_of(const Value& map) {
    Value::Items keys;
    for (const auto& entry : map.as_map()) keys.emplace_back(entry.first);
    return Value::list(std::move(keys));
}

Value field_of(const Value& rows, std::string_view field) {
    Value::Items values;
    for (const Value& row : rows.items()) values.push_back(row[field]);
    return Value::list(std::move(values));
}

TEST(CollectionMetadata, DecodePublicCatalog) {
    struct Case {
        std::string bytes;
        std::string error;  // empty: the parser's own text
    };
    // An empty list, an object and a string share one error, so only a list with rows counts as a
    // catalog. The last input is cut-off JSON, for which just the error type is checked.
    const std::vector<Case> failures{
        {"[]", std::string(EMPTY_PUBLIC_CATALOG)},
        {"{}", std::string(EMPTY_PUBLIC_CATALOG)},
        {"\"cards\"", std::string(EMPTY_PUBLIC_CATALOG)},
        {"\xFF\xFE", std::string(TEXT_NOT_UTF8)},
        {"[{\"id\": ", ""},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.bytes);
        if (!c.error.empty()) {
            expect_error<ValueError>([&] { (void)decode_public_catalog(c.bytes); }, c.error);
        } else {
            EXPECT_THROW((void)decode_public_catalog(c.bytes), ValueError);
        }
    }
    expect_error<ValueError>([] { (void)decode_public_catalog("[]"); },
                             "HearthstoneJSON returned an empty card catalog");

    const std::string bytes = lorvane::test::read_file(lorvane::test::test_fixture("cards/cards_extract.json"));
    // On success the rows come back as parsed, with nothing dropped or rewritten.
    const Value rows = decode_public_catalog(bytes);
    EXPECT_EQ(rows, load_json("cards/cards_extract.json"));
    EXPECT_EQ(rows.size(), 31u);
}

TEST(CollectionMetadata, MetadataIndex) {
    const Value a1 = Value::map({{"id", "A"}, {"name", "first"}});
    const Value a2 = Value::map({{"id", "A"}, {"name", "second"}});
    const Value b = Value::map({{"id", "B"}});
    // Three rows that cannot be indexed: one without an id, one with an empty id and one that is
    // not a map. They are passed over without an error.
    const Value skipped = Value::list({Value::map({{"name", "no id"}}), Value::map({{"id", ""}}), 7});

    const Value listed = metadata_index(Value::map({{"cards", Value::list({a1, b, a2, skipped.at(0), skipped.at(1),
                                                                           skipped.at(2)})}}));
    // The second row for A replaces the first one's value but A keeps its place before B.
    EXPECT_EQ(keys_of(listed), Value::list({"A", "B"}));
    EXPECT_TRUE(listed["A"].same(a2));  // the last row of a repeated id

    // Without a "cards" key the map's values are taken as the rows, and the 3 under "x" is
    // dropped.
    const Value by_values = metadata_index(Value::map({{"A", Value::map({{"id", "A"}})}, {"x", 3}}));
    EXPECT_EQ(by_values, Value::map({{"A", Value::map({{"id", "A"}})}}));

    EXPECT_EQ(metadata_index(Value::list({b, a1})), Value::map({{"B", b}, {"A", a1}}));
    // A single row is not mistaken for a catalog: its value 5 is treated as a row and dropped,
    // which leaves nothing.
    EXPECT_EQ(metadata_index(Value::map({{"id", 5}})), Value::map({}));
}

TEST(CollectionMetadata, DbfIdMap) {
    // Digits in text are read as a number, so "12" gives 12. Zero, "x" and a row that is not a map
    // give no entry. KEY has no id of its own, so its map key stands in for it.
    const Value first = Value::map({
        {"A", Value::map({{"id", "A"}, {"dbfId", 10}})},
        {"TEXT", Value::map({{"id", "TEXT"}, {"dbfId", "12"}})},
        {"ZERO", Value::map({{"id", "ZERO"}, {"dbfId", 0}})},
        {"BAD", Value::map({{"id", "BAD"}, {"dbfId", "x"}})},
        {"KEY", Value::map({{"dbfId", 14}})},
        {"ROW", 1},
    });
    // Shares dbf id 10 with A. The later argument wins, so swapping the two maps below turns B
    // back into A.
    const Value second = Value::map({{"B", Value::map({{"id", "B"}, {"dbfId", 10}})}});
    const std::map<std::int64_t, std::string> expected{{10, "B"}, {12, "TEXT"}, {14, "KEY"}};
    EXPECT_EQ(dbf_id_map(first, second), expected);
    EXPECT_EQ(dbf_id_map(second, first).at(10), "A");
}

TEST(CollectionMetadata, AggregateAndUnmappedCards) {
    const Value shipped = Value::map({{"A", Value::map({{"id", "A"}, {"dbfId", 10}})}});
    const Value downloaded = Value::map({{"B", Value::map({{"id", "B"}, {"dbfId", 20}})}});
    const auto dbf = dbf_id_map(shipped, downloaded);
    const auto payload = [](Value rows) { return Value::map({{"cards", std::move(rows)}}); };

    // One row names its card by dbf id, which the index turns into A, and the other by id. A
    // missing premium_type counts as normal and 1 as golden; the other finishes appear as 0.
    const Value known = payload(Value::list({Value::map({{"dbf_id", 10}, {"count", 2}}),
                                             Value::map({{"id", "B"}, {"count", 1}, {"premium_type", 1}})}));
    EXPECT_EQ(aggregate_owned(known, dbf),
              Value::map({{"A", Value::map({{"normal", 2}, {"golden", 0}, {"diamond", 0}, {"signature", 0}})},
                          {"B", Value::map({{"normal", 0}, {"golden", 1}, {"diamond", 0}, {"signature", 0}})}}));

    struct Case {
        const char* what;
        Value payload;
        bool unmapped;
    };
    // What matters is whether the card can be identified, not whether its count can be read: the
    // count "many" is reported for C, which neither catalog has, but not for A. A payload without
    // cards has nothing unmapped.
    const std::vector<Case> cases{
        {"all known", known, false},
        {"unresolved dbf id", payload(Value::list({Value::map({{"dbf_id", 99}, {"count", 1}})})), true},
        {"owned id in neither catalog", payload(Value::list({Value::map({{"id", "C"}, {"count", 1}})})), true},
        {"uncertain id in neither catalog", payload(Value::list({Value::map({{"id", "C"}, {"count", "many"}})})),
         true},
        {"uncertain id of a catalog", payload(Value::list({Value::map({{"id", "A"}, {"count", "many"}})})), false},
        {"nothing owned", Value::map({}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(has_unmapped_cards(c.payload, shipped, downloaded, dbf), c.unmapped);
    }
    // Given evidence is used instead of the payload.
    const auto evidence = aggregate_owned_copies(cases[2].payload, std::make_shared<const DbfCardIndex>(dbf));
    // The payload `known` gives false by itself, as the first case shows, so true can only come
    // from the evidence. That was built from cases[2], the owned id C, so the position of that
    // case matters.
    EXPECT_TRUE(has_unmapped_cards(known, shipped, downloaded, dbf, evidence));
}

// Holds just the two registry fields these tests set: the universe and the flag that says whether
// it was validated.
Value registry_of(Value universe, bool validated) {
    return Value::map({{"universe", std::move(universe)}, {"validated", validated}});
}

TEST(CollectionMetadata, RegistryEntries) {
    const Value universe = extract_universe();
    // The rows are turned from arrays into maps with named fields, and inactive cards are left
    // out.
    const Value entries = registry_entries(registry_of(universe, true));
    ASSERT_EQ(entries.size(), 29u);  // FP1_025 is inactive
    EXPECT_EQ(entries.at(0), Value::map({{"indexId", 0},
                                         {"cardId", "AT_001"},
                                         {"dbfId", 2539},
                                         {"name", "Flame Lance"},
                                         {"active", true}}));
    for (const Value& entry : entries.items()) EXPECT_NE(entry["cardId"], Value("FP1_025"));

    // Columns in another order, short rows and unreadable indexes.
    const Value shuffled = Value::map({
        {"columns", Value::list({"active", "name", "card_id", "dbf_id", "index_id"})},
        {"cards", Value::list({Value::list({true, "Two", "B", nullptr, "2"}), Value::list({true, "Short", "S"}),
                               Value::list({true, "Bad", "X", 1, "x"}), Value::list({1, "", "C", 3, 1.9})})},
    });
    // Fields are found by column name, so index_id is read from the fifth place. "2" becomes 2 and
    // 1.9 is cut to 1, while the three-field row and the index "x" are dropped. An active value of
    // 1 becomes true, a null dbf id and an empty name are kept, and entries stay in row order
    // instead of being sorted by index.
    EXPECT_EQ(registry_entries(registry_of(shuffled, true)),
              Value::list({Value::map({{"indexId", 2}, {"cardId", "B"}, {"dbfId", nullptr}, {"name", "Two"},
                                       {"active", true}}),
                           Value::map({{"indexId", 1}, {"cardId", "C"}, {"dbfId", 3}, {"name", ""},
                                       {"active", true}})}));

    // The name column is relabelled while the rows stay intact. One missing column empties the
    // whole result instead of raising an error, and so does a registry without a universe.
    const Value no_name = edited(universe, [](MutableValue& u) {
        u["columns"] = MutableValue::list({"index_id", "card_id", "dbf_id", "label", "active"});
    });
    EXPECT_EQ(registry_entries(registry_of(no_name, true)), Value::list({}));
    EXPECT_EQ(registry_entries(Value::map({})), Value::list({}));
}

TEST(CollectionMetadata, BuildCollectionCards) {
    // The rows are out of index order, so the sorting shows in the result. FP1_025 is inactive,
    // and NEW_1 has neither a dbf id nor a name.
    const Value universe = Value::map({
        {"columns", Value::list({"index_id", "card_id", "dbf_id", "name", "active"})},
        {"cards", Value::list({
                      Value::list({1, "CORE_CS2_024", 111365, "", true}),
                      Value::list({0, "AT_001", 2539, "Flame Lance", true}),
                      Value::list({2, "FP1_025", 1809, "Reincarnate", false}),
                      Value::list({3, "NEW_1", nullptr, "", true}),
                  })},
    });
    const Value& metadata = extract_metadata();
    // Frostbolt's cost of 99 disagrees with the downloaded card on purpose, and `craftable` is set
    // so that a field of the shipped row can be seen to survive the merge.
    const Value shipped = Value::map({
        {"CORE_CS2_024", Value::map({{"id", "CORE_CS2_024"}, {"cost", 99}, {"craftable", false}})},
        {"OWNED_SHIPPED", Value::map({{"id", "OWNED_SHIPPED"}, {"name", "Shipped"}, {"indexId", 7}})},
    });
    const Value downloaded = Value::map({
        {"CORE_CS2_024", metadata["CORE_CS2_024"]},
        {"AT_001", metadata["AT_001"]},
        {"GIL_607t", Value::map({{"id", "GIL_607t"}, {"name", "Toxic Reinforcement"}})},
    });
    // Each owned id takes another path: GIL_607t has downloaded metadata only, AT_001 is already
    // in the universe and must not appear twice, OWNED_SHIPPED has shipped metadata only, and
    // NO_METADATA and the inactive FP1_025 have none, so they are left out.
    const std::vector<std::string> owned{"GIL_607t", "AT_001", "OWNED_SHIPPED", "NO_METADATA", "FP1_025"};

    const Value open = build_collection_cards(registry_of(universe, false), shipped, downloaded, owned);
    EXPECT_EQ(field_of(open, "id"),
              Value::list({"AT_001", "CORE_CS2_024", "NEW_1", "OWNED_SHIPPED", "GIL_607t"}));
    // OWNED_SHIPPED brings index 7 from its shipped row. GIL_607t has none and gets the
    // placeholder index, which sorts it behind the others.
    EXPECT_EQ(field_of(open, "indexId"), Value::list({0, 1, 3, 7, UNPLACED_OWNED_INDEX}));
    // Owned cards added from outside the universe are marked inactive.
    EXPECT_EQ(field_of(open, "active"), Value::list({true, true, true, false, false}));
    // An empty universe name is filled from the metadata, as for Frostbolt. NEW_1 has no metadata,
    // so its id serves as the name.
    EXPECT_EQ(field_of(open, "name"),
              Value::list({"Flame Lance", "Frostbolt", "NEW_1", "Shipped", "Toxic Reinforcement"}));
    EXPECT_EQ(field_of(open, "dbfId"), Value::list({2539, 111365, nullptr, nullptr, nullptr}));
    // The merge goes field by field: a downloaded value replaces the shipped one, and a field
    // found on one side only is kept.
    const Value& frostbolt = open.at(1);
    EXPECT_EQ(frostbolt["cost"], Value(2));      // downloaded over shipped
    EXPECT_EQ(frostbolt["craftable"], Value(false));  // shipped only
    EXPECT_EQ(frostbolt["rarity"], Value("COMMON"));   // downloaded only

    // A validated registry lists only its universe.
    const Value validated = build_collection_cards(registry_of(universe, true), shipped, downloaded, owned);
    // The arguments are the same except for the flag, so the two owned extras disappear because of
    // it alone.
    EXPECT_EQ(field_of(validated, "id"), Value::list({"AT_001", "CORE_CS2_024", "NEW_1"}));

    // A row without any indexId sorts last.
    const Value no_columns = registry_of(Value::map({}), false);
    // The universe is empty, so both rows come in as owned cards. X, whose index is unreadable
    // text, ends up behind Y, which has no index at all, although the owned list names X first.
    const Value loose = Value::map({{"X", Value::map({{"id", "X"}, {"indexId", "junk"}})},
                                    {"Y", Value::map({{"id", "Y"}})}});
    EXPECT_EQ(field_of(build_collection_cards(no_columns, Value::map({}), loose,
                                              std::vector<std::string>{"X", "Y"}),
                       "id"),
              Value::list({"Y", "X"}));
}

}  // namespace
}  // namespace lorvane::cards
