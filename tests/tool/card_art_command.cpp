// card-art check FILE...: one line per file, "valid" or "invalid", a tab and
// the path, by the card art check with the default byte limit (a file that
// cannot be read is invalid); exit 0.
//
// card-art store FOLDER CARD_ID COUNT FILE...: stores the files in turn as the
// card's art in a card art cache on FOLDER, COUNT times in all, printing
// "stored N" after each stored file (the crash test kills it meanwhile).
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "cards/art/card_art_cache.h"
#include "tool/tool.h"

namespace {

int check(const lorvane::tool::Args& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const lorvane::FileContent content = lorvane::read_whole_file(args[i]);
        const bool valid = content.ok() && lorvane::cards::valid_card_art(content.bytes, lorvane::cards::MAX_ART_BYTES);
        std::cout << (valid ? "valid" : "invalid") << '\t' << args[i] << '\n';
    }
    return 0;
}

int store(const lorvane::tool::Args& args) {
    std::vector<std::string> files;
    for (std::size_t i = 4; i < args.size(); ++i) {
        const lorvane::FileContent content = lorvane::read_whole_file(args[i]);
        if (!content.ok()) {
            std::cerr << "cannot read " << args[i] << '\n';
            return 2;
        }
        files.push_back(content.bytes);
    }
    const lorvane::cards::CardArtDiskCache cache(args[1]);
    const long count = std::strtol(args[3].c_str(), nullptr, 10);
    for (long n = 0; n < count; ++n) {
        (void)cache.write(args[2], files[static_cast<std::size_t>(n) % files.size()]);
        std::cout << "stored " << n << std::endl;
    }
    return 0;
}

int card_art_command(const lorvane::tool::Args& args) {
    if (!args.empty() && args[0] == "check") return check(args);
    if (args.size() >= 5 && args[0] == "store") return store(args);
    std::cerr << "usage: card-art check FILE... | card-art store FOLDER CARD_ID COUNT FILE...\n";
    return 2;
}

}  // namespace

LORVANE_TOOL_COMMAND("card-art", card_art_command);
