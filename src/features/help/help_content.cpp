/*
 * Supplies the text of a help book: it resolves a topic to a three-page chapter, pairs each page
 * with a story and a scene name, and lists the contents. chapter_for comes first and returns a key
 * and a chapter; help_book_page takes both with a page number and combines the story found under
 * that key with the chapter's plain text. Topics without a chapter in the table get one composed
 * from a room's story or from the caller's control text, and keys without a story get a general
 * one, so an unknown topic still yields a full page.
 */
#include "features/help/help_content.h"

#include <algorithm>

#include "base/case_fold.h"
#include "features/help/lodge_content.h"

namespace lorvane::help::book {
namespace {

// Taking the pages as three separate parameters makes the compiler insist on all of them, which
// the code that indexes pages 0 to 2 relies on. Arguments arrive by value and are moved on, so the
// strings built for the table are not copied again here.
Chapter help_chapter(std::string title, std::string icon, ChapterPage first, ChapterPage second, ChapterPage third) {
    return Chapter{std::move(title), std::move(icon), {std::move(first), std::move(second), std::move(third)}};
}

}  // namespace

// Chapters are found by exact key. The keys are lower case because chapter_for lowers a topic
// before it looks here, and that step would miss a key with a capital. Table order shows in
// contents_entries, which appends the chapters it has not listed yet in this order. The entries
// own strings, so the table is filled at run time, and code that runs during another file's static
// initialisation must not depend on it. The size is part of the type and has to change with the
// number of entries.
const std::array<std::pair<std::string_view, Chapter>, 11> CHAPTERS{{
    {"advisor",
     help_chapter("Matchup Advisor", "wheel",
                  {"Meet your next opponents",
                   "The Advisor starts from the opponents you have been meeting. The opponent wheel shows that mix, "
                   "and every recommendation is measured against it.",
                   {"Opponent wheel", "Your field", "Recent games"}},
                  {"Read the number, then the deck",
                   "Each recommendation estimates a win rate against this mix. It is a forecast from available "
                   "evidence, not a promise of wins.",
                   {"Estimated win rate", "Evidence health", "Deck list"}},
                  {"Choose your next deck",
                   "Decks are ranked by their estimate across the whole mix and checked against your Risk "
                   "Acceptance. Inspect a deck, then copy its deck code to try it in Hearthstone.",
                   {"Ranked decks", "Risk Acceptance", "Copy deck code"}})},
    {"wheel",
     help_chapter("Opponent mix", "wheel",
                  {"Who are you facing?",
                   "Each slice represents an opponent archetype. The percentage beside its name is its share of your "
                   "field, not your chance of winning.",
                   {"40% Zoo", "35% Shaman", "25% Other"}},
                  {"One estimate for the whole field",
                   "A recommendation weighs each matchup by its opponent’s share of the mix, so one estimate covers "
                   "the whole field instead of a single opponent.",
                   {"Share of field", "Every matchup", "One estimate"}},
                  {"Let the field take shape",
                   "Keep the app open while you play. Your encounters build the mix; the recency control decides "
                   "which encounters matter most. Without enough data, the app cannot give a useful estimate.",
                   {"Play games", "Opponent recency", "More data"}})},
    {"recommendations",
     help_chapter("Recommended decks", "cards",
                  {"A deck for this field",
                   "Recommended decks are ranked by their estimated win rate against your current opponent mix. The "
                   "same deck can rank differently when the mix changes.",
                   {"Your mix", "Ranked decks", "Changes with the field"}},
                  {"53% means an estimate",
                   "For example, 53% means an estimated 53 wins per 100 similar games over many games. A small "
                   "sample can move this estimate a lot.",
                   {"Example only", "53 out of 100", "No guarantee"}},
                  {"Check before you copy",
                   "Read a deck’s list and the health of its evidence before you copy its deck code. A deck is shown "
                   "only when its evidence meets your Risk Acceptance.",
                   {"Evidence health", "Deck list", "Copy deck code"}})},
    {"spies",
     help_chapter("Spy Reports", "spies",
                  {"Look beyond your own games",
                   "Spy Reports show the opponents observed beyond your own games, for the rank interval, class or "
                   "archetype and time window you choose.",
                   {"Rank interval", "Class or archetype", "Time window"}},
                  {"Common does not mean strong",
                   "Share of field tells you how often an opponent was observed. Observation count counts sightings. "
                   "Neither number is a win rate.",
                   {"Share of field", "Observation count", "Not a win rate"}},
                  {"Explore a rank interval",
                   "Choose an interval on the rank map, then a class or archetype to narrow the reports.",
                   {"Rank map", "Class", "Archetype"}})},
    {"alchemy",
     help_chapter("Evidence Alchemy", "alchemy",
                  {"Three voices inform your advice",
                   "Global uses community evidence. Fealt uses available shared results from players you follow. "
                   "Personal uses your own recorded matches.",
                   {"Global", "Fealt", "Personal"}},
                  {"Influence changes the blend",
                   "A source’s influence decides how much its votes count in the matchup opinions that the Advisor "
                   "receives. Evidence health still limits what weak evidence can contribute.",
                   {"Global presence", "Amplification", "Evidence health"}},
                  {"Start with the defaults",
                   "Change one source at a time and compare the advice. Disabling Personal removes its matchup votes; "
                   "your encounters can still build the opponent wheel.",
                   {"Defaults", "One change", "Compare"}})},
    {"cards",
     help_chapter("Your collection", "cards",
                  {"Know what you already own",
                   "Your collection shows the cards captured on this device beside every card definition of the "
                   "current card universe.",
                   {"Owned", "Missing", "Duplicates"}},
                  {"Find a card quickly",
                   "Search and filters work together. Standard uses the current Lorvane card universe; Wild also "
                   "includes owned legacy cards.",
                   {"Search", "Filters", "Standard or Wild"}},
                  {"Plan before crafting",
                   "Check which cards a deck still needs and what they would cost to craft before you spend dust. "
                   "Sync from Hearthstone keeps the collection up to date.",
                   {"Missing cards", "Crafting cost", "Sync from Hearthstone"}})},
    {"global",
     help_chapter("Global evidence", "alchemy",
                  {"The community’s voice",
                   "Global evidence comes from the community’s recorded matchups. It gives the Advisor a wide view of "
                   "how matchups tend to go.",
                   {"Community", "Recorded matchups", "Wide view"}},
                  {"Influence follows evidence health",
                   "The Global control sets GP from 20 to 100. Health determines how much of that influence "
                   "participates. Weak evidence keeps a neutral contribution instead of inventing a strong result.",
                   {"GP 20", "Evidence health", "GP 100"}},
                  {"Tune its influence",
                   "Adjust the Global control in Evidence Alchemy and compare the Advisor’s ranking. A lower presence "
                   "leaves more room for the Fealt and Personal voices.",
                   {"Evidence Alchemy", "Global control", "Compare"}})},
    {"fealt-source",
     help_chapter("Fealt evidence", "alchemy",
                  {"Bring fealted experience along",
                   "Fealt evidence uses the available shared results of the players you fealt in Fealt Circle.",
                   {"Fealt Circle", "Shared results", "Followed players"}},
                  {"Amplify that voice",
                   "The influence slider amplifies Fealt votes from 1× to 5×. Raising it gives these available "
                   "results more influence in the blend.",
                   {"1×", "3×", "5×"}},
                  {"Choose who informs you",
                   "Manage followed players in Fealt Circle. Adjust Fealt influence in Evidence Alchemy.",
                   {"Fealt Circle", "Evidence Alchemy", "Compare"}})},
    {"personal",
     help_chapter("Personal evidence", "alchemy",
                  {"Your own games have a voice",
                   "Personal evidence uses your own recorded matches. It tells the Advisor how matchups have gone for "
                   "you.",
                   {"Your matches", "Your decks", "Your results"}},
                  {"Give experience more influence",
                   "Amplification runs from 1× to 5×. Health still affects the contribution: amplification does not "
                   "turn weak evidence into certainty.",
                   {"1×", "Evidence health", "5×"}},
                  {"Keep the wheel in mind",
                   "Disabling Personal stops its matchup votes. Your recorded opponents still help build the wheel, "
                   "so disabling this source does not erase your field.",
                   {"Matchup votes", "Opponent wheel", "Separate jobs"}})},
    {"risk",
     help_chapter("Risk Acceptance", "alchemy",
                  {"How much evidence do you need?",
                   "Every estimate rests on evidence of some health. Risk Acceptance sets how healthy that evidence "
                   "must be before a deck is recommended.",
                   {"Evidence", "Health", "Requirement"}},
                  {"Higher means stricter",
                   "At 0, decks can appear even with weak evidence. At 100, the field needs fully healthy evidence. A "
                   "level can be unavailable when no deck meets it.",
                   {"0 · any health", "Higher · stricter", "100 · full health"}},
                  {"Start low, then compare",
                   "Start with a low level and raise it step by step to see which decks keep their place. When no "
                   "deck meets a level, that level is unavailable.",
                   {"Start low", "Raise it", "Compare"}})},
    {"recency",
     help_chapter("Opponent recency", "wheel",
                  {"How quickly does your field change?",
                   "Opponent recency decides how much your recent encounters count against older ones when the "
                   "opponent wheel is built.",
                   {"Recent encounters", "Older encounters", "Opponent wheel"}},
                  {"Choose a pace",
                   "Adaptiv reacts fastest: weight halves after 3 hours. Balanced halves after 24 hours; Conservative "
                   "after 3 days. Encounters older than seven days leave the wheel.",
                   {"Adaptiv · 3h", "Balanced · 24h", "Conservative · 3d"}},
                  {"Match the pace of your ladder",
                   "Choose a faster pace when your opponents change quickly and a steadier one when they stay the "
                   "same. The wheel and the recommendations follow your choice.",
                   {"Fast ladder", "Steady ladder", "Your choice"}})},
}};

// Each key carries three parts read by page index 0 to 2, so their order is the reading order.
// Every chapter key above has a story here; fealt, matches, matchups, catalogs and meta have a
// story but no chapter in that table, which works because picture_story searches by key alone. A
// missing key is not an error and leads to the general story. Figures such as the halving times of
// 3 hours, 24 hours and 3 days also appear in the chapters, so a change in one table needs the
// same change in the other.
const std::array<std::pair<std::string_view, std::array<StoryText, 3>>, 16> STORIES{{
    {"advisor",
     {{{"A captain needs a course",
        "Mira had a ship, a brave crew, and far too many decks to choose from. Before setting sail, she leaned over "
        "her chart. “First,” she said, “let’s find out who is waiting for us.”",
        "voyage"},
       {"A little help from Derazaz",
        "Professor Derazaz came up from his workshop with his crystals. For every fleet on the chart he had an "
        "opinion of how each deck would fare. “Together,” he said, “they tell us how a deck sails against the whole "
        "sea.”",
        "derazaz"},
       {"The deck for this voyage",
        "Mira laid the decks on the chart table in the order Derazaz’s estimates gave them. Before choosing, she "
        "checked whether their evidence was healthy enough for her Risk Acceptance. Then she copied the deck code "
        "of her choice and set sail.",
        "choice"}}}},
    {"wheel",
     {{{"Who is out there?",
        "Mira stood at the bow and counted the sails on the horizon. Some fleets appeared again and again; others "
        "only now and then. On her chart each fleet became a slice, as wide as its share of the sea.",
        "voyage"},
       {"The map grows with the voyage",
        "Every game she played added another ship to the chart. With a quick recency, new sightings soon reshaped "
        "the slices; with a steadier one, the chart changed slowly. Without enough sightings, it stayed too empty "
        "to steer by.",
        "spies"},
       {"A deck for the whole sea",
        "Mira did not want a deck that beat only one fleet. She wanted the deck that did best across the whole "
        "chart, each fleet counted by its share. That was the deck she would take aboard.",
        "choice"}}}},
    {"recommendations",
     {{{"Not every deck fits every voyage",
        "The library held more decks than any ship could carry. A deck that shone in one sea could sink in "
        "another. Mira asked for the decks that suited the waters on her own chart.",
        "library"},
       {"A forecast, not a prophecy",
        "Derazaz’s crystals offered an estimate. “Fifty-three percent,” he said, “is a clue from the evidence, not a "
        "promise from the ocean.” Mira checked how much they really knew before choosing.",
        "derazaz"},
       {"Take a closer look",
        "Before copying a deck, Mira read its list and checked how healthy the evidence behind its estimate was. "
        "Only then did she take it aboard to try it in Hearthstone.",
        "choice"}}}},
    {"alchemy",
     {{{"Three crystals, three voices",
        "Derazaz set three crystals on his bench. Blue held community reports. Purple carried fealted travellers’ "
        "experience. Teal remembered Mira’s own matches. Each had a different part of the story.",
        "derazaz"},
       {"Who gets the louder voice?",
        "The crew argued about which crystal to trust most. Derazaz let Mira decide: Global’s presence could be "
        "turned up or down, and the Fealt and Personal votes could be amplified. Weak evidence, however loud, still "
        "spoke softly in the blend.",
        "crew"},
       {"One change at a time",
        "Mira changed one crystal and watched how the ranking moved. Then she changed the next. When she switched "
        "Personal off, its votes fell silent, yet her encounters still drew the opponent wheel.",
        "choice"}}}},
    {"spies",
     {{{"Beyond the captain’s horizon",
        "Mira’s own games showed only the fleets she had met. Her scouts sailed farther and came back with reports "
        "of ships seen in other waters. The reports told her how often a fleet was sighted, not how strong it was.",
        "spies"},
       {"Choose the waters to scout",
        "The sea was wide, so Mira chose which waters to scout: a rank interval, a class or archetype and a time "
        "window. Each choice changed which sightings the scouts brought back.",
        "voyage"},
       {"Bring the reports to the table",
        "Mira explored the rank map and narrowed the reports to a single class, then to one archetype. At last she "
        "could ask a much clearer question: “Who is sailing in these waters?”",
        "choice"}}}},
    {"cards",
     {{{"Before the voyage, open the chest",
        "Before any voyage, Quartermaster Brindle opened the great chest. Mira wanted to know which cards she "
        "already owned and which were still missing.",
        "library"},
       {"An inventory that keeps up",
        "Derazaz kept the inventory in step with the game. When Mira synced from Hearthstone, the chest was counted "
        "again and her newest cards took their place. Search and filters found any card in moments.",
        "derazaz"},
       {"Spend dust with a plan",
        "Mira looked at a deck she wanted and saw exactly which cards it lacked and what they would cost to craft. "
        "Only then did she decide whether to spend her dust.",
        "choice"}}}},
    {"fealt",
     {{{"Whose journal would you bring?",
        "Around the fire, travellers offered their journals. They had agreed to share them, and Rowan listed them "
        "by their latest reported rank. Mira chose whose experience she wanted to carry aboard.",
        "crew"},
       {"A name is not a report",
        "A traveller’s name on the list was not yet a report. Only when Mira fealted a player did their published "
        "journal arrive. When she unfealted them, their pages stayed on the shelf unread; nothing was sent and "
        "nothing was thrown away.",
        "library"},
       {"Give experience its place",
        "When the reports arrived, Derazaz fed them into the Fealt crystal. Mira could adjust their influence in "
        "Evidence Alchemy.",
        "derazaz"}}}},
    {"matches",
     {{{"Every voyage leaves a journal",
        "After every battle, Brannoc wrote a new line in the ship’s journal. The journal grew page by page while "
        "Mira played, without her having to lift a pen.",
        "crew"},
       {"Find the battle you remember",
        "Mira leafed through the journal to find a battle she remembered. When a game should not count in her own "
        "estimates, she marked it; its line stayed in the journal all the same.",
        "library"},
       {"The record and the forecast",
        "Derazaz explained the difference. The rank Mira had reached stayed in the record, whatever she marked. Her "
        "marks only changed what the crystals used for their forecast.",
        "derazaz"}}}},
    {"matchups",
     {{{"Open the battle ledger",
        "Archivist Sable opened the great battle ledger. In it were the recorded results of many crews, matchup by "
        "matchup.",
        "crew"},
       {"Choose the right pages",
        "Mira chose the rank and the time window she cared about, and Sable turned to those pages. Each row showed "
        "one matchup and what had been recorded for it.",
        "library"},
       {"Read the evidence underneath",
        "Derazaz pointed out that the ledger only counted. Provisional and locally identified games carried their "
        "own marks, so Mira could see what lay behind each number. The crystals’ blending had no part in this "
        "ledger.",
        "derazaz"}}}},
    {"catalogs",
     {{{"A field manual full of possibilities",
        "Vizud took a field manual from the shelf. Each volume was an edition saved aboard, with a chapter for "
        "every class and the archetypes it described.",
        "library"},
       {"Old pages, fresh evidence",
        "Even an older edition could be read with fresh eyes. Derazaz measured its matchups with his current "
        "recipe, so every row showed today’s evidence: Final, Global, Fealt and Personal.",
        "derazaz"},
       {"A new deck to investigate",
        "Mira found an archetype she had never tried. She expanded an opponent class and read every matchup before "
        "deciding whether it deserved a closer look.",
        "choice"}}}},
    {"meta",
     {{{"News from the wider world",
        "Nessa pinned the newest published chart to the gallery wall. It showed which archetypes were sailing and "
        "which leaders represented them.",
        "library"},
       {"Check which report you are reading",
        "Derazaz reminded Mira to read the chart’s title first. It showed published data in its own view, not the "
        "settings of her own crystals.",
        "derazaz"},
       {"An idea to take aboard",
        "Mira copied a deck code from the gallery to try it in Hearthstone. Published results gave her an idea, not "
        "a promise that the deck would suit her own waters.",
        "choice"}}}},
    {"risk",
     {{{"How much do we really know?",
        "Some estimates rested on many recorded voyages, others on only a few. Mira wondered how much she really "
        "knew about a deck before trusting it.",
        "library"},
       {"The captain’s requirement",
        "Mira could insist on healthier evidence before considering a deck. A higher Risk Acceptance setting made "
        "that requirement stricter. At zero, weak evidence could still pass; at one hundred, the field needed fully "
        "healthy evidence.",
        "derazaz"},
       {"When no deck passes",
        "One evening Mira set her requirement so high that no deck passed it. That level simply stayed unavailable. "
        "She lowered it again and compared the decks that remained.",
        "choice"}}}},
    {"recency",
     {{{"Yesterday’s sea is not today’s",
        "The fleets Mira met last week were not always the fleets she met today. Her chart needed to know how much "
        "older sightings should still count.",
        "voyage"},
       {"Choose the pace of the voyage",
        "Adaptiv let an encounter’s weight halve after three hours. Balanced took twenty-four hours; Conservative "
        "took three days. “A quick response or a steadier chart?” Derazaz asked. Mira chose the pace she needed.",
        "derazaz"},
       {"Keep watching the horizon",
        "Encounters older than seven days no longer shaped this wheel. As new ships appeared, the chart changed, and "
        "so could the recommended decks. Mira’s route followed the field she was actually seeing.",
        "spies"}}}},
    {"global",
     {{{"News from many captains",
        "Letters reached the library from captains all over the sea. Together they recorded how matchups had gone "
        "across the whole community.",
        "library"},
       {"A voice backed by evidence",
        "Mira chose Global’s presence from twenty to one hundred. Evidence health decided how much influence it "
        "actually brought. With weak evidence, the crystal kept a neutral contribution rather than inventing a "
        "strong opinion.",
        "derazaz"},
       {"Let the community contribute",
        "Mira set the blue crystal’s presence in Evidence Alchemy and compared the ranking. The community’s voice "
        "joined her own instead of drowning it out.",
        "choice"}}}},
    {"fealt-source",
     {{{"Journals from chosen travellers",
        "The travellers Mira had fealted sent their journals aboard. Each held the shared results of someone whose "
        "experience she valued.",
        "crew"},
       {"Give their experience a voice",
        "Derazaz placed those reports into the purple crystal. The Fealt slider could amplify their votes from one "
        "to five times. Mira chose how much influence to give the shared experience.",
        "derazaz"},
       {"Choose, then compare",
        "Mira managed followed players in Fealt Circle and tuned their influence in Evidence Alchemy. With the "
        "reports in place, she returned to compare her deck choices.",
        "choice"}}}},
    {"personal",
     {{{"The captain’s own journal",
        "Mira’s own journal recorded every match she had played. The teal crystal read it to learn how her matchups "
        "had gone.",
        "crew"},
       {"Louder does not mean certain",
        "Derazaz let Mira amplify her own votes. “Louder,” he warned, “does not mean more certain.” Weak evidence "
        "stayed weak, however far she turned the slider.",
        "derazaz"},
       {"Two jobs for one journal",
        "Mira could disable Personal’s matchup votes and still keep her encounters in the opponent wheel. The "
        "journal told them both who she met and how her decks performed. Those were separate jobs.",
        "voyage"}}}},
}};

namespace {

// Stand in for a control whose caller gave no text. They have to fit any control, since nothing
// but the topic's name is known when they are used.
constexpr std::string_view DEFAULT_CONTROL_BODY = "Use this control to adjust the current view.";
constexpr std::string_view DEFAULT_CONTROL_EXAMPLE =
    "Make one change and compare the result in the current view. Open this guide again whenever you need a "
    "reminder.";
// Used on the last page of every control chapter, so it must not mention a particular control.
constexpr std::string_view CONTROL_CLOSING =
    "Close the book to return to this control. Reading this guide does not change any settings.";

// Expects a topic already in lower case, since the comparison is exact. The first matching entry
// wins if a topic is listed twice. An empty view stands for "no alias", which means an entry with
// an empty target would act as if it were absent.
std::string_view alias_target(std::string_view lowered) {
    for (const auto& [topic, key] : ALIASES) {
        if (topic == lowered) return key;
    }
    return {};
}

// Composes a chapter for a room that has none in the table, out of the story's purpose, its first
// step and its last step; steps between those two are not shown. The story needs at least one
// step, because front and back are undefined on an empty sequence. With exactly one step, the
// second and third pages share their heading and text, and differ by the sentence appended to the
// third and by the short captions.
Chapter room_chapter(std::string_view key, const lodge::LodgeStory& story) {
    const auto& first = story.steps.front();
    const auto& last = story.steps.back();
    std::string closing(last.second);
    closing.append(" ");
    closing.append(story.next);
    // A key without a page label becomes the title itself. The story's text is copied into
    // strings, so the chapter does not depend on the story object after the call; closing is local
    // and can be moved.
    return help_chapter(std::string(lodge::page_label(key).value_or(key)), "cards",
                        {"What happens here?", std::string(story.purpose), {"Explore", "Understand", "Choose"}},
                        {std::string(first.first), std::string(first.second), {"First step", "Your choice", "Your data"}},
                        {std::string(last.first), std::move(closing), {"Inspect", "Compare", "Try it"}});
}

// Last resort of chapter_for, for a topic that is neither a chapter nor a room. The topic keeps
// its spelling, both as the chapter title and as the first page's heading. body and example are
// replaced independently: a control with a body but no example keeps its own first page and gets
// the default second one. A default applies to an empty view only; a single space would be shown
// as it is.
Chapter control_chapter(std::string_view topic, std::string_view body, std::string_view example) {
    return help_chapter(std::string(topic), "control",
                        {std::string(topic), std::string(body.empty() ? DEFAULT_CONTROL_BODY : body),
                         {"This control", "Your choice", "Updated view"}},
                        {"See it in context", std::string(example.empty() ? DEFAULT_CONTROL_EXAMPLE : example),
                         {"Read the control", "Choose a value", "Compare"}},
                        {"Ready to try?", std::string(CONTROL_CLOSING),
                         {"Close the book", "Try the control", "Reopen ? anytime"}});
}

}  // namespace

// Exact, case-sensitive search that returns a pointer into the constant table, not a copy, so the
// caller does not own it. Null is the normal answer for an unknown key, and callers here test for
// it before use.
const Chapter* find_chapter(std::string_view key) noexcept {
    for (const auto& [name, chapter] : CHAPTERS) {
        // The binding must stay a reference: with a by-value loop variable, this address would
        // belong to a local that is gone after the return.
        if (name == key) return &chapter;
    }
    return nullptr;
}

// Resolves a topic in a fixed order: alias, chapter, room story, then control text. A topic of
// "Wheel", if no alias claims it, is lowered to "wheel" and returns that key with the "Opponent
// mix" chapter. The returned key is the one to look the story up with, so both halves of the pair
// should go on to help_book_page. When a chapter or room is found, body and example are ignored.
std::pair<std::string, Chapter> chapter_for(std::string_view topic, std::string_view body, std::string_view example) {
    // The lowered form serves the alias and chapter lookups; topic keeps the original spelling for
    // the steps that display or return it.
    const std::string lowered = lower_case(topic);
    std::string key;
    // Aliases are checked first, so an alias overrides a chapter whose key is spelled the same.
    // The target is used as it stands: it is not run through the aliases again, so chains are not
    // followed.
    if (const std::string_view target = alias_target(lowered); !target.empty()) {
        key = std::string(target);
    } else if (find_chapter(lowered) != nullptr) {
        key = lowered;
    } else {
        // Reached when neither table knows the lowered topic. The room lookup below then receives
        // exactly what the caller passed, capitals included.
        key = std::string(topic);
    }
    // This search is needed even after the one above, because an alias target has not been looked
    // up yet. An alias may equally name a room, in which case this misses and the story lookup
    // gets its turn. The chapter is copied, so the caller can change its own without altering the
    // table.
    if (const Chapter* chapter = find_chapter(key)) return {key, *chapter};
    if (const lodge::LodgeStory* story = lodge::find_story(key)) {
        // The chapter is built before key is moved from, because room_chapter reads key through a
        // view.
        Chapter chapter = room_chapter(key, *story);
        return {std::move(key), std::move(chapter)};
    }
    // The key returned is the unmodified topic. If no story carries that name, picture_story falls
    // back to its general text and quotes this chapter's title, which is the same topic.
    return {std::string(topic), control_chapter(topic, body, example)};
}

// Looks the story up by key and touches chapter only on the first page of the fallback. For a key
// in STORIES all three pages come from the table; for any other key, page 0 is composed from the
// chapter and pages 1 and 2 are fixed text. The result owns its strings, so it does not refer back
// to the table or the chapter.
StoryPage picture_story(std::string_view key, int page, const Chapter& chapter) {
    // Clamping makes the array index below valid for any int: -1 reads the first page and 7 the
    // last.
    const int index = std::clamp(page, 0, 2);
    for (const auto& [name, pages] : STORIES) {
        if (name != key) continue;
        const StoryText& text = pages[static_cast<std::size_t>(index)];
        return {std::string(text.title), std::string(text.narrative), std::string(text.scene)};
    }
    if (index == 0) {
        // The chapter's title becomes part of the question, so a chapter titled "Sync now" opens
        // with “What does Sync now mean?” asked Mira.
        std::string narrative = "“What does ";
        narrative.append(chapter.title);
        narrative.append(" mean?” asked Mira. Derazaz opened his notebook.");
        // The blank line sets the chapter's own first text apart from the framing sentence. A
        // control's body therefore appears inside the story as well as in the page's reference
        // text.
        narrative.append("\n\n");
        narrative.append(chapter.pages[0].text);
        return {"A question for Derazaz", std::move(narrative), "library"};
    }
    // The two remaining fallback pages name no topic, so that they fit any key. The chapter's
    // second and third texts still reach the page through the model's reference field.
    if (index == 1) {
        return {"One small discovery",
                "Mira listened as Derazaz explained the tool in front of them. They looked at what it showed and what "
                "a change would mean. Understanding one thing at a time made the whole voyage feel simpler.",
                "derazaz"};
    }
    // After the clamp and the two tests above, the only index left here is 2.
    return {"Back to the adventure",
            "Mira closed the notebook with a smile. The question mark would be there whenever she needed the story "
            "again. For now, she was ready to return to the app and try what she had learned.",
            "choice"};
}

// Joins two sources: the story chosen by key and the plain text taken from chapter. They are not
// compared with each other, so pass the pair that chapter_for returned; a mixed pair would put one
// topic's story beside another's reference text. No state is kept between calls, so turning a page
// means calling again with the new number.
HelpBookPageModel help_book_page(std::string_view key, int page, const Chapter& chapter) {
    // The clamped value drives everything below and is reported in model.page, so a caller that
    // passes 5 gets page 2 and can correct its own counter from the model. The second clamp inside
    // picture_story then changes nothing.
    const int index = std::clamp(page, 0, 2);
    StoryPage story = picture_story(key, index, chapter);
    HelpBookPageModel model;
    model.page = index;
    model.title = std::move(story.title);
    model.narrative = std::move(story.narrative);
    model.scene = std::move(story.scene);
    model.number = "—  ";
    // The printed number counts from one while the index counts from zero: index 0 gives "—  1
    // —".
    model.number.append(std::to_string(index + 1));
    model.number.append("  —");
    // Copied, because chapter belongs to the caller, who needs it again for the other pages. It
    // uses the same index as the story, which keeps the two parts of a page on the same step.
    model.reference = chapter.pages[static_cast<std::size_t>(index)].text;
    model.previous_enabled = index > 0;
    // Index 2 is the last page, so the caption switches from turning the page to leaving the book.
    // Like the clamps here and in picture_story, this test assumes three pages, and all of them
    // would have to change together for a longer chapter.
    model.next_caption = std::string(index == 2 ? BACK_TO_THE_APP : TURN_THE_PAGE);
    return model;
}

// Page labels come first, in their own order, followed by the chapters that belong to no page, in
// the order of the chapter table. Each pair holds a key and the caption to show for it.
const std::vector<std::pair<std::string, std::string>>& contents_entries() {
    // The lambda lets the list be filled in several steps and still end up const. It runs on the
    // first call, which must come after CHAPTERS has been initialised; later calls return the same
    // vector.
    static const std::vector<std::pair<std::string, std::string>> entries = [] {
        std::vector<std::pair<std::string, std::string>> list;
        for (const auto& [key, label] : lodge::PAGE_LABELS) {
            // A chapter's title takes precedence over the page label, so the entry reads like the
            // chapter itself: a page with the key "cards" is listed as "Your collection" whatever
            // its label says. Pages without a chapter in the table keep their label.
            const Chapter* chapter = find_chapter(key);
            list.emplace_back(std::string(key), chapter != nullptr ? chapter->title : std::string(label));
        }
        // Without this second pass, a chapter that belongs to no page would be missing from the
        // contents.
        for (const auto& [key, chapter] : CHAPTERS) {
            // Searches the list as it has grown so far, so a chapter already entered through its
            // page is not repeated. The capture [key = key] gives the lambda an ordinary variable,
            // because key is a structured binding, which a lambda cannot capture directly before
            // C++20.
            const bool listed =
                std::any_of(list.begin(), list.end(), [key = key](const auto& entry) { return entry.first == key; });
            if (!listed) list.emplace_back(std::string(key), chapter.title);
        }
        return list;
    }();
    return entries;
}

}  // namespace lorvane::help::book
