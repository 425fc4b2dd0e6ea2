// The plain scanner against expat: for every document, the games (trees,
// deck names, ordinals) and the error the reader gives with the scanner in
// front must be the ones expat alone gives.
#include "store/imports/hdt/hdt_xml_plain_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

// Writes a tree so that two different trees cannot give the same text. Each string carries its
// length in front: name "ab" with text "c" gives 2:ab1:c, while "a" with "bc" gives 1:a2:bc. A
// node X with text hi and attribute a=1 becomes (1:X2:hi@1:a1:1).
void plain_scanner_dump(const HdtNode& node, std::string& out) {
    const auto field = [&out](std::string_view text) {
        out += std::to_string(text.size());
        out += ':';
        out += text;
    };
    out += '(';
    field(node.name);
    field(node.text);
    for (const auto& [key, value] : node.attributes) {
        out += '@';
        field(key);
        field(value);
    }
    for (const HdtNode& child : node.children) plain_scanner_dump(child, out);
    out += ')';
}

// What one reading of a document gave, kept as plain strings so that two readings compare with ==.
// Games given before an error stay in the list beside it.
struct PlainScannerOutcome {
    std::vector<std::string> games;  // each game dumped whole
    std::string error;               // empty when the document ended well
    // Taken from the parser after its last game: true when expat did the reading, be it from the
    // start or after the scanner gave up.
    bool expat_read = false;
};

// Reads bytes in memory in reads of at most `chunk` bytes, with the scanner
// in front (`plain`) or with expat alone.
PlainScannerOutcome plain_scanner_read(const std::string& bytes, bool plain, std::size_t chunk = HDT_PARSE_READ_BYTES) {
    // The position is shared because the reading and the rewinding callbacks are separate lambdas,
    // copied into the parser, and both must move the same position.
    auto at = std::make_shared<std::size_t>(0);
    // Holds the bytes by reference, which works because the parser is a local of this function and
    // is gone before the caller's string. At the end of the bytes the count is 0, which tells the
    // parser that the input is over.
    HdtXmlGameParser::Read read = [&bytes, at, chunk](char* buffer, std::size_t size) {
        const std::size_t count = std::min({size, chunk, bytes.size() - *at});
        std::copy_n(bytes.data() + *at, count, buffer);
        *at += count;
        return count;
    };
    // An optional because the constructor is chosen at run time: the parser is built in place by
    // one of the two emplace calls.
    std::optional<HdtXmlGameParser> parser;
    if (plain) {
        // The extra callback goes back to the first byte. The scanner can run in front only if the
        // input can be read again, since expat starts from the beginning when it takes over.
        parser.emplace("memory.xml", read, [at] { *at = 0; });
    } else {
        parser.emplace("memory.xml", read);
    }
    PlainScannerOutcome outcome;
    try {
        while (auto game = parser->next()) {
            std::string dump = std::to_string(game->ordinal) + "|" + game->deck_name + "|" + game->source + "|";
            plain_scanner_dump(*game->node, dump);
            outcome.games.push_back(std::move(dump));
        }
    } catch (const ValueError& e) {
        outcome.error = e.what();
    }
    // Asked after the loop, since the change to expat can come at any point of the document.
    outcome.expat_read = parser->expat_reads();
    return outcome;
}

// Both readers on the bytes; whether the scanner read them to the end.
bool plain_scanner_same(const std::string& bytes, std::size_t chunk = HDT_PARSE_READ_BYTES) {
    // The reference reading ignores the chunk size and uses full reads, so a result of the scanner
    // that depends on where its input is cut shows up as a difference.
    const PlainScannerOutcome expat = plain_scanner_read(bytes, false);
    const PlainScannerOutcome plain = plain_scanner_read(bytes, true, chunk);
    EXPECT_EQ(plain.error, expat.error);
    EXPECT_EQ(plain.games, expat.games);
    return !plain.expat_read;
}

std::string plain_scanner_real(const char* name) { return test::read_file(test::shared_fixture(name)); }

// A small real game (CR LF line ends, card attributes) in a whole document
// with a deck name beside it.
std::string plain_scanner_small_document() {
    const std::string file = plain_scanner_real("hdt/2018/DeckStats.xml");
    std::string smallest;
    // Walks over the games and keeps the shortest one with a "<Card " in it; the blank after the
    // name asks for a card with attributes. Size matters because the tests below read this
    // document again for each byte of it.
    for (std::size_t at = file.find("<Game>"); at != std::string::npos; at = file.find("<Game>", at + 1)) {
        // The 7 is the length of "</Game>", so the slice takes in the closing tag.
        const std::size_t end = file.find("</Game>", at) + 7;
        const std::string game = file.substr(at, end - at);
        if (game.find("<Card ") != std::string::npos && (smallest.empty() || game.size() < smallest.size())) {
            smallest = game;
        }
    }
    // Keeps the real file's beginning up to the end of its root start tag, with its declaration
    // and root attributes. The new body then puts the deck name after the game, with a non-ASCII
    // letter and a reference in it.
    const std::size_t root_end = file.find('>', file.find("<DeckStatsList")) + 1;
    return file.substr(0, root_end) + "\r\n  <DeckStats>\r\n    <Deck>\r\n      <Games>\r\n        " + smallest +
           "\r\n      </Games>\r\n      <Name>Dräche &amp; Co</Name>\r\n    </Deck>\r\n  </DeckStats>\r\n"
           "</DeckStatsList>\r\n";
}

TEST(HdtXmlPlainScanner, TheRealFilesGiveExpatsGamesAndOnlyTheCorruptedOneIsHandedOver) {
    for (const char* name : {"hdt/2014/DeckStats.xml", "hdt/2017-2018/DefaultDeckStats.xml", "hdt/2018/DeckStats.xml",
                             "hdt/2019-2023/DeckStats.xml"}) {
        SCOPED_TRACE(name);
        const std::string bytes = plain_scanner_real(name);
        EXPECT_TRUE(plain_scanner_same(bytes));
        // Reads of 1000 bytes cut the file in the middle of tags, names and texts, so tokens have
        // to be joined across reads.
        EXPECT_TRUE(plain_scanner_same(bytes, 1000));
    }
    const std::string corrupted = plain_scanner_real("hdt/2017-2018-corrupted/DefaultDeckStats.xml");
    const PlainScannerOutcome outcome = plain_scanner_read(corrupted, true);
    EXPECT_TRUE(outcome.expat_read);
    // The scanner has already given games out when expat takes over, so exactly 35 also means that
    // none was given twice. The line and column in the error are counted from the start of the
    // document.
    EXPECT_EQ(outcome.games.size(), 35U);
    EXPECT_EQ(outcome.error, "not well-formed (invalid token): line 2329, column 1");
    EXPECT_FALSE(plain_scanner_same(corrupted));
    // An odd read size moves the handover to another point of a read; the games and the error must
    // stay the same.
    EXPECT_FALSE(plain_scanner_same(corrupted, 777));
}

TEST(HdtXmlPlainScanner, AFileHandedOverLateGivesEachGameOnceFromItsSnapshot) {
    // A comment before the last game: the scanner hands 93 games out, expat
    // reads the snapshot again and gives the last one.
    std::string bytes = plain_scanner_real("hdt/2018/DeckStats.xml");
    // The file has 94 games and rfind finds the last, so 93 lie before the comment.
    bytes.insert(bytes.rfind("<Game>"), "<!-- late -->");
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "DeckStats.xml";
    {
        // Goes through a real file, unlike the other tests, because the rereading under test is
        // the one that HdtXmlStreamReader sets up for a path. The inner block closes the file
        // before it is read.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    HdtGameStream stream = HdtXmlStreamReader().games(path);
    std::vector<std::string> games;
    while (auto game = stream.next()) {
        std::string dump = std::to_string(game->ordinal) + "|" + game->deck_name + "|" + game->source + "|";
        plain_scanner_dump(*game->node, dump);
        games.push_back(std::move(dump));
    }
    // A game's source names its file, and the reference reading below calls its document
    // memory.xml. The path is replaced so that the dumps can be compared whole.
    for (std::string& game : games) game.replace(game.find(path.string()), path.string().size(), "memory.xml");
    const PlainScannerOutcome expat = plain_scanner_read(bytes, false);
    EXPECT_EQ(expat.error, "");
    // Giving the first 93 games again after the handover would make 93 + 94 = 187.
    ASSERT_EQ(games.size(), 94U);
    EXPECT_EQ(games, expat.games);
}

TEST(HdtXmlPlainScanner, EveryByteOfASmallRealGameDeletedDuplicatedOrFlipped) {
    const std::string document = plain_scanner_small_document();
    // The unchanged document has to be plain to begin with, both in full reads and in reads of 3
    // bytes; otherwise the changes below would mostly compare expat with itself.
    ASSERT_TRUE(plain_scanner_same(document));
    ASSERT_TRUE(plain_scanner_same(document, 3));
    std::size_t plain = 0;
    for (std::size_t at = 0; at < document.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at));
        // Every fifth position uses small reads of 1 to 61 bytes: position 65 gives 1 + 65 % 61 =
        // 5. The others use the full size, which keeps the run short.
        const std::size_t chunk = at % 5 == 0 ? 1 + at % 61 : HDT_PARSE_READ_BYTES;
        std::string deleted = document;
        deleted.erase(at, 1);
        plain += plain_scanner_same(deleted, chunk) ? 1 : 0;
        std::string doubled = document;
        doubled.insert(at, 1, document[at]);
        plain += plain_scanner_same(doubled, chunk) ? 1 : 0;
        // The bits turn a byte into quite different neighbours: 0x02 makes '>' out of '<', 0x20
        // changes the case of a letter, and 0x80 takes an ASCII byte out of ASCII.
        for (const unsigned char bit : {0x01, 0x02, 0x20, 0x80}) {
            std::string flipped = document;
            flipped[at] = static_cast<char>(flipped[at] ^ static_cast<char>(bit));
            plain += plain_scanner_same(flipped, chunk) ? 1 : 0;
        }
        // Stops at the first position that fails, since one mistake would otherwise be reported
        // again for a great many bytes.
        if (::testing::Test::HasFailure()) return;
    }
    // Many changes (a letter of a text, a doubled blank) stay plain.
    EXPECT_GT(plain, document.size() * 2);
}

TEST(HdtXmlPlainScanner, EveryTruncationOfASmallFile) {
    for (const std::string& document : {plain_scanner_real("hdt/2014/DeckStats.xml"), plain_scanner_small_document()}) {
        // Runs from the empty document to the whole one, both included. A cut that loses a '>'
        // leaves the root unclosed, so expat has to report the error; a cut that loses nothing but
        // the line end after the root is still well-formed.
        for (std::size_t size = 0; size <= document.size(); ++size) {
            SCOPED_TRACE("size " + std::to_string(size));
            // The read size goes from 1 to 17 with the length, so the end of the input falls at
            // changing places within a read.
            const bool whole = plain_scanner_same(document.substr(0, size), 1 + size % 17);
            // Only the whole document, or the whole one less blanks after its root, reads plain to its end.
            EXPECT_EQ(whole, document.find('>', size) == std::string::npos);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(HdtXmlPlainScanner, TheSubsetStaysPlainAndEverythingElseIsExpats) {
    const std::string game = "<Game><GameId>g</GameId></Game>";
    // Puts the piece into the second of three games. A handover there comes after one game was
    // given out and before another is due, so a lost or repeated game changes the list.
    const auto in_game = [&](const std::string& inside) {
        return "<List><DeckStats><Name>deck</Name><Games>" + game + "<Game>" + inside + "</Game>" + game +
               "</Games></DeckStats></List>";
    };
    // The flag says whether the scanner reads the document to its end by itself, not whether the
    // document is valid. Comments, CDATA and prefixed names are good XML and still false, and the
    // comparison with expat is made in either case.
    const struct {
        const char* name;
        std::string document;
        bool plain;
    } cases[] = {
        // The plain forms.
        {"declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + in_game("<X>1</X>"), true},
        {"declaration, single quotes, blanks", "<?xml  version = '1.0'\tencoding='UTF-8' ?>" + in_game("<X/>"), true},
        {"declaration without encoding", "<?xml version=\"1.0\"?>" + in_game("<X/>"), true},
        {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + in_game("<X/>"), true},
        {"byte order mark alone", "\xEF\xBB\xBF" + in_game("<X/>"), true},
        {"entities", in_game("<X>&amp;&lt;&gt;&quot;&apos;a&amp;b</X><Y>&lt;x&gt;</Y>"), true},
        {"character references", in_game("<X>&#65;&#x42;&#xe9;&#x20AC;&#x1F600;&#9;&#10;&#13;&#1114111;</X>"), true},
        {"CR LF, CR, LF", "<List>\r\n<Games>\r\n" + in_game("<X>a\r\nb\rc\nd\r\r\ne</X>\r") + "\r\n</Games>\r\n</List>",
         true},
        {"non-ASCII text", in_game("<X>美洲圣骑士 Dräche \xF0\x9F\x98\x80 \xEF\xBF\xBD</X>"), true},
        {"attributes", in_game("<Card Id=\"EX1_001\" Count='2' Q='\"' R=\"'\" G=\"a>b\" />"), true},
        {"attribute blanks and references",
         in_game("<X a=\"1\r\n2\r3\n4\t5\" b=\"&amp;&#10;&#13;&#9;&lt;\" c=\"\" d = \"x\" />"), true},
        {"attributes of games and non-ASCII values", in_game("<X Id=\"é\"/>") + "", true},
        {"namespace declarations",
         "<List xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"urn:x\"><Game a=\"1\" "
         "xmlns:p=\"urn:p\" b=\"2\"/></List>",
         true},
        {"blanks in tags", in_game("<X\n\ta=\"1\"\r\n/><Y ></Y\n>"), true},
        {"blank texts with line returns, kept or only counted",
         "<List>\r\n<DeckStats><Name>\r\n a<N/>\r\n\r<N/>b</Name><Games>\r\n<Game>\r\n</Game>\r\n<Game>"
         "<X>\r\n \r</X><Y>\r\n<Z/>\r\n</Y><W>a<Game><GameId>i</GameId></Game>\r\n\t\r<Game/>b</W>\r\r\n"
         "</Game></Games></DeckStats>\r\n</List>",
         true},
        {"plain attribute values beside resolved ones", in_game("<X a=\"plain\" b=\"r&amp;\" c='p2' d=\"\r\n\" e=\"e\"/>"),
         true},
        {"blanks after the root", in_game("") + " \r\n\t\n", true},
        {"nested games", "<L><Game><Game><A>1</A></Game><B/></Game></L>", true},
        {"a deck name in a game", "<L><Game><DeckStats><Name>n</Name><Game/></DeckStats></Game></L>", true},
        {"brackets in text", in_game("<X>[a]] ]>]x]]</X>"), true},
        {"names", in_game("<_a.b-c1 _x-y.z='1'/>"), true},
        {"a huge name", "<L><DeckStats><Name>" + std::string(300'000, 'n') + "</Name>" + game + "</DeckStats></L>",
         true},
        // Expat's.
        {"comment", in_game("<!-- c --><X/>"), false},
        {"comment before the root", "<!-- c -->" + in_game("<X/>"), false},
        {"comment after the root", in_game("<X/>") + "<!-- c -->", false},
        {"processing instruction", in_game("<?p x?><X/>"), false},
        {"CDATA", in_game("<X><![CDATA[a<b]]></X>"), false},
        {"document type", "<!DOCTYPE L>" + in_game(""), false},
        {"entity declared", "<!DOCTYPE L [<!ENTITY e \"x\">]><L>&e;</L>", false},
        {"undefined entity", in_game("<X>&nbsp;</X>"), false},
        {"upper-case hexadecimal x", in_game("<X>&#X41;</X>"), false},
        {"reference to NUL", in_game("<X>&#0;</X>"), false},
        {"reference to a surrogate", in_game("<X>&#xD800;</X>"), false},
        {"reference to U+FFFE", in_game("<X>&#xFFFE;</X>"), false},
        {"reference beyond Unicode", in_game("<X>&#x110000;</X>"), false},
        {"reference unfinished", in_game("<X>&amp</X>"), false},
        {"bare ampersand", in_game("<X>a & b</X>"), false},
        {"]]> in text", in_game("<X>a]]>b</X>"), false},
        {"control character", in_game("<X>a\x01</X>"), false},
        {"DEL", in_game("<X>a\x7F</X>"), false},
        {"NUL", in_game(std::string("<X>a\0b</X>", 9)), false},
        {"U+FFFF", in_game("<X>\xEF\xBF\xBF</X>"), false},
        {"overlong UTF-8", in_game("<X>\xC0\xAF</X>"), false},
        {"surrogate in UTF-8", in_game("<X>\xED\xA0\x80</X>"), false},
        {"truncated UTF-8", in_game("<X>\xE6\xB4</X>"), false},
        {"Latin-1 byte", in_game("<X>\xE9</X>"), false},
        {"non-ASCII element name", in_game("<Dräche/>"), false},
        {"non-ASCII attribute name", in_game("<X é='1'/>"), false},
        {"prefixed element", "<L xmlns:h=\"urn:x\"><h:Game><h:A>1</h:A></h:Game></L>", false},
        {"unbound prefix", in_game("<h:X/>"), false},
        {"prefixed attribute", "<L xmlns:h=\"urn:x\"><Game h:a=\"1\"/></L>", false},
        {"default namespace", "<L xmlns=\"urn:x\"><Game/></L>", false},
        {"empty namespace URI", "<L xmlns:h=\"\"><Game/></L>", false},
        {"reserved namespace", "<L xmlns:h=\"http://www.w3.org/XML/1998/namespace\"><Game/></L>", false},
        {"xml prefix", "<L xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"><Game/></L>", false},
        {"xml attribute", in_game("<X xml:lang=\"en\"/>"), false},
        {"duplicate attribute", in_game("<X a=\"1\" a=\"2\"/>"), false},
        {"duplicate declaration", "<L xmlns:h=\"urn:a\" xmlns:h=\"urn:b\"><Game/></L>", false},
        {"attributes without a blank", in_game("<X a=\"1\"b=\"2\"/>"), false},
        {"less-than in a value", in_game("<X a=\"<\"/>"), false},
        {"unquoted value", in_game("<X a=1/>"), false},
        {"mismatched end tag", in_game("<X></Y>"), false},
        {"unclosed root", "<L><Game/>", false},
        {"two roots", in_game("") + "<M/>", false},
        {"text after the root", in_game("") + "x", false},
        {"text before the root", "x" + in_game(""), false},
        {"blanks before the declaration", " <?xml version=\"1.0\"?>" + in_game(""), false},
        {"version 1.1", "<?xml version=\"1.1\"?>" + in_game(""), false},
        {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + in_game("<X>\xE9</X>"), false},
        {"standalone", "<?xml version=\"1.0\" standalone=\"yes\"?>" + in_game(""), false},
        {"UTF-16", std::string("\xFF\xFE<\0L\0/\0>\0", 10), false},
        {"empty document", "", false},
        {"too deep", "<L><Game>" + [] {
             // Opens 300 elements, more than the 256 levels the reader accepts, and leaves them
             // open, so the limit has to be met before the missing end tags.
             std::string deep;
             for (int i = 0; i < 300; ++i) deep += "<D>";
             return deep;
         }(), false},
        {"a token beyond the scanner's bound", in_game("<X>" + std::string(HDT_PLAIN_TOKEN_BYTES + 10, 'x') + "</X>"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is expected to be the same for the three sizes: how the input is cut must not
        // decide whether the scanner gives up. Reads of one byte cut each token at every possible
        // place.
        for (const std::size_t chunk : {HDT_PARSE_READ_BYTES, std::size_t{1}, std::size_t{7}}) {
            EXPECT_EQ(plain_scanner_same(c.document, chunk), c.plain);
        }
    }
}

// Texts and attribute values are looked at many bytes at a time: a byte
// that needs a look is met wherever it falls in such a block, and an end
// tag is told from a longer or shorter name however it is cut.
TEST(HdtXmlPlainScanner, EveryPieceAtEveryOffsetOfALongTextOrValue) {
    // Pieces that end a run of ordinary characters, or look as if they might. Those marked true
    // are handled by the scanner, the others make it hand the document over.
    const struct {
        const char* piece;
        bool plain;
    } pieces[] = {
        {"&amp;", true},  {"\r\n", true},   {"\r", true},      {"\t", true},     {"\n", true},
        {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {">", true}, {"]]", true}, {"\"", true},
        {"'", true},      {"]]>", false},  {"\x01", false},  {"\x7F", false},  {"\xE9", false},
        {"&nbsp;", false}, {"&", false},
    };
    for (const auto& piece : pieces) {
        // With 48 letters around it, a piece put in at 0 to 40 meets each place of a sixteen-byte
        // block more than once and still has at least eight letters behind it.
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text(48, 'a');
            text.insert(at, piece.piece);
            SCOPED_TRACE(std::string(piece.piece) + " at " + std::to_string(at));
            const std::string texts = "<L><Game><GameId>g</GameId><X>" + text + "</X><Y>b</Y></Game></L>";
            EXPECT_EQ(plain_scanner_same(texts), piece.plain);
            // In values, each quote ends a value of its own kind only; '<' is
            // refused there, '>' and "]]>" are taken.
            const std::string_view p(piece.piece);
            // The value in single quotes before it is long as well, so the piece under test comes
            // after a value that was itself looked at in blocks.
            const std::string values = "<L><Game><GameId>g</GameId><X a='" + std::string(48, 'b') + "' v=\"" + text +
                                       "\"/></Game></L>";
            // A double quote would close the value early and change what the case is about, so it
            // is tried in text alone.
            if (p != "\"") {
                // "]]>" is the one piece for which the two places differ: not allowed in text, but
                // ordinary in an attribute value.
                EXPECT_EQ(plain_scanner_same(values), piece.plain || p == "]]>");
            }
        }
    }
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string name(length, 'N');
        SCOPED_TRACE(length);
        // Five end tags for each name: the same, the same with blanks behind it in two ways, one
        // letter longer, and one with its last letter changed. For length 1 the last of these is
        // just "M".
        for (const std::string& end : {name, name + " ", name + "\n\t", name + "N", name.substr(0, length - 1) + "M"}) {
            const std::string document = "<L><Game><" + name + ">t</" + end + "></Game></L>";
            // Works out the answer without the scanner: the end tag must begin with the whole name
            // and have nothing but blanks after it. For "NN" closed by "NNN" the third N is no
            // blank, so the document is malformed.
            const bool well_formed = end.substr(0, length) == name && end.find_first_not_of(" \n\t", length) == std::string::npos;
            EXPECT_EQ(plain_scanner_same(document), well_formed) << end;
        }
    }
}

// A tag laid out as the one before it (the same blanks, names, '=' and
// quotes before each value) is taken without reading those bytes again, and
// its names are not compared with each other: every way a tag can begin as
// the one before and then differ must still give expat's games or error.
TEST(HdtXmlPlainScanner, TagsLaidOutAsTheOneBeforeThemAndThenNot) {
    // One game holds all the tags of a case, so they follow each other with no other start tag
    // between them and the layout of one is what the next is held against.
    const auto in_game = [](const std::string& inside) {
        return "<List><DeckStats><Name>deck</Name><Games><Game><GameId>g</GameId>" + inside +
               "</Game></Games></DeckStats></List>";
    };
    // The tag that most cases begin with, and often end with, to see that the usual layout is
    // still read rightly after a different one.
    const std::string card = "<Card Id=\"EX1_001\" Count=\"2\" />";
    std::string many;  // 64 attributes, the most a tag may have here
    // Gives a0="0" up to a63="63", all different names. The cases with z add a 65th attribute,
    // which the scanner leaves to expat.
    for (int i = 0; i < 64; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    // The false cases with repeated names matter most: names taken over from the tag before are
    // not compared again, so a duplicate could slip through. The pieced ones change single names
    // from tag to tag, so that a remembered layout could hold names that never stood in one tag; a
    // last tag with a twice must still end in expat's error.
    const struct {
        const char* name;
        std::string document;
        bool plain;
    } cases[] = {
        {"the same layout", in_game(card + card + card), true},
        {"other values", in_game(card + "<Card Id=\"\" Count=\"x'y>z\" /><Card Id=\"\xC3\xA9\" Count=\"1\"/>"), true},
        {"resolved values", in_game(card + "<Card Id=\"a&amp;b\" Count=\"1\r\n2\t3\"/>" + card), true},
        {"other quotes", in_game(card + "<Card Id='a' Count='\"'/><Card Id=\"a\" Count='b'/>" + card), true},
        {"other blanks", in_game(card + "<Card  Id = \"a\"\n\tCount=\"1\"/><Card Id=\"a\"\r\nCount=\"1\"/>"), true},
        {"fewer and more attributes", in_game(card + "<Card Id=\"a\"/><Card Id=\"a\" Count=\"1\" X=\"2\"/>" + card), true},
        {"other names", in_game(card + "<Card Idx=\"a\" Count=\"1\"/><Card I=\"a\"/><Card Count=\"1\" Id=\"a\"/>"), true},
        {"other elements", in_game(card + "<Deck Id=\"a\" Count=\"1\">t</Deck>" + card), true},
        {"long names", in_game("<X AVeryLongAttributeName=\"1\" B=\"2\"/><X AVeryLongAttributeName=\"1\" B=\"2\"/>"), true},
        {"many attributes", in_game("<X" + many + "/><X" + many + "/>"), true},
        {"a namespace declaration between",
         "<L xmlns:p=\"urn:p\" a=\"1\"><Game a=\"1\" xmlns:q=\"urn:q\" b=\"2\"/><Game a=\"1\" b=\"2\"/>"
         "<Game a=\"1\" xmlns:q=\"urn:q\" b=\"2\"/></L>",
         true},
        // Expat's.
        {"a repeated name after the layout", in_game(card + "<Card Id=\"a\" Id=\"b\"/>"), false},
        {"a repeated name in another order", in_game(card + "<Card Count=\"2\" Count=\"3\"/>"), false},
        {"a repeated name of a layout pieced from several tags",
         in_game("<A a=\"1\" b=\"2\"/><B b=\"1\"/><E x=\"1\" b=\"2\"/><F a=\"1\" a=\"2\"/>"), false},
        {"a repeated name behind a declaration",
         "<L xmlns:p=\"urn:p\"><Game a=\"1\" b=\"2\"/><Game xmlns:q=\"urn:q\" b=\"2\" b=\"3\"/></L>", false},
        {"a repeated name of a layout pieced behind a declaration",
         "<L xmlns:p=\"urn:p\"><Game a=\"1\" b=\"2\"/><Game xmlns:q=\"urn:q\" a=\"1\"/><Game a=\"1\" a=\"2\"/></L>",
         false},
        {"a repeated declaration after the layout",
         "<L><Game xmlns:p=\"urn:p\" a=\"1\"/><Game xmlns:p=\"urn:p\" xmlns:p=\"urn:q\"/></L>", false},
        {"the layout, then a bad value", in_game(card + "<Card Id=\"a<b\" Count=\"1\"/>"), false},
        {"the layout, then a reference refused", in_game(card + "<Card Id=\"&nbsp;\" Count=\"1\"/>"), false},
        {"the layout, then no blank", in_game(card + "<Card Id=\"a\"Count=\"1\"/>"), false},
        {"the layout, then a bad end", in_game(card + "<Card Id=\"a\" Count=\"1\" /x>"), false},
        {"the layout, then the document ends", "<List><Game><Card Id=\"a\"/><Card Id=\"", false},
        {"too many attributes", in_game("<X" + many + " z=\"1\"/><X" + many + " z=\"1\"/>"), false},
        {"too many attributes after the layout", in_game("<X" + many + "/><X" + many + " z=\"1\"/>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Small reads cut a tag while it is being matched against the one before it, so the match
        // has to go on, or be given up, across a refill.
        for (const std::size_t chunk : {HDT_PARSE_READ_BYTES, std::size_t{1}, std::size_t{7}, std::size_t{23}}) {
            EXPECT_EQ(plain_scanner_same(c.document, chunk), c.plain) << chunk;
        }
    }
}

// Names, blanks and text are looked at sixteen bytes at a time: every byte
// value, at every place of a name or text across such a block, gives what
// expat gives; a name's own characters, and text characters, stay plain.
TEST(HdtXmlPlainScanner, EveryByteAtEveryPlaceOfANameOrText) {
    // The characters that stay plain inside a name. A colon is missing because prefixed names go
    // to expat, and bytes above ASCII are missing for the same reason.
    const auto name_character = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    };
    // The counter is wider than a byte, since an unsigned char could not reach 256 and the loop
    // would not end.
    for (unsigned value = 0; value < 256; ++value) {
        const auto c = static_cast<char>(value);
        // The byte lands one place later in the name because of the leading N: 14 puts it at index
        // 15, the last of the first sixteen, and 15 puts it at index 16, the first of the next.
        // The N also keeps digits, '-' and '.' away from the first place, where XML does not allow
        // them.
        for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{14}, std::size_t{15},
                                     std::size_t{16}, std::size_t{17}, std::size_t{31}}) {
            SCOPED_TRACE("byte " + std::to_string(value) + " at " + std::to_string(at));
            std::string name = "N" + std::string(at, 'n');
            name += c;
            name += "m";
            const std::string element = "<L><Game><" + name + ">t</" + name + "><Y/></Game></L>";
            // The same tag twice, so the name is read once afresh and once against the layout of
            // the tag before it.
            const std::string attribute = "<L><Game><X " + name + "=\"1\"/><X " + name + "=\"1\"/></Game></L>";
            const bool element_plain = plain_scanner_same(element);
            const bool attribute_plain = plain_scanner_same(attribute);
            // For other bytes no claim is made about who reads the document; the comparison with
            // expat inside plain_scanner_same is the whole test. A '>' or a blank, for instance,
            // ends the name and makes a different document.
            if (name_character(static_cast<unsigned char>(c))) {
                EXPECT_TRUE(element_plain);
                EXPECT_TRUE(attribute_plain);
            }
            // In text, after blanks, and in blanks.
            std::string text = std::string(at, 'a') + c + "b";
            // Four surroundings for the byte: among letters, behind a short indent, at the end of
            // a long run of blanks, and between blanks on both sides. A text of blanks alone is
            // thus met as well, when the byte is itself a blank.
            for (const std::string& inside :
                 {text, "\n  " + text, "\r\n" + std::string(at, ' ') + c, "\n" + std::string(at, ' ') + c + "\n "}) {
                const std::string texts = "<L><Game><GameId>g</GameId><X>" + inside + "</X><Y>b</Y></Game></L>";
                const bool plain = plain_scanner_same(texts);
                // Printable ASCII other than '<' and '&' must stay with the scanner. A single '>'
                // belongs here too, since no "]]" stands before it.
                if (value >= 0x20 && value < 0x7F && c != '<' && c != '&') {
                    EXPECT_TRUE(plain) << inside;
                }
            }
            // Leaves at the first failing byte and place, which the trace above names, instead of
            // repeating the failure for the rest of the 256 values.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace lorvane::store
