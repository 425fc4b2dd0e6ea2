// The Advisor page's status texts, its settings file values and the checks a
// delivered result passes before it is shown, over a real-size result on a
// real version registry and result gate.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/published/stats_artifact_decoder.h"
#include "base/uuid.h"
#include "base/value.h"
#include "engine/estimation/recipe.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "features/advisor/controller/advisor_texts.h"
#include "features/advisor/controller/advisor_ui_settings.h"
#include "features/advisor/controller/result_checks.h"
#include "features/advisor/controller/tournament_feed.h"
#include "features/tournament/tournament_inputs.h"
#include "base/error.h"
#include "base/text.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"
#include "engine/catalog/extended_entries.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/voting/exact_deck_estimator.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::advisor {
namespace {

// Checks the rules around a delivered Advisor result: the texts shown for it, the stored settings,
// whether it is still current, what the tournament view gets from it and its exact catalog votes.
// The tests share one set of real-size inputs and derive variants by replacing members of a map.
// ChecksWorld supplies a real version registry and a gate, so a result becomes stale by a real
// commit after its version vector was taken. The order inside those tests matters, since a commit
// stays in force for the checks that follow. The vote test runs a calculator of its own and
// compares its votes with the estimator behind the same result.
const Value& rules_inputs() {
    static const Value inputs = test::real_meta_inputs();
    return inputs;
}

// A copy of a map with some members replaced or added.
Value rules_with(const Value& map, const std::vector<Value::Entry>& changes) {
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : map.as_map()) {
        // Members without a change keep their order, and changed ones move to the end. A change to
        // Value() leaves the key in place with a null value instead of removing it, which the
        // tests below use to blank out a mark.
        bool replaced = false;
        for (const auto& change : changes) replaced = replaced || change.first == key;
        if (!replaced) entries.emplace_back(key, value);
    }
    for (const auto& change : changes) entries.push_back(change);
    return Value::map(std::move(entries));
}

double rules_phi(std::string_view profile) {
    for (const engine::RecencyProfile& entry : engine::RECENCY_PROFILES) {
        if (entry.name == profile) return entry.phi();
    }
    // An unknown profile name gives 0, which shows up as a wrong decay text in the test instead of
    // an exception.
    return 0;
}

TEST(AdvisorTexts, DecayGlobalHintsAndLoadTexts) {
    // The factor applies once per 30 minutes. For Balanced, 0.985663 to the power of 48 is about
    // 0.5, so a weight halves in 24 hours; Adaptiv halves after 6 steps, or 3 hours, and
    // Conservative after 144 steps, or 3 days.
    EXPECT_EQ(decay_text(rules_phi("Balanced")), "φ 0.985663 / 30 min · last 7 days");
    EXPECT_EQ(decay_text(rules_phi("Adaptiv")), "φ 0.890899 / 30 min · last 7 days");
    EXPECT_EQ(decay_text(rules_phi("Conservative")), "φ 0.995198 / 30 min · last 7 days");

    const Value& snapshot = rules_inputs()["global_snapshot"];
    // The two maps differ only in their first flag, the one for global data, so the differing
    // hints below can come from nothing else.
    const Value off = engine::enabled_map({false, true, true});
    const Value on = engine::enabled_map({true, true, true});
    // Adds one error while the snapshot keeps its views, which is the partly loaded state: still
    // ready, but with a note about unavailable data.
    const Value with_errors =
        rules_with(snapshot, {{"errors", Value::list({Value::map({{"rank", "Legend"}, {"error", "gone"}})})}});
    struct HintCase {
        Value model;
        std::optional<std::string> target;
        std::string hint;
    };
    // With empty global data, a switched-off source decides the hint first, and legacy_global then
    // picks between the two refresh texts. With views present the version and target are shown.
    // The last case has neither a version nor a given target, so it shows "v?" and falls back to
    // detected_target.
    const std::vector<HintCase> hints{
        {Value::map({{"global_data", Value::map({})}, {"enabled", off}, {"legacy_global", false}}), {},
         std::string(GLOBAL_SWITCHED_OFF)},
        {Value::map({{"global_data", Value::map({})}, {"enabled", on}, {"legacy_global", false}}), {},
         "Global data is not available yet. Refresh global to load it; enabled local sources can still "
         "contribute."},
        {Value::map({{"global_data", Value::map({})}, {"enabled", on}, {"legacy_global", true}}), {},
         "Refresh Global to load the rank and time-window counts for Derazaz’s recipe. Enabled local sources "
         "can still contribute."},
        {Value::map({{"global_data", snapshot}, {"enabled", on}}), std::string("Top 300"),
         "Global stats v41 ready · Target: Top 300"},
        {Value::map({{"global_data", with_errors}, {"enabled", on}}), std::string("Top 300"),
         "Global stats v41 ready · Target: Top 300 · Some data is unavailable."},
        {Value::map({{"global_data", Value::map({{"views", Value::map({{"x", 1}})}})},
                     {"detected_target", "Diamond + Legend"}}),
         {}, "Global stats v? ready · Target: Diamond + Legend"},
    };
    for (const HintCase& entry : hints) {
        EXPECT_EQ(global_hint(entry.model, entry.target), entry.hint) << text_form(entry.model["enabled"]);
    }

    // The count is read from the snapshot, so the expected texts follow the sample data instead of
    // a fixed number.
    const std::size_t views = snapshot["views"].size();
    ASSERT_GT(views, 0U);
    EXPECT_EQ(global_load_texts(snapshot),
              (GlobalLoadTexts{"Global data v41 loaded from versioned server artifacts",
                               "Global v41: " + std::to_string(views) +
                                   " views loaded, 0 unavailable · Legend · immutable R2 artifacts"}));
    // The text is pinned literally because it reaches the user unchanged: the checks below expect
    // the error's own words as both status and hint.
    const std::string refused(account::NO_COMPATIBLE_VIEWS);
    EXPECT_EQ(refused, "The active Stats publication has no compatible rank/window views.");
    const Value no_views = rules_with(
        snapshot, {{"views", Value::map({})},
                   {"errors", Value::list({Value::map({{"rank", "Legend"}, {"window", "all"}, {"error", refused}})})}});
    EXPECT_EQ(global_load_texts(no_views), (GlobalLoadTexts{refused, refused}));
    // An error entry that has no "error" text gives nothing to show, so both texts fall back to
    // the general unavailable message.
    const Value silent = rules_with(no_views, {{"errors", Value::list({Value::map({{"rank", "Legend"}})})}});
    EXPECT_EQ(global_load_texts(silent), (GlobalLoadTexts{std::string(GLOBAL_UNAVAILABLE), std::string(GLOBAL_UNAVAILABLE)}));
    // Views with an error still count as loaded.
    EXPECT_EQ(global_load_texts(rules_with(with_errors, {{"rank_bucket_label", "Top 300"}})).hint,
              "Global v41: " + std::to_string(views) + " views loaded, 1 unavailable · Top 300 · immutable R2 artifacts");

    // While an update runs, the caption leaves out the target.
    EXPECT_EQ(tournament_caption(true, "Auto · your rank"), "Updating Advisor evidence…");
    EXPECT_EQ(tournament_caption(false, "Auto · your rank"), "Advisor evidence · Auto · your rank");
}

TEST(AdvisorUiSettings, PanelSizesAndCardLayout) {
    using Stored = std::optional<std::vector<std::string>>;
    const std::array<int, 2> fallback{300, 900};
    // A stored value counts only as exactly two positive whole numbers that fit an int, with
    // surrounding spaces allowed. Otherwise the pair is replaced as a whole: "250", "1000", "5"
    // gives 300 and 900, not 250 and 1000. The value 99999999999 is above the 32-bit limit of
    // 2147483647.
    const std::vector<std::pair<Stored, std::array<int, 2>>> cases{
        {Stored(std::vector<std::string>{"0", "900"}), fallback},
        {Stored(std::vector<std::string>{"a", "b"}), fallback},
        {Stored(std::vector<std::string>{"250", "1000", "5"}), fallback},
        {Stored(std::vector<std::string>{"250"}), fallback},
        {Stored(std::vector<std::string>{"-4", "900"}), fallback},
        {Stored(std::vector<std::string>{"99999999999", "900"}), fallback},
        {std::nullopt, fallback},
        {Stored(std::vector<std::string>{"250", "1000"}), {250, 1000}},
        {Stored(std::vector<std::string>{" 250 ", "1000"}), {250, 1000}},
    };
    for (const auto& [stored, sizes] : cases) {
        EXPECT_EQ(panel_sizes(stored), sizes) << (stored ? stored->size() : 0U);
    }
    EXPECT_EQ(card_layout_or_auto("2 rows"), "2 rows");
    EXPECT_EQ(card_layout_or_auto("1 row"), "1 row");
    // A layout name that is not known becomes "Auto", and so does an empty one, so an old or
    // damaged settings value still gives a usable layout.
    EXPECT_EQ(card_layout_or_auto("3 rows"), "Auto");
    EXPECT_EQ(card_layout_or_auto(""), "Auto");
}

// One fixed time serves as the gate's clock and as the time passed to the checks, so expiry never
// depends on when the test runs.
constexpr double CHECKS_NOW = 1'776'946'500;
// Names used later with commit or in a context's dataset list must appear here, because only these
// are registered.
constexpr const char* CHECKS_DATASETS[] = {"account",  "matches", "exclusions", "fealt",   "universe",
                                           "advisor",  "observer", "settings",  "metadata"};

// A registry with a bound scope and every listed dataset registered and committed once, plus a
// gate over that registry. A test takes a version vector from it as the result's input versions,
// then calls commit to make that vector out of date.
struct ChecksWorld {
    ChecksWorld() {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "session-owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "universe-owner",
                                    .region_scope = "EU"});
        for (const char* name : CHECKS_DATASETS) {
            keys.emplace(name, registry->register_dataset(std::string(name), uuid4()));
        }
        // This is a second loop because commit looks up the key that the first loop stores.
        for (const char* name : CHECKS_DATASETS) commit(name);
    }
    // Publishes one dataset with a callback that writes nothing, so only its version moves. The
    // lookup with at throws for a name that was never registered.
    void commit(const std::string& name) {
        (void)registry->publish({keys.at(name)}, [](const std::vector<runtime::DatasetStamp>&) {});
    }

    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/checks");
    std::map<std::string, runtime::DatasetKey> keys;
    // Declared after registry because members are initialized in declaration order and this
    // initializer reads registry.
    runtime::CalculationResultGate gate{registry, [] { return CHECKS_NOW; }};
};

TEST(AdvisorResultChecks, HistoryThenRecipeThenInputs) {
    ChecksWorld world;
    const Value& base = test::run_advisor(rules_inputs()).result;
    // Adds the marks that check_advisor_result compares: history stamp, recipe revision, input
    // versions and expiry. The version vector is taken now, before any further commit, so the
    // result starts out current.
    const Value result = rules_with(
        base, {{"_history_stamp", Value::tuple({12, 3})},
               {"_recipe_revision", 4},
               {"_input_versions", Value::of(std::make_shared<const runtime::DataVersionVector>(world.registry->vector()))},
               {"_valid_until", CHECKS_NOW + 3000}});
    ASSERT_GT(result["top_rankings"].size(), 0U);
    const runtime::HistoryStamps stamps{12, 3};

    EXPECT_EQ(check_advisor_result(result, stamps, 4, world.gate, CHECKS_NOW), AdvisorResultVerdict::accept);
    EXPECT_EQ(check_advisor_result(result, {13, 3}, 4, world.gate, CHECKS_NOW), AdvisorResultVerdict::stale_history);
    // Both the history stamp and the recipe revision differ here, and the history verdict wins,
    // which fixes the order of the first two checks.
    EXPECT_EQ(check_advisor_result(result, {12, 4}, 5, world.gate, CHECKS_NOW), AdvisorResultVerdict::stale_history);
    EXPECT_EQ(check_advisor_result(result, stamps, 5, world.gate, CHECKS_NOW), AdvisorResultVerdict::stale_recipe);
    // The expiry is exclusive: at exactly CHECKS_NOW + 3000 the result is already stale. The
    // gate's own clock still reads CHECKS_NOW, so the time passed in decides.
    EXPECT_EQ(check_advisor_result(result, stamps, 4, world.gate, CHECKS_NOW + 3000),
              AdvisorResultVerdict::stale_inputs);

    // A result without a mark skips its check.
    const Value unmarked = rules_with(result, {{"_history_stamp", Value()}, {"_recipe_revision", Value()}});
    EXPECT_EQ(check_advisor_result(unmarked, {99, 99}, 77, world.gate, CHECKS_NOW), AdvisorResultVerdict::accept);
    const Value no_versions = rules_with(result, {{"_input_versions", Value()}});
    // Without input versions the expiry is not looked at either: CHECKS_NOW + 9000 lies well past
    // the result's limit of CHECKS_NOW + 3000 and the result is still accepted.
    EXPECT_EQ(check_advisor_result(no_versions, stamps, 4, world.gate, CHECKS_NOW + 9000),
              AdvisorResultVerdict::accept);

    // Moves one dataset past the vector stored in the result. It has to follow the accepting
    // checks above, since the commit cannot be taken back in this world.
    world.commit("matches");
    EXPECT_EQ(check_advisor_result(result, stamps, 4, world.gate, CHECKS_NOW), AdvisorResultVerdict::stale_inputs);
    // Inputs and recipe are both out of date now, and the recipe verdict comes first.
    EXPECT_EQ(check_advisor_result(result, stamps, 5, world.gate, CHECKS_NOW), AdvisorResultVerdict::stale_recipe);
}

TEST(AdvisorTournamentFeed, MatrixOnlyWithAJoinableCurrentProvenance) {
    ChecksWorld world;
    const Value& base = test::run_advisor(rules_inputs()).result;
    // The sample must have a matrix, or the null checks below would say nothing about the feed's
    // decision.
    ASSERT_FALSE(is_empty_value(base["matchup_matrix"]));
    // A null expiry leaves the version vector as the only thing that can make this result stale.
    const Value result = rules_with(
        base, {{"_input_versions",
                Value::of(std::make_shared<const runtime::DataVersionVector>(world.registry->vector()))},
               {"_valid_until", Value()}});
    // The catalog's context covers only account, universe and metadata. The later commit to
    // "matches" therefore touches the result's inputs but none of the datasets the catalog rests
    // on.
    const tournament::TournamentCatalog catalog{
        Value::list({}), Value(12),
        runtime::CalculationContext(world.registry->vector(
            std::vector<runtime::DatasetRef>{std::string("account"), std::string("universe"), std::string("metadata")},
            std::string("ALL")))};
    const TournamentJoin join = tournament::tournament_context;
    const std::string target = "Auto · your rank";

    // While a calculation is running, the feed holds back even a current matrix and asks for no
    // refresh, since a new result is already on its way.
    const TournamentFeed waiting = plan_tournament_feed(catalog, result, true, target, join, world.gate, CHECKS_NOW);
    EXPECT_TRUE(waiting.matrix.is_null());
    EXPECT_EQ(waiting.context, catalog.context);
    EXPECT_EQ(waiting.caption, "Updating Advisor evidence…");
    EXPECT_TRUE(waiting.pending);
    EXPECT_FALSE(waiting.refresh_needed);

    const TournamentFeed fed = plan_tournament_feed(catalog, result, false, target, join, world.gate, CHECKS_NOW);
    EXPECT_EQ(fed.matrix, result["matchup_matrix"]);
    EXPECT_EQ(fed.context, tournament::tournament_context(catalog.context, result_provenance(result)));
    // Shows that the join really added the result's provenance; if it returned the catalog's
    // context unchanged, the tournament could not tell which Advisor result its matrix came from.
    EXPECT_NE(fed.context, catalog.context);
    EXPECT_EQ(fed.caption, "Advisor evidence · Auto · your rank");
    EXPECT_FALSE(fed.pending);
    EXPECT_FALSE(fed.refresh_needed);

    // The fallback looks like the waiting state except for refresh_needed, because here no
    // calculation is running that would bring a usable result.
    const auto expect_fallback = [&](const TournamentFeed& feed) {
        EXPECT_TRUE(feed.matrix.is_null());
        EXPECT_EQ(feed.context, catalog.context);
        EXPECT_EQ(feed.caption, "Updating Advisor evidence…");
        EXPECT_TRUE(feed.pending);
        EXPECT_TRUE(feed.refresh_needed);
    };
    const Value unproven = rules_with(result, {{"_input_versions", Value()}});
    expect_fallback(plan_tournament_feed(catalog, unproven, false, target, join, world.gate, CHECKS_NOW));
    // Kept last because it makes the result stale for good; the accepted feed above needs the
    // versions as they were.
    world.commit("matches");
    expect_fallback(plan_tournament_feed(catalog, result, false, target, join, world.gate, CHECKS_NOW));
}

TEST(AdvisorCatalogVotes, OneExactVotePerOpponentKeyWhileTheTicketIsHeld) {
    const Value& document = rules_inputs();
    engine::AdvisorInputBuilder builder;
    // The recipe's own estimator is kept aside to ask it directly.
    auto seen = std::make_shared<std::shared_ptr<const engine::ExactDeckEstimator>>();
    // The replacement recipe runs the real one and stores its estimator through the shared pointer
    // the lambda holds. The test keeps the other owner, so it sees the estimator once calculate
    // has run.
    engine::AdvisorCalculator calculator(
        {}, [seen](std::span<const Value> personal, std::span<const Value> shared, const engine::RecommendInputs& in) {
            engine::AdvisorResult recipe = engine::recommend_archetypes(personal, shared, in);
            *seen = recipe.estimator;
            return recipe;
        });
    const auto request =
        builder.build(document["personal"], document["fealt_records"], test::advisor_build_inputs(document));
    const Value result = calculator.calculate(*request);
    // The ticket ties later vote requests to this calculation, and catalog_votes needs it.
    ASSERT_TRUE(result["_exact_query_id"].is_int());
    const std::int64_t ticket = result["_exact_query_id"].as_int();

    const Value& payload = result["published_deck_catalog"];
    const std::optional<Value> entries = engine::extended_catalog_entries(
        payload, Value::map({{"universe_id", text_form(payload["universe_id"])}}), Value::map({}), {});
    ASSERT_TRUE(entries.has_value());
    const std::string archetype = result["top_rankings"].items().front()["deck"].as_string();
    // Points into entries, which must stay alive and unchanged for as long as chosen is used.
    const Value* chosen = nullptr;
    for (const Value& entry : entries->items()) {
        if (entry["archetype_name"] == Value(archetype)) {
            chosen = &entry;
            break;
        }
    }
    ASSERT_NE(chosen, nullptr) << archetype;

    Value::Items opponents;
    for (const Value& row : result["distribution"].items()) opponents.push_back(row["opponent"]);
    ASSERT_GT(opponents.size(), 3U);
    const Value votes = calculator.catalog_votes(ticket, *chosen, Value::list(opponents));
    // Votes are keyed by archetype key, so equal sizes also mean that no two opponents fell
    // together under one key.
    ASSERT_EQ(votes.size(), opponents.size());

    ASSERT_NE(*seen, nullptr);
    for (const Value& opponent : opponents) {
        const auto exact = votes[engine::archetype_key(opponent)].object_as<engine::MatchupVote>();
        ASSERT_NE(exact, nullptr) << opponent.as_string();
        // Asks the estimator itself with the same deck identity, archetype and opponent, so the
        // calculator's route through ticket and catalog entry must not alter the numbers.
        const auto direct = (*seen)->vote((*chosen)["deck_identity"].as_string(), archetype, opponent.as_string());
        EXPECT_EQ(exact->opinion, direct->opinion) << opponent.as_string();
        EXPECT_EQ(exact->total_health, direct->total_health);
        EXPECT_EQ(exact->population, direct->population);
        EXPECT_EQ(exact->pool_size, direct->pool_size);
    }

    // Ends the ticket's validity, after which the same request that worked above must be refused.
    calculator.invalidate();
    try {
        (void)calculator.catalog_votes(ticket, *chosen, Value::list(opponents));
        // Reached only when nothing was thrown, which would otherwise let the test pass silently.
        ADD_FAILURE() << "no error";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "The recommendations changed; select the deck again.");
    }
}

}  // namespace
}  // namespace lorvane::advisor
