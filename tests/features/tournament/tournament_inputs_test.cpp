// The tournament inputs over a real version registry, lease provider,
// request builder and result gate, with the real card registry's catalog.
#include "features/tournament/tournament_inputs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "account/published/published_artifact_state.h"
#include "base/uuid.h"
#include "cards/metadata/card_metadata.h"
#include "engine/catalog/edition_test_kit.h"
#include "features/tournament/conquest.h"
#include "runtime/versions/published_value.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::tournament {
namespace {

using runtime::CalculationContext;
using runtime::DatasetKey;
using runtime::DatasetRef;
using runtime::DatasetStamp;

// Every World starts its clock here, and deadlines are written as offsets from it: the default
// advisor deadline is 50,600. Tests move `world.now`, not this value.
constexpr double NOW = 50'000;

// Turns the outcome of a call into text, so that one comparison checks both the kind of error and
// its message. The ProjectionConflict handler stands first to give a conflict its fixed prefix
// even where it would also match Error. An exception of another type is not caught and fails the
// test.
template <class F>
std::string inputs_error_of(F&& call) {
    try {
        call();
    } catch (const runtime::ProjectionConflict& error) {
        return std::string("ProjectionConflict: ") + error.what();
    } catch (const Error& error) {
        return std::string(error.kind()) + ": " + error.what();
    }
    return "no error";
}

// One registry, lease provider, builder and gate wired together over a clock that the test sets.
// The builder and the gate hold lambdas that capture `this`, so a World has to stay where it was
// built and must not be copied or moved.
struct World {
    World() {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "session-owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "universe-owner",
                                    .region_scope = "EU"});
        std::map<DatasetRef, runtime::SourceReader> readers;
        // These three datasets read as a null Value. The tests look at their stamps, not at their
        // content, so a reader with no data is enough.
        for (const char* name : {"account", "matches", "settings"}) {
            keys.emplace(name, registry->register_dataset(std::string(name), uuid4()));
            readers.emplace(std::string(name), [] { return Value(); });
        }
        keys.emplace("universe", registry->register_dataset(std::string("universe"), uuid4()));
        keys.emplace("metadata", registry->register_dataset(std::string("metadata"), uuid4()));
        readers.emplace(std::string("universe"), runtime::lease_reader(frame));
        readers.emplace(std::string("metadata"), runtime::lease_reader(metadata));
        // Publishes all five datasets once, so that the universe and the metadata are installed
        // before the lease provider and the builder exist.
        for (const char* name : {"account", "matches", "settings", "universe", "metadata"}) commit(name);
        leases = std::make_shared<runtime::SnapshotLeaseProvider>(registry, std::move(readers));
        builder.emplace(leases, [this] { return now; });
    }

    // A universe commit installs `universe` when given, else the real registry.
    void commit(const std::string& name, const Value& universe = Value()) {
        (void)registry->publish({keys.at(name)}, [&](const std::vector<DatasetStamp>&) {
            // For account, matches and settings neither branch runs and nothing is installed. The
            // publish alone is enough to make an older context stale, as JoinAndAdmission shows
            // with matches.
            if (name == "universe") {
                account::PublicationFrame::Values values{
                    universe.is_null() ? engine::test_kit::real_edition_registry() : universe, Value::map({}),
                                                         Value::map({}), Value::map({}), Value::map({})};
                // Each universe commit installs a new frame object with empty stamps, even when
                // its registry equals the one before.
                frame.install(std::make_shared<const account::PublicationFrame>(values,
                                                                                account::PublicationFrame::Stamps{},
                                                                                1, nullptr));
            } else if (name == "metadata") {
                // The snapshot is built anew on every metadata commit, with equal cards and
                // heroes. A repeated commit therefore changes the version and the object but not
                // the content.
                auto snapshot = std::make_shared<cards::CardMetadataSnapshot>();
                auto deck = std::make_shared<cards::MetadataView>();
                deck->cards = engine::test_kit::real_metadata();
                snapshot->deck = deck;
                std::vector<Value::Entry> heroes;
                for (const auto& [cls, dbf] : engine::test_kit::real_heroes()) heroes.emplace_back(cls, dbf);
                snapshot->heroes = Value::map(std::move(heroes));
                metadata.install(std::shared_ptr<const cards::CardMetadataSnapshot>(std::move(snapshot)));
            }
        });
    }

    // The Advisor result's provenance: its own datasets in the active
    // region, with a deadline.
    CalculationContext advisor_context(double deadline = NOW + 600) const {
        // The account dataset is left out on purpose of this capture: in a joined context it can
        // then come from the catalog's side only. Of the captured request just the input versions
        // are kept, and the deadline is the caller's.
        const runtime::CalculationRequest request =
            builder->capture("advisor", {std::string("matches"), std::string("settings"), std::string("universe"),
                                         std::string("metadata")});
        return CalculationContext(request.context().input_versions(), deadline);
    }

    // Declared before `gate`, whose initialiser uses it, since members are initialised in the
    // order of their declaration. `leases` and `builder` stay empty until the constructor body
    // fills them.
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/p");
    std::map<std::string, DatasetKey> keys;
    runtime::PublishedValue<account::PublicationFrame> frame;
    runtime::PublishedValue<cards::CardMetadataSnapshot> metadata;
    std::shared_ptr<runtime::SnapshotLeaseProvider> leases;
    double now = NOW;
    std::optional<runtime::CalculationRequestBuilder> builder;
    // Reads the same `now` as the builder, so one assignment in a test moves the time for both.
    runtime::CalculationResultGate gate{registry, [this] { return now; }};
};

// Collects the dataset names of a context as a set, so the comparisons do not depend on the order
// of the stamps. It reads through `input_versions()`, so the context must carry versions.
std::set<std::string> names_of(const CalculationContext& context) {
    std::set<std::string> names;
    for (const DatasetStamp& stamp : context.input_versions()->stamps()) names.insert(stamp.key().dataset());
    return names;
}

TEST(TournamentInputs, CatalogFromTheCapturedRequest) {
    World world;
    const runtime::CalculationRequest request = world.builder->tournament_catalog();
    const TournamentCatalog catalog = tournament_catalog(request);
    // The expected edition is computed straight from the registry and the deck source, without the
    // request, and so checks what the capture passed on.
    const Value edition = engine::edition_from_registry(engine::test_kit::real_edition_registry(),
                                                        engine::test_kit::real_decks_source());
    EXPECT_EQ(catalog.entries, edition["entries"]);
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_GT(catalog.entries.size(), 0U);
    EXPECT_EQ(catalog.version, Value(engine::test_kit::REAL_EDITION_CLASSIFIER));
    EXPECT_EQ(catalog.context, request.context());
    EXPECT_EQ(names_of(catalog.context), (std::set<std::string>{"account", "universe", "metadata"}));
    // The catalog's entries are the planner's decks.
    const std::vector<Deck> decks = decks_from_entries(catalog.entries);
    EXPECT_EQ(decks.size(), catalog.entries.size());
}

// Counts builds to show when the kept edition is used again, and compares every cached answer with
// a direct one for the same request.
TEST(TournamentInputs, CatalogCacheBuildsAgainOnlyForANewRegistryOrMetadata) {
    World world;
    TournamentCatalogCache cache;
    const auto same_as_direct = [&](const runtime::CalculationRequest& request) {
        const TournamentCatalog direct = tournament_catalog(request);
        const TournamentCatalog cached = cache.catalog(request);
        EXPECT_EQ(cached.entries, direct.entries);
        EXPECT_EQ(cached.version, direct.version);
        // The context is compared with the request's own. A cache that also kept the context of
        // the first request would pass the two checks above and fail here.
        EXPECT_EQ(cached.context, request.context());
    };
    same_as_direct(world.builder->tournament_catalog());
    EXPECT_EQ(cache.builds(), 1U);
    // Another capture over the same universe and metadata: the kept edition,
    // with the new request's context.
    world.commit("account");
    same_as_direct(world.builder->tournament_catalog());
    EXPECT_EQ(cache.builds(), 1U);
    for (const char* changed : {"universe", "metadata"}) {
        SCOPED_TRACE(changed);
        // The count is read anew in each round, so each of the two changes has to cause exactly
        // one build of its own.
        const std::size_t before = cache.builds();
        // An equal registry that is another object counts as new.
        world.commit(changed, freeze(thaw(engine::test_kit::real_edition_registry())));
        same_as_direct(world.builder->tournament_catalog());
        EXPECT_EQ(cache.builds(), before + 1);
    }
    // A request without versions has to fail in the cache just as it does in the direct call. Only
    // the equality of the two outcomes is tested, not their text.
    const runtime::CalculationRequest unversioned(runtime::CalculationRequest::Fields{.section = "tournament.catalog", .context = CalculationContext()});
    EXPECT_EQ(inputs_error_of([&] { (void)cache.catalog(unversioned); }),
              inputs_error_of([&] { (void)tournament_catalog(unversioned); }));
}

// Follows one context through the whole path: catalog and advisor are joined, the gate admits the
// result as a request, and the request becomes submit options. After that each reason for a
// refusal is tried alone.
TEST(TournamentInputs, JoinAndAdmission) {
    World world;
    const TournamentCatalog catalog = tournament_catalog(world.builder->tournament_catalog());
    // A missing advisor context and one without versions are refused with the same message.
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_context(catalog.context, std::nullopt); }),
              "ProjectionConflict: Tournament recipe provenance is missing");
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_context(catalog.context, CalculationContext()); }),
              "ProjectionConflict: Tournament recipe provenance is missing");

    const CalculationContext joined = tournament_context(catalog.context, world.advisor_context());
    // The catalog brings account, universe and metadata, the advisor matches, settings, universe
    // and metadata. The two shared names appear once, which leaves five.
    EXPECT_EQ(names_of(joined), (std::set<std::string>{"account", "universe", "metadata", "matches", "settings"}));
    // The advisor's deadline of 50,600 survives the join.
    EXPECT_EQ(joined.valid_until(), std::optional<double>(NOW + 600));
    // The registry is bound to the region EU, but the joined scope is the one for all regions.
    EXPECT_EQ(joined.input_versions()->scope().region_scope(), "ALL");

    // Without a builder the calculation runs unstamped.
    EXPECT_EQ(tournament_request(nullptr, world.gate, "tournament.search", joined), std::nullopt);
    EXPECT_TRUE(tournament_submit_options(std::nullopt).empty());

    const std::optional<runtime::CalculationRequest> request =
        tournament_request(&*world.builder, world.gate, "tournament.search", joined);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->section(), "tournament.search");
    EXPECT_EQ(request->priority(), 0);
    const SubmitOptions options = tournament_submit_options(request);
    // The options carry over the versions, the deadline and the priority of the joined context and
    // request, which ties the submitted work to the inputs it was admitted with.
    EXPECT_EQ(options.input_versions, joined.input_versions());
    EXPECT_EQ(options.deadline, std::optional<double>(NOW + 600));
    EXPECT_EQ(options.priority, std::optional<int>(0));

    // The section for the catalog is known to the builder but is not one of the calculations that
    // may be requested here.
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_request(&*world.builder, world.gate, "tournament.catalog", joined); }),
              "ValueError: Unknown tournament calculation section");
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_request(&*world.builder, world.gate, "tournament.matrix", std::nullopt); }),
              "ProjectionConflict: Projection provenance is missing");

    // The clock stands exactly on the deadline, and the context already counts as expired: it
    // holds only while `now` is less than 50,600.
    world.now = NOW + 600;
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_request(&*world.builder, world.gate, "tournament.evolution", joined); }),
              "ProjectionConflict: time-expired");
    // The clock goes back before matches is committed. Otherwise the context would still be
    // expired and the next refusal would not show that the changed dataset is its cause.
    world.now = NOW;
    world.commit("matches");
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_request(&*world.builder, world.gate, "tournament.matrix", joined); }),
              "ProjectionConflict: inputs-changed");
}

// The advisor holds the metadata stamp from before the commit and the catalog the one after it.
// The join refuses the pair instead of choosing one of the two versions, although both sides are
// valid alone.
TEST(TournamentInputs, MetadataChangedAfterTheAdvisor) {
    World world;
    const CalculationContext advisor = world.advisor_context();
    world.commit("metadata");
    const TournamentCatalog catalog = tournament_catalog(world.builder->tournament_catalog());
    EXPECT_EQ(inputs_error_of([&] { (void)tournament_context(catalog.context, advisor); }),
              "ProjectionConflict: Projection versions differ");
}

}  // namespace
}  // namespace lorvane::tournament
