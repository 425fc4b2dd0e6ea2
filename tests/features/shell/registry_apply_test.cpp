// Installing universe 13's real registry through a recording window port,
// with the operation log written to a temporary profile.

#include "features/shell/public_sync/registry_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "account/published/publication_kit.h"
#include "features/shell/public_sync/registry_identity.h"
#include "support/fixtures.h"
#include "support/operation_log.h"

namespace lorvane::shell {
namespace {

using account::test_kit::changed;
using account::test_kit::universe_13;

// Answers apply_registry from plain fields and notes most of the actions it is asked for in calls,
// so a test can check both the resulting state and the order of the steps. hydrate and
// commit_registry hand the registry back unchanged, which lets a test compare the cached value
// with its input.
class RecordingPort : public RegistryApplyPort {
public:
    explicit RecordingPort(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path profile_root() const override { return root_; }
    Value hydrate(const Value& registry) override { return registry; }
    Value fealt_scope_id() const override { return scope_id; }
    std::string fealt_scope_uid() const override { return scope_uid; }
    void invalidate_fealt_refresh() override { calls.emplace_back("fealt-invalidated"); }
    // Binding the scope, like caching the registry, changes fields without an entry in calls, so
    // the expected call lists do not mention either.
    void bind_fealt_scope(const Value& id, const std::string& uid) override {
        scope_id = id;
        scope_uid = uid;
    }
    Value commit_registry(const Value& registry) override { return registry; }
    Value cached_registry() const override { return cached; }
    void cache_registry(const Value& registry) override { cached = registry; }
    void retry_capture_errors(const Value&) override { calls.emplace_back("retry"); }
    void recheck_patch_invalidations(const Value&) override { calls.emplace_back("patches"); }
    void relabel_history(const Value&) override { calls.emplace_back("labels"); }
    void set_resolver_registry(const Value&) override { calls.emplace_back("resolver"); }
    void rebuild_card_runtime(const Value&) override { calls.emplace_back("card-runtime"); }
    Value global_snapshot() const override { return snapshot; }
    void drop_global_snapshot() override {
        snapshot = Value::map({});
        calls.emplace_back("global-dropped");
    }
    void rebuild_cards_page(const Value&) override { calls.emplace_back("cards-page"); }
    void update_cards_deck_analysis(const Value&) override { calls.emplace_back("deck-analysis"); }
    // Always true, so a change of cards also reaches the published-meta step.
    bool has_published_meta() const override { return true; }
    void published_meta_registry(const Value&) override { calls.emplace_back("published-meta"); }
    bool setup_ready(const Value&) const override { return setup_pending; }
    void schedule_universe_setup() override { calls.emplace_back("setup"); }

    // Reads the whole file on each call, so lines from earlier applies come first and a test has
    // to cut them off itself.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> log() const {
        std::vector<std::pair<std::string, std::string>> lines;
        for (const std::string& line : test::file_lines(root_ / "logs" / "sync.log")) {
            const std::string rest(test::after_stamp(line));
            const std::size_t close = rest.find("] ");
            lines.emplace_back(rest.substr(2, close - 2), rest.substr(close + 2));
        }
        return lines;
    }

    Value scope_id;
    std::string scope_uid;
    // Starts as null, which makes the first registry applied count as a change of cards.
    Value cached;
    Value snapshot = Value::map({});
    bool setup_pending = false;
    std::vector<std::string> calls;

private:
    std::filesystem::path root_;
};

std::vector<std::string> phases_of(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::vector<std::string> phases;
    for (const auto& line : lines) phases.push_back(line.first);
    return phases;
}

TEST(ApplyRegistry, AFirstRegistryChangesTheCardsAndASecondDoesNot) {
    test::TempDir dir;
    RecordingPort port(dir.path());
    const Value registry = universe_13().registry;
    // cards_changed treats a cache that is not validated as changed, so without this flag the
    // second apply below could not come out unchanged.
    ASSERT_TRUE(registry["validated"] == Value(true));

    EXPECT_TRUE(apply_registry(port, registry));
    const auto first = port.log();
    EXPECT_EQ(phases_of(first), (std::vector<std::string>{"registry_apply_begin", "registry_cache", "registry_labels",
                                                          "registry_card_runtime", "registry_cards_ui_begin",
                                                          "registry_cards_ui_done", "registry_meta_cards",
                                                          "registry_apply_done"}));
    EXPECT_EQ(first[0].second,
              "cards_changed=True (0, '', '', 0, '') -> " + identity_text(card_registry_identity(registry)));
    // The check above builds its expected text with identity_text itself; this one pins the start
    // of the line to literal values.
    EXPECT_EQ(first[0].second.rfind("cards_changed=True (0, '', '', 0, '') -> (13, 'u-35', '", 0), 0U);
    EXPECT_EQ(first.back().second, "cards_changed=True");
    EXPECT_EQ(port.scope_id, Value(13));
    EXPECT_EQ(port.cached, registry);

    // Cleared so that the last check sees the calls of the second apply alone. The snapshot built
    // next writes revision 0 where the registry has none, because a missing revision would count
    // as -1 and make the snapshot stale.
    port.calls.clear();
    // A Global snapshot of the registry's publication is kept.
    port.snapshot = Value::map({{"archetype_catalog_revision", registry["archetype_catalog_revision"].is_null()
                                                                   ? Value(0)
                                                                   : registry["archetype_catalog_revision"]},
                                {"data_version", registry["data_version"]},
                                {"publication_id", registry["publication_id"]}});
    // The same universe named by patch_id instead of patch_number.
    Value again = registry;
    // Copies every entry except patch_number and adds its value back as patch_id. The map differs
    // from the cached one, but its identity is the same.
    if (registry.contains("patch_number")) {
        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : registry.as_map()) {
            if (key != "patch_number") entries.emplace_back(key, value);
        }
        entries.emplace_back("patch_id", registry["patch_number"]);
        again = Value::map(std::move(entries));
    }
    EXPECT_FALSE(apply_registry(port, again));
    const auto second = port.log();
    // The log grows across applies, so the second one starts after the number of lines read the
    // first time.
    const std::vector<std::pair<std::string, std::string>> tail(second.begin() + static_cast<long>(first.size()),
                                                                second.end());
    // With unchanged cards, four of the eight steps drop out: the card runtime, both cards page
    // lines and the meta cards. Caching and labels still run.
    EXPECT_EQ(phases_of(tail), (std::vector<std::string>{"registry_apply_begin", "registry_cache", "registry_labels",
                                                         "registry_apply_done"}));
    EXPECT_EQ(tail[0].second.rfind("cards_changed=False (13, 'u-35', ", 0), 0U) << tail[0].second;
    // These five run even when the cards stay the same. There is no Fealt invalidation or Global
    // drop, as the scope was bound to universe 13 by the first apply and the snapshot matches the
    // registry.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"retry", "patches", "labels", "resolver", "deck-analysis"}));
}

TEST(ApplyRegistry, ScopeSnapshotAndSetupDecisions) {
    test::TempDir dir;
    RecordingPort port(dir.path());
    const Value registry = universe_13().registry;
    // Universe 12 with 'u-34' is a known scope other than 13, and revision -7 below cannot match
    // the registry, so the scope is invalidated and the snapshot dropped in one apply.
    port.scope_id = Value(12);
    port.scope_uid = "u-34";
    port.snapshot = changed(universe_13().snapshot, {{"archetype_catalog_revision", -7}});
    port.setup_pending = true;

    EXPECT_TRUE(apply_registry(port, registry, true));
    // The position matters: the old Fealt refresh is invalidated before any other recorded step,
    // and setup is scheduled after all of them.
    EXPECT_EQ(port.calls.front(), "fealt-invalidated");
    EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "global-dropped"), port.calls.end());
    EXPECT_EQ(port.calls.back(), "setup");

    // An empty registry is ignored.
    port.calls.clear();
    EXPECT_FALSE(apply_registry(port, Value::map({})));
    EXPECT_FALSE(apply_registry(port, Value()));
    // Neither an empty map nor a null value gets as far as a recorded step, even though
    // setup_pending is still true.
    EXPECT_TRUE(port.calls.empty());
}

}  // namespace
}  // namespace lorvane::shell
