/*
 * Finds the deck that stands for an archetype name and builds its full record. real_candidate and
 * seed_candidate search the registry and yield a small DeckCandidate carrying a mask;
 * build_representative then expands that mask into card rows and adds the anchor, deck code and
 * card count. Ambiguous names give no candidate rather than a guess. A mask that is blank, raises
 * a ValueError or expands to no cards gives null, while a missing anchor or deck code does not
 * stop the result.
 */
#include "cards/decks/representative_decks.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/words.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/mask_card_lists.h"
#include "cards/universe/fields.h"
#include "publications/deck_anchors.h"

namespace lorvane::cards {

namespace {

// Must stay in lower case, because only the input's letters are lowered before the comparison.
constexpr std::string_view ARCHETYPE_WORD = "archetype";

// Moves `at` past a run of white space.
void skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
        const utf8::Decoded decoded = utf8::decode(text, at);
        // A decoded length of 0 has to stop the loop, as the position would no longer advance.
        if (decoded.length == 0 || !is_unicode_space(decoded.code_point)) return;
        at += decoded.length;
    }
}

// The id of an explicit "archetype #<digits>" name, nothing for any other.
std::optional<std::int64_t> explicit_archetype_id(std::string_view name) {
    // "Archetype #12" and " archetype # 12 " both give 12, whereas "archetype 12" and "archetype
    // #12a" give nothing and are then looked up as ordinary names.
    const std::string_view text = trim(name);
    if (text.size() < ARCHETYPE_WORD.size()) return std::nullopt;
    for (std::size_t i = 0; i < ARCHETYPE_WORD.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ARCHETYPE_WORD[i]) return std::nullopt;
    }
    std::size_t at = ARCHETYPE_WORD.size();
    skip_space(text, at);
    if (at >= text.size() || text[at] != '#') return std::nullopt;
    ++at;
    skip_space(text, at);
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || at != text.size()) return std::nullopt;
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data() + digits, text.data() + text.size(), id);
    // A digit run too large for 64 bits makes from_chars report an error, so it counts as no id
    // instead of a wrapped one.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// Equality covers all three fields, so the same id and name under two classes remain two different
// matches.
struct NameMatch {
    std::string class_name;
    std::int64_t id = 0;
    std::string name;
    friend bool operator==(const NameMatch&, const NameMatch&) = default;
};

// The entries of an id → name map whose name has `key`; keys that do not read
// as integers are skipped.
void match_names(const Value& names, const std::string& class_name, const std::string& key,
                 std::vector<NameMatch>& out) {
    if (!names.is_map()) return;
    for (const auto& [id_text, entry] : names.as_map()) {
        const std::optional<std::int64_t> id = read_int(Value(id_text));
        if (!id) continue;
        std::string entry_name = field_text(&entry);
        // Both sides are compared as name keys, but the match keeps the entry's own spelling for
        // display in the candidate.
        if (name_key(entry_name) == key) out.push_back({class_name, *id, std::move(entry_name)});
    }
}

const Value& classifier_rows(const Value& registry, std::string_view group) {
    return registry["classifier_display"][group];
}

}  // namespace

std::optional<DeckCandidate> real_candidate(std::string_view name, const Value& registry) {
    const Value& by_class = registry["archetype_names_by_class"];
    const Value& names = registry["archetype_names"];
    std::vector<NameMatch> matches;
    if (const std::optional<std::int64_t> id = explicit_archetype_id(name)) {
        const std::string id_text = std::to_string(*id);
        // An entry with an empty name still matches by id and then takes the name that was asked
        // for.
        const auto named = [&](const Value& entry) {
            std::string text = field_text(&entry);
            return text.empty() ? std::string(name) : text;
        };
        if (by_class.is_map()) {
            for (const auto& [class_name, class_names] : by_class.as_map()) {
                if (!class_names.is_map()) continue;
                if (const Value* entry = class_names.find(id_text)) matches.push_back({class_name, *id, named(*entry)});
            }
        }
        // Names without a class are a fallback, used only when no class lists the id. The name
        // search below keeps the same precedence.
        if (matches.empty() && names.is_map()) {
            if (const Value* entry = names.find(id_text)) matches.push_back({std::string(), *id, named(*entry)});
        }
    } else {
        const std::string key = name_key(name);
        if (by_class.is_map()) {
            for (const auto& [class_name, class_names] : by_class.as_map())
                match_names(class_names, class_name, key, matches);
        }
        if (matches.empty()) match_names(names, std::string(), key, matches);
    }

    std::vector<NameMatch> distinct;
    for (NameMatch& match : matches) {
        if (std::find(distinct.begin(), distinct.end(), match) == distinct.end()) distinct.push_back(std::move(match));
    }
    // Exactly one distinct match is required. A name listed as id 5 in one class and id 9 in
    // another gives nothing, while identical entries have been merged above.
    if (distinct.size() != 1) return std::nullopt;
    const NameMatch& match = distinct.front();

    const Value& leaders = classifier_rows(registry, "leaders");
    if (!leaders.is_sequence()) return std::nullopt;
    // The first fitting leader wins, so the order of the leaders list matters.
    for (const Value& leader : leaders.items()) {
        if (!leader.is_map()) continue;
        const Value* id_value = leader.find("archetype_id");
        // A leader without "archetype_id" is treated as having id -1, while one whose id is
        // present but unreadable is skipped.
        const std::optional<std::int64_t> id = id_value == nullptr ? std::optional<std::int64_t>(-1) : read_int(*id_value);
        if (!id || *id != match.id) continue;
        const std::string leader_class = field_text(leader.find("class_name"));
        // Classes can only conflict when both are known; an empty one on either side is accepted,
        // and the candidate then takes whichever is filled.
        if (!match.class_name.empty() && !leader_class.empty() && match.class_name != leader_class) continue;
        return DeckCandidate{
            .kind = std::string(REAL_CANDIDATE),
            .id = Value(match.id),
            .class_name = match.class_name.empty() ? leader_class : match.class_name,
            .name = match.name,
            .mask = field_text(leader.find("deck_mask")),
        };
    }
    // A known name without a fitting leader ends here too, which lets DeckResolver::resolve go on
    // to the seeds.
    return std::nullopt;
}

std::optional<DeckCandidate> seed_candidate(std::string_view name, const Value& registry) {
    const Value& seeds = classifier_rows(registry, "provisional_seeds");
    if (!seeds.is_sequence()) return std::nullopt;
    const std::string key = name_key(name);

    // Holds a pointer into the registry's seed list, so it is valid only while the registry is
    // unchanged.
    struct Found {
        const Value* seed;
        std::string class_name;
        std::string seed_id;
    };
    std::vector<Found> found;
    for (const Value& seed : seeds.items()) {
        if (!seed.is_map() || name_key(field_text(seed.find("name"))) != key) continue;
        std::string class_name = field_text(seed.find("class_name"));
        if (class_name.empty()) class_name = field_text(seed.find("class"));
        // Upper case makes spellings such as "Mage" and "MAGE" one class in the check below.
        found.push_back({&seed, upper_case(class_name), field_text(seed.find("seed_id"))});
    }
    if (found.empty()) return std::nullopt;
    if (found.size() > 1) {
        const std::set<std::string> classes = [&] {
            std::set<std::string> set;
            for (const Found& f : found) set.insert(f.class_name);
            return set;
        }();
        // Several seeds may compete only within one known class; MAGE beside an empty class
        // already gives nothing. A single seed is accepted even without a class.
        if (classes.size() != 1 || classes.begin()->empty()) return std::nullopt;
    }

    // (has no mask, identity unreadable, identity, seed id text): seeds with a
    // mask first, unreadable identities as positive infinity.
    const auto order = [](const Found& f) {
        const bool no_mask = is_empty_value(f.seed->find("deck_mask"));
        std::optional<std::int64_t> identity = read_int((*f.seed)["cold_id"]);
        if (!identity) {
            const std::size_t colon = f.seed_id.rfind(':');
            // Without a readable "cold_id", the number after the last colon of the seed id is
            // used: "x:17" gives 17. An id without a colon is read whole.
            identity = read_int(Value(colon == std::string::npos ? f.seed_id : f.seed_id.substr(colon + 1)));
        }
        // The unreadable flag stands before the number, so the 0 put in for a missing identity
        // cannot sort ahead of a real 17. Equal identities fall back on the seed id text.
        return std::make_tuple(no_mask, !identity.has_value(), identity.value_or(0), f.seed_id);
    };
    const Found* best = &found.front();
    auto best_order = order(*best);
    for (const Found& f : found) {
        auto candidate_order = order(f);
        // Strictly less, so on a complete tie the seed listed first stays.
        if (candidate_order < best_order) {
            best = &f;
            best_order = std::move(candidate_order);
        }
    }

    std::string seed_name = field_text(best->seed->find("name"));
    // The id is the trimmed seed id as text, unlike the integer id of a real candidate.
    return DeckCandidate{
        .kind = std::string(PROVISIONAL_CANDIDATE),
        .id = Value(trim(best->seed_id)),
        .class_name = best->class_name,
        .name = seed_name.empty() ? std::string(name) : std::move(seed_name),
        .mask = field_text(best->seed->find("deck_mask")),
    };
}

RepresentativePtr build_representative(const std::optional<DeckCandidate>& candidate, const Value& registry,
                                       const Value& metadata, const Value& heroes_by_class) {
    if (!candidate || trim(candidate->mask).empty()) return nullptr;
    Value rows;
    try {
        rows = cards_from_mask(candidate->mask, registry, metadata, MaskForm::Bits);
    } catch (const ValueError&) {
        // Only a ValueError means an unusable mask; other exceptions pass through to the caller.
        return nullptr;
    }
    if (rows.size() == 0) return nullptr;

    // Stays null when the key is empty or the registry has no anchor under it.
    Value anchor;
    const std::string key = publications::anchor_key(candidate->class_name, candidate->mask,
                                                     publications::BITS_ENCODING);
    if (const Value& anchors = registry["deck_anchors"]; !key.empty() && anchors.is_map()) {
        if (const Value* found = anchors.find(key)) anchor = *found;
    }

    std::map<std::string, std::int64_t> heroes;
    if (heroes_by_class.is_map()) {
        for (const auto& [class_name, hero] : heroes_by_class.as_map()) {
            // A hero id that cannot be read is left out of the map, and the remaining classes are
            // still used.
            if (const std::optional<std::int64_t> dbf = read_int(hero)) heroes.emplace(class_name, *dbf);
        }
    }
    std::optional<std::string> deck_code;
    try {
        deck_code = encode_deck_code(rows, heroes, STANDARD_FORMAT_ID, candidate->class_name);
    } catch (const ValueError&) {
        // A list that cannot be encoded still has cards to show, so only the code is left empty.
        deck_code.reset();
    }

    std::int64_t card_count = 0;
    // Rows with unreadable copies add 0 here, so they do not make the build fail.
    for (const Value& row : rows.items()) card_count += read_int(row["copies"]).value_or(0);

    // The object is const because the resolver's cache hands the same one to repeated callers. The
    // rows are moved into it, so the encoding and counting above must come first.
    return std::make_shared<const Representative>(Representative{
        .kind = candidate->kind,
        .id = candidate->id,
        .class_name = candidate->class_name,
        .name = candidate->name,
        .mask = candidate->mask,
        .cards = std::move(rows),
        .anchor = std::move(anchor),
        .deck_code = std::move(deck_code),
        .card_count = card_count,
    });
}

}  // namespace lorvane::cards
