/*
 * Feeds hand-built registries, snapshots and rank contexts to the sync rules and compares the
 * decisions and texts that come back. The first tests settle when two registries count as the
 * same, and the cards_changed cases then reuse those registries to show that the spelling of the
 * keys does not matter. Later tables cover staleness, freshness and the automatic load at their
 * limits. The last two tests fix the exact wording of log details and status lines, including what
 * stands in for absent fields.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/shell/public_sync/registry_identity.h"
#include "features/shell/public_sync/sync_rules.h"
#include "features/shell/public_sync/sync_texts.h"
#include "publications/rank_context.h"

namespace lorvane::shell {
namespace {

const std::string HASH = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

Value registry_by_name() {
    return Value::map({{"universe_id", 13},
                       {"universe_uid", "u-35"},
                       {"collection_hash", HASH},
                       {"mask_bits", 15796},
                       {"patch_number", "35.2"}});
}

// Holds the same five values as registry_by_name under other keys, with the uid nested in
// active_universe. The two must be edited together, since the tests expect them to give equal
// identities.
Value registry_by_fallbacks() {
    return Value::map({{"card_universe_version", 13},
                       {"active_universe", Value::map({{"universe_uid", "u-35"}})},
                       {"mapping_sha256", HASH},
                       {"mask_bits", 15796},
                       {"patch_id", "35.2"}});
}

TEST(RegistryIdentity, BothRegistryShapesAreOneIdentityWithOneText) {
    const RegistryIdentity a = card_registry_identity(registry_by_name());
    const RegistryIdentity b = card_registry_identity(registry_by_fallbacks());
    EXPECT_EQ(a, b);
    EXPECT_EQ(identity_text(a), "(13, 'u-35', '" + HASH + "', 15796, '35.2')");
    // An empty map and a null value both give the zero identity instead of an error.
    EXPECT_EQ(identity_text(card_registry_identity(Value::map({}))), "(0, '', '', 0, '')");
    EXPECT_EQ(identity_text(card_registry_identity(Value())), "(0, '', '', 0, '')");
    // The upload identity keeps the universe, hash and mask bits, and leaves out the uid and the
    // patch.
    EXPECT_EQ(identity_text(upload_identity(registry_by_fallbacks())), "(13, '" + HASH + "', 15796)");

    // A patch number and its text are one patch.
    EXPECT_EQ(card_registry_identity(Value::map({{"patch_number", 35}})),
              card_registry_identity(Value::map({{"patch_id", "35"}})));

    // The scope accepts card_universe_version for the id but does not look inside active_universe
    // for the uid. The same registry therefore gives 13 with an empty uid here, although
    // card_registry_identity reads 'u-35' from it.
    const UniverseScopeOf scope = universe_scope_of(registry_by_fallbacks());
    EXPECT_EQ(scope.universe_id, Value(13));
    EXPECT_EQ(scope.universe_uid, "");
    EXPECT_EQ(universe_scope_of(registry_by_name()).universe_uid, "u-35");
}

TEST(SyncRules, CardsChangeWhenForcedOrTheIdentityMovesOrTheCacheIsNotValidated) {
    // Uses the direct key names while the registry compared with it uses the fallback names, so an
    // unchanged result shows that identities are compared, not raw maps.
    const Value validated = Value::map({{"universe_id", 13}, {"universe_uid", "u-35"}, {"collection_hash", HASH},
                                        {"mask_bits", 15796}, {"patch_number", "35.2"}, {"validated", true}});
    EXPECT_FALSE(cards_changed(false, registry_by_fallbacks(), validated));
    EXPECT_TRUE(cards_changed(true, registry_by_fallbacks(), validated));
    // The identity is equal here; the missing validated entry alone makes the cards count as
    // changed.
    EXPECT_TRUE(cards_changed(false, registry_by_fallbacks(), registry_by_name()));
    EXPECT_TRUE(cards_changed(false, Value::map({{"universe_id", 14}}), validated));
    EXPECT_TRUE(cards_changed(false, registry_by_name(), Value()));
}

TEST(SyncRules, FealtScopeInvalidatesOnlyForAnotherKnownUniverse) {
    const Value registry = registry_by_name();
    struct Case {
        Value id;
        std::string uid;
        bool invalidates;
    };
    // A null id or an empty uid is unknown and does not invalidate by itself, so (13, '') still
    // fits universe 13. One known part that differs is enough: 12 with no uid, no id with 'u-34',
    // or 13 with 'u-34'. The text "13" matches the number 13.
    const std::vector<Case> cases = {
        {Value(), "", false},       {Value(13), "u-35", false}, {Value(13), "", false},
        {Value(12), "", true},      {Value(), "u-34", true},    {Value(13), "u-34", true},
        {Value("13"), "u-35", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fealt_scope_invalidates(c.id, c.uid, registry), c.invalidates) << c.uid;
    }
}

TEST(SyncRules, GlobalSnapshotIsStaleWhenItsPublicationDiffers) {
    const Value registry =
        Value::map({{"archetype_catalog_revision", 4}, {"data_version", "d-1"}, {"publication_id", "p-1"}});
    struct Case {
        Value snapshot;
        Value registry;
        bool stale;
    };
    // The revision may be text, so "4" matches 4. Any one of the three fields makes the snapshot
    // stale: revision 3 against 4, d-2 against d-1, or no publication_id against p-1.
    const std::vector<Case> cases = {
        {Value::map({}), Value::map({}), true},  // -1 against 0
        {Value::map({{"archetype_catalog_revision", 0}}), Value::map({}), false},
        {Value::map({{"archetype_catalog_revision", "4"}, {"data_version", "d-1"}, {"publication_id", "p-1"}}),
         registry, false},
        {Value::map({{"archetype_catalog_revision", 3}, {"data_version", "d-1"}, {"publication_id", "p-1"}}),
         registry, true},
        {Value::map({{"archetype_catalog_revision", 4}, {"data_version", "d-2"}, {"publication_id", "p-1"}}),
         registry, true},
        {Value::map({{"archetype_catalog_revision", 4}, {"data_version", "d-1"}}), registry, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(global_snapshot_stale(cases[i].snapshot, cases[i].registry), cases[i].stale) << i;
    }
}

TEST(SyncRules, GlobalSnapshotFreshnessAndTheAutomaticLoad) {
    const publications::RankContext legend("Legend", 500);
    const double now = 1'800'000'000.0;
    // The age is in seconds; a negative one puts fetched_at in the future.
    const auto snapshot = [&](double age, const char* format, const Value& context) {
        return Value::map({{"fetched_at", now - age}, {"format", format}, {"context", context}});
    };
    const Value context = legend.to_dict();
    const Value other = publications::RankContext("Diamond").to_dict();
    struct Case {
        Value snapshot;
        bool fresh;
    };
    // The limit is inclusive: 3600 seconds is fresh and 3601 is not. A snapshot from one second in
    // the future, another format, another rank context or an empty map also fails.
    const std::vector<Case> cases = {
        {snapshot(3600, "Standard", context), true}, {snapshot(3601, "Standard", context), false},
        {snapshot(-1, "Standard", context), false},  {snapshot(10, "Wild", context), false},
        {snapshot(10, "Standard", other), false},    {Value::map({}), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(global_snapshot_fresh(cases[i].snapshot, now, context), cases[i].fresh) << i;
    }

    // One second past the limit, so freshness does not hold the load back. The last argument then
    // decides: now - 30 blocks it, while now - 60 and 0 let it through.
    const Value old = snapshot(3601, "Standard", context);
    EXPECT_TRUE(global_load_due(old, now, legend, 0));
    EXPECT_FALSE(global_load_due(old, now, legend, now - 30));
    EXPECT_TRUE(global_load_due(old, now, legend, now - 60));
    // The snapshot is just as old, but a Legend context built without the 500 gets no automatic
    // load.
    EXPECT_FALSE(global_load_due(old, now, publications::RankContext("Legend"), 0));
    EXPECT_FALSE(global_load_due(snapshot(5, "Standard", context), now, legend, 0));
}

TEST(SyncTexts, LogDetails) {
    const RegistryIdentity before;
    const RegistryIdentity after = card_registry_identity(registry_by_name());
    // Durations keep one decimal. 1.25 is exact in binary and its tie goes to the even digit,
    // giving 1.2 and not 1.3. A null classifier version is logged as v0, whereas the status lines
    // show a dash for a missing one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ms_text(12.34), "12.3ms"},
        {ms_text(0.04), "0.0ms"},
        {cards_detail(12.34, 13), "12.3ms U13"},
        {stats_detail(5.0, Value(41)), "5.0ms v41"},
        {classifier_detail(5.0, Value(12)), "5.0ms v12"},
        {classifier_detail(5.0, Value()), "5.0ms v0"},
        {snapshot_detail(1.25), "1.2ms"},
        {registry_apply_detail(true, before, after),
         "cards_changed=True (0, '', '', 0, '') -> (13, 'u-35', '" + HASH + "', 15796, '35.2')"},
        {registry_apply_done_detail(false), "cards_changed=False"},
        {upload_start_detail(13, 1), "U13 pending=1"},
        {upload_done_detail(Value::map({{"uploaded_matches", 1}, {"resolved", 0}, {"server_pending", 1},
                                        {"upload_errors", Value::list({})}})),
         "uploaded=1 resolved=0 pending=1 errors=0"},
        {upload_done_detail(Value::map({})), "uploaded=0 resolved=0 pending=0 errors=0"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(SyncTexts, StatusLines) {
    // The three class maps are empty on purpose: the tooltip counts classes, not the labels inside
    // them.
    const Value registry = Value::map(
        {{"universe_id", 13},
         {"direct_stats_version", 41},
         {"direct_classifier_version", 12},
         {"archetype_names_by_class",
          Value::map({{"MAGE", Value::map({})}, {"ROGUE", Value::map({})}, {"PRIEST", Value::map({})}})},
         {"card_universe_version", 13},
         {"mask_bits", 15796},
         {"publication_id", "0123456789abcdef"},
         {"classifier_display", Value::map({{"provisional_seeds", Value::list({})}})}});
    const Value uploaded = Value::map({{"uploaded_matches", 1}, {"resolved", 0}, {"server_pending", 1},
                                       {"upload_errors", Value::list({})}});
    const Value failed = Value::map(
        {{"upload_errors", Value::list({Value::map({{"match_id", "m"}, {"error", "Server error 500"}})})}});
    // The tooltip cuts milliseconds down instead of rounding, so 52.9 becomes 52 and 0.4 becomes
    // 0. upload_status gives no text when nothing was uploaded and nothing failed; the "-" is this
    // test's mark for that. In full_sync_status an upload error replaces the whole summary, and a
    // null third argument reads as "not followed".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {cards_synced_status(12, "Server error 500"),
         "Cards synced · U12 · publication not refreshed: Server error 500"},
        {public_sync_tooltip(registry, 52.9),
         "Public state synced · U13 · stats v41 · classifier v12 · 3 class label maps · 52 ms"},
        {public_sync_tooltip(Value::map({{"universe_id", 13}}), 0.4),
         "Public state synced · U13 · stats v— · classifier v— · 0 class label maps · 0 ms"},
        {std::string(LODGE_UP_TO_DATE), "The Lodge is up to date. Your next expedition awaits."},
        {catalog_loaded_status(Value::map({{"version", 41},
                                           {"archetypes", Value::list({Value(1), Value(2)})},
                                           {"decks", Value::list({Value(1), Value(2), Value(3)})}}),
                               Value::map({{"version", 12}})),
         "Catalog data loaded · stats v41 · classifier v12 · 2 named archetypes · 3 decks"},
        {catalog_loaded_status(Value::map({}), Value::map({})),
         "Catalog data loaded · stats v— · classifier v— · 0 named archetypes · 0 decks"},
        {published_meta_failed_status("boom"), "Unable to render published meta: boom"},
        {upload_status(uploaded).value_or("-"), "1 match(es) uploaded · 0 resolved · 1 server-pending"},
        {upload_status(failed).value_or("-"), "Match upload failed; kept in local history: Server error 500"},
        {upload_status(Value::map({{"uploaded_matches", 0}})).value_or("-"), "-"},
        {full_sync_status(uploaded, registry, Value()),
         "Synced · 1 uploaded · 0 resolved · 1 server-pending · Orsendi not followed · universe v13 (15796 "
         "bits) · cold-start 0 · publication 0123456789…"},
        {full_sync_status(uploaded, registry, Value::map({{"snapshot_status", "ready"}})),
         "Synced · 1 uploaded · 0 resolved · 1 server-pending · Orsendi ready · universe v13 (15796 "
         "bits) · cold-start 0 · publication 0123456789…"},
        {full_sync_status(failed, registry, Value()), "Snapshots refreshed · Upload pending: Server error 500"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
    // Ten characters, not ten bytes.
    const Value accented = Value::map({{"publication_id", "ééééééééééééé"}});
    // Each é takes two bytes in UTF-8, so a cut at ten bytes would keep five of them.
    const std::string line = full_sync_status(Value::map({}), accented, Value());
    EXPECT_NE(line.find("publication éééééééééé…"), std::string::npos) << line;
}

}  // namespace
}  // namespace lorvane::shell
