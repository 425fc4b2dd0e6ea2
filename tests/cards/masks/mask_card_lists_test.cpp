/*
 * Checks how a mask text becomes a list of card rows, given a registry that holds a card universe
 * and optional card metadata. Set bits select universe rows by position, metadata and universe
 * columns fill in each row, and the rows are sorted by cost and then by case-folded name. The mask
 * form decides whether the text is read as hexadecimal, as a string of 0 and 1, or as whichever
 * fits. An unusable registry gives an empty list, while a bad mask throws.
 */
#include "cards/masks/mask_card_lists.h"

#include <gtest/gtest.h>

#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using test_support::edited;
using test_support::extract_metadata;
using test_support::extract_universe;
using Bits = std::vector<std::int64_t>;

Value registry_of(const Value& universe) { return Value::map({{"universe", universe}}); }

// The first `count` rows of the extract universe, unvalidated.
Value small_universe(std::size_t count, std::int64_t mask_bits) {
    // Rows and width are set independently, so a test can have more mask bits than cards. Rows
    // keep their order, so positions match those of the full extract.
    return edited(extract_universe(), [&](MutableValue& u) {
        u["cards"].items().resize(count);
        u["mask_bits"] = mask_bits;
    });
}

std::vector<std::string> column(const Value& rows, std::string_view key) {
    std::vector<std::string> values;
    // Values are compared as text, so numbers appear as digits and a null as "None".
    for (const Value& row : rows.items()) values.push_back(text_form(row[key]));
    return values;
}

// Width 60 gives 16 digits, the form used with the unshortened extract.
std::string mask_of(const Bits& bits) { return CopyMaskCodec(60).encode(bits); }

TEST(CardsFromMask, RowsOfALocalMask) {
    const Value registry = registry_of(extract_universe());
    // Bash ×2, Frostbolt, Execute, Abusive Sergeant ×2, Elemental Companion.
    const Value rows =
        cards_from_mask(" " + mask_of({2, 3, 6, 8, 10, 11, 18}) + "\n", registry, extract_metadata(), MaskForm::Local);
    EXPECT_EQ(column(rows, "card_id"),
              (std::vector<std::string>{"CORE_CS2_188", "CORE_CS2_108", "CORE_AT_064", "CORE_CS2_024", "DEEP_002"}));
    EXPECT_EQ(write_json(rows.at(2), JsonFormat::compact()),
              R"({"index_id":1,"card_id":"CORE_AT_064","dbf_id":76304,"name":"Bash","cost":2,"copies":2,)"
              R"("card_class":"WARRIOR","classes":["WARRIOR"],"collectible":true})");
    EXPECT_EQ(write_json(rows.at(4)["classes"]), R"(["HUNTER", "MAGE"])");
    EXPECT_EQ(column(rows, "copies"), (std::vector<std::string>{"2", "1", "2", "1", "1"}));

    // Without metadata the universe row supplies the name and dbf id.
    const Value bare = cards_from_mask(mask_of({2, 3}), registry, Value(), MaskForm::Local);
    EXPECT_EQ(write_json(bare, JsonFormat::compact()),
              R"([{"index_id":1,"card_id":"CORE_AT_064","dbf_id":76304,"name":"Bash","cost":0,"copies":2,)"
              R"("card_class":"","classes":[]}])");
    test::expect_error<ValueError>([&] { return cards_from_mask("0g", registry, Value(), MaskForm::Local); },
                                   MASK_NOT_HEX);
}

TEST(CardsFromMask, SortAndMetadataFallbacks) {
    // The names are chosen so that plain byte order would fail: "Zed" would come before "apple",
    // yet it must sort last among the cards of cost 2. A missing cost and the cost "x" both count
    // as 0.
    const Value metadata = edited(extract_metadata(), [](MutableValue& m) {
        m["CORE_AT_064"]["name"] = "Zed";           // cost 2
        m["CORE_CS2_024"]["name"] = "apple";        // cost 2
        m["CORE_EX1_096"]["name"] = "stra\u00dfe";  // cost 2
        m["CORE_EX1_506"]["name"] = "STRASSE";      // cost 2, folds equal to the one before
        m["CORE_CS2_108"]["name"] = "ann";          // cost 1
        m["CORE_EX1_391"]["name"] = "ANN";          // cost 1
        m["AT_001"].erase("cost");
        m["AT_001"].erase("collectible");
        m["DEEP_002"]["dbfId"] = "abc";
        m["DEEP_002"]["classes"] = MutableValue::list({"hunter", "", nullptr});
        m["EX1_116"]["cost"] = "x";
        m["EX1_116"]["collectible"] = "maybe";
    });
    const Value universe = edited(extract_universe(), [](MutableValue& u) {
        // In a universe row, column 2 is the dbf id and column 3 the name. A null or zero id falls
        // back to the metadata, and if that is no number either, the row's id is null.
        u["cards"].at(3).at(2) = nullptr;  // CORE_CS2_024: metadata dbfId 111365
        u["cards"].at(9).at(2) = 0;        // DEEP_002: metadata dbfId "abc"
        u["cards"].at(11).at(3) = "Leeroy";
    });
    Bits bits;
    // Even bits only, so each chosen position has a single copy.
    for (std::int64_t position : {0, 1, 3, 4, 6, 7, 8, 9, 11}) bits.push_back(2 * position);
    const Value rows = cards_from_mask(mask_of(bits), registry_of(universe), metadata, MaskForm::Local);
    EXPECT_EQ(column(rows, "card_id"),
              (std::vector<std::string>{"AT_001", "EX1_116", "CORE_CS2_108", "CORE_EX1_391", "CORE_CS2_024",
                                        "CORE_EX1_096", "CORE_EX1_506", "CORE_AT_064", "DEEP_002"}));
    EXPECT_EQ(column(rows, "cost"), (std::vector<std::string>{"0", "0", "1", "1", "2", "2", "2", "2", "3"}));
    EXPECT_EQ(column(rows, "dbf_id"),
              (std::vector<std::string>{"2539", "559", "69535", "69638", "111365", "69665", "69557", "76304", "None"}));
    // Class names are upper-cased, and the empty and null entries are dropped.
    EXPECT_EQ(write_json(rows.at(8)["classes"]), R"(["HUNTER"])");
    // A missing "collectible" stays missing, and an odd value such as "maybe" is passed on
    // unchanged.
    EXPECT_EQ(rows.at(0).find("collectible"), nullptr);
    EXPECT_EQ(rows.at(1)["collectible"], Value("maybe"));
    EXPECT_EQ(rows.at(1)["name"], Value("Leeroy Jenkins"));  // metadata names come first
}

TEST(CardsFromMask, UnusableRegistries) {
    const Value& metadata = extract_metadata();
    const std::string mask = mask_of({0});
    const Value no_name = edited(extract_universe(), [](MutableValue& u) {
        auto& columns = u["columns"].items();
        columns.erase(columns.begin() + 3);  // "name"
    });
    // Mask and metadata are usable in every case, so the registry alone causes the empty list. The
    // width 131073 is one bit past the widest mask the codec accepts.
    const Value cases[] = {
        Value(),
        Value::map({}),
        registry_of(Value()),
        registry_of(no_name),
        registry_of(edited(extract_universe(), [](MutableValue& u) { u["mask_bits"] = 0; })),
        registry_of(edited(extract_universe(), [](MutableValue& u) { u["mask_bits"] = "wide"; })),
        registry_of(edited(extract_universe(), [](MutableValue& u) { u["mask_bits"] = 131073; })),
        registry_of(edited(extract_universe(), [](MutableValue& u) { u["cards"] = MutableValue::list(); })),
    };
    for (const Value& registry : cases) {
        EXPECT_EQ(cards_from_mask(mask, registry, metadata, MaskForm::Local), Value::list({})) << text_form(registry);
    }
    // Set bits past the last row are skipped.
    const Value rows = cards_from_mask("0101", registry_of(small_universe(2, 16)), metadata, MaskForm::Local);
    EXPECT_EQ(column(rows, "card_id"), (std::vector<std::string>{"AT_001"}));
    // The widest universe a mask can have still lists cards.
    const Value widest = registry_of(small_universe(30, 131072));
    // A 0/1 text may be far shorter than the universe; its first character is bit 0.
    EXPECT_EQ(cards_from_mask("1", widest, metadata, MaskForm::Bits).size(), 1u);
}

TEST(CardsFromMask, MaskForms) {
    const Value& metadata = extract_metadata();
    const Value two = registry_of(small_universe(2, 4));
    // Four characters of 0 and 1 fit the four-bit universe, so the text is read bit by bit and
    // sets bit 1 alone. The pair rule of hexadecimal masks does not apply here, and the card is
    // listed with one copy.
    const Value either = cards_from_mask("0100", two, metadata, MaskForm::Either);
    ASSERT_EQ(either.size(), 1u);
    EXPECT_EQ(either.at(0)["card_id"], Value("AT_001"));
    EXPECT_EQ(either.at(0)["copies"], Value(1));  // a second copy without the first
    test::expect_error<ValueError>(
        [&] { return cards_from_mask("0100", registry_of(small_universe(1, 2)), metadata, MaskForm::Either); },
        "Server deck mask is wider than the active card universe");

    // "1100" at width 16 is a valid local mask (cards 0 and 2) and a valid 0/1
    // text (card 0 twice); only the form tells them apart.
    const Value sixteen = registry_of(small_universe(8, 16));
    const Value local = cards_from_mask("1100", sixteen, metadata, MaskForm::Local);
    // Arcane Intellect (position 2) costs 3, Flame Lance (position 0) 5.
    EXPECT_EQ(column(local, "index_id"), (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(column(local, "copies"), (std::vector<std::string>{"1", "1"}));
    for (const MaskForm form : {MaskForm::Bits, MaskForm::Either}) {
        const Value bits = cards_from_mask("1100", sixteen, metadata, form);
        EXPECT_EQ(column(bits, "index_id"), (std::vector<std::string>{"0"}));
        EXPECT_EQ(column(bits, "copies"), (std::vector<std::string>{"2"}));
    }
    // The '3' rules out a 0/1 text, so `Either` falls back to hexadecimal: bits 0, 4 and 5 give
    // the cards at positions 0 and 2. `Bits` has no such fallback and refuses it.
    EXPECT_EQ(cards_from_mask("3100", sixteen, metadata, MaskForm::Either).size(), 2u);
    test::expect_error<ValueError>([&] { return cards_from_mask("3100", sixteen, metadata, MaskForm::Bits); },
                                   INVALID_SERVER_BITSTRING);
    test::expect_error<ValueError>([&] { return cards_from_mask("", sixteen, metadata, MaskForm::Bits); },
                                   INVALID_SERVER_BITSTRING);
    test::expect_error<ValueError>(
        [&] { return cards_from_mask(std::string(17, '1'), sixteen, metadata, MaskForm::Bits); }, SERVER_MASK_TOO_WIDE);
    // Sixteen characters in seventeen bytes: not a bit text, and not too wide.
    test::expect_error<ValueError>(
        [&] { return cards_from_mask(std::string(15, '1') + "\u00e9", sixteen, metadata, MaskForm::Bits); },
        INVALID_SERVER_BITSTRING);
    // Seventeen characters, one of them not a digit: the width is checked before the characters,
    // so the text counts as too wide.
    test::expect_error<ValueError>(
        [&] { return cards_from_mask(std::string(16, '1') + "\u00e9", sixteen, metadata, MaskForm::Bits); },
        SERVER_MASK_TOO_WIDE);
    // Read as hexadecimal, 0x02 is a second copy without the first, which this form refuses.
    test::expect_error<ValueError>([&] { return cards_from_mask("0200", sixteen, metadata, MaskForm::Local); },
                                   MASK_INVALID_PAIR);
}

}  // namespace
}  // namespace lorvane::cards
