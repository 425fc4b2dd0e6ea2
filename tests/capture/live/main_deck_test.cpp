// The main deck and the sideboards of deck codes: the codes and card lists
// that other deck code libraries test, codes a strict decoder must refuse, the
// game's own codes, and codes built here at every limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "capture/live/main_deck.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

using Cards = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Adds up the copies for each dbf id, so that decoded and stated lists compare without regard to
// order. Because repeated ids merge here, the map's size also shows whether the decoded list held
// an id twice.
std::map<std::int64_t, std::int64_t> as_map(const Cards& cards) {
    std::map<std::int64_t, std::int64_t> out;
    for (const auto& [dbf, copies] : cards) out[dbf] += copies;
    return out;
}

// Each fixture row is a pair [dbf id, copies]. Rows with the same id are summed, as in as_map, so
// both sides of a comparison are built alike.
std::map<std::int64_t, std::int64_t> stated(const Value& cards) {
    std::map<std::int64_t, std::int64_t> out;
    for (const Value& pair : cards.items()) out[pair.at(0).as_int()] += pair.at(1).as_int();
    return out;
}

// The file is read and parsed on the first call. The static value lives until the program ends, so
// references taken into it in the loops below stay valid.
const Value& deckstrings() {
    static const Value value = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("deckstrings/deckstrings.json")));
    return value;
}

TEST(MainDeck, LibraryCasesDecodeToTheirStatedCards) {
    std::size_t checked = 0;
    for (const Value& c : deckstrings()["cases"].items()) {
        const std::string& id = c["id"].as_string();
        const Cards decoded = decode_main_deck(c["deckstring"].as_string());
        // This case has format 0, which the decoder refuses, so it is checked for an empty list
        // and left out of the count of 29.
        if (id == "python-hearthstone/empty_deck") {
            EXPECT_TRUE(decoded.empty()) << id;  // format 0
            continue;
        }
        EXPECT_EQ(as_map(decoded), stated(c["cards"])) << id;
        // The comparison above sums repeats and would hide them. The sizes match when each id has
        // exactly one row in the decoded vector.
        EXPECT_EQ(as_map(decoded).size(), decoded.size()) << id << ": a dbf id listed twice";
        ++checked;
    }
    // The loop would pass without a single check if the fixture were empty or its cases were lost,
    // so the number of cases compared is fixed here.
    EXPECT_EQ(checked, 29U);

    // A refused code shows as an empty list, not as an exception, so that is what each of these
    // rows checks.
    for (const Value& c : deckstrings()["invalid_or_nonstandard"].items()) {
        EXPECT_TRUE(decode_main_deck(c["deckstring"].as_string()).empty()) << c["expected"].as_string();
    }
    const auto& real = deckstrings()["real_deck_codes"].items();
    EXPECT_EQ(real.size(), 6U);
    for (const Value& c : real) {
        EXPECT_EQ(as_map(decode_main_deck(c["deckstring"].as_string())), stated(c["cards"])) << c["deck_name"].as_string();
    }
}

// A deck code written number by number.
class Code {
public:
    // Appends a varint: seven bits per byte, lowest bits first, the top bit set while more bytes
    // follow. 300 gives 0x2C with 2 left over, hence 0xAC, then 0x02. The loop tests at its end so
    // that 0 still writes one byte.
    Code& n(std::uint64_t value) {
        do {
            std::uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value != 0) byte |= 0x80;
            bytes_.push_back(static_cast<char>(byte));
        } while (value != 0);
        return *this;
    }
    // Appends bytes as they are, for encodings that n() does not produce. A literal passed here
    // ends at its first zero byte, so zeros have to be written with n(0).
    Code& raw(std::string_view bytes) {
        bytes_.append(bytes);
        return *this;
    }
    // Reserved 0, version 1, Standard, one hero.
    static Code header(std::uint64_t format = 2, std::uint64_t version = 1) {
        Code c;
        // The hero list is a count of 1 followed by the dbf id 7. The card sections start right
        // after it, so callers go on with the number of single cards.
        c.n(0).n(version).n(format).n(1).n(7);
        return c;
    }
    // `singles` cards of one copy with dbf ids from 1000 on, `doubles` from 2000 on.
    static Code deck(int singles, int doubles, std::vector<std::pair<std::uint64_t, std::uint64_t>> many = {}) {
        Code c = header();
        c.n(static_cast<std::uint64_t>(singles));
        for (int i = 0; i < singles; ++i) c.n(static_cast<std::uint64_t>(1000 + i));
        c.n(static_cast<std::uint64_t>(doubles));
        for (int i = 0; i < doubles; ++i) c.n(static_cast<std::uint64_t>(2000 + i));
        // The n-copy section is written even when `many` is empty, as a count of 0, because a code
        // without that section is refused. deck(10, 10) thus holds 10 + 20 = 30 cards.
        c.n(many.size());
        for (const auto& [dbf, copies] : many) c.n(dbf).n(copies);
        return c;
    }
    [[nodiscard]] std::string text() const { return base64_encode(bytes_); }
    [[nodiscard]] const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Counts copies, not rows. A refused code decodes to no rows and gives 0.
std::int64_t main_deck_total(const Cards& cards) {
    std::int64_t sum = 0;
    for (const auto& c : cards) sum += c.second;
    return sum;
}

TEST(MainDeck, LimitsGiveTheEmptyList) {
    const Code thirty = Code::deck(10, 10);
    // The base code has to decode first; otherwise the refusals below that are built from it would
    // prove nothing about the limit they name.
    ASSERT_EQ(main_deck_total(decode_main_deck(thirty.text())), 30);

    // 6144 bytes are 8192 characters, the longest code read.
    const std::string longest = base64_encode(thirty.bytes() + std::string(6144 - thirty.bytes().size(), '\0'));
    // 6144 / 3 * 4 = 8192, and since 6144 divides by three there is no padding. The zero bytes
    // added after the three card sections do not change the main deck.
    ASSERT_EQ(longest.size(), 8192U);
    EXPECT_EQ(main_deck_total(decode_main_deck(longest)), 30);

    // Differs from four_heroes by one more hero and a hero count of 5; the single card 1000 and
    // the two empty sections are the same.
    const auto five_heroes = [] {
        Code c;
        c.n(0).n(1).n(2).n(5).n(7).n(7).n(7).n(7).n(7).n(1).n(1000).n(0).n(0);
        return c;
    }();
    const auto four_heroes = [] {
        Code c;
        c.n(0).n(1).n(2).n(4).n(7).n(7).n(7).n(7).n(1).n(1000).n(0).n(0);
        return c;
    }();
    EXPECT_EQ(main_deck_total(decode_main_deck(four_heroes.text())), 1);

    // Five bytes with the top bit set force a sixth, which puts the value at 2^35, one above what
    // fifth_byte holds.
    const auto sixth_byte = [] {
        Code c = Code::header();
        c.n(1).raw("\x80\x80\x80\x80\x80\x01").n(0).n(0);
        return c;
    }();
    // Four times 0xFF and then 0x7F set all 35 bits that five bytes can carry: 34359738367. That
    // does not fit in 32 bits, so ids have to stay 64 bits wide.
    const auto fifth_byte = [] {
        Code c = Code::header();
        c.n(1).raw("\xFF\xFF\xFF\xFF\x7F").n(0).n(0);
        return c;
    }();
    EXPECT_EQ(decode_main_deck(fifth_byte.text()), (Cards{{(std::int64_t{1} << 35) - 1, 1}}));

    const auto hundred_and_one = [] {
        Code c = Code::header();
        c.n(101);
        for (int i = 0; i < 101; ++i) c.n(static_cast<std::uint64_t>(1000 + i));
        c.n(0).n(0);
        return c;
    }();

    // Header 5 bytes, count 1, id 1000 in 2, two empty sections 2: ten bytes, which base64 ends
    // with two padding signs. The row without padding below cuts them off.
    const std::string padded = Code::header().n(1).n(1000).n(0).n(0).text();
    ASSERT_EQ(main_deck_total(decode_main_deck(padded)), 1);
    ASSERT_TRUE(padded.ends_with("=="));
    // Each row breaks a rule and must give no cards at all, not the part read up to that point.
    // 6147 bytes is the next length after 6144 that needs no padding, and deck(1, 30) makes 1 + 60
    // = 61 cards.
    for (const auto& [name, code] : std::vector<std::pair<std::string, std::string>>{
             {"8196 characters", base64_encode(thirty.bytes() + std::string(6147 - thirty.bytes().size(), '\0'))},
             {"8193 characters", longest + "="},
             {"version 2", Code::header(2, 2).n(0).n(0).n(0).text()},
             {"format 4 (Twist)", Code::header(4).n(1).n(1000).n(0).n(0).text()},
             {"format 0", Code::header(0).n(1).n(1000).n(0).n(0).text()},
             {"reserved 1", Code().n(1).n(1).n(2).n(1).n(7).n(0).n(0).n(0).text()},
             {"five heroes", five_heroes.text()},
             {"61 cards", Code::deck(1, 30).text()},
             {"a sixth varint byte", sixth_byte.text()},
             {"a copy count of 0", Code::deck(0, 0, {{3000, 0}}).text()},
             {"a copy count of 61", Code::deck(0, 0, {{3000, 61}}).text()},
             {"101 single cards", hundred_and_one.text()},
             {"cut inside the double section", Code::header().n(1).n(1000).n(3).n(2000).text()},
             {"no n-copy section", Code::header().n(1).n(1000).n(0).text()},
             {"white space", " " + thirty.text()},
             {"no padding", padded.substr(0, padded.find('='))},
             {"empty", ""},
         }) {
        EXPECT_TRUE(decode_main_deck(code).empty()) << name;
    }

    // The accepted side of the limits: 60 cards as thirty pairs, then as one row whose copy count
    // is itself the highest allowed.
    EXPECT_EQ(main_deck_total(decode_main_deck(Code::deck(0, 30).text())), 60);
    EXPECT_EQ(main_deck_total(decode_main_deck(Code::deck(0, 0, {{3000, 60}}).text())), 60);
}

TEST(MainDeck, RepeatedDbfIdsAreSummedInFirstSeenOrder) {
    const Code code = [] {
        Code c = Code::header();
        c.n(3).n(500).n(200).n(500);  // 500 twice as a single copy
        c.n(1).n(300);
        c.n(2).n(200).n(3).n(900).n(4);
        c.raw("\x01\x02\x03");  // a sideboard section is not read
        return c;
    }();
    // 500 is 1 + 1, and 200 is 1 + 3 across two sections. 200 keeps its place before 300 because
    // it was first met among the single cards.
    EXPECT_EQ(decode_main_deck(code.text()), (Cards{{500, 2}, {200, 4}, {300, 2}, {900, 4}}));
}

using SideboardRows = std::vector<SideboardRow>;

// Two single cards 1000 and 1001, one double 2000 and three copies of 3000.
Code sideboard_base() {
    Code c = Code::deck(2, 1, {{3000, 3}});
    return c;
}

TEST(Sideboards, TheExtensionAfterTheMainDeck) {
    // Builds a fresh base for each case and lets `extend` append to it, so the rows differ in
    // nothing but what follows the main deck.
    const auto code = [](const auto& extend) {
        Code c = sideboard_base();
        extend(c);
        return c.text();
    };
    // Entries: (card, parent) for one and two copies, (card, copies, parent) for n.
    const std::string valid = code([](Code& c) {
        // Marker 1, then two single entries (70 in 2000, 60 in 1000), one double (80 in 3000) and
        // one entry of four copies (90 in 1001).
        c.n(1).n(2).n(70).n(2000).n(60).n(1000).n(1).n(80).n(3000).n(1).n(90).n(4).n(1001);
    });
    // Rows read (parent, card, copies) and come sorted by parent, although the code names the
    // parents as 2000, 1000, 3000, 1001.
    EXPECT_EQ(decode_sideboards(valid), (SideboardRows{{1000, 60, 1}, {1001, 90, 4}, {2000, 70, 1}, {3000, 80, 2}}));
    EXPECT_EQ(main_deck_total(decode_main_deck(valid)), 7);

    const std::string sixty = code([](Code& c) { c.n(1).n(0).n(0).n(1).n(90).n(60).n(1000); });
    EXPECT_EQ(decode_sideboards(sixty), (SideboardRows{{1000, 90, 60}}));

    // One bad entry empties the whole result: parent 999 also discards the good entry for 1000. In
    // "61 copies in all" each count is allowed by itself, but 1 + 60 passes the total. With format
    // 4 the main deck is refused, so its sideboard is too.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"no extension", sideboard_base().text()},
             {"marker 0", code([](Code& c) { c.n(0); })},
             {"marker 2", code([](Code& c) { c.n(2).n(1).n(70).n(1000).n(0).n(0); })},
             {"a parent outside the main deck", code([](Code& c) { c.n(1).n(2).n(70).n(1000).n(71).n(999).n(0).n(0); })},
             {"one byte after the third section", code([](Code& c) { c.n(1).n(1).n(70).n(1000).n(0).n(0).n(0); })},
             {"a card dbf id of 0", code([](Code& c) { c.n(1).n(1).n(0).n(1000).n(0).n(0); })},
             {"a copy count of 0", code([](Code& c) { c.n(1).n(0).n(0).n(1).n(90).n(0).n(1000); })},
             {"a copy count of 61", code([](Code& c) { c.n(1).n(0).n(0).n(1).n(90).n(61).n(1000); })},
             {"61 copies in all", code([](Code& c) { c.n(1).n(1).n(70).n(1000).n(0).n(1).n(90).n(60).n(1000); })},
             {"101 single entries", code([](Code& c) {
                  // Every entry has the valid parent 1000 and a different card id, so neither a
                  // parent nor a repeated card can be the reason for the refusal.
                  c.n(1).n(101);
                  for (int i = 0; i < 101; ++i) c.n(static_cast<std::uint64_t>(100 + i)).n(1000);
                  c.n(0).n(0);
              })},
             {"cut inside the sideboard", code([](Code& c) { c.n(1).n(1).n(70); })},
             {"no n-copy section", code([](Code& c) { c.n(1).n(1).n(70).n(1000).n(0); })},
             {"no main deck", Code::header(4).n(1).n(1000).n(0).n(0).n(1).n(1).n(70).n(1000).n(0).n(0).text()},
             {"not base64", "AAE*"},
             {"empty", ""},
         }) {
        EXPECT_TRUE(decode_sideboards(text).empty()) << name;
    }
}

}  // namespace
}  // namespace lorvane::capture
