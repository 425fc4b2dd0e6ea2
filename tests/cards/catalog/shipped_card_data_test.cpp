// The card data files shipped in assets/: they load, they fit each other and
// the real deck codes, and they are what scripts/make-card-data writes from
// the real card list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cards/card_test_support.h"
#include "cards/catalog/catalog.h"
#include "cards/catalog/related_catalog.h"
#include "cards/decks/deck_classes.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "support/gzip.h"
#include "runtime/profile/artwork_assets.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

using lorvane::test::read_file;

const std::filesystem::path SOURCE_ASSETS = LORVANE_SOURCE_ASSETS_DIR;
constexpr const char* CARD_LIST = "cards/build-240397/cards.collectible.json";

// The catalog is loaded on the first call and then shared by the tests that ask for it, so they
// must treat it as read-only. A test that needs a separate load builds its own Catalog.
const Catalog& shipped_catalog() {
    // The default path: the package assets folder beside this program.
    static const Catalog catalog;
    return catalog;
}

TEST(ShippedCardData, CatalogAndBundledLayer) {
    const Catalog& catalog = shipped_catalog();
    EXPECT_GT(catalog.cards.size(), 7000u);
    // Each card has two mask bits, so a catalog of 7001 cards would need a codec of 14002 bits.
    EXPECT_EQ(catalog.codec.mask_bits(), 2 * static_cast<std::int64_t>(catalog.cards.size()));
    EXPECT_TRUE(catalog.aliases.empty());
    EXPECT_EQ(catalog.canonical("637"), "HERO_08");
    // This compares file identity, not contents: the asset path at run time must resolve to the
    // very file in the source tree, for example through a link.
    EXPECT_TRUE(std::filesystem::equivalent(runtime::asset_path(CATALOG_FILE), SOURCE_ASSETS / CATALOG_FILE));

    // The repository's defaults are the shipped files.
    MetadataCatalogRepository repository(std::nullopt);
    const auto snapshot = repository.reload(false);
    // The bundled layer sits at index 1 of the layers, and its origin proves that it was read from
    // the shipped file. The next test relies on the same index.
    EXPECT_EQ(snapshot->layers[1]->origin, runtime::asset_path(CATALOG_FILE).string());
    EXPECT_EQ(snapshot->bundled.size(), catalog.cards.size());
    EXPECT_EQ(snapshot->heroes.size(), CLASS_NAMES.size());
    for (std::string_view class_key : CLASS_NAMES) {
        const Value* hero = snapshot->heroes.find(class_key);
        ASSERT_NE(hero, nullptr) << class_key;
        // The two hero tables must be inverses: heroes leads from a class key to a dbf id, and
        // hero_dbf leads from that id, written as text, back to the same class key.
        EXPECT_EQ(catalog.hero_dbf[std::to_string(hero->as_int())], Value(class_key));
    }
}

TEST(ShippedCardData, CatalogAndBundledLayerHoldOneTreeOfTheFile) {
    // Match capture's catalogue and the card metadata's bundled layer read
    // the same shipped file: their rows are the same values.
    const Catalog catalog;
    MetadataCatalogRepository repository(std::nullopt);
    const auto snapshot = repository.reload(false);
    const Value& layer = snapshot->layers[1]->cards;
    // Equal sizes, together with finding each catalog id in the layer below, mean that both hold
    // exactly the same set of ids.
    ASSERT_EQ(layer.size(), catalog.cards.size());
    for (const auto& [card_id, row] : catalog.cards.as_map()) {
        const Value* bundled = layer.find(card_id);
        ASSERT_NE(bundled, nullptr) << card_id;
        EXPECT_TRUE(bundled->same(row)) << card_id;
    }
    // The local catalog and the shared one come from two separate constructions, so this also
    // covers rows across repeated loads.
    EXPECT_TRUE(catalog.cards["HERO_08"].same(shipped_catalog().cards["HERO_08"]));
}

// For each code in the fixture the expected result is worked out first, from the listed cards and
// heroes, and only then is the code decoded. A code ends in one of three ways: the hero count
// error, the unknown card error, or a deck whose cards and class are compared.
TEST(ShippedCardData, RealDeckCodesDecode) {
    const Catalog& catalog = shipped_catalog();
    const Value fixture = test_support::load_json("deckstrings/deckstrings.json");
    int decoded = 0;
    int classed = 0;
    for (const char* group : {"cases", "real_deck_codes"}) {
        for (const Value& c : fixture[group].items()) {
            const std::string& code = c["deckstring"].as_string();
            SCOPED_TRACE(code);
            // A multiset ignores the order of the cards but keeps the number of copies, so a
            // missing second copy is noticed.
            std::multiset<std::string> expected;
            std::optional<std::int64_t> unknown;  // the first card the catalog lacks, in code order
            // Each entry is a pair of dbf id and count: a count of 2 puts the canonical card id
            // into the expected set twice. A card the catalog lacks adds nothing, as decoding such
            // a code has to fail anyway.
            for (const Value& pair : c["cards"].items()) {
                const std::int64_t dbf_id = pair.at(0).as_int();
                if (!catalog.dbf.contains(std::to_string(dbf_id))) {
                    if (!unknown) unknown = dbf_id;
                    continue;
                }
                for (std::int64_t i = 0; i < pair.at(1).as_int(); ++i) expected.insert(catalog.canonical(dbf_id));
            }
            // The hero count is tested before unknown cards because the decoder must report it
            // first: a code with two heroes and an unknown card is expected to give the hero
            // error.
            if (c["heroes"].size() != 1) {
                lorvane::test::expect_error<ValueError>([&] { (void)catalog.deckstring(code); },
                                                        std::string(EXPECTED_ONE_HERO));
                continue;
            }
            if (unknown) {
                // Test codes of made-up dbf ids, and game tokens the collectible list lacks.
                lorvane::test::expect_error<ValueError>([&] { (void)catalog.deckstring(code); },
                                                        std::string(UNKNOWN_CARD_IDENTITY) + std::to_string(*unknown));
                continue;
            }
            const DecodedDeck deck = catalog.deckstring(code);
            ++decoded;
            EXPECT_EQ(std::multiset<std::string>(deck.cards.begin(), deck.cards.end()), expected);
            const Value& hero_class = catalog.hero_dbf[std::to_string(c["heroes"].at(0).as_int())];
            // A hero that hero_dbf does not know gives no class to compare, so such a deck is
            // counted as decoded but not as classed.
            if (hero_class.is_string()) {
                ++classed;
                EXPECT_EQ(deck.deck_class, hero_class.as_string());
            }
        }
    }
    // These floors keep the test from passing when nearly all codes fall into the error branches
    // or have no known hero.
    EXPECT_GE(decoded, 25);
    EXPECT_GE(classed, 15);
}

TEST(ShippedCardData, RelatedCatalogHoldsEveryCatalogCard) {
    const Value related = load_related_catalog();
    // The loader answers a bad or missing file with an empty map instead of an error. Without this
    // check two failed loads would compare equal on the next line.
    ASSERT_GT(related.size(), 0u);
    EXPECT_EQ(load_related_catalog(SOURCE_ASSETS / RELATED_CATALOG_FILE), related);
    // The check runs one way only: the related catalog may hold further cards that the deck
    // catalog lacks.
    for (const auto& [card_id, row] : shipped_catalog().cards.as_map()) {
        EXPECT_TRUE(related.contains(card_id)) << card_id;
    }
    EXPECT_EQ(related["EX1_116"]["name"], Value("Leeroy Jenkins"));
}

// python3 on the PATH.
std::string python3() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    // The folders are tried in PATH order, so the first executable match wins, as it would in a
    // shell. An empty entry gives the plain relative name, which is looked up in the working
    // folder.
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "python3";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error("python3 not found on PATH (scripts/install-deps installs it)");
}

// The generator runs on the stored card list and writes into a temporary folder, so the shipped
// assets are only read and compared, not replaced.
TEST(ShippedCardData, UpToDate) {
    const std::filesystem::path card_list = lorvane::test::shared_fixture(CARD_LIST);
    lorvane::test::TempDir out;
    const auto result = lorvane::test::run_process(
        {python3(), (SOURCE_ASSETS.parent_path() / "scripts" / "make-card-data").string(), card_list.string(),
         out.path().string()});
    // A failed run stops the test here with the script's own error output, before missing output
    // could be mistaken for stale assets.
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both whole files on a
    // mismatch.
    EXPECT_TRUE(read_file(out.path() / CATALOG_FILE) == read_file(SOURCE_ASSETS / CATALOG_FILE))
        << "assets/card_metadata.json is stale: run scripts/make-card-data";
    // The unpacked contents are compared, since gzip bytes can differ for equal data, through the
    // header's time stamp or the compression used.
    EXPECT_TRUE(::lorvane::test::gunzip(read_file(out.path() / RELATED_CATALOG_FILE)) ==
                ::lorvane::test::gunzip(read_file(SOURCE_ASSETS / RELATED_CATALOG_FILE)))
        << "assets/card_relations/catalog.json.gz is stale: run scripts/make-card-data";
    EXPECT_TRUE(read_file(out.path() / "hero_classes.json") == read_file(SOURCE_ASSETS / "hero_classes.json"))
        << "assets/hero_classes.json is stale: run scripts/make-card-data";
}

}  // namespace
}  // namespace lorvane::cards
