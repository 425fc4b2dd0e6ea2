/*
 * Turns stored match records and an optional published snapshot into a ranked list of archetypes
 * plus an estimator for exact deck lists. recommend_archetypes drives it: it gathers evidence,
 * merges display names, weighs opponents, builds one matchup matrix, and passes all of that by
 * reference in a ScoreContext to score_deck, whose rows rank_recommendations then sorts. Three
 * intermediate results that do not depend on the exact time are kept in an optional cache: the
 * fealt derivation, the published pools by key and the observer encounters. Each has a fallback
 * that builds the value directly, so the cache changes cost, not results. Step order matters,
 * because later names overwrite earlier ones and the scores need the final names, weights and
 * matrix.
 */
#include "engine/advisor/recommendation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include "account/published/stats_artifact_decoder.h"
#include "base/error.h"
#include "base/exact_sum.h"
#include "base/text.h"
#include "cards/classifier/classification_evidence.h"
#include "contract/clock.h"
#include "engine/estimation/evidence_health.h"
#include "engine/estimation/recipe.h"
#include "engine/voting/presentation.h"
#include "engine/voting/voting_publication.h"
#include "runtime/calculation/derived_cache.h"
#include "store/records/domain.h"

namespace lorvane::engine {
namespace {

bool recommendation_is_filled_map(const Value& value) { return value.is_map() && value.size() > 0; }

// A missing "voting" entry and a null one are treated alike. Callers test for a filled map first,
// so find is run on a map.
bool recommendation_has_voting(const Value& snapshot) {
    const Value* voting = snapshot.find("voting");
    return voting != nullptr && !voting->is_null();
}

Value recommendation_empty_map() { return Value::map(std::vector<Value::Entry>{}); }

// The text a record shows for a name.
std::string display_text(const Value& value) {
    // Null becomes an empty string here instead of going through text_form, so it sorts before any
    // named deck.
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// A count that read_int cannot supply adds 0, so a record with 3 wins and no readable losses
// counts as 3 games.
std::int64_t record_games(const Value& record) {
    const std::optional<std::int64_t> wins = read_int(record["wins"]);
    const std::optional<std::int64_t> losses = read_int(record["losses"]);
    return wins.value_or(0) + losses.value_or(0);
}

// Returns a reference either into names or to the caller's own key. The key must therefore outlive
// the result; a temporary passed as key would leave it dangling.
const std::string& display_of(const DisplayNames& names, const std::string& key) {
    const auto found = names.find(key);
    return found != names.end() ? found->second : key;
}

bool is_score(const Value& value) { return value.is_number(); }

// What the recipe takes from the fealt records alone: their evidence for one
// user, set of fealted ids, format and day (its samples held apart, to be
// shared), the last spelling of each archetype key they name, their games
// and authors, and the fealt half of the exact-list evidence per universe.
// Immutable once made, but for the exact lists, made on first request.
class FealtDerivation {
public:
    FealtDerivation(std::span<const Value> fealt, const RecommendInputs& inputs, std::chrono::sys_days today) {
        evidence_ = aggregate_history(fealt, inputs.current_user, inputs.fealted_ids, EvidenceSource::fealt,
                                      inputs.format, today);
        // The samples move into their own shared pointer so that the matrix and the estimator can
        // use the same map without copying it. evidence_.samples is emptied afterwards and must
        // not be read as evidence; samples() is the way in.
        samples_ = std::make_shared<const ArchetypeSampleMap>(std::move(evidence_.samples));
        evidence_.samples.clear();
        ArchetypeKeys key_of;
        std::map<std::string, std::string, std::less<>> last;
        std::vector<Value> authors;
        for (const Value& record : evidence_.accepted) {
            for (const char* field : {"deck", "opponent"}) {
                const Value& name = record[field];
                const std::string& key = key_of(name);
                // A later record replaces the spelling of an earlier one, and within a record the
                // opponent is handled after the deck. Names with an empty key are left out.
                if (!key.empty()) last.insert_or_assign(key, display_text(name));
            }
            group_games_ += record_games(record);
            const Value& author = record["author_id"];
            // Distinct authors are found by a linear search using Value equality, so ten records
            // by two authors give contributors_ = 2.
            if (std::find(authors.begin(), authors.end(), author) == authors.end()) authors.push_back(author);
        }
        // The map is walked in key order, so names_ ends up sorted by key with one entry per key.
        names_.assign(std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
        contributors_ = static_cast<std::int64_t>(authors.size());
    }

    [[nodiscard]] const std::vector<Value>& accepted() const noexcept { return evidence_.accepted; }
    [[nodiscard]] std::int64_t rejected() const noexcept { return evidence_.rejected; }
    [[nodiscard]] const std::shared_ptr<const ArchetypeSampleMap>& samples() const noexcept { return samples_; }
    // The last display spelling of each key the accepted records name.
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& names() const noexcept { return names_; }
    [[nodiscard]] std::int64_t group_games() const noexcept { return group_games_; }
    [[nodiscard]] std::int64_t contributors() const noexcept { return contributors_; }

    // ExactDeckEvidenceIndex::fealt_lists of the accepted records; the last
    // universe's lists are kept.
    [[nodiscard]] std::shared_ptr<const ExactDeckEvidenceIndex::SharedMap> exact_lists(const Value& universe) const {
        // A null universe stays as an empty optional, which keeps it apart from every universe
        // that has a text, even an empty one.
        std::optional<std::string> text;
        if (!universe.is_null()) text = text_form(universe);
        // The lock is held while the lists are built, so a second thread asking for the same
        // universe waits and reuses them instead of building them again.
        std::lock_guard lock(lists_mutex_);
        if (lists_ && lists_->first == text) return lists_->second;
        auto lists = std::make_shared<const ExactDeckEvidenceIndex::SharedMap>(
            ExactDeckEvidenceIndex::fealt_lists(evidence_.accepted, universe));
        // There is one slot, so asking for universes A, B, A builds three times. Callers still
        // holding the replaced lists keep them alive through their shared pointer.
        lists_.emplace(std::move(text), lists);
        return lists;
    }

private:
    DirectedEvidence evidence_;
    std::shared_ptr<const ArchetypeSampleMap> samples_;
    std::vector<std::pair<std::string, std::string>> names_;
    std::int64_t group_games_ = 0;
    std::int64_t contributors_ = 0;
    // Both this and lists_ are mutable because the derivation is shared as a const object,
    // possibly by several threads through the cache, while exact_lists still fills its slot.
    mutable std::mutex lists_mutex_;
    mutable std::optional<
        std::pair<std::optional<std::string>, std::shared_ptr<const ExactDeckEvidenceIndex::SharedMap>>>
        lists_;
};

// The value made from a source object (and the other key parts): from the
// cache when it holds one for the same object, by identity, and key at its
// current generation, else made and offered to the cache. The entry holds the
// source, so its address cannot be reused while the entry lives. Without a
// cache, or with a key part that cannot be hashed, it is only made.
template <class T, class Make>
std::shared_ptr<const T> kept_for_source(const std::shared_ptr<runtime::DerivedResultCache>& cache,
                                         std::string_view node, std::int64_t budget, const Value& source,
                                         Value::Items key_parts, Make&& make) {
    if (!cache) return make();
    // The source's address goes first in the key, followed by the caller's parts. The address says
    // nothing about contents, so a source must not change while an entry for it may be reused.
    key_parts.insert(key_parts.begin(),
                     Value(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(source.identity()))));
    Value key;
    // Hashing is forced here so that an unhashable key part shows up as an Error inside this try,
    // before the cache is touched, and leads to a plain build.
    try {
        key = Value::tuple(std::move(key_parts));
        (void)key.hash();
    } catch (const Error&) {
        return make();
    }
    const std::shared_ptr<runtime::DerivedCacheNamespace> space = cache->shared_namespace(std::string(node), budget);
    // The generation is taken once, before the value is made, so the read and the write name the
    // same one even if the cache moves on during a long build.
    const std::int64_t generation = cache->generation();
    if (const auto held = space->read(key, generation)) {
        const Value& entry = held->value();
        // An entry is a pair of source and made object. If its shape or its object type does not
        // match, control falls through and the value is made afresh.
        if (entry.is_tuple() && entry.size() == 2) {
            if (auto kept = entry.at(1).object_as<T>()) return kept;
        }
    }
    std::shared_ptr<const T> made = make();
    (void)space->write(key, Value::tuple({source, Value::of(made)}), generation);
    // The outcome of the write is ignored: the caller gets the made value whether or not the cache
    // took it.
    return made;
}

// The fealt derivation of the records, kept under the identity of the list
// they are the items of, with the user, fealted ids, format and day.
std::shared_ptr<const FealtDerivation> fealt_derivation(std::span<const Value> fealt, const RecommendInputs& inputs,
                                                        std::chrono::sys_days today) {
    const auto make = [&] { return std::make_shared<const FealtDerivation>(fealt, inputs, today); };
    const Value& list = inputs.fealt_list;
    // The list may serve as cache identity only if the span really views its items: same length
    // and, unless empty, same first element address. A span over a copy of the same three records
    // fails the test and is derived without the cache, since the list's identity would not vouch
    // for those records.
    const bool viewed = list.is_sequence() && list.size() == fealt.size() &&
                        (fealt.empty() || list.items().data() == fealt.data());
    if (!viewed) return make();
    // Everything the constructor reads besides the records must be in these key parts, or a result
    // for another user or format could be returned. The day is stored as a count of days since the
    // epoch, so a new day gives a new key.
    return kept_for_source<FealtDerivation>(
        inputs.cache, FEALT_DERIVATION_NODE, FEALT_DERIVATION_BUDGET, list,
        {inputs.current_user, Value::tuple(inputs.fealted_ids), Value(inputs.format),
         Value(static_cast<std::int64_t>(today.time_since_epoch().count()))},
        make);
}

// A publication's names and pools by archetype key.
struct PublishedKeyPools {
    DisplayNames names;
    std::map<KeyPair, std::shared_ptr<const VotingPool>> pools;
};

// The names and pools of a publication's batch by archetype key: two indexes
// whose names share a key fold into it, the lowest index naming it and the
// pool of the lowest (pilot, opponent) pair standing for it. Kept in the
// cache under the publication and the batch (the key holds both).
std::shared_ptr<const PublishedKeyPools> published_key_pools(
    const std::shared_ptr<const VotingPublication>& publication, const std::shared_ptr<const PoolBatch>& batch,
    const std::shared_ptr<runtime::DerivedResultCache>& cache) {
    const auto make = [&] {
        auto made = std::make_shared<PublishedKeyPools>();
        // Maps each published index to its archetype key, so that pools, which are stored by index
        // pair, can be re-keyed below.
        std::map<std::int64_t, std::string> keys;
        for (const auto& [index, name] : publication->names()) {
            std::string key = archetype_key(Value(name));
            made->names.emplace(key, name);  // the lowest index names the key
            keys.emplace(index, std::move(key));
        }
        for (const auto& [pair, pool] : batch->pools) {  // sorted by (pilot, opponent) index
            const auto pilot = keys.find(pair.pilot);
            const auto opponent = keys.find(pair.opponent);
            // A pool whose pilot or opponent index has no published name cannot be given a key and
            // is dropped.
            if (pilot == keys.end() || opponent == keys.end()) continue;
            // emplace leaves an existing entry alone. If indexes 4 and 9 share a key, the pools
            // (4, 7) and (9, 7) lead to the same KeyPair; (4, 7) comes first in the walk and is
            // kept, and (9, 7) is ignored rather than merged.
            made->pools.emplace(KeyPair{pilot->second, opponent->second}, pool);  // the first stands
        }
        return std::shared_ptr<const PublishedKeyPools>(std::move(made));
    };
    if (!cache) return make();
    // The key itself owns both objects, so the cached value can be stored alone, without the
    // source pairing that kept_for_source uses.
    const Value key = Value::tuple({Value::of(publication), Value::of(batch)});
    const std::shared_ptr<runtime::DerivedCacheNamespace> space =
        cache->shared_namespace(std::string(PUBLISHED_POOLS_NODE), PUBLISHED_POOLS_BUDGET);
    const std::int64_t generation = cache->generation();
    if (const auto held = space->read(key, generation)) {
        if (auto kept = held->value().object_as<PublishedKeyPools>()) return kept;
    }
    std::shared_ptr<const PublishedKeyPools> made = make();
    (void)space->write(key, Value::of(made), generation);
    return made;
}

// A hashable form of a rank filter.
Value observer_filter_key(const ObserverRankFilter& filter) {
    // The leading number keeps the filter's forms apart: a set holding only "x" becomes (1, "x"),
    // the single string "x" becomes (2, "x"), and the remaining case becomes (0).
    if (const auto* keys = std::get_if<ObserverRankKeys>(&filter)) {
        Value::Items items{Value(std::int64_t{1})};
        for (const std::string& key : *keys) items.emplace_back(key);
        return Value::tuple(std::move(items));
    }
    if (const auto* key = std::get_if<std::string>(&filter)) return Value::tuple({Value(std::int64_t{2}), Value(*key)});
    return Value::tuple({Value(std::int64_t{0})});
}

// What the Observer artifact gives whatever the time, kept under its
// identity with the rank filter and region.
std::shared_ptr<const ObserverEncounters> observer_encounters(const RecommendInputs& inputs,
                                                              const ObserverRankFilter& filter) {
    const auto make = [&] { return std::make_shared<const ObserverEncounters>(inputs.observer, filter, inputs.region); };
    // With no artifact there is nothing whose identity is worth keeping, so the encounters are
    // built directly and take no cache slot.
    if (!inputs.observer.is_map() || inputs.observer.size() == 0) return make();
    return kept_for_source<ObserverEncounters>(
        inputs.cache, OBSERVER_ENCOUNTERS_NODE, OBSERVER_ENCOUNTERS_BUDGET, inputs.observer,
        {observer_filter_key(filter), inputs.region ? Value(*inputs.region) : Value()}, make);
}

}  // namespace

// The lookup result is dereferenced unchecked, so DEFAULT_RECENCY_PROFILE must name an existing
// profile. RecommendInputs uses this value as its default phi.
double balanced_phi() noexcept { return find_recency_profile(DEFAULT_RECENCY_PROFILE)->phi(); }

std::chrono::sys_days local_calendar_date(double epoch_seconds) {
    // The day passes from the date library's type to the std::chrono one through its count since
    // the epoch, which both measure from 1970-01-01.
    const date::sys_days day{account::local_date(epoch_seconds)};
    return std::chrono::sys_days{day.time_since_epoch()};
}

// An absent risk becomes 0 and then goes through the same check as a given one. A value between
// the steps, such as 45, throws rather than being rounded.
std::int64_t risk_threshold(std::optional<std::int64_t> risk) {
    const std::int64_t threshold = risk.value_or(0);
    if (std::find(RISK_ACCEPTANCES.begin(), RISK_ACCEPTANCES.end(), threshold) == RISK_ACCEPTANCES.end()) {
        throw ValueError(std::string(INVALID_RISK));
    }
    return threshold;
}

// The score is the sum of weight times opinion over the opponents. With encounters 6 and 4 (total
// 10) and opinions 0.55 and 0.45, the weights are 0.6 and 0.4 and the winrate is 0.33 + 0.18 =
// 0.51. Total health is averaged with the same weights and decides whether the risk threshold is
// met.
Value score_deck(std::string_view archetype, const ScoreContext& context) {
    const std::string key(archetype);
    const std::string& deck = display_of(context.names, key);
    Value::Items matchups;
    matchups.reserve(context.weights.size());
    ExactSum score;
    ExactSum health;
    bool evidence = false;
    const Value deck_value(deck);
    // One pair is reused for all lookups: the pilot key stays in first and only the opponent in
    // second changes.
    std::pair<std::string, std::string> pair{key, std::string()};
    // The prepared names are used by position, so they count only when there is exactly one per
    // weight; otherwise each name is looked up.
    const bool named = context.opponent_names.size() == context.weights.size();
    for (std::size_t at = 0; at < context.weights.size(); ++at) {
        const auto& [opponent, encounter] = context.weights[at];
        pair.second = opponent;
        const std::shared_ptr<const MatchupVote>& vote = context.matrix.lookup(pair);
        // A zero total would divide by zero. All weights then become 0, which leaves evidence
        // false and the deck ineligible.
        const double weight = context.total == 0.0 ? 0.0 : encounter / context.total;
        const Value opponent_name = named ? context.opponent_names[at] : Value(display_of(context.names, opponent));
        const bool prior_only = vote->population == 0.0;
        // One opponent with a positive weight and a nonzero population is enough. Evidence against
        // an opponent that carries no weight does not make a deck eligible.
        if (weight > 0.0 && !prior_only) evidence = true;
        score.add(weight * vote->opinion);
        health.add(weight * vote->total_health);
        // Built in place (an initializer list would copy every entry).
        std::vector<Value::Entry> row;
        row.reserve(13);
        row.emplace_back("opponent", opponent_name);
        row.emplace_back("weight", weight);
        row.emplace_back("winrate", vote->opinion);
        row.emplace_back("total_health", vote->total_health);
        row.emplace_back("coverage", vote->total_health);
        // "games" covers the personal and fealt games only; global games are reported in their own
        // column.
        row.emplace_back("games", vote->personal_games + vote->fealt_games);
        row.emplace_back("personal_games", vote->personal_games);
        row.emplace_back("group_games", vote->fealt_games);
        row.emplace_back("global_games", vote->global_games);
        row.emplace_back("population", vote->population);
        row.emplace_back("prior_only", prior_only);
        // The share of the deck's farm value due to this opponent. In the 0.6 / 0.4 example the
        // rows give +3 and -2, which add up to the deck's 100 * (0.51 - 0.5) = 1.
        row.emplace_back("farm_value", 100.0 * weight * (vote->opinion - 0.5));
        row.emplace_back("estimate",
                         matchup_explanation(vote, deck_value, opponent_name, context.fetch_errors, context.target));
        matchups.push_back(Value::map(std::move(row)));
    }
    // With no opponents there is no score: winrate and farm value are null and the deck is not
    // eligible, although its health of 0 still passes a threshold of 0.
    const bool scored = !matchups.empty();
    const double total_score = score.value();
    const double total_health = health.value();
    // The threshold is a percentage and the health a fraction, so 60 asks for 0.6. The tolerance
    // lets a health that rounding left at 0.5999999999995 pass.
    const bool passes = total_health + RISK_TOLERANCE >= static_cast<double>(context.threshold) / 100.0;
    // Must be computed before the map below is built, because that moves matchups away.
    const Value explanation = score_explanation(matchups);
    return Value::map({
        {"deck", deck},
        {"winrate", scored ? Value(total_score) : Value()},
        {"coverage", total_health},
        {"total_health", total_health},
        {"risk", 1.0 - total_health},
        {"risk_acceptance", context.threshold},
        {"passes_risk", passes},
        {"eligible", scored && evidence && passes},
        {"farm_value", scored ? Value(100.0 * (total_score - 0.5)) : Value()},
        {"matchups", Value::list(std::move(matchups))},
        {"best", explanation["best"]},
        {"worst", explanation["worst"]},
    });
}

std::vector<Value> rank_recommendations(std::vector<Value> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Value& a, const Value& b) {
        const Value& sa = a["winrate"];
        const Value& sb = b["winrate"];
        const bool ha = is_score(sa);
        const bool hb = is_score(sb);
        // A row whose winrate is null goes after every row with a number, whatever their names.
        if (ha != hb) return ha;
        if (ha && sa.as_double() != sb.as_double()) return sa.as_double() > sb.as_double();
        // Reached for equal scores and for two rows without a score. std::string compares bytes,
        // which for UTF-8 text agrees with code-point order.
        return display_text(a["deck"]) < display_text(b["deck"]);
    });
    return rows;
}

// Takes rows in the order given, so they must already be ranked for the result to be the best
// ones. Fewer come back when fewer are eligible.
std::vector<Value> top_recommendations(std::span<const Value> rows) {
    std::vector<Value> top;
    for (const Value& row : rows) {
        if (top.size() >= TOP_RECOMMENDATIONS) break;
        // Only a real boolean true counts; a null or a number in "eligible" leaves the row out.
        if (row["eligible"].is_bool() && row["eligible"].as_bool()) top.push_back(row);
    }
    return top;
}

AdvisorResult recommend_archetypes(std::span<const Value> personal, std::span<const Value> fealt,
                                   const RecommendInputs& inputs) {
    // 1. Threshold and recency.
    const std::int64_t threshold = risk_threshold(inputs.risk);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(inputs.phi > 0.0 && inputs.phi <= 1.0)) throw ValueError(std::string(INVALID_RECENCY_SETTINGS));
    const bool global_on = inputs.enabled[0];
    const bool fealt_on = inputs.enabled[1];
    const bool personal_on = inputs.enabled[2];

    // 2. The instant and the day.
    double now = 0;
    // A given instant wins. Otherwise a given day stands for its UTC midnight, so day 10 after the
    // epoch becomes 864000 seconds, and only without either is the system clock read. When both
    // are given, each is used as it is.
    if (inputs.now) {
        now = *inputs.now;
    } else if (inputs.today) {
        now = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      inputs.today->time_since_epoch())
                                      .count());
    } else {
        now = contract::SYSTEM_CLOCK.wall_time();
    }
    const std::chrono::sys_days today = inputs.today ? *inputs.today : local_calendar_date(now);

    // 3-4. Evidence of both sources.
    DirectedEvidence own = aggregate_history(personal, inputs.current_user, inputs.fealted_ids,
                                             EvidenceSource::personal, inputs.format, today);
    // Fealted rows are dated by their buckets' UTC dates.
    const std::shared_ptr<const FealtDerivation> shared =
        fealt_derivation(fealt, inputs, fealt_evidence_day(today, now));
    const std::int64_t rejected = own.rejected + shared->rejected();
    // With the fealt source off its records count as rejected or not, and
    // add nothing else.
    static const ArchetypeSampleMap& no_samples = *new ArchetypeSampleMap();
    static const std::vector<Value>& no_records = *new std::vector<Value>();
    const ArchetypeSampleMap& shared_samples = fealt_on ? *shared->samples() : no_samples;
    const std::vector<Value>& shared_accepted = fealt_on ? shared->accepted() : no_records;

    // 5. Which Global snapshot may speak.
    const Value deck_snapshot = inputs.deck_snapshot ? *inputs.deck_snapshot : inputs.global_snapshot;
    // This copy decides which Global votes count and may be emptied below. deck_snapshot is left
    // untouched, so patch milestones, the deck catalog and the estimator still see it when Global
    // is off or the format differs.
    Value snapshot = recommendation_is_filled_map(inputs.global_snapshot) ? inputs.global_snapshot : recommendation_empty_map();
    if (!global_on) snapshot = recommendation_empty_map();
    if (recommendation_is_filled_map(snapshot)) {
        const Value& format = snapshot["format"];
        // A snapshot for another format is always dropped. One without voting data must also match
        // the requested rank context exactly; one with voting data need not, since its pools are
        // chosen by target group further down.
        if (!(format.is_string() && format.as_string() == inputs.format) ||
            (!recommendation_has_voting(snapshot) && !(snapshot["context"] == inputs.context.to_dict()))) {
            snapshot = recommendation_empty_map();
        }
    }
    const bool voting = recommendation_is_filled_map(snapshot) && recommendation_has_voting(snapshot);

    // 6. Target.
    const std::string_view target =
        target_group(inputs.global_target ? std::string_view(*inputs.global_target) : inputs.context.first_bucket());
    const Value target_value{target};

    // 7. Personal evidence.
    std::map<MatchupPair, LocalEvidence> personal_evidence;
    // Switching the personal source off removes its votes from the matrix only. The accepted
    // personal records still feed the names, the opponent mix and the counts.
    if (personal_on) personal_evidence = local_evidence(own.accepted, target, today);

    // 8. Names and pools.
    DisplayNames names;
    static const std::map<KeyPair, std::shared_ptr<const VotingPool>>& no_pools =
        *new std::map<KeyPair, std::shared_ptr<const VotingPool>>();
    std::shared_ptr<const PublishedKeyPools> published;
    if (voting) {
        const std::shared_ptr<const VotingPublication> publication = publication_for(snapshot, inputs.cache);
        published = published_key_pools(publication, publication->pools(target, RECOMMENDATION_POOL_SIZE),
                                        inputs.cache);
        // Copied because local spellings are written over it next, while the published object may
        // be shared through the cache.
        names = published->names;
    }
    const std::map<KeyPair, std::shared_ptr<const VotingPool>>& pools = published ? published->pools : no_pools;
    ArchetypeKeys key_of;
    // Names are layered so that later sources win: published first, then personal records, then
    // fealt ones, and last the names from the encounter memory.
    const auto name_record = [&](const Value& record) {
        for (const char* field : {"deck", "opponent"}) {
            const Value& name = record[field];
            std::string key = key_of(name);
            if (!key.empty()) names.insert_or_assign(std::move(key), display_text(name));
        }
    };
    for (const Value& record : own.accepted) name_record(record);
    if (fealt_on) {
        for (const auto& [key, name] : shared->names()) names.insert_or_assign(key, name);
    }
    // Taken before the encounter memory adds its names, so an archetype known only from there does
    // not enter the matrix catalog or, through it, the candidates.
    std::vector<std::string> catalog;
    catalog.reserve(names.size());
    for (const auto& [key, name] : names) catalog.push_back(key);

    // 9. Opponent mix.
    const Value& patch_source = inputs.patches.is_sequence() ? inputs.patches : deck_snapshot["patch_milestones"];
    std::span<const Value> patches;
    // Only a view: the items belong to inputs or to deck_snapshot, both of which live until the
    // function returns. Without a usable list the span stays empty.
    if (patch_source.is_sequence()) patches = patch_source.items();
    const EncounterMemory memory =
        encounter_memory(own.accepted, inputs.phi, inputs.observer,
                         *observer_encounters(inputs, observer_rank(inputs.context)), now, patches,
                         inputs.patch_weight);
    const EncounterWeights weights = advisor_encounters(memory.encounters);
    for (const auto& [key, name] : memory.names) names.insert_or_assign(key, name);
    // score_deck divides each encounter by this total, so it must be summed over the same weights
    // that go into the ScoreContext.
    ExactSum total_sum;
    for (const auto& [key, weight] : weights) total_sum.add(weight);
    const double total = total_sum.value();
    Value::Items distribution;
    for (const OpponentShare& share : opponent_distribution(weights, names)) distribution.push_back(share.to_dict());

    // 10. Matrix.
    auto matrix = std::make_shared<const SparseMatchupEstimateIndex>(build_matchup_estimate_index(
        personal_evidence, shared_samples, pools, inputs.settings, global_on, catalog));

    // 11. Candidates, scored and ranked.
    std::set<std::string> candidates;
    // Every pilot with an entry in the matrix is a candidate. With voting data the whole catalog
    // is added, so an archetype without entries is still ranked, on neutral votes. The set removes
    // duplicates and fixes the order before sorting.
    for (const auto& [pair, vote] : matrix->matrix) candidates.insert(pair.first);
    if (voting) candidates.insert(catalog.begin(), catalog.end());
    const Value& errors_source = snapshot["errors"];
    const Value fetch_errors = errors_source.is_sequence() ? errors_source : Value::list({});
    std::vector<Value> opponent_names;
    opponent_names.reserve(weights.size());
    // Built from the final names and in the order of the weights, because score_deck matches the
    // two by position.
    for (const auto& [opponent, weight] : weights) opponent_names.emplace_back(display_of(names, opponent));
    // The context holds references to these locals, so none of them may be changed or moved from
    // until all candidates are scored.
    const ScoreContext scoring{weights, total, names, *matrix, threshold, fetch_errors, target_value, opponent_names};
    std::vector<Value> rows;
    rows.reserve(candidates.size());
    for (const std::string& candidate : candidates) rows.push_back(score_deck(candidate, scoring));
    rows = rank_recommendations(std::move(rows));

    // 12. Exact lists.
    auto archetype_personal = std::make_shared<const ArchetypeEvidenceMap>(personal_evidence);
    std::shared_ptr<const ArchetypeSampleMap> archetype_fealt =
        fealt_on ? shared->samples() : std::make_shared<const ArchetypeSampleMap>();
    FealtListSource fealt_lists;
    // Forwards to the shared derivation, whose kept lists can then serve later recommendations
    // that reuse the same derivation. With the fealt source off the function stays empty.
    if (fealt_on) fealt_lists = [&shared](const Value& universe) { return shared->exact_lists(universe); };
    std::shared_ptr<const ExactDeckEstimator> estimator = ExactDeckEstimator::create(
        deck_snapshot, own.accepted, shared_accepted, std::move(archetype_personal), std::move(archetype_fealt),
        inputs.settings, target, today, enabled_map(inputs.enabled), inputs.cache, fealt_lists);

    // Counts.
    std::int64_t provisional = 0;
    std::int64_t locally_identified = 0;
    for (const Value& record : own.accepted) {
        // Only a capture that the server did not classify can be classified
        // here; the full rule folds both labels, so pass over the rest first.
        if (record["source"] != Value(cards::SOURCE_MASK_V2) || !is_empty_value(record["server_classified"])) continue;
        const std::optional<std::string> evidence = store::classification_evidence(record);
        if (!evidence) continue;
        // Games are counted, not records: a provisional record with 3 wins and 2 losses adds 5.
        // Records with any other label add to neither count.
        if (*evidence == "provisional") provisional += record_games(record);
        if (*evidence == "local") locally_identified += record_games(record);
    }
    // With the fealt source off its games and contributors are reported as 0, while its rejected
    // records remain in the rejected count.
    const std::int64_t group_games = fealt_on ? shared->group_games() : 0;
    const std::int64_t contributors = fealt_on ? shared->contributors() : 0;
    // Collects the display texts, not the keys, so two keys shown under the same text appear once,
    // in sorted order.
    std::set<std::string> archetypes;
    for (const auto& [key, name] : names) archetypes.insert(name);
    Value::Items archetype_names(archetypes.begin(), archetypes.end());
    const Value& deck_voting = deck_snapshot["voting"];

    // The map takes shared ownership of the matrix and the estimator, so both outlive this call.
    // rows, distribution and archetype_names are moved in and are empty of use afterwards.
    Value map = Value::map({
        {"rankings", Value::list(std::move(rows))},
        {"risk_acceptance", threshold},
        {"distribution", Value::list(std::move(distribution))},
        {"personal_games", memory.personal_games},
        {"observer_games", memory.observer_games},
        {"provisional_games", provisional},
        {"locally_identified_games", locally_identified},
        {"group_games", group_games},
        {"contributors", contributors},
        {"rejected_records", rejected},
        {"matchup_matrix", Value::of(matrix)},
        {"default_matchup", Value::of(matrix->neutral)},
        {"default_mirror_matchup", Value::of(matrix->neutral_mirror)},
        {"archetypes", Value::list(std::move(archetype_names))},
        {"matrix_semantics", std::string(MATRIX_SEMANTICS)},
        {"target_group", target_value},
        {"recipe", std::string(RECIPE_NAME)},
        {"pool_size", RECOMMENDATION_POOL_SIZE},
        {"published_deck_catalog", deck_voting.is_map() ? deck_voting : recommendation_empty_map()},
        {"exact_deck_estimator", Value::of(estimator)},
    });
    // The map already holds its own share of the estimator, so the local pointer can be moved out
    // here; moving it any earlier would put a null object in the map.
    return {std::move(map), std::move(estimator)};
}

}  // namespace lorvane::engine
