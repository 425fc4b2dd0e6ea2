/*
 * Checks how a committed change becomes a list of application sections to refresh. Each node of a
 * dependency graph names its dataset sources, scope fields, upstream nodes and sections; the
 * router matches a receipt, or a pair of history stamps, against the graph and returns a plan with
 * the sections and a reason for each node reached. A node that is hit passes the change on to the
 * nodes that list it as upstream. The page refresh check stands apart and turns visibility and
 * dirtiness into one action.
 */
#include "runtime/versions/domain_changes.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "runtime/registry_owner.h"

namespace lorvane::runtime {
namespace {

using test::expect_error;
using Sections = std::vector<std::string>;

// Two scopes built here differ only in the arguments given, so a receipt made from them changes
// just the region or just the epoch.
OperationScope scope(std::string region, std::int64_t epoch = 1) {
    return OperationScope({.profile_id = "/profiles/p", .session_epoch = epoch, .region_scope = std::move(region)});
}

// The event is for owned_collection/US whatever region the receipt carries. Previous and current
// scope are equal, so the event alone can cause an invalidation, and equal stamps turn it into an
// event that moves nothing.
VersionCommitReceipt collection_event(std::string region, std::int64_t old_stamp = 1, std::int64_t new_stamp = 2) {
    return VersionCommitReceipt(4, scope(region), scope(region),
                                {CommittedDomainEvent({.key = DatasetKey("owned_collection", "US"),
                                                       .old_stamp = old_stamp,
                                                       .new_stamp = new_stamp,
                                                       .scope = scope(region),
                                                       .sequence = 4})});
}

// Sections expected when matches or exclusions move. The lists are compared as vectors, so the
// order counts as well as the content.
const Sections ADVISOR_CHAIN{"advisor", "advisor-variations", "deck-preferences", "fealt-progress",
                             "catalog-votes", "global-voting", "tournament.search", "tournament.matrix",
                             "tournament.evolution", "history", "directory"};

TEST(Routing, ApplicationSections) {
    const DomainChangeRouter router(APPLICATION_DEPENDENCIES());
    struct Case {
        std::string name;
        // The plan is built when the row is checked and not when the table is filled, so a failure
        // falls under the trace of its own row.
        std::function<InvalidationPlan()> plan;
        Sections sections;
    };
    // The first two rows differ only in the active region. The collection section follows any
    // region, while advisor-variations and deck-preferences join in only when US is active.
    // History pairs hold the matches stamp and then the exclusions stamp: 3 to 4 moves matches, 6
    // to 7 moves exclusions.
    const std::vector<Case> cases{
        {"collection event, region EU", [&] { return router.route(collection_event("EU")); }, {"collection"}},
        {"collection event, region US",
         [&] { return router.route(collection_event("US")); },
         {"advisor-variations", "deck-preferences", "collection"}},
        {"region scope alone",
         [&] { return router.route(VersionCommitReceipt(5, scope("EU"), scope("US"))); },
         {"advisor", "advisor-variations", "advisor-query", "deck-preferences", "catalog-votes", "global-voting",
          "tournament.search", "tournament.matrix", "tournament.evolution"}},
        {"session epoch alone",
         [&] { return router.route(VersionCommitReceipt(5, scope("EU", 1), scope("EU", 2))); },
         {"advisor", "advisor-variations", "deck-preferences", "fealt-progress", "collection", "observer",
          "catalog-votes", "global-voting", "tournament.search", "tournament.matrix", "tournament.evolution",
          "history", "directory", "published-meta", "global-ledger", "capture", "recovery", "catalog-history"}},
        {"history revision moved", [&] { return router.history(HistoryStamps{3, 7}, {4, 7}); }, ADVISOR_CHAIN},
        {"no previous history", [&] { return router.history(std::nullopt, {4, 7}); }, ADVISOR_CHAIN},
        {"exclusions moved", [&] { return router.history(HistoryStamps{4, 6}, {4, 7}); }, ADVISOR_CHAIN},
        {"history unchanged", [&] { return router.history(HistoryStamps{4, 7}, {4, 7}); }, {}},
        {"stamp did not move", [&] { return router.route(collection_event("US", 2, 2)); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.plan().sections, c.sections);
    }

    const InvalidationPlan region = router.route(VersionCommitReceipt(5, scope("EU"), scope("US")));
    ASSERT_EQ(region.reasons.size(), 9u);
    // The advisor node names the region as its own scope field, so the reason holds the field and
    // no upstream node.
    EXPECT_EQ(region.reasons[0], (InvalidationReason{.node = "advisor", .scope_fields = {"region_scope"}}));
    // This node was reached through advisor and not through a scope field of its own, so its
    // reason holds the upstream node alone.
    EXPECT_EQ(region.reasons[1], (InvalidationReason{.node = "advisor-variations", .upstream = {"advisor"}}));
    EXPECT_EQ(region.nodes()[2], "advisor-query");

    // Without a previous pair there is nothing to compare with, so both datasets count as moved.
    const InvalidationPlan fresh = router.history(std::nullopt, {4, 7});
    const std::vector<DatasetKey> both{DatasetKey("matches"), DatasetKey("exclusions")};
    EXPECT_EQ(fresh.reasons[0].datasets, both);
    EXPECT_EQ(fresh.reasons[0].node, "advisor");
    EXPECT_EQ(fresh.nodes().back(), "directory");
    // The last node lists both datasets itself: it was hit directly and not merely through an
    // upstream node.
    EXPECT_EQ(fresh.reasons.back().datasets, both);
    EXPECT_EQ(router.history(HistoryStamps{3, 7}, {4, 7}).reasons[0].datasets, std::vector<DatasetKey>{DatasetKey("matches")});

    // A given active region overrides the receipt's.
    EXPECT_EQ(router.route(collection_event("EU"), "us").sections,
              (Sections{"advisor-variations", "deck-preferences", "collection"}));

    expect_error<ValueError>([&] { (void)router.history(std::nullopt, {-1, 0}); }, "Expected history/exclusion stamps");
    expect_error<ValueError>([&] { (void)router.history(HistoryStamps{-1, 0}, {0, 0}); },
                             "Expected previous history/exclusion stamps");
    // Both pairs are negative here, so the expected text fixes which of the two is reported first.
    expect_error<ValueError>([&] { (void)router.history(HistoryStamps{0, -2}, {0, -1}); }, EXPECTED_HISTORY_STAMPS);
}

TEST(Routing, DeclaredSourcesAndFields) {
    const DomainChangeRouter router(APPLICATION_DEPENDENCIES());
    // The collection appears twice on purpose: @active follows the bound region and * takes any
    // region, so neither entry can stand in for the other.
    const std::vector<DatasetDependency> expected{
        "account",    "matches",  "exclusions", "fealt",    "universe",
        "advisor",    "observer", "settings",   "metadata", DatasetDependency("owned_collection", "@active"),
        "rank",       DatasetDependency("owned_collection", "*"),     "catalog_editions",
        "stats",      "classifier"};
    EXPECT_EQ(router.sources(), expected);
    EXPECT_EQ(router.sources().size(), 15u);
    EXPECT_EQ(router.scope_fields(),
              (std::vector<std::string>{"profile_id", "session_epoch", "session_owner_id", "account_id",
                                        "universe_epoch", "universe_uid", "universe_owner_id", "region_scope"}));

    // A router built without a graph uses the smaller calculation graph.
    const DomainChangeRouter calculations;
    EXPECT_EQ(calculations.graph(), CLIENT_CALCULATION_DEPENDENCIES());
    EXPECT_EQ(calculations.sources().size(), 10u);
    // nodes() gives the order of declaration and ordered() puts upstream nodes first. They are
    // equal when each node of the application graph is declared after those it depends on, so a
    // new node has to keep to that.
    EXPECT_EQ(APPLICATION_DEPENDENCIES().nodes(), APPLICATION_DEPENDENCIES().ordered());
    EXPECT_EQ(APPLICATION_DEPENDENCIES().nodes().size(), 17u);
    // The calculation graph only knows the Advisor sections.
    EXPECT_EQ(calculations.route(VersionCommitReceipt(5, scope("EU", 1), scope("EU", 2))).sections,
              (Sections{"advisor", "advisor-variations"}));
}

TEST(Routing, GraphOrderAndErrors) {
    // Declared back to front: c needs b and a, and b needs a. That leaves a, b, c as the one valid
    // order.
    const DependencyGraph graph({DependencyNode({.key = "c", .upstream = {"b", "a"}}),
                                 DependencyNode({.key = "b", .upstream = {"a"}}), DependencyNode({.key = "a"})});
    std::vector<std::string> order;
    for (const auto& node : graph.ordered()) order.push_back(node.key());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(graph.nodes().front().key(), "c");
    // The key m is passed twice but counts once, and n is a source of neither node. Node b is
    // reached through a, and the section t named by both is listed once, which gives s, t, u.
    const InvalidationPlan plan = DependencyTracker::plan(
        DependencyGraph({DependencyNode({.key = "a", .sources = {"m"}, .sections = {"s", "t"}}),
                         DependencyNode({.key = "b", .upstream = {"a"}, .sections = {"t", "u"}})}),
        {DatasetKey("m"), DatasetKey("m"), DatasetKey("n")});
    EXPECT_EQ(plan.sections, (Sections{"s", "t", "u"}));
    EXPECT_EQ(plan.reasons[0].datasets, std::vector<DatasetKey>{DatasetKey("m")});

    struct Case {
        std::string name;
        // The checks sit in the constructors, so building a temporary is enough to raise the
        // error.
        std::function<void()> build;
        std::string_view error;
    };
    // A node that is its own upstream counts as a cycle. ALL is refused for the owned collection
    // both as a written partition and when the source comes from a complete key.
    const std::vector<Case> cases{
        {"cycle",
         [] {
             DependencyGraph({DependencyNode({.key = "a", .upstream = {"b"}}),
                              DependencyNode({.key = "b", .upstream = {"a"}})});
         },
         "Cyclic dependency graph"},
        {"own upstream", [] { DependencyGraph({DependencyNode({.key = "a", .upstream = {"a"}})}); },
         CYCLIC_DEPENDENCY_GRAPH},
        {"owned ALL", [] { DatasetDependency("owned_collection", "ALL"); },
         "Owned dependency requires one region, @active or *"},
        {"owned key ALL", [] { DependencyNode({.key = "a", .sources = {DatasetKey("owned_collection", "ALL")}}); },
         OWNED_DEPENDENCY_REGION},
        {"repeated key",
         [] { DependencyGraph({DependencyNode({.key = "a"}), DependencyNode({.key = "a"})}); },
         "Duplicate dependency node"},
        {"unknown upstream", [] { DependencyGraph({DependencyNode({.key = "a", .upstream = {"z"}})}); },
         "Unknown upstream node"},
        {"empty key", [] { DependencyNode({.key = ""}); }, "Dependency node requires a key"},
        {"empty section", [] { DependencyNode({.key = "a", .sections = {"s", ""}}); }, "Expected named dependencies"},
        {"empty upstream", [] { DependencyNode({.key = "a", .upstream = {""}}); }, EXPECTED_NAMED_DEPENDENCIES},
        {"unknown scope field", [] { DependencyNode({.key = "a", .scope_fields = {"region"}}); },
         "Unknown scope dependency"},
        {"empty dataset", [] { DatasetDependency(""); }, "Dataset name is required"},
        {"empty partition", [] { DatasetDependency("matches", ""); }, "Dataset partition is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error<ValueError>(c.build, c.error);
    }
    // A region alias is normalised at once. The word @active is kept as written, because it gets
    // its region only when a receipt is matched.
    EXPECT_EQ(DatasetDependency("owned_collection", "na").partition(), "US");
    EXPECT_EQ(DatasetDependency("owned_collection", "@active").partition(), "@active");
}

TEST(Routing, PageRefresh) {
    struct Case {
        bool visible;
        bool dirty;
        bool defer_hidden;
        RefreshAction action;
    };
    // A page that is not dirty is clean in each row here, visible or not. A dirty page is
    // refreshed unless it is hidden and deferral is on; then it keeps its dirty mark for later.
    const std::vector<Case> cases{
        {false, true, true, RefreshAction::retain_dirty},    {false, true, false, RefreshAction::refresh_visible_now},
        {true, true, true, RefreshAction::refresh_visible_now}, {true, false, true, RefreshAction::clean},
        {false, false, true, RefreshAction::clean},          {false, false, false, RefreshAction::clean},
    };
    for (const Case& c : cases) {
        const RefreshPlan plan = plan_page_refresh(c.visible, c.dirty, c.defer_hidden);
        EXPECT_EQ(plan.action, c.action) << c.visible << c.dirty << c.defer_hidden;
        // Both flags follow from the action, so for a clean page both are false.
        EXPECT_EQ(plan.render_now(), c.action == RefreshAction::refresh_visible_now);
        EXPECT_EQ(plan.retain_dirty(), c.action == RefreshAction::retain_dirty);
    }
    // With visibility alone given, the defaults must mean dirty and deferred, as that is the
    // combination in the table that retains a hidden page.
    EXPECT_EQ(plan_page_refresh(false), RefreshPlan{RefreshAction::retain_dirty});
    EXPECT_EQ(refresh_action_name(plan_page_refresh(false).action), "retain_dirty");
    EXPECT_EQ(refresh_action_name(RefreshAction::refresh_visible_now), "refresh_visible_now");
    EXPECT_EQ(refresh_action_name(RefreshAction::clean), "clean");
}

}  // namespace
}  // namespace lorvane::runtime
