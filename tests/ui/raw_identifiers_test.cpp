// The raw-identifier forms the screenshot suite looks for in every picture's
// texts: what they catch, and the display texts they leave alone.
#include "ui/support/raw_identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::ui::test_support {
namespace {

// Each row runs one text through raw_identifiers under a picture's name, because the verdict
// depends on both: "L076" is left alone on tournament-simulation, yet on advisor the same text is
// a lineup id.
TEST(RawIdentifiers, CatchTheFormsAndLeaveDisplayTextsAlone) {
    struct Case {
        std::string page;
        std::string text;
        std::string form;  // empty: nothing found
    };
    // Near twins mark the limits of a rule. "Death Knight · Archetype #100 · 1,204 current games"
    // passes on published-meta, while the same line with "Deathknight" is a class key, so the
    // page's allowance for its own lines does not cover the class name in them.
    const std::vector<Case> cases{
        {"catalog-book", "RUST-DECK_CODES/CLASSIC_ROGUE_POST_SIDEBOARD", "path"},
        {"catalog-revision", "python-hearthstone/regression_6", "path"},
        {"artwork-like", "class_icons/death-knight.png", "path"},
        {"overlay-panels", "GAME_005", "card id"},
        {"overlay-panels", "CORE_CS2_106 x2", "card id"},
        {"feedback-dialog-failed", "Inbox closed [FEEDBACK_DOWN]", "code in brackets"},
        {"cards-page", "[CORE 2024] Cheat Death", "code in brackets"},
        {"history-journal", "UNK", "region code"},
        {"stream-replays", "Deathknight", "class key"},
        {"tournament-lab", "DEMONHUNTER", "class key"},
        {"published-meta", "Demonhunter · Standard", "class key"},
        {"overlay-details-insights", "NATURE. Spells of the school cost (1) less", "enum word in a sentence"},
        {"advisor", "Deck of the MAGE class", "class key in a sentence"},
        {"cards-page", "Placeholder 202204", "placeholder"},
        {"card-preview", "Card preview (210 x 315)", "placeholder"},
        // Display texts, also in capitals where a heading writes them so.
        {"advisor", "AGGRO HUNTER", ""},
        {"advisor", "VS CURRENT META", ""},
        {"advisor", "DEATH KNIGHT", ""},
        {"advisor", "Midrange Death Knight", ""},
        {"advisor", "Demon Hunter · 3 archetypes", ""},
        {"rank-timeline", "5 WINS  ·  2 NON-WINS", ""},
        {"rank-timeline", "WIN", ""},
        {"rank-timeline", "Legend #1,234", ""},
        {"deck-strip", "1/2", ""},
        {"dossier", "Global: 57.5% winrate · 40 games · 23 W / 17 L", ""},
        {"advisor", "Unknown card", ""},
        // The pages' own rules keep what they write: the publication
        // inspector's version lines and cold tag, the lineup numbers.
        {"published-meta", "Death Knight · Archetype #100 · 1,204 current games", ""},
        {"published-meta", "Deathknight · Archetype #100 · 1,204 current games", "class key"},
        {"published-meta", "Aggro Mage  [COLD]", ""},
        {"published-meta", "v41 · U240397 · rebound 1,204 · cold residual 96", ""},
        {"tournament-simulation", "L076   Aggro Druid / Aggro Mage / Midrange Hunter", ""},
        {"tournament-simulation", "L076", ""},
        {"advisor", "L076", "lineup id"},
    };
    for (const Case& c : cases) {
        // One text goes in per call, so whatever is found belongs to this row.
        const std::vector<RawIdentifier> found = raw_identifiers(c.page, {c.text});
        if (c.form.empty()) {
            EXPECT_TRUE(found.empty()) << c.text << ": " << (found.empty() ? "" : found.front().form);
        } else {
            // An assertion, since front() on an empty vector is undefined. A miss here ends the
            // test, and the rows after it are not tried.
            ASSERT_FALSE(found.empty()) << c.text;
            EXPECT_EQ(found.front().form, c.form) << c.text;
            // The finding carries the whole text, not the part that matched: for "CORE_CS2_106 x2"
            // the " x2" is expected too.
            EXPECT_EQ(found.front().text, c.text);
        }
    }
    // The screenshot suite skips the text check for a picture this returns true for, so a wrong
    // true would silently exempt a page players see.
    EXPECT_TRUE(developer_picture("import-debug"));
    EXPECT_FALSE(developer_picture("advisor"));
}

}  // namespace
}  // namespace lorvane::ui::test_support
