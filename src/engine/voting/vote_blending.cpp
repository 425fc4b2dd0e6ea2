/*
 * Blends a pool and two local evidence sources into one MatchupVote and turns that vote into a
 * Value map. blend_vote wraps each source in a light reference, and detail::blend then settles
 * which form of the pool counts, weighs the local sources with source_vote, and sums populations
 * and votes into the opinion. The repair of the pool's health runs afterwards on evidence that may
 * differ from the voting evidence, and its result does not flow back into the opinion. The chosen
 * pool is kept in the vote, because to_value reads the global rows and warnings from it.
 */
#include "engine/voting/vote_blending.h"

#include <limits>

#include "base/exact_sum.h"
#include "engine/estimation/rank_targets.h"

namespace lorvane::engine {
namespace {

// count x amplification; a product beyond int64 only ever meets pool seats,
// so it saturates.
std::int64_t amplified(std::int64_t count, std::int64_t amplification) noexcept {
    // Both factors are expected to be non-negative: an overflow yields the maximum whatever the
    // sign of the true product.
    std::int64_t product = 0;
    if (__builtin_mul_overflow(count, amplification, &product)) return std::numeric_limits<std::int64_t>::max();
    return product;
}

// The two budgets added here may already be saturated at the int64 maximum, where a plain signed
// addition would be undefined behaviour.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

// Calls fn(wins, losses, health, rank, window) for each group of the evidence.
template <class F>
void for_each_group(const detail::EvidenceRef& evidence, F&& fn) {
    // A non-null local takes precedence and the sample is then ignored, even when local has no
    // groups and fn is never called. The sample path skips an empty sample, so a source without
    // games adds no zero row to the vote.
    if (evidence.local != nullptr) {
        for (const LocalEvidenceGroup& group : evidence.local->groups) {
            fn(group.wins, group.losses, group.health, std::string_view(group.rank), std::string_view(group.window));
        }
    } else if (evidence.sample.matches() > 0) {
        fn(evidence.sample.wins(), evidence.sample.losses(), 1.0, SAMPLE_RANK, SAMPLE_WINDOW);
    }
}

// Game totals of one source, before health or amplification is applied.
struct EvidenceCounts {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

// Makes the same choice between local and sample as for_each_group, but takes the totals from the
// evidence itself instead of adding up the visited groups.
EvidenceCounts counts_of(const detail::EvidenceRef& evidence) noexcept {
    if (evidence.local != nullptr) return {evidence.local->wins(), evidence.local->losses()};
    return {evidence.sample.wins(), evidence.sample.losses()};
}

// One local source's share of the blend. The defaults are what a source without games reports: no
// population, health 0.0 and the undecided opinion 0.5.
struct SourceVote {
    double population = 0.0;
    double votes = 0.0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double health = 0.0;
    double opinion = 0.5;
    std::vector<VoteEvidenceGroup> groups;
};

// Makes one pass over the groups for the weighted sums and the display rows, then derives the
// averages. With one group of 6 wins and 4 losses, health 0.5 and amplification 3, population is
// 10 x 0.5 x 3 = 15 and votes are 6 x 0.5 x 3 = 9, so the opinion is 9 / 15 = 0.6 and the health
// 15 / 30 = 0.5.
SourceVote source_vote(const detail::EvidenceRef& evidence, std::int64_t amplification) {
    SourceVote vote;
    ExactSum population;
    ExactSum votes;
    const auto a = static_cast<double>(amplification);
    for_each_group(evidence, [&](std::int64_t wins, std::int64_t losses, double health, std::string_view rank,
                                 std::string_view window) {
        const std::int64_t count = wins + losses;
        // The order of the factors matters: doubles round after each product, so regrouping them
        // could change the last bit of the result. The votes below use the same order.
        const double pop = static_cast<double>(count) * health * a;
        population.add(pop);
        votes.add(static_cast<double>(wins) * health * a);
        // The row keeps the unrounded inputs next to the derived numbers. Its amplified_copies
        // leaves health out, so the example group has 30 copies but a pop of 15.
        vote.groups.push_back({.wins = wins,
                               .losses = losses,
                               .health = health,
                               .rank = std::string(rank),
                               .window = std::string(window),
                               .count = count,
                               .pop = pop,
                               .amplified_copies = amplified(count, amplification)});
    });
    vote.population = population.value();
    vote.votes = votes.value();
    const EvidenceCounts counts = counts_of(evidence);
    vote.wins = counts.wins;
    vote.losses = counts.losses;
    const std::int64_t matches = counts.wins + counts.losses;
    // Dividing the population by the games times amplification leaves the average health weighted
    // by games. The guard keeps a source without games at 0.0 instead of dividing by zero.
    if (matches > 0) {
        // The integer product, converted once (a product beyond int64 is
        // taken in doubles).
        std::int64_t product = 0;
        const double weight = __builtin_mul_overflow(matches, amplification, &product)
                                  ? static_cast<double>(matches) * static_cast<double>(amplification)
                                  : static_cast<double>(product);
        vote.health = vote.population / weight;
    }
    // Population can be 0 although there are games, namely when their health is 0. The opinion
    // then stays at 0.5.
    if (vote.population != 0.0) vote.opinion = vote.votes / vote.population;
    return vote;
}

// The repair cohorts of a source and its budget (its matches x amplification).
std::int64_t add_repair_cohorts(const detail::EvidenceRef& evidence, std::int64_t amplification,
                                std::vector<RepairCohort>& cohorts) {
    // Appends to the caller's list, so both sources can be collected into one. Cohorts with no
    // budget or no health are passed on as they are; repaired_by_evidence filters them out.
    for_each_group(evidence, [&](std::int64_t wins, std::int64_t losses, double health, std::string_view,
                                 std::string_view) {
        cohorts.push_back({health, amplified(wins + losses, amplification)});
    });
    // The returned budget counts games whatever their health, so it can exceed what the cohorts
    // are able to repair.
    const EvidenceCounts counts = counts_of(evidence);
    return amplified(counts.wins + counts.losses, amplification);
}

// Writes the rows in the order of the groups. A field added to VoteEvidenceGroup reaches the map
// only if it is added here as well.
Value group_rows(const std::vector<VoteEvidenceGroup>& groups) {
    Value::Items rows;
    rows.reserve(groups.size());
    for (const VoteEvidenceGroup& group : groups) {
        rows.push_back(Value::map({{"wins", group.wins},
                                   {"losses", group.losses},
                                   {"health", group.health},
                                   {"rank", group.rank},
                                   {"window", group.window},
                                   {"count", group.count},
                                   {"pop", group.pop},
                                   {"amplified_copies", group.amplified_copies}}));
    }
    return Value::list(std::move(rows));
}

}  // namespace

namespace detail {

// The result points into the given evidence when it holds a LocalEvidence, so that object must
// outlive the reference. A sample is copied instead and has no such tie.
EvidenceRef evidence_ref(const SourceEvidence& evidence) noexcept {
    if (const auto* local = std::get_if<LocalEvidence>(&evidence)) return {local, {}};
    return {nullptr, std::get<MatchupSample>(evidence)};
}

// Everything after the choice of pool reads used, not the pool passed in, so that opinion, health,
// repair and the reported counts describe the same citizens.
MatchupVote blend(const std::shared_ptr<const VotingPool>& pool, EvidenceRef personal, EvidenceRef fealt,
                  const StatsBlendSettings& settings, bool global_enabled, bool mirror, EvidenceRef personal_repair,
                  EvidenceRef fealt_repair) {
    // A null pool stands for a pair without counts. Both operands are lvalues of the same type, so
    // this binds a reference without copying the shared pointer.
    const std::shared_ptr<const VotingPool>& given = pool ? pool : EMPTY_POOL;
    std::shared_ptr<const VotingPool> used;
    if (!global_enabled) {
        // The shared empty pool is reused when the size matches, which saves an allocation. This
        // branch comes before the mirror test, so with the Global off a mirror pair gets the
        // neutral pool of health 0 and not the healthy form.
        used = given->size() == EMPTY_POOL->size() ? EMPTY_POOL : neutral_pool(given->size());
    } else if (mirror) {
        used = healthy_mirror(*given);
    } else {
        used = given;
    }

    MatchupVote vote;
    // For a level value of 2 the presence is 40; pool health 0.5 then gives a population of 10 +
    // 30 x 0.5 = 25, and health 0 gives the base of 10. This uses the health before repair.
    vote.global_presence = global_enabled ? 20 * level_value(settings.global_influence) : 0;
    vote.global_pop =
        global_enabled ? 10.0 + static_cast<double>(vote.global_presence - 10) * used->health() : 0.0;
    vote.global_opinion = used->opinion();
    vote.global_health = used->health();
    vote.global_games = used->filled();
    vote.pool_size = used->size();

    const std::int64_t personal_level = level_value(settings.personal_influence);
    const std::int64_t fealt_level = level_value(settings.fealt_influence);
    SourceVote own = source_vote(personal, personal_level);
    SourceVote shared = source_vote(fealt, fealt_level);

    ExactSum population;
    population.add(vote.global_pop);
    population.add(own.population);
    population.add(shared.population);
    vote.population = population.value();
    ExactSum votes;
    // With the Global off the population is 0, so this term vanishes and the pool's 0.5 does not
    // pull the local opinion towards the middle.
    votes.add(vote.global_pop * used->opinion());
    votes.add(own.votes);
    votes.add(shared.votes);
    // A total of 0 means that no source has a voice, for example with the Global off and no local
    // games.
    vote.opinion = vote.population != 0.0 ? votes.value() / vote.population : 0.5;

    // Both sources must go into a single repair call. The pool is not modified by it, so two calls
    // would each start from the unrepaired citizens and could count the same ones twice.
    std::vector<RepairCohort> cohorts;
    // The repair evidence may come from elsewhere, but it is amplified by the level of the source
    // it stands in for.
    const std::int64_t personal_budget = add_repair_cohorts(personal_repair, personal_level, cohorts);
    const std::int64_t fealt_budget = add_repair_cohorts(fealt_repair, fealt_level, cohorts);
    const RepairResult repair = used->repaired_by_evidence(cohorts);
    vote.total_health = repair.health;
    vote.repaired_citizens = repair.repaired;
    vote.repair_budget = saturating_add(personal_budget, fealt_budget);

    // These are fractional, being sums of count times opinion. They are 0 with the Global off,
    // since the neutral group has no rank, and equal to each other in the mirror form.
    vote.global_wins = used->admitted_wins();
    vote.global_losses = used->admitted_losses();

    vote.personal_pop = own.population;
    vote.personal_games = own.wins + own.losses;
    vote.personal_wins = own.wins;
    vote.personal_losses = own.losses;
    vote.personal_amplification = personal_level;
    vote.personal_health = own.health;
    vote.personal_opinion = own.opinion;
    vote.personal_groups = std::move(own.groups);
    vote.fealt_pop = shared.population;
    vote.fealt_games = shared.wins + shared.losses;
    vote.fealt_wins = shared.wins;
    vote.fealt_losses = shared.losses;
    vote.fealt_amplification = fealt_level;
    vote.fealt_health = shared.health;
    vote.fealt_opinion = shared.opinion;
    vote.fealt_groups = std::move(shared.groups);
    // Moved last, because the reads of used above need the pointer to be still set.
    vote.pool = std::move(used);
    return vote;
}

}  // namespace detail

// Repair evidence that is not given falls back to the source's voting evidence. The references
// borrow from the arguments, which live until blend returns; the vote itself keeps no pointer to
// them.
MatchupVote blend_vote(const std::shared_ptr<const VotingPool>& pool, const SourceEvidence& personal,
                       const SourceEvidence& fealt, const StatsBlendSettings& settings, const BlendOptions& options) {
    const detail::EvidenceRef own = detail::evidence_ref(personal);
    const detail::EvidenceRef shared = detail::evidence_ref(fealt);
    return detail::blend(pool, own, shared, settings, options.global_enabled, options.mirror,
                         options.personal_repair != nullptr ? detail::evidence_ref(*options.personal_repair) : own,
                         options.fealt_repair != nullptr ? detail::evidence_ref(*options.fealt_repair) : shared);
}

std::shared_ptr<const MatchupVote> blend_pool(const std::shared_ptr<const VotingPool>& pool,
                                              const SourceEvidence& personal, const SourceEvidence& fealt,
                                              const StatsBlendSettings& settings, const BlendOptions& options) {
    return std::make_shared<const MatchupVote>(blend_vote(pool, personal, fealt, settings, options));
}

// Needs a vote whose pool is set, as blend leaves it; a default-constructed MatchupVote has a null
// pool, which is dereferenced here.
Value MatchupVote::to_value() const {
    Value::Items global_rows;
    global_rows.reserve(pool->groups().size());
    for (const VoterGroup& group : pool->groups()) {
        global_rows.push_back(Value::map({{"count", group.count},
                                          {"opinion", group.opinion},
                                          {"health", group.health},
                                          {"rank", group.rank},
                                          {"window", group.window},
                                          {"available_matches", group.available_matches}}));
    }
    Value::Items warning_texts;
    for (const std::string& warning : pool->warnings()) warning_texts.emplace_back(warning);

    // The entries are listed in the order promised for the map, so a new key has to be placed with
    // that order in mind.
    std::vector<Value::Entry> entries{
        {"opinion", opinion},
        {"total_health", total_health},
        {"population", population},
        {"global_pop", global_pop},
        {"personal_pop", personal_pop},
        {"fealt_pop", fealt_pop},
        {"global_opinion", global_opinion},
        {"global_health", global_health},
        {"global_presence", global_presence},
        {"global_games", global_games},
        {"personal_games", personal_games},
        {"fealt_games", fealt_games},
        {"global_wins", global_wins},
        {"global_losses", global_losses},
        {"personal_wins", personal_wins},
        {"personal_losses", personal_losses},
        {"fealt_wins", fealt_wins},
        {"fealt_losses", fealt_losses},
        {"personal_amplification", personal_amplification},
        {"fealt_amplification", fealt_amplification},
        {"personal_health", personal_health},
        {"fealt_health", fealt_health},
        {"personal_opinion", personal_opinion},
        {"fealt_opinion", fealt_opinion},
        {"personal_groups", group_rows(personal_groups)},
        {"fealt_groups", group_rows(fealt_groups)},
        {"repaired_citizens", repaired_citizens},
        {"repair_budget", repair_budget},
        {"pool_size", pool_size},
        {"global_groups", Value::list(std::move(global_rows))},
        {"warnings", Value::list(std::move(warning_texts))},
    };
    // An unset optional leaves its key out entirely instead of writing a null, so a reader can
    // tell "not set" from a stored false or 0.
    if (mirror_health_override) entries.emplace_back("mirror_health_override", *mirror_health_override);
    if (exact_deck) entries.emplace_back("exact_deck", *exact_deck);
    if (deck_identity) entries.emplace_back("deck_identity", *deck_identity);
    if (archetype) entries.emplace_back("archetype", *archetype);
    if (exact_games) entries.emplace_back("exact_games", *exact_games);
    return Value::map(std::move(entries));
}

}  // namespace lorvane::engine
