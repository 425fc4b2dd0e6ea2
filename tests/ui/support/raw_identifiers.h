#pragma once

// The forms of raw identifiers that must never reach a player: class keys
// ("DEATHKNIGHT", "Deathknight", or "MAGE" inside a sentence), internal enum
// words inside a sentence ("NATURE.", "WON"), codes in brackets
// ("[FEEDBACK_DOWN]", "[CORE 2024]"), card ids without a name ("GAME_005"),
// lineup ids ("L076"), the region code "UNK", fixture and file paths
// ("rust-deck_codes/…", "class_icons/mage.png") and placeholder texts. The
// screenshot suite runs it over every text each registered picture shows.

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::ui::test_support {

// One finding: the form that matched and the text it was found in.
struct RawIdentifier {
    std::string form;
    std::string text;
};

// The pictures that are developer sheets (asset galleries, the theme's
// style sheet, glyph sheets, the import debug journal) and show raw names on
// purpose.
[[nodiscard]] bool developer_picture(std::string_view page);

// Every raw identifier form found in the texts of the page, leaving out the
// texts that a page's own rules fix as they are (the publication inspector's
// status lines and cold tags, the tournament's lineup numbers).
[[nodiscard]] std::vector<RawIdentifier> raw_identifiers(std::string_view page, const std::vector<std::string>& texts);

}  // namespace lorvane::ui::test_support
