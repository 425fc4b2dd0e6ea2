// universe validate FILE: validates the card universe in FILE, builds its card
// identity index and prints
// {"version":..,"card_count":..,"mask_bits":..,"mapping_sha256":..,"active":..}.
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/error.h"
#include "base/json.h"
#include "cards/universe/card_identity.h"
#include "cards/universe/universe_validation.h"
#include "tool/tool.h"

namespace {

// Loads the named file whole into memory, parses it as JSON and passes it through universe
// validation. The identity index is built from the validated value, and each printed field comes
// from that index, not from the raw file. Wrong arguments answer 2 before a file is opened, while
// an unreadable file throws instead of returning a code.
int universe_command(const lorvane::tool::Args& args) {
    if (args.size() != 2 || args[0] != "validate") {
        std::cerr << "usage: universe validate FILE\n";
        return 2;
    }
    // Binary mode hands the parser the bytes as stored, without newline translation on Windows.
    std::ifstream in(args[1], std::ios::binary);
    if (!in) throw lorvane::ValueError("Cannot read " + args[1]);
    std::ostringstream text;
    text << in.rdbuf();
    const lorvane::Value universe = lorvane::cards::validate_universe(lorvane::parse_json(text.str()));
    const lorvane::cards::CardIdentityIndex index(universe);
    const auto answer = lorvane::Value::map({
        {"version", index.version()},
        {"card_count", index.cards().size()},
        {"mask_bits", index.mask_bits()},
        {"mapping_sha256", index.fingerprint()},
        {"active", index.active_index().size()},
    });
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("universe", universe_command);
