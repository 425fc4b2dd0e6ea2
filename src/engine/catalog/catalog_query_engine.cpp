/*
 * Computes, for one selected catalog entry, a vote map against the opponent entries. A query's
 * sources, rank, window, evidence settings and dates form a cache key; on a miss the costly part,
 * a Profile, is built and filed, and the votes are then blended from it. The selected entry and
 * the opponents are not part of the key, so changing them reuses the profile. Both calculations
 * take lock_ before they touch the cache namespaces or the build count, and each files its
 * profiles in a namespace of its own.
 */
#include "engine/catalog/catalog_query_engine.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/catalog/catalog_votes.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/catalog/recorded_results.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/matchup_sample.h"
#include "engine/voting/exact_deck_estimator.h"
#include "engine/voting/exact_deck_index.h"
#include "engine/voting/global_pools.h"
#include "engine/voting/published_voting_index.h"
#include "engine/voting/vote_blending.h"
#include "engine/voting/voting_pool.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {

namespace {

constexpr std::int64_t CATALOG_POOL_SIZE = 300;

// Answers with a reference, to a static empty list when the value is no sequence, so callers can
// loop over the result without a check or a copy.
const Value::Items& catalog_query_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

std::string catalog_query_text(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : text_form(value);
}

// The date of a record's "played_at" ("YYYY-MM-DD…"), nothing when unreadable.
std::optional<std::chrono::sys_days> catalog_record_day(const Value& record) {
    const Value& played = record["played_at"];
    // The date needs ten characters, "YYYY-MM-DD"; what follows them, such as a time, is ignored.
    if (!played.is_string() || played.as_string().size() < 10) return std::nullopt;
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (std::sscanf(played.as_string().c_str(), "%4d-%2u-%2u", &year, &month, &day) != 3) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Three numbers can still name no real day: "2023-02-30" is read in full and turned away here.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days{date};
}

// The local wall-clock second at which the day begins.
double catalog_local_midnight(std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    std::tm parts{};
    parts.tm_year = static_cast<int>(date.year()) - 1900;
    parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    // A negative value makes mktime work out for itself whether daylight saving applies on that
    // day; a fixed 0 or 1 could shift the result by an hour.
    parts.tm_isdst = -1;
    return static_cast<double>(std::mktime(&parts));
}

EvidenceDays catalog_wall_today() { return evidence_days(); }

}  // namespace

std::string_view catalog_rank_target(std::string_view rank_key) {
    if (rank_key == "bronze_platinum") return "Platinum + Gold + Silver + Bronze";
    if (rank_key == "diamond_legend_1001_plus") return "Diamond + Legend";
    if (rank_key == "top1000") return "Top 1000";
    if (rank_key == "top300") return "Top 300";
    return "Top 100";
}

// All that the votes need and that does not depend on the selected entry or the opponents. It is
// filled once by catalog_build_profile and from then on handed out as const, so several
// calculations can share it.
struct CatalogQueryEngine::Profile : Object {
    // The inputs, kept so that the identities in the key stay theirs.
    Value snapshot;
    Value evidence;
    std::string target;
    StatsBlendSettings settings;
    bool global_enabled = true;
    std::shared_ptr<const PublishedVotingIndex> index;
    std::map<std::string, std::int64_t> archetypes;  // archetype key → index
    std::map<MatchupPair, MatchupSample> personal;
    std::map<MatchupPair, MatchupSample> fealt;
    std::map<MatchupPair, MatchupSample> recorded;                // Global rows by key pair
    std::map<std::string, std::vector<ArchetypeResultRow>> exact;  // exact rows by list label
    std::map<std::string, std::string> labels;                    // identity → label
    std::shared_ptr<const ExactDeckEstimator> estimator;
    // The oldest personal or fealted day in the window, for the deadline.
    std::optional<std::chrono::sys_days> oldest;
};

namespace {

using CatalogProfile = CatalogQueryEngine::Profile;

// Builds the cache key. The snapshot and the two row lists enter by address, which is cheap for
// large lists but means that equal content in another object gives another key. The small evidence
// members enter by their text. Both dates are in the key, so a profile windowed against yesterday
// is not found today.
std::string catalog_profile_selector(const CatalogQuery& query, const EvidenceDays& today) {
    const Value& evidence = query.evidence;
    char identities[96];
    std::snprintf(identities, sizeof identities, "%p|%p|%p", query.snapshot.identity(),
                  evidence["personal_rows"].identity(), evidence["shared_rows"].identity());
    std::string key(identities);
    for (const char* member : {"current_user", "fealted_ids", "enabled_sources", "settings"}) {
        key.append("|").append(text_form(evidence[member]));
    }
    key.append("|").append(query.rank).append("|").append(query.window);
    key.append("|").append(std::to_string(today.local.time_since_epoch().count()));
    key.append("|").append(std::to_string(today.fealt.time_since_epoch().count()));
    return key;
}

// Keeps the records of the last `days` days, today included: with days = 3 and today the 10th, the
// first day kept is 10 - (3 - 1) = the 8th. A count of zero or less keeps everything, and a record
// whose date does not read is kept too.
std::vector<Value> catalog_window_records(const Value& rows, std::int64_t days, std::chrono::sys_days today) {
    std::vector<Value> kept;
    const Value::Items& items = catalog_query_items(rows);
    kept.reserve(items.size());
    for (const Value& record : items) {
        if (days > 0) {
            const std::optional<std::chrono::sys_days> day = catalog_record_day(record);
            if (day && *day < today - std::chrono::days(days - 1)) continue;
        }
        kept.push_back(record);
    }
    return kept;
}

// Gathers the parts of a profile one after the other. The voting index, the recorded results and
// the estimator may each fail with an Error without stopping the rest; the part is then left null
// or empty and catalog_profile_votes works without it.
std::shared_ptr<const CatalogProfile> catalog_build_profile(const CatalogQuery& query, const EvidenceDays& days_of,
                                                            const std::shared_ptr<runtime::DerivedResultCache>& cache) {
    auto profile = std::make_shared<CatalogProfile>();
    profile->snapshot = query.snapshot;
    profile->evidence = query.evidence;
    const Value& evidence = query.evidence;
    profile->target = std::string(catalog_rank_target(query.rank));
    profile->settings = StatsBlendSettings::from_dict(evidence["settings"]);
    const Value& enabled = evidence["enabled_sources"];
    profile->global_enabled = source_enabled(enabled, "global_influence");

    const Value& payload = query.snapshot["voting"];
    if (payload.is_map()) {
        try {
            profile->index = PublishedVotingIndex::from_payload(payload);
            for (const auto& [index, name] : profile->index->names()) {
                // emplace keeps the first index when two names share one archetype key.
                profile->archetypes.emplace(archetype_key(Value(name)), index);
            }
        } catch (const Error&) {
            // The archetype map may already hold some names at this point. That does no harm,
            // because the votes test the index before they use the map's numbers.
            profile->index = nullptr;
        }
        if (const PublishedDeckCatalog decks = published_deck_catalog(payload)) {
            for (const PublishedDeck& deck : *decks) profile->labels.emplace(deck.identity, deck.label);
        }
    }

    std::int64_t days = 0;
    try {
        days = ledger_days(query.window);
    } catch (const Error&) {
        // A window key that does not read as a number of days means no date limit.
        days = 0;
    }
    std::vector<Value> fealted;
    for (const Value& id : catalog_query_items(evidence["fealted_ids"])) fealted.push_back(id);
    // Personal rows are cut against the local date and shared rows against the fealt date, and the
    // same two dates go to aggregate_history below, so both steps agree on the window.
    const std::vector<Value> personal_rows = catalog_window_records(evidence["personal_rows"], days, days_of.local);
    const std::vector<Value> shared_rows = catalog_window_records(evidence["shared_rows"], days, days_of.fealt);
    const DirectedEvidence personal = aggregate_history(personal_rows, evidence["current_user"], fealted,
                                                        EvidenceSource::personal, DEFAULT_EVIDENCE_FORMAT,
                                                        days_of.local);
    const DirectedEvidence fealt = aggregate_history(shared_rows, evidence["current_user"], fealted,
                                                     EvidenceSource::fealt, DEFAULT_EVIDENCE_FORMAT, days_of.fealt);
    profile->personal = personal.samples;
    profile->fealt = fealt.samples;
    // Only accepted records count here: a record that adds nothing to the samples must not bring
    // the deadline forward.
    for (const std::vector<Value>* accepted : {&personal.accepted, &fealt.accepted}) {
        for (const Value& record : *accepted) {
            const std::optional<std::chrono::sys_days> day = catalog_record_day(record);
            if (day && (!profile->oldest || *day < *profile->oldest)) profile->oldest = day;
        }
    }

    try {
        const CatalogRecordedResults recorded = catalog_recorded_results(query.snapshot, query.rank, query.window);
        for (const ArchetypeResultRow& row : recorded.rows) {
            // Assignment, not addition: if two rows fold to the same pair of keys, the later one
            // stands.
            profile->recorded[{archetype_key(Value(row.deck)), archetype_key(Value(row.opponent))}] =
                MatchupSample(row.wins, row.losses);
        }
        for (const auto& [archetype, lists] : recorded.exact.entries()) {
            for (const ExactListRows& list : lists) profile->exact[list.label] = list.rows;
        }
    } catch (const Error&) {
        // Both maps are emptied together, so that a failure halfway does not leave some pairs with
        // results and others without.
        profile->recorded.clear();
        profile->exact.clear();
    }

    try {
        // The estimator gets the rows after the window cut, and the same settings, target and
        // enabled sources as the blended votes.
        profile->estimator = ExactDeckEstimator::create(query.snapshot, personal_rows, shared_rows, nullptr, nullptr,
                                                        profile->settings, profile->target, days_of.local, enabled, cache);
    } catch (const Error&) {
        profile->estimator = nullptr;
    }
    return profile;
}

// Writes one source's untouched sample into the vote under its prefix, such as "personal_wins".
// Without matches the opinion is an even 0.5 and "_pop" is 0. The Global wins and losses are
// written as floating-point numbers, those of the other sources as they come from the sample.
void catalog_raw_source(MutableValue& vote, std::string_view source, const MatchupSample& sample) {
    const std::string prefix(source);
    const auto games = static_cast<double>(sample.matches());
    vote[prefix + "_opinion"] = MutableValue(sample.matches() > 0 ? sample.winrate() : 0.5);
    vote[prefix + "_pop"] = MutableValue(games);
    vote[prefix + "_wins"] = MutableValue(source == "global" ? Value(static_cast<double>(sample.wins()))
                                                              : Value(sample.wins()));
    vote[prefix + "_losses"] = MutableValue(source == "global" ? Value(static_cast<double>(sample.losses()))
                                                                : Value(sample.losses()));
}

// A pair without an entry counts as an empty sample, so callers need no special case for it.
MatchupSample catalog_sample(const std::map<MatchupPair, MatchupSample>& samples, const MatchupPair& pair) {
    const auto found = samples.find(pair);
    return found == samples.end() ? MatchupSample() : found->second;
}

// Runs through the opponents and makes one vote each. For an exact list the estimator is asked
// first; when there is none, or it gives no vote, the pair's Global pool is blended with the
// personal and fealt samples of the archetype. Null when nothing is selected.
Value catalog_profile_votes(const CatalogProfile& profile, const CatalogQuery& query) {
    const Value& selected = query.selected;
    if (!selected.is_map()) return {};
    const bool exact = catalog_query_text(selected["kind"]) == "exact";
    // An exact list is matched through its parent archetype; its own name is used only when the
    // parent's is empty.
    const std::string archetype = exact && !is_empty_value(selected["archetype_name"])
                                      ? catalog_query_text(selected["archetype_name"])
                                      : catalog_query_text(selected["name"]);
    const std::string identity = catalog_query_text(selected["deck_identity"]);
    const std::string pilot = archetype_key(Value(archetype));
    const auto pilot_index = profile.archetypes.find(pilot);
    const std::vector<ArchetypeResultRow>* exact_rows = nullptr;
    if (exact) {
        // Two steps lead to the list's recorded rows: the deck identity gives the published label,
        // and the label gives the rows. If either is missing, exact_rows stays null.
        if (const auto label = profile.labels.find(identity); label != profile.labels.end()) {
            if (const auto rows = profile.exact.find(label->second); rows != profile.exact.end()) {
                exact_rows = &rows->second;
            }
        }
    }

    std::vector<Value::Entry> votes;
    for (const Value& opponent : catalog_query_items(query.opponents)) {
        const std::string name = catalog_query_text(opponent["name"]);
        const std::string against = archetype_key(Value(name));
        const MatchupPair pair{pilot, against};
        std::shared_ptr<const MatchupVote> vote;
        if (exact && profile.estimator) vote = profile.estimator->vote(identity, archetype, name);
        if (!vote) {
            std::shared_ptr<const VotingPool> pool = EMPTY_POOL;
            const auto opponent_index = profile.archetypes.find(against);
            // When one side is not in the voting index the pool stays empty, and the blend works
            // from the local samples alone.
            if (profile.index && pilot_index != profile.archetypes.end() && opponent_index != profile.archetypes.end()) {
                pool = build_global_voting_pool(*profile.index, ArchetypePair{pilot_index->second, opponent_index->second},
                                                profile.target, CATALOG_POOL_SIZE);
            }
            BlendOptions options;
            options.global_enabled = profile.global_enabled;
            options.mirror = pilot == against;
            vote = std::make_shared<const MatchupVote>(
                blend_vote(pool, catalog_sample(profile.personal, pair), catalog_sample(profile.fealt, pair),
                           profile.settings, options));
        }
        // The vote is const and may be shared, so the display members are added to a thawed copy.
        MutableValue shown = thaw(vote->to_value());
        shown["raw_source_display"] = MutableValue(true);
        MatchupSample global = catalog_sample(profile.recorded, pair);
        if (exact) {
            // The archetype's recorded results must not pass for those of one exact list, so the
            // sample is reset first. A list without a row for this opponent therefore shows no
            // Global games.
            global = MatchupSample();
            if (exact_rows != nullptr) {
                for (const ArchetypeResultRow& row : *exact_rows) {
                    if (archetype_key(Value(row.opponent)) == against) global = MatchupSample(row.wins, row.losses);
                }
            }
        }
        catalog_raw_source(shown, "global", global);
        catalog_raw_source(shown, "personal", catalog_sample(profile.personal, pair));
        catalog_raw_source(shown, "fealt", catalog_sample(profile.fealt, pair));
        votes.emplace_back(catalog_query_text(opponent["key"]), freeze(std::move(shown)));
    }
    return Value::map(std::move(votes));
}

}  // namespace

// The members are initialised in the order of their declaration, cache_ first, which is why both
// namespaces can be made from it even when the caller gave no cache.
CatalogQueryEngine::CatalogQueryEngine(std::shared_ptr<runtime::DerivedResultCache> cache, Today today)
    : cache_(cache ? std::move(cache) : std::make_shared<runtime::DerivedResultCache>()),
      today_(today ? std::move(today) : Today(catalog_wall_today)),
      profiles_(cache_->shared_namespace(std::string(CATALOG_PROFILE_NODE), 1)),
      standalone_(cache_->make_namespace(std::string(CATALOG_STANDALONE_NODE), 1)) {}

CatalogQueryEngine::~CatalogQueryEngine() = default;

// Puts an empty map or list in place of sources of the wrong type, so later steps can look members
// up directly. `selected` is passed on unchanged, because its not being a map is the sign for no
// selection.
CatalogQueryPtr CatalogQueryEngine::prepare(const Value& snapshot, const Value& evidence, std::string_view rank,
                                            std::string_view window, const Value& selected,
                                            const Value& opponents) const {
    return std::make_shared<const CatalogQuery>(CatalogQuery{
        snapshot.is_map() ? snapshot : Value::map({}), evidence.is_map() ? evidence : Value::map({}),
        std::string(rank), std::string(window), selected, opponents.is_sequence() ? opponents : Value::list({})});
}

std::shared_ptr<const CatalogQueryEngine::Profile> CatalogQueryEngine::profile_locked(const CatalogQuery& query) {
    // The dates are read once and used for both the key and the build. Asking again in between
    // could file a profile under the wrong day around midnight.
    const EvidenceDays today = today_();
    const Value selector(catalog_profile_selector(query, today));
    // Taken before the build and used for both the read and the write, so the profile is filed
    // under the generation in which its build began.
    const std::int64_t generation = cache_->generation();
    if (const auto held = profiles_->read(selector, generation)) {
        if (auto profile = held->value().object_as<Profile>()) return profile;
    }
    auto profile = catalog_build_profile(query, today, cache_);
    ++builds_;
    std::optional<double> deadline;
    if ((query.window == "24h" || query.window == "3d") && profile->oldest) {
        // The start of the day on which the oldest accepted record leaves the window. With three
        // days and an oldest record of the 10th that is the 13th, when the first day kept becomes
        // the 11th.
        deadline = catalog_local_midnight(*profile->oldest + std::chrono::days(ledger_days(query.window)));
    }
    (void)profiles_->write(selector, Value(std::static_pointer_cast<const Object>(profile)), generation, deadline);
    return profile;
}

Value CatalogQueryEngine::votes_locked(const CatalogQuery& query) {
    // Tested before the profile is asked for, so a query without a selection costs no build.
    if (!query.selected.is_map()) return {};
    return catalog_profile_votes(*profile_locked(query), query);
}

Value CatalogQueryEngine::calculate(const CatalogQueryPtr& query) {
    if (!query) return {};
    std::lock_guard guard(lock_);
    return votes_locked(*query);
}

// Works like calculate but through the standalone namespace, reading and writing without a
// generation or a deadline. A new day still leads to a rebuild, since the dates are part of the
// key.
Value CatalogQueryEngine::calculate_standalone(const Value& snapshot, const Value& evidence, std::string_view rank,
                                               std::string_view window, const Value& selected,
                                               const Value& opponents) {
    const CatalogQueryPtr query = prepare(snapshot, evidence, rank, window, selected, opponents);
    if (!query->selected.is_map()) return {};
    std::lock_guard guard(lock_);
    const EvidenceDays today = today_();
    const Value selector(catalog_profile_selector(*query, today));
    std::shared_ptr<const Profile> profile;
    if (const auto held = standalone_->read(selector)) profile = held->value().object_as<Profile>();
    if (!profile) {
        profile = catalog_build_profile(*query, today, cache_);
        ++builds_;
        (void)standalone_->write(selector, Value(std::static_pointer_cast<const Object>(profile)));
    }
    return catalog_profile_votes(*profile, *query);
}

void CatalogQueryEngine::invalidate_standalone() {
    std::lock_guard guard(lock_);
    standalone_->clear();
}

// Takes the lock because a calculation on another thread may be raising the count.
std::int64_t CatalogQueryEngine::profile_builds() const {
    std::lock_guard guard(lock_);
    return builds_;
}

}  // namespace lorvane::engine
