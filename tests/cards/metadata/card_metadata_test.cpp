/*
 * Checks how raw card metadata becomes layers, and how four layers become the views of a snapshot.
 * decode_metadata_layer turns the JSON of one named source into a layer, make_metadata_layer
 * builds a layer from ready fields, and build_metadata_snapshot combines the layers in the fixed
 * order related, bundled, display, approved. The snapshot then answers which layer a row or a
 * single field came from. Many checks use same() instead of equality, because rows and whole maps
 * are meant to be shared between layers and views, so an equal copy counts as a failure.
 */
#include "cards/metadata/card_metadata.h"

#include <gtest/gtest.h>

#include "cards/metadata_test_support.h"

namespace lorvane::cards {
namespace {

using test_support::BUNDLED_ORIGIN;
using test_support::DISPLAY_ORIGIN;
using test_support::DISPLAY_URL;
using test_support::edited;
using test_support::extract_layers;
using test_support::extract_rows;
using test_support::FROSTBOLT;
using test_support::project;

// Keeps the map's iteration order, so comparing the result with a list checks the order of the
// rows as well as their ids.
Value card_metadata_ids(const Value& map) {
    std::vector<Value> keys;
    for (const auto& entry : map.as_map()) keys.emplace_back(entry.first);
    return Value::list(std::move(keys));
}

TEST(CardMetadata, DecodeLayers) {
    const Value flame = extract_rows().at(0);  // AT_001
    const Value frost = extract_rows().at(3);  // CORE_CS2_024
    struct Case {
        const char* name;
        std::string source;
        Value raw;
        Value cards;  // expected card ids in order
        // Card id to positive dbf id. A card without a usable number still appears in `cards` but
        // has no entry here.
        Value valid_dbfs;
        // Class name to hero dbf id, the reverse direction of the raw heroDbfClasses map.
        Value heroes;
        // True when the raw value was itself a list of rows, false when it was an object. The
        // public view depends on this for the approved source.
        bool list_format;
    };
    // In the hero case "Mage" and "MAGE" fall together under MAGE, where 637 is kept over 39117,
    // and both NEUTRAL and the non-numeric key "x" are dropped. In the dbf case the text "12"
    // becomes 12, while "abc", 0 and -4 only cost the card its dbf entry; the row with an empty id
    // and the entry that is no map vanish altogether. A related source yields cards only from a
    // map keyed by id, so the related list gives none.
    const Case cases[] = {
        {"display list repeating an id",
         "display",
         Value::list({Value::map({{"id", "AT_001"}, {"cost", 5}}), frost,
                      Value::map({{"id", "AT_001"}, {"name", "Flame Lance"}})}),
         Value::list({"AT_001", FROSTBOLT}),
         Value::map({{FROSTBOLT, 111365}}),
         Value::map({}),
         true},
        {"bundled object", "bundled", Value::map({{"cards", Value::list({flame})}}), Value::list({"AT_001"}),
         Value::map({{"AT_001", 2539}}), Value::map({}), false},
        {"missing display file", "display", Value::list({}), Value::list({}), Value::map({}), Value::map({}), true},
        {"approved object", "approved", Value::map({{"cards", Value::list({frost})}}), Value::list({FROSTBOLT}),
         Value::map({{FROSTBOLT, 111365}}), Value::map({}), false},
        {"hero classes",
         "bundled",
         Value::map({{"heroDbfClasses", Value::map({{"637", "Mage"}, {"39117", "MAGE"}, {"1", "NEUTRAL"}, {"x", "PRIEST"}})}}),
         Value::list({}),
         Value::map({}),
         Value::map({{"MAGE", 637}}),
         false},
        {"hero classes only from bundled", "display",
         Value::map({{"heroDbfClasses", Value::map({{"637", "MAGE"}})}}), Value::list({}), Value::map({}),
         Value::map({}), false},
        {"dbf ids as text, unreadable, zero",
         "bundled",
         Value::list({Value::map({{"id", "A"}, {"dbfId", "12"}}), Value::map({{"id", "B"}, {"dbfId", "abc"}}),
                      Value::map({{"id", "C"}, {"dbfId", 0}}), Value::map({{"id", "D"}, {"dbfId", -4}}),
                      Value::map({{"id", ""}, {"dbfId", 5}}), Value("not a row")}),
         Value::list({"A", "B", "C", "D"}),
         Value::map({{"A", 12}}),
         Value::map({}),
         true},
        {"related map", "related", Value::map({{"AT_001", flame}, {"x", 3}}), Value::list({"AT_001"}),
         Value::map({{"AT_001", 2539}}), Value::map({}), false},
        {"related list", "related", Value::list({flame}), Value::list({}), Value::map({}), Value::map({}), true},
        {"cards not a list", "display", Value::map({{"cards", Value::map({{"AT_001", flame}})}}), Value::list({}),
         Value::map({}), Value::map({}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layer = decode_metadata_layer(c.source, c.raw, "origin", "url");
        EXPECT_EQ(layer->source, c.source);
        EXPECT_EQ(layer->origin, "origin");
        EXPECT_EQ(layer->remote_url, "url");
        EXPECT_EQ(card_metadata_ids(layer->cards), c.cards);
        EXPECT_EQ(layer->valid_dbfs, c.valid_dbfs);
        EXPECT_EQ(layer->heroes, c.heroes);
        EXPECT_EQ(layer->list_format, c.list_format);
        // Only the first case is left out here: a display list with two cards, one of them
        // repeated with different fields, needs a deck map of its own. Its sharing is checked row
        // by row after the loop.
        if (c.source != "display" || c.cards.size() < 2) {
            EXPECT_TRUE(layer->deck_cards.same(layer->cards));
        }
    }

    // The repeated id: the last row in `cards`, the merged row for the deck
    // view, every other deck row the `cards` row itself.
    const auto display = decode_metadata_layer("display", cases[0].raw);
    EXPECT_TRUE(display->cards["AT_001"].same(cases[0].raw.at(2)));
    // The cost 5 comes from the first AT_001 row and the name from the third, so a field that the
    // later row lacks survives the merge.
    EXPECT_EQ(display->deck_cards["AT_001"],
              Value::map({{"id", "AT_001"}, {"cost", 5}, {"name", "Flame Lance"}}));
    EXPECT_TRUE(display->deck_cards[FROSTBOLT].same(frost));
    // A repeat that adds no field keeps one map.
    const auto repeat = decode_metadata_layer("display", Value::list({project(flame, {"id"}), flame, frost}));
    // This too is a display list with two distinct cards, so sharing depends on what the merge
    // yields and not on the source or the number of rows.
    EXPECT_TRUE(repeat->deck_cards.same(repeat->cards));

    // The source name is checked even when there are no rows. The second call shows that a set
    // inside a row is refused, since JSON has no such value.
    test::expect_error<ValueError>([] { (void)decode_metadata_layer("x", Value::list({})); }, "Unknown metadata source");
    test::expect_error<TypeError>(
        [] { (void)decode_metadata_layer("display", Value::list({Value::map({{"id", "A"}, {"tags", Value::set({1})}})})); },
        METADATA_JSON_VALUES);
}

TEST(CardMetadata, LayerFactoryChecksAndShares) {
    const Value flame = extract_rows().at(0);
    const Value cards = Value::map({{"AT_001", flame}});
    // Each entry spoils one field. The first four put something other than a map where a map is
    // required; the rest have maps whose contents are not JSON values. The check goes to any
    // depth, as with the set inside a list inside a row, and it covers deck_cards even when cards
    // is good.
    const std::pair<MetadataLayerFields, std::string_view> refused[] = {
        {{.source = "manual:deck", .cards = Value::list({})}, EXPECTED_METADATA_MAPPING},
        {{.source = "bundled", .valid_dbfs = Value()}, EXPECTED_METADATA_MAPPING},
        {{.source = "bundled", .heroes = Value::list({})}, EXPECTED_METADATA_MAPPING},
        {{.source = "display", .deck_cards = Value("rows")}, EXPECTED_METADATA_MAPPING},
        {{.source = "manual:deck", .cards = Value::map({{"A", Value::tuple({1, 2})}})}, METADATA_JSON_VALUES},
        {{.source = "manual:deck",
          .cards = Value::map({{"A", Value::map({{"nested", Value::list({Value::set({1})})}})}})},
         METADATA_JSON_VALUES},
        {{.source = "display", .cards = cards, .deck_cards = Value::map({{"AT_001", Value::tuple({})}})},
         METADATA_JSON_VALUES},
    };
    for (const auto& [fields, error] : refused) {
        test::expect_error<TypeError>([&] { (void)make_metadata_layer(fields); }, error);
    }
    // The message is spelled out here, so changing the text behind the constant is noticed.
    test::expect_error<TypeError>([] { (void)make_metadata_layer({.cards = Value(1)}); }, "Expected metadata mapping");

    // Deck rows equal to the cards rows become those rows; an equal map
    // becomes the cards map.
    const Value copy = parse_json(write_json(flame));
    const auto same = make_metadata_layer({.source = "display", .cards = cards, .deck_cards = Value::map({{"AT_001", copy}})});
    // `copy` went through JSON text and back, so it equals `flame` but is another object. Identity
    // can hold only if the factory swapped the supplied deck map for the cards map.
    EXPECT_TRUE(same->deck_cards.same(same->cards));
    const Value merged = Value::map({{"id", "X"}, {"cost", 1}, {"name", "x"}});
    const auto mixed = make_metadata_layer(
        {.source = "display",
         .cards = Value::map({{"AT_001", flame}, {"X", Value::map({{"id", "X"}, {"name", "x"}})}}),
         .deck_cards = Value::map({{"AT_001", copy}, {"X", merged}})});
    // The two maps differ because of X, whose deck row has a cost that its cards row lacks.
    // Sharing therefore happens per row: AT_001 is swapped for `flame`, while X stays the row
    // passed in.
    EXPECT_TRUE(mixed->deck_cards["AT_001"].same(flame));
    EXPECT_TRUE(mixed->deck_cards["X"].same(merged));
}

TEST(CardMetadata, ViewsAndProvenance) {
    const MetadataLayers layers = extract_layers();
    // The names follow the positions in MetadataLayers, which the other tests also rely on when
    // they index layers by number.
    const auto& [related, bundled, display, approved] = layers;
    const auto snapshot = build_metadata_snapshot({.profile = "/profiles/p", .layers = layers}, nullptr);
    EXPECT_EQ(snapshot->revision, 0);
    EXPECT_TRUE(snapshot->bundled.same(bundled->cards));
    EXPECT_EQ(snapshot->heroes, Value::map({{"MAGE", 637}, {"WARRIOR", 7}}));

    // Deck view: field by field, the highest layer's field first.
    const Value& frost_deck = snapshot->deck->cards[FROSTBOLT];
    // The display row has no cost, so the bundled 2 shows through, while name and text come from
    // display. One deck row can thus mix layers, which is why provenance is asked per field.
    EXPECT_EQ(frost_deck["cost"], Value(2));  // bundled
    EXPECT_EQ(frost_deck["name"], Value("Frostbolt"));  // display
    EXPECT_EQ(frost_deck["text"], display->cards[FROSTBOLT]["text"]);
    EXPECT_TRUE(snapshot->deck->cards["REL_ONLY"].same(related->cards["REL_ONLY"]));
    EXPECT_TRUE(snapshot->deck->cards["AT_001"].same(display->cards["AT_001"]));  // the full row holds the rest
    EXPECT_EQ(snapshot->provenance("deck", FROSTBOLT, "cost"),
              (MetadataProvenance{"bundled", BUNDLED_ORIGIN, ""}));
    EXPECT_EQ(snapshot->provenance("deck", FROSTBOLT, "text"), (MetadataProvenance{"display", DISPLAY_ORIGIN, DISPLAY_URL}));
    // Asked without a field, provenance names the layer of the row. The related layer carries
    // neither an origin nor an address.
    EXPECT_EQ(snapshot->provenance("deck", "REL_ONLY"), (MetadataProvenance{"related", "", ""}));
    // An unknown field and an unknown card both give an empty result; only an unknown view name
    // throws.
    EXPECT_EQ(snapshot->provenance("deck", FROSTBOLT, "nothing"), std::nullopt);
    EXPECT_EQ(snapshot->provenance("deck", "NOPE"), std::nullopt);

    // Public view: the display rows whole (the approved list is empty).
    EXPECT_TRUE(snapshot->public_->cards.same(display->cards));
    // Public rows are taken whole, so the bundled cost is not filled in and the field has no
    // source here, although the deck view has one.
    EXPECT_EQ(snapshot->provenance("public", FROSTBOLT, "cost"), std::nullopt);
    EXPECT_EQ(snapshot->provenance("public", FROSTBOLT), (MetadataProvenance{"display", DISPLAY_ORIGIN, DISPLAY_URL}));

    // Capture view: bundled, display and approved rows whole, no related row.
    EXPECT_FALSE(snapshot->capture->cards.contains("REL_ONLY"));
    EXPECT_TRUE(snapshot->capture->cards["TIME_005"].same(bundled->cards["TIME_005"]));
    EXPECT_TRUE(snapshot->capture->cards[FROSTBOLT].same(display->cards[FROSTBOLT]));

    // Advisor view: public beats bundled beats deck.
    EXPECT_TRUE(snapshot->advisor->cards[FROSTBOLT].same(display->cards[FROSTBOLT]));
    EXPECT_TRUE(snapshot->advisor->cards["TIME_005"].same(bundled->cards["TIME_005"]));
    EXPECT_TRUE(snapshot->advisor->cards["REL_ONLY"].same(snapshot->deck->cards["REL_ONLY"]));
    // The advisor row was taken from the deck view, yet provenance goes on to the layer behind it
    // and answers "related", not "deck".
    EXPECT_EQ(snapshot->provenance("advisor", "REL_ONLY", "text"), (MetadataProvenance{"related", "", ""}));
    EXPECT_EQ(snapshot->provenance("advisor", "TIME_005"), (MetadataProvenance{"bundled", BUNDLED_ORIGIN, ""}));
    // The advisor takes the public row whole. The bundled cost 2 that the deck view shows does not
    // reach it.
    EXPECT_EQ(snapshot->provenance("advisor", FROSTBOLT, "cost"), std::nullopt);

    // Dbf ids: a public row overrides the bundled row of its dbf id; the
    // unreadable one is skipped.
    const CollectionByDbf& by_dbf = *snapshot->collection_by_dbf;
    EXPECT_EQ(by_dbf.at(2539), "AT_001");
    EXPECT_EQ(by_dbf.at(119432), "TIME_005");
    // Comparing the count catches a lost row as well as a leftover entry for an overridden one.
    EXPECT_EQ(by_dbf.size(), extract_rows().size());

    test::expect_error<ValueError>([&] { (void)snapshot->provenance("x", FROSTBOLT); }, "Unknown metadata projection");
    // "bundled" names a layer and a snapshot member, but it is not a view that provenance accepts.
    test::expect_error<ValueError>([&] { (void)snapshot->provenance("bundled", FROSTBOLT); }, UNKNOWN_METADATA_PROJECTION);
}

TEST(CardMetadata, ApprovedObjectStaysOutOfPublicView) {
    const Value frost = extract_rows().at(3);
    const Value flame = extract_rows().at(0);
    // This row has the same id as the display row under another name, so the public view shows
    // which of the two wins.
    const auto approved_list = decode_metadata_layer("approved", Value::list({edited(frost, [](MutableValue& r) {
                                                         r["name"] = "Approved Frostbolt";
                                                     })}));
    const auto approved_object = decode_metadata_layer("approved", Value::map({{"cards", Value::list({flame})}}));
    const auto display = decode_metadata_layer("display", Value::list({frost}));
    // Related and bundled stay empty, so each row in a view can come only from display or the
    // approved layer under test.
    const auto layers_of = [&](std::shared_ptr<const MetadataLayer> approved) {
        return MetadataLayers{decode_metadata_layer("related", Value::map({})),
                              decode_metadata_layer("bundled", Value::map({})), display, std::move(approved)};
    };
    const auto with_object = build_metadata_snapshot({.layers = layers_of(approved_object)}, nullptr);
    EXPECT_FALSE(with_object->public_->cards.contains("AT_001"));
    // No other layer holds AT_001, so its presence proves that the capture view takes approved
    // rows in object form too.
    EXPECT_TRUE(with_object->capture->cards.contains("AT_001"));
    const auto with_list = build_metadata_snapshot({.layers = layers_of(approved_list)}, nullptr);
    EXPECT_EQ(with_list->public_->cards[FROSTBOLT]["name"], Value("Approved Frostbolt"));
    EXPECT_EQ(with_list->provenance("public", FROSTBOLT)->source, "approved");
}

}  // namespace
}  // namespace lorvane::cards
