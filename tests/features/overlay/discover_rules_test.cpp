#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "base/value.h"
#include "features/overlay/card_text.h"
#include "features/overlay/discover_rules.h"
#include "support/fixtures.h"

namespace lorvane::overlay {
namespace {

const Value& card_list(const std::string& relative) {
    static std::map<std::string, Value> lists;
    auto found = lists.find(relative);
    if (found == lists.end()) {
        found = lists.emplace(relative, parse_json(test::read_file(test::shared_fixture(relative)))).first;
    }
    return found->second;
}

std::string real_text(std::string_view card_id) {
    for (const Value& card : card_list("cards/build-240397/cards.collectible.json").items()) {
        if (card["id"].is_string() && card["id"].as_string() == card_id) return card["text"].as_string();
    }
    ADD_FAILURE() << "no card " << card_id;
    return {};
}

TEST(CardText, PlainTextAndWholeWords) {
    EXPECT_EQ(plain_text("<b>Discover</b> a&nbsp;Dragon.[x]"), "Discover a Dragon.");  // U+00A0 is white space
    EXPECT_EQ(plain_text("[x]<b>Battlecry:</b> Deal\n2\u00a0damage. ~GAMEPLAY hidden"), "Battlecry: Deal 2 damage.");
    EXPECT_EQ(plain_text("Fire & Ice &amp; more"), "Fire Ice more");
    EXPECT_EQ(plain_text(Value(3)), "");
    EXPECT_TRUE(contains_whole("discover a dragon", "dragon"));
    EXPECT_FALSE(contains_whole("discover dragons", "dragon"));
    EXPECT_FALSE(contains_whole("rediscover", "discover"));
    EXPECT_FALSE(contains_whole("caf\u00e9discover", "discover"));  // a non-ASCII letter is a word character
    EXPECT_TRUE(contains_whole("(discover)", "discover"));
    EXPECT_EQ(find_whole("a to b to", "to", 3), 7u);
}

struct RuleCase {
    std::string text;
    std::vector<Rule> rules;
};

TEST(DiscoverRules, CompilesTheClausesOfCardTexts) {
    const auto minion = [](std::vector<std::string> tribes = {}) { return Rule{.types = {"MINION"}, .tribes = std::move(tribes)}; };
    const std::vector<RuleCase> cases = {
        {"", {}},
        {"Draw a card.", {}},
        {"After you Discover a card, draw a card.", {}},
        {"Questline: Discover a spell.", {}},
        {"Discover an upgraded spell.", {}},
        {"Discover a Hero Power.", {}},
        {"Discover a Dragon.", {minion({"DRAGON"})}},
        {"<b>Discover</b> a&nbsp;Dragon.[x] Then <b>Discover</b> a Dragon.", {minion({"DRAGON"})}},
        {"Discover a Secret from another class.", {Rule{.types = {"SPELL"}, .keywords = {"SECRET"}, .scope = "other"}}},
        {"Discover a spell or weapon.", {Rule{.types = {"SPELL"}}, Rule{.types = {"WEAPON"}}}},
        {"Discover a weapon or Pirate from your deck.",
         {Rule{.types = {"WEAPON"}, .source = "deck"}, Rule{.types = {"MINION"}, .tribes = {"PIRATE"}, .source = "deck"}}},
        {real_text("BAR_030"),
         {minion({"BEAST"}), Rule{.types = {"SPELL"}, .keywords = {"SECRET"}}, Rule{.types = {"WEAPON"}}}},
        {"Discover a minion that costs (3) or less.", {Rule{.types = {"MINION"}, .maximum = 3}}},
        {real_text("BOT_539"), {Rule{.types = {"SPELL"}, .minimum = 5}}},
        {"Discover a minion that costs (4).", {Rule{.types = {"MINION"}, .costs = {4}}}},
        {real_text("AV_107"), {Rule{.types = {"MINION"}, .costs = {8}}}},
        {"Discover a 1, 2, and 3-Cost spell.", {Rule{.types = {"SPELL"}, .costs = {1, 2, 3}}}},
        {real_text("CATA_484"), {Rule{.types = {"SPELL"}, .scope = "any", .costs = {1}}}},
        {real_text("DRG_028"), {Rule{.types = {"MINION"}, .scope = "other", .rarity = "LEGENDARY"}}},
        {real_text("CORE_DS1_184"), {Rule{.source = "deck"}}},
        {"Discover a card from your opponent's hand.", {Rule{.source = "hand", .opponent = true}}},
        {"Discover a card from your opponent\u2019s hand.", {Rule{.source = "hand", .opponent = true}}},
        {"Discover a minion that died this game.", {Rule{.types = {"MINION"}, .source = "deaths"}}},
        {"Discover a card your opponent played this game.", {Rule{.source = "plays", .opponent = true}}},
        {real_text("TLC_461"), {Rule{.pending = "remaining_mana"}}},
        {"Discover a minion with Cost equal to this minion's Attack.", {Rule{.types = {"MINION"}, .pending = "source_attack"}}},
        {"Discover a Rune card.", {Rule{.pending = "This effect needs the selected rune."}}},
        {"Discover a Blood Rune card.", {Rule{.runes = {"blood"}}}},
        {real_text("TTN_476"), {Rule{.types = {"SPELL"}, .scope = "any", .unplayed_school = true}}},
        {real_text("ETC_103"), {Rule{.types = {"SPELL"}, .scope = "opponent", .pending = "This effect needs additional live state."}}},
        {real_text("Core_LOE_115"), {Rule{.types = {"MINION"}}, Rule{.types = {"SPELL"}}}},
        {real_text("END_027"), {Rule{.types = {"MINION"}, .tribes = {"DRAGON"}, .period = "past"}}},
        {"Discover a Fire spell from a Death Knight's deck.", {Rule{.types = {"SPELL"}, .schools = {"FIRE"}, .classes = {"DEATHKNIGHT"}}}},
        {"Discover another spell.", {Rule{.types = {"SPELL"}, .exclude_source = true}}},
        // A split clause that ends with "from" has no common source (a fuzz
        // finding: reading past its end threw out of the grammar).
        {"Discover a spell or weapon from", {Rule{.types = {"SPELL"}}, Rule{.types = {"WEAPON"}}}},
        {"Discover#minion\nweapon,from", {Rule{.types = {"MINION", "WEAPON"}}}},
        // A school not cast yet comes from the catalog even when the clause
        // names the opponent's deck: the opponent's side is only a zone's or
        // a play's (a fuzz finding: the rule kept the opponent's side).
        {"Discover a spell from your opponent's deck of a school you haven't cast.",
         {Rule{.types = {"SPELL"}, .unplayed_school = true}}},
        {"Discover<card your deckopponentschoolhaven't cast", {Rule{.unplayed_school = true}}},
    };
    for (const RuleCase& c : cases) {
        const Rules rules = compile_rules(c.text);
        ASSERT_TRUE(rules) << c.text;
        EXPECT_EQ(*rules, c.rules) << c.text;
        EXPECT_EQ(compile_rules(c.text), rules) << "the cached rules: " << c.text;
    }
}

// The rules of a text never depend on what the cache met before. A split
// part compiles through the cache at its own depth, and a clause that keeps
// splitting stops at the depth limit, so rules stored for a part compiled
// deep down could differ from the same text's rules at the top (a fuzz
// finding: a card text after earlier texts compiled otherwise than in a
// fresh cache). Rules that needed the depth limit are never stored; stored
// rules are taken only where their split levels still fit.
TEST(DiscoverRules, RulesNeverDependOnWhatWasCompiledBefore) {
    RuleCache cache(16);
    // "/or" is a whole word "or" without blanks around it: the clause splits
    // into itself until the depth limit.
    const Rules first = cache.compile("Discover a weapon/or minion.");
    const Rules second = cache.compile("Discover a weapon/or minion.");
    EXPECT_EQ(*first, (std::vector<Rule>{Rule{.types = {"MINION", "WEAPON"}}}));
    EXPECT_EQ(*second, *first);
    EXPECT_NE(second, first);
    EXPECT_EQ(cache.size(), 0u);
    // A split that needs no more levels than it has is stored, parts and all.
    const Rules spell_or_weapon = cache.compile("Discover a spell or weapon.");
    EXPECT_EQ(cache.compile("Discover a spell or weapon."), spell_or_weapon);
    EXPECT_EQ(cache.size(), 3u);
    // The fuzzer's text, compiled in caches that keep more or fewer of its parts.
    const std::string found = std::string(
        "<b>Battlecry:</`b> <b/`b> <b>Discover</b> a Beast,from tha past>\xff\xff\xff\x08\x00\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff>Discover</b> a Beast,from the past>\xff"
        "\xff\xff\x08\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff, or weapon.", 160);
    const Rules reference = RuleCache(4096).compile(found);
    for (std::size_t capacity = 0; capacity <= 32; ++capacity) {
        RuleCache small(capacity);
        (void)small.compile("Discover a Beast, or weapon.");
        EXPECT_EQ(*small.compile(found), *reference) << capacity;
    }
    EXPECT_EQ(*compile_rules(found), *reference);
}

// A clause whose common source holds split points hands each part a source
// that splits again into the same parts, branch after branch down to the
// depth limit, and what needed the limit may not be stored. Each part is
// compiled once per split level of one compilation, not once per branch (a
// fuzz finding: this text of 139 bytes took seconds to compile).
TEST(DiscoverRules, ASplitPartIsCompiledOncePerLevel) {
    const std::string found(
        "[x]<didn't startb>Discover\xc8/b> a d\x01\x00\x00\x00\x00\x00\x00!ifferent*spell from your > a "
        "friendly minanother minion\x00\x00\x00\x00\x00\x00rret<b/>, weapon,  or <b>Divinon, or",
        139);
    RuleCache cache(4096);
    const Rules rules = cache.compile(found);
    const std::size_t once = cache.compilations();
    EXPECT_LE(once, 100u);
    EXPECT_EQ(*rules, (std::vector<Rule>{Rule{.types = {"MINION"}}, Rule{.types = {"MINION", "WEAPON"}},
                                         Rule{.types = {"MINION", "SPELL"}}}));
    // Compiled again it gives the same rules: the parts the cache stored are
    // answered from it, the others compiled once more, once per level.
    EXPECT_EQ(*cache.compile(found), *rules);
    EXPECT_GT(cache.compilations(), once);
    EXPECT_LE(cache.compilations(), 2 * once);
    // Parts met in another compilation are its own: a small cache agrees.
    RuleCache small(2);
    EXPECT_EQ(*small.compile(found), *rules);
}

// A long card text of two compound clauses whose common sources hold split
// points of their own: the parts keep splitting into one another down to the
// depth limit, and the same parts come up on every branch and at every level.
// Its rules, in text order, are the ones the grammar has always given; a
// cache that keeps fewer of its parts, or none, and a second compilation
// agree.
TEST(DiscoverRules, ALongCompoundTextKeepsItsRules) {
    const std::string text =
        "<b>Battlecry:</b> Discover a Beast, Dragon, Murloc, Pirate, spell, or weapon from another class, a "
        "<b>Secret</b>, minion, or weapon from the past, or a <b>Taunt</b> minion, spell, or weapon from your deck. "
        "<b>Deathrattle:</b> Discover a minion, spell, or weapon from another class, a <b>Rush</b> minion or "
        "<b>Divine Shield</b> weapon, or a <b>Deathrattle</b> minion, spell, or weapon from the past.";
    const auto other = [](std::vector<std::string> types, std::vector<std::string> tribes = {},
                          std::vector<std::string> keywords = {}) {
        return Rule{.types = std::move(types), .tribes = std::move(tribes), .keywords = std::move(keywords),
                    .scope = "other"};
    };
    const std::vector<Rule> expected = {
        other({"MINION"}, {"BEAST"}),
        other({"SPELL"}, {}, {"SECRET"}),
        Rule{.types = {"MINION", "SPELL", "WEAPON"}, .keywords = {"TAUNT", "SECRET"}, .scope = "other",
             .source = "deck", .period = "past"},
        Rule{.types = {"WEAPON"}, .period = "past"},
        Rule{.types = {"WEAPON"}, .source = "deck"},
        other({"MINION"}),
        other({"MINION"}, {}, {"TAUNT"}),
        other({"SPELL"}),
        other({"MINION"}, {"DRAGON"}),
        other({"MINION"}, {"MURLOC"}),
        other({"MINION"}, {"PIRATE"}),
        other({"WEAPON"}),
        other({"MINION"}, {}, {"RUSH"}),
        Rule{.types = {"MINION", "SPELL", "WEAPON"}, .keywords = {"DEATHRATTLE", "RUSH", "DIVINE_SHIELD"},
             .scope = "other", .period = "past"},
        other({"WEAPON"}, {}, {"DIVINE_SHIELD"}),
        other({"MINION"}, {}, {"DEATHRATTLE"}),
    };
    RuleCache cache(4096);
    const Rules rules = cache.compile(text);
    EXPECT_EQ(*rules, expected);
    EXPECT_EQ(*cache.compile(text), expected);
    for (const std::size_t capacity : {0u, 1u, 4u, 16u}) {
        RuleCache small(capacity);
        EXPECT_EQ(*small.compile(text), expected) << capacity;
    }
}

TEST(DiscoverRules, CacheKeepsTheMostRecentTexts) {
    RuleCache cache(2);
    const Rules first = cache.compile("Discover a Dragon.");
    EXPECT_EQ(cache.compile("Discover a Dragon."), first);
    (void)cache.compile("Discover a Beast.");
    (void)cache.compile("Discover a Dragon.");  // now the most recent
    (void)cache.compile("Discover a Murloc.");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.compile("Discover a Dragon."), first);
    EXPECT_EQ(*cache.compile("Discover a Beast."), *compile_rules("Discover a Beast."));
    EXPECT_EQ(RuleHash{}(Rule{.types = {"SPELL"}}), RuleHash{}(Rule{.types = {"SPELL"}}));
}

TEST(DiscoverRules, CacheAgreesWithAReferenceRecencyList) {
    // Random texts over a small capacity: a text the reference list still
    // holds returns the stored rules, any other compiles anew.
    constexpr std::size_t CAPACITY = 37;
    RuleCache cache(CAPACITY);
    std::list<std::string> reference;  // most recent first
    std::map<std::string, Rules> stored;
    std::mt19937 random(20261217);
    for (int step = 0; step < 4000; ++step) {
        const std::string text = "Discover a Dragon. " + std::to_string(random() % 80);
        const auto resident = std::find(reference.begin(), reference.end(), text);
        const Rules rules = cache.compile(text);
        if (resident != reference.end()) {
            EXPECT_EQ(rules, stored[text]) << step;
            reference.erase(resident);
        } else {
            EXPECT_NE(rules, stored[text]) << step;
        }
        stored[text] = rules;
        reference.push_front(text);
        if (reference.size() > CAPACITY) reference.pop_back();
        ASSERT_EQ(cache.size(), reference.size()) << step;
    }
}

TEST(DiscoverRules, CacheTellsApartTextsThatDifferInOneByte) {
    // Every length across the text hash's 16- and 32-byte steps, each with
    // one byte changed at every place after the word: each text keeps its
    // own entry, and asking again returns the same one.
    RuleCache cache(8192);
    std::map<std::string, Rules> stored;
    const std::string start = "Discover a Dragon. ";
    for (std::size_t length = start.size(); length <= 100; ++length) {
        const std::string text = start + std::string(length - start.size(), 'z');
        stored.emplace(text, cache.compile(text));
        for (std::size_t at = start.size(); at < length; ++at) {
            std::string changed = text;
            changed[at] = 'y';
            stored.emplace(changed, cache.compile(changed));
        }
    }
    std::set<const std::vector<Rule>*> distinct;
    for (const auto& [text, rules] : stored) {
        ASSERT_TRUE(rules);
        EXPECT_EQ(*rules, *compile_rules("Discover a Dragon.")) << text;
        EXPECT_EQ(cache.compile(text), rules) << text;
        distinct.insert(rules.get());
    }
    EXPECT_EQ(distinct.size(), stored.size());
    EXPECT_EQ(cache.size(), stored.size());
}

TEST(DiscoverRules, TextsThatCannotNameDiscoverShareOneEmptyResultOutsideTheCache) {
    RuleCache cache(2);
    const Rules dragon = cache.compile("Discover a Dragon.");
    const Rules beast = cache.compile("Discover a Beast.");
    const Rules none = cache.compile("Draw a card.");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    for (const std::string text : {"", "Draw a card.", "<b>Overload:</b> (2)", "[x]Give a minion +2/+2.",
                                   "Recover 3 Health.", "Disco ver", "disco>ver", "Dis<b x=\">\">cover a Dragon."}) {
        EXPECT_FALSE(may_name_discover(text)) << text;
        EXPECT_EQ(cache.compile(text), none) << text;
        EXPECT_EQ(compile_rules(text), none) << text;
    }
    // Neither stored nor counted as recent: the two Discover texts stay.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.compile("Discover a Dragon."), dragon);
    EXPECT_EQ(cache.compile("Discover a Beast."), beast);

    // Texts whose plain form names Discover however the raw text spells it.
    const std::vector<Rule> expected = *dragon;
    for (const std::string text : {"Dis<b>cover</b> a Dragon.", "&#68;iscover a Dragon.", "Disc[x]over a Dragon.",
                                   "DISCOVER A DRAGON.", "Disco<i>v</i>er a Dragon.", "Discove<>r a Dragon.",
                                   "Discover&nbsp;a Dragon."}) {
        EXPECT_TRUE(may_name_discover(text)) << text;
        EXPECT_EQ(*cache.compile(text), expected) << text;
    }
    EXPECT_EQ(cache.size(), 2u);  // stored, the oldest dropped
}

TEST(DiscoverRules, OnlyTextsThatCannotNameDiscoverAreAnsweredWithoutCompiling) {
    // Every text the filter turns away has no "discover" once plain and
    // lower-case: the real card texts, and Discover clauses with tags,
    // marks, references and wide characters dropped in at random places.
    std::vector<std::string> texts;
    for (const std::string list : {"cards/build-240397/cards.collectible.json", "cards/2026-01/cards.collectible.json"}) {
        for (const Value& card : card_list(list).items()) {
            if (card["text"].is_string()) texts.push_back(card["text"].as_string());
        }
    }
    const std::array<std::string_view, 16> pieces = {"<b>", "</b>", "<",      ">",  "[x]", "[",      "]",      "x",
                                                     "&",   "&#118;", "&#86;", " ", "\u00a0", "\u0130", "\u212a", "<x>"};
    std::mt19937 random(20261219);
    for (int k = 0; k < 20000; ++k) {
        std::string text = k % 2 == 0 ? "Discover a Dragon." : "<b>Battlecry:</b> Discover a spell.";
        const int inserts = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < inserts; ++i) {
            text.insert(random() % (text.size() + 1), pieces[random() % pieces.size()]);
        }
        // Also with a letter of the word dropped or changed.
        if (random() % 3 == 0) {
            const std::size_t at = text.find_first_of("discoverDISCOVER");
            if (at != std::string::npos) text[at] = random() % 2 == 0 ? 'q' : 'V';
        }
        texts.push_back(text);
    }
    std::size_t refused = 0;
    std::size_t named = 0;
    for (const std::string& text : texts) {
        const bool names = lower_case(plain_text(text)).find("discover") != std::string::npos;
        if (names) ++named;
        if (may_name_discover(text)) continue;
        ++refused;
        EXPECT_FALSE(names) << text;
    }
    EXPECT_GT(refused, 12000u);  // nearly every real text
    EXPECT_GT(named, 10000u);
}

// A text placed against unreadable memory: the page after it (or the one
// before it) is inaccessible, so a read past either end of the text ends
// the test with a fault.
class GuardedText {
public:
    GuardedText() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* block = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(block, MAP_FAILED);
        base_ = static_cast<char*>(block);
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + 3 * page_, page_, PROT_NONE);
    }
    ~GuardedText() { munmap(base_, 4 * page_); }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    // The text ending where the unreadable page begins, or starting where one ends.
    std::string_view at_end(std::string_view text) {
        char* start = base_ + 3 * page_ - text.size();
        std::copy(text.begin(), text.end(), start);
        return {start, text.size()};
    }
    std::string_view at_start(std::string_view text) {
        std::copy(text.begin(), text.end(), base_ + page_);
        return {base_ + page_, text.size()};
    }

private:
    std::size_t page_ = 0;
    char* base_ = nullptr;
};

TEST(DiscoverRules, TheFilterAnswersAlikeWithAndWithoutTheVectorUnit) {
    // may_name_discover takes the widest vector path the processor has;
    // may_name_discover_portable must give the same answer everywhere: on
    // every real card text, on texts made of the bytes the filter looks at
    // (around the 64-byte blocks and the 128 bytes read without a loop), and
    // on the word placed at every offset, each text also read against
    // unreadable memory on either side.
    std::vector<std::string> texts;
    for (const std::string list : {"cards/build-240397/cards.collectible.json", "cards/2026-01/cards.collectible.json"}) {
        for (const Value& card : card_list(list).items()) {
            if (card["text"].is_string()) texts.push_back(card["text"].as_string());
        }
    }
    const std::array<std::string_view, 28> pieces = {
        "v",   "V",    "o",    "O",      "c",   "C",   "disco", "ver", "er", "e",    "r",    "<b>",  "</b>", "<",
        ">",   "[",    "]",    "x",      "&",   " ",   "a",     "\n", "\xc3\xb6", "\xe2\x80\xa6", "\xf6", "\xd6", "\xa6", "cover"};
    std::mt19937 random(20261219);
    for (int k = 0; k < 60000; ++k) {
        const std::size_t target = k % 3 == 0 ? random() % 300 : 56 + random() % 80;
        std::string text;
        while (text.size() < target) {
            // Mostly plain letters, so that most texts are turned away.
            text += random() % 4 != 0 ? std::string(1, static_cast<char>('a' + random() % 26)) : std::string(pieces[random() % pieces.size()]);
        }
        texts.push_back(text);
    }
    for (const std::string_view word : {"discover", "Disc<b>over", "disco[x]ver", "DISCOVE\xc3\xb6", "co&#118;er"}) {
        for (std::size_t at = 0; at + word.size() <= 200; ++at) {
            std::string text(200, 'z');
            text.replace(at, word.size(), word);
            for (const std::size_t size : {at + word.size(), at + word.size() + 1, std::size_t{200}}) texts.push_back(text.substr(0, size));
        }
    }
    GuardedText guarded;
    std::size_t named = 0;
    for (const std::string& text : texts) {
        const bool expected = may_name_discover_portable(text);
        if (expected) ++named;
        ASSERT_EQ(may_name_discover(text), expected) << text;
        ASSERT_EQ(may_name_discover(guarded.at_end(text)), expected) << text;
        ASSERT_EQ(may_name_discover(guarded.at_start(text)), expected) << text;
    }
    EXPECT_GT(named, 10000u);
    EXPECT_GT(texts.size() - named, 30000u);
}

TEST(DiscoverRules, CacheServesThreadsAtOnce) {
    // Threads compiling, hitting and evicting the same small cache: every
    // answer is the text's rules and the bound holds.
    RuleCache cache(16);
    const std::vector<Rule> dragon = *compile_rules("Discover a Dragon.");
    const Rules none = compile_rules("Draw a card.");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(20261219 + t));
            for (int step = 0; step < 3000; ++step) {
                const unsigned pick = random() % 48;
                if (pick < 8) {
                    if (cache.compile("Draw " + std::to_string(pick) + " cards.") != none) ++wrong[t];
                } else if (*cache.compile("Discover a Dragon. " + std::to_string(pick)) != dragon) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_LE(cache.size(), 16u);
}

bool in(std::string_view value, std::initializer_list<std::string_view> vocabulary) {
    return std::find(vocabulary.begin(), vocabulary.end(), value) != vocabulary.end();
}
template <std::size_t N>
bool in(std::string_view value, const std::array<std::string_view, N>& vocabulary) {
    return std::find(vocabulary.begin(), vocabulary.end(), value) != vocabulary.end();
}

TEST(DiscoverRules, EveryRealCardTextCompilesToVocabularyValues) {
    std::size_t with_rules = 0;
    for (const std::string list : {"cards/build-240397/cards.collectible.json", "cards/2026-01/cards.collectible.json"}) {
        for (const Value& card : card_list(list).items()) {
            const Value& text = card["text"];
            const Rules rules = compile_rules(text);
            EXPECT_EQ(compile_rules(text), rules);
            if (!rules->empty()) ++with_rules;
            for (const Rule& rule : *rules) {
                const std::string id = card["id"].is_string() ? card["id"].as_string() : "";
                for (const auto& t : rule.types) EXPECT_TRUE(in(t, {"MINION", "SPELL", "WEAPON", "LOCATION", "HERO"})) << id;
                for (const auto& t : rule.tribes) EXPECT_TRUE(in(t, TRIBES)) << id;
                for (const auto& s : rule.schools) EXPECT_TRUE(in(s, SCHOOLS)) << id;
                for (const auto& c : rule.classes) EXPECT_TRUE(in(c, CLASSES)) << id;
                for (const auto& k : rule.keywords) {
                    EXPECT_TRUE(std::any_of(KEYWORDS.begin(), KEYWORDS.end(), [&](const auto& p) { return p.tag == k; })) << id;
                }
                for (const auto& r : rule.runes) EXPECT_TRUE(in(r, {"blood", "frost", "unholy"})) << id;
                EXPECT_TRUE(in(rule.scope, {"class_neutral", "other", "any", "opponent", "class"})) << id;
                EXPECT_TRUE(in(rule.source, {"catalog", "hand", "deck", "deaths", "plays"})) << id;
                EXPECT_TRUE(in(rule.rarity, {"", "LEGENDARY"})) << id;
                EXPECT_TRUE(in(rule.period, {"current", "past", "newest"})) << id;
                EXPECT_TRUE(in(rule.pending, {"", NEEDS_LIVE_STATE, NEEDS_RUNE, MARKER_REMAINING_MANA, MARKER_SOURCE_ATTACK,
                                              MARKER_TARGET_TRIBE, MARKER_TARGET_COST_PLUS_ONE}))
                    << id;
            }
        }
    }
    EXPECT_GT(with_rules, 200u);
}

}  // namespace
}  // namespace lorvane::overlay
