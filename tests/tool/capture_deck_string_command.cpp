// capture deck-string CODE: the main deck and sideboards of a deck code as the
// live tracker reads them, one compact JSON line:
// {"main":[[dbf,copies],…],"sideboards":[[parent,card,copies],…]}; the main
// deck sorted by dbf id, the sideboard rows in their sorted order. A code
// that does not decode gives two empty lists.
#include <algorithm>
#include <iostream>

#include "base/json.h"
#include "capture/live/main_deck.h"
#include "tool/capture_commands.h"

namespace {

using lorvane::Value;

int capture_deck_string_command(const lorvane::tool::Args& args) {
    if (args.size() != 1) return lorvane::tool::capture_usage("deck-string CODE");
    auto main = lorvane::capture::decode_main_deck(args[0]);
    std::sort(main.begin(), main.end());
    Value::Items main_items;
    for (const auto& [dbf, copies] : main) main_items.push_back(Value::list({dbf, copies}));
    Value::Items sideboard_items;
    for (const auto& row : lorvane::capture::decode_sideboards(args[0])) {
        sideboard_items.push_back(Value::list({row.parent_dbf, row.card_dbf, row.copies}));
    }
    std::cout << lorvane::write_json(Value::map({{"main", Value::list(std::move(main_items))},
                                                 {"sideboards", Value::list(std::move(sideboard_items))}}),
                                     lorvane::JsonFormat::compact())
              << '\n';
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("deck-string", capture_deck_string_command);
