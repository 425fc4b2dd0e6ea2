/*
 * Runs the account API against local account, public and object-store servers to check how Fealt
 * data is requested, verified and cached. A shard or package read first fetches a ticket from the
 * account server, compares it with the publication asked for, then downloads the object it
 * describes and checks the object's own identity. Packages may also be kept in a folder under
 * names built from the ticket. The fixtures build on each other: the base one connects the API
 * objects, and the derived ones publish snapshots or issue tickets. Request counts per server show
 * which steps ran.
 */
#include "account/server/fealt_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "account/account_test_kit.h"
#include "account/server/api.h"
#include "account/api_test_kit.h"
#include "account/server/personal_history_client.h"
#include "base/sha256.h"
#include "base/text.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using namespace test_kit;

void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A missing folder gives an empty list. Names are sorted because directory iteration has no fixed
// order, and the tests compare whole lists.
std::vector<std::string> fealt_transport_names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Fealt : public ::testing::Test, protected ApiWorld {
protected:
    std::shared_ptr<Api> pub = public_api();
    std::shared_ptr<Api> acc = account_api();
    // Only a path at this point: the folder is not created here, and the API keeps packages in it
    // only after a test passes it to set_network_cache_root.
    fs::path packages = profile.path() / "accounts" / "a1" / "fealt_network_packages";

    Fealt() {
        acc->set_public_runtime_source(pub);
        serve_manifest(runtime_manifest());
    }

    // The request the call sent (its own failure, if any, is not looked at).
    test::LoggedRequest sent(const std::function<void()>& call) {
        // Counting before and after ties the returned request to this call. Exactly one account
        // request is expected, so a call that adds a second one fails here.
        const std::size_t before = account.request_count();
        try {
            call();
        } catch (const Error&) {
        }
        const auto requests = account.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.back();
    }
};

// The literal texts are pinned once here, so tests further down may compare against the constants
// and still guard the wording.
TEST_F(Fealt, FixedTexts) {
    EXPECT_EQ(FEALT_LEADERBOARD_CHANGED, "Fealt publication changed; refresh the leaderboard");
    EXPECT_EQ(FEALT_CATALOG_CHANGED, "Fealt publication changed; refresh the catalog");
    EXPECT_EQ(FEALT_PUBLICATION_CHANGED, "FEALT_PUBLICATION_CHANGED");
    EXPECT_EQ(FEALT_SHARD_MISMATCH, "Fealt shard identity mismatch");
    EXPECT_EQ(FEALT_PACKAGE_MISMATCH, "Fealt package identity mismatch");
    EXPECT_EQ(ORSENDI_TARGET_MISMATCH, "Public Orsendi target mismatch");
}

TEST_F(Fealt, Requests) {
    struct Row {
        std::function<void()> call;
        std::string request;
    };
    // Personal calls trim the name and hold the limit between 1 and 100, so 500 becomes 100 and 0
    // becomes 1, whereas network_snapshot encodes the spaces of " A#1 " as %20. Season 0 is a real
    // value and is sent; only an absent one is left out. The shard's second argument, 12, does not
    // appear in its URL because it is compared with the returned ticket, while a package sends its
    // version as well.
    const Row rows[] = {
        {[&] { (void)acc->personal_history("Name#1234"); }, "GET /api/personal/Name%231234/history?limit=100"},
        {[&] { (void)acc->personal_history(" A#1 ", std::nullopt, std::nullopt, 500); },
         "GET /api/personal/A%231/history?limit=100"},
        {[&] { (void)acc->personal_history("A#1", std::nullopt, std::nullopt, 0); },
         "GET /api/personal/A%231/history?limit=1"},
        {[&] { (void)acc->personal_history("A#1", 0, 7); },
         "GET /api/personal/A%231/history?limit=100&season_id=0&before_revision=7"},
        {[&] { (void)acc->personal_history("A#1", std::nullopt, 7, 20); },
         "GET /api/personal/A%231/history?limit=20&before_revision=7"},
        {[&] { (void)acc->personal_history(""); }, "GET /api/personal//history?limit=100"},
        {[&] { (void)acc->personal_revision(" A#1 ", 5, 3); }, "GET /api/personal/A%231/revisions/5?season_id=3"},
        {[&] { (void)acc->personal_revision(" A#1 ", 5); }, "GET /api/personal/A%231/revisions/5"},
        {[&] { (void)acc->network_snapshot(" A#1 "); }, "GET /fealt/network/%20A%231%20"},
        {[&] { (void)acc->network_snapshot("Zoë#1/x"); }, "GET /fealt/network/Zo%C3%AB%231%2Fx"},
        {[&] { (void)acc->list_follows(); }, "GET /fealt/network/catalog"},
        {[&] { (void)acc->get_orsendi_fealt(); }, "GET /fealt/orsendi?summary=1"},
        {[&] { (void)acc->follow_orsendi(); }, "POST /fealt/orsendi?summary=1"},
        {[&] { (void)acc->unfollow_orsendi(); }, "DELETE /fealt/orsendi?summary=1"},
        {[&] { (void)acc->network_shard(4, 12); }, "GET /fealt/network/shards/4"},
        {[&] { (void)acc->network_package(7, 13); }, "GET /fealt/network/packages/7?version=13"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        const test::LoggedRequest request = sent(row.call);
        EXPECT_EQ(request.method + " " + request.target, row.request);
        EXPECT_EQ(request.header("Authorization"), "Bearer T");
        if (request.method == "POST") {
            EXPECT_EQ(request.body, "{}");
        }
        if (request.method == "DELETE") {
            EXPECT_EQ(request.body, "");
        }
    }
    // Letters, digits and "-._~" stay as they are; other bytes become %XX. A space must become
    // %20, since "+" in a path is a literal plus, which is itself written %2B.
    EXPECT_EQ(encode_path_segment("az-._~AZ09 +%"), "az-._~AZ09%20%2B%25");

    // Answers pass unchanged.
    const std::string catalog = R"({"players":[{"battletag":"A#1"}],"version":3})";
    account.route("GET", "/fealt/network/catalog", Answer{.body = catalog});
    EXPECT_EQ(acc->list_follows(), parse_json(catalog));
}

class Orsendi : public Fealt {
protected:
    const std::string artifact = "/artifacts/universes/12/orsendi/versions/3.json.gz";

    // The universe argument changes only the active pointer and its key. The snapshot and its
    // route stay at universe 12, so publish(13, ...) announces a key that this fixture does not
    // serve. Both sizes are taken from the real bytes, which keeps a size mismatch from hiding the
    // condition under test.
    void publish(int universe, std::string_view player) {
        const std::string snapshot =
            R"({"version":3,"universe_id":12,"player":{"id":")" + std::string(player) + R"("}})";
        const Value active = Value::map({
            {"type", "orsendi-publication"},
            {"universe_id", universe},
            {"version", 3},
            {"key", "universes/" + std::to_string(universe) + "/orsendi/versions/3.json.gz"},
            {"compressed_bytes", static_cast<std::int64_t>(gzip(snapshot).size())},
            {"uncompressed_bytes", static_cast<std::int64_t>(snapshot.size())},
            {"player_id", std::string(player)},
        });
        public_server.route("GET", "/orsendi/active", Answer{.body = json_text(Value::map({{"active", active}}))});
        public_server.route("GET", artifact, Answer{.body = gzip(snapshot)});
    }
    // Reading, following and unfollowing get the same body, so differences between their results
    // could come only from the client.
    void answer(const std::string& body) {
        for (const char* method : {"GET", "POST", "DELETE"}) account.route(method, "/fealt/orsendi", Answer{.body = body});
    }
};

TEST_F(Orsendi, NotFollowingIsPassedOn) {
    answer(R"({"following":false,"target":{"id":"p-1"}})");
    EXPECT_EQ(acc->get_orsendi_fealt(), parse_json(R"({"following":false,"target":{"id":"p-1"}})"));
    // Without a followed target there is no snapshot to look up, so the public server must not be
    // contacted at all.
    EXPECT_EQ(public_server.request_count(), 0u);
}

TEST_F(Orsendi, FollowingGainsThePublicSnapshot) {
    answer(R"({"following":true,"target":{"id":"p-1"},"since":5})");
    publish(12, "p-1");
    // Fields the client does not use, such as "since", must survive, with the snapshot and its
    // status added. The "following" value in the answer decides this and not the verb, which is
    // why the unfollow call below gives the same result.
    const Value expected = parse_json(R"({"following":true,"target":{"id":"p-1"},"since":5,)"
                                      R"("snapshot":{"version":3,"universe_id":12,"player":{"id":"p-1"}},)"
                                      R"("snapshot_status":"ready"})");
    EXPECT_EQ(acc->get_orsendi_fealt(), expected);
    EXPECT_EQ(acc->follow_orsendi(), expected);
    EXPECT_EQ(acc->unfollow_orsendi(), expected);
    // The public reads went to the public server only.
    for (const auto& target : targets(account)) EXPECT_TRUE(target.ends_with("/fealt/orsendi?summary=1")) << target;
}

TEST_F(Orsendi, AnUnpublishedSnapshotIsAwaited) {
    // The account server's own "snapshot" is planted here to show that it is removed. Only the
    // public copy may fill that field, so while none is available the result carries the awaiting
    // status and no snapshot.
    answer(R"({"following":true,"target":{"id":"p-1"},"snapshot":{"stale":true}})");
    const Value awaiting = parse_json(R"({"following":true,"target":{"id":"p-1"},"snapshot_status":"awaiting_publication"})");
    publish(13, "p-1");
    EXPECT_EQ(acc->get_orsendi_fealt(), awaiting);

    publish(12, "p-1");
    // This has to follow publish, which registers a good answer for the same path. The pointer now
    // names universe 12 correctly but its object is gone, and a 404 there counts as not yet
    // published.
    public_server.route("GET", artifact, Answer{.status = 404, .body = R"({"error":"Not found"})"});
    EXPECT_EQ(acc->get_orsendi_fealt(), awaiting);
}

// Awaiting is reserved for a snapshot that is not there yet. A snapshot of another player (p-2
// where p-1 is followed) or a server error must surface as an error, or the caller would wait for
// something that may never come.
TEST_F(Orsendi, OtherFailuresReachTheCaller) {
    answer(R"({"following":true,"target":{"id":"p-1"}})");
    publish(12, "p-2");
    test::expect_error<ApiError>([&] { (void)acc->get_orsendi_fealt(); }, "Public Orsendi target mismatch");

    public_server.route("GET", "/orsendi/active", Answer{.status = 500});
    const ApiError error = api_error_of([&] { (void)acc->follow_orsendi(); });
    EXPECT_EQ(error.status(), 500);
    EXPECT_STREQ(error.what(), "Server error 500");
}

class Transfers : public Fealt {
protected:
    const std::string shard = gzip(R"({"universe_id":12,"shard_index":4,"players":[]})");
    const std::string package_text =
        R"({"type":"fealt-network-package","version":13,"universe_id":12,"package_id":7,"players":{"p-1":{}}})";
    const std::string package = gzip(package_text);

    // A ticket for the bytes served at the path, with changes.
    Value ticket(std::string_view path, const std::string& bytes, std::vector<Value::Entry> changes) {
        // Size and digest are computed from the very bytes being served, so an unchanged ticket
        // always matches its object. Tests then break one field at a time through the changes.
        store.route("GET", std::string(path), Answer{.body = bytes});
        return with(Value::map({{"url", object_url(path)},
                                {"bytes", static_cast<std::int64_t>(bytes.size())},
                                {"sha256", sha256_hex(bytes)},
                                {"raw_bytes", 4096},
                                {"universe_id", 12}}),
                    std::move(changes));
    }
    void answer_shard(const Value& t) { account.route("GET", "/fealt/network/shards/4", Answer{.body = json_text(t)}); }
    void answer_package(const Value& t) {
        account.route("GET", "/fealt/network/packages/7", Answer{.body = json_text(t)});
    }
    Value package_ticket(const std::string& bytes, std::vector<Value::Entry> changes = {}) {
        // The defaults come first and the caller's changes after them, so a change to "version" or
        // "package_id" overrides the matching value here.
        std::vector<Value::Entry> all = {{"version", 13}, {"package_id", 7}};
        for (auto& change : changes) all.push_back(std::move(change));
        return ticket("/p7", bytes, std::move(all));
    }
    // The name joins universe, version, package number and the digest of the compressed bytes.
    // Different content therefore gets a different file, even for the same package number.
    [[nodiscard]] fs::path package_file(const std::string& bytes) const {
        return packages / ("12-13-7-" + sha256_hex(bytes) + ".gz");
    }
};

TEST_F(Transfers, Shards) {
    answer_shard(ticket("/s4", shard, {{"version", 11}}));
    const ApiError changed = api_error_of([&] { (void)acc->network_shard(4, 12); });
    EXPECT_STREQ(changed.what(), "Fealt publication changed; refresh the leaderboard");
    EXPECT_EQ(changed.status(), std::nullopt);
    // The ticket's version 11 is compared with the requested 12 before any download, so the object
    // store sees no request. The missing status on the error shows that it arises in the client
    // and not from an HTTP answer.
    EXPECT_EQ(store.request_count(), 0u);

    const Value good = ticket("/s4", shard, {{"version", 12}});
    answer_shard(good);
    const TicketedObject read = acc->network_shard(4, 12);
    EXPECT_EQ(read.ticket, good);
    EXPECT_EQ(read.object["shard_index"], Value(4));

    // Here the ticket is right and the bytes match its digest, but the decoded object names
    // universe 13 or shard 5. The digest alone cannot reveal that, so the object's own fields are
    // checked after the download.
    for (const char* other : {R"({"universe_id":13,"shard_index":4})", R"({"universe_id":12,"shard_index":5})"}) {
        answer_shard(ticket("/s4", gzip(other), {{"version", 12}}));
        test::expect_error<ApiError>([&] { (void)acc->network_shard(4, 12); }, FEALT_SHARD_MISMATCH);
    }
    // Transfer failures are not converted.
    answer_shard(ticket("/s4", shard, {{"version", 12}, {"sha256", sha256_hex("other")}}));
    test::expect_error<ValueError>([&] { (void)acc->network_shard(4, 12); }, net::SIGNED_MISMATCH);
}

TEST_F(Transfers, APackageTicketOfAnotherPublicationIsRefused) {
    acc->set_network_cache_root(packages);
    // Either a different version or a different package number means the catalog is out of date.
    // Unlike the shard case, this error carries status 409 and a code, which lets a caller
    // recognise it without reading the message.
    for (const auto& change : std::vector<std::vector<Value::Entry>>{{{"version", 12}}, {{"package_id", 8}}}) {
        answer_package(package_ticket(package, change));
        const ApiError error = api_error_of([&] { (void)acc->network_package(7, 13); });
        EXPECT_STREQ(error.what(), "Fealt publication changed; refresh the catalog");
        EXPECT_EQ(error.status(), 409);
        EXPECT_EQ(error.code(), "FEALT_PUBLICATION_CHANGED");
    }
    EXPECT_EQ(store.request_count(), 0u);
    // The cache root is set, so a missing folder proves that the refusal came before any cache
    // work and not because caching was off.
    EXPECT_FALSE(fs::exists(packages));
}

TEST_F(Transfers, PackagesAreCachedByTicket) {
    acc->set_network_cache_root(packages);
    const Value t = package_ticket(package);
    answer_package(t);
    const TicketedObject first = acc->network_package(7, 13);
    EXPECT_EQ(first.ticket, t);
    EXPECT_EQ(first.object, parse_json(package_text));
    // The file holds the compressed bytes exactly as served, so the ticket's digest applies to it
    // directly. The folder listing after this also shows that no temporary file stays behind.
    EXPECT_EQ(test::read_file(package_file(package)), package);
    EXPECT_EQ(fealt_transport_names_in(packages), std::vector<std::string>{package_file(package).filename().string()});

    // The second read asks for the ticket again and takes the file.
    const std::size_t tickets = account.request_count();
    EXPECT_EQ(acc->network_package(7, 13).object, parse_json(package_text));
    // A cached file saves the download but not the ticket request, because the ticket supplies the
    // universe and digest that name the file.
    EXPECT_EQ(account.request_count(), tickets + 1);
    EXPECT_EQ(store.request_count(), 1u);

    // Without a package folder nothing is kept.
    const auto bare = account_api();
    (void)bare->network_package(7, 13);
    (void)bare->network_package(7, 13);
    // One download came from the caching client and two from the one without a folder, which has
    // to fetch the object on each call.
    EXPECT_EQ(store.request_count(), 3u);
    EXPECT_EQ(fealt_transport_names_in(packages).size(), 1u);
}

// Bytes that match their ticket are stored before the content is judged. A package with the wrong
// identity is therefore kept, and the second attempt fails from the file without another download.
// The identity check must run on cached reads too, or that attempt would succeed.
TEST_F(Transfers, APackageThatIsNotTheOneAskedForFailsAgainFromItsFile) {
    acc->set_network_cache_root(packages);
    std::string many = R"({"type":"fealt-network-package","version":13,"universe_id":12,"package_id":7,"players":{)";
    for (int i = 0; i < 51; ++i) many += (i > 0 ? "," : "") + ("\"p" + std::to_string(i) + "\":{}");
    many += "}}";
    // Apart from the first text, which has 51 players, each differs from a valid package in one
    // respect: players as an array, no players, a foreign type, another universe, or a package
    // number given as the string "7" where the number 7 is needed.
    const std::string cases[] = {
        many,
        R"({"type":"fealt-network-package","version":13,"universe_id":12,"package_id":7,"players":[{}]})",
        R"({"type":"fealt-network-package","version":13,"universe_id":12,"package_id":7,"players":{}})",
        R"({"type":"x","version":13,"universe_id":12,"package_id":7,"players":{"p":{}}})",
        R"({"type":"fealt-network-package","version":13,"universe_id":13,"package_id":7,"players":{"p":{}}})",
        R"({"type":"fealt-network-package","version":13,"universe_id":12,"package_id":"7","players":{"p":{}}})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::string bytes = gzip(text);
        answer_package(package_ticket(bytes));
        const std::size_t downloads = store.request_count();
        for (int attempt = 0; attempt < 2; ++attempt) {
            test::expect_error<ApiError>([&] { (void)acc->network_package(7, 13); }, "Fealt package identity mismatch");
        }
        // Each text has its own digest and so its own file, which is why every round starts with
        // exactly one download, however many packages are already stored.
        EXPECT_EQ(store.request_count(), downloads + 1);
        EXPECT_EQ(test::read_file(package_file(bytes)), bytes);
    }
}

TEST_F(Transfers, ADownloadTrimsTheOldestOtherPackages) {
    acc->set_network_cache_root(packages);
    const auto now_time = fs::file_time_type::clock::now();
    auto old_file = [&](const std::string& name, std::size_t size, int hours_ago) {
        write_bytes(packages / name, std::string(size, 'x'));
        // The time is set after writing, since writing would reset it. Explicit ages make the
        // trimming order independent of how quickly the files are created.
        fs::last_write_time(packages / name, now_time - std::chrono::hours(hours_ago));
    };
    old_file("a.gz", 100, 3);
    old_file("b.gz", 200, 2);
    old_file("c.gz", 100, 1);
    old_file("notes.txt", 5000, 4);
    // With a package of P bytes the limit is P + 150, while the .gz files total P + 400 after the
    // download. Removing a.gz leaves P + 300, and removing b.gz leaves P + 100, which fits, so
    // c.gz stays. notes.txt is the oldest and largest file but is neither counted nor removed, as
    // it is not a .gz file.
    const auto cap = static_cast<std::int64_t>(package.size()) + 150;
    // The client is built directly, with the API's own parts, because the test needs a size limit
    // of its own.
    FealtSnapshotClient client(acc->account_call(), [&] { return acc->get_orsendi_public(); },
                               [&] { return acc->network_cache_root(); }, acc->object_transfer(), cap);

    answer_package(package_ticket(package));
    EXPECT_EQ(client.network_package(7, 13).object, parse_json(package_text));
    const std::string written = package_file(package).filename().string();
    EXPECT_EQ(fealt_transport_names_in(packages), (std::vector<std::string>{written, "c.gz", "notes.txt"}));

    // A cache hit trims nothing.
    old_file("d.gz", 1000, 5);
    (void)client.network_package(7, 13);
    EXPECT_EQ(fealt_transport_names_in(packages), (std::vector<std::string>{written, "c.gz", "d.gz", "notes.txt"}));
    EXPECT_EQ(store.request_count(), 1u);
}

TEST_F(Transfers, OnlyADigestAndANumberNameAPackageFile) {
    acc->set_network_cache_root(packages);
    // With a limit of 1 byte, storing a package would trigger trimming and remove this file. Its
    // survival in the listings below shows that nothing was stored or trimmed.
    write_bytes(packages / "old.gz", std::string(64, 'x'));
    FealtSnapshotClient client(acc->account_call(), [&] { return acc->get_orsendi_public(); },
                               [&] { return acc->network_cache_root(); }, acc->object_transfer(), 1);
    const std::string upper = ascii_upper(sha256_hex(package));
    // A file under the upper-case name holding the right bytes is not read either.
    write_bytes(packages / ("12-13-7-" + upper + ".gz"), package);
    const auto before = fealt_transport_names_in(packages);
    const auto profile_before = fealt_transport_names_in(profile.path());
    // The first two tickets lack a lower-case hex digest, so they name no file and the download
    // then fails its checksum, even for the upper-case form of the correct digest. The third has a
    // good digest, so the transfer passes, but its universe is text and not a number; no file is
    // used, and the package's universe 12 then fails the identity check.
    for (const auto& change : std::vector<std::vector<Value::Entry>>{
             {{"sha256", "../../x"}}, {{"sha256", upper}}, {{"universe_id", "../12"}}}) {
        SCOPED_TRACE(json_text(Value::map(change)));
        answer_package(package_ticket(package, change));
        const std::size_t downloads = store.request_count();
        if (change[0].first == "universe_id") {
            // A good digest but no readable universe: no file, the download alone.
            test::expect_error<ApiError>([&] { (void)client.network_package(7, 13); }, FEALT_PACKAGE_MISMATCH);
        } else {
            test::expect_error<ValueError>([&] { (void)client.network_package(7, 13); },
                                           "R2 object checksum/size mismatch");
        }
        // One download per ticket confirms that the file planted under the upper-case name was not
        // used, although its bytes are the right ones.
        EXPECT_EQ(store.request_count(), downloads + 1);
        EXPECT_EQ(fealt_transport_names_in(packages), before);
        EXPECT_EQ(fealt_transport_names_in(profile.path()), profile_before);
    }
}

}  // namespace
}  // namespace lorvane::account
