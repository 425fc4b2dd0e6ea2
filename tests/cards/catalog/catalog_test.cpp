// The shipped card catalog on a hand-made extract (tests/fixtures/cards/
// catalog_extract.json): identities, feature bits, signatures and classes.
#include "cards/catalog/catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "cards/card_test_support.h"
#include "cards/masks/masks.h"

namespace lorvane::cards {
namespace {

using lorvane::test::expect_error;
using test_support::edited;
using test_support::load_json;

std::filesystem::path extract_path() { return lorvane::test::test_fixture("cards/catalog_extract.json"); }

// Built on first use and then shared by the tests of this process. It is const, so no test can
// change what another one reads.
const Catalog& extract_catalog() {
    static const Catalog catalog(extract_path());
    return catalog;
}

// A catalog file of `data` in a fresh folder.
struct CatalogFile {
    // `path` is built from `dir`, and members are initialised in the order they are declared, so
    // `dir` has to stay declared before `path`.
    explicit CatalogFile(const Value& data) : path(dir.path() / "card_metadata.json") {
        write_bytes(write_json(data));
    }
    // Replaces the whole content, so one object can serve several bad inputs in turn. The stream
    // is a temporary that closes at the end of the statement, so the bytes are written out before
    // a Catalog opens the file.
    void write_bytes(const std::string& bytes) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    lorvane::test::TempDir dir;
    std::filesystem::path path;
};

TEST(Catalog, ReadsTheCatalogFile) {
    const Catalog& catalog = extract_catalog();
    EXPECT_EQ(catalog.cards.size(), 31u);
    EXPECT_EQ(catalog.by_index.size(), 31u);
    // The key is the indexId of the row, which is also the number the feature bits are derived
    // from.
    EXPECT_EQ(catalog.by_index.at(3)["id"], Value("CORE_CS2_024"));
    EXPECT_EQ(catalog.codec.mask_bits(), 62);  // 2 × (30 + 1)
    EXPECT_EQ(catalog.aliases.at("CS2_024"), "CORE_CS2_024");
    EXPECT_EQ(catalog.dbf.at("2539"), "AT_001");
    EXPECT_EQ(catalog.dbf.at("662"), "CORE_CS2_024");
    // One more than the 31 cards, because Frostbolt is reached by 662 as well as by its own
    // 111365.
    EXPECT_EQ(catalog.dbf.size(), 32u);
    EXPECT_EQ(catalog.hero_dbf, Value::map({{"637", "MAGE"}, {"7", "WARRIOR"}}));
    EXPECT_TRUE(catalog.card_ids.contains("HERO_08"));

    // The mask width is 2 × (largest indexId + 1), at least 2.
    const Value only = Value::map({{"cards", Value::list({Value::map({{"id", "A"}, {"indexId", 0}, {"dbfId", 1}})})}});
    // Index 0 alone gives 2 × (0 + 1) = 2, and the empty catalog below gets the same width from
    // the lower limit. The temporary CatalogFile lives until the end of the full expression, so
    // its folder outlasts the constructor's reading.
    EXPECT_EQ(Catalog(CatalogFile(only).path).codec.mask_bits(), 2);
    EXPECT_EQ(Catalog(CatalogFile(Value::map({{"cards", Value::list({})}})).path).codec.mask_bits(), 2);
}

TEST(Catalog, ReadingFailures) {
    const Value data = load_json("cards/catalog_extract.json");
    // Each call edits a fresh copy of the rows, so a case carries its own change only and `data`
    // stays as loaded.
    const auto with_rows = [&](const std::function<void(MutableValue&)>& edit) {
        return edited(data, [&](MutableValue& d) { edit(d["cards"]); });
    };
    struct Case {
        const char* what;
        Value data;
        std::string error;
    };
    // The last two cases are about width. Index 65536 needs 2 × 65537 = 131074 bits, the number in
    // the message. Doubling INT64_MAX would overflow, so the width reported there is INT64_MAX
    // itself and not a wrapped value.
    const std::vector<Case> cases{
        {"shared indexId", with_rows([](MutableValue& rows) { rows.at(1)["indexId"] = 0; }),
         std::string(DUPLICATE_FEATURE_INDEX)},
        {"id at two indexIds", with_rows([](MutableValue& rows) {
             // Index 40 is free, since the extract ends at 30, so only the repeated id can cause
             // the refusal. It shares its text with the repeated index.
             MutableValue again = rows.at(0);
             again["indexId"] = 40;
             rows.push_back(again);
         }),
         std::string(DUPLICATE_FEATURE_INDEX)},
        {"no indexId", with_rows([](MutableValue& rows) { rows.at(2).erase("indexId"); }),
         std::string(CATALOG_ROW_INCOMPLETE)},
        {"negative indexId", with_rows([](MutableValue& rows) { rows.at(2)["indexId"] = -1; }),
         std::string(CATALOG_ROW_INCOMPLETE)},
        {"no dbfId", with_rows([](MutableValue& rows) { rows.at(2).erase("dbfId"); }),
         std::string(CATALOG_ROW_INCOMPLETE)},
        {"empty id", with_rows([](MutableValue& rows) { rows.at(2)["id"] = ""; }), std::string(CATALOG_ROW_INCOMPLETE)},
        {"row not a map", with_rows([](MutableValue& rows) { rows.push_back(3); }),
         std::string(CATALOG_ROW_INCOMPLETE)},
        {"too wide", with_rows([](MutableValue& rows) { rows.at(2)["indexId"] = 65536; }), invalid_mask_width(131074)},
        {"absurd indexId", with_rows([](MutableValue& rows) { rows.at(2)["indexId"] = INT64_MAX; }),
         invalid_mask_width(INT64_MAX)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogFile file(c.data);
        expect_error<ValueError>([&] { Catalog catalog(file.path); }, c.error);
    }
    // The loop compares with the library's own constants, so these two checks pin the wording
    // itself. They pick cases by position: 0 is the shared indexId and 2 the missing one, so a
    // case inserted before them shifts both.
    expect_error<ValueError>(
        [&] { Catalog catalog(CatalogFile(cases[0].data).path); }, "Duplicate feature index");
    expect_error<ValueError>(
        [&] { Catalog catalog(CatalogFile(cases[2].data).path); }, "Card catalog row lacks id, indexId or dbfId");

    // The file itself: our reading text with the path and the reason.
    lorvane::test::TempDir dir;
    // Nothing is written at this path, so opening it fails and the system's reason ends the
    // message.
    const auto missing = dir.path() / "card_metadata.json";
    expect_error<ValueError>([&] { Catalog catalog(missing); },
                             "Cannot read card catalog: " + missing.string() + ": No such file or directory");
    CatalogFile bad(Value::map({}));
    const std::string prefix = std::string(CANNOT_READ_CATALOG) + bad.path.string() + ": ";
    // The byte FF cannot occur in UTF-8. The encoding error is expected here, not a JSON one,
    // although the text is not valid JSON either.
    bad.write_bytes("\xFF{}");
    expect_error<ValueError>([&] { Catalog catalog(bad.path); }, prefix + std::string(TEXT_NOT_UTF8));
    bad.write_bytes("[1]");
    expect_error<ValueError>([&] { Catalog catalog(bad.path); }, prefix + std::string(CATALOG_NOT_OBJECT));
    // The parser's wording is left open: the message must start with the common prefix and have
    // some reason after it.
    bad.write_bytes("{\"cards\": [");
    try {
        Catalog catalog(bad.path);
        // Without this the test would pass silently if the constructor did not throw.
        ADD_FAILURE() << "invalid JSON was read";
    } catch (const ValueError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(prefix)) << error.what();
        EXPECT_GT(std::string(error.what()).size(), prefix.size());
    }
}

TEST(Catalog, Canonical) {
    const Catalog& catalog = extract_catalog();
    struct Case {
        std::string reference;
        std::string card_id;
    };
    // Text may be a card id, a dbf id in digits or a retired id, and each form ends at the current
    // id. The integer overload below takes dbf ids only.
    for (const Case& c : std::vector<Case>{{"CORE_CS2_024", "CORE_CS2_024"},
                                           {"111365", "CORE_CS2_024"},
                                           {"CS2_024", "CORE_CS2_024"},
                                           {"662", "CORE_CS2_024"},
                                           {"559", "EX1_116"}}) {
        EXPECT_EQ(catalog.canonical(c.reference), c.card_id) << c.reference;
    }
    EXPECT_EQ(catalog.canonical(std::int64_t{111365}), "CORE_CS2_024");
    EXPECT_EQ(catalog.canonical(std::int64_t{662}), "CORE_CS2_024");
    // The message repeats the reference as it was given, for text and for numbers.
    expect_error<ValueError>([&] { (void)catalog.canonical("X"); }, "Unknown card identity: X");
    expect_error<ValueError>([&] { (void)catalog.canonical(std::int64_t{4}); }, std::string(UNKNOWN_CARD_IDENTITY) + "4");
}

// 30 cards of the extract: two copies of 14 cards, and Frostbolt (indexId 3)
// given once by dbf id and once by its retired id.
std::vector<std::string> mage_deck() {
    std::vector<std::string> deck;
    for (const char* id : {"AT_001", "CORE_CS2_023", "CORE_CS2_188", "CORE_EX1_096", "CORE_EX1_506", "DEEP_002",
                           "EX1_116", "GIL_607t", "TIME_030", "TLC_817", "WON_335", "DINO_402", "TIME_005", "FP1_025"}) {
        deck.emplace_back(id);
        deck.emplace_back(id);
    }
    // Features relies on this order: it overwrites the last two entries, which are the Frostbolt
    // pair, and the first, which is one AT_001.
    deck.emplace_back("111365");   // Frostbolt by dbf id
    deck.emplace_back("CS2_024");  // and by its retired id
    return deck;
}

TEST(Catalog, Features) {
    const Catalog& catalog = extract_catalog();
    // A card with indexId i sets bit 2i for one copy and 2i + 1 for the second. Frostbolt has
    // index 3 and sets 6 and 7, which works only if both of its references are resolved to one
    // card before copies are counted. The bits come back ascending, whatever the deck's order.
    const std::vector<std::int64_t> bits = catalog.features(mage_deck());
    const std::vector<std::int64_t> want{0,  1,  4,  5,  6,  7,  10, 11, 12, 13, 16, 17, 18, 19, 20,
                                         21, 22, 23, 24, 25, 28, 29, 54, 55, 56, 57, 58, 59, 60, 61};
    EXPECT_EQ(bits, want);

    std::vector<std::string> short_deck = mage_deck();
    short_deck.pop_back();
    // Still 30 cards, so the size check cannot be what fails: AT_001 now occurs three times and
    // Frostbolt once. The short deck has 29 cards and fails on size alone.
    std::vector<std::string> triple = mage_deck();
    triple.back() = "AT_001";
    triple[triple.size() - 2] = "CORE_CS2_024";
    for (const auto& deck : {short_deck, triple}) {
        expect_error<ValueError>([&] { (void)catalog.features(deck); },
                                 "Classification requires exactly 30 cards and at most two copies per card");
    }
    // The deck keeps its 30 entries, so the error comes from looking up the name.
    std::vector<std::string> unknown = mage_deck();
    unknown.front() = "NOPE";
    expect_error<ValueError>([&] { (void)catalog.features(unknown); }, "Unknown card identity: NOPE");
}

TEST(Catalog, SignatureAndMask) {
    const Catalog& catalog = extract_catalog();
    // Halving a bit gives the indexId: 7 and 6 are both 3, hence two copies of Frostbolt, 0 is 0
    // and 22 is 11. The bits are unsorted on purpose of the check, yet the entries run 0, 3, 11.
    const std::vector<std::int64_t> bits{7, 0, 6, 22};
    const std::vector<CatalogSignatureEntry> expected{
        {.card_id = "AT_001", .name = "Flame Lance", .copies = 1, .index_id = 0},
        {.card_id = "CORE_CS2_024", .name = "Frostbolt", .copies = 2, .index_id = 3},
        {.card_id = "EX1_116", .name = "Leeroy Jenkins", .copies = 1, .index_id = 11},
    };
    EXPECT_EQ(catalog.signature(bits), expected);
    // Bit 1 belongs to index 0, which exists; bit 80 belongs to index 40, which no card has, and
    // the message names the index, not the bit.
    expect_error<MissingKeyError>([&] { (void)catalog.signature(std::vector<std::int64_t>{1, 80}); },
                                  std::string(NO_CATALOG_CARD_AT) + "40");

    // The feature signature and mask of the mask unit, at the catalog's width.
    EXPECT_EQ(signature({{0, 3}, {1, 2}, {3, 1}}), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(signature({{0, 2}, {1, 3}}), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(catalog.codec.encode(bits), mask_hex(bits, Value(catalog.codec.mask_bits())));
}

TEST(Catalog, Classes) {
    const Catalog& catalog = extract_catalog();
    // 69665 is a dbf id and CS2_024 below a retired one, so class inference has to resolve
    // references too.
    const std::vector<std::string> neutral{"CORE_CS2_188", "EX1_116", "69665"};
    const std::vector<std::string> mage{"AT_001", "CS2_024", "EX1_116", "DEEP_002"};
    const std::vector<std::string> dual{"DEEP_002", "SCH_244"};  // Hunter and Mage, Druid and Hunter
    EXPECT_EQ(catalog.infer_class(mage), "MAGE");
    // Hunter is the one class the two cards have in common.
    EXPECT_EQ(catalog.infer_class(dual), "HUNTER");
    EXPECT_EQ(catalog.infer_class(neutral), "Unknown");
    EXPECT_EQ(catalog.deck_class(mage, 7), "MAGE");  // the cards decide first
    // These cards name no class, so the hero's dbf id settles it.
    EXPECT_EQ(catalog.deck_class(neutral, 637), "MAGE");
    EXPECT_EQ(catalog.deck_class(neutral, 7), "WARRIOR");
    EXPECT_EQ(catalog.deck_class(neutral, 31), "Unknown");  // a hero heroDbfClasses lacks
    EXPECT_EQ(catalog.deck_class(neutral), "Unknown");
    // The unknown card raises no error here. It makes the cards' answer unusable, even though
    // AT_001 alone would say MAGE, and the hero decides.
    EXPECT_EQ(catalog.deck_class(std::vector<std::string>{"AT_001", "NOPE"}, 7), "WARRIOR");
}

TEST(Catalog, Deckstring) {
    const Catalog& catalog = extract_catalog();
    // Hero 637, Flame Lance once, Leeroy twice.
    const std::string code = "AAECAf0EAesTAa8EAA==";
    // Three cards are enough: decoding does not apply the 30-card rule of `features`. Flame Lance
    // and hero 637 both point to MAGE, so this check does not tell which of them decided.
    const DecodedDeck deck = catalog.deckstring(code);
    EXPECT_EQ(deck.cards, (std::vector<std::string>{"AT_001", "EX1_116", "EX1_116"}));
    EXPECT_EQ(deck.deck_class, "MAGE");
    EXPECT_EQ(deck.mode, "Standard");
}

}  // namespace
}  // namespace lorvane::cards
