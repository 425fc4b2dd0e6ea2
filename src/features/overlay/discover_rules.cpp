#include "features/overlay/discover_rules.h"

#include <re2/re2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LORVANE_RULE_FILTER_WIDE 1
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "base/case_fold.h"
#include "base/utf8.h"
#include "features/overlay/card_text.h"

namespace lorvane::overlay {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;
// Split clauses compile through the cache again; a text that keeps producing
// mixed parts stops splitting past this depth. The deepest level the current
// compilation reached (past MAX_SPLIT_DEPTH when it stopped a split) tells
// the cache how many levels a text's rules needed.
constexpr int MAX_SPLIT_DEPTH = 8;
thread_local int split_depth = 0;
thread_local int split_deepest = 0;

// The texts the current outermost compilation has compiled, by text and split
// level, with the levels each needed below its own. A text's rules at a level
// are the same wherever it comes up, and split parts come up again and again:
// a clause whose common source holds split points hands every part the same
// source, which splits again into the same parts on every branch. Compiled
// once per level, such a text costs its parts times the depth limit instead
// of its parts to the power of the depth limit (a fuzz finding: a card text
// of 139 bytes took seconds). Only for one compilation on one thread, so
// that it never keeps anything the cache would not. A part is looked up by
// its text's bytes without a copy, with one slot per level.
struct SplitPartCompiled {
    Rules rules;
    int height = 0;
};
struct SplitPartLevels {
    std::array<SplitPartCompiled, MAX_SPLIT_DEPTH + 1> at;  // rules set: compiled at that level
};
struct SplitPartHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
// A split clause's part: the text it compiles as and, once this compilation
// has compiled it, its levels, so that a part met again is looked up without
// hashing its text.
struct SplitPart {
    std::string text;
    SplitPartLevels* levels = nullptr;
};
// A split clause's parts, in order and without repeats: a clause splits into
// the same parts at every level above the limit, so its grammar runs once per
// compilation, not once per level.
using SplitClauseParts = std::vector<SplitPart>;

class SplitPartMemo {
public:
    std::unordered_map<std::string, SplitPartLevels, SplitPartHash, std::equal_to<>> parts;  // nodes never move
    std::unordered_map<std::string, SplitClauseParts, SplitPartHash, std::equal_to<>> clauses;

    // One number per distinct rule of this compilation.
    [[nodiscard]] std::uint32_t id_of(const Rule& rule) {
        return numbers_.try_emplace(rule, static_cast<std::uint32_t>(numbers_.size())).first->second;
    }
    // The numbers of a result's rules, worked out once per result.
    [[nodiscard]] const std::vector<std::uint32_t>& ids_of(const Rules& rules) {
        auto [known, added] = results_.try_emplace(rules.get());
        if (added) {
            known->second.rules = rules;
            known->second.ids.reserve(rules->size());
            for (const Rule& rule : *rules) known->second.ids.push_back(id_of(rule));
        }
        return known->second.ids;
    }

private:
    struct Numbered {
        Rules rules;  // held, so that no other result takes its address
        std::vector<std::uint32_t> ids;
    };
    std::unordered_map<Rule, std::uint32_t, RuleHash> numbers_;
    std::unordered_map<const std::vector<Rule>*, Numbered> results_;
};
// Set by the outermost compilation for all it compiles below it.
thread_local SplitPartMemo* split_part_memo = nullptr;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != NPOS; }

bool contains_word_or_plural(std::string_view text, std::string_view word) {
    return contains_whole(text, word) || contains_whole(text, std::string(word) + "s");
}

// The earliest whole-phrase match of any of the phrases, else npos.
std::size_t first_whole(std::string_view text, std::initializer_list<std::string_view> phrases) {
    std::size_t best = NPOS;
    for (const std::string_view phrase : phrases) best = std::min(best, find_whole(text, phrase));
    return best;
}

std::string_view trim_blanks_right(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool ends_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size() || text.substr(text.size() - word.size()) != word) return false;
    const std::size_t at = text.size() - word.size();
    return find_whole(text, word, at) == at;
}

// The occurrence of "Discover" follows "you" or a quest label.
bool skipped_occurrence(std::string_view before) {
    before = trim_blanks_right(before);
    if (ends_with_word(before, "you")) return true;
    if (before.empty() || before.back() != ':') return false;
    before.remove_suffix(1);
    return ends_with_word(before, "quest") || ends_with_word(before, "questline");
}

std::optional<std::int64_t> number(std::string_view digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool search(const RE2& pattern, std::string_view text) { return RE2::PartialMatch(text, pattern); }


// Never destroyed: a worker may still match a card text while the process
// ends through exit().
#define LORVANE_PATTERN(name, source)                       \
    const RE2& name() {                                     \
        static const RE2& compiled = *new RE2(source);      \
        return compiled;                                    \
    }

LORVANE_PATTERN(and_cast_prefix, R"(^ *and +(?:cast|summon) +)")
LORVANE_PATTERN(split_points, R"(, *(?:or +)?| +or +)")
LORVANE_PATTERN(zone_source, R"((?:your|the|enemy|opponent.s) +(?:hand|deck))")
LORVANE_PATTERN(played_this_game, R"((?:played|cast).*this game)")
LORVANE_PATTERN(from_any_class, R"(from (?:any|all) class)")
LORVANE_PATTERN(any_kind_after, R"(^ +(?:legendary +)?(?:minion|spell|weapon|demon|elemental))")
LORVANE_PATTERN(opponent_class, R"(opponent.s class)")
LORVANE_PATTERN(exact_cost, "\\(?([0-9]+)\\)? *(?:-|\u2013) *cost")
LORVANE_PATTERN(three_costs, "([0-9]+), *([0-9]+),? *and *([0-9]+) *(?:-|\u2013)cost")
LORVANE_PATTERN(cost_bound, R"(costs? *\(?([0-9]+)\)? *(or less|or lower|or more|or higher)?)")
LORVANE_PATTERN(same_kind, R"(same (?:cost|rarity|minion type))")
LORVANE_PATTERN(cost_more, R"(costs? *\([0-9]+\) *more)")
LORVANE_PATTERN(havent, R"(haven.t)")
LORVANE_PATTERN(isnt_in_deck, R"(isn.t in their deck)")
LORVANE_PATTERN(cost_one_more, R"(costs? *\(1\) *more)")

#undef LORVANE_PATTERN

// The common source of a split clause: "from another …" (or any, your, the,
// a different) to the end.
std::string_view common_source(std::string_view clause) {
    for (std::size_t at = find_whole(clause, "from"); at != NPOS; at = find_whole(clause, "from", at + 1)) {
        if (at + 4 >= clause.size() || clause[at + 4] != ' ') continue;
        const std::string_view rest = clause.substr(at + 5);
        for (const std::string_view word : {"another", "any", "your", "the", "a different"}) {
            if (find_whole(rest, word) == 0) return clause.substr(at);
        }
    }
    return {};
}

std::vector<std::string> split_parts(std::string clause) {
    RE2::GlobalReplace(&clause, split_points(), "\x01");
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t cut = clause.find('\x01', at);
        parts.push_back(clause.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
        if (cut == std::string::npos) break;
        at = cut + 1;
    }
    return parts;
}

void add_unique(std::vector<Rule>& rules, Rule rule) {
    if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(std::move(rule));
}

// The rules of a clause's parts merged into `out` in order without repeats,
// as add_unique gives them rule by rule: a result met before in the clause is
// skipped whole, and past a few rules a rule is told from the others by its
// number instead of by comparing it with each.
class RuleUnion {
public:
    RuleUnion(std::vector<Rule>& out, SplitPartMemo& memo) : out_(out), memo_(memo) {}

    void add(const Rules& rules) {
        if (std::find(merged_.begin(), merged_.end(), rules) != merged_.end()) return;
        merged_.push_back(rules);
        if (!numbered_ && out_.size() + rules->size() <= LINEAR) {
            for (const Rule& rule : *rules) add_unique(out_, rule);
            return;
        }
        if (!numbered_) {
            for (const Rule& rule : out_) (void)mark(memo_.id_of(rule));
            numbered_ = true;
        }
        const std::vector<std::uint32_t>& ids = memo_.ids_of(rules);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (mark(ids[k])) out_.push_back((*rules)[k]);
        }
    }

private:
    static constexpr std::size_t LINEAR = 16;

    // True when the number was not marked before.
    bool mark(std::uint32_t id) {
        if (id >= present_.size()) present_.resize(std::max<std::size_t>(id + 1, present_.size() * 2));
        if (present_[id]) return false;
        present_[id] = true;
        return true;
    }

    std::vector<Rule>& out_;
    SplitPartMemo& memo_;
    std::vector<Rules> merged_;
    bool numbered_ = false;
    std::vector<bool> present_;
};

// Each part of a split clause one level down, merged into `out`.
void compile_split_parts(SplitClauseParts& parts, RuleCache& cache, std::vector<Rule>& out) {
    SplitPartMemo& memo = *split_part_memo;
    RuleUnion merged(out, memo);
    for (SplitPart& part : parts) {
        ++split_depth;
        const int depth = split_depth;
        split_deepest = std::max(split_deepest, depth);
        // What the cache would answer first for a part compiled at this level.
        if (part.levels != nullptr && part.levels->at[static_cast<std::size_t>(depth)].rules) {
            const SplitPartCompiled& known = part.levels->at[static_cast<std::size_t>(depth)];
            split_deepest = std::max(split_deepest, depth + known.height);
            --split_depth;
            merged.add(known.rules);
            continue;
        }
        const Rules rules = cache.compile(part.text);
        --split_depth;
        if (part.levels == nullptr) {
            if (const auto met = memo.parts.find(part.text); met != memo.parts.end()) part.levels = &met->second;
        }
        merged.add(rules);
    }
}

// One occurrence's clause, lower-cased; appends its rules. Runs inside a
// compilation, which holds split_part_memo.
void compile_clause(std::string clause, RuleCache& cache, std::vector<Rule>& out) {
    RE2::Replace(&clause, and_cast_prefix(), " ");

    const std::size_t cut = std::min(
        first_whole(clause, {"to teach", "to summon", "to draw", "to gain", "to put", "to keep", "to give", "to cast"}),
        find_whole(clause, "with a dark gift"));
    if (cut != NPOS) clause.erase(cut);

    // Only a clause that splits is kept, and only above the limit are its
    // parts what it compiles to.
    if (split_depth < MAX_SPLIT_DEPTH) {
        if (const auto met = split_part_memo->clauses.find(clause); met != split_part_memo->clauses.end()) {
            compile_split_parts(met->second, cache, out);
            return;
        }
    }

    std::string_view type_clause = clause;
    if (const std::size_t at =
            first_whole(clause, {"equal to", "same cost", "same rarity", "and give", "and gain", "and deal",
                                 "and summon", "and cast", "and add", "and put", "and shuffle"});
        at != NPOS) {
        type_clause = type_clause.substr(0, at);
    }

    Rule rule;
    for (const std::string_view type : {"minion", "spell", "weapon", "location", "hero"}) {
        if (contains_word_or_plural(type_clause, type)) rule.types.push_back(upper_case(type));
    }
    for (const std::string_view tribe : TRIBES) {
        if (contains_word_or_plural(clause, lower_case(tribe))) rule.tribes.emplace_back(tribe);
    }
    const auto has_type = [&](std::string_view type) {
        return std::find(rule.types.begin(), rule.types.end(), type) != rule.types.end();
    };
    if (has_type("SPELL")) {
        for (const std::string_view school : SCHOOLS) {
            if (contains_whole(clause, lower_case(school))) rule.schools.emplace_back(school);
        }
    }
    for (const KeywordPhrase& keyword : KEYWORDS) {
        if (contains_whole(clause, keyword.phrase)) rule.keywords.emplace_back(keyword.tag);
    }
    const bool secret = std::find(rule.keywords.begin(), rule.keywords.end(), "SECRET") != rule.keywords.end();

    const bool mixed = rule.types.size() > 1 || (has_type("WEAPON") && (!rule.tribes.empty() || secret)) ||
                       (has_type("MINION") && secret);
    const bool splits = mixed && (contains(clause, ",") || contains_whole(clause, "or")) &&
                        !contains(clause, "or less") && !contains(clause, "or more") && !contains(clause, "or lower") &&
                        !contains(clause, "or higher");
    if (splits && split_depth >= MAX_SPLIT_DEPTH) split_deepest = MAX_SPLIT_DEPTH + 1;
    if (splits && split_depth < MAX_SPLIT_DEPTH) {
        const std::string_view source = common_source(clause);
        // A part that comes up again in the same clause compiles at the same
        // level to the same rules: it is compiled once.
        std::vector<std::string> parts = split_parts(clause);
        SplitClauseParts texts;
        texts.reserve(parts.size());
        for (std::string& part : parts) {
            if (!source.empty() && !contains(part, "from ")) {
                part += ' ';
                part += source;
            }
            std::string text = "Discover " + part + ".";
            const auto same = [&text](const SplitPart& known) { return known.text == text; };
            if (std::find_if(texts.begin(), texts.end(), same) == texts.end()) texts.push_back(SplitPart{std::move(text)});
        }
        compile_split_parts(split_part_memo->clauses.try_emplace(clause, std::move(texts)).first->second, cache, out);
        return;
    }

    if (rule.types.empty()) {
        if (!rule.tribes.empty()) {
            rule.types.emplace_back("MINION");
        } else if (secret) {
            rule.types.emplace_back("SPELL");
        }
    }
    if (rule.types.empty() && rule.tribes.empty() && rule.keywords.empty() && !contains_whole(clause, "card") &&
        !contains_whole(clause, "cards")) {
        return;
    }
    for (const std::string_view word : {"upgraded", "improved", "powerful", "perfect", "amazing"}) {
        if (contains(clause, word)) return;
    }

    if (search(zone_source(), clause) && !contains(clause, "didn't start") && !contains(clause, "isn't in their deck")) {
        rule.source = contains_whole(clause, "hand") ? "hand" : "deck";
        rule.opponent = contains(clause, "opponent") || contains(clause, "enemy");
    } else if (contains(clause, "died") || contains(clause, "resurrect")) {
        rule.source = "deaths";
    } else if (search(played_this_game(), clause)) {
        rule.source = "plays";
        rule.opponent = contains(clause, "opponent");
    }

    const auto any_kind = [&] {
        for (std::size_t at = find_whole(clause, "any"); at != NPOS; at = find_whole(clause, "any", at + 1)) {
            if (RE2::PartialMatch(std::string_view(clause).substr(at + 3), any_kind_after())) return true;
        }
        return false;
    };
    if (contains(clause, "another class") || contains(clause, "different class")) {
        rule.scope = "other";
    } else if (search(from_any_class(), clause) || any_kind()) {
        rule.scope = "any";
    } else if (search(opponent_class(), clause)) {
        rule.scope = "opponent";
    } else if (contains(clause, "your class") || [&] {
                   for (std::size_t at = clause.find("class card"); at != NPOS; at = clause.find("class card", at + 1)) {
                       if (at == 0 || !is_word_character(utf8::decode_before(clause, at).code_point)) return true;
                   }
                   return false;
               }()) {
        rule.scope = "class";
    }

    for (const std::string_view key : CLASSES) {
        const std::string spoken = key == "DEATHKNIGHT"   ? std::string("death knight")
                                   : key == "DEMONHUNTER" ? std::string("demon hunter")
                                                          : lower_case(key);
        if (contains_whole(clause, spoken)) rule.classes.emplace_back(key);
    }

    {
        re2::StringPiece one;
        re2::StringPiece a, b, c;
        if (RE2::PartialMatch(clause, three_costs(), &a, &b, &c)) {
            for (const re2::StringPiece digits : {a, b, c}) {
                if (const auto n = number(std::string_view(digits.data(), digits.size()))) rule.costs.push_back(*n);
            }
        } else if (RE2::PartialMatch(clause, exact_cost(), &one)) {
            if (const auto n = number(std::string_view(one.data(), one.size()))) rule.costs.push_back(*n);
        }
        re2::StringPiece comparison;
        if (RE2::PartialMatch(clause, cost_bound(), &one, &comparison)) {
            if (const auto n = number(std::string_view(one.data(), one.size()))) {
                if (comparison == "or less" || comparison == "or lower") {
                    rule.maximum = n;
                } else if (comparison == "or more" || comparison == "or higher") {
                    rule.minimum = n;
                } else {
                    rule.costs = {*n};
                }
            }
        }
    }

    if (contains(clause, "from the past")) {
        rule.period = "past";
    } else if (contains(clause, "newest expansion")) {
        rule.period = "newest";
    }

    if (contains(clause, "equal") || search(same_kind(), clause) || search(cost_more(), clause) ||
        contains(clause, "those costs") || contains(clause, "that rune") || search(havent(), clause) ||
        search(isnt_in_deck(), clause) || contains(clause, "amount overhealed")) {
        rule.pending = NEEDS_LIVE_STATE;
    }
    if (contains(clause, "rune")) {
        for (const std::string_view rune : {"blood", "frost", "unholy"}) {
            if (contains_whole(clause, rune)) rule.runes.emplace_back(rune);
        }
        if (rule.runes.empty()) rule.pending = NEEDS_RUNE;
    }
    rule.unplayed_school = contains(clause, "haven't cast") && contains(clause, "school");
    rule.unplayed_tribe = contains(clause, "haven't played") && contains(clause, "type");
    if (rule.unplayed_school || rule.unplayed_tribe) rule.pending.clear();
    // A school not cast yet is picked from the catalog, which is no one's: the
    // opponent's side belongs only to zones and plays.
    if (rule.unplayed_school) {
        rule.source = "catalog";
        rule.opponent = false;
    }

    if (contains(clause, "equal to your remaining mana crystals")) {
        rule.pending = MARKER_REMAINING_MANA;
    } else if (contains(clause, "equal to this minion's attack")) {
        rule.pending = MARKER_SOURCE_ATTACK;
    } else if (contains(clause, "same minion type")) {
        rule.pending = MARKER_TARGET_TRIBE;
    } else if (search(cost_one_more(), clause)) {
        rule.pending = MARKER_TARGET_COST_PLUS_ONE;
    }

    if (contains(clause, "hero power")) return;

    if (contains(clause, "legendary")) rule.rarity = "LEGENDARY";
    rule.odd_attack = contains(clause, "odd-attack");
    rule.dual_class = contains(clause, "dual class");
    rule.not_starting = contains(clause, "didn't start in your deck");
    rule.exclude_source = first_whole(clause, {"another card", "another spell", "another minion", "different card",
                                               "different spell", "different minion"}) != NPOS;
    add_unique(out, std::move(rule));
}

std::vector<Rule> compile_text(std::string_view raw, RuleCache& cache) {
    const std::string text = lower_case(plain_text(raw));
    std::vector<Rule> rules;
    constexpr std::string_view WORD = "discover";
    for (std::size_t at = find_whole(text, WORD); at != NPOS; at = find_whole(text, WORD, at + WORD.size())) {
        if (skipped_occurrence(std::string_view(text).substr(0, at))) continue;
        std::string_view clause = std::string_view(text).substr(at + WORD.size());
        clause = clause.substr(0, clause.find('.'));
        clause = clause.substr(0, clause.find(';'));
        compile_clause(std::string(clause), cache, rules);
    }
    return rules;
}

__extension__ typedef unsigned __int128 RuleCacheWide;

std::uint64_t rule_cache_mix(std::uint64_t a, std::uint64_t b) noexcept {
    const RuleCacheWide product = static_cast<RuleCacheWide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The cache's text hash: thirty-two bytes per step in two independent
// multiply-fold lanes, so a lookup of a whole card text costs a few
// nanoseconds.
std::size_t rule_cache_hash(std::string_view text) noexcept {
    constexpr std::uint64_t K0 = 0x9e3779b97f4a7c15ULL;
    constexpr std::uint64_t K1 = 0xbf58476d1ce4e5b9ULL;
    constexpr std::uint64_t K2 = 0x94d049bb133111ebULL;
    constexpr std::uint64_t K3 = 0xd6e8feb86659fd93ULL;
    const char* at = text.data();
    std::size_t left = text.size();
    const auto word = [](const char* bytes) noexcept {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    };
    std::uint64_t first = rule_cache_mix(text.size() ^ K0, K1);
    std::uint64_t second = rule_cache_mix(text.size() ^ K2, K3);
    for (; left >= 32; at += 32, left -= 32) {
        first = rule_cache_mix(word(at) ^ first ^ K0, word(at + 8) ^ K1);
        second = rule_cache_mix(word(at + 16) ^ second ^ K2, word(at + 24) ^ K3);
    }
    if (left >= 16) {
        first = rule_cache_mix(word(at) ^ first ^ K0, word(at + 8) ^ K1);
        at += 16;
        left -= 16;
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (text.size() >= 16) {
        // The last sixteen bytes in two loads that end at the text's end
        // (some of them, or all, already mixed in): no copy of a varying
        // size, no branch on the remainder.
        a = word(text.data() + text.size() - 16);
        b = word(text.data() + text.size() - 8);
    } else {
        if (left > 0) std::memcpy(&a, at, std::min<std::size_t>(left, 8));
        if (left > 8) std::memcpy(&b, at + 8, left - 8);
    }
    return rule_cache_mix(a ^ first ^ K2, b ^ second ^ K1 ^ left);
}

// Whether any byte of the word equals `byte` (exact for "any").
bool word_has_byte(std::uint64_t word, unsigned char byte) noexcept {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const std::uint64_t x = word ^ (ONES * byte);
    return ((x - ONES) & ~x & HIGHS) != 0;
}

// Whether the "v" or "V" at `v` can be the v of a "discover" of the plain
// text: "disco" before it and "er" after it, case aside, skipping what the
// plain text drops. A tag that closes just before a letter is skipped
// exactly as the plain text drops it (from the first "<" after the previous
// ">"); "[", "]" and "x" are skipped wherever they stand (a superset of the
// "[x]" marks); an opening "<" or any byte beyond ASCII near the v answers
// true, as nothing is decided there.
bool discover_around(std::string_view raw, std::size_t v) noexcept {
    constexpr std::string_view BEFORE = "ocsid";  // "disco" read backwards
    constexpr std::string_view AFTER = "er";
    const auto skipped = [](char c) { return c == '[' || c == ']' || c == 'x'; };
    std::size_t at = v;
    for (std::size_t matched = 0; matched < BEFORE.size();) {
        if (at == 0) return false;
        const char c = raw[--at];
        if (static_cast<unsigned char>(c) >= 0x80 || c == '<') return true;
        if (skipped(c)) continue;
        if (c == '>') {
            std::size_t open = NPOS;
            for (std::size_t back = at; back > 0 && raw[back - 1] != '>';) {
                if (raw[--back] == '<') open = back;
            }
            if (open == NPOS) return false;  // a ">" of the text itself
            at = open;
            continue;
        }
        if ((c | 0x20) != BEFORE[matched]) return false;
        ++matched;
    }
    at = v + 1;
    for (std::size_t matched = 0; matched < AFTER.size();) {
        if (at >= raw.size()) return false;
        const char c = raw[at++];
        if (static_cast<unsigned char>(c) >= 0x80 || c == '<') return true;
        if (skipped(c)) continue;
        if ((c | 0x20) != AFTER[matched]) return false;
        ++matched;
    }
    return true;
}

// A text byte that may begin a Discover: a character reference, or a v.
bool discover_byte(std::string_view raw, std::size_t at) noexcept {
    const char c = raw[at];
    if (c == '&') return true;
    return (c | 0x20) == 'v' && discover_around(raw, at);
}

std::size_t combine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t RuleHash::operator()(const Rule& rule) const noexcept {
    std::size_t seed = 0;
    const std::hash<std::string> text;
    const auto list = [&](const std::vector<std::string>& items) {
        seed = combine(seed, items.size());
        for (const std::string& item : items) seed = combine(seed, text(item));
    };
    list(rule.types);
    list(rule.tribes);
    list(rule.schools);
    list(rule.keywords);
    list(rule.classes);
    seed = combine(seed, text(rule.scope));
    seed = combine(seed, text(rule.source));
    seed = combine(seed, rule.opponent);
    for (const auto& bound : {rule.minimum, rule.maximum}) {
        seed = combine(seed, bound ? std::hash<std::int64_t>{}(*bound) + 1 : 0);
    }
    for (const std::int64_t cost : rule.costs) seed = combine(seed, std::hash<std::int64_t>{}(cost));
    seed = combine(seed, text(rule.rarity));
    seed = combine(seed, text(rule.period));
    seed = combine(seed, rule.odd_attack);
    seed = combine(seed, rule.dual_class);
    seed = combine(seed, rule.not_starting);
    seed = combine(seed, text(rule.pending));
    list(rule.runes);
    seed = combine(seed, rule.unplayed_school);
    seed = combine(seed, rule.unplayed_tribe);
    seed = combine(seed, rule.exclude_source);
    return seed;
}

#if defined(LORVANE_RULE_FILTER_WIDE)
namespace {

// Byte classes of the 64-byte filter below, by the low seven bits of a byte;
// a byte beyond ASCII also gets RULE_FILTER_WIDE from its own top bit.
constexpr unsigned char RULE_FILTER_V = 1;          // "v", "V"
constexpr unsigned char RULE_FILTER_REFERENCE = 2;  // "&"
constexpr unsigned char RULE_FILTER_BEFORE = 4;     // may stand right before the v of a "discover", other than "o"
constexpr unsigned char RULE_FILTER_TWO_BEFORE = 8;  // may stand two before it, after an "o"
constexpr unsigned char RULE_FILTER_WIDE = 0x80;    // beyond ASCII: both of the above

constexpr std::array<unsigned char, 128> rule_filter_classes() {
    std::array<unsigned char, 128> classes{};
    // What discover_around skips ("[", "]", "x"), gives up at ("<") or jumps
    // back over (">").
    for (const char c : {'[', ']', 'x', '<', '>'}) {
        classes[static_cast<unsigned char>(c)] = RULE_FILTER_BEFORE | RULE_FILTER_TWO_BEFORE;
    }
    classes['c'] = classes['C'] = RULE_FILTER_TWO_BEFORE;
    classes['v'] = classes['V'] = RULE_FILTER_V;
    classes['&'] = RULE_FILTER_REFERENCE;
    return classes;
}
alignas(64) constexpr std::array<unsigned char, 128> RULE_FILTER_CLASSES = rule_filter_classes();

// Byte j of a permutation of two blocks (the previous one, then this one)
// picks byte j - by of this block, the previous block's last bytes for j < by.
constexpr std::array<unsigned char, 64> rule_filter_shift(int by) {
    std::array<unsigned char, 64> picks{};
    for (int j = 0; j < 64; ++j) picks[static_cast<std::size_t>(j)] = static_cast<unsigned char>(64 + j - by);
    return picks;
}
alignas(64) constexpr std::array<unsigned char, 64> RULE_FILTER_SHIFT_ONE = rule_filter_shift(1);
alignas(64) constexpr std::array<unsigned char, 64> RULE_FILTER_SHIFT_TWO = rule_filter_shift(2);

struct RuleFilterTables {
    __m512i low;
    __m512i high;
    __m512i shift_one;
    __m512i shift_two;
};

#define LORVANE_RULE_FILTER_TARGET gnu::target("avx512f,avx512bw,avx512vbmi,bmi2")

[[LORVANE_RULE_FILTER_TARGET, gnu::always_inline]] inline RuleFilterTables rule_filter_tables() noexcept {
    return {_mm512_load_si512(RULE_FILTER_CLASSES.data()), _mm512_load_si512(RULE_FILTER_CLASSES.data() + 64),
            _mm512_load_si512(RULE_FILTER_SHIFT_ONE.data()), _mm512_load_si512(RULE_FILTER_SHIFT_TWO.data())};
}

// A byte repeated over a whole vector.
constexpr std::array<unsigned char, 64> rule_filter_splat(unsigned char byte) {
    std::array<unsigned char, 64> bytes{};
    bytes.fill(byte);
    return bytes;
}
alignas(64) constexpr std::array<unsigned char, 64> RULE_FILTER_WIDE_BITS = rule_filter_splat(RULE_FILTER_WIDE);
alignas(64) constexpr std::array<unsigned char, 64> RULE_FILTER_AROUND_BITS =
    rule_filter_splat(RULE_FILTER_BEFORE | RULE_FILTER_TWO_BEFORE | RULE_FILTER_WIDE);
alignas(64) constexpr std::array<unsigned char, 64> RULE_FILTER_V_BITS = rule_filter_splat(RULE_FILTER_V);
alignas(64) constexpr std::array<unsigned char, 64> RULE_FILTER_REFERENCE_BITS = rule_filter_splat(RULE_FILTER_REFERENCE);

// One block of up to 64 bytes: `classes` becomes the classes of its bytes
// (zero past the text: those bytes are masked off and never read), and the
// answer is non-zero at every candidate: every "&", and every v with a byte
// of the "before" or "two before" class one or two bytes before it
// (`previous` holds the classes of the block before, zero for the first;
// a "c" right before a v is a candidate too, harmlessly). Every v at which
// discover_around answers true is one: the byte before it
// is "o" or one that discover_around skips or stops at, and before such an
// "o" stands "c" or such a byte. No branch depends on the bytes.
[[LORVANE_RULE_FILTER_TARGET, gnu::always_inline]] inline __m512i rule_filter_block(
    const char* bytes, std::size_t left, __m512i previous, __m512i& classes, const RuleFilterTables& tables) noexcept {
    const __mmask64 present = _bzhi_u64(~0ULL, static_cast<unsigned>(std::min<std::size_t>(left, 64)));
    const __m512i chunk = _mm512_maskz_loadu_epi8(present, bytes);
    // Ternary logic 0xF8: a | (b & c); 0xA8: c & (a | b); 0xE0: a & (b | c).
    classes = _mm512_ternarylogic_epi32(_mm512_permutex2var_epi8(tables.low, chunk, tables.high), chunk,
                                        _mm512_load_si512(RULE_FILTER_WIDE_BITS.data()), 0xF8);
    const __m512i one_before = _mm512_permutex2var_epi8(previous, tables.shift_one, classes);
    const __m512i two_before = _mm512_permutex2var_epi8(previous, tables.shift_two, classes);
    const __m512i around =
        _mm512_ternarylogic_epi32(one_before, two_before, _mm512_load_si512(RULE_FILTER_AROUND_BITS.data()), 0xA8);
    // 1 where anything stands around, in the place of RULE_FILTER_V.
    const __m512i any_around = _mm512_min_epu8(around, _mm512_load_si512(RULE_FILTER_V_BITS.data()));
    return _mm512_ternarylogic_epi32(classes, any_around, _mm512_load_si512(RULE_FILTER_REFERENCE_BITS.data()), 0xE0);
}

// The eight bytes of "discover" as one little-endian word.
constexpr std::uint64_t RULE_FILTER_DISCOVER = [] {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k) word |= std::uint64_t{static_cast<unsigned char>("discover"[k])} << (8 * k);
    return word;
}();

// The exact answer at the candidates of `bits` (bit k: byte base + k).
[[gnu::noinline]] bool rule_filter_confirm(std::string_view raw, std::size_t base, std::uint64_t bits) noexcept {
    for (; bits != 0; bits &= bits - 1) {
        const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(bits));
        // The word spelled out around its v, in any case (every byte of it a
        // letter, so setting 0x20 only lower-cases): what discover_around
        // would accept, without its byte-by-byte walk.
        if (at >= 5 && at + 3 <= raw.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, raw.data() + at - 5, sizeof word);
            if ((word | 0x2020202020202020ULL) == RULE_FILTER_DISCOVER) return true;
        }
        // A byte beyond ASCII may be a candidate by its low seven bits alone.
        const char c = raw[at];
        if (c == '&' || ((c | 0x20) == 'v' && discover_around(raw, at))) return true;
    }
    return false;
}

[[LORVANE_RULE_FILTER_TARGET, gnu::always_inline]] inline std::uint64_t rule_filter_bits(__m512i found) noexcept {
    return _mm512_test_epi8_mask(found, found);
}

// may_name_discover sixty-four bytes at a time past the first 128 bytes: the
// texts longer than that (about one in a hundred).
[[LORVANE_RULE_FILTER_TARGET, gnu::noinline]] bool may_name_discover_wide_long(std::string_view raw) noexcept {
    const RuleFilterTables tables = rule_filter_tables();
    __m512i previous = _mm512_setzero_si512();
    for (std::size_t at = 0; at < raw.size(); at += 64) {
        __m512i classes;
        const __m512i found = rule_filter_block(raw.data() + at, raw.size() - at, previous, classes, tables);
        const std::uint64_t bits = rule_filter_bits(found);
        if (bits != 0 && rule_filter_confirm(raw, at, bits)) return true;
        previous = classes;
    }
    return false;
}

// may_name_discover sixty-four bytes at a time: up to 128 bytes (nearly
// every card text) in two blocks without a loop or a branch on the length;
// only candidates, rare in real texts, are looked at one by one.
[[LORVANE_RULE_FILTER_TARGET]] bool may_name_discover_wide(std::string_view raw) noexcept {
    const std::size_t size = raw.size();
    if (size > 128) [[unlikely]] return may_name_discover_wide_long(raw);
    const RuleFilterTables tables = rule_filter_tables();
    __m512i first_classes;
    __m512i second_classes;
    const __m512i first = rule_filter_block(raw.data(), size, _mm512_setzero_si512(), first_classes, tables);
    // Up to 64 bytes, the second block is all masked off: nothing is read.
    const __m512i second = rule_filter_block(raw.data() + std::min<std::size_t>(size, 64), size > 64 ? size - 64 : 0,
                                             first_classes, second_classes, tables);
    if (_mm512_test_epi8_mask(_mm512_or_si512(first, second), _mm512_or_si512(first, second)) == 0) [[likely]] {
        return false;
    }
    return rule_filter_confirm(raw, 0, rule_filter_bits(first)) || rule_filter_confirm(raw, 64, rule_filter_bits(second));
}

#undef LORVANE_RULE_FILTER_TARGET

bool rule_filter_detect_wide() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}

// Settled before main; false (the portable filter, same answers) for a call
// from another file's start-up code that runs first.
const bool rule_filter_wide = rule_filter_detect_wide();

}  // namespace
#endif

bool may_name_discover(std::string_view raw) noexcept {
#if defined(LORVANE_RULE_FILTER_WIDE)
    if (rule_filter_wide) return may_name_discover_wide(raw);
#endif
    return may_name_discover_portable(raw);
}

bool may_name_discover_portable(std::string_view raw) noexcept {
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a mask of the bytes that are "&", "v" or "V".
    const auto marks = [](const char* bytes) noexcept {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i folded = _mm_or_si128(chunk, _mm_set1_epi8(0x20));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('v')),
                                          _mm_cmpeq_epi8(chunk, _mm_set1_epi8('&')));
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    };
    const auto any_marked = [&](std::size_t base, unsigned mask) noexcept {
        for (; mask != 0; mask &= mask - 1) {
            if (discover_byte(raw, base + static_cast<std::size_t>(std::countr_zero(mask)))) return true;
        }
        return false;
    };
    constexpr std::size_t WIDTH = 16;
    if (raw.size() >= WIDTH) {
        for (; at + WIDTH <= raw.size(); at += WIDTH) {
            if (any_marked(at, marks(raw.data() + at))) return true;
        }
        if (at == raw.size()) return false;
        // The last bytes in one load that ends at the text's end, minus the
        // bytes already looked at.
        const std::size_t last = raw.size() - WIDTH;
        return any_marked(last, marks(raw.data() + last) >> (at - last) << (at - last));
    }
#endif
    // Eight bytes at a time past every word without a "&", "v" or "V".
    for (; at + 8 <= raw.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, raw.data() + at, sizeof word);
        if (!word_has_byte(word | 0x2020202020202020ULL, 'v') && !word_has_byte(word, '&')) continue;
        for (std::size_t k = at; k < at + 8; ++k) {
            if (discover_byte(raw, k)) return true;
        }
    }
    for (; at < raw.size(); ++at) {
        if (discover_byte(raw, at)) return true;
    }
    return false;
}

void RuleCache::EntryRelease::operator()(Entry* entry) const noexcept {
    entry->~Entry();
    ::operator delete(static_cast<void*>(entry));
}

RuleCache::EntryPtr RuleCache::make_entry(std::string_view text, std::size_t hash, Rules rules, std::uint64_t used,
                                          int height) {
    void* block = ::operator new(sizeof(Entry) + text.size());
    EntryPtr entry(new (block) Entry{std::move(rules), hash, used, text.size(), height});
    if (!text.empty()) std::memcpy(static_cast<char*>(block) + sizeof(Entry), text.data(), text.size());
    return entry;
}

RuleCache::Entry* RuleCache::find_locked(std::string_view raw, std::size_t hash) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at].entry; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.hash == hash && slot.entry->text() == raw) return slot.entry.get();
    }
    return nullptr;
}

void RuleCache::insert_slot_locked(EntryPtr entry) {
    if ((count_ + 1) * 2 > slots_.size()) {
        // Grow and re-place every entry, then the new one below.
        std::vector<Slot> grown(std::max<std::size_t>(64, slots_.size() * 2));
        const std::size_t mask = grown.size() - 1;
        for (Slot& slot : slots_) {
            if (!slot.entry) continue;
            std::size_t at = slot.hash & mask;
            while (grown[at].entry) at = (at + 1) & mask;
            grown[at] = std::move(slot);
        }
        slots_ = std::move(grown);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = entry->hash & mask;
    while (slots_[at].entry) at = (at + 1) & mask;
    slots_[at].hash = entry->hash;
    slots_[at].entry = std::move(entry);
    ++count_;
}

void RuleCache::erase_slot_locked(const Entry* entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = entry->hash & mask;
    while (slots_[hole].entry.get() != entry) hole = (hole + 1) & mask;
    slots_[hole].entry.reset();
    // Backward-shift deletion: pull later slots of the probe run into the
    // hole unless their home lies cyclically after the hole.
    for (std::size_t next = (hole + 1) & mask; slots_[next].entry; next = (next + 1) & mask) {
        const std::size_t home = slots_[next].hash & mask;
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        slots_[hole] = std::move(slots_[next]);
        hole = next;
    }
    --count_;
}

namespace {

// The heap order of RuleCache's eviction heap: the smallest stamp on top.
template <typename Aged>
bool rule_cache_later(const Aged& a, const Aged& b) noexcept {
    return a.used > b.used;
}

}  // namespace

void RuleCache::evict_locked() {
    while (true) {
        Aged& top = heap_.front();
        if (top.used == top.entry->used) break;
        // Used since it was pushed: its place is under its current stamp.
        top.used = top.entry->used;
        std::pop_heap(heap_.begin(), heap_.end(), rule_cache_later<Aged>);
        std::push_heap(heap_.begin(), heap_.end(), rule_cache_later<Aged>);
    }
    std::pop_heap(heap_.begin(), heap_.end(), rule_cache_later<Aged>);
    const Entry* oldest = heap_.back().entry;
    heap_.pop_back();
    erase_slot_locked(oldest);
}

constinit const std::vector<Rule> RuleCache::no_rules_;

Rules RuleCache::compile_named(std::string_view raw) {
    // A part this compilation has already compiled at this level is answered
    // first, without the cache's lock: a stored entry that fits gives equal
    // rules.
    const int depth = split_depth;
    const bool outermost = split_part_memo == nullptr;
    if (!outermost && depth <= MAX_SPLIT_DEPTH) {
        if (const auto met = split_part_memo->parts.find(raw); met != split_part_memo->parts.end()) {
            if (const SplitPartCompiled& known = met->second.at[static_cast<std::size_t>(depth)]; known.rules) {
                split_deepest = std::max(split_deepest, depth + known.height);
                return known.rules;
            }
        }
    }
    const std::size_t hash = rule_cache_hash(raw);
    // A stored text is taken only where its split levels still fit below
    // this level, as they fitted where it was compiled.
    const auto fits = [depth](const Entry& entry) { return depth + entry.height <= MAX_SPLIT_DEPTH; };
    {
        const std::lock_guard lock(mutex_);
        if (Entry* found = find_locked(raw, hash); found != nullptr && fits(*found)) {
            found->used = ++clock_;
            split_deepest = std::max(split_deepest, depth + found->height);
            return found->rules;
        }
    }
    SplitPartMemo own_memo;
    if (outermost) split_part_memo = &own_memo;
    struct MemoRelease {
        bool active;
        ~MemoRelease() {
            if (active) split_part_memo = nullptr;
        }
    } const memo_release{outermost};
    const int outer = split_deepest;
    split_deepest = depth;
    compilations_.fetch_add(1, std::memory_order_relaxed);
    Rules compiled = std::make_shared<const std::vector<Rule>>(compile_text(raw, *this));
    const int deepest = split_deepest;
    split_deepest = std::max(outer, deepest);
    // The outermost text comes up at no other level: only parts are kept.
    if (!outermost && depth <= MAX_SPLIT_DEPTH) {
        SplitPartLevels& levels = split_part_memo->parts.try_emplace(std::string(raw)).first->second;
        levels.at[static_cast<std::size_t>(depth)] = SplitPartCompiled{compiled, deepest - depth};
    }
    // A split stopped at the depth limit makes the rules depend on the level
    // they were compiled at: they are not stored.
    if (deepest > MAX_SPLIT_DEPTH) return compiled;
    const std::lock_guard lock(mutex_);
    if (Entry* found = find_locked(raw, hash)) {
        if (fits(*found)) {
            found->used = ++clock_;
            return found->rules;
        }
        return compiled;
    }
    const std::uint64_t now = ++clock_;
    EntryPtr entry = make_entry(raw, hash, std::move(compiled), now, deepest - depth);
    Entry* stored = entry.get();
    insert_slot_locked(std::move(entry));
    heap_.push_back(Aged{now, stored});
    std::push_heap(heap_.begin(), heap_.end(), rule_cache_later<Aged>);
    // The new entry is the most recent, so it is never the one dropped.
    while (count_ > capacity_ && capacity_ > 0) evict_locked();
    return stored->rules;
}

std::size_t RuleCache::size() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

RuleCache& shared_rule_cache() {
    static RuleCache cache;
    return cache;
}

Rules compile_rules(std::string_view raw) { return shared_rule_cache().compile(raw); }

Rules compile_rules(const Value& raw) {
    return compile_rules(raw.is_string() ? std::string_view(raw.as_string()) : std::string_view());
}

}  // namespace lorvane::overlay
