// The whole Advisor result of the real-size meta, fixed by a digest recorded
// from a known-good build: every ranking row with its matchup rows and their
// explanations, every vote of the matrix with all its fields, the opponent
// mix, the counts, and the exact-list service behind the ticket (the vote of
// every published list against every opponent of the mix, each archetype's
// scored variations and each list's own observed results). Any change of a
// number, a text or an order changes the digest; on a mismatch the full text
// is written next to the test's temporary files to compare against a build of
// the previous code.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/text.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/recommendation.h"
#include "engine/catalog/extended_entries.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "engine/voting/exact_deck_estimator.h"
#include "engine/voting/matchup_estimate_index.h"
#include "publications/rank_context.h"
#include "runtime/calculation/derived_cache.h"
#include "support/time_zone.h"

namespace lorvane::engine {
namespace {

// Appends a canonical text of the value: map keys in their order, doubles in
// their shortest round-trip form, votes and the matrix with every field.
void digest_text_of(const Value& value, std::string& out);

void digest_double(double d, std::string& out) {
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, d);
    out.append(buffer, done.ptr);
}

void digest_vote(const MatchupVote& vote, std::string& out) {
    out += "vote";
    digest_text_of(vote.to_value(), out);
    out += "|pg";
    for (const VoteEvidenceGroup& group : vote.personal_groups) {
        out += '(' + std::to_string(group.wins) + ',' + std::to_string(group.losses) + ',';
        digest_double(group.health, out);
        out += ',' + group.rank + ',' + group.window + ',' + std::to_string(group.count) + ',';
        digest_double(group.pop, out);
        out += ',' + std::to_string(group.amplified_copies) + ')';
    }
    out += "|fg";
    for (const VoteEvidenceGroup& group : vote.fealt_groups) {
        out += '(' + std::to_string(group.wins) + ',' + std::to_string(group.losses) + ',';
        digest_double(group.health, out);
        out += ',' + group.rank + ',' + group.window + ',' + std::to_string(group.count) + ',';
        digest_double(group.pop, out);
        out += ',' + std::to_string(group.amplified_copies) + ')';
    }
}

void digest_text_of(const Value& value, std::string& out) {
    switch (value.kind()) {
    case Value::Kind::null:
        out += "null";
        return;
    case Value::Kind::boolean:
        out += value.as_bool() ? "true" : "false";
        return;
    case Value::Kind::integer:
        out += std::to_string(value.as_int());
        return;
    case Value::Kind::real:
        out += 'd';
        digest_double(value.as_double(), out);
        return;
    case Value::Kind::string:
        out += '"';
        out += value.as_string();
        out += '"';
        return;
    case Value::Kind::list:
    case Value::Kind::tuple:
    case Value::Kind::set: {
        out += value.is_list() ? '[' : value.is_tuple() ? '(' : '{';
        for (const Value& item : value.items()) {
            digest_text_of(item, out);
            out += ',';
        }
        out += value.is_list() ? ']' : value.is_tuple() ? ')' : '}';
        return;
    }
    case Value::Kind::map:
        out += '{';
        for (const auto& [key, item] : value.as_map()) {
            out += key;
            out += ':';
            digest_text_of(item, out);
            out += ',';
        }
        out += '}';
        return;
    case Value::Kind::object:
        if (const auto vote = value.object_as<MatchupVote>()) {
            digest_vote(*vote, out);
        } else if (const auto matrix = value.object_as<SparseMatchupEstimateIndex>()) {
            out += "matrix<";
            for (const auto& [pair, held] : matrix->matrix) {
                out += pair.first + '/' + pair.second + '=';
                digest_vote(*held, out);
                out += ';';
            }
            digest_vote(*matrix->neutral, out);
            digest_vote(*matrix->neutral_mirror, out);
            out += '>';
        } else {
            // The estimator and the version vector: their behaviour is
            // covered through the ticket below.
            out += value.kind_name();
        }
        return;
    }
}

// A window's engine: one cache, builder and calculator, whose recipe
// remembers the estimator it made last.
struct AdvisorDigestEngine {
    std::shared_ptr<runtime::DerivedResultCache> cache = std::make_shared<runtime::DerivedResultCache>();
    std::shared_ptr<std::shared_ptr<const ExactDeckEstimator>> seen =
        std::make_shared<std::shared_ptr<const ExactDeckEstimator>>();
    AdvisorInputBuilder builder{cache};
    AdvisorCalculator calculator{
        cache, [seen = seen](std::span<const Value> personal, std::span<const Value> shared, const RecommendInputs& in) {
            AdvisorResult recipe = recommend_archetypes(personal, shared, in);
            *seen = recipe.estimator;
            return recipe;
        }};

    lorvane::test::AdvisorRun calculate(const Value& personal, const Value& fealt, const BuildInputs& inputs) {
        lorvane::test::AdvisorRun run;
        run.request = builder.build(personal, fealt, inputs);
        run.result = calculator.calculate(*run.request);
        return run;
    }
};

// The canonical text of a calculation: its result and the exact-list
// service behind its ticket (every step-th list and archetype). Without
// with_ticket the ticket's number (which counts the calculator's estimators)
// is left out.
std::string advisor_digest_text(AdvisorDigestEngine& engine, lorvane::test::AdvisorRun run, bool with_ticket,
                                std::size_t step = 1) {
    const Value& held = run.result;
    EXPECT_TRUE(held["_exact_query_id"].is_int());
    EXPECT_NE(*engine.seen, nullptr);
    if (!held["_exact_query_id"].is_int() || *engine.seen == nullptr) return {};
    const std::int64_t ticket = held["_exact_query_id"].as_int();
    if (!with_ticket) {
        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : held.as_map()) entries.emplace_back(key, key == "_exact_query_id" ? Value() : value);
        run.result = Value::map(std::move(entries));
    }
    const Value& result = run.result;

    std::string text;
    text.reserve(1 << 24);
    text += "line:";
    digest_text_of(lorvane::test::advisor_line(run), text);
    text += "\nresult:";
    digest_text_of(result, text);

    // The exact-list service.
    const Value& payload = result["published_deck_catalog"];
    const std::optional<Value> entries = extended_catalog_entries(
        payload, Value::map({{"universe_id", text_form(payload["universe_id"])}}), Value::map({}), {});
    EXPECT_TRUE(entries.has_value());
    if (!entries) return text;
    EXPECT_GT(entries->size(), 40U);
    Value::Items opponents;
    for (const Value& row : result["distribution"].items()) opponents.push_back(row["opponent"]);
    EXPECT_GT(opponents.size(), 3U);
    const Value opponent_list = Value::list(opponents);
    for (std::size_t at = 0; at < entries->size(); at += step) {
        const Value& entry = entries->items()[at];
        text += "\nentry:";
        digest_text_of(entry["key"], text);
        digest_text_of(engine.calculator.catalog_votes(ticket, entry, opponent_list), text);
        const std::string identity = entry["deck_identity"].as_string();
        const std::string archetype = entry["archetype_name"].as_string();
        for (const Value& opponent : opponents) {
            digest_text_of((*engine.seen)->exact_matchup(identity, archetype, opponent.as_string()), text);
        }
    }
    const std::span<const Value> distribution(result["distribution"].items());
    for (std::size_t at = 0; at < result["archetypes"].size(); at += step) {
        const Value& archetype = result["archetypes"].items()[at];
        const std::vector<Value> variations = archetype_variations(entries->items(), archetype.as_string());
        text += "\nvariations:" + archetype.as_string() + ':';
        digest_text_of(engine.calculator.variation_choices(ticket, variations, distribution, 40), text);
    }
    return text;
}

struct AdvisorDigestCase {
    bool five_v1;
    const char* digest;
};

class AdvisorDigest : public ::testing::TestWithParam<AdvisorDigestCase> {
protected:
    ::lorvane::test::ScopedTimeZone zone_{"UTC"};
};

TEST_P(AdvisorDigest, WholeResultOfTheRealSizeMetaIsUnchanged) {
    const AdvisorDigestCase& param = GetParam();
    const Value document = lorvane::test::real_meta_inputs({.five_v1 = param.five_v1});

    AdvisorDigestEngine engine;
    const std::string text = advisor_digest_text(
        engine,
        engine.calculate(document["personal"], document["fealt_records"], lorvane::test::advisor_build_inputs(document)),
        true);
    ASSERT_FALSE(text.empty());

    const std::string digest = sha256_hex(text);
    if (digest != param.digest) {
        const std::string path = ::testing::TempDir() + "advisor_digest_" + (param.five_v1 ? "five" : "cumulative") +
                                 "_" + digest.substr(0, 12) + ".txt";
        std::ofstream(path, std::ios::binary) << text;
        ADD_FAILURE() << "the result changed (" << text.size() << " bytes of text in " << path << ")";
    }
    EXPECT_EQ(digest, param.digest);
}

// The objects the derived-result cache holds in a node, by identity.
std::vector<const void*> advisor_digest_kept(runtime::DerivedResultCache& cache, std::string_view node,
                                             std::int64_t budget) {
    std::vector<const void*> kept;
    for (const auto& [selector, value] : cache.shared_namespace(std::string(node), budget)->items()) {
        kept.push_back(value.is_tuple() ? value.at(1).identity() : value.identity());
    }
    return kept;
}

// Between calculations the window's cache keeps what the recipe derives
// from the fealt records, the Observer artifact, the publication's pool
// batch and the voting payload alone, through invalidate(): the next
// calculation over the same
// objects reuses it, and
// every other input (another fealt list, other fealted ids, another
// artifact, region or rank) gives exactly what a fresh engine calculates.
TEST(AdvisorWarmDigest, WhatOutlivesInvalidationNeverGoesStale) {
    const ::lorvane::test::ScopedTimeZone zone{"UTC"};
    const Value document = lorvane::test::real_meta_inputs({.five_v1 = true});
    const Value& personal = document["personal"];
    const Value& fealt = document["fealt_records"];
    const BuildInputs inputs = lorvane::test::advisor_build_inputs(document);
    const auto cold = [&](const Value& fealt_records, const BuildInputs& given) {
        AdvisorDigestEngine fresh;
        return sha256_hex(advisor_digest_text(fresh, fresh.calculate(personal, fealt_records, given), false, 7));
    };
    // Digests keep a failure's message short.
    const auto warm = [](AdvisorDigestEngine& engine, const Value& personal_records, const Value& fealt_records,
                         const BuildInputs& given) {
        return sha256_hex(
            advisor_digest_text(engine, engine.calculate(personal_records, fealt_records, given), false, 7));
    };

    AdvisorDigestEngine engine;
    const std::string first = warm(engine, personal, fealt, inputs);
    const std::vector<const void*> derivations = advisor_digest_kept(*engine.cache, FEALT_DERIVATION_NODE, FEALT_DERIVATION_BUDGET);
    const std::vector<const void*> observed = advisor_digest_kept(*engine.cache, OBSERVER_ENCOUNTERS_NODE, OBSERVER_ENCOUNTERS_BUDGET);
    const std::vector<const void*> pools = advisor_digest_kept(*engine.cache, PUBLISHED_POOLS_NODE, PUBLISHED_POOLS_BUDGET);
    ASSERT_EQ(derivations.size(), 1U);
    ASSERT_EQ(observed.size(), 1U);
    const std::vector<const void*> stats = advisor_digest_kept(*engine.cache, EXACT_STATS_NODE, EXACT_STATS_BUDGET);
    ASSERT_EQ(pools.size(), 1U);
    ASSERT_EQ(stats.size(), 1U);

    // The same objects again: what was kept is what is used.
    engine.calculator.invalidate();
    EXPECT_EQ(warm(engine, personal, fealt, inputs), first);
    EXPECT_EQ(advisor_digest_kept(*engine.cache, FEALT_DERIVATION_NODE, FEALT_DERIVATION_BUDGET), derivations);
    EXPECT_EQ(advisor_digest_kept(*engine.cache, OBSERVER_ENCOUNTERS_NODE, OBSERVER_ENCOUNTERS_BUDGET), observed);
    EXPECT_EQ(advisor_digest_kept(*engine.cache, PUBLISHED_POOLS_NODE, PUBLISHED_POOLS_BUDGET), pools);
    EXPECT_EQ(advisor_digest_kept(*engine.cache, EXACT_STATS_NODE, EXACT_STATS_BUDGET), stats);

    // Another fealt list: fewer records, in another order.
    const Value::Items& records = fealt.items();
    ASSERT_GT(records.size(), 300U);
    Value::Items reordered(records.end() - 60, records.end());
    reordered.insert(reordered.end(), records.begin() + 150, records.end() - 60);
    const Value changed = Value::list(std::move(reordered));
    engine.calculator.invalidate();
    const std::string other_list = warm(engine, personal, changed, inputs);
    EXPECT_NE(other_list, first);
    EXPECT_EQ(other_list, cold(changed, inputs));

    // The same list with one fealted player fewer.
    BuildInputs fewer = inputs;
    ASSERT_GT(fewer.fealted_ids.size(), 1U);
    fewer.fealted_ids.erase(fewer.fealted_ids.begin());
    engine.calculator.invalidate();
    const std::string other_ids = warm(engine, personal, changed, fewer);
    EXPECT_NE(other_ids, other_list);
    EXPECT_EQ(other_ids, cold(changed, fewer));

    // Another artifact (half its series), then another region and rank.
    BuildInputs observer = fewer;
    ASSERT_TRUE(inputs.observer.is_map());
    std::vector<Value::Entry> artifact;
    for (const auto& [key, value] : inputs.observer.as_map()) {
        if (key == "series" && value.is_sequence()) {
            const Value::Items& items = value.items();
            Value::Items every_other;
            for (std::size_t at = 0; at < items.size(); at += 2) every_other.push_back(items[at]);
            artifact.emplace_back(key, Value::list(std::move(every_other)));
        } else {
            artifact.emplace_back(key, value);
        }
    }
    observer.observer = Value::map(std::move(artifact));
    engine.calculator.invalidate();
    const std::string other_artifact = warm(engine, personal, changed, observer);
    EXPECT_NE(other_artifact, other_ids);
    EXPECT_EQ(other_artifact, cold(changed, observer));

    BuildInputs elsewhere = observer;
    elsewhere.region = "US";
    elsewhere.context = publications::make_rank_context("Diamond", Value(), Value());
    engine.calculator.invalidate();
    const std::string other_scope = warm(engine, personal, changed, elsewhere);
    EXPECT_NE(other_scope, other_artifact);
    EXPECT_EQ(other_scope, cold(changed, elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Layouts, AdvisorDigest,
                         ::testing::Values(AdvisorDigestCase{true, "5c54f05be5eb35c918c6c5e8ebc067d5c1c8a57954fcbb72ee91c266e67ec606"},
                                           AdvisorDigestCase{false, "16b93033fbe1b08aacbe42a5a806b4335ebed38cea4f3cf61d5742eb07f32f00"}));

}  // namespace
}  // namespace lorvane::engine
