// HDT history files: the game parser on bytes handed over in reads of any
// size, the game decoder on every game it yields, and the whole file
// transport (snapshot and byte probe) on the same bytes. DOCTYPE and entity
// declarations, deep nesting and oversized games end in the reader's errors.

#include <date/tz.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the size of the parser's reads.
    const std::size_t read_bytes = 1 + data[0] % 64 * 64;
    const std::string_view xml = lorvane::fuzz::as_text(data + 1, size - 1);
    refusable([&] {
        std::size_t at = 0;
        store::HdtXmlGameParser parser("DeckStats.xml", [&](char* buffer, std::size_t wanted) {
            const std::size_t count = std::min(wanted, xml.size() - at);
            std::memcpy(buffer, xml.data() + at, count);
            at += count;
            return count;
        }, read_bytes);
        decode_all(parser);
    });
    {
        std::ofstream out(history_file(), std::ios::binary | std::ios::trunc);
        out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    }
    refusable([&] {
        const store::HdtXmlStreamReader reader;
        auto games = reader.games(history_file());
        decode_all(games);
    });
    return 0;
}
