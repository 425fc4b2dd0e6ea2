// HDT history files: the game parser on bytes handed over in reads of any
// size, once with expat alone and once with the plain scanner in front (the
// two must give the same games and the same error, else the target aborts),
// the game decoder on every game, and, when the first byte's top bit is set,
// the whole file transport (snapshot and byte probe) on the same bytes: a
// file per input costs more than the parsing, so only some inputs pay it.
// DOCTYPE and entity declarations, deep nesting and oversized games end in
// the reader's errors.

#include <date/tz.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "contract/clock.h"
#include "fuzz_input.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"

namespace {

namespace store = lorvane::store;
using lorvane::fuzz::refusable;

// The history file under test, in the process's own folder.
const std::filesystem::path& history_file() {
    static const std::filesystem::path file = lorvane::fuzz::process_folder() / "DeckStats.xml";
    return file;
}

const store::HdtGameDecoder& decoder() {
    // 2024-06-01T00:00:00Z, the wall time of every game's checks.
    static const store::HdtGameDecoder decoder(date::locate_zone("UTC"),
                                               lorvane::contract::TimeBucketClock([] { return 1717200000.0; }));
    return decoder;
}

template <class Games>
void decode_all(Games& games) {
    while (const auto game = games.next()) {
        refusable([&] { (void)decoder().decode(*game->node, game->deck_name); });
    }
}

void dump_node(const store::HdtNode& node, std::string& out) {
    const auto field = [&out](std::string_view text) {
        out += std::to_string(text.size());
        out += ':';
        out += text;
    };
    out += '(';
    field(node.name);
    field(node.text);
    for (const auto& attribute : node.attributes) {
        out += '@';
        field(attribute.first);
        field(attribute.second);
    }
    for (const store::HdtNode& child : node.children) dump_node(child, out);
    out += ')';
}

// Every game the parser gives, then its error's text, in one text; the games
// are decoded on the way when `decode` holds.
std::string read_all(std::string_view xml, std::size_t read_bytes, bool plain, bool decode) {
    std::size_t at = 0;
    const store::HdtXmlGameParser::Read read = [&](char* buffer, std::size_t wanted) {
        const std::size_t count = std::min(wanted, xml.size() - at);
        std::memcpy(buffer, xml.data() + at, count);
        at += count;
        return count;
    };
    std::optional<store::HdtXmlGameParser> parser;
    if (plain) {
        parser.emplace("DeckStats.xml", read, [&at] { at = 0; }, read_bytes);
    } else {
        parser.emplace("DeckStats.xml", read, read_bytes);
    }
    std::string out;
    try {
        while (const auto game = parser->next()) {
            out += std::to_string(game->ordinal) + "|" + game->deck_name + "|";
            dump_node(*game->node, out);
            if (decode) refusable([&] { (void)decoder().decode(*game->node, game->deck_name); });
        }
    } catch (const lorvane::Error& e) {
        out += "error: ";
        out += e.what();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the size of the parser's reads and whether the
    // file transport runs too.
    const std::size_t read_bytes = 1 + data[0] % 64 * 64;
    const bool whole_file = (data[0] & 0x80) != 0;
    const std::string_view xml = lorvane::fuzz::as_text(data + 1, size - 1);
    const std::string expat = read_all(xml, read_bytes, false, true);
    const std::string plain = read_all(xml, read_bytes, true, false);
    lorvane::fuzz::require(plain == expat, "the plain scanner and expat give the same games and error");
    if (!whole_file) return 0;
    lorvane::fuzz::write_file(history_file(), xml);
    refusable([&] {
        const store::HdtXmlStreamReader reader;
        auto games = reader.games(history_file());
        decode_all(games);
    });
    return 0;
}
