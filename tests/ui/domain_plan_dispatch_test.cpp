// The window's plan dispatcher over a recording test window that owns real
// calculation channels on a real registry, gate and scheduler. A channel is
// "current" when its latest request read the registry after the commit and
// "stale" when it read it before.
#include "ui/core/domain_plan_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/domain_session.h"

namespace lorvane::ui {
namespace {

using runtime::CalculationContext;
using runtime::InvalidationPlan;
using runtime::InvalidationReason;
using test::DEADLINE;
using test::Session;
using test::TestOwner;
using test::TestWindow;
using Calls = std::vector<std::string>;

enum class Capture : std::uint8_t { stale, current };

// The copy keeps the order of the section table, which the inventory test relies on when it
// compares the listing with this vector.
const std::vector<std::string> ALL_CHANNELS(CHANNEL_SECTIONS.begin(), CHANNEL_SECTIONS.end());

// A plan naming these sections, as a graph would give it.
InvalidationPlan hand_built(const std::vector<std::string>& nodes, const std::vector<std::string>& sections) {
    // The reasons carry node names alone, without datasets, and the sections are copied in the
    // order given.
    InvalidationPlan plan;
    for (const std::string& node : nodes) plan.reasons.push_back(InvalidationReason{.node = node});
    plan.sections = sections;
    return plan;
}

// One case of the table below. Fields left out stay empty, and each has a meaning then: no set-up
// step is run, no window call is expected and no channel may change. Designated initialisers have
// to follow the order in which the fields are declared here.
struct DomainPlanDispatchRow {
    std::string name;
    // The owner that commits (the plan is routed from its receipt), or none
    // for a hand-built plan, for which "matches" commits.
    std::function<TestOwner&(Session&)> owner;
    // When set, this plan is dispatched in place of the one routed from the receipt; the commit is
    // made all the same.
    std::optional<InvalidationPlan> plan;
    // The channels the window gets in this case, each with the moment of its latest request. A
    // section not named here has no channel at all.
    std::map<std::string, Capture> channels;
    std::function<void(TestWindow&, Session&)> before;  // set-up before the commit
    std::function<void(TestWindow&, Session&)> after;   // set-up after the commit
    // Compared as a list, so the order of the calls counts as well as their number.
    Calls calls;
    // Checked in both directions: a channel named here must be invalidated, and one not named must
    // stay exactly as it was.
    std::set<std::string> invalidated;
};

// The table is built before any session exists, so a row holds a function that picks the owner out
// of the session made for that row.
TestOwner& matches(Session& s) { return s.matches; }
TestOwner& rank(Session& s) { return s.rank; }
TestOwner& collection_eu(Session& s) { return s.collection_eu; }
TestOwner& stats(Session& s) { return s.stats; }
TestOwner& observer(Session& s) { return s.observer; }

// Gives every channel the same state. The rows that use it expect no invalidation even with all
// channels stale, which shows that staleness alone is not enough: the plan must name the section,
// and the window must be open and active.
std::map<std::string, Capture> all(Capture capture) {
    std::map<std::string, Capture> out;
    for (const std::string& section : ALL_CHANNELS) out[section] = capture;
    return out;
}

// Stores an Advisor result for the registry as it stands at the time of the call, so its place in
// the row decides the outcome. Run as `after` it matches the committed versions and can be used;
// run as `before` it is overtaken by the commit and refused.
void last_advisor_result_now(TestWindow& w, Session& s) { w.advisor_result = CalculationContext(s.current(), DEADLINE); }

TEST(DomainPlanDispatch, Cases) {
    // Neighbouring rows mostly differ in one condition, so a failure points to the rule behind it.
    // In the second row, for example, the Advisor request is made before the commit and the
    // rendered stamps are replaced; the dispatcher then asks for the history and invalidates the
    // Advisor channel, but does not request the Advisor itself.
    const std::vector<DomainPlanDispatchRow> rows{
        {.name = "matches: Advisor current and the history already rendered",
         .owner = matches,
         .channels = {{"advisor", Capture::current}},
         .calls = {"refresh_directory"}},
        {.name = "matches: Advisor stale and the history not rendered",
         .owner = matches,
         .channels = {{"advisor", Capture::stale}},
         .before = [](TestWindow& w, Session&) { w.rendered = runtime::HistoryStamps{2, 7}; },
         .calls = {"refresh_local_history"},
         .invalidated = {"advisor"}},
        {.name = "matches: nothing rendered yet",
         .owner = matches,
         .before = [](TestWindow& w, Session&) { w.rendered.reset(); },
         .calls = {"refresh_local_history"}},
        {.name = "matches: Advisor and variations stale, history rendered",
         .owner = matches,
         .channels = {{"advisor", Capture::stale}, {"advisor-variations", Capture::stale}},
         .after = last_advisor_result_now,
         .calls = {"refresh_directory", "request_advisor"},
         .invalidated = {"advisor", "advisor-variations"}},
        {.name = "rank: applied query made for this context and region",
         .owner = rank,
         .before = [](TestWindow& w, Session&) { w.advisor_query = test::advisor_query(w.context, "EU"); },
         .calls = {}},
        {.name = "rank: applied query made for another context",
         .owner = rank,
         .before = [](TestWindow& w,
                      Session&) { w.advisor_query = test::advisor_query(Value::tuple({"Gold 5", nullptr, "All"}), "EU"); },
         .calls = {"request_advisor"}},
        {.name = "rank: applied query made for another region",
         .owner = rank,
         .before = [](TestWindow& w, Session&) { w.advisor_query = test::advisor_query(w.context, "US"); },
         .calls = {"request_advisor"}},
        {.name = "rank: applied query without selectors",
         .owner = rank,
         .before =
             [](TestWindow& w, Session&) {
                 // A query that exists but has no selectors cannot be matched with the window's
                 // context, so it counts as made for another one and leads to a request. The row
                 // without any query expects none.
                 w.advisor_query = std::make_shared<const runtime::QuerySnapshot>(
                     "advisor", 1, runtime::PageQuery::make({}));
             },
         .calls = {"request_advisor"}},
        {.name = "rank: no applied query", .owner = rank, .calls = {}},
        {.name = "rank: another context during an import",
         .owner = rank,
         .before =
             [](TestWindow& w, Session&) {
                 // The query differs from the window's context, which outside an import leads to
                 // `request_advisor`, as the earlier row shows. The import alone holds the request
                 // back.
                 w.importing = true;
                 w.advisor_query = test::advisor_query(Value("Gold 5"), "EU");
             },
         .calls = {}},
        {.name = "matches during an import",
         .owner = matches,
         .channels = {{"advisor", Capture::stale}, {"advisor-variations", Capture::stale}},
         .before =
             [](TestWindow& w, Session&) {
                 // During an import stale channels are still invalidated, but the follow-up work
                 // is reduced: these stamps would otherwise call for `refresh_local_history`, and
                 // the usable Advisor result for `request_advisor`. Only the directory is
                 // refreshed.
                 w.importing = true;
                 w.rendered = runtime::HistoryStamps{2, 7};
             },
         .after = last_advisor_result_now,
         .calls = {"refresh_directory"},
         .invalidated = {"advisor", "advisor-variations"}},
        {.name = "only capture",
         .plan = hand_built({"operation-receipts"}, {"capture"}),
         .channels = all(Capture::stale),
         .calls = {}},
        {.name = "stats: inspector shows statistics",
         .owner = stats,
         .before = [](TestWindow& w, Session&) { w.inspector_statistics = true; },
         .calls = {"refresh_global_ledger", "show_publication_in_inspector"}},
        {.name = "stats: inspector shows something else", .owner = stats, .calls = {"refresh_global_ledger"}},
        {.name = "owned collection EU: collection stale",
         .owner = collection_eu,
         .channels = {{"collection", Capture::stale}},
         .calls = {"request_collection_query"},
         .invalidated = {"collection"}},
        {.name = "owned collection EU: collection current",
         .owner = collection_eu,
         .channels = {{"collection", Capture::current}},
         .calls = {}},
        {.name = "observer: Spy Reports stale",
         .owner = observer,
         .channels = {{"observer", Capture::stale}},
         .calls = {"request_observer_query"},
         .invalidated = {"observer"}},
        {.name = "catalog votes, Global voting and the tournament chain stale",
         .plan = hand_built({"catalog-votes", "global-voting", "tournament.search", "tournament.matrix",
                             "tournament.evolution"},
                            {"catalog-votes", "global-voting", "tournament.search", "tournament.matrix",
                             "tournament.evolution"}),
         .channels = {{"catalog-votes", Capture::stale},
                      {"global-voting", Capture::stale},
                      {"tournament.search", Capture::stale},
                      {"tournament.matrix", Capture::stale},
                      {"tournament.evolution", Capture::stale}},
         .calls = {"tournament_source_outdated"},
         .invalidated = {"catalog-votes", "global-voting", "tournament.search", "tournament.matrix",
                         "tournament.evolution"}},
        {.name = "owned collection EU: variations stale, last Advisor result current",
         .owner = collection_eu,
         .channels = {{"advisor", Capture::current}, {"advisor-variations", Capture::stale}},
         .after = last_advisor_result_now,
         .calls = {"refresh_deck_preferences"},
         .invalidated = {"advisor-variations"}},
        {.name = "owned collection EU: deck preferences stale, last Advisor result refused",
         .owner = collection_eu,
         .channels = {{"advisor", Capture::current}, {"deck-preferences", Capture::stale}},
         .before = last_advisor_result_now,
         .calls = {},
         .invalidated = {"deck-preferences"}},
        {.name = "owned collection EU: variations stale, last Advisor result expired",
         .owner = collection_eu,
         .channels = {{"advisor-variations", Capture::stale}},
         .after = [](TestWindow& w,
                     Session& s) { w.advisor_result = CalculationContext(s.current(), test::NOW - 1); },
         .calls = {},
         .invalidated = {"advisor-variations"}},
        {.name = "owned collection EU: variations stale, no Advisor result",
         .owner = collection_eu,
         .channels = {{"advisor-variations", Capture::stale}},
         .calls = {},
         .invalidated = {"advisor-variations"}},
        {.name = "window closed",
         .owner = matches,
         .channels = all(Capture::stale),
         .before =
             [](TestWindow& w, Session&) {
                 // Clearing the rendered stamps would normally cause `refresh_local_history`, and
                 // the stale channels would be invalidated. The empty expectations therefore prove
                 // that a closed window is left alone, not that there was nothing to do.
                 w.is_closed = true;
                 w.rendered.reset();
             },
         .calls = {}},
        {.name = "session not active",
         .owner = matches,
         .channels = all(Capture::stale),
         .before =
             [](TestWindow& w, Session&) {
                 // Set up like the closed window, with work waiting on purpose, so that only the
                 // inactive session explains why nothing happens.
                 w.active = false;
                 w.rendered.reset();
             },
         .calls = {}},
    };

    for (const DomainPlanDispatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own registry and window, so versions, requests and recorded calls
        // cannot leak from one case into the next.
        Session session;
        TestWindow window(session);
        for (const auto& [section, capture] : row.channels) window.add_channel(section);
        for (const auto& [section, capture] : row.channels) {
            // Requests made at this point read the registry before the commit below, and that is
            // all that makes a channel stale. Moving this loop behind the commit would turn each
            // of them into a current one.
            if (capture == Capture::stale) window.submit_now(section);
        }
        if (row.before) row.before(window, session);

        // Exactly one commit is made per row. A hand-built plan has no owner, so `matches` commits
        // in its place; without that commit the earlier requests would still be up to date.
        const runtime::VersionCommitReceipt receipt = (row.owner ? row.owner(session) : session.matches).publish();
        const InvalidationPlan plan =
            row.plan ? *row.plan : session.router.route(receipt, receipt.scope().region_scope());

        for (const auto& [section, capture] : row.channels) {
            // These requests read the registry after the commit, so the dispatcher must recognise
            // them as current and leave them alone.
            if (capture == Capture::current) window.submit_now(section);
        }
        if (row.after) row.after(window, session);

        // Taken directly before the dispatch, because the requests above change revisions and
        // contexts too. Any difference found later is then the dispatcher's doing.
        std::map<std::string, std::pair<std::int64_t, std::optional<CalculationContext>>> seen;
        for (const auto& [section, channel] : calculation_channels(window)) {
            seen[section] = {channel->revision(), channel->latest_context()};
        }

        dispatch_domain_plan(window, plan);

        EXPECT_EQ(window.calls, row.calls);
        for (const auto& [section, channel] : calculation_channels(window)) {
            SCOPED_TRACE(section);
            if (row.invalidated.contains(section)) {
                // Invalidation shows in two ways: the revision moves on, and the context of the
                // latest request is dropped.
                EXPECT_GT(channel->revision(), seen[section].first);
                EXPECT_FALSE(channel->latest_context().has_value());
            } else {
                EXPECT_EQ(channel->revision(), seen[section].first);
                EXPECT_EQ(channel->latest_context(), seen[section].second);
                // Every channel of a row has had a request, so an untouched one must still have
                // its context. The comparison above would also accept two empty values.
                EXPECT_TRUE(channel->latest_context().has_value());
            }
        }
    }
}

TEST(DomainPlanDispatch, ChannelInventoryFollowsTheSectionTable) {
    Session session;
    TestWindow window(session);
    // Channels are added in reverse, so the expected order can only come from the section table
    // and not from the order of insertion.
    for (auto section = ALL_CHANNELS.rbegin(); section != ALL_CHANNELS.rend(); ++section) {
        window.add_channel(*section);
    }
    std::vector<std::string> listed;
    for (const auto& [section, channel] : calculation_channels(window)) {
        listed.push_back(section);
        // The listing has to give the window's own channel object for the section, not just the
        // right name.
        EXPECT_EQ(channel, window.channel(section));
    }
    EXPECT_EQ(listed, ALL_CHANNELS);

    TestWindow sparse(session);
    // Again added against the table order. The sections without a channel are left out of the
    // listing, and the two present ones come back in table order.
    sparse.add_channel("observer");
    sparse.add_channel("advisor");
    listed.clear();
    for (const auto& [section, channel] : calculation_channels(sparse)) listed.push_back(section);
    EXPECT_EQ(listed, (std::vector<std::string>{"advisor", "observer"}));

    // Every section of the window's graph has exactly one of the two places.
    std::set<std::string> graph_sections;
    for (const runtime::DependencyNode& node : runtime::APPLICATION_DEPENDENCIES().nodes()) {
        graph_sections.insert(node.sections().begin(), node.sections().end());
    }
    // A multiset keeps duplicates, so a section placed in both tables is counted twice. If one
    // section were doubled and another forgotten, the size would still be 19, but the set built
    // from it would have 18 names and differ from the graph's. Both checks are needed, and a
    // section added to the graph must be placed in one of the tables.
    std::multiset<std::string> placed(CHANNEL_SECTIONS.begin(), CHANNEL_SECTIONS.end());
    placed.insert(SECTIONS_WITHOUT_CHANNEL.begin(), SECTIONS_WITHOUT_CHANNEL.end());
    EXPECT_EQ(graph_sections.size(), 19U);
    EXPECT_EQ(placed.size(), 19U);
    EXPECT_EQ(std::set<std::string>(placed.begin(), placed.end()), graph_sections);
}

}  // namespace
}  // namespace lorvane::ui
