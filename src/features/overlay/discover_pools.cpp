/*
 * Answers which cards a Discover text can offer, as rows of card id and count, by applying the
 * text's compiled rules to the card metadata, the generation policy and one game snapshot. The
 * constructor does the work that needs no game: it indexes the metadata, reduces collectible cards
 * to facts and turns the policy into sets, which resolve then only reads. For each call resolve
 * gathers the game's state once, then takes the rules in turn: it fills a pending marker from the
 * snapshot, then draws from a zone or history list or from the filtered catalog. Both branches
 * feed one Answer, which merges rows and notes across rules. A rule that cannot be settled marks
 * that answer incomplete, and the rules after it still run.
 */
#include "features/overlay/discover_pools.h"

#include "features/overlay/value_reads.h"

#include <algorithm>
#include <exception>
#include <map>

#include "base/case_fold.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "capture/live/card_fields.h"
#include "capture/live/deck_tracking.h"
#include "capture/live/main_deck.h"
#include "capture/live/secret_candidates.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::overlay {

namespace {

using capture::OverlaySnapshot;
using Facts = DiscoverPools::CardFacts;

// A field that is not a string reads as empty text, which the callers treat as "not set".
std::string text_of(const Value& card, std::string_view field) {
    const Value& value = card[field];
    return value.is_string() ? value.as_string() : std::string();
}


// Items that are not strings are dropped one by one; a value that is neither sequence nor set
// gives an empty list.
std::vector<std::string> texts_of(const Value& value) {
    std::vector<std::string> out;
    if (!value.is_sequence() && !value.is_set()) return out;
    for (const Value& item : value.items()) {
        if (item.is_string()) out.push_back(item.as_string());
    }
    return out;
}

// The single `race` field counts only when `races` yields no text at all.
std::vector<std::string> races_of(const Value& card) {
    std::vector<std::string> races = texts_of(card["races"]);
    if (races.empty()) {
        const std::string race = text_of(card, "race");
        if (!race.empty()) races.push_back(race);
    }
    // Races are later compared by exact text, so both spellings must become one here; otherwise a
    // rule or a played tribe would miss half the cards.
    for (std::string& race : races) {
        if (race == "MECHANICAL") race = "MECH";
    }
    return races;
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// True only when NEUTRAL stands alone: a card listed under NEUTRAL and MAGE is not purely neutral.
bool purely_neutral(const std::vector<std::string>& classes) {
    return classes.size() == 1 && classes.front() == "NEUTRAL";
}

// Works on its own copy of the list. A neutral card ends up with an empty list, so callers can
// test for size 1 to find a single real class.
std::vector<std::string> without_neutral(std::vector<std::string> classes) {
    std::erase(classes, "NEUTRAL");
    return classes;
}

// A class without a faction, such as ROGUE, gives an empty view, and resolve then adds no faction
// for it.
std::string_view faction_of(std::string_view game_class) {
    if (game_class == "DEATHKNIGHT" || game_class == "DEMONHUNTER" || game_class == "HUNTER" ||
        game_class == "WARLOCK") {
        return "ZERG";
    }
    if (game_class == "DRUID" || game_class == "MAGE" || game_class == "PRIEST") return "PROTOSS";
    if (game_class == "PALADIN" || game_class == "SHAMAN" || game_class == "WARRIOR") return "TERRAN";
    return {};
}

// Separates the markers that resolve knows how to fill from other pending texts, which are
// themselves the note to show.
bool is_marker(std::string_view pending) {
    return pending == MARKER_REMAINING_MANA || pending == MARKER_SOURCE_ATTACK || pending == MARKER_TARGET_TRIBE ||
           pending == MARKER_TARGET_COST_PLUS_ONE;
}

// An unknown id gives a shared empty value instead of null, so callers read fields without a
// check. It is static because the function returns a reference that must outlive the call.
const Value& card_record(const Value& metadata, std::string_view card_id) {
    static const Value none;
    const Value* record = capture::card_fields::record(metadata, card_id);
    return record != nullptr ? *record : none;
}

// Notes without repeats in first-seen order, and the rows of one answer.
struct Answer {
    DiscoverResult result;
    // Owned: a note may come from a rule that is gone before the answer ends.
    std::vector<std::string> notes;
    // Position of each card id in result.rows. The positions stay right because rows are only
    // appended, never removed or reordered.
    std::unordered_map<std::string, std::size_t> row_of;

    // Does not stop anything: rows already gathered stay, and later rules may add more.
    void fail(std::string_view note_text) {
        result.complete = false;
        note(note_text);
    }
    void note(std::string_view text) {
        if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.emplace_back(text);
    }
    // The first rule that finds a card fixes its position; later ones change only the count.
    // Without `replace` the larger count wins: 2 and then 3 gives 3. With it the new count is
    // taken as is, so a later catalog row turns that 3 into 1.
    void row(const std::string& card_id, std::int64_t count, bool replace) {
        const auto [found, added] = row_of.emplace(card_id, result.rows.size());
        if (added) {
            result.rows.emplace_back(card_id, count);
        } else if (replace) {
            result.rows[found->second].second = count;
        } else {
            result.rows[found->second].second = std::max(result.rows[found->second].second, count);
        }
    }
    // Callable only on an rvalue because it moves the result out and leaves the object spent. A
    // note does not imply an incomplete answer: the target notes are added without touching
    // `complete`.
    DiscoverResult finish() && {
        if (notes.empty()) {
            result.note = POOL_NOTE;
        } else {
            for (const std::string& text : notes) {
                if (!result.note.empty()) result.note += ' ';
                result.note += text;
            }
        }
        // A member is not moved implicitly on return; without std::move the rows would be copied.
        return std::move(result);
    }
};

// The opponent: the first tracked card's player that is set and not local.
std::int64_t opponent_player(const OverlaySnapshot& snapshot) {
    for (const auto& card : snapshot.cards) {
        if (card.player != 0 && card.player != snapshot.local_player) return card.player;
    }
    // Zero stands for "not seen yet", the same value the loop skips as unset.
    return 0;
}

}  // namespace

// Each failure ends in an empty map rather than an exception; resolve recognises that by its size
// of 0 and reports that the policy is unavailable.
Value load_generation_policy(const std::filesystem::path& path) {
    try {
        const FileContent content = read_whole_file(path);
        if (!content.ok() || !is_valid_utf8(content.bytes)) return Value::map({});
        const Value parsed = parse_json(content.bytes);
        if (parsed.is_map()) {
            const Value& version = parsed["schema_version"];
            // The version may have been parsed as an integer or as a floating-point number, so
            // both 1 and 1.0 are accepted.
            if ((version.is_int() && version.as_int() == 1) || (version.is_double() && version.as_double() == 1.0)) {
                return parsed;
            }
        }
    } catch (const std::exception&) {
    }
    // Reached by a wrong version, by a document that is not an object, and by an exception, whose
    // empty handler falls through to here.
    return Value::map({});
}

const Value& load_generation_policy() {
    // The language runs a static local's initializer once, even when several threads arrive
    // together.
    static const Value policy = [] {
        try {
            return load_generation_policy(runtime::asset_path(GENERATION_POLICY_ASSET));
        } catch (const std::exception&) {
            // Catching here makes the empty map the lasting value. If the exception left the
            // initializer, the static would stay unset and the next call would try again.
            return Value::map({});
        }
    }();
    return policy;
}

std::vector<std::string> card_classes(const Value& card) {
    std::vector<std::string> raw = texts_of(card["classes"]);
    if (raw.empty()) {
        for (const std::string_view field : {"cardClass", "card_class"}) {
            const Value& value = card[field];
            if (value.is_string() && !value.as_string().empty()) {
                raw.push_back(value.as_string());
                // The first field with text wins; the second is not merged in.
                break;
            }
        }
    }
    std::vector<std::string> out;
    for (std::string entry : raw) {
        // Cleaning comes before the duplicate test, so "Demon Hunter" and "DEMONHUNTER" become one
        // entry, in the form that faction_of compares with.
        std::erase_if(entry, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        entry = upper_case(entry);
        if (!has(out, entry)) out.push_back(std::move(entry));
    }
    // The list is never empty, so a card without class data behaves as a neutral one.
    if (out.empty()) out.emplace_back("NEUTRAL");
    return out;
}

Facts Facts::of(const Value& card) {
    Facts facts;
    facts.name = text_of(card, "name");
    facts.type = text_of(card, "type");
    facts.generation_set = text_of(card, "generationSet");
    // Only the fallback is lower-cased; `generationSet` is taken as written. The result must equal
    // the policy's set names exactly, or the card drops out of the catalog.
    if (facts.generation_set.empty()) facts.generation_set = lower_case(text_of(card, "set"));
    facts.school = text_of(card, "spellSchool");
    facts.rarity = text_of(card, "rarity");
    // Both lists go into one set, which serves the keyword test, the policy's excluded tags and
    // the faction checks alike.
    for (const std::string_view field : {"mechanics", "generationTags"}) {
        for (std::string& tag : texts_of(card[field])) facts.tags.insert(std::move(tag));
    }
    facts.races = races_of(card);
    facts.classes = card_classes(card);
    // A missing cost stays distinct from a cost of 0, which the bounds in matches depend on.
    facts.cost = whole_number(card["cost"]);
    facts.attack = whole_number(card["attack"]);
    const Value& runes = card["runeCost"];
    facts.blood = whole_number(runes["blood"]).value_or(0);
    facts.frost = whole_number(runes["frost"]).value_or(0);
    facts.unholy = whole_number(runes["unholy"]).value_or(0);
    return facts;
}

// Constraints are joined by "and", the entries within one list by "or", and an empty list
// constrains nothing. Source, scope, period and pending are not looked at here; resolve handles
// them.
bool DiscoverPools::matches(const CardFacts& card, const Rule& rule) {
    if (!rule.types.empty() && !has(rule.types, card.type)) return false;
    if (!rule.keywords.empty() &&
        std::none_of(rule.keywords.begin(), rule.keywords.end(), [&](const std::string& k) { return card.tags.contains(k); })) {
        return false;
    }
    // A card with race ALL passes for whatever tribe is asked. A card with no race fails, since
    // none of its races is in the list.
    if (!rule.tribes.empty() && !has(card.races, "ALL") &&
        std::none_of(card.races.begin(), card.races.end(), [&](const std::string& r) { return has(rule.tribes, r); })) {
        return false;
    }
    if (!rule.schools.empty() && !has(rule.schools, card.school)) return false;
    if (!rule.rarity.empty() && card.rarity != rule.rarity) return false;
    if (!rule.runes.empty()) {
        const bool any = std::any_of(rule.runes.begin(), rule.runes.end(), [&](const std::string& rune) {
            return (rune == "blood" && card.blood > 0) || (rune == "frost" && card.frost > 0) ||
                   (rune == "unholy" && card.unholy > 0);
        });
        if (!any) return false;
    }
    const bool bounded = !rule.costs.empty() || rule.minimum || rule.maximum;
    if (!card.cost && bounded) return false;
    const std::int64_t cost = card.cost.value_or(0);
    if (!rule.costs.empty() && std::find(rule.costs.begin(), rule.costs.end(), cost) == rule.costs.end()) return false;
    if (rule.minimum && cost < *rule.minimum) return false;
    if (rule.maximum && cost > *rule.maximum) return false;
    // A card without a known attack fails, just like an even one.
    if (rule.odd_attack && (!card.attack || *card.attack % 2 == 0)) return false;
    // NEUTRAL does not count as a class: MAGE with ROGUE passes, MAGE with NEUTRAL does not.
    if (rule.dual_class && without_neutral(card.classes).size() < 2) return false;
    return true;
}

// Tags passed in replace the card's own tags; they are not added to them.
bool DiscoverPools::matches(const Value& card, const Rule& rule, const std::set<std::string>* tags) {
    CardFacts facts = CardFacts::of(card);
    if (tags != nullptr) facts.tags = *tags;
    return matches(facts, rule);
}

DiscoverPools::DiscoverPools(Value metadata, std::optional<Value> policy, std::function<std::string()> today)
    : metadata_(std::move(metadata)),
      policy_(policy ? std::move(*policy) : load_generation_policy()),
      today_(today ? std::move(today) : std::function<std::string()>(capture::local_date_today)) {
    // A policy of another kind is treated like a missing one, so the lookups below find nothing.
    if (!policy_.is_map()) policy_ = Value::map({});
    if (metadata_.is_map()) {
        for (const auto& [card_id, card] : metadata_.as_map()) {
            // Indexed before the collectible filter, so a deck entry resolves even when its card
            // never enters the catalog. With a repeated dbf id the last card wins.
            if (const auto dbf = capture::card_fields::dbf_id(card)) dbfs_[*dbf] = card;
            if (!card["collectible"].is_bool() || !card["collectible"].as_bool()) continue;
            const std::string type = text_of(card, "type");
            if (type != "MINION" && type != "SPELL" && type != "WEAPON" && type != "LOCATION" && type != "HERO") continue;
            // These two pushes must stay together: resolve uses one index for both lists.
            collectible_.emplace_back(card_id, card);
            facts_.push_back(CardFacts::of(card));
        }
    }
    for (std::string& set : texts_of(policy_["standard_sets"])) standard_sets_.insert(std::move(set));
    for (std::string& set : texts_of(policy_["wild_sets"])) wild_sets_.insert(std::move(set));
    if (policy_["set_release_dates"].is_map()) {
        for (const auto& [set, date] : policy_["set_release_dates"].as_map()) {
            // A set whose date is not text gets no entry, and resolve then treats it as not yet
            // released.
            if (date.is_string()) release_dates_[set] = date.as_string();
        }
    }
    for (std::string& tag : texts_of(policy_["excluded_tags"])) excluded_tags_.insert(std::move(tag));
    for (std::string& id : texts_of(policy_["excluded_card_ids"])) excluded_ids_.insert(std::move(id));
}

// Tries three sources, from strongest to weakest: the side's hero, the classes of its original
// cards, then the class of the source card. A hero with no class or several classes decides
// nothing and falls through.
std::string DiscoverPools::side_class(const OverlaySnapshot& snapshot, const Value& source, bool own) const {
    const std::string& hero = own ? snapshot.local_hero_id : snapshot.opponent_hero_id;
    if (const auto hero_classes = without_neutral(card_classes(card_record(metadata_, hero))); hero_classes.size() == 1) {
        return hero_classes.front();
    }
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& card : snapshot.cards) {
        // Keeps cards of the asked side that are marked original; the comparison with `own` flips
        // the player test for the opposing side.
        if ((card.player == snapshot.local_player) != own || !card.original) continue;
        const std::string& id = card.original_card_id.empty() ? card.card_id : card.original_card_id;
        // A card of two classes votes for both and a neutral card for none: two MAGE cards and one
        // MAGE and ROGUE card give MAGE 3, ROGUE 1.
        for (const std::string& key : without_neutral(card_classes(card_record(metadata_, id)))) {
            const auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
            if (found == counts.end()) {
                counts.emplace_back(key, 1);
            } else {
                ++found->second;
            }
        }
    }
    if (!counts.empty()) {
        auto best = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            // The strict comparison keeps the earlier entry on a tie, so the class seen first
            // wins.
            if (it->second > best->second) best = it;
        }
        return best->first;
    }
    if (const auto own_classes = without_neutral(card_classes(source)); own_classes.size() == 1) return own_classes.front();
    return {};
}

std::optional<DiscoverResult> DiscoverPools::resolve(std::string_view card_id, const OverlaySnapshot* snapshot,
                                                     bool own) const {
    const Value& source = card_record(metadata_, card_id);
    const Rules rules = compile_rules(source["text"]);
    // Nothing at all means the text has no rule, which callers can tell apart from an answer that
    // is merely incomplete.
    if (rules->empty()) return std::nullopt;
    Answer answer;
    if (snapshot == nullptr) {
        answer.fail(NOTE_NEEDS_MATCH);
        return std::move(answer).finish();
    }
    const OverlaySnapshot& game = *snapshot;
    const CardFacts source_facts = CardFacts::of(source);
    const std::vector<std::string> source_classes = without_neutral(source_facts.classes);
    const std::string current_class = side_class(game, source, own);
    const bool on_side_local = own;  // the card's side is the local player's exactly when own
    const auto on_side = [&](std::int64_t player) { return (player == game.local_player) == on_side_local; };

    std::set<std::string> deck_names;
    // Tags found anywhere in the decoded deck; they later unlock CTHUN, GALAKROND and faction
    // cards.
    std::set<std::string> deck_tags;
    const auto main_deck = capture::decode_main_deck(game.deck_code);
    for (const auto& [dbf, count] : main_deck) {
        const auto found = dbfs_.find(dbf);
        if (found == dbfs_.end()) continue;
        const CardFacts facts = CardFacts::of(found->second);
        deck_names.insert(facts.name);
        deck_tags.insert(facts.tags.begin(), facts.tags.end());
    }
    std::set<std::string> used_schools;
    std::set<std::string> used_tribes;
    for (const auto& played : game.played_cards) {
        if (!on_side(played.player)) continue;
        const CardFacts facts = CardFacts::of(card_record(metadata_, played.card_id));
        if (facts.type == "SPELL" && !facts.school.empty()) used_schools.insert(facts.school);
        if (facts.type == "MINION") used_tribes.insert(facts.races.begin(), facts.races.end());
    }
    const std::int64_t opponent = opponent_player(game);
    // Read once per call, so all rules see the same date, yet a long-running process still picks
    // up a new day.
    const std::string today = today_();

    // Taken by copy: the compiled rules are shared and const, while the markers below are filled
    // with this game's values.
    for (Rule rule : *rules) {
        if (rule.pending == MARKER_REMAINING_MANA) {
            const std::int64_t player = own ? game.local_player : opponent;
            const auto entry = std::find_if(game.available_mana.begin(), game.available_mana.end(),
                                            [&](const auto& mana) { return mana.player == player; });
            if (entry != game.available_mana.end()) {
                // The cost must equal the mana left, so older bounds are cleared: with 3 mana only
                // cards of cost 3 remain. Without an entry for the player the marker stays and the
                // rule fails below.
                rule.costs = {entry->value};
                rule.minimum.reset();
                rule.maximum.reset();
                rule.pending.clear();
            }
        } else if (rule.pending == MARKER_SOURCE_ATTACK) {
            std::vector<std::int64_t> values;
            for (const auto& card : game.cards) {
                if (card.card_id != card_id || !on_side(card.player)) continue;
                // The attack shown in the game goes before the printed one. Each copy on the side
                // adds its value once, so copies with 2 and 4 attack allow costs 2 and 4.
                const auto attack = card.attack ? card.attack : source_facts.attack;
                if (attack && std::find(values.begin(), values.end(), *attack) == values.end()) values.push_back(*attack);
            }
            if (!values.empty()) {
                rule.costs = std::move(values);
                rule.pending.clear();
            }
        } else if (rule.pending == MARKER_TARGET_COST_PLUS_ONE) {
            std::vector<std::int64_t> values;
            // Minions in play on both sides are possible targets. Costs 3, 3 and 5 give the
            // allowed costs 4 and 6.
            for (const auto& card : game.cards) {
                if (card.zone != "PLAY") continue;
                const Value& record = card_record(metadata_, card.card_id);
                // The tracked type may be given as a name or as "4"; when it is neither, the
                // metadata's type decides.
                const bool minion = card.card_type == "MINION" || card.card_type == "4" || text_of(record, "type") == "MINION";
                if (!minion) continue;
                const auto cost = card.cost ? card.cost : whole_number(record["cost"]);
                if (cost && std::find(values.begin(), values.end(), *cost + 1) == values.end()) values.push_back(*cost + 1);
            }
            if (!values.empty()) {
                rule.costs = std::move(values);
                rule.pending.clear();
                answer.note(NOTE_TARGET_COSTS);
            }
        } else if (rule.pending == MARKER_TARGET_TRIBE) {
            std::vector<std::string> races;
            for (const auto& card : game.cards) {
                if (card.zone != "PLAY" || !on_side(card.player)) continue;
                for (std::string& race : races_of(card_record(metadata_, card.card_id))) {
                    if (!has(races, race)) races.push_back(std::move(race));
                }
            }
            if (!races.empty()) {
                // An empty tribe list means no restriction, which is what a minion of race ALL on
                // the board calls for. Otherwise a board with BEAST and DRAGON allows either.
                rule.tribes = has(races, "ALL") ? std::vector<std::string>{} : std::move(races);
                rule.pending.clear();
                answer.note(NOTE_TARGET_TRIBES);
            }
        }
        // Still pending means the snapshot had no value for the marker, or the rule carries a note
        // text instead of a marker. Only this rule is dropped.
        if (!rule.pending.empty()) {
            answer.fail(is_marker(rule.pending) ? NOTE_NEEDS_LIVE_INFORMATION : std::string_view(rule.pending));
            continue;
        }

        const std::int64_t player = (rule.opponent || !own) ? opponent : game.local_player;

        if (rule.source != "catalog") {
            std::vector<std::pair<std::string, std::int64_t>> counts;
            // Counts in first-seen order, which becomes the row order; a minion that died twice
            // counts 2.
            const auto count = [&](const std::string& id) {
                const auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == id; });
                if (found == counts.end()) {
                    counts.emplace_back(id, 1);
                } else {
                    ++found->second;
                }
            };
            if (rule.source == "deck" && player == game.local_player) {
                counts = capture::remaining_cards(game, metadata_);
            } else if (rule.source == "deaths" || rule.source == "plays") {
                for (const auto& entry : rule.source == "deaths" ? game.dead_minions : game.played_cards) {
                    if (entry.player == player) count(entry.card_id);
                }
            } else {
                // The rule's lower-case source, such as "hand", becomes the zone name used by the
                // snapshot. An opponent's deck also comes through here, as only its tracked cards
                // can be counted.
                const std::string zone = upper_case(rule.source);
                for (const auto& card : game.cards) {
                    if (card.player == player && card.zone == zone && !card.card_id.empty()) count(card.card_id);
                }
            }
            if (player != game.local_player) answer.fail(NOTE_OPPONENT_REVEALED);
            // A separate pass ahead of the filters: an unidentified card could be dropped by the
            // next loop without a trace, and the answer would wrongly look complete.
            for (const auto& [id, n] : counts) {
                if (id == capture::UNKNOWN_CARD_ID && n > 0) answer.fail(NOTE_UNIDENTIFIED_DECK);
            }
            for (const auto& [id, n] : counts) {
                if (n <= 0) continue;
                const Value* record = capture::card_fields::record(metadata_, id);
                // card_record is not used here because its empty value would pass a rule without
                // constraints and produce a row for an unknown card.
                if (record == nullptr) continue;
                const CardFacts facts = CardFacts::of(*record);
                if (!matches(facts, rule)) continue;
                // Compared by name, so another id with the same name is excluded as well.
                if (rule.exclude_source && facts.name == source_facts.name) continue;
                if (rule.scope == "class" && !has(facts.classes, current_class)) continue;
                answer.row(id, n, false);
            }
            continue;
        }

        if ((game.format != "FT_STANDARD" && game.format != "FT_WILD") || policy_.size() == 0) {
            answer.fail(NOTE_NO_POLICY);
            continue;
        }
        // The opponent scope means the side opposite the card's owner, hence the flipped flag.
        const std::string selected = rule.scope == "opponent" ? side_class(game, source, !own) : current_class;
        if (selected.empty() && rule.classes.empty() && rule.scope != "any") {
            answer.fail(NOTE_NO_CLASS);
            continue;
        }
        // A rule about the past draws on the wild sets even in a standard game; the standard sets
        // are then taken out again in the loop.
        const bool wild = rule.period == "past" || game.format == "FT_WILD";
        const std::set<std::string>& allowed = wild ? wild_sets_ : standard_sets_;
        std::set<std::string> factions = deck_tags;
        if (const std::string_view faction = faction_of(current_class); !faction.empty()) factions.emplace(faction);

        std::vector<std::size_t> kept;
        // Cards sharing a class with the source card, held back in case the player's own class and
        // neutral cards yield nothing.
        std::vector<std::size_t> fallback;
        const bool cthun_deck = deck_tags.contains("CTHUN");
        const bool galakrond_deck = deck_tags.contains("GALAKROND");
        for (std::size_t i = 0; i < collectible_.size(); ++i) {
            const std::string& id = collectible_[i].first;
            const CardFacts& card = facts_[i];
            if (!allowed.contains(card.generation_set)) continue;
            const auto date = release_dates_.find(card.generation_set);
            // Dates compare as text, which orders YYYY-MM-DD by time. A set without a date gets
            // "9999", which sorts after today and keeps it out.
            if ((date == release_dates_.end() ? std::string_view("9999") : std::string_view(date->second)) > today) continue;
            if (rule.period == "past" && standard_sets_.contains(card.generation_set)) continue;
            if (excluded_ids_.contains(id) ||
                std::any_of(card.tags.begin(), card.tags.end(), [&](const std::string& t) { return excluded_tags_.contains(t); })) {
                continue;
            }
            // The three rune costs are added up: 2 blood and 1 frost make 3 and drop the card,
            // while a total of 2 keeps it.
            if (card.blood + card.frost + card.unholy >= 3) continue;
            if ((card.tags.contains("CTHUN") && !cthun_deck) || (card.tags.contains("GALAKROND") && !galakrond_deck)) continue;
            bool faction_card = false;
            bool faction_allowed = false;
            for (const std::string_view faction : {"ZERG", "PROTOSS", "TERRAN"}) {
                if (card.tags.contains(std::string(faction))) {
                    faction_card = true;
                    if (factions.contains(std::string(faction))) faction_allowed = true;
                }
            }
            // A card with several faction tags needs just one of them allowed, by the player's
            // class or by a tag in the deck. The three ids listed are exempt.
            if (faction_card && !faction_allowed && id != "SC_409" && id != "SC_405" && id != "SC_406") continue;
            if (id == card_id || card.name == source_facts.name) continue;
            if (rule.not_starting && deck_names.contains(card.name)) continue;
            // Without a deck code nothing shows which cards were outside the deck, so each
            // candidate that gets here is dropped. The repeated note is stored once.
            if (rule.not_starting && game.deck_code.empty()) {
                answer.fail(NOTE_NEEDS_STARTING_DECK);
                continue;
            }
            if (!matches(card, rule)) continue;
            if (rule.unplayed_school && (card.school.empty() || used_schools.contains(card.school))) continue;
            // all_of is true for an empty list, so a card without races is dropped too. A card
            // stays if at least one of its races has not been played.
            if (rule.unplayed_tribe &&
                std::all_of(card.races.begin(), card.races.end(), [&](const std::string& r) { return used_tribes.contains(r); })) {
                continue;
            }
            if (rule.classes.empty() && rule.scope == "class_neutral" && !purely_neutral(card.classes) &&
                std::any_of(card.classes.begin(), card.classes.end(), [&](const std::string& c) { return has(source_facts.classes, c); })) {
                fallback.push_back(i);
            }
            bool keep = false;
            // Classes named in the rule go before its scope.
            if (!rule.classes.empty()) {
                keep = std::any_of(card.classes.begin(), card.classes.end(), [&](const std::string& c) { return has(rule.classes, c); });
            } else if (rule.scope == "other") {
                keep = !has(card.classes, selected) && !purely_neutral(card.classes);
            } else if (rule.scope == "class") {
                keep = has(card.classes, selected);
            } else if (rule.scope == "any") {
                keep = true;
            } else {
                // Covers the remaining scopes, the opponent one among them, since `selected`
                // already holds the right side's class.
                keep = has(card.classes, selected) || has(card.classes, "NEUTRAL");
            }
            if (keep) kept.push_back(i);
        }
        // Example: a MAGE card used by a ROGUE player, where no ROGUE or neutral card fits the
        // rule, offers the fitting MAGE cards instead.
        if (kept.empty() && rule.scope == "class_neutral" && source_classes.size() == 1) kept = std::move(fallback);
        if (rule.period == "newest" && !kept.empty()) {
            const auto date_of = [&](std::size_t i) -> std::string_view {
                const auto found = release_dates_.find(facts_[i].generation_set);
                return found == release_dates_.end() ? std::string_view() : std::string_view(found->second);
            };
            std::string_view latest;
            // The newest date is taken among the cards that passed, not among all sets, so a new
            // set without a fitting card does not empty the answer.
            for (const std::size_t i : kept) latest = std::max(latest, date_of(i));
            std::erase_if(kept, [&](std::size_t i) { return date_of(i) != latest; });
        }
        // Order matters for the name check below, which keeps the first card of each name: a core
        // printing wins over others, then the smallest id.
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
            const bool core_a = facts_[a].generation_set == "core";
            const bool core_b = facts_[b].generation_set == "core";
            if (core_a != core_b) return core_a;
            return collectible_[a].first < collectible_[b].first;
        });
        std::set<std::string> names;
        for (const std::size_t i : kept) {
            // A card without a name is told apart by its id; otherwise all nameless cards would
            // collapse into one. The set of names starts afresh for each rule.
            const std::string& name = facts_[i].name.empty() ? collectible_[i].first : facts_[i].name;
            if (!names.insert(name).second) continue;
            answer.row(collectible_[i].first, 1, true);
        }
    }
    return std::move(answer).finish();
}

}  // namespace lorvane::overlay
