// The overlay's card text grammar on any rules text: it never fails, every
// rule it gives stays inside the grammar's vocabularies (types, tribes,
// schools, keywords, classes, scopes, sources, periods, pending texts and
// runes, each in its own order and without repeats), schools only come with
// spells, no rule repeats, the cached answer equals a fresh cache's, and the
// quick filter that turns texts away before the grammar never turns away a
// text whose plain, lower-case form holds "discover" (its wide and portable
// forms agree). The fresh compilation costs as much as the first, so it runs
// on one input in four, picked by the text's hash (the same input always
// gets the same checks).

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "features/overlay/card_text.h"
#include "features/overlay/discover_rules.h"
#include "fuzz_input.h"

namespace {

namespace overlay = lorvane::overlay;
using lorvane::fuzz::require;

constexpr std::array<std::string_view, 5> TYPES = {"MINION", "SPELL", "WEAPON", "LOCATION", "HERO"};
constexpr std::array<std::string_view, 5> SCOPES = {"class_neutral", "other", "any", "opponent", "class"};
constexpr std::array<std::string_view, 5> SOURCES = {"catalog", "hand", "deck", "deaths", "plays"};
constexpr std::array<std::string_view, 3> PERIODS = {"current", "past", "newest"};
constexpr std::array<std::string_view, 3> RUNES = {"blood", "frost", "unholy"};
constexpr std::array<std::string_view, 7> PENDING = {"",
                                                     overlay::NEEDS_LIVE_STATE,
                                                     overlay::NEEDS_RUNE,
                                                     overlay::MARKER_REMAINING_MANA,
                                                     overlay::MARKER_SOURCE_ATTACK,
                                                     overlay::MARKER_TARGET_TRIBE,
                                                     overlay::MARKER_TARGET_COST_PLUS_ONE};

template <class Words>
bool one_of(std::string_view word, const Words& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Every word is one of the vocabulary's, in its order, none twice.
template <class Words>
bool in_order(const std::vector<std::string>& found, const Words& words) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto at = static_cast<std::size_t>(std::find(words.begin(), words.end(), found[i]) - words.begin());
        if (at == words.size() || (i > 0 && at <= last)) return false;
        last = at;
    }
    return true;
}

std::vector<std::string_view> keyword_tags() {
    std::vector<std::string_view> tags;
    for (const overlay::KeywordPhrase& keyword : overlay::KEYWORDS) tags.push_back(keyword.tag);
    return tags;
}

void check_rule(const overlay::Rule& rule) {
    static const std::vector<std::string_view> tags = keyword_tags();
    require(in_order(rule.types, TYPES), "types come from the type words in order");
    require(in_order(rule.tribes, overlay::TRIBES), "tribes come from TRIBES in order");
    require(in_order(rule.schools, overlay::SCHOOLS), "schools come from SCHOOLS in order");
    require(rule.schools.empty() || std::find(rule.types.begin(), rule.types.end(), "SPELL") != rule.types.end(),
            "schools only come with spells");
    require(in_order(rule.keywords, tags), "keywords come from KEYWORDS in order");
    require(in_order(rule.classes, overlay::CLASSES), "classes come from CLASSES in order");
    require(in_order(rule.runes, RUNES), "runes come from the rune words in order");
    require(one_of(rule.scope, SCOPES) && one_of(rule.source, SOURCES) && one_of(rule.period, PERIODS),
            "scope, source and period are the grammar's words");
    require(one_of(rule.pending, PENDING), "a pending text is a sentence or a marker");
    require(rule.rarity.empty() || rule.rarity == "LEGENDARY", "rarity is legendary or none");
    require(!rule.opponent || rule.source == "hand" || rule.source == "deck" || rule.source == "plays",
            "only zones and plays are the opponent's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The grammar's cost grows steeply with a text's length (a 500-byte text of
    // many clauses takes about a second here), so inputs are read only up to
    // a little past the longest rules text of the real card lists (373 bytes).
    constexpr std::size_t LONGEST_TEXT = 400;
    const std::string_view text = lorvane::fuzz::as_text(data, std::min(size, LONGEST_TEXT));
    const bool may = overlay::may_name_discover(text);
    require(may == overlay::may_name_discover_portable(text), "both filters agree");
    // Only a text the filter turns away needs its plain form read.
    if (!may) {
        require(lorvane::lower_case(overlay::plain_text(text)).find("discover") == std::string::npos,
                "a text that holds discover passes the filter");
    }
    const overlay::Rules rules = overlay::compile_rules(text);
    require(rules != nullptr, "rules are always given");
    for (std::size_t i = 0; i < rules->size(); ++i) {
        check_rule((*rules)[i]);
        for (std::size_t j = 0; j < i; ++j) require(!((*rules)[j] == (*rules)[i]), "no rule repeats");
    }
    // A fresh cache compiles the text again (splits included) to equal rules.
    if (std::hash<std::string_view>{}(text) % 4 != 0) return 0;
    overlay::RuleCache fresh(8);
    const overlay::Rules again = fresh.compile(text);
    require(*again == *rules, "the cached rules equal a fresh compilation");
    return 0;
}
