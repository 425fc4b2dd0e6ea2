/*
 * Checks that games come out of XML one at a time with the right trees, deck names and ordinals,
 * and that unacceptable input ends in a ValueError with a known message. The file tests write
 * bytes into a temporary directory and read them through HdtXmlStreamReader, pulling games from
 * the stream that games() returns. The parse tests skip the file and feed HdtXmlGameParser from
 * memory, through a callback that copies out the next bytes and returns 0 at the end. parse_all
 * and plain_parse_all drive that parser without and with a rewind callback, so one expected result
 * can be held against both readers and several read sizes.
 */
#include "store/imports/hdt/hdt_xml_stream_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_signature.h"
#include "base/text.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the byte count exact, which the block and size limit tests depend on;
// truncation lets a loop reuse one path for case after case.
void hdt_xml_stream_reader_write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const std::string GAME = "<Game><GameId>67b6d81c-0f27-4d35-b153-3ec6cac453b1</GameId></Game>";

// Takes the stream by value, so it is destroyed on return and whatever it holds open is released
// before the caller goes on.
std::vector<RawHdtGame> all_games(HdtGameStream stream) {
    std::vector<RawHdtGame> games;
    while (auto game = stream.next()) games.push_back(std::move(*game));
    return games;
}

// The parse layer over bytes in memory, in reads of at most `chunk` bytes.
HdtXmlGameParser parser_of(const std::string& bytes, std::size_t chunk = HDT_PARSE_READ_BYTES) {
    // The read position is shared, so copies of the callback go on from one offset instead of each
    // starting again at 0.
    auto at = std::make_shared<std::size_t>(0);
    // The bytes are captured by copy because the parser is returned and may outlive the argument,
    // as when a test passes a string literal.
    return HdtXmlGameParser("memory.xml", [bytes, at, chunk](char* buffer, std::size_t size) {
        // Whichever is smallest wins: the buffer, the chunk or what is left. Ten bytes in chunks
        // of 7 give reads of 7, 3 and then 0, and 0 means the end.
        const std::size_t count = std::min({size, chunk, bytes.size() - *at});
        std::copy_n(bytes.data() + *at, count, buffer);
        *at += count;
        return count;
    });
}

// The parser is local and gone when the games are returned, so callers also show that the trees
// stay readable without it.
std::vector<RawHdtGame> parse_all(const std::string& bytes, std::size_t chunk = HDT_PARSE_READ_BYTES) {
    HdtXmlGameParser parser = parser_of(bytes, chunk);
    std::vector<RawHdtGame> games;
    while (auto game = parser.next()) games.push_back(std::move(*game));
    return games;
}

// The same through the plain scanner: the bytes can be read again from their
// start, which the scanner needs to read them at all; expat never reads them.
std::vector<RawHdtGame> plain_parse_all(const std::string& bytes, std::size_t chunk) {
    auto at = std::make_shared<std::size_t>(0);
    // The third argument is the rewind, which sets the shared offset back to 0. Capturing the
    // bytes by reference is enough here, as the parser does not leave this function.
    HdtXmlGameParser parser(
        "memory.xml",
        [&bytes, at, chunk](char* buffer, std::size_t size) {
            const std::size_t count = std::min({size, chunk, bytes.size() - *at});
            std::copy_n(bytes.data() + *at, count, buffer);
            *at += count;
            return count;
        },
        [at] { *at = 0; });
    std::vector<RawHdtGame> games;
    while (auto game = parser.next()) games.push_back(std::move(*game));
    // Asked after the last game, so it covers the whole input. If expat had taken over midway,
    // comparing the two readers would prove nothing.
    EXPECT_FALSE(parser.expat_reads());
    return games;
}

// Counts this process's open descriptors through Linux's /proc. The listing's own descriptor is
// counted too, but equally in each call, so two results can be compared.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(HdtXmlStreamReader, DeclarationsAreRefusedBeforeAnyGameInAnyCaseAndInTwoByteText) {
    test::TempDir dir;
    // A little-endian byte order mark; the loop then follows each ASCII character with a zero byte
    // to make UTF-16 text.
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!doctype x><Stats>")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    // The fourth case puts a whole game before an unfinished "<!ENTITY", so the refusal must come
    // before that game is handed out, not when parsing gets to the marker.
    const std::vector<std::string> files{"<!DOCTYPE x>" + GAME, "<?xml version=\"1.0\"?>\n<!doctype x>" + GAME,
                                         "<!DocType x>" + GAME, "<Stats>" + GAME + "<!ENTITY", utf16};
    for (const std::string& bytes : files) {
        const fs::path path = dir.path() / "DeckStats.xml";
        hdt_xml_stream_reader_write(path, bytes);
        // Stands outside the expected error: games() itself must not throw, and the refusal
        // belongs to the first next().
        HdtGameStream stream = HdtXmlStreamReader().games(path);
        test::expect_error<ValueError>([&] { (void)stream.next(); }, "DeckStats.xml: XML entities are not supported");
        // After the error the stream is at its end: a further call gives no game and does not
        // throw again.
        EXPECT_FALSE(stream.next().has_value());
    }
}

TEST(HdtXmlStreamReader, MarkerSplitAcrossTheBlockBoundaryIsFound) {
    test::TempDir dir;
    const fs::path path = dir.path() / "DeckStats.xml";
    std::string bytes = "<?xml version=\"1.0\"?>";
    // Pads so that the marker starts 4 bytes before the end of the first block: "<!DO" lies in one
    // block and "CTYPE" in the next.
    bytes += std::string(static_cast<std::size_t>(HDT_PROBE_BYTES) - bytes.size() - 4, ' ');
    bytes += "<!DOCTYPE x><Stats>" + GAME + "</Stats>";
    // Checks the test's own arithmetic; with wrong padding the marker would not straddle the
    // boundary and the test would pass for the wrong reason.
    ASSERT_EQ(bytes.substr(static_cast<std::size_t>(HDT_PROBE_BYTES) - 4, 9), "<!DOCTYPE");
    hdt_xml_stream_reader_write(path, bytes);
    test::expect_error<ValueError>([&] { (void)HdtXmlStreamReader().games(path).next(); },
                                   "DeckStats.xml: XML entities are not supported");
}

TEST(HdtXmlStreamReader, MarkersAreFoundAtEverySplitOfSmallBlocks) {
    // Blocks of 32 bytes: each marker, in either case and in two-byte text,
    // starting at every offset around the second block boundary; beside them
    // text with '!' but no marker is read in full.
    test::TempDir dir;
    const fs::path path = dir.path() / "DeckStats.xml";
    // The second argument is the block size, so block boundaries fall at 32, 64 and 96.
    const HdtXmlStreamReader reader(HDT_MAX_BYTES, 32);
    std::vector<std::string> markers{"<!DOCTYPE", "<!doctype", "<!ENTITY", "<!eNtItY"};
    std::string wide;
    // Two bytes per character make this marker 18 bytes long. It goes into a file that is
    // otherwise one-byte text without a byte order mark, so it has to be found by its bytes alone.
    for (const char c : std::string_view("<!DOCTYPE")) wide += std::string{c, '\0'};
    markers.push_back(wide);
    for (const std::string& marker : markers) {
        // A 9-byte marker at 40 ends at 48, inside the second block; at 60 it covers 60 to 68 and
        // crosses the boundary at 64; at 66 it lies wholly in the third block.
        for (std::size_t start = 40; start <= 66; ++start) {
            // "<Stats>" takes 7 bytes, so start - 7 blanks put the marker's first byte exactly at
            // start.
            std::string bytes = "<Stats>" + std::string(start - 7, ' ') + marker + " x>" + GAME + "</Stats>";
            hdt_xml_stream_reader_write(path, bytes);
            SCOPED_TRACE(testing::Message() << marker.size() << " " << start);
            test::expect_error<ValueError>([&] { (void)reader.games(path).next(); },
                                           "DeckStats.xml: XML entities are not supported");
        }
    }
    for (std::size_t start = 40; start <= 66; ++start) {
        const std::string bytes = "<Stats>" + std::string(start - 7, ' ') +
                                  "<Game><GameId>Wow! <!-- ! --> !DOCTYPE</GameId></Game>" + GAME + "</Stats>";
        hdt_xml_stream_reader_write(path, bytes);
        const std::vector<RawHdtGame> games = all_games(reader.games(path));
        ASSERT_EQ(games.size(), 2u) << start;
        // The XML comment disappears but the blanks on both sides of it stay, which leaves two in
        // a row. "!DOCTYPE" without its "<" is ordinary text.
        EXPECT_EQ(games[0].node->child("GameId")->text, "Wow!  !DOCTYPE");
    }
}

TEST(HdtXmlStreamReader, TheParserRefusesDeclarationsAndDeepNestingItself) {
    // Straight to the parse layer, past the byte probe.
    test::expect_error<ValueError>([&] { (void)parser_of("<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>").next(); },
                                   "XML entities are not supported");
    std::string deep;
    // 300 levels pass the limit of 256, and the tags are balanced, so depth is the only thing to
    // refuse.
    for (int i = 0; i < 300; ++i) deep += "<e>";
    for (int i = 0; i < 300; ++i) deep += "</e>";
    test::expect_error<ValueError>([&] { (void)parser_of(deep).next(); }, "XML nesting exceeds 256 levels");
    std::string wide = "<Stats><Game>";
    // These children are siblings and the tree is only three levels deep, so it is the limit on
    // one game's size that is reached, not the one on nesting.
    for (int i = 0; i < 65'536; ++i) wide += "<c/>";
    wide += "</Game></Stats>";
    test::expect_error<ValueError>([&] { (void)parser_of(wide).next(); },
                                   "XML game element exceeds the reader's limits");
    // One byte more text than a game may hold, in a single element, so the number of elements
    // plays no part.
    const std::string long_text = "<Stats><Game><Note>" + std::string(HDT_MAX_GAME_TEXT_BYTES + 1, 'x') + "</Note></Game></Stats>";
    test::expect_error<ValueError>([&] { (void)parser_of(long_text).next(); },
                                   "XML game element exceeds the reader's limits");
}

// Zero and negative bounds are refused in the constructors, before a file is opened or a byte is
// read.
TEST(HdtXmlStreamReader, BoundsMustBePositive) {
    test::expect_error<ValueError>([] { HdtXmlStreamReader(HDT_MAX_BYTES, 0); },
                                   "HDT XML reader requires bounded reads");
    test::expect_error<ValueError>([] { HdtXmlStreamReader(-1); }, "HDT XML reader requires bounded reads");
    // The callback reports the end by returning 0, so a read size of 0 could not be told apart
    // from the end of the input.
    test::expect_error<ValueError>([] { HdtXmlGameParser("x", [](char*, std::size_t) { return std::size_t{0}; }, 0); },
                                   "HDT XML reader requires bounded reads");
}

TEST(HdtXmlStreamReader, TheFileLimitIsInclusive) {
    test::TempDir dir;
    const fs::path path = dir.path() / "DeckStats.xml";
    std::string bytes = "<Stats>" + GAME + "</Stats>";
    // Blanks after the root element are legal XML, so the file grows to exactly HDT_MAX_BYTES and
    // still parses to one game.
    bytes += std::string(static_cast<std::size_t>(HDT_MAX_BYTES) - bytes.size(), ' ');
    hdt_xml_stream_reader_write(path, bytes);
    EXPECT_EQ(all_games(HdtXmlStreamReader().games(path)).size(), 1U);
    // One more blank changes nothing but the size, so the refusal can only come from the limit.
    hdt_xml_stream_reader_write(path, bytes + " ");
    test::expect_error<ValueError>([&] { (void)HdtXmlStreamReader().games(path).next(); },
                                   "DeckStats.xml: XML exceeds 100 MB");
}

TEST(HdtXmlStreamReader, AChangeDuringTheCopyIsRefused) {
    test::TempDir dir;
    const fs::path path = dir.path() / "DeckStats.xml";
    hdt_xml_stream_reader_write(path, "<Stats>" + GAME + std::string(100'000, ' ') + "</Stats>");
    // The hook is called with an offset during the copy. At HDT_PROBE_BYTES it appends a blank to
    // the source, which would still be well-formed XML, so only the check for a changed source can
    // refuse it.
    HdtXmlStreamReader reader(HDT_MAX_BYTES, HDT_PROBE_BYTES, [&](std::int64_t offset) {
        if (offset == HDT_PROBE_BYTES) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << ' ';
        }
    });
    test::expect_error<ValueError>(
        [&] { (void)reader.games(path).next(); },
        "DeckStats.xml: XML source changed during import; retry with a stable source");
}

TEST(HdtXmlStreamReader, ReadingLeavesTheSourceAsItWasAndAnEarlyStopFreesTheSnapshot) {
    test::TempDir dir;
    const fs::path path = dir.path() / "DeckStats.xml";
    // Works on a copy, so that the shared fixture is not at stake if reading did alter its source.
    fs::copy_file(test::shared_fixture("hdt/2018/DeckStats.xml"), path);
    const std::string before = test::read_file(path);
    const auto signature = file_signature(path);
    // The baseline is taken before any stream exists; both later counts are held against it.
    const std::size_t descriptors = open_descriptors();
    EXPECT_EQ(all_games(HdtXmlStreamReader().games(path)).size(), 94U);
    {
        // The inner scope ends the stream after one game of 94, so its destructor must release
        // what reading to the end would otherwise have released.
        HdtGameStream stream = HdtXmlStreamReader().games(path);
        ASSERT_TRUE(stream.next().has_value());
        // Shows that a descriptor really is held while the stream lives; without this the equality
        // after the scope could hold trivially.
        EXPECT_GT(open_descriptors(), descriptors);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(test::read_file(path), before);
    EXPECT_EQ(file_signature(path), signature);
}

TEST(HdtXmlStreamReader, GamesCarryTheirDeckNameOrdinalAndOnlyTheirOwnElements) {
    const std::string xml =
        "<List xmlns:h=\"urn:x\">"
        "<DeckStats><Name> Aggro </Name><Games>"
        "<Game GameId=\"a\"><Result>Win</Result><PlayerCards><Card><Id>X</Id></Card></PlayerCards></Game>"
        "<h:Game h:Result=\"Loss\"><h:GameId>b</h:GameId></h:Game>"
        "</Games></DeckStats>"
        "<DeckStats><Games><Game><GameId>c</GameId><Game><GameId>inner</GameId></Game></Game></Games>"
        "<Name>Late</Name></DeckStats>"
        "</List>";
    // Byte by byte as well: the events do not depend on the read boundaries.
    for (const std::size_t chunk : {HDT_PARSE_READ_BYTES, std::size_t{1}}) {
        // Games are numbered from 1 in the order they end: a is 1, b is 2, inner is 3 and c, which
        // encloses inner, is 4.
        const std::vector<RawHdtGame> games = parse_all(xml, chunk);
        ASSERT_EQ(games.size(), 4U);
        EXPECT_EQ(games[0].deck_name, "Aggro");
        EXPECT_EQ(*games[0].node->attribute("GameId"), "a");
        EXPECT_EQ(games[0].node->child("PlayerCards")->child("Card")->child("Id")->text, "X");
        // The "h:" prefix is dropped from element and attribute names alike, so prefixed and plain
        // files are looked up in the same way.
        EXPECT_EQ(games[1].node->name, "Game");
        EXPECT_EQ(*games[1].node->attribute("Result"), "Loss");
        EXPECT_EQ(games[1].node->child("GameId")->text, "b");
        EXPECT_EQ(games[1].ordinal, 2);
        // The inner game ends first and leaves the outer one; a Name after
        // the games names none of them.
        EXPECT_EQ(games[2].node->child("GameId")->text, "inner");
        EXPECT_EQ(games[3].node->child("GameId")->text, "c");
        EXPECT_EQ(games[3].node->child("Game"), nullptr);
        // Also shows that "Aggro" does not carry over from the first DeckStats into the second.
        EXPECT_EQ(games[3].deck_name, "");
        EXPECT_EQ(games[3].ordinal, 4);
        EXPECT_EQ(games[3].source, "memory.xml");
    }
}

// A game's tree in brief: name[text]{attributes}(children).
std::string stream_reader_tree(const HdtNode& node) {
    // Names, texts and attribute values are written unescaped and blanks are kept, so a stripping
    // mistake shows up in the string.
    std::string out = std::string(node.name) + "[" + std::string(node.text) + "]";
    for (const auto& [key, value] : node.attributes) out += "{" + std::string(key) + "=" + std::string(value) + "}";
    if (!node.children.empty()) {
        out += "(";
        for (const HdtNode& child : node.children) out += stream_reader_tree(child) + " ";
        // Each child leaves a blank behind it, and the last one becomes the bracket: "(B[b1] C[] "
        // turns into "(B[b1] C[])".
        out.back() = ')';
    }
    return out;
}

TEST(HdtXmlStreamReader, GameTreesKeepEveryLevelInOrderAndOutliveTheParser) {
    // Own text is what comes before the first child, stripped; a nested game
    // leaves its parent, whose text then goes on; attributes stay as written.
    const std::string xml =
        "<List><DeckStats><Games>"
        "<Game Id=\" 7 \"> lead <A k=\"1\" l=\"2\">ax<B>b1</B>tail<C/></A><A k=\"3\"/>"
        "<D>d<Game><GameId>in</GameId><X q=\"&amp;\">x</X></Game>e<E>f</E>g</D>"
        "<U>\xC2\xA0 u\t\xE3\x80\x80 </U><V> v\xC2\xA0w\n</V><W>\xC2\x85</W> after </Game>"
        "<Game><GameId>last</GameId></Game>"
        "</Games></DeckStats></List>";
    // Expat alone, and the plain scanner (with expat behind it).
    for (const std::size_t chunk : {HDT_PARSE_READ_BYTES, std::size_t{1}, std::size_t{7}}) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::to_string(chunk) + (plain ? " plain" : " expat"));
            const std::vector<RawHdtGame> games = plain ? plain_parse_all(xml, chunk) : parse_all(xml, chunk);
            ASSERT_EQ(games.size(), 3U);
            // The nested game ends first and so comes first, and "&amp;" in its attribute arrives
            // decoded as "&".
            EXPECT_EQ(stream_reader_tree(*games[0].node), "Game[](GameId[in] X[x]{q=&})");
            // "tail", "g" and "after" follow a child and are dropped. D's text is "de" because the
            // nested game between "d" and "e" does not stay as a child. No-break and ideographic
            // spaces are stripped at the ends, as in U, but kept inside, as in V.
            EXPECT_EQ(stream_reader_tree(*games[1].node),
                      "Game[lead]{Id= 7 }(A[ax]{k=1}{l=2}(B[b1] C[]) A[]{k=3} D[de](E[f]) U[u] V[v\xC2\xA0w] W[])");
            EXPECT_EQ(stream_reader_tree(*games[2].node), "Game[](GameId[last])");
            EXPECT_EQ(games[1].ordinal, 2);
        }
    }
}

TEST(HdtXmlStreamReader, NamesValuesAndTextsOfEverySizeAreKeptWhole) {
    // Each size 1-40 of a name, an attribute's key and value and a text, its
    // characters all different, through both readers and byte by byte.
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Takes size letters from position shift on: piece(3, 1) is "bcd". The highest index used is
    // 39 + 4 = 43 of 52, so it never wraps and no letter repeats within a piece.
    const auto piece = [&](std::size_t size, std::size_t shift) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back(letters[(i + shift) % letters.size()]);
        return text;
    };
    std::string xml = "<Stats><Game>";
    for (std::size_t size = 1; size <= 40; ++size) {
        // Size 1 gives <a b="c" k="d">e</a>. The first key always begins with "b", so it never
        // equals "k", and a repeated attribute would not be well-formed.
        xml += "<" + piece(size, 0) + " " + piece(size, 1) + "=\"" + piece(size, 2) + "\" k=\"" + piece(size, 3) +
               "\">" + piece(size, 4) + "</" + piece(size, 0) + ">";
    }
    xml += "</Game></Stats>";
    for (const bool plain : {true, false}) {
        for (const std::size_t chunk : {HDT_PARSE_READ_BYTES, std::size_t{1}}) {
            SCOPED_TRACE(std::to_string(plain) + " " + std::to_string(chunk));
            const std::vector<RawHdtGame> games = !plain ? parse_all(xml, chunk) : plain_parse_all(xml, chunk);
            ASSERT_EQ(games.size(), 1U);
            const HdtNode& game = *games[0].node;
            ASSERT_EQ(game.children.size(), 40U);
            for (std::size_t size = 1; size <= 40; ++size) {
                // Children keep document order, so the element of size n is at index n - 1.
                const HdtNode& node = game.children[size - 1];
                EXPECT_EQ(node.name, piece(size, 0));
                ASSERT_EQ(node.attributes.size(), 2U);
                EXPECT_EQ(node.attributes[0].first, piece(size, 1));
                EXPECT_EQ(node.attributes[0].second, piece(size, 2));
                EXPECT_EQ(node.attributes[1].second, piece(size, 3));
                EXPECT_EQ(node.text, piece(size, 4));
            }
        }
    }
}

TEST(HdtXmlStreamReader, HdtTrimStripsWhatTrimStrips) {
    // Covers ASCII blanks and control characters, multi-byte Unicode spaces, bytes that are not
    // valid UTF-8 and characters close to blanks. The expected result comes from trim itself, so
    // the two must agree even on odd input.
    const std::string cases[] = {
        "",         "a",          " a ",           "\t\n\r a b \r\n",  "\x0b\x0c\x1c\x1f a \x1d",
        "   ",      "\xC2\xA0 a", "a \xE3\x80\x80", " \xC2\x85 x \xC2\xA0 ", "\xff a \xfe",
        " \xC3\xA9 ", "\x7f a",      "a\x01",        " \xE2\x80\x8Bz\xE2\x80\x8A ",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::string_view expected = trim(text);
        const std::string_view got = hdt_trim(text);
        EXPECT_EQ(got, expected);
        // Equal text is not enough: for "   " both results are empty, yet they could start at 0 or
        // at 3. Comparing offsets requires the same slice of the input.
        EXPECT_EQ(got.data() - text.data(), expected.data() - text.data());
    }
}

TEST(HdtXmlStreamReader, ADeckNameIsCutToItsFirstHundredCharactersWhileItIsRead) {
    const std::string accent = "\u00e9";  // two bytes, one character
    // The order is: drop leading blanks, cut to 100 characters, strip the end. 99 "d" and one
    // blank make 100, so the "e" letters are cut off and the strip leaves 99. An accent and 99 "b"
    // are 100 characters but 101 bytes.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short, stripped", "  Aggro \n", "Aggro"},
        {"exactly 100", std::string(100, 'a'), std::string(100, 'a')},
        {"characters, not bytes", accent + std::string(150, 'b'), accent + std::string(99, 'b')},
        {"leading blanks do not count", std::string(5000, ' ') + std::string(120, 'c'), std::string(100, 'c')},
        {"stripped after the cut", std::string(99, 'd') + "   " + std::string(50, 'e'), std::string(99, 'd')},
        {"a huge name", std::string(3 * HDT_PARSE_READ_BYTES, 'f'), std::string(100, 'f')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = "<List><DeckStats><Name>" + c.text + "</Name><Games>" + GAME + GAME +
                                "</Games></DeckStats></List>";
        // Reads of 7 bytes split the longer names into many pieces, so the count of characters
        // must carry over from one piece to the next.
        for (const std::size_t chunk : {HDT_PARSE_READ_BYTES, std::size_t{7}}) {
            const std::vector<RawHdtGame> games = parse_all(xml, chunk);
            ASSERT_EQ(games.size(), 2U);
            EXPECT_EQ(games[0].deck_name, c.expected);
            EXPECT_EQ(games[1].deck_name, c.expected);
        }
    }
    // A deck container inside a game names the games after it the same way.
    const std::string nested = "<Game><DeckStats><Name>" + std::string(300, 'g') + "</Name>" + GAME +
                               "</DeckStats></Game>";
    const std::vector<RawHdtGame> games = parse_all("<List>" + nested + "</List>");
    ASSERT_EQ(games.size(), 2U);
    // The inner game ends first, so it is at index 0, and it begins after the Name, whose 300
    // letters are cut to 100.
    EXPECT_EQ(games[0].deck_name, std::string(100, 'g'));
}

TEST(HdtXmlStreamReader, MalformedXmlFailsAfterTheGamesBeforeIt) {
    // The break is on the fourth line: "<Stats>" and two games take one line each. Expat counts
    // columns from 0, so column 1 is the second "<", which cannot begin a name.
    HdtXmlGameParser parser = parser_of("<Stats>\n" + GAME + "\n" + GAME + "\n<<\n" + GAME + "</Stats>");
    EXPECT_TRUE(parser.next().has_value());
    EXPECT_TRUE(parser.next().has_value());
    test::expect_error<ValueError>([&] { (void)parser.next(); }, "not well-formed (invalid token): line 4, column 1");
}

TEST(HdtXmlStreamReader, TheCorruptedRealFileEndsAtItsBreak) {
    HdtGameStream stream = HdtXmlStreamReader().games(test::shared_fixture("hdt/2017-2018-corrupted/DefaultDeckStats.xml"));
    std::size_t games = 0;
    // Caught by hand instead of through expect_error, because the number of games read before the
    // failure is checked as well.
    try {
        while (stream.next()) ++games;
        // Reached only if the stream ends normally, which would mean the break was passed over in
        // silence.
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        // Compares the whole message, so it also fixes that the parser's error carries no file
        // name in front.
        EXPECT_STREQ(e.what(), "not well-formed (invalid token): line 2329, column 1");
    }
    EXPECT_EQ(games, 35U);
}

}  // namespace
}  // namespace lorvane::store
