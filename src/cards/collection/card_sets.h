#pragma once

// The names players know the card sets by. The card list names a card's set
// by its code ("EXPERT1", "PLACEHOLDER_202204") and sometimes tags a card's
// name with its set; pages show the set's name and the card's own name.

#include <string>
#include <string_view>

namespace lorvane::cards {

// The set's name for a set code of the card list ("GANGS" → "Mean Streets
// of Gadgetzan", "PLACEHOLDER_202204" → "Core"); a code the table does not
// know shows with underscores as blanks in title case ("NEW_SET" → "New
// Set"); an empty code gives empty text.
[[nodiscard]] std::string card_set_name(std::string_view code);

// A card's name without the set tag in brackets that some card lists put in
// front of it ("[CORE 2024] Cheat Death" shows "Cheat Death"); other names
// unchanged.
[[nodiscard]] std::string card_name_shown(std::string_view name);

}  // namespace lorvane::cards
