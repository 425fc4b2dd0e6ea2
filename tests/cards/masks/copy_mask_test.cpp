/*
 * Checks a codec that turns sets of feature bits into hexadecimal mask text and back. A card at
 * position p owns bits 2p and 2p+1, for its first and second copy, and digit pairs are read as
 * bytes in order, lowest bit first. Decoding refuses text of a wrong length, stray digits, set
 * padding bits and a second copy without the first, while encoding tests only the index range. The
 * card tests feed the same decks through a position map, a lookup function and a list of placed
 * cards, and expect equal bits or the same error.
 */
#include "cards/masks/copy_mask.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "base/json.h"
#include "cards/masks/masks.h"
#include "cards/universe/card_identity.h"
#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using Bits = std::vector<std::int64_t>;

// Walks "3100" at width 12 as the model case: byte 0x31 has bits 0, 4 and 5 set, so position 0 has
// one copy and position 2 has two. Some rows spell a message out and others use the shared
// constant, which pins the constants' wording as well as the choice of error.
TEST(CopyMask, DecodeTable) {
    const std::string zeros16(16, '0');
    // Sixty bits fill seven whole bytes and half of an eighth, so 14 digits are the short form of
    // 16. Sixty-four bits fill all eight, so there the same 14 digits are refused.
    const std::string zeros14(14, '0');
    const struct {
        std::int64_t width;
        std::string mask;
        Bits features;
        // An empty error marks a row that must decode to `features`; otherwise `features` is
        // unused and the message must match. In "3110" the second byte sets bit 12, the first one
        // past the width, and in "0380" it sets bit 15 without bit 14.
        std::string error;
    } cases[] = {
        {12, "3100", {0, 4, 5}, ""},
        {12, "31", {0, 4, 5}, ""},  // the last byte may be left out when the width is no multiple of 8
        {60, zeros16, {}, ""},
        {60, zeros14, {}, ""},
        {64, zeros16, {}, ""},
        {64, zeros14, {}, invalid_mask_width(64)},
        {8, "FF", {0, 1, 2, 3, 4, 5, 6, 7}, ""},
        {16, "0F3c", {0, 1, 2, 3, 10, 11, 12, 13}, ""},
        {12, "310", {}, "Mask must be an even-length hexadecimal string"},
        {12, "zz1", {}, std::string(MASK_NOT_EVEN_LENGTH)},  // length is checked before digits
        {8, "0g", {}, "Mask must be hexadecimal"},
        {8, "+1", {}, std::string(MASK_NOT_HEX)},
        {8, "a\u00e9", {}, std::string(MASK_NOT_HEX)},  // two characters, three bytes
        {8, "\u00e9\u00e9", {}, std::string(MASK_NOT_HEX)},
        {8, "a\u00e9b", {}, std::string(MASK_NOT_EVEN_LENGTH)},
        {8, "\xff", {}, std::string(MASK_NOT_EVEN_LENGTH)},  // a stray byte is one character
        {12, "0g0000", {}, std::string(MASK_NOT_HEX)},  // digits are checked before the width
        {12, "310000", {}, invalid_mask_width(12)},
        {12, "", {}, invalid_mask_width(12)},
        {12, "3110", {}, "Nonzero padding outside mask universe"},
        {8, "02", {}, "Invalid 10 pair: second copy requires first copy"},
        {16, "0380", {}, std::string(MASK_INVALID_PAIR)},  // the pair rule holds in every byte
    };
    for (const auto& c : cases) {
        const CopyMaskCodec codec(c.width);
        if (c.error.empty()) {
            EXPECT_EQ(codec.features(c.mask), c.features) << c.width << " " << c.mask;
        } else {
            SCOPED_TRACE(testing::Message() << c.width << " " << c.mask);
            test::expect_error<ValueError>([&] { return codec.decode(c.mask); }, c.error);
        }
    }
    test::expect_error<ValueError>([] { return CopyMaskCodec(64).decode(std::string(14, '0')); },
                                   "Invalid mask width for 64 bits");
    // Counts are keyed by position, not by bit: bit 0 gives position 0 one copy, and bits 4 and 5
    // give position 2 two copies.
    EXPECT_EQ(CopyMaskCodec(12).copy_counts("3100"), (std::map<std::int64_t, int>{{0, 1}, {2, 2}}));
    EXPECT_EQ(CopyMaskCodec(12).copy_counts("31"), (std::map<std::int64_t, int>{{0, 1}, {2, 2}}));
    EXPECT_EQ(CopyMaskCodec(60).width_bytes(), 8);
    EXPECT_EQ(CopyMaskCodec(64).width_bytes(), 8);
    EXPECT_EQ(CopyMaskCodec(12).decode("3100"), CopyMaskCodec(12).number(Bits{0, 4, 5}));
    // The short form still yields a number of the full 12 bits, not of the 8 that were written.
    EXPECT_EQ(CopyMaskCodec(12).decode("31").width(), 12u);
}

TEST(CopyMask, EncodeAndWidths) {
    EXPECT_EQ(CopyMaskCodec(8).encode(Bits{0, 1, 2, 3, 4, 5, 6, 7}), "ff");
    EXPECT_EQ(CopyMaskCodec(8).encode(Bits{1}), "02");  // the pair rule is not tested when encoding
    EXPECT_EQ(CopyMaskCodec(12).encode(Bits{}), "0000");
    // Order and repeats in the input do not matter, because each index only sets its bit: 0, 4 and
    // 5 make 0x31.
    EXPECT_EQ(CopyMaskCodec(12).encode(Bits{5, 0, 4, 4}), "3100");
    EXPECT_EQ(mask_hex(Bits{0, 4, 5}, 12), "3100");
    EXPECT_EQ(mask(Bits{0, 4, 5}, " 12 ").set_bits(), (std::vector<std::size_t>{0, 4, 5}));
    EXPECT_EQ(features("3100", 12), (Bits{0, 4, 5}));
    EXPECT_EQ(decode_mask("3100", 12.0), CopyMaskCodec(12).number(Bits{0, 4, 5}));
    // Index 12 is the first one outside width 12, and the last list shows that one valid index
    // does not excuse a bad one.
    for (const Bits& bits : {Bits{12}, Bits{-1}, Bits{0, 99}}) {
        test::expect_error<ValueError>([&] { return CopyMaskCodec(12).number(bits); }, FEATURE_OUTSIDE_MASK);
        test::expect_error<ValueError>([&] { return CopyMaskCodec(12).encode(bits); }, "Feature index outside mask");
    }

    // Zero, negative, non-numeric, null and list widths share one message, whereas number-like
    // text such as "60" is accepted below.
    for (const Value& width : {Value(0), Value(-3), Value("abc"), Value(), Value::list({12})}) {
        SCOPED_TRACE(testing::Message() << width.kind_name());
        test::expect_error<ValueError>([&] { return CopyMaskCodec(width); }, MASK_WIDTH_NOT_POSITIVE);
    }
    test::expect_error<ValueError>([] { return CopyMaskCodec(-3); }, "Mask width must be positive");
    EXPECT_EQ(CopyMaskCodec(Value("60")).mask_bits(), 60);

    // The widest mask a card universe can have is accepted, one bit more is not.
    const CopyMaskCodec widest(131072);
    // The last position's pair sits in the top byte: 131072 bits are 16384 bytes, hence 32768
    // digits.
    const std::string top = widest.encode(Bits{131070, 131071});
    EXPECT_EQ(top.size(), 32768u);
    EXPECT_EQ(widest.features(top), (Bits{131070, 131071}));
    test::expect_error<ValueError>([] { return CopyMaskCodec(131073); }, "Invalid mask width for 131073 bits");
    // The width arrives as a floating-point value, yet the message must print it as a plain
    // integer.
    test::expect_error<ValueError>([] { return CopyMaskCodec(Value(1e12)); }, invalid_mask_width(1000000000000));
}

TEST(CopyMask, WideMasksReadTheSameAtEveryByte) {
    // A wide mask is mostly zero digits: a set pair, a bad pair, a stray
    // character or an upper-case digit at every byte (around the eight-digit
    // words the reader passes over) is read as in a short mask.
    const std::int64_t width = 203;  // 26 bytes, the last one partly used
    const CopyMaskCodec codec(width);
    for (std::int64_t byte = 0; byte < codec.width_bytes(); ++byte) {
        SCOPED_TRACE(testing::Message() << "byte " << byte);
        const std::int64_t first = byte * 8;
        // The last byte starts at bit 200, and 201 is still below 203, so a full pair fits there
        // too.
        const Bits pair = first + 1 < width ? Bits{first, first + 1} : Bits{first};
        const std::string mask = codec.encode(pair);
        EXPECT_EQ(codec.features(mask), pair);
        std::string upper = mask;
        // The cast matters because `std::toupper` is undefined for negative `char` values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(codec.features(upper), pair);

        std::string bad = std::string(mask.size(), '0');
        // The second digit of a byte holds its low four bits, so '2' sets the byte's bit 1 alone.
        // In the last byte that is bit 201, inside the width, so the pair error is expected and
        // not the padding one.
        bad[static_cast<std::size_t>(2 * byte + 1)] = '2';  // a second copy without the first
        test::expect_error<ValueError>([&] { return codec.decode(bad); }, MASK_INVALID_PAIR);
        // Both digits of the byte are tried, since a stray character may sit in the high or the
        // low half.
        for (std::size_t digit = 0; digit < 2; ++digit) {
            std::string stray = std::string(mask.size(), '0');
            stray[static_cast<std::size_t>(2 * byte) + digit] = 'g';
            test::expect_error<ValueError>([&] { return codec.decode(stray); }, MASK_NOT_HEX);
        }
    }
    // The unused top bits of the last byte, and a width with no short form.
    test::expect_error<ValueError>([&] { return codec.decode(std::string(50, '0') + "f0"); }, MASK_PADDING_NONZERO);
    test::expect_error<ValueError>([&] { return codec.decode(std::string(51, '0')); }, MASK_NOT_EVEN_LENGTH);
    // Fifty digits are the 25 whole bytes of 203 bits, so this short text is accepted and leaves
    // bits 200 to 202 unset.
    EXPECT_EQ(codec.features(std::string(50, '0')), Bits{});

    // A text read or encoded before is read the same way again, at its own
    // width only, and an encoding with a broken pair is still refused.
    const std::string second_only = CopyMaskCodec(8).encode(Bits{1});
    EXPECT_EQ(second_only, "02");
    test::expect_error<ValueError>([&] { return CopyMaskCodec(8).decode(second_only); }, MASK_INVALID_PAIR);
    // The text is "0301". Width 24 needs six digits and has no short form, so it is refused there,
    // while width 12 also takes four digits and bit 8 lies inside it.
    const std::string deck = CopyMaskCodec(16).encode(Bits{0, 1, 8});
    EXPECT_EQ(CopyMaskCodec(16).features(deck), (Bits{0, 1, 8}));
    test::expect_error<ValueError>([&] { return CopyMaskCodec(24).decode(deck); }, invalid_mask_width(24));
    EXPECT_EQ(CopyMaskCodec(12).features(deck), (Bits{0, 1, 8}));
    // Here the text is "0304". It has the right length for width 10 as well, but bit 10 is padding
    // there, so a result obtained at width 16 must not be reused.
    const std::string wider = CopyMaskCodec(16).encode(Bits{0, 1, 10});
    EXPECT_EQ(CopyMaskCodec(16).features(wider), (Bits{0, 1, 10}));
    test::expect_error<ValueError>([&] { return CopyMaskCodec(10).decode(wider); }, MASK_PADDING_NONZERO);
    // Repeats good and bad texts in turn, so that an earlier success or refusal cannot change a
    // later answer. "0302" sets bit 9 without bit 8.
    for (int round = 0; round < 6; ++round) {
        EXPECT_EQ(CopyMaskCodec(16).features(deck), (Bits{0, 1, 8}));
        EXPECT_EQ(codec.features(codec.encode(Bits{4, 5, 200})), (Bits{4, 5, 200}));
        test::expect_error<ValueError>([&] { return CopyMaskCodec(16).decode("0302"); }, MASK_INVALID_PAIR);
    }
}

TEST(CopyMask, CardFeatures) {
    const CopyMaskCodec codec(12);
    const CardPositions positions{{"EX1_116", 0}, {"CORE_CS2_024", 2}};
    const std::vector<std::string> deck{"EX1_116", "CORE_CS2_024", "CORE_CS2_024"};
    // One EX1_116 at position 0 gives bit 0, and two CORE_CS2_024 at position 2 give bits 4 and 5.
    EXPECT_EQ(codec.card_features(deck, positions), (Bits{0, 4, 5}));
    EXPECT_EQ(codec.encode_cards(deck, positions), "3100");

    const std::vector<std::string> three{"CORE_CS2_024", "EX1_116", "CORE_CS2_024", "CORE_CS2_024"};
    test::expect_error<ValueError>([&] { return codec.card_features(three, positions); },
                                   "More than two original copies cannot use the copy-aware mask");
    // Three copies fail before an unknown card is looked up.
    const std::vector<std::string> three_and_unknown{"NOPE", "EX1_116", "EX1_116", "EX1_116"};
    test::expect_error<ValueError>([&] { return codec.card_features(three_and_unknown, positions); },
                                   MORE_THAN_TWO_COPIES);

    const std::vector<std::string> unknown{"EX1_116", "TIME_005"};
    try {
        (void)codec.card_features(unknown, positions);
        // Without this line the test would pass silently if no exception were thrown.
        ADD_FAILURE() << "an unknown card was encoded";
    } catch (const MissingKeyError& e) {
        EXPECT_EQ(e.what(), std::string(CARD_WITHOUT_POSITION) + "TIME_005");
        EXPECT_STREQ(e.what(), "Card has no mask position: TIME_005");
    }
    // Position 6 would need bit 12, just past the width, and position -1 would need a negative
    // bit. A known card with an unusable position is a range error, not a missing key.
    const CardPositions beyond{{"EX1_116", 6}, {"TIME_005", -1}};
    test::expect_error<ValueError>([&] { return codec.card_features(std::vector<std::string>{"EX1_116"}, beyond); },
                                   FEATURE_OUTSIDE_MASK);
    test::expect_error<ValueError>([&] { return codec.card_features(std::vector<std::string>{"TIME_005"}, beyond); },
                                   FEATURE_OUTSIDE_MASK);

    // The identity index's active positions are the position map.
    const CardIdentityIndex index(test_support::extract_universe());
    const CopyMaskCodec universe_codec(index.mask_bits());
    const std::vector<std::string> cards{"CORE_CS2_024", "AT_001", "CORE_CS2_024"};
    // The deck order does not show in the result: AT_001 at position 0 comes first, then both
    // copies of CORE_CS2_024 at position 3.
    EXPECT_EQ(universe_codec.card_features(cards, index.active_index()), (Bits{0, 6, 7}));

    // Positions looked up through the index's hashed lookup give the same
    // features and the same refusals as through the position map, for every
    // active card and for ids it does not hold.
    const CardPositionOf hashed = [&index](std::string_view id) { return index.active_position(id); };
    std::vector<std::vector<std::string>> decks{cards, {}, {"NOPE"}, {"AT_001", "NOPE"}, {"AT_001", "AT_001", "AT_001"}};
    for (const auto& [id, position] : index.active_index()) {
        // A fatal assertion, because the next line dereferences the pointer.
        ASSERT_NE(index.active_position(id), nullptr) << id;
        EXPECT_EQ(*index.active_position(id), position) << id;
        // When `id` is AT_001 itself this deck holds three copies, so the refusal is compared as
        // well.
        decks.push_back({id, "AT_001", id});
    }
    for (const CardIdentity& card : index.cards()) {
        if (!card.active) {
            EXPECT_EQ(index.active_position(card.card_id), nullptr) << card.card_id;
        }
    }
    // Reduces a result or an error message to one string, so that both lookups can be compared
    // without knowing which decks are refused.
    const auto outcome = [](const auto& read) {
        try {
            return write_json(Value::list([&] {
                Value::Items bits;
                for (const std::int64_t bit : read()) bits.emplace_back(bit);
                return bits;
            }()));
        } catch (const Error& e) {
            return std::string(e.what());
        }
    };
    for (const auto& deck_ids : decks) {
        EXPECT_EQ(outcome([&] { return universe_codec.card_features(deck_ids, hashed); }),
                  outcome([&] { return universe_codec.card_features(deck_ids, index.active_index()); }));
        const auto text = [&](const auto& encode) {
            try {
                return encode();
            } catch (const Error& e) {
                return std::string(e.what());
            }
        };
        EXPECT_EQ(text([&] { return universe_codec.encode_cards(deck_ids, hashed); }),
                  text([&] { return universe_codec.encode_cards(deck_ids, index.active_index()); }));
    }
}

// Cards given with their copies and positions read as the list of one id
// per copy read through the position map: the same bits or the same first
// error, on the quick way (each card once, inside the width) and off it.
TEST(CopyMask, PlacedCardsReadAsTheListOfTheirCopies) {
    // A missing `position` stands for a card the map does not know. `copies` is signed so that
    // zero and negative counts can be listed.
    struct Listed {
        std::string id;
        std::optional<std::int64_t> position;
        std::int64_t copies;
    };
    struct Case {
        const char* name;
        std::int64_t width;
        std::vector<Listed> cards;
    };
    // Copies are totalled per id over the whole list before any lookup, so 2 + 1 of "A" is refused
    // though neither entry exceeds two. After that the first failing card decides the error. At
    // width 11, position 5 owns bits 10 and 11: one copy fits, two do not.
    const std::vector<Case> cases = {
        {"plain deck", 12, {{"A", 0, 1}, {"B", 2, 2}}},
        {"out of order", 12, {{"B", 5, 2}, {"A", 1, 1}, {"C", 0, 2}}},
        {"empty", 12, {}},
        {"no copies and fewer", 12, {{"A", 0, 0}, {"B", 1, -3}, {"C", 2, 1}}},
        {"one card listed twice", 12, {{"A", 3, 1}, {"B", 0, 1}, {"A", 3, 1}}},
        {"twice past two copies", 12, {{"A", 3, 2}, {"A", 3, 1}}},
        {"three copies", 12, {{"A", 1, 3}}},
        {"far too many copies", 12, {{"A", 1, INT64_MAX}}},
        {"three copies before an unknown card", 12, {{"NOPE", std::nullopt, 1}, {"A", 1, 3}}},
        {"unknown card before one outside", 12, {{"NOPE", std::nullopt, 1}, {"A", 6, 1}}},
        {"outside before an unknown card", 12, {{"A", 6, 1}, {"NOPE", std::nullopt, 1}}},
        {"negative position", 12, {{"A", -1, 1}}},
        {"second copy outside an odd width", 11, {{"A", 5, 2}}},
        {"first copy inside an odd width", 11, {{"A", 5, 1}, {"B", 0, 2}}},
        {"two ids at one position", 12, {{"A", 2, 1}, {"B", 2, 1}}},
    };
    const auto outcome = [](const auto& read) {
        try {
            std::string text;
            for (const std::int64_t bit : read()) text += std::to_string(bit) + " ";
            return text;
        } catch (const MissingKeyError& e) {
            return std::string("missing: ") + e.what();
        } catch (const Error& e) {
            return std::string(e.what());
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CopyMaskCodec codec(c.width);
        CardPositions positions;
        std::vector<std::string> ids;
        std::vector<PlacedCard> placed;
        for (const Listed& card : c.cards) {
            if (card.position) positions.emplace(card.id, *card.position);
            // Three copies already trigger the refusal, so the cap keeps the outcome while making
            // INT64_MAX copies possible to list. Counts of zero or less add no id.
            for (std::int64_t i = 0; i < std::min<std::int64_t>(card.copies, 3); ++i) ids.push_back(card.id);
        }
        // Runs as a second pass, once the map is complete, because each placed card keeps a
        // pointer into `positions`.
        for (const Listed& card : c.cards) {
            const auto found = positions.find(card.id);
            placed.push_back({card.id, found == positions.end() ? nullptr : &found->second, card.copies});
        }
        const std::string expected = outcome([&] { return codec.card_features(ids, positions); });
        EXPECT_EQ(outcome([&] { return codec.card_features(placed); }), expected);
    }
}

TEST(CopyMask, Signature) {
    // Bits are visited by falling count, and an odd bit is taken only if its even partner was
    // taken already. Bit 3 is dropped because bit 2 is absent.
    EXPECT_EQ(signature({{0, 3}, {1, 2}, {3, 1}}), (Bits{0, 1}));
    EXPECT_EQ(signature({{0, 2}, {1, 3}}), (Bits{0}));  // the second copy came first and is not revisited
    EXPECT_EQ(signature({{0, 3}, {1, 2}, {3, 1}}, 1), (Bits{0}));
    // Counts of zero or less are left out, which removes bits 2 and 6.
    EXPECT_EQ(signature({{4, 5}, {0, 5}, {2, 0}, {6, -1}, {5, 5}}), (Bits{0, 4, 5}));  // ties by bit
    EXPECT_EQ(signature({{0, 1}}, 0), Bits{});
    EXPECT_EQ(signature({}), Bits{});
    // Thirty first copies with falling counts, 100 down to 42, show the default limit of 20: the
    // last one kept is bit 38.
    std::map<std::int64_t, std::int64_t> many;
    for (std::int64_t bit = 0; bit < 60; bit += 2) many[bit] = 100 - bit;
    EXPECT_EQ(signature(many).size(), 20u);
    EXPECT_EQ(signature(many).back(), 38);
}

}  // namespace
}  // namespace lorvane::cards
