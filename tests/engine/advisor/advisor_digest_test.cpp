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

    auto cache = std::make_shared<runtime::DerivedResultCache>();
    auto seen = std::make_shared<std::shared_ptr<const ExactDeckEstimator>>();
    AdvisorInputBuilder builder(cache);
    AdvisorCalculator calculator(
        cache, [seen](std::span<const Value> personal, std::span<const Value> shared, const RecommendInputs& in) {
            AdvisorResult recipe = recommend_archetypes(personal, shared, in);
            *seen = recipe.estimator;
            return recipe;
        });
    lorvane::test::AdvisorRun run;
    run.request = builder.build(document["personal"], document["fealt_records"],
                                lorvane::test::advisor_build_inputs(document));
    run.result = calculator.calculate(*run.request);
    const Value& result = run.result;
    ASSERT_TRUE(result["_exact_query_id"].is_int());
    ASSERT_NE(*seen, nullptr);
    const std::int64_t ticket = result["_exact_query_id"].as_int();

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
    ASSERT_TRUE(entries.has_value());
    ASSERT_GT(entries->size(), 40U);
    Value::Items opponents;
    for (const Value& row : result["distribution"].items()) opponents.push_back(row["opponent"]);
    ASSERT_GT(opponents.size(), 3U);
    const Value opponent_list = Value::list(opponents);
    for (const Value& entry : entries->items()) {
        text += "\nentry:";
        digest_text_of(entry["key"], text);
        digest_text_of(calculator.catalog_votes(ticket, entry, opponent_list), text);
        const std::string identity = entry["deck_identity"].as_string();
        const std::string archetype = entry["archetype_name"].as_string();
        for (const Value& opponent : opponents) digest_text_of((*seen)->exact_matchup(identity, archetype, opponent.as_string()), text);
    }
    const std::span<const Value> distribution(result["distribution"].items());
    for (const Value& archetype : result["archetypes"].items()) {
        const std::vector<Value> variations = archetype_variations(entries->items(), archetype.as_string());
        text += "\nvariations:" + archetype.as_string() + ':';
        digest_text_of(calculator.variation_choices(ticket, variations, distribution, 40), text);
    }

    const std::string digest = sha256_hex(text);
    if (digest != param.digest) {
        const std::string path = ::testing::TempDir() + "advisor_digest_" + (param.five_v1 ? "five" : "cumulative") +
                                 "_" + digest.substr(0, 12) + ".txt";
        std::ofstream(path, std::ios::binary) << text;
        ADD_FAILURE() << "the result changed (" << text.size() << " bytes of text in " << path << ")";
    }
    EXPECT_EQ(digest, param.digest);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AdvisorDigest,
                         ::testing::Values(AdvisorDigestCase{true, "c03c1f5f3c48bdfd1c7badab5581b07f13d8a9ac0689b086d88ea03aab93f485"},
                                           AdvisorDigestCase{false, "bf6f48acde714252d57ecaad18d230cda81c26b5784c79e9d219c3c576dcb02c"}));

}  // namespace
}  // namespace lorvane::engine
