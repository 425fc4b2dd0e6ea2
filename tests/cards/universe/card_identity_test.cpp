/*
 * Checks how a card universe becomes an identity index that turns card ids, dbf ids and old names
 * into active card ids, and how it refuses the rest. Universes come from the shared extract,
 * sometimes with edited rows whose digest is then recomputed, and go to the index constructor,
 * which throws ValueError for those it cannot accept. Catalog aliases, extra dbf ids and known
 * cards are given either at construction or afterwards, and both routes must give equal results.
 * The equality check flattens an index and its answers into one string.
 */
#include "cards/universe/card_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "cards/universe/universe_validation.h"
#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using test_support::edited;
using test_support::extract_universe;

// A universe edited row by row, with its digest made right again.
Value edited_universe(const std::function<void(MutableValue&)>& edit) {
    return edited(extract_universe(), [&](MutableValue& u) {
        edit(u);
        // The ids are gathered after the edit has run, from column 1 of each row, so a replaced
        // card id enters the new digest.
        std::vector<std::string> ids;
        for (const auto& row : u["cards"].items()) ids.push_back(row.items()[1].leaf().as_string());
        u["mapping_sha256"] = collection_hash(ids);
    });
}

// Every part of an index, and its answers for a list of references.
std::string identity_outcome(const CardIdentityIndex& index) {
    // Each kind of entry gets its own mark (+ or - for active, then @, >, ~ and =), so equal
    // strings mean equal contents. Entries are appended in iteration order, so that order has to
    // match as well.
    std::string text = std::to_string(index.version()) + " " + std::to_string(index.mask_bits()) + " " +
                       index.fingerprint();
    for (const CardIdentity& card : index.cards()) text += " " + card.card_id + (card.active ? "+" : "-");
    for (const auto& [id, position] : index.active_index()) text += " " + id + "@" + std::to_string(position);
    for (const auto& [dbf, id] : index.by_dbf()) text += " " + dbf + ">" + id;
    for (const auto& [from, id] : index.aliases()) text += " " + from + "~" + id;
    for (const auto& [dbf, id] : index.metadata_dbf()) text += " " + dbf + "=" + id;
    for (const std::string& id : index.known_cards()) text += " " + id;
    // The references cover each route: an active id, a dbf id as text, a chained alias, a name
    // that is both alias and dbf key, catalog dbf ids with active and inactive targets, an
    // inactive card and its dbf id, and names outside the universe.
    for (const char* reference :
         {"CORE_CS2_024", "111365", "OLD1", "OLD3", "999001", "999002", "FP1_025", "1809", "CS2_024", "zzz", ""}) {
        EXPECT_EQ(index.active_position(reference) != nullptr, index.active_index().contains(reference));
        std::string answer;
        // A refusal is recorded by its message, so two indexes must also agree on why they refuse.
        // An exception other than ValueError is not caught and fails the test.
        try {
            answer = index.canonical(reference);
        } catch (const ValueError& e) {
            answer = e.what();
        }
        text += " " + answer;
        // The entry lookup names the same id, at its active position, or
        // refuses with the same text.
        std::string refusal;
        const CardIdentityIndex::ActiveCard* card = index.try_active(reference, refusal);
        if (card != nullptr) {
            EXPECT_EQ(card->first, answer) << reference;
            // Addresses are compared, not values: both lookups must lead to the same stored entry.
            EXPECT_EQ(&card->second, index.active_position(card->first)) << reference;
            EXPECT_EQ(card->second, index.active_index().at(card->first)) << reference;
        } else {
            EXPECT_EQ(refusal, answer) << reference;
        }
    }
    return text;
}

// The universe indexed alone and then given the catalog's names is the index
// made of all of them at once, known cards inside and outside the universe
// among them.
TEST(CardIdentity, UniverseIndexedAheadIsTheWholeIndex) {
    const CardIdentityIndex::IdMap aliases{{"OLD1", "OLD2"}, {"OLD2", "CORE_CS2_024"}, {"OLD3", "CORE_CS2_024"}};
    const CardIdentityIndex::IdMap dbf{{"999001", "FP1_025"}, {"999002", "CORE_CS2_024"}, {"OLD3", "TIME_005"}};
    // The last set mixes ids inside the universe with others outside it. It also lists "zzz", one
    // of the queried references, so that name is compared both as a known and as an unlisted card.
    for (const CardIdentityIndex::IdSet& known :
         {CardIdentityIndex::IdSet{}, CardIdentityIndex::IdSet{"CS2_024"},
          CardIdentityIndex::IdSet{"CS2_024", "CORE_CS2_024", "FP1_025", "AAA", "zzz"}}) {
        const CardIdentityIndex whole(extract_universe(), aliases, dbf, known);
        const CardIdentityIndex ahead = CardIdentityIndex(extract_universe()).with_catalog(aliases, dbf, known);
        EXPECT_EQ(identity_outcome(ahead), identity_outcome(whole));
        EXPECT_EQ(ahead.known_cards(), whole.known_cards());
    }
}

// Resolution is pinned in both directions: references that reach an active card, and references
// that are refused with an exact message.
TEST(CardIdentity, CanonicalLookups) {
    const auto index = std::make_shared<const CardIdentityIndex>(
        extract_universe(),
        CardIdentityIndex::IdMap{{"OLD1", "OLD2"}, {"OLD2", "CORE_CS2_024"}, {"OLD3", "CORE_CS2_024"}},
        CardIdentityIndex::IdMap{{"999001", "FP1_025"}, {"999002", "CORE_CS2_024"}, {"OLD3", "TIME_005"}},
        CardIdentityIndex::IdSet{"CS2_024"});
    const std::pair<Value, std::string> found[] = {
        {"CORE_CS2_024", "CORE_CS2_024"}, {111365, "CORE_CS2_024"},  // Frostbolt's dbf id, as a number and as text
        {"111365", "CORE_CS2_024"},       {"OLD3", "CORE_CS2_024"},  // aliases come before the dbf map
        {"999002", "CORE_CS2_024"},
    };
    for (const auto& [reference, id] : found) {
        // Integer references go to the integer overload and the others to the text overload;
        // 111365 and "111365" must reach the same card.
        EXPECT_EQ(reference.is_int() ? index->canonical(reference.as_int()) : index->canonical(reference.as_string()),
                  id)
            << text_form(reference);
    }
    // A refusal names the id reached, not always the one asked for: 999001 leads through the
    // catalog's dbf map to FP1_025, which is inactive, so the message names FP1_025. CS2_024
    // differs from "zzz" only by being in the known set, which changes its message.
    const std::pair<std::string, std::string> refused[] = {
        {"OLD1", "Unknown card identity: OLD2"},  // one replacement only
        {"FP1_025", "Card outside active mask dictionary: FP1_025"},
        {"999001", "Card outside active mask dictionary: FP1_025"},
        {"1809", "Unknown card identity: 1809"},  // the inactive FP1_025's dbf id
        {"CS2_024", std::string(CARD_OUTSIDE_ACTIVE_MASK) + "CS2_024"},
        {"zzz", "Unknown card identity: zzz"},
        {"", std::string(UNKNOWN_CARD_IDENTITY)},
        {"core_cs2_024", std::string(UNKNOWN_CARD_IDENTITY) + "core_cs2_024"},
    };
    for (const auto& [reference, error] : refused) {
        SCOPED_TRACE(reference);
        test::expect_error<ValueError>([&] { return index->canonical(reference); }, error);
    }
    test::expect_error<ValueError>([&] { return index->canonical(std::int64_t{1809}); }, "Unknown card identity: 1809");

    EXPECT_EQ(index->version(), 7);
    // Two bits per row: 30 rows give 60.
    EXPECT_EQ(index->mask_bits(), 60);
    EXPECT_EQ(index->fingerprint(), extract_universe()["mapping_sha256"].as_string());
    // The inactive FP1_025 keeps its row here but is absent from the active and dbf maps, hence 30
    // cards against 29 entries in each.
    EXPECT_EQ(index->cards().size(), 30u);
    EXPECT_EQ(index->cards()[12], (CardIdentity{12, "FP1_025", 1809, "Reincarnate", false}));
    EXPECT_EQ(index->active_index().size(), 29u);
    EXPECT_EQ(index->active_index().at("TIME_005"), 26);
    EXPECT_FALSE(index->active_index().contains("FP1_025"));
    EXPECT_EQ(index->by_dbf().size(), 29u);
    EXPECT_EQ(index->by_dbf().at("559"), "EX1_116");
    // The 30 universe ids, the inactive one included, plus CS2_024 from the catalog.
    EXPECT_EQ(index->known_cards().size(), 31u);
    EXPECT_EQ(index->aliases().size(), 3u);
}

// In these edits the second index picks the column: 1 is the card id, 2 the dbf id and 4 the
// active value.
TEST(CardIdentity, DbfIdentities) {
    // An inactive row may share an active row's dbf id.
    const CardIdentityIndex shared(edited_universe([](MutableValue& u) { u["cards"].at(12).at(2) = 2539; }));
    // Row 12 is the inactive FP1_025, so 2539 still leads to AT_001 in row 0.
    EXPECT_EQ(shared.canonical(2539), "AT_001");
    // Row 1 is active, so two active rows now claim 2539 and construction fails.
    test::expect_error<ValueError>(
        [] { return CardIdentityIndex(edited_universe([](MutableValue& u) { u["cards"].at(1).at(2) = 2539; })); },
        "Ambiguous active card dbf identity");
    // Text dbf ids are keys as they are; a null one is reachable by card id only.
    const CardIdentityIndex mixed(edited_universe([](MutableValue& u) {
        u["cards"].at(0).at(2) = nullptr;
        u["cards"].at(1).at(2) = "x-76304";
    }));
    EXPECT_EQ(mixed.canonical("AT_001"), "AT_001");
    test::expect_error<ValueError>([&] { return mixed.canonical(2539); }, "Unknown card identity: 2539");
    EXPECT_EQ(mixed.canonical("x-76304"), "CORE_AT_064");
    // Of the 29 active rows, the one with a null dbf id adds no key, which leaves 28.
    EXPECT_EQ(mixed.by_dbf().size(), 28u);
}

TEST(CardIdentity, RefusedUniverses) {
    // validate_universe accepts a repeated card id; the index does not.
    const Value repeated = edited_universe([](MutableValue& u) { u["cards"].at(1).at(1) = "AT_001"; });
    // Rows 0 and 1 both hold AT_001 here, and the recomputed digest matches the repeated list.
    EXPECT_NO_THROW((void)validate_universe(repeated));
    test::expect_error<ValueError>([&] { return CardIdentityIndex(repeated); },
                                   "Duplicate card identity in mask dictionary");
    // A repeated inactive row counts too.
    const Value repeated_inactive = edited_universe([](MutableValue& u) {
        // Rows 12 and 13 are now both inactive FP1_025, so uniqueness is required of all rows, not
        // just the active ones.
        u["cards"].at(13).at(1) = "FP1_025";
        u["cards"].at(13).at(4) = false;
    });
    test::expect_error<ValueError>([&] { return CardIdentityIndex(repeated_inactive); }, DUPLICATE_CARD_IDENTITY);
    // Validation errors pass unchanged.
    const Value bad = edited(extract_universe(), [](MutableValue& u) { u["mask_bits"] = 61; });
    // 30 rows need 60 mask bits, so 61 is refused.
    test::expect_error<ValueError>([&] { return CardIdentityIndex(bad); }, INVALID_UNIVERSE_DIMENSIONS);
}

TEST(CardIdentity, ActiveValues) {
    const Value flags = edited_universe([](MutableValue& u) {
        u["cards"].at(0).at(4) = 1;
        u["cards"].at(1).at(4) = "yes";
        u["cards"].at(2).at(4) = 0;
        u["cards"].at(3).at(4) = "";
        u["cards"].at(4).at(4) = nullptr;
    });
    const CardIdentityIndex index(flags);
    // The active column is read by truthiness: 1 and "yes" count as active, 0 and null do not. The
    // sixth entry is an unedited row, kept as a control.
    const std::vector<bool> expected{true, true, false, false, false, true};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(index.cards()[i].active, expected[i]) << i;
}

}  // namespace
}  // namespace lorvane::cards
