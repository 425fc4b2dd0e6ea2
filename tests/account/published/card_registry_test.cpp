// The card universe registry: the real card lists through the test tool,
// hydration from a real profile's card metadata, and the fetches through real
// Apis from a real public runtime on loopback servers.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/account_test_kit.h"
#include "account/api_test_kit.h"
#include "account/published/card_collection_sync.h"
#include "account/published/public_registry.h"
#include "account/published/published_runtime.h"
#include "account/published/stats_test_kit.h"
#include "account/server/api.h"
#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "cards/universe/universe_validation.h"
#include "publications/popularity_publication.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/published_runtime.h"

namespace lorvane::account {
namespace {

using test::PublishedRuntime;
using namespace test_kit;

constexpr const char* LIST_240397 = "cards/build-240397/cards.collectible.json";
constexpr const char* LIST_2026_01 = "cards/2026-01/cards.collectible.json";
// The SHA-256 hashes expected for the two card lists. Their first 16 hex digits also end the
// publication ids checked below, such as fed2312ce04e8fad.
constexpr const char* HASH_240397 = "fed2312ce04e8fad0fa32448275cb60208988ac139f60a337f82e4153d27f2e6";
constexpr const char* HASH_2026_01 = "565041721133086655cc2c89e364d5cb6e7691bd940b895946dc5b073aff39eb";

// The order counts: it is compared as a list with the keys in the order the registry holds them,
// so a member that moves fails just like one that is missing.
const std::vector<std::string> REGISTRY_MEMBERS = {
    "validated",      "format",         "universe_id",      "universe_uid",     "card_universe_version",
    "patch_number",   "patch_id",       "collection_hash",  "mapping_sha256",   "card_count",
    "mask_bits",      "data_version",   "publication_id",   "archetype_catalog_revision",
    "classifier_display", "active_universe", "active_patch", "patch_collection", "patch_timeline",
    "universe",
};

// Keeps the map's own member order instead of sorting, so that comparisons with REGISTRY_MEMBERS
// also check the order.
std::vector<std::string> card_registry_keys_of(const Value& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map.as_map()) keys.push_back(entry.first);
    return keys;
}

// What get_card_collection_latest answers for the runtime.
Value latest_of(const PublishedRuntime& runtime) {
    return Value::map({{"ok", true},
                       {"active_universe", runtime.active_universe()},
                       {"active_patch", runtime.active_patch()},
                       {"collection", runtime.collection()}});
}

// The card registry of the runtime built in process with the shipped catalog.
Value registry_of(const PublishedRuntime& runtime, const Value& timeline = Value()) {
    // The collection passes validation before the builder sees it, and no profile is given for the
    // metadata. A null timeline ends up as a null patch_timeline in the registry.
    return build_card_registry(cards::validate_patch_collection(latest_of(runtime)), timeline,
                               capture_metadata_index(std::nullopt));
}

const Value& row_at(const Value& registry, std::size_t position) { return registry["universe"]["cards"].at(position); }

// A row holds position, card id, dbf number, name and a flag, in that order. Column 2 is null
// where the metadata used for the build did not know the card.
std::vector<Value> rows_without_dbf_id(const Value& registry) {
    std::vector<Value> rows;
    for (const Value& row : registry["universe"]["cards"].items()) {
        if (row.at(2).is_null()) rows.push_back(row);
    }
    return rows;
}

// Runs the tool for cases that must succeed. The checks are non-fatal because GoogleTest's fatal
// assertions cannot be used in a function that returns a value. The output must be a single line,
// with its first newline as the last character.
Value tool_registry(const std::vector<std::string>& args) {
    const test::ProcessResult result = test::run_test_tool(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
    return parse_json(result.out);
}

// Writes the real 2026-01 card list as the profile's downloaded display list.
void publish_2026_01(cards::MetadataCatalogRepository& repository) {
    (void)repository.publish_display(test::read_file(test::shared_fixture(LIST_2026_01)),
                                     "https://cards.example/v1/2026-01/enUS/cards.collectible.json",
                                     *repository.source_receipt());
}

// Runs the tool on two real lists and compares its output with the same registry built in process.
// The shipped metadata covers the later list completely but misses one card of the earlier one,
// which leads to the hydration from a profile at the end.
TEST(CardRegistryTool, RealCardLists) {
    const std::string list = test::shared_fixture(LIST_240397).string();
    const test::ProcessResult printed =
        test::run_test_tool({"card-registry", list, "--universe", "13", "--uid", "u-35", "--patch", "35.2"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    const Value registry = parse_json(printed.out);
    EXPECT_EQ(card_registry_keys_of(registry), REGISTRY_MEMBERS);
    EXPECT_EQ(registry["card_count"], Value(7898));
    // Two mask bits for each card: 2 * 7898 = 15796.
    EXPECT_EQ(registry["mask_bits"], Value(15796));
    EXPECT_EQ(registry["collection_hash"], Value(HASH_240397));
    // The id is made of the format, universe id, uid, patch number and the first 16 digits of the
    // collection hash.
    EXPECT_EQ(registry["publication_id"], Value("cards:Standard:13:u-35:35.2:fed2312ce04e8fad"));
    EXPECT_EQ(registry["patch_timeline"], Value());
    EXPECT_EQ(registry["classifier_display"], parse_json(R"({"provisional_seeds": []})"));
    EXPECT_EQ(row_at(registry, 0), parse_json(R"([0, "HERO_01", 7, "Garrosh Hellscream", true])"));
    EXPECT_TRUE(rows_without_dbf_id(registry).empty());
    // The universe is one that universe validation accepts, and the tool
    // printed exactly what the builder makes, in its member order.
    EXPECT_TRUE(cards::validate_universe(registry["universe"], &registry["universe"]).same(registry["universe"]));
    const Value built = registry_of(PublishedRuntime::from_card_list(test::shared_fixture(LIST_240397), 13, "u-35", "35.2"));
    // Compared byte by byte, including the final newline, so member order and number formatting
    // count too. EXPECT_TRUE keeps a failure from printing both large documents.
    EXPECT_TRUE(printed.out == write_json(built, JsonFormat::compact()) + "\n");

    // The earlier list, once with and once without a uid.
    const std::string earlier = test::shared_fixture(LIST_2026_01).string();
    // An empty uid stays empty in universe_uid but becomes "legacy" in the publication id, so the
    // id never has an empty segment there.
    for (const char* uid : {"u-34", ""}) {
        SCOPED_TRACE(uid);
        const Value other =
            tool_registry({"card-registry", earlier, "--universe", "12", "--uid", uid, "--patch", "34.4"});
        EXPECT_EQ(other["card_count"], Value(7601));
        EXPECT_EQ(other["collection_hash"], Value(HASH_2026_01));
        EXPECT_EQ(other["universe_uid"], Value(uid));
        EXPECT_EQ(other["publication_id"], Value(std::string("cards:Standard:12:") + (*uid ? uid : "legacy") +
                                                 ":34.4:5650417211330866"));
        // The shipped metadata of build 240397 lacks one card of that list.
        EXPECT_EQ(rows_without_dbf_id(other),
                  std::vector<Value>{parse_json(R"([3525, "CORE_CS2_073", null, "CORE_CS2_073", true])")});
    }

    // With a profile whose card metadata knows the list, every row has its number.
    const test::TempDir profile;
    // The list must be published to the profile before the tool runs, since the tool is a separate
    // process and learns about it only from the files under the profile path.
    cards::MetadataCatalogRepository repository(profile.path());
    publish_2026_01(repository);
    const Value known = tool_registry({"card-registry", earlier, "--universe", "12", "--uid", "u-34", "--patch",
                                       "34.4", "--profile", profile.path().string()});
    EXPECT_TRUE(rows_without_dbf_id(known).empty());
    // Both the number and the name are filled in: without the metadata this row had null and
    // repeated the card id as its name.
    EXPECT_EQ(row_at(known, 3525), parse_json(R"([3525, "CORE_CS2_073", 69620, "Cold Blood", true])"));
}

// Separates the two kinds of failure: exit code 1 for input that is read and refused, with an
// exact message, and 2 for a command line that cannot be used. Neither may print anything to
// standard output, where a caller expects a registry.
TEST(CardRegistryTool, Failures) {
    const test::TempDir dir;
    const std::string empty = (dir.path() / "empty.json").string();
    {
        // The block closes the stream, which flushes the file before the tool opens it.
        std::ofstream out(empty);
        // The only card is not collectible, so the list is valid JSON but yields no card ids.
        out << R"([{"id": "X", "dbfId": 1, "collectible": false}])";
    }
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string error;
    };
    // The second case uses the same list without usable cards but reports the universe instead, so
    // an id of 0 is refused ahead of the empty list. The last two have a universe that is not a
    // number and a missing --uid.
    const Case cases[] = {
        {{"card-registry", empty, "--universe", "12", "--uid", "u", "--patch", "1"}, 1,
         "Published card collection has no valid card IDs\n"},
        {{"card-registry", empty, "--universe", "0", "--uid", "u", "--patch", "1"}, 1,
         "Card collection universe pointer mismatch\n"},
        {{"card-registry", (dir.path() / "missing.json").string(), "--universe", "12", "--uid", "u", "--patch", "1"},
         1, "Cannot read " + (dir.path() / "missing.json").string() + ": No such file or directory\n"},
        {{"card-registry", empty, "--universe", "x", "--uid", "u", "--patch", "1"}, 2, ""},
        {{"card-registry", empty, "--universe", "12", "--patch", "1"}, 2, ""},
    };
    for (const Case& c : cases) {
        // Argument 3 is the value after --universe; several cases share it, so the exit code and
        // message are needed to tell them apart.
        SCOPED_TRACE(c.args[3]);
        const test::ProcessResult result = test::run_test_tool(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        // For exit code 2 the error text is left unchecked, and the empty string in the table is
        // only a placeholder.
        if (c.exit_code == 1) {
            EXPECT_EQ(result.err, c.error);
        }
        EXPECT_TRUE(result.out.empty());
    }
}

// Hydration adds card data that a profile has learned since the registry was built. The test fixes
// its limits: it fills rows without a number, leaves the others alone, does not modify its input
// and returns registries it does not handle as they are.
TEST(CardRegistryHydration, FillsOnlyMissingNumbers) {
    const PublishedRuntime earlier = PublishedRuntime::from_card_list(test::shared_fixture(LIST_2026_01), 12, "", "34.4");
    const Value registry = registry_of(earlier);
    EXPECT_EQ(registry["publication_id"], Value("cards:Standard:12:legacy:34.4:5650417211330866"));

    const test::TempDir profile;
    // The profile knows nothing beyond the shipped catalog yet.
    EXPECT_TRUE(hydrate_capture_registry(registry, profile.path()) == registry);

    auto repository = std::make_shared<cards::MetadataCatalogRepository>(profile.path());
    publish_2026_01(*repository);
    // A row that already has a number keeps it, even where the metadata disagrees.
    MutableValue edited = thaw(registry);
    // Gives row 0 a number the metadata would contradict, to show that an existing value wins over
    // a looked-up one.
    edited["universe"]["cards"].at(0).at(2) = 1;
    const Value stale = freeze(std::move(edited));

    // With a null repository the function has to find the same metadata from the profile path
    // alone, and both ways must give the same result.
    for (const auto& given : {repository, std::shared_ptr<cards::MetadataCatalogRepository>()}) {
        SCOPED_TRACE(given ? "the given repository" : "a repository for the root");
        const Value hydrated = hydrate_capture_registry(stale, profile.path(), given);
        const Value::Items& before = stale["universe"]["cards"].items();
        const Value::Items& after = hydrated["universe"]["cards"].items();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Row 3525 is the one row without a number, so it is the only one that may be
            // replaced.
            if (i == 3525) continue;
            // same() asks for shared identity and not just equal content. The check is fatal, so a
            // general failure stops at the first row instead of reporting thousands.
            ASSERT_TRUE(after[i].same(before[i])) << i;  // untouched rows are shared, not copied
        }
        EXPECT_EQ(after[3525], parse_json(R"([3525, "CORE_CS2_073", 69620, "Cold Blood", true])"));
        EXPECT_EQ(after[0].at(2), Value(1));
        // Everything but the universe's rows is the registry's own.
        EXPECT_EQ(card_registry_keys_of(hydrated), card_registry_keys_of(stale));
        EXPECT_TRUE(hydrated["patch_collection"].same(stale["patch_collection"]));
        EXPECT_TRUE(hydrated["universe"]["columns"].same(stale["universe"]["columns"]));
        EXPECT_TRUE(stale["universe"]["cards"].at(3525).at(2).is_null());  // the input is unchanged
    }

    // Registries that are not validated, or have no universe, pass as the same Value.
    const Value passed[] = {
        Value(),
        Value::map({{"validated", false}, {"universe", registry["universe"]}}),
        Value::map({{"validated", 1}, {"universe", registry["universe"]}}),
        Value::map({{"validated", true}}),
        Value::map({{"validated", true}, {"universe", Value()}}),
    };
    // The number 1 does not count as validated; only a real true does. A missing universe and a
    // null one are treated alike, and the result must be the very Value passed in.
    for (const Value& r : passed) EXPECT_TRUE(hydrate_capture_registry(r, profile.path(), repository).same(r));

    // Once a registry claims to be validated and has a universe, an unknown column layout is an
    // error. Passing it through would hide that the row positions can no longer be relied on.
    const Value broken = Value::map({{"validated", true}, {"universe", parse_json(R"({"columns": ["card_id"]})")}});
    test::expect_error<ValueError>([&] { (void)hydrate_capture_registry(broken, profile.path()); },
                                   "Unsupported card-universe columns");
}

// A card popularity report of the universe from one real game's evidence.
Value popularity_report(const PublishedRuntime& runtime) {
    namespace popularity = publications::popularity;
    popularity::RollingEvidence state;
    // Two bits for each card, rounded up to whole bytes: for 7898 cards (15796 + 7) / 8 gives 1975
    // bytes. The mask length has to follow the card count of the runtime.
    std::string mask((static_cast<std::size_t>(2 * runtime.card_count()) + 7) / 8, '\0');
    mask[0] = '\x15';  // one copy each of the first three cards
    const Value event = Value::map({{"universe_id", runtime.universe_id()}, {"played_at", T0 - 60},
                                    {"player_deck_mask", base64_encode(mask)}, {"user_id", "9"},
                                    {"result", "WON"}, {"rank_league", "GOLD"}});
    // Non-fatal because this function returns a value; a rejected event still shows up as a
    // failure of the calling test.
    EXPECT_TRUE(popularity::record_evidence(state, event, T0, runtime.universe_id(), runtime.card_count()));
    return popularity::build_report(state, runtime.universe_id(), runtime.collection_hash(), runtime.card_count(), 3,
                                    T0);
}

// Serves the real 240397 list from a runtime that tests change before publishing. The timeline
// starts without an identity and receives it in the constructor, which needs the runtime's
// collection hash; runtime is declared first for that reason.
class CardCollectionFetch : public ::testing::Test, protected ApiWorld {
protected:
    PublishedRuntime runtime =
        PublishedRuntime::from_card_list(test::shared_fixture(LIST_240397), 13, "u-35", "35.2");
    Value timeline = parse_json(R"({"bootstrap": {"patch_number": "35.2", "effective_at": "2026-04-01T00:00:00Z"},
                                    "patches": []})");
    std::shared_ptr<Api> pub;

    CardCollectionFetch() {
        timeline = with(timeline, {{"universe_id", 13}, {"collection_hash", runtime.collection_hash()}});
        // The client's own popularity validation.
        ApiOptions checked = options();
        // Setting the validator to null selects the client's own check of popularity reports, so
        // the spoiled entries below are really examined.
        checked.card_popularity_validator = nullptr;
        pub = Api::create(public_server.url(""), "", checked);
    }

    // Changes to the runtime need both steps: serving puts the new state on the server, and
    // dropping the client's manifest makes it read that state instead of the one it already holds.
    void publish() {
        runtime.serve(public_server);
        pub->invalidate_manifest();
    }
    // Looks through the targets of the requests the public server has recorded, so one timeline
    // request earlier in the test is enough for true.
    [[nodiscard]] bool asked_for_timeline() const {
        for (const std::string& target : targets(public_server)) {
            if (target.find("/cards/timelines/") != std::string::npos) return true;
        }
        return false;
    }
};

// Fetches collection, timeline and popularity report in one call and compares the result with the
// registry built in process from the same data.
TEST_F(CardCollectionFetch, TheServedRuntime) {
    runtime.set_timeline(timeline);
    const Value report = popularity_report(runtime);
    runtime.set_card_popularity(report);
    publish();

    const Value registry = fetch_active_card_collection(*pub, profile.path());
    // The report is appended as the last member and is present only when it passed its checks; the
    // other members keep their order.
    std::vector<std::string> members = REGISTRY_MEMBERS;
    members.push_back("card_popularity");
    EXPECT_EQ(card_registry_keys_of(registry), members);
    EXPECT_EQ(registry["patch_timeline"], timeline);
    EXPECT_EQ(registry["card_popularity"], report);
    EXPECT_EQ(registry["active_patch"], runtime.active_patch());
    EXPECT_TRUE(registry["patch_collection"] == runtime.collection());
    EXPECT_EQ(registry["publication_id"], Value("cards:Standard:13:u-35:35.2:fed2312ce04e8fad"));
    std::vector<Value::Entry> expected = registry_of(runtime, timeline).as_map().entries();
    expected.emplace_back("card_popularity", report);
    EXPECT_TRUE(registry == Value::map(std::move(expected)));
    EXPECT_TRUE(asked_for_timeline());

    // A popularity entry that fails its checks leaves the report out; the build stands.
    const std::vector<std::pair<std::string, Value>> spoiled = {
        {"content_sha256", Value(std::string(64, '0'))},
        {"collection_hash", Value(HASH_2026_01)},
    };
    // The valid report is set again in each round, so only one member is spoiled at a time. A bad
    // report costs just the card_popularity member, while the timeline and the cards are still
    // returned.
    for (const auto& [member, value] : spoiled) {
        SCOPED_TRACE(member);
        runtime.set_card_popularity(report);
        runtime.set_manifest_member("card_popularity", with(runtime.manifest()["card_popularity"], {{member, value}}));
        publish();
        const Value without = fetch_active_card_collection(*pub, profile.path());
        EXPECT_EQ(card_registry_keys_of(without), REGISTRY_MEMBERS);
        EXPECT_EQ(without["patch_timeline"], timeline);
    }
}

TEST_F(CardCollectionFetch, WithoutATimelineNothingIsAskedFor) {
    publish();
    // Without a profile path the metadata comes from the shipped catalog alone, which is why the
    // result can equal registry_of(runtime).
    const Value registry = fetch_active_card_collection(*pub, std::nullopt);
    EXPECT_EQ(card_registry_keys_of(registry), REGISTRY_MEMBERS);
    EXPECT_TRUE(registry["patch_timeline"].is_null());
    EXPECT_FALSE(asked_for_timeline());
    EXPECT_TRUE(registry == registry_of(runtime));
}

// A timeline must name the same collection hash and universe as the collection it is joined to.
// Otherwise the two could come from different publications, and the sync fails instead of mixing
// them.
TEST_F(CardCollectionFetch, RefusedCollectionsAndTimelines) {
    // Each variant breaks one condition: a foreign hash, a foreign universe written as a string,
    // and no universe at all.
    const Value other_hash = with(timeline, {{"collection_hash", HASH_2026_01}});
    const Value other_universe = with(timeline, {{"universe_id", "12"}});
    const Value no_universe = Value::map({{"collection_hash", runtime.collection_hash()}});
    for (const Value& served : {other_hash, other_universe, no_universe}) {
        SCOPED_TRACE(write_json(served["universe_id"]));
        runtime.set_timeline(served);
        publish();
        test::expect_error<ValueError>([&] { (void)fetch_active_card_collection(*pub, profile.path()); },
                                       "Card collection changed during patch timeline sync");
    }
    // The universe id read as an integer: "13" is 13.
    runtime.set_timeline(with(timeline, {{"universe_id", " 13 "}}));
    publish();
    // The padded string is accepted for the comparison only; the registry keeps the timeline
    // exactly as it was served.
    EXPECT_EQ(fetch_active_card_collection(*pub, profile.path())["patch_timeline"]["universe_id"], Value(" 13 "));

    // A collection whose digest is wrong fails with the validation's text.
    runtime.put_artifact(runtime.collection_key(),
                         json_text(with(runtime.collection(), {{"collection_hash", std::string(64, 'a')}})));
    publish();
    test::expect_error<ValueError>([&] { (void)fetch_active_card_collection(*pub, profile.path()); },
                                   "Card collection SHA-256 mismatch");
    // Another format is refused by the fetcher before any request.
    const std::size_t requests = public_server.request_count();
    // The request count does not move, so an unsupported format fails before even the manifest is
    // read.
    test::expect_error<ApiError>([&] { (void)fetch_active_card_collection(*pub, profile.path(), "Wild"); },
                                 "Unsupported format");
    EXPECT_EQ(public_server.request_count(), requests);
}

// Several threads fetch through one client and one metadata repository at the same time, and each
// must get the result of the single-threaded fetch made before.
TEST_F(CardCollectionFetch, ThreadsShareOneRepository) {
    runtime.set_timeline(timeline);
    publish();
    auto repository = std::make_shared<cards::MetadataCatalogRepository>(profile.path());
    const Value expected = fetch_active_card_collection(*pub, profile.path(), "Standard", repository);
    // Sized before the threads start, so each thread writes to its own element and no element
    // moves while another thread is using it.
    std::vector<Value> results(3);
    std::vector<std::thread> threads;
    for (Value& result : results) {
        threads.emplace_back([&] { result = fetch_active_card_collection(*pub, profile.path(), "Standard", repository); });
    }
    // The results may be read only after the threads have been joined.
    for (std::thread& thread : threads) thread.join();
    for (const Value& result : results) EXPECT_TRUE(result == expected);
}

// A classifier edition of the runtime's universe with one Mage leader.
Value classifier_edition(const PublishedRuntime& runtime, std::int64_t version) {
    // The universe id and mask width follow the runtime, so that the edition fits its card
    // registry; a caller replaces the universe id to provoke the mismatch.
    return Value::map({
        {"schema_version", 1},
        {"version", version},
        {"universe_id", runtime.universe_id()},
        {"mask_bits", 2 * runtime.card_count()},
        {"classes", parse_json(R"({"Mage": {"archetypes": [{"id": 4, "name": "Arcane Mage", "captain": "AQ=="}]}})")},
    });
}

TEST_F(CardCollectionFetch, PublicRegistryThroughTheAccountClient) {
    const auto acc = account_api();
    // From here the account client takes the public runtime from pub, which is why the account
    // server has no requests at the end of the merge checks.
    acc->set_public_runtime_source(pub);

    // No classifier is published yet, so the public registry is just the card registry with an
    // empty display.
    publish();
    const Value plain = fetch_public_registry(*acc, profile.path());
    EXPECT_TRUE(plain == registry_of(runtime));
    EXPECT_EQ(plain["classifier_display"], parse_json(R"({"provisional_seeds": []})"));

    runtime.add_classifier(12, Value::map({{"classifier", classifier_edition(runtime, 12)}}));
    publish();
    // The expected value applies the same merge to the in-process registry. Visible effects are
    // the edition's version, the class name in upper case and names keyed by archetype id.
    const Value merged = fetch_public_registry(*acc, profile.path());
    EXPECT_EQ(merged["catalog_3d_version"], Value(12));
    EXPECT_TRUE(merged == merge_direct_classifier(registry_of(runtime), classifier_edition(runtime, 12)));
    EXPECT_EQ(merged["classifier_display"]["leaders"].at(0)["class_name"], Value("MAGE"));
    EXPECT_EQ(merged["archetype_names"], parse_json(R"({"4": "Arcane Mage"})"));
    // The card registry's identity stays: no statistics version is known.
    EXPECT_EQ(merged["publication_id"], plain["publication_id"]);
    EXPECT_EQ(account.request_count(), 0u);

    // An edition of another universe passes the classifier step's refusal.
    runtime.add_classifier(13, with(classifier_edition(runtime, 13), {{"universe_id", 12}}));
    publish();
    // This edition belongs to universe 12 and the cards to 13. The error reaches the caller; there
    // is no fallback to the plain card registry.
    test::expect_error<ValueError>([&] { (void)fetch_public_registry(*pub, profile.path()); },
                                   "Direct classifier/card universe mismatch");
}

// Uses a small runtime of five cards. The members depend on their order, as the registry is built
// from the runtime while the fixture is being constructed.
class DirectPublication : public ::testing::Test, protected ApiWorld {
protected:
    PublishedRuntime runtime{13, "u-35", "35.2", {"CORE_A", "CORE_B", "CORE_C", "CORE_D", "CORE_E"}};
    std::shared_ptr<Api> pub = public_api();
    // The fixture's statistics belong to another universe, so they are moved to 13 to match this
    // runtime.
    Value statistics = with(cumulative_stats(), {{"universe_id", 13}});
    // Built with an empty metadata index in place of the shipped catalog.
    Value registry = build_card_registry(cards::validate_patch_collection(latest_of(runtime)), Value(), Value::map({}));

    void publish() {
        runtime.serve(public_server);
        pub->invalidate_manifest();
    }
};

TEST_F(DirectPublication, JoinsTheActiveStatistics) {
    runtime.set_stats(41, statistics);
    publish();
    // Returns the joined registry together with the statistics it was joined to, so that a caller
    // does not have to fetch them again.
    const auto [joined, served] = fetch_direct_publication(*pub, registry);
    EXPECT_EQ(served, statistics);
    EXPECT_EQ(joined, merge_direct_publication(registry, statistics));
    // After the join, the id names the universe, statistics version and classifier version instead
    // of the card collection.
    EXPECT_EQ(joined["publication_id"], Value("direct:u13:stats41:classifier12"));
    EXPECT_EQ(joined["classifier_display"]["leaders"].size(), 4u);
}

TEST_F(DirectPublication, Refusals) {
    // This check has to come first, while no statistics are set: the cases below add them to the
    // same runtime. A manifest without statistics is reported as 404.
    publish();
    const ApiError missing = api_error_of([&] { (void)fetch_direct_publication(*pub, registry); });
    EXPECT_STREQ(missing.what(), "Publication not ready: stats");
    EXPECT_EQ(missing.status(), 404);

    // Must be called after set_stats, because it reads the pointer that set_stats has just written
    // and the cases then alter single members of it.
    const auto pointer_of = [&] { return runtime.manifest()["stats"]; };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    // Each case calls set_stats again, which replaces a pointer spoiled by the case before it. The
    // cases then make the pointer, the artifact or the registry disagree in one respect, and the
    // exact message shows which check noticed it.
    const std::vector<Case> cases = {
        {"no version",
         [&] {
             runtime.set_stats(41, statistics);
             runtime.set_manifest_member("stats", with(pointer_of(), {{"version", 0}}));
         },
         "No active public stats version"},
        {"unreadable version",
         [&] {
             runtime.set_stats(41, statistics);
             runtime.set_manifest_member("stats", with(pointer_of(), {{"version", "v41"}}));
         },
         "No active public stats version"},
        {"artifact of another universe", [&] { runtime.set_stats(41, with(statistics, {{"universe_id", 14}})); },
         "Stats active/artifact universe mismatch"},
        {"artifact of another classifier",
         [&] {
             // The artifact is published with classifier 11 and the pointer is then changed to 12,
             // so the two disagree although the version and the universe match.
             runtime.set_stats(41, with(statistics, {{"classifier_version", 11}}));
             runtime.set_manifest_member("stats", with(pointer_of(), {{"classifier_version", 12}}));
         },
         "Stats active/artifact classifier mismatch"},
        // The fetcher refuses an artifact of another version before the pointer check could.
        {"artifact of another version", [&] { runtime.set_stats(41, with(statistics, {{"version", 40}})); },
         "Invalid public stats artifact"},
        // Statistics of the pointer's universe that is not the registry's.
        {"statistics of another card universe",
         [&] {
             // Pointer and artifact agree on universe 13 here; only the registry is changed, so
             // the join itself has to find the difference.
             runtime.set_stats(41, statistics);
             registry = with(registry, {{"universe_id", 12}});
         },
         "Published stats universe U13 does not match card universe U12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case changes the fixture's registry, so the value is kept here and put back
        // after each round.
        const Value saved = registry;
        c.arrange();
        publish();
        // Catches std::exception because the refusals come from different layers and differ in
        // type; the message is what is compared.
        try {
            (void)fetch_direct_publication(*pub, registry);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        registry = saved;
    }
}

}  // namespace
}  // namespace lorvane::account
