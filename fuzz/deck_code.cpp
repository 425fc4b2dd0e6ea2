// Deck codes: a code that reads is written again from its cards, and the new
// code reads back to the same format, hero and cards.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cards/decks/deck_codes.h"
#include "fuzz_input.h"

namespace {

using lorvane::Value;
using lorvane::cards::DeckCodeContents;
using lorvane::cards::DeckCodeEntry;

std::vector<DeckCodeEntry> sorted_entries(std::vector<DeckCodeEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const DeckCodeEntry& a, const DeckCodeEntry& b) {
        return a.dbf_id != b.dbf_id ? a.dbf_id < b.dbf_id : a.copies < b.copies;
    });
    return entries;
}

void round_trip(const DeckCodeContents& read) {
    // One row per entry, each its own card, all of one class whose hero is the
    // code's hero.
    Value::Items rows;
    for (std::size_t index = 0; index < read.entries.size(); ++index) {
        const DeckCodeEntry& entry = read.entries[index];
        rows.push_back(Value::map({{"card_id", Value("CARD_" + std::to_string(index))},
                                   {"dbf_id", Value(entry.dbf_id)},
                                   {"copies", Value(entry.copies)}}));
    }
    const std::map<std::string, std::int64_t> heroes{{"MAGE", read.hero_dbf}};
    const auto code = lorvane::cards::encode_deck_code(Value::list(rows), heroes, read.format_id, "MAGE");
    // The writer refuses lists that break its rules (size, hero 0, dbf id 0).
    if (!code) return;
    const DeckCodeContents again = lorvane::cards::read_deck_code(*code);
    lorvane::fuzz::require(again.format_id == read.format_id, "the format survives a round trip");
    lorvane::fuzz::require(again.hero_dbf == read.hero_dbf, "the hero survives a round trip");
    lorvane::fuzz::require(sorted_entries(again.entries) == sorted_entries(read.entries),
                           "the cards survive a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view code = lorvane::fuzz::as_text(data, size);
    lorvane::fuzz::refusable([&] { round_trip(lorvane::cards::read_deck_code(code)); });
    return 0;
}
