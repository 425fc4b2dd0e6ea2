/*
 * Holds the fixed texts that explain each room of the Lodge and turns one room's entry into the
 * short model shown for that room. Each step table below is constant, and the room table refers to
 * it through a span instead of copying it. Two exact-match lookups search the room entries and the
 * label table, and the model builder calls both before it composes anything. The builder takes
 * just the guide and the purpose from an entry; quote, scene, steps and closing advice are reached
 * through the entry itself. Nothing here changes at run time, so the functions can be called in
 * any order.
 */
#include "features/help/lodge_content.h"

#include <algorithm>

#include "base/case_fold.h"
#include "base/error.h"

namespace lorvane::help::lodge {
namespace {

// Neighbouring literals are joined by the compiler with nothing between them, so the space at the
// end of a broken line is part of the text: without it "how much of " and "your field" would run
// together. The array size must also follow the entries. Too small a size does not compile, but
// too large a one does and leaves steps with an empty title and text at the end.
constexpr std::array<LodgeStep, 9> ADVISOR_STEPS{{
    {"Meet the opponent wheel",
     "The wheel shows the opponents you have been meeting. Each slice is an archetype, and its share is how much of "
     "your field it makes up."},
    {"Let the field take shape",
     "Keep the app open while you play. Detected games add their opponents to the wheel, so the mix follows the "
     "ladder you actually see."},
    {"Choose how quickly it changes",
     "Opponent recency decides how much recent encounters count against older ones. Adaptiv reacts fastest, "
     "Balanced sits in the middle and Conservative changes slowly."},
    {"Read the ranking",
     "Captain Mira ranks decks by their estimated win rate across the whole mix, not against one opponent."},
    {"An estimate, not a promise",
     "A win rate here is a forecast from the evidence that is available. A small sample can move it a lot."},
    {"Ask Derazaz",
     "Each deck’s estimate uses Derazaz’s matchup opinions. Evidence Alchemy decides how Global, Fealt and Personal "
     "evidence are blended into them."},
    {"Set your Risk Acceptance",
     "Risk Acceptance is how much evidence health a deck needs before it is recommended. Higher is stricter; when "
     "no deck meets a level, that level is unavailable."},
    {"Look beyond your own games",
     "Spy Reports show which opponents were observed at a rank interval. They tell you how common a deck is, not "
     "how strong it is."},
    {"Copy your next deck",
     "Inspect a recommended deck and copy its deck code to try it in Hearthstone."},
}};

// The figure of 300 citizens is plain text and appears again in the purpose of the "alchemy" entry
// in STORIES, so both places have to change together. The same goes for the split between Global
// presence and the amplified Fealt and Personal votes, which the purpose repeats in short form.
constexpr std::array<LodgeStep, 7> ALCHEMY_STEPS{{
    {"Three crystals on the bench",
     "Global holds community evidence, Fealt the shared results of the players you follow and Personal your own "
     "recorded matches."},
    {"Citizens for every matchup",
     "For every matchup Derazaz prepares 300 citizens. Their votes become the matchup opinion and its evidence "
     "health that the Advisor receives."},
    {"Tune Global presence",
     "The Global control sets how present the community’s voice is. Evidence health decides how much of that "
     "presence takes part."},
    {"Amplify the local voices",
     "The Fealt and Personal sliders amplify their own votes. Amplification gives a source more influence; it does "
     "not turn weak evidence into certainty."},
    {"Switch a source off",
     "Disabling a source removes its matchup votes. Your encounters still build the opponent wheel."},
    {"Watch the health",
     "Health shows how well a matchup is supported. Weak evidence keeps a neutral contribution instead of inventing "
     "a strong result."},
    {"One change at a time",
     "Change one source, then compare the Advisor’s ranking before you change the next."},
}};

// The 50 records per page is written out by hand and is not read from a setting here, so it has to
// be kept equal to the real page size. The statement that an excluded game stays listed and is
// still uploaded is made a second time in the "matches" purpose.
constexpr std::array<LodgeStep, 5> MATCHES_STEPS{{
    {"Browse history",
     "My history shows 50 records per page. Use Next page and Previous page to browse the complete list."},
    {"Open a match",
     "Choose a record to see its decks, its result and what was detected about the game."},
    {"Leave a game out",
     "Tick a game’s checkbox to exclude it from local calculations. It stays in the list and continues through the "
     "normal server upload flow."},
    {"Follow the archive",
     "Detection runs in the background while you play, and new games join the archive as they finish."},
    {"Keep the rank trajectory",
     "Rank Timeline remains your recorded rank history, including excluded games. Exclusion adjusts your estimates, "
     "not the rank you actually reached."},
}};

// The steps run in the order in which they are stored, from browsing and filtering through syncing
// and duplicates to crafting, which is also roughly how the "cards" purpose lists them.
constexpr std::array<LodgeStep, 5> CARDS_STEPS{{
    {"Open the vault",
     "Browse every card definition of the current card universe, with your locally captured collection beside it."},
    {"Search and filter",
     "Search by name or text and narrow the vault with the filters. Standard and Wild decide which cards are "
     "counted."},
    {"Keep the inventory fresh",
     "Sync from Hearthstone reads your collection again from the game on this device."},
    {"Count your duplicates",
     "The vault estimates what your extra copies are worth, so you can see what a duplicate would give you."},
    {"Plan before crafting",
     "Open a deck to see which of its cards you are missing and what they would cost to craft before you spend any "
     "dust."},
}};

// The two times in the last step belong together: a publication at 12:00 is picked up by clients
// at 12:05, and the next pair is 15:00 and 15:05. Both are literal text, so a changed schedule
// needs a change here too.
constexpr std::array<LodgeStep, 4> FEALT_STEPS{{
    {"Choose a player",
     "Fealt downloads the selected player’s publication. Unfealt ignores their cached results locally without "
     "sending a request or deleting them."},
    {"Find a captain",
     "Search for a captain by name, or browse the circle in the order of their latest reported rank."},
    {"Bring their journal along",
     "The results of the players you fealt join your evidence as the Fealt source. Evidence Alchemy sets how loud "
     "that voice is."},
    {"Wait for publication",
     "The processor publishes the leaderboard and player data every 3 hours. Clients refresh 5 minutes later. When "
     "a player leaves the publication, their downloaded network evidence is removed on refresh."},
}};

// Title and text have the same type, so a swapped pair still compiles and would show the long
// explanation as the step's heading. The title comes first.
constexpr std::array<LodgeStep, 4> MATCHUPS_STEPS{{
    {"Choose a view", "Inspect recorded published matchups in the Global Stats ledger."},
    {"Pick rank and time window",
     "The rank and the time window choose which published totals the ledger shows."},
    {"Read the matrix",
     "Each cell is one directed matchup: the deck in its row against the deck in its column."},
    {"Count, then interpret",
     "Wins, losses and win rate are recorded totals. Provisional and locally identified games are marked so you can "
     "understand the evidence behind the count."},
}};

// These steps keep published results apart from the reader's own Advisor settings, and the last
// one repeats that limit for copied decks. Shortening them should not lose that distinction.
constexpr std::array<LodgeStep, 4> META_STEPS{{
    {"Check the publication",
     "Read the publication and selected view before comparing deck results. The page reflects published data, "
     "rather than your private Advisor settings."},
    {"Choose an archetype",
     "Pick an archetype to see its representative leaders and the decks published for it."},
    {"Compare the decks",
     "Each deck shows the statistics of the selected published view, so you can compare lists of the same "
     "archetype."},
    {"Copy a deck code",
     "Copy an available deck code to try it in Hearthstone. Published performance is context, not a guarantee that "
     "it fits your own opponent field."},
}};

// The last step separates two cases that are easily confused: a dash stands for a source without
// votes, while gray Global citizens do vote and count as 50%. The four bars of its title are
// Final, Global, Fealt and Personal; health is shown apart and is not one of them.
constexpr std::array<LodgeStep, 4> CATALOGS_STEPS{{
    {"Open a manual",
     "Each volume is a real catalog edition saved on this device. New editions are kept automatically; the previous "
     "edition appears when available."},
    {"Turn to a class chapter",
     "The chapters follow the classes. Each lists the archetypes that edition describes."},
    {"Pick a directed matchup",
     "Choose an archetype and an opponent to read one matchup from your deck’s side, using Derazaz’s current "
     "recipe."},
    {"Read all four bars",
     "Expand an opponent class or search an archetype. Every row shows Final, Global, Fealt and Personal winrates "
     "for the selected directed matchup, with health separate. A dash means no votes from that source. Gray Global "
     "citizens still contribute 50%. An archived deck list uses current evidence."},
}};

}  // namespace

// The fields are filled by position: room, guide, quote, scene, purpose, steps, next. Six of the
// seven are string views, so exchanging two of them compiles and merely shows the wrong text. The
// spans point at the step arrays above, which live as long as the program, so an entry can be
// copied without copying its steps. A new room needs the same key here and in PAGE_LABELS, since
// lodge_guide_model rejects a key that is missing from either table, and both array sizes must
// grow with it.
const std::array<std::pair<std::string_view, LodgeStory>, 8> STORIES{{
    {"advisor",
     {"The Wayfinder’s Bridge", "Captain Mira",
      "“Tell me who is out there, and I’ll find the deck that sails best against them.”",
      "A ship’s bridge at night: the glass opponent wheel glows on the chart table while Captain Mira studies it.",
      "Captain Mira charts the meta from your opponent wheel. She ranks decks by their estimated performance across "
      "that mix, using Derazaz’s matchup opinions, then checks their average evidence health against your Risk "
      "Acceptance.",
      ADVISOR_STEPS,
      "Play a few games with the app open, then read the ranking and inspect the deck at the top."}},
    {"alchemy",
     {"The Crystal Workshop", "Professor Derazaz",
      "“Three crystals, three voices. Let us decide together how loudly each one speaks.”",
      "A cluttered workshop bench holds three crystals, blue, purple and teal, while Professor Derazaz adjusts their "
      "settings.",
      "Derazaz prepares 300 citizens per matchup and sends opinion and health to Advisor. Tune Global presence and "
      "local votes here.",
      ALCHEMY_STEPS,
      "Start with the defaults, change one source, and compare the Advisor’s ranking."}},
    {"matches",
     {"The Match Archive", "Brannoc Ironledger",
      "“Every game you play earns its line in my ledger, and none is ever torn out.”",
      "Tall shelves of bound journals; Brannoc Ironledger writes the latest game into the archive by lamplight.",
      "Browse your match history. Exclude a game from local calculations with one checkbox; it stays visible and "
      "continues through the normal server upload flow.",
      MATCHES_STEPS,
      "Inspect a match in My history. Detection runs automatically in the background; tracker imports belong to the "
      "launch flow."}},
    {"cards",
     {"The Card Vault", "Quartermaster Brindle",
      "“Know what is in the chest before you spend a single grain of dust.”",
      "A vault of drawers and chests; Quartermaster Brindle counts cards on a long inventory table.",
      "Browse card definitions, inspect your locally captured collection, estimate duplicate value, and plan what "
      "you would need to craft.",
      CARDS_STEPS,
      "Search for a card you want, then check what a deck would cost to complete."}},
    {"fealt",
     {"The Fireside Circle", "Rowan the Host",
      "“Pull up a chair. Choose whose stories you would like to hear by the fire.”",
      "A circle of armchairs round a hearth; Rowan the Host welcomes travellers and their journals.",
      "Browse consenting Legend players, ordered by their latest reported rank.", FEALT_STEPS,
      "Choose whose experience you want to add to your evidence mix."}},
    {"matchups",
     {"The Ledger Room", "Archivist Sable",
      "“The ledger only counts. What the numbers mean is for you to decide.”",
      "A quiet room of open ledgers; Archivist Sable runs a finger down a column of recorded results.",
      "Global Stats shows published recorded matchup totals for the selected rank and time window. It does not "
      "apply the Advisor’s evidence blending or risk policy.",
      MATCHUPS_STEPS, "Choose your filters, then inspect one matchup in the matrix or ledger."}},
    {"meta",
     {"The Cartographer’s Gallery", "Nessa the Cartographer",
      "“Every map shows the world as it was on the day it was drawn.”",
      "A gallery of framed sea charts; Nessa the Cartographer pins the newest published map to the wall.",
      "Published Meta lets you inspect the archetypes, representative leaders and deck statistics in the current "
      "public publication.",
      META_STEPS, "Choose an archetype and inspect its decks in the selected published view."}},
    {"catalogs",
     {"The Field Manual Library", "Vizud Iraruvazad",
      "“Each manual is an edition of its own. Open one and see what the current evidence says about it.”",
      "A library of field manuals, one volume for every saved edition; Vizud Iraruvazad lifts one from the shelf.",
      "Choose a saved public catalog edition, browse class chapters and investigate directed matchups using "
      "Derazaz’s current recipe.",
      CATALOGS_STEPS, "Choose an edition and archetype, then expand a class to inspect every matchup."}},
}};

// Walks the table from the front and compares whole keys with regard to letter case, so "advisor"
// is found while "Advisor" and an empty key give nullptr. The result points into the constant
// table: the caller must not delete it, and it stays valid for the whole run. Should a key be
// entered twice, the first entry wins.
const LodgeStory* find_story(std::string_view key) noexcept {
    const auto found =
        std::find_if(STORIES.begin(), STORIES.end(), [key](const auto& entry) { return entry.first == key; });
    return found == STORIES.end() ? nullptr : &found->second;
}

// Searches PAGE_LABELS in the same way as find_story searches the entries. The returned view
// refers to a string literal, so it may be kept after the call.
std::optional<std::string_view> page_label(std::string_view key) noexcept {
    const auto found =
        std::find_if(PAGE_LABELS.begin(), PAGE_LABELS.end(), [key](const auto& entry) { return entry.first == key; });
    if (found == PAGE_LABELS.end()) return std::nullopt;
    return found->second;
}

// Both lookups run even when the caller passes its own story and label, so the overrides can
// change what is shown but cannot introduce a new room. The strings are copied into the model,
// which therefore does not depend on the key, story or label staying alive afterwards.
LodgeGuideModel lodge_guide_model(std::string_view key, const LodgeStory* story, std::optional<std::string_view> label) {
    const LodgeStory* known = find_story(key);
    const std::optional<std::string_view> known_label = page_label(key);
    // One missing half is enough to fail. This check also makes the later dereferences of known
    // and known_label valid, so it has to stay ahead of them. For the key "attic" the message
    // reads "Unknown lodge room: attic".
    if (known == nullptr || !known_label) {
        std::string text(UNKNOWN_LODGE_ROOM);
        text.append(key);
        throw ValueError(text);
    }
    const LodgeStory& entry = story != nullptr ? *story : *known;
    // Only an absent label falls back to the table. A label that is present but empty is used as
    // it is.
    const std::string_view shown = label.value_or(*known_label);
    LodgeGuideModel model;
    model.key = std::string(key);
    // For "advisor" without overrides the parts are "Matchup Advisor" and "Captain Mira", giving
    // "MATCHUP ADVISOR  /  CAPTAIN MIRA" with two spaces on each side of the slash.
    model.speaker = upper_case(shown);
    model.speaker.append("  /  ");
    model.speaker.append(upper_case(entry.guide));
    model.purpose = std::string(entry.purpose);
    // Uses the label in its own letter case, unlike the speaker line: "How Matchup Advisor works".
    model.accessible_name = "How ";
    model.accessible_name.append(shown);
    model.accessible_name.append(" works");
    return model;
}

}  // namespace lorvane::help::lodge
