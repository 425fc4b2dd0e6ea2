/*
 * Checks which card universes and published patch collections are accepted, and with what error
 * the rest are refused. The refusal tests change a valid value through an Edit and pass the result
 * to validate_universe or validate_patch_collection. The hash pinned first comes back in the
 * collection payload, whose cards A and B must produce it. Accepted input is handed back as the
 * same objects, and a collection also yields its key fields in a normal form.
 */
#include "cards/universe/universe_validation.h"

#include <gtest/gtest.h>

#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using test_support::edited;
using test_support::extract_universe;
using Edit = std::function<void(MutableValue&)>;

// The IDs are joined by a newline with none at the end, so a list of one card hashes as the bare
// ID.
TEST(UniverseValidation, CollectionHash) {
    // printf 'A\nB' | sha256sum
    EXPECT_EQ(collection_hash(std::vector<std::string>{"A", "B"}),
              "23519a43c66b4c342f25b32e09797ec5f3fc0be388cd8243fb3449afbdce4013");
    // printf EX1_116 | sha256sum
    EXPECT_EQ(collection_hash(std::vector<std::string>{"EX1_116"}),
              "53cc096f7a99d38c82e386378e9ebcdcc2d649109fbbba6fb91856257d90e6ec");
    // List order is part of the hash. Sorting the IDs before hashing would give both lists the
    // same digest.
    EXPECT_NE(collection_hash(std::vector<std::string>{"B", "A"}), collection_hash(std::vector<std::string>{"A", "B"}));
}

TEST(UniverseValidation, ExtractPassesAsTheSameObject) {
    const Value& universe = extract_universe();
    EXPECT_TRUE(validate_universe(universe).same(universe));
    // Entry fields are compared as integers, so the text "30" matches a universe of 30 cards,
    // whose mask_bits is 60, two for each card.
    const Value entry = Value::map(
        {{"version", 7}, {"card_count", "30"}, {"mask_bits", 60}, {"mapping_sha256", universe["mapping_sha256"]}});
    EXPECT_TRUE(validate_universe(universe, &entry).same(universe));
    // A wholly empty entry is treated like no entry at all. ManifestEntry shows that a full entry
    // which loses just its version is refused.
    const Value empty_entry = Value::map({});
    EXPECT_TRUE(validate_universe(universe, &empty_entry).same(universe));
    // Index text, "5" at row 5, reads as the integer 5.
    EXPECT_NO_THROW((void)validate_universe(edited(universe, [](MutableValue& u) { u["cards"].at(5).at(0) = "5"; })));
    const Value one = test_support::load_json("cards/universe_one.json");
    EXPECT_TRUE(validate_universe(one).same(one));
}

// Messages are written out in some rows and taken from the constants in others, so a change of
// wording fails here even when validator and constant change together.
TEST(UniverseValidation, RefusedUniverses) {
    const std::string unsupported(UNSUPPORTED_UNIVERSE);
    const std::string dimensions(INVALID_UNIVERSE_DIMENSIONS);
    // A row's index must equal its position, counted from 0: "5" passes at row 5 but not at row 4.
    // Removing a row leaves 29 rows against a card_count of 30, and that error comes before the
    // checksum error. Swapping two IDs keeps the rows well formed, so the checksum has to notice
    // it. The digest is compared by exact case.
    const struct {
        const char* what;
        Edit edit;
        std::string error;
    } cases[] = {
        {"mask_bits 2N+1", [](MutableValue& u) { u["mask_bits"] = 61; }, "Invalid card-universe dimensions"},
        {"version 0", [](MutableValue& u) { u["version"] = 0; }, dimensions},
        {"card_count missing", [](MutableValue& u) { u.erase("card_count"); }, dimensions},
        {"schema 2, bad dimensions",
         [](MutableValue& u) {
             // Two faults at once fix the order of the checks: 61 alone gives the dimensions
             // error, so the unsupported error here means the schema is looked at first.
             u["schema_version"] = 2;
             u["mask_bits"] = 61;
         },
         unsupported},
        {"schema missing, bad dimensions",
         [](MutableValue& u) {
             u.erase("schema_version");
             u["version"] = 0;
         },
         unsupported},
        {"type universe", [](MutableValue& u) { u["type"] = "universe"; }, unsupported},
        {"columns reordered", [](MutableValue& u) { std::swap(u["columns"].at(0), u["columns"].at(1)); },
         std::string(UNSUPPORTED_UNIVERSE_COLUMNS)},
        {"sixth column", [](MutableValue& u) { u["columns"].push_back("rarity"); },
         "Unsupported card-universe columns"},
        {"columns missing", [](MutableValue& u) { u.erase("columns"); }, std::string(UNSUPPORTED_UNIVERSE_COLUMNS)},
        {"one row removed", [](MutableValue& u) { u["cards"].items().pop_back(); }, "Card-universe row count mismatch"},
        {"rows not a list", [](MutableValue& u) { u["cards"] = "rows"; }, std::string(UNIVERSE_ROW_COUNT_MISMATCH)},
        {"index 5 at row 4", [](MutableValue& u) { u["cards"].at(4).at(0) = "5"; }, "Malformed card-universe row 4"},
        {"empty id at row 0", [](MutableValue& u) { u["cards"].at(0).at(1) = ""; }, "Malformed card-universe row 0"},
        {"numeric id at row 2", [](MutableValue& u) { u["cards"].at(2).at(1) = 42; }, "Malformed card-universe row 2"},
        {"short row 3", [](MutableValue& u) { u["cards"].at(3).items().pop_back(); }, "Malformed card-universe row 3"},
        {"index null at row 1", [](MutableValue& u) { u["cards"].at(1).at(0) = nullptr; },
         "Malformed card-universe row 1"},
        {"two ids swapped", [](MutableValue& u) { std::swap(u["cards"].at(0).at(1), u["cards"].at(1).at(1)); },
         std::string(UNIVERSE_CHECKSUM_MISMATCH)},
        {"digest upper case",
         [](MutableValue& u) { u["mapping_sha256"] = ascii_upper(u["mapping_sha256"].leaf().as_string()); },
         "Card-universe checksum mismatch"},
        {"version abc", [](MutableValue& u) { u["version"] = "abc"; },
         "Card universe field is not an integer: version"},
        {"mask_bits list", [](MutableValue& u) { u["mask_bits"] = Value::list({60}); },
         std::string(UNIVERSE_FIELD_NOT_INTEGER) + "mask_bits"},
    };
    for (const auto& c : cases) {
        const Value universe = edited(extract_universe(), c.edit);
        {
            SCOPED_TRACE(testing::Message() << c.what);
            test::expect_error<ValueError>([&] { return validate_universe(universe); }, c.error);
        }
    }
    // A list and a null value get the same error as a wrong schema version.
    test::expect_error<ValueError>([] { return validate_universe(Value::list({})); }, unsupported);
    test::expect_error<ValueError>([] { return validate_universe(Value()); }, "Unsupported card-universe artifact");
}

// The universe stays valid throughout, so each refusal comes from the entry. Version, count and
// mask width share one mismatch error, and the digest has its own.
TEST(UniverseValidation, ManifestEntry) {
    const Value& universe = extract_universe();
    const Value entry = Value::map(
        {{"version", 7}, {"card_count", 30}, {"mask_bits", 60}, {"mapping_sha256", universe["mapping_sha256"]}});
    // A field that is absent or null counts as a mismatch, as does 31 against 30. Text that cannot
    // be read as a number, such as "seven", is reported as a non-integer field by name instead.
    const struct {
        Edit edit;
        std::string error;
    } cases[] = {
        {[](MutableValue& e) { e.erase("version"); }, "Manifest/card-universe mismatch"},
        {[](MutableValue& e) { e["card_count"] = 31; }, std::string(MANIFEST_UNIVERSE_MISMATCH)},
        {[](MutableValue& e) { e["mask_bits"] = nullptr; }, std::string(MANIFEST_UNIVERSE_MISMATCH)},
        {[](MutableValue& e) { e["mapping_sha256"] = std::string(64, 'a'); },
         "Manifest/card-universe checksum mismatch"},
        {[](MutableValue& e) { e.erase("mapping_sha256"); }, std::string(MANIFEST_UNIVERSE_CHECKSUM_MISMATCH)},
        {[](MutableValue& e) { e["version"] = "seven"; }, std::string(UNIVERSE_FIELD_NOT_INTEGER) + "version"},
    };
    for (const auto& c : cases) {
        const Value changed = edited(entry, c.edit);
        {
            SCOPED_TRACE(testing::Message() << write_json(changed));
            test::expect_error<ValueError>([&] { return validate_universe(universe, &changed); }, c.error);
        }
    }
    // An entry that is not a map is a mismatch; it must not slip through the way an empty map
    // does.
    const Value not_a_map = Value::list({7});
    test::expect_error<ValueError>([&] { return validate_universe(universe, &not_a_map); }, MANIFEST_UNIVERSE_MISMATCH);
}

// A valid response with mixed spellings: the universe ID and the patch number each appear both as
// a number and as text, and the uid has spaces around it. The hash is the one for A and B joined
// by a newline, so an edit to the cards also makes both hashes stale.
Value collection_payload() {
    return parse_json(R"({
        "ok": true,
        "active_universe": {"type": "active_universe", "universe_id": 7, "universe_uid": " u-7 "},
        "active_patch": {"type": "active_patch", "universe_id": "7", "patch_number": 33, "card_count": 2,
                         "collection_hash": "23519a43c66b4c342f25b32e09797ec5f3fc0be388cd8243fb3449afbdce4013"},
        "collection": {"type": "patch_collection", "universe_id": 7, "patch_number": "33", "cards": ["A", "B"],
                       "card_count": 2,
                       "collection_hash": "23519a43c66b4c342f25b32e09797ec5f3fc0be388cd8243fb3449afbdce4013"}
    })");
}

TEST(PatchCollection, ValidPointer) {
    const Value payload = collection_payload();
    const ValidatedPatchCollection valid = validate_patch_collection(payload);
    EXPECT_TRUE(valid.active_universe.same(payload["active_universe"]));
    EXPECT_TRUE(valid.active_patch.same(payload["active_patch"]));
    EXPECT_TRUE(valid.collection.same(payload["collection"]));
    // These fields are the normal form: the ID is an integer, the uid loses its outer spaces, and
    // the patch number is text even though active_patch holds the number 33.
    EXPECT_EQ(valid.universe_id, 7);
    EXPECT_EQ(valid.universe_uid, "u-7");
    EXPECT_EQ(valid.patch_number, "33");
    EXPECT_EQ(valid.card_ids, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(valid.collection_hash, "23519a43c66b4c342f25b32e09797ec5f3fc0be388cd8243fb3449afbdce4013");
    // The second payload is parsed separately, so equality here has to compare content and not
    // identity.
    EXPECT_EQ(validate_patch_collection(collection_payload()), valid);

    // The uid is optional. An empty one and a missing one give the same result, so a caller cannot
    // tell them apart.
    const Value no_uid = edited(payload, [](MutableValue& p) { p["active_universe"]["universe_uid"] = ""; });
    EXPECT_EQ(validate_patch_collection(no_uid).universe_uid, "");
    const Value missing_uid = edited(payload, [](MutableValue& p) { p["active_universe"].erase("universe_uid"); });
    EXPECT_EQ(validate_patch_collection(missing_uid).universe_uid, "");
}

TEST(PatchCollection, RefusedPointers) {
    const std::string universe_mismatch(COLLECTION_UNIVERSE_MISMATCH);
    const std::string no_ids(COLLECTION_NO_CARD_IDS);
    const std::string_view other_hash = "0000000000000000000000000000000000000000000000000000000000000000";
    // A missing active_universe is reported as one of the wrong type, while a member that is
    // present but not a map gets its own error. Types are matched by exact case. Emptying the
    // cards or doubling A also leaves a stale hash, yet the ID error is expected, so IDs are
    // checked before the hash.
    const struct {
        const char* what;
        Edit edit;
        std::string error;
    } cases[] = {
        {"ok false", [](MutableValue& p) { p["ok"] = false; }, "Invalid card collection response"},
        {"ok missing", [](MutableValue& p) { p.erase("ok"); }, std::string(INVALID_COLLECTION_RESPONSE)},
        {"universe type", [](MutableValue& p) { p["active_universe"]["type"] = "active_patch"; },
         "Invalid active universe manifest"},
        {"universe missing", [](MutableValue& p) { p.erase("active_universe"); }, std::string(INVALID_ACTIVE_UNIVERSE)},
        {"patch type", [](MutableValue& p) { p["active_patch"]["type"] = "ACTIVE_PATCH"; },
         "Invalid active patch manifest"},
        {"collection type", [](MutableValue& p) { p["collection"].erase("type"); }, "Invalid patch collection"},
        {"member not a map", [](MutableValue& p) { p["active_patch"] = Value::list({1}); },
         "Card collection member is not a map: active_patch"},
        {"universe id 0",
         [](MutableValue& p) {
             // All three IDs are set to 0 so that they still agree; the refusal then comes from
             // the value 0 and not from a difference.
             p["active_universe"]["universe_id"] = 0;
             p["active_patch"]["universe_id"] = 0;
             p["collection"]["universe_id"] = 0;
         },
         universe_mismatch},
        {"patch names universe 8", [](MutableValue& p) { p["active_patch"]["universe_id"] = 8; },
         "Card collection universe pointer mismatch"},
        {"collection universe missing", [](MutableValue& p) { p["collection"].erase("universe_id"); },
         universe_mismatch},
        {"universe id text", [](MutableValue& p) { p["collection"]["universe_id"] = "seven"; },
         "Card collection field is not an integer: universe_id"},
        {"patch numbers differ", [](MutableValue& p) { p["collection"]["patch_number"] = "34"; },
         "Card collection patch pointer mismatch"},
        {"patch number empty",
         [](MutableValue& p) {
             // Both numbers are emptied so that they agree: equal but empty patch numbers are
             // still refused.
             p["active_patch"]["patch_number"] = "";
             p["collection"]["patch_number"] = "";
         },
         std::string(COLLECTION_PATCH_MISMATCH)},
        {"no cards", [](MutableValue& p) { p["collection"]["cards"] = MutableValue::list(); },
         "Published card collection has no valid card IDs"},
        {"an empty card id", [](MutableValue& p) { p["collection"]["cards"].at(1) = ""; }, no_ids},
        {"a numeric card id", [](MutableValue& p) { p["collection"]["cards"].at(1) = 5; }, no_ids},
        {"cards not a list", [](MutableValue& p) { p["collection"]["cards"] = "A"; }, no_ids},
        {"duplicate ids", [](MutableValue& p) { p["collection"]["cards"].at(1) = "A"; },
         "Published card collection contains duplicate card IDs"},
        {"collection count", [](MutableValue& p) { p["collection"]["card_count"] = 3; },
         "Card collection card-count mismatch"},
        {"patch count missing", [](MutableValue& p) { p["active_patch"].erase("card_count"); },
         std::string(COLLECTION_CARD_COUNT_MISMATCH)},
        {"patch hash wrong", [&](MutableValue& p) { p["active_patch"]["collection_hash"] = other_hash; },
         "Card collection SHA-256 mismatch"},
        {"collection hash wrong", [&](MutableValue& p) { p["collection"]["collection_hash"] = other_hash; },
         std::string(COLLECTION_SHA256_MISMATCH)},
    };
    for (const auto& c : cases) {
        const Value payload = edited(collection_payload(), c.edit);
        {
            SCOPED_TRACE(testing::Message() << c.what);
            test::expect_error<ValueError>([&] { return validate_patch_collection(payload); }, c.error);
        }
    }
    test::expect_error<ValueError>([] { return validate_patch_collection(Value::list({})); },
                                   INVALID_COLLECTION_RESPONSE);
}

}  // namespace
}  // namespace lorvane::cards
