/*
 * Checks the deck code format in both directions, and the clipboard text built around a code. A
 * code is base64 over a run of varints: a zero, the version, the format, the heroes, then the
 * cards in three sections for one copy, two copies and a counted number. Decoding reads these
 * entries, turns each dbf id into a card id through one callback and then asks a second callback
 * for the class. Encoding takes deck rows, checks size and hero, and writes the sections in
 * ascending dbf order. The tests use small codes made by hand first and then the codes of a shared
 * fixture.
 */
#include "cards/decks/deck_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/base64.h"
#include "cards/card_test_support.h"
#include "cards/decks/deck_clipboard.h"
#include "cards/decks/deck_size_rules.h"

namespace lorvane::cards {
namespace {

using test_support::extract_metadata;
using Ids = std::vector<std::string>;

// Written in canonical order, so encoding its entries must give this very text again.
constexpr std::string_view HUNTER_CODE = "AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA=";
// Has a sideboard tail after the main deck, which the reader must leave alone.
constexpr std::string_view WILD_CODE = "AAEBAQcBBAMBAgMAAQEF/cQFAAA=";

// Using the dbf id as the card id lets a test see which number was decoded without a card catalog.
std::string dbf_text(std::int64_t dbf_id) { return std::to_string(dbf_id); }

// Decodes with dbf ids as card ids and a resolver that records its calls.
struct Decoding {
    DecodedDeck deck;
    int class_calls = 0;
    // -1 cannot be read from a code, so it shows that the class callback has not run.
    std::int64_t hero = -1;
};

// The callback writes to the result by reference while decoding is still going on, so a count is
// kept even though the deck is assigned last.
Decoding decode(std::string_view code) {
    Decoding result;
    result.deck = decode_deck_code(code, dbf_text, [&](const Ids& cards, std::int64_t hero) {
        ++result.class_calls;
        // The class text includes the number of cards, which proves that the callback received the
        // full list with copies and not one id per entry.
        result.hero = hero;
        return "CLASS OF " + std::to_string(cards.size());
    });
    return result;
}

// Writes out each id as often as it has copies, in the order given, because a decoded deck is a
// flat list of ids.
Ids expanded(const std::vector<std::pair<std::int64_t, int>>& groups) {
    Ids ids;
    for (const auto& [dbf_id, copies] : groups) ids.insert(ids.end(), copies, dbf_text(dbf_id));
    return ids;
}

// The dbf id and the copies are plain values so that tests can pass text or out-of-range numbers.
Value deck_codes_row(std::string card_id, Value dbf_id, Value copies) {
    return Value::map({{"card_id", std::move(card_id)}, {"dbf_id", std::move(dbf_id)}, {"copies", std::move(copies)}});
}

// The expected lists follow the order of the code: single copies first, then pairs, then counted
// cards. The third code shows a counted card: after the empty single and pair sections come the
// bytes 1, 5 and 3, which are one entry, dbf id 5 and three copies.
TEST(DeckCode, Decoding) {
    const Ids hunter = expanded({{455, 1},
                                 {585, 1},
                                 {699, 1},
                                 {921, 1},
                                 {985, 1},
                                 {1144, 1},
                                 {141, 2},
                                 {216, 2},
                                 {296, 2},
                                 {437, 2},
                                 {519, 2},
                                 {658, 2},
                                 {877, 2},
                                 {1003, 2},
                                 {1243, 2},
                                 {1261, 2},
                                 {1281, 2},
                                 {1662, 2}});
    // In the last code the hero takes five varint bytes of 7 bits each, all bits set: 2^35 - 1 =
    // 34359738367. It must not be cut down to 32 bits.
    const struct {
        std::string_view code;
        std::string_view mode;
        std::int64_t hero;
        Ids cards;
    } cases[] = {
        {HUNTER_CODE, "Standard", 31, hunter},
        {WILD_CODE, "Wild", 7, expanded({{4, 1}, {1, 2}, {2, 2}, {3, 2}})},  // sideboard tail ignored
        {"AAEDAQcAAAEFAw==", "Unknown", 7, expanded({{5, 3}})},
        {"AAEEAQcBAQAA", "Twist", 7, expanded({{1, 1}})},
        {"AAECAf////9/AAAA", "Standard", 34359738367, {}},  // a 35-bit hero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const Decoding result = decode(c.code);
        EXPECT_EQ(result.deck.cards, c.cards);
        EXPECT_EQ(result.deck.mode, c.mode);
        EXPECT_EQ(result.deck.deck_class, "CLASS OF " + std::to_string(c.cards.size()));
        // Resolving a class may be costly, so it happens once per deck and not once per card.
        EXPECT_EQ(result.class_calls, 1);
        EXPECT_EQ(result.hero, c.hero);
    }
    EXPECT_EQ(hunter.size(), 30U);
    // The four entries end where the third section ends; the sideboard card 5 of this code does
    // not appear.
    EXPECT_EQ(read_deck_code(WILD_CODE).entries, (std::vector<DeckCodeEntry>{{4, 1}, {1, 2}, {2, 2}, {3, 2}}));
}

// The same failures are expected from the full decoder and from the plain reader, so the checks
// belong to the reading step.
TEST(DeckCode, DecodingFailures) {
    // The line feed falls in the middle of the code. White space inside a code is an invalid
    // character and is not skipped.
    std::string with_line_feed(HUNTER_CODE);
    with_line_feed.insert(20, "\n");
    // "AAECAQdl" ends right after the number 101, so the size limit must be checked before any
    // card is read, or the error would be the truncated one. The oversized value needs a sixth
    // varint byte, one more than the 35-bit hero that is accepted. Copies of 0 and 61 lie just
    // outside the range for counted cards.
    const std::pair<std::string, std::string_view> cases[] = {
        {"AQEC", UNSUPPORTED_DECK_CODE},  // the first number is 1; nothing more is read
        {"AAICAQcAAAA=", UNSUPPORTED_DECK_CODE},
        {"AAECAgcHAAAA", EXPECTED_ONE_HERO},
        {"AAECAQc=", TRUNCATED_DECK_CODE},
        {"", TRUNCATED_DECK_CODE},
        {"AAECAQcAAAEFAA==", INVALID_COPY_COUNT},  // 0 copies
        {"AAECAQcAAAEFPQ==", INVALID_COPY_COUNT},  // 61 copies
        {"AAECAf//////AQ==", OVERSIZED_DECK_CODE_VALUE},
        {"AAECAQdl", DECK_CODE_TOO_LARGE},  // 101 single-copy cards
        {with_line_feed, BASE64_INVALID_CHARACTER},
        {"AAECAQcAAAEF", TRUNCATED_DECK_CODE},  // a counted entry without its copies
    };
    for (const auto& [code, error] : cases) {
        test::expect_error<ValueError>([&] { return decode(code); }, error);
        test::expect_error<ValueError>([&] { return read_deck_code(code); }, error);
    }
    // Compares with the literal text, so that a changed message constant is noticed too.
    test::expect_error<ValueError>([] { return decode("AAECAgcHAAAA"); }, "Expected one hero");

    // The card lookup's own failure reaches the caller, and no class is asked.
    int class_calls = 0;
    // Card 455 is named in the error although 141 is the smallest id: single copies are read
    // first, and 455 is the first of them.
    const auto refuse = [](std::int64_t dbf_id) -> std::string {
        throw MissingKeyError("Card dbfId " + std::to_string(dbf_id) + " is not in active card universe");
    };
    test::expect_error<MissingKeyError>(
        [&] {
            return decode_deck_code(HUNTER_CODE, refuse, [&](const Ids&, std::int64_t) {
                ++class_calls;
                return std::string();
            });
        },
        "Card dbfId 455 is not in active card universe");
    // The class is asked for after every card has been found, so a failed lookup leaves the
    // callback untouched.
    EXPECT_EQ(class_calls, 0);
}

// Encoding has two ways to refuse. A deck that cannot be written as a code gives no value, while a
// number that the format cannot hold or that is no whole number throws.
TEST(DeckCode, Encoding) {
    // MAGE is listed with 0 on purpose: a hero of 0 is treated like a missing hero.
    const std::map<std::string, std::int64_t> heroes{{"WARRIOR", 7}, {"HUNTER", 31}, {"MAGE", 0}};
    Value::Items standard;
    // Thirteen pairs, three copies of card 20 and one of card 30 make 26 + 3 + 1 = 30 cards, and
    // all three sections get used.
    for (int dbf_id = 1; dbf_id <= 13; ++dbf_id) standard.push_back(deck_codes_row("C" + std::to_string(dbf_id), dbf_id, 2));
    standard.push_back(deck_codes_row("C20", 20, 3));
    standard.push_back(deck_codes_row("C30", 30, 1));
    // After the hero come one single (30), thirteen pairs (1 to 13) and one counted entry (20 with
    // 3 copies). The code ends there, with no sideboard flag.
    EXPECT_EQ(encode_deck_code(Value::list(standard), heroes, 2, "WARRIOR"), "AAECAQcBHg0BAgMEBQYHCAkKCwwNARQD");
    // A lower-case class finds the same hero, and only the format number differs from the code
    // above.
    EXPECT_EQ(encode_deck_code(Value::list(standard), heroes, 1, "warrior"), "AAEBAQcBHg0BAgMEBQYHCAkKCwwNARQD");

    // Rows built from a base of 29 single copies and the listed extra rows.
    const auto deck = [](std::size_t base, std::initializer_list<Value> extra) {
        Value::Items rows;
        for (std::size_t index = 0; index < base; ++index) {
            // The ids start at 100, so they stay clear of the small dbf ids used by the extra
            // rows.
            rows.push_back(deck_codes_row("C" + std::to_string(100 + index), static_cast<std::int64_t>(100 + index), 1));
        }
        rows.insert(rows.end(), extra);
        return Value::list(std::move(rows));
    };
    // Most cases come to 30 cards and break one other rule, so the refusal can be traced to that
    // rule. JAIL_430 allows a deck of 20 and TIME_005 one of 40, and neither works for the other's
    // size. With copies 0 and 2 the sum is still 28 + 0 + 2 = 30, so it is the row with 0 copies
    // that is refused.
    const struct {
        std::string_view name;
        Value rows;
        std::optional<std::string> card_class;
        bool encodes;
    } cases[] = {
        {"30 cards", deck(29, {deck_codes_row("X", 1, 1)}), "WARRIOR", true},
        {"20 without JAIL_430", deck(19, {deck_codes_row("X", 1, 1)}), "WARRIOR", false},
        {"20 with JAIL_430", deck(19, {deck_codes_row("JAIL_430", 1, 1)}), "WARRIOR", true},
        {"40 with TIME_005", deck(39, {deck_codes_row("TIME_005", 1, 1)}), "WARRIOR", true},
        {"40 with JAIL_430", deck(39, {deck_codes_row("JAIL_430", 1, 1)}), "WARRIOR", false},
        {"class without hero", deck(29, {deck_codes_row("X", 1, 1)}), "ROGUE", false},
        {"hero 0", deck(29, {deck_codes_row("X", 1, 1)}), "MAGE", false},
        {"dbf id 0", deck(29, {deck_codes_row("X", 0, 1)}), "WARRIOR", false},
        {"no dbf id", deck(29, {Value::map({{"card_id", "X"}, {"copies", 1}})}), "WARRIOR", false},
        {"copies x", deck(29, {deck_codes_row("X", 1, "x")}), "WARRIOR", false},
        {"copies 0 and 2", deck(28, {deck_codes_row("X", 1, 0), deck_codes_row("Y", 2, 2)}), "WARRIOR", false},
        {"no copies", deck(30, {Value::map({{"card_id", "X"}, {"dbf_id", 1}})}), "WARRIOR", false},
        {"no class card", deck(29, {deck_codes_row("X", 1, 1)}), std::nullopt, false},
        // Sizes are counted, never built copy by copy.
        {"a trillion copies", deck(29, {deck_codes_row("X", 1, std::int64_t{1'000'000'000'000})}), "WARRIOR", false},
        {"sum past int64", deck(0, {deck_codes_row("X", 1, INT64_MAX), deck_codes_row("Y", 2, INT64_MAX)}), "WARRIOR", false},
        // A companion counts although it is not collectible; another
        // non-collectible row is dropped before the size is counted.
        {"companion",
         deck(29, {Value::map({{"card_id", "C100t"}, {"dbf_id", 1}, {"copies", 1}, {"collectible", false}})}),
         "WARRIOR", true},
        {"not collectible",
         deck(30, {Value::map({{"card_id", "Z"}, {"dbf_id", 1}, {"copies", 1}, {"collectible", false}})}), "WARRIOR",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = encode_deck_code(c.rows, heroes, 2, c.card_class);
        // Just the presence of a code is compared here; the exact bytes are covered above and by
        // the tests that follow.
        EXPECT_EQ(code.has_value(), c.encodes);
    }

    // Without a class, the rows' classes choose the hero.
    const Value hunter =
        deck(29, {Value::map({{"card_id", "H"}, {"dbf_id", 1}, {"copies", 1}, {"classes", Value::list({"HUNTER"})}})});
    // Leaves out format and class: the format falls back to 2, and the one row with a class leads
    // to hero 31.
    const auto code = encode_deck_code(hunter, heroes);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(read_deck_code(*code).hero_dbf, 31);
    EXPECT_EQ(read_deck_code(*code).format_id, 2);

    // The deck has a valid size of 30 and a known hero, so the negative number reaches the varint
    // writer and throws.
    test::expect_error<ValueError>([&] { return encode_deck_code(deck(29, {deck_codes_row("X", -5, 1)}), heroes, 2, "WARRIOR"); },
                                   NEGATIVE_DECK_CODE_VARINT);
    test::expect_error<ValueError>([&] { return encode_deck_code(deck(29, {deck_codes_row("X", -5, 1)}), heroes, 2, "WARRIOR"); },
                                   "Deck-code varints must be non-negative");
    // The format is written as a varint like the ids, so the same limit applies to it.
    test::expect_error<ValueError>([&] { return encode_deck_code(deck(29, {deck_codes_row("X", 1, 1)}), heroes, -1, "WARRIOR"); },
                                   NEGATIVE_DECK_CODE_VARINT);
    // Text that is no number throws for a dbf id, whereas the same kind of text as the number of
    // copies gave no value in the table above.
    test::expect_error<ValueError>(
        [&] { return encode_deck_code(deck(29, {deck_codes_row("X", "abc", 1)}), heroes, 2, "WARRIOR"); },
        "Deck-code dbf id is not a whole number");
    EXPECT_EQ(DBF_ID_NOT_WHOLE, "Deck-code dbf id is not a whole number");
}

// The rows add up to 30 cards. The dbf ids 128, 129 and 300 need two varint bytes and 16384 needs
// three, so the byte boundaries are covered too.
TEST(DeckCode, EncodeThenDecode) {
    // Out of order, with a repeated card (never merged) and counted copies.
    const Value rows =
        Value::list({deck_codes_row("A", 300, 2), deck_codes_row("B", 5, 1), deck_codes_row("C", 129, 3), deck_codes_row("D", 70, 1), deck_codes_row("E", 128, 2),
                     deck_codes_row("F", 5, 1), deck_codes_row("G", 16384, 2), deck_codes_row("H", 2, 4), deck_codes_row("I", 1, 2), deck_codes_row("J", 129, 3),
                     deck_codes_row("K", 99, 2), deck_codes_row("L", 40, 2), deck_codes_row("M", 41, 2), deck_codes_row("N", 42, 2), deck_codes_row("O", 71, 1)});
    const auto code = encode_deck_code(rows, {{"PRIEST", 813}}, 2, "PRIEST");
    ASSERT_TRUE(code.has_value());
    const Decoding result = decode(*code);
    // Within the counted section the entries are sorted by dbf id and not by copies, so 2 with
    // four copies comes before 129 with three. The two rows of 5 and the two rows of 129 remain
    // separate entries.
    EXPECT_EQ(result.deck.cards, expanded({{5, 1},
                                           {5, 1},
                                           {70, 1},
                                           {71, 1},
                                           {1, 2},
                                           {40, 2},
                                           {41, 2},
                                           {42, 2},
                                           {99, 2},
                                           {128, 2},
                                           {300, 2},
                                           {16384, 2},
                                           {2, 4},
                                           {129, 3},
                                           {129, 3}}));
    // 813 does not fit in 7 bits, so the hero is also written in more than one byte.
    EXPECT_EQ(result.hero, 813);

    // A real code written in canonical order comes back as the same text.
    const DeckCodeContents contents = read_deck_code(HUNTER_CODE);
    Value::Items real;
    for (const auto& entry : contents.entries) real.push_back(deck_codes_row(dbf_text(entry.dbf_id), entry.dbf_id, entry.copies));
    EXPECT_EQ(encode_deck_code(Value::list(real), {{"HUNTER", 31}}, contents.format_id, "HUNTER"), HUNTER_CODE);
}

// True when each section of the code lists its dbf ids in ascending order.
bool canonical_order(const DeckCodeContents& contents) {
    // Three or more copies share one section, so 3 and 4 copies count as equal and the dbf id
    // alone decides their order.
    const auto section = [](const DeckCodeEntry& entry) { return std::min<std::int64_t>(entry.copies, 3); };
    return std::is_sorted(contents.entries.begin(), contents.entries.end(),
                          [&](const DeckCodeEntry& a, const DeckCodeEntry& b) {
                              // Comparing the section before the id also checks that the sections
                              // follow each other. Equal neighbours pass, as a repeated card may
                              // be listed twice.
                              return std::pair(section(a), a.dbf_id) < std::pair(section(b), b.dbf_id);
                          });
}

// Reads each fixture code, compares it with the recorded facts and encodes it again. What the
// encoder should do is derived from the size rules, not stored per deck.
TEST(DeckCode, RealCodes) {
    const Value fixture = test_support::load_json("deckstrings/deckstrings.json");
    // The extract is keyed by card id, so this turns it round to find a card by dbf id.
    std::map<std::int64_t, Value> known;
    for (const auto& [id, card] : extract_metadata().as_map()) known.emplace(card["dbfId"].as_int(), card);

    int checked = 0;
    int identical = 0;
    for (const char* group : {"cases", "real_deck_codes"}) {
        for (const Value& c : fixture[group].items()) {
            const std::string& code = c["deckstring"].as_string();
            SCOPED_TRACE(code);
            if (c["heroes"].size() != 1) {
                // Such a code is not counted in checked, since nothing but the refusal can be
                // tested.
                test::expect_error<ValueError>([&] { return read_deck_code(code); }, EXPECTED_ONE_HERO);
                continue;
            }
            ++checked;
            const DeckCodeContents contents = read_deck_code(code);
            EXPECT_EQ(Value(contents.format_id), c["format"]);
            EXPECT_EQ(Value(contents.hero_dbf), c["heroes"].at(0));
            const Decoding result = decode(code);
            EXPECT_EQ(result.deck.mode, deck_code_mode(contents.format_id));
            Ids stated;
            for (const Value& pair : c["cards"].items()) {
                // Repeats each id by its copies to get the same flat list as a decoded deck.
                stated.insert(stated.end(), pair.at(1).as_int(), text_form(pair.at(0)));
            }
            Ids cards = result.deck.cards;
            // The fixture lists cards in another order than the code sections may, so both lists
            // are sorted before they are compared.
            std::sort(stated.begin(), stated.end());
            std::sort(cards.begin(), cards.end());
            EXPECT_EQ(cards, stated);

            // The main deck of a deck with sideboards is not the whole deck.
            if (c["sideboards"].size() != 0) continue;
            Value::Items rows;
            Ids ids;
            for (const DeckCodeEntry& entry : contents.entries) {
                const auto card = known.find(entry.dbf_id);
                // A card outside the extract goes by its dbf id as text. Real ids are used where
                // known because the size rules look at certain card ids.
                const std::string id = card != known.end() ? card->second["id"].as_string() : dbf_text(entry.dbf_id);
                rows.push_back(deck_codes_row(id, entry.dbf_id, entry.copies));
                ids.insert(ids.end(), static_cast<std::size_t>(entry.copies), id);
            }
            // "HERO" is a made-up class that points to the code's own hero, so the encoder never
            // has to work out a class from the cards.
            const auto encoded = encode_deck_code(Value::list(std::move(rows)), {{"HERO", contents.hero_dbf}},
                                                  contents.format_id, "HERO");
            bool legal = true;
            try {
                (void)validate_card_list(ids);
            } catch (const ValueError&) {
                // An error from the size rules is an expected outcome here; it means that the
                // encoder must refuse the same cards.
                legal = false;
            }
            // Keeps the encoder in step with validate_card_list: a deck refused there must have no
            // code, and neither may a deck with hero 0.
            if (!legal || contents.hero_dbf == 0) {
                EXPECT_EQ(encoded, std::nullopt);
                continue;
            }
            // The canonical form, without the sideboard flag we never write.
            std::string canonical = base64_decode(c["canonical_reencoding"].as_string());
            // Makes sure that the last byte is the zero flag before it is removed; any other byte
            // would be deck data.
            ASSERT_EQ(canonical.back(), '\0');
            canonical.pop_back();
            ASSERT_TRUE(encoded.has_value());
            EXPECT_EQ(*encoded, base64_encode(canonical));
            // The original text can come back only if it had no sideboard section and its entries
            // were already in the order the encoder writes.
            if (c["has_sideboard_section"] == Value(false) && canonical_order(contents)) {
                EXPECT_EQ(*encoded, code);
                ++identical;
            }
        }
    }
    // Fixed counts guard the loop: an emptied fixture group or a condition that skips too much
    // would otherwise pass unnoticed.
    EXPECT_EQ(checked, 35);
    EXPECT_EQ(identical, 4);

    // Codes a strict reader refuses or reads specially.
    const std::map<std::string, std::string_view, std::less<>> refusals{
        {"InvalidBase64!@#", BASE64_INVALID_CHARACTER},
        {"AA==", TRUNCATED_DECK_CODE},
        {"AQECAQcAAAA=", UNSUPPORTED_DECK_CODE},
        {"AAICAQcAAAA=", UNSUPPORTED_DECK_CODE},
        {"AAEFAQcAAAA=", {}},
        {"", TRUNCATED_DECK_CODE},
        {"123abc", BASE64_INVALID_LENGTH},
    };
    for (const Value& c : fixture["invalid_or_nonstandard"].items()) {
        const std::string& code = c["deckstring"].as_string();
        SCOPED_TRACE(c["expected"].as_string());
        const auto expected = refusals.find(code);
        // The rest is a code of another game mode in another format.
        const std::string_view error = expected != refusals.end() ? expected->second : UNSUPPORTED_DECK_CODE;
        // An empty error marks a code that does decode. It has format 5, which has no name here,
        // so its mode is "Unknown" and not a failure.
        if (error.empty()) {
            EXPECT_EQ(decode(code).deck.mode, "Unknown");
        } else {
            test::expect_error<ValueError>([&] { return decode(code); }, error);
        }
    }
}

// A title adds a heading line above the code and a line feed after it; without a title the code
// stands alone with no line feed. White space around the code is trimmed, and a blank code gives
// empty text even when there is a title. Tabs and line feeds inside a title become spaces, so the
// heading stays on one line and cannot break into the code.
TEST(DeckClipboard, Text) {
    const struct {
        std::string_view code;
        std::string_view title;
        std::string_view text;
    } cases[] = {
        {" CODE \n", "Big\tDemon\nHunter", "### Big Demon Hunter\n#\nCODE\n"},
        {"CODE", "  ", "CODE"},
        {"CODE", "", "CODE"},
        {"", "Title", ""},
        {" \t", "Title", ""},
        {"CODE", "\u3000Rainbow\u00a0DK ", "### Rainbow DK\n#\nCODE\n"},  // Unicode white space
    };
    for (const auto& c : cases) EXPECT_EQ(deck_clipboard_text(c.code, c.title), c.text) << c.title;
}

}  // namespace
}  // namespace lorvane::cards
