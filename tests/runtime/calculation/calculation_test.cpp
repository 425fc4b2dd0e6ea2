// Requests, provenance and snapshots on a real registry, lease provider,
// result gate and buffer.
#include "runtime/calculation/calculation.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/selectors.h"
#include "runtime/registry_owner.h"
#include "runtime/page_queries.h"
#include "runtime/versions/published_value.h"

namespace lorvane::runtime {
namespace {

using test::expect_error;
using test::TestOwner;

// World starts its clock at this reading, in seconds, so deadlines come out as exact numbers: a
// fetch 10 s earlier with a lifetime of 3600 ends at 9990 + 3600 = 13590.
constexpr double NOW = 10'000;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Holds one fixed publication and has no setter. A test that wants another publication installs a
// new instance through World::publish_advisor.
class FakeAdvisorState final : public AdvisorPublicationSource {
public:
    explicit FakeAdvisorState(Value publication) : publication_(std::move(publication)) {}
    [[nodiscard]] Value advisor_publication() const override { return publication_; }

private:
    Value publication_;
};

// Stands in for the Spy Reports query record.
class SpyQuery final : public Object {
public:
    // The region may be a null Value. record_field then still reports the field as present, which
    // is a different answer from the nullopt given for an unknown name; the observer test relies
    // on the null form.
    explicit SpyQuery(Value region) : region_(std::move(region)) {}
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override {
        return std::vector<Value>{region_};
    }
    [[nodiscard]] std::optional<Value> record_field(std::string_view name) const override {
        if (name == "region") return region_;
        return std::nullopt;
    }

private:
    Value region_;
};

// A result that carries its versions and deadline through the provenance interface instead of
// through reserved map keys. The snapshot test uses it to check that both routes are read.
class ResultProvenance final : public CalculationProvenance {
public:
    ResultProvenance(DataVersionVector versions, double valid_until)
        : versions_(std::move(versions)), valid_until_(valid_until) {}
    [[nodiscard]] std::optional<DataVersionVector> input_versions() const override { return versions_; }
    [[nodiscard]] std::optional<double> valid_until() const override { return valid_until_; }

private:
    DataVersionVector versions_;
    double valid_until_;
};

// Wires one registry, one lease provider, one builder and one gate together so that they agree on
// versions and time. Members are initialised in declaration order, so registry has to stay ahead
// of advisor_key and gate, whose initialisers use it. The clock lambdas capture this, so a World
// must stay at the address where it was built.
struct World {
    // Binds the scope before anything is published. The bound region is EU, which lets later tests
    // tell a request that follows the active region from one that names a region itself.
    World() {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "session-owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "universe-owner",
                                    .region_scope = "EU"});
        std::map<DatasetRef, SourceReader> readers;
        for (const char* name : {"account", "matches", "exclusions", "fealt", "universe", "observer", "settings",
                                 "metadata", "rank"}) {
            // The reference is bound to the map slot, and the owner lives on the heap, so its
            // address does not move when later names are added. commit() finds it again under the
            // same name.
            auto& owner = owners[name] = std::make_unique<TestOwner>(registry, name);
            (void)owner->publish(Value(name));
            readers.emplace(std::string(name), lease_reader(owner->value));
        }
        for (const char* region : {"EU", "US"}) {
            // The two regions share one dataset name, so the map key gets a region suffix, such as
            // "owned_collection/US". The reader below is filed under the full dataset key instead,
            // because the name alone would not tell the regions apart.
            auto& owner = owners[std::string("owned_collection/") + region] =
                std::make_unique<TestOwner>(registry, "owned_collection", region);
            (void)owner->publish();
            readers.emplace(owner->key, lease_reader(owner->value));
        }
        // Added although nothing has been published yet, so a request can name the advisor dataset
        // while its value is still empty.
        readers.emplace(std::string("advisor"), lease_reader(advisor_value));
        leases = std::make_shared<SnapshotLeaseProvider>(registry, std::move(readers));
        // The lambda reads now at the time of the call, so a test may set World::now after
        // construction and the next request sees it.
        builder.emplace(leases, [this] { return now; });
    }

    // The new state is installed inside the publish callback, which ties the change of value to
    // the change of the advisor version in the registry. Installing it outside would let the two
    // drift apart.
    void publish_advisor(Value publication) {
        (void)registry->publish({advisor_key}, [&](const std::vector<DatasetStamp>&) {
            advisor_value.install(std::make_shared<const FakeAdvisorState>(publication));
        });
    }

    // Publishes the named dataset again, so vectors taken before the call hold an older revision
    // of it. An unknown name throws from at() instead of creating an empty slot; regional owners
    // need the suffixed name.
    void commit(const std::string& name) { (void)owners.at(name)->publish(); }

    [[nodiscard]] const CalculationRequestBuilder& build() const { return *builder; }

    std::shared_ptr<DatasetVersionRegistry> registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    std::map<std::string, std::unique_ptr<TestOwner>> owners;
    DatasetKey advisor_key = registry->register_dataset("advisor", "advisor-owner");
    PublishedValue<FakeAdvisorState> advisor_value;
    std::shared_ptr<SnapshotLeaseProvider> leases;
    double now = NOW;
    std::optional<CalculationRequestBuilder> builder;
    // Shares the registry and the clock with the builder, so a gate decision is made against the
    // same state from which the request was captured.
    CalculationResultGate gate{registry, [this] { return now; }};
};

// Returns names without their regions and in set order, so it cannot show which region of
// owned_collection was stamped. The context must be versioned, because the optional is
// dereferenced unchecked.
std::set<std::string> dataset_names(const CalculationContext& context) {
    std::set<std::string> names;
    for (const DatasetStamp& stamp : context.input_versions()->stamps()) names.insert(stamp.key().dataset());
    return names;
}

// The request must have a versioned context, since the optional is dereferenced without a test.
// Callers pass a named request that outlives the use of the returned reference.
const DataVersionVector& versions_of(const CalculationRequest& request) {
    return *request.context().input_versions();
}

// Starts from one valid captured request and changes its fields case by case, so a refusal can be
// traced to the changed field. The contexts are prepared first because their revisions depend on
// when they are taken.
TEST(CalculationRequest, ChecksItselfInOrder) {
    World w;
    const std::vector<DatasetRef> two{"matches", "account"};
    const CalculationRequest base = w.build().capture("collection-scope", two);
    const auto lease = base.inputs();
    const CalculationContext wider(w.registry->vector(std::vector<DatasetRef>{"matches", "account", "fealt"}));
    const CalculationContext narrower(w.registry->vector(std::vector<DatasetRef>{"matches"}));
    // EU is already the bound region, so this vector covers the same region as the captured one.
    // It still counts as another scope because the region was named explicitly.
    const CalculationContext explicit_scope(w.registry->vector(two, std::string("EU")));
    // Has to come after the captures above. They then share the old revision of matches, and the
    // next vector differs from the lease by revision alone.
    w.commit("matches");
    const CalculationContext newer(w.registry->vector(two));

    const auto with = [&](const std::function<void(CalculationRequest::Fields&)>& change) {
        // Works on a copy of the captured fields, so one case cannot leak its change into the
        // next.
        CalculationRequest::Fields fields = base.fields();
        change(fields);
        return fields;
    };
    struct Case {
        const char* name;
        CalculationRequest::Fields fields;
        std::string_view error;  // empty: accepted
    };
    const std::vector<Case> cases{
        {"as captured", base.fields(), ""},
        {"context with extra stamps", with([&](auto& f) { f.context = wider; }), ""},
        {"lease stamp missing from context", with([&](auto& f) { f.context = narrower; }),
         "Request context must retain every source version"},
        {"lease stamp at another revision", with([&](auto& f) { f.context = newer; }),
         CONTEXT_MUST_RETAIN_SOURCE_VERSIONS},
        {"context of another scope", with([&](auto& f) { f.context = explicit_scope; }),
         CONTEXT_MUST_RETAIN_SOURCE_VERSIONS},
        {"lease without versioned context", with([&](auto& f) { f.context = CalculationContext(); }),
         "Expected versioned input sources"},
        {"empty section", with([&](auto& f) { f.section.clear(); }), "Expected a section key"},
        {"request time not a number", with([&](auto& f) { f.requested_at = NaN; }), "Expected a finite request time"},
        {"priority 4", with([&](auto& f) { f.priority = 4; }), "Expected a supported priority"},
        {"priority -1", with([&](auto& f) { f.priority = -1; }), EXPECTED_SUPPORTED_PRIORITY},
        {"section checked before priority", with([&](auto& f) {
             // Both fields are made invalid, so the error that comes out shows which check runs
             // first.
             f.section.clear();
             f.priority = 9;
         }),
         EXPECTED_SECTION_KEY},
        {"query holding a list", with([&](auto& f) { f.query = Value::list({}); }), IMMUTABLE_SELECTORS_ONLY},
        {"no lease, untracked", with([&](auto& f) {
             // Without a lease there are no source stamps that the context must retain, so an
             // unversioned context is accepted. The same context is refused above, where the lease
             // is still held.
             f.inputs = nullptr;
             f.context = CalculationContext();
         }),
         ""},
    };
    for (const Case& c : cases) {
        if (c.error.empty()) {
            EXPECT_NO_THROW((void)CalculationRequest(c.fields)) << c.name;
        } else {
            expect_error<Error>([&] { (void)CalculationRequest(c.fields); }, c.error);
        }
    }
    EXPECT_EQ(lease, base.inputs());
    // Infinity is not a way to say "no deadline"; that is expressed by leaving the deadline out.
    expect_error<ValueError>([] { (void)CalculationContext(std::nullopt, INF); },
                             "Expected a finite calculation deadline");
    EXPECT_EQ(CalculationContext(std::nullopt, 5).valid_until(), 5.0);
}

// The deadline is fetched_at plus the lifetime, kept only while it lies after the current time. A
// fetch at 6400 gives 6400 + 3600 = 10000, which equals NOW and therefore yields no deadline. An
// empty publication yields none either, while a non-empty one without fetched_at counts from 0 and
// gives 3600 at time 100.
TEST(CalculationRequestBuilder, AdvisorDeadlineFollowsTheGlobalPublication) {
    struct Case {
        const char* name;
        std::optional<Value> publication;  // none: never published
        double now;
        std::optional<double> deadline;
    };
    const std::vector<Case> cases{
        {"fetched 10 s before", Value::map({{"fetched_at", NOW - 10}}), NOW, NOW - 10 + 3600},
        {"fetched an hour before", Value::map({{"fetched_at", NOW - 3600}}), NOW, std::nullopt},
        {"no publication", std::nullopt, NOW, std::nullopt},
        {"empty publication", Value::map({}), NOW, std::nullopt},
        {"fetch time missing counts as 0", Value::map({{"counts", 1}}), 100, 3600},
    };
    for (const Case& c : cases) {
        // A new World per case keeps a publication from one case out of the "no publication" case.
        World w;
        w.now = c.now;
        if (c.publication) w.publish_advisor(*c.publication);
        const CalculationRequest request = w.build().advisor({}, 3600);
        EXPECT_EQ(request.context().valid_until(), c.deadline) << c.name;
        EXPECT_EQ(request.requested_at(), c.now);
        EXPECT_EQ(request.priority(), 2);
        EXPECT_EQ(request.section(), "advisor");
        // The advisor dataset belongs to the vector even when it was never published, because
        // World registers its key up front. A first publication can therefore be noticed as a
        // version change.
        EXPECT_EQ(dataset_names(request.context()),
                  (std::set<std::string>{"account", "matches", "exclusions", "fealt", "universe", "advisor",
                                         "observer", "settings", "metadata"}));
    }

    // The region selector of the applied page query picks the region.
    World w;
    // One store serves both queries below, so the second apply gets revision 2.
    QueryStateStore store;
    const auto us = w.build().advisor(Value(store.apply("advisor", PageQuery::make({{"region", "US"}}))), 3600);
    EXPECT_EQ(versions_of(us).scope().region_mode(), "explicit");
    EXPECT_EQ(versions_of(us).scope().region_scope(), "US");
    // This query has no region selector, so the request returns to the active region; US from the
    // previous query is not carried over. The last argument replaces the clock reading as the
    // request time.
    const auto active = w.build().advisor(Value(store.apply("advisor", PageQuery::make({{"rank", 3}}))), 3600, 7.0);
    EXPECT_EQ(versions_of(active).scope().region_mode(), "active");
    EXPECT_EQ(active.requested_at(), 7.0);
    EXPECT_EQ(active.query().as_object()->record_field("revision"), Value(2));
}

TEST(CalculationRequestBuilder, SectionsDatasetsAndPriorities) {
    World w;
    const auto& b = w.build();
    struct Case {
        CalculationRequest request;
        std::string section;
        std::set<std::string> datasets;
        int priority;
        std::string region;
    };
    // World is bound to EU, yet the sections built without a region come out as explicit ALL, so
    // they do not follow the active region. The flag of recorded_stats swaps the source datasets
    // while the section stays the same. The last row also shows that "all" is normalised to "ALL".
    const std::vector<Case> cases{
        {b.recorded_stats({}, true), "player-matchups", {"account", "matches", "exclusions"}, 1, "ALL"},
        {b.recorded_stats({}, false), "player-matchups", {"account", "fealt"}, 1, "ALL"},
        {b.collection({}, "US"), "collection", {"account", "universe", "metadata", "owned_collection"}, 0, "US"},
        {b.tournament_catalog(), "tournament.catalog", {"account", "universe", "metadata"}, 0, "ALL"},
        {b.fealt_progress({}), "fealt-progress", {"account", "matches", "exclusions", "universe", "rank", "fealt"}, 0,
         "ALL"},
        {b.capture("global-decks", {"matches"}, {}, std::string("all"), 3), "global-decks", {"matches"}, 3, "ALL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.section(), c.section);
        EXPECT_EQ(dataset_names(c.request.context()), c.datasets) << c.section;
        EXPECT_EQ(c.request.priority(), c.priority) << c.section;
        EXPECT_EQ(versions_of(c.request).scope().region_scope(), c.region) << c.section;
        EXPECT_EQ(versions_of(c.request).scope().region_mode(), "explicit") << c.section;
        EXPECT_EQ(c.request.requested_at(), NOW);
    }
    // dataset_names drops regions, so the regional key is looked up directly. A null result would
    // mean that the collection of another region had been leased.
    EXPECT_NE(b.collection({}, "US").inputs()->versions().find(DatasetKey("owned_collection", "US")), nullptr);
}

// The deadline is the first whole minute strictly after the given time: 179.9 gives 180, while 180
// itself gives 240. A request made exactly on a minute thus does not expire at once.
TEST(CalculationRequestBuilder, FealtProgressRunsToTheNextWholeMinute) {
    World w;
    for (const auto& [now, deadline] : std::vector<std::pair<double, double>>{{120.0, 180}, {179.9, 180}, {180, 240}}) {
        EXPECT_EQ(w.build().fealt_progress({}, now).context().valid_until(), deadline) << now;
    }
}

// The region comes from the query record and is upper-cased. An empty string, a null region and a
// missing query all fall back to explicit ALL, not to the bound region EU.
TEST(CalculationRequestBuilder, ObserverReadsTheQueryRegion) {
    World w;
    QueryStateStore store;
    struct Case {
        Value query;
        std::string region;
    };
    // The first query passes through the store and the others are handed over directly, so the
    // region has to be found in both forms.
    const std::vector<Case> cases{
        {Value(store.apply("observer", std::make_shared<const SpyQuery>(Value("EU")))), "EU"},
        {Value(std::make_shared<const SpyQuery>(Value("us"))), "US"},
        {Value(std::make_shared<const SpyQuery>(Value(""))), "ALL"},
        {Value(std::make_shared<const SpyQuery>(Value())), "ALL"},
        {Value(), "ALL"},
    };
    for (const Case& c : cases) {
        const CalculationRequest request = w.build().observer(c.query);
        EXPECT_EQ(versions_of(request).scope().region_mode(), "explicit");
        EXPECT_EQ(versions_of(request).scope().region_scope(), c.region);
        EXPECT_EQ(dataset_names(request.context()), (std::set<std::string>{"account", "universe", "observer"}));
        EXPECT_EQ(request.priority(), 0);
        EXPECT_EQ(request.context().valid_until(), std::nullopt);
    }
}

// Projection narrows a context to the named datasets and restates its region. It refuses to
// proceed when a dependency is absent or when the stamps belong to another region.
TEST(CalculationProvenance, ProjectContext) {
    World w;
    const CalculationContext collection = w.build().collection({}, "EU").context();
    const std::vector<std::string> owned{"owned_collection", "account"};

    // The region is given in lower case on purpose; the projected scope below has to read "EU".
    const auto kept = project_context(collection, owned, "eu");
    ASSERT_TRUE(kept);
    EXPECT_EQ(dataset_names(*kept), (std::set<std::string>{"owned_collection", "account"}));
    EXPECT_EQ(kept->input_versions()->scope().region_scope(), "EU");
    EXPECT_EQ(kept->input_versions()->registry_id(), w.registry->registry_id());

    // The owned_collection stamp was taken for EU, and relabelling it would claim data that was
    // not read. Even ALL is refused, in either spelling.
    for (const char* region : {"US", "ALL", "all"}) {
        expect_error<ProjectionConflict>([&] { (void)project_context(collection, owned, region); },
                                         "Owned collection requires its original region");
    }
    // The collection request did not read matches, so the projection fails instead of quietly
    // returning fewer stamps.
    expect_error<ValueError>([&] { (void)project_context(collection, {"account", "matches"}, "EU"); },
                             "Projection dependencies are missing");
    // An unversioned context is an error, while the absent context below is passed through as
    // absent. Callers can rely on that difference.
    expect_error<TypeError>([&] { (void)project_context(CalculationContext(), {"account"}); },
                            "Expected projection provenance");
    EXPECT_EQ(project_context(std::nullopt, {"account"}), std::nullopt);

    // A bare vector is projected like a context without deadline.
    const CalculationContext from_vector =
        project_context(w.registry->vector(std::vector<DatasetRef>{"matches", "fealt"}), {"matches"});
    // No region was passed to the projection, so the result is explicit ALL, although the source
    // vector was taken without naming a region.
    EXPECT_EQ(from_vector.input_versions()->scope().region_scope(), "ALL");
    EXPECT_EQ(from_vector.input_versions()->scope().region_mode(), "explicit");
    EXPECT_EQ(from_vector.input_versions()->stamps().size(), 1U);
}

// Combining takes the union of the stamps and the earliest deadline. It needs equal scopes and
// equal revisions wherever two contexts share a dataset.
TEST(CalculationProvenance, CombineContexts) {
    World w;
    const auto all = [&](std::vector<DatasetRef> datasets) { return w.registry->vector(datasets, std::string("ALL")); };
    const CalculationContext a(all({"matches", "account"}), 50);
    const CalculationContext b(all({"matches", "fealt"}), 40);
    const CalculationContext c(all({"settings"}));

    const CalculationContext combined = combine_contexts({a, b, c});
    // Of the deadlines 50 and 40 the earlier wins. The third context has none and does not affect
    // the result.
    EXPECT_EQ(combined.valid_until(), 40.0);
    EXPECT_EQ(dataset_names(combined), (std::set<std::string>{"matches", "account", "fealt", "settings"}));
    EXPECT_EQ(combine_contexts({c, CalculationContext(all({"rank"}))}).valid_until(), std::nullopt);

    // Taken before the commit, so it differs from the first context by scope alone. The vector
    // taken after the commit has the same scope and differs by revision alone, which separates the
    // two errors below.
    const CalculationContext eu(w.registry->vector(std::vector<DatasetRef>{"matches"}, std::string("EU")));
    w.commit("matches");
    const CalculationContext later(all({"matches"}));
    struct Case {
        std::vector<CalculationContext> contexts;
        std::string_view error;
    };
    // An empty list and a list with one unversioned context are refused alike: a partly known
    // origin is not reported as a known one.
    const std::vector<Case> cases{
        {{a, eu}, "Projection scopes differ"},
        {{a, later}, "Projection versions differ"},
        {{}, "Projection provenance is missing"},
        {{a, CalculationContext()}, PROJECTION_PROVENANCE_MISSING},
    };
    for (const Case& c : cases) {
        expect_error<ProjectionConflict>([&] { (void)combine_contexts(c.contexts); }, c.error);
    }
}

// A child request takes over the stamps and the deadline of its parent's context, so that it
// becomes outdated when the parent's sources change.
TEST(CalculationProvenance, InheritAndDerived) {
    World w;
    const auto& b = w.build();
    const CalculationContext parent = b.capture("advisor", {"matches", "fealt"}, {}, std::string("EU")).context();
    const CalculationRequest child = b.capture("advisor-variations", {"matches", "settings"}, {}, std::string("EU"), 2);

    const CalculationRequest inherited = b.inherit(child, CalculationContext(*parent.input_versions(), 77));
    EXPECT_EQ(dataset_names(inherited.context()), (std::set<std::string>{"matches", "fealt", "settings"}));
    // The child keeps its own lease. The fealt stamp from the parent is added to the context only,
    // which the request check permits, as a context may hold more stamps than the lease.
    EXPECT_EQ(inherited.inputs(), child.inputs());
    EXPECT_EQ(inherited.priority(), 2);
    EXPECT_EQ(inherited.context().valid_until(), 77.0);
    // derived captures the new section's own dataset and merges the parent context in a single
    // call, giving the same stamps as capture followed by inherit.
    const CalculationRequest derived = b.derived("deck-preferences", parent, {"settings"}, {}, std::string("EU"));
    EXPECT_EQ(dataset_names(derived.context()), (std::set<std::string>{"matches", "fealt", "settings"}));

    // No region is named, so this request follows the active region. That is EU as well, but the
    // scope still differs from the parent's explicit EU.
    const CalculationRequest active = b.capture("advisor-variations", {"matches"});
    expect_error<ProjectionConflict>([&] { (void)b.inherit(active, parent); }, "Projection scopes differ");
    expect_error<ProjectionConflict>([&] { (void)b.inherit(child, CalculationContext()); },
                                     "Derived calculation needs its parent provenance");
    const CalculationContext owned_eu = b.collection({}, "EU").context();
    // The scopes differ here too, yet the parent's owned_collection stamp makes the region error
    // the one that is raised.
    const CalculationRequest us_child = b.capture("variation-scope", {"matches"}, {}, std::string("US"));
    expect_error<ProjectionConflict>([&] { (void)b.inherit(us_child, owned_eu); },
                                     OWNED_COLLECTION_ORIGINAL_REGION);
}

// These requests are built from contexts that already exist, so a projection holds no lease and
// its provenance is exactly what was passed in.
TEST(CalculationRequestBuilder, ProjectionsAndTournaments) {
    World w;
    const auto& b = w.build();
    const CalculationContext votes(w.registry->vector(std::vector<DatasetRef>{"matches"}, std::string("ALL")), 90);
    const CalculationRequest projection = b.projection("catalog-votes", {votes}, {}, 1);
    EXPECT_EQ(projection.inputs(), nullptr);
    EXPECT_EQ(projection.context(), votes);
    EXPECT_EQ(projection.priority(), 1);

    const CalculationRequest search = b.tournament("tournament.search", votes);
    EXPECT_EQ(search.context().valid_until(), 90.0);
    EXPECT_EQ(search.priority(), 0);
    // The section names of tournament and operation are checked against known ones, so a misspelt
    // section fails at once instead of producing a request.
    expect_error<ValueError>([&] { (void)b.tournament("x", votes); }, "Unknown tournament calculation section");
    expect_error<ValueError>([&] { (void)b.operation("x"); }, "Unknown acquisition operation section");
    expect_error<TypeError>([&] { (void)b.projection("catalog-votes", {votes}, Value::list({})); },
                            IMMUTABLE_SELECTORS_ONLY);
}

// An operation receipt carries a scope but no dataset stamps. Commits therefore cannot outdate it,
// and the gate refuses it only after the session or the universe has changed.
TEST(CalculationRequestBuilder, OperationReceiptDependsOnIdentityOnly) {
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        std::string_view reason;  // empty: accepted
    };
    // Each binding names just the field that changes. The accepted region case shows that fields
    // left out do not reset the session or the universe.
    const std::vector<Case> cases{
        {"five match commits",
         [](World& w) {
             for (int i = 0; i < 5; ++i) w.commit("matches");
         },
         ""},
        {"region change", [](World& w) { (void)w.registry->bind_scope({.region_scope = "US"}); }, ""},
        {"new session epoch", [](World& w) { (void)w.registry->bind_scope({.session_epoch = 2}); }, "inputs-changed"},
        {"new universe", [](World& w) { (void)w.registry->bind_scope({.universe_uid = "universe-2"}); },
         GATE_INPUTS_CHANGED},
    };
    for (const Case& c : cases) {
        World w;
        const CalculationRequest receipt = w.build().operation("capture");
        EXPECT_TRUE(versions_of(receipt).stamps().empty());
        c.change(w);
        const CalculationGateDecision decision = w.gate.check(&versions_of(receipt), w.now);
        EXPECT_EQ(decision.accepted, c.reason.empty()) << c.name;
        EXPECT_EQ(decision.reason, c.reason) << c.name;
    }
}

// A calculation that throws a library error becomes a snapshot with an error text, while a
// successful one takes its provenance from the given context or from its own value.
TEST(CalculationSnapshots, OutcomesAndProvenance) {
    World w;
    const DataVersionVector versions = w.registry->vector(std::vector<DatasetRef>{"matches"});
    const auto clock = [] { return 1234.5; };

    const auto failed = calculation_snapshot([]() -> Value { throw ValueError(""); }, 3, "advisor", {}, clock);
    // The exception has an empty message, so its type name is used; an empty error text would look
    // like success.
    EXPECT_EQ(failed->error(), "ValueError");
    EXPECT_TRUE(failed->value().is_null());
    EXPECT_EQ(failed->input_versions(), std::nullopt);
    // The section was passed as "advisor", but a failed snapshot without provenance does not keep
    // it.
    EXPECT_EQ(failed->section_id(), "");

    const auto carried = calculation_snapshot(
        [&] {
            return Value::map({{"_input_versions", Value::of(std::make_shared<const DataVersionVector>(versions))},
                               {"_valid_until", 2000},
                               {"rows", 4}});
        },
        4, "advisor", {}, clock);
    EXPECT_EQ(carried->input_versions(), versions);
    EXPECT_EQ(carried->valid_until(), 2000.0);
    EXPECT_EQ(carried->generated_at(), 1234.5);
    EXPECT_EQ(carried->section_id(), "advisor");
    EXPECT_EQ(carried->value()["rows"], Value(4));

    const auto object = calculation_snapshot(
        [&] { return Value(std::make_shared<const ResultProvenance>(versions, 99)); }, 5, "observer", {}, clock);
    EXPECT_EQ(object->input_versions(), versions);
    EXPECT_EQ(object->valid_until(), 99.0);

    // A given context wins over what the value carries.
    const auto given = calculation_snapshot([] { return Value::map({{"_valid_until", 1}}); }, 6, "advisor",
                                            CalculationContext(std::nullopt, 50), clock);
    EXPECT_EQ(given->valid_until(), 50.0);
    // This context has a deadline but no versions, and the snapshot then gets no generation time.
    // The snapshots with versions do receive the clock value 1234.5.
    EXPECT_EQ(given->generated_at(), std::nullopt);

    // Malformed provenance is thrown to the caller, unlike a failing calculation, which is stored
    // as an error. The calculation itself succeeded here, and its origin cannot be stated.
    expect_error<TypeError>(
        [] { (void)calculation_snapshot([] { return Value::map({{"_input_versions", 5}}); }, 1); },
        "Expected input versions");
    expect_error<ValueError>(
        [] { (void)calculation_snapshot([] { return Value::map({{"_valid_until", "soon"}}); }, 1); },
        EXPECTED_FINITE_CALCULATION_DEADLINE);
    // An int is not a library exception, so it passes through instead of being turned into a
    // snapshot.
    EXPECT_THROW((void)calculation_snapshot([]() -> Value { throw 5; }, 1), int);

    const auto known = completion_snapshot(8, Value("done"), "", "collection", CalculationContext(versions), clock);
    EXPECT_EQ(known->generated_at(), 1234.5);
    EXPECT_EQ(known->section_id(), "collection");
}

TEST(CalculationSnapshots, CalculateIntoBuffer) {
    World w;
    ResultBuffer buffer;
    // Raises the section to generation 2 before any result arrives, so results of generation 2 are
    // taken and the one of generation 1 at the end is refused.
    buffer.invalidate("advisor", 2);
    const CalculationContext context(w.registry->vector(std::vector<DatasetRef>{"matches"}), NOW + 60);
    EXPECT_TRUE(calculate_into_buffer([] { return Value(1); }, buffer, "advisor", 2, context, &w.gate));
    EXPECT_EQ(buffer.peek("advisor")->value(), Value(1));
    w.commit("matches");
    // The context still names the revision of matches from before the commit, so the gate refuses
    // the result and the buffer keeps the earlier value.
    EXPECT_FALSE(calculate_into_buffer([] { return Value(2); }, buffer, "advisor", 2, context, &w.gate));
    // Without a gate the buffer alone decides.
    EXPECT_TRUE(calculate_into_buffer([] { return Value(3); }, buffer, "advisor", 2, context));
    EXPECT_FALSE(calculate_into_buffer([] { return Value(4); }, buffer, "advisor", 1));
    EXPECT_EQ(buffer.peek("advisor")->value(), Value(3));
}

}  // namespace
}  // namespace lorvane::runtime
