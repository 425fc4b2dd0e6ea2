// The one-time history upload through the real account client against the
// HTTPS fake account server and an HTTPS object store on loopback, with the
// real store, the real plan file and the real part builder.
#include "store/uploads/history_upload.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "account/server/api_error.h"
#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "store/database/sqlite.h"
#include "store/fake_account_server.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_kit.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/test_transport.h"

namespace lorvane::store {
namespace {

using namespace upload_kit;
using test::FakeAccountServer;

// Drives a whole history upload over loopback and checks it from every side: the requests both
// servers logged, the rows of the plan file, the cached report and quota, the progress texts and
// the waits. A test saves records, scripts the account server's answers, calls run() on the
// coordinator, then compares these traces with one another. The plan lives under the profile
// folder and is named by this import id, which the fake server is told to hand out. A second
// coordinator over the same folder therefore finds the earlier plan, and one over a fresh folder
// starts without any.
const std::string HISTORY_UPLOAD_IMPORT_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Unpacks in rounds of at most 1 MiB, so the size of the result need not be known beforehand. The
// loop ends on any result other than Z_OK; input that is cut short ends in an error code and fails
// the Z_STREAM_END expectation.
std::string inflate_gzip(std::string_view data) {
    z_stream stream{};
    // 31 is 15, the largest window, plus 16, which makes zlib accept gzip framing only.
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    std::string out(1 << 20, '\0');
    std::string all;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // The buffer size less avail_out is what this round wrote. The append comes before the
        // loop tests the result, so the bytes of the last round are kept as well.
        all.append(out.data(), out.size() - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return all;
}

// Gives the raw digest bytes, 32 for SHA-256 and 16 for MD5, so that the caller can choose the
// text form: hex for the one, base64 for the other.
std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes must be read as unsigned: 0x8b gives the indices 8 and 11, hence "8b", while a
    // negative char would index outside the digits.
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// googletest builds a new fixture for each test, so each begins with an empty store, no plan and
// empty request logs.
class HistoryUpload : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<PersistentDataManager>(dir.path() / "matches.sqlite3");
        account.history_next_import_id(HISTORY_UPLOAD_IMPORT_ID);
        account.history_start_fields(start_fields());
        // One handler answers every part, because the tickets differ only in the query after
        // /part.
        objects.handle("PUT", "/part", [](const test::LoggedRequest&) { return test::Answer{}; });
        account::ApiOptions options{.transport = transport, .wall_clock = [] { return NOW; }};
        // The ticket URLs name bucket.r2.test, which ends in this suffix.
        options.object_storage_host_suffix = ".r2.test";
        api = account::Api::create(account.origin(), "T", options);
        quota = std::make_shared<HistoryUploadQuotaStore>(store);
        // Comes last because make_coordinator reads api, store and quota, which have to be set by
        // then.
        coordinator = make_coordinator();
    }

    // A coordinator with plans under the root (the profile folder unless given).
    std::shared_ptr<HistoryUploadCoordinator> make_coordinator(std::optional<std::filesystem::path> root = {}) {
        // Store, client and quota are shared by the coordinators of a test. Only the plan folder
        // can differ, and that decides whether an earlier plan is found.
        auto made = create_history_upload_coordinator(api, store, root ? *root : profile.path(), nullptr, nullptr,
                                                      quota);
        made->steps().load_registry = [] { return import_kit::registry(); };
        made->steps().clock = [] { return NOW; };
        // Waits are noted rather than slept, so a test can check the exact delays between attempts
        // without taking that long.
        made->steps().sleep = [this](double seconds) { sleeps.push_back(seconds); };
        return made;
    }

    // The fields of a start answer the coordinator accepts. The uid u-7 is also the one the tests
    // use in the quota keys, and extra entries are appended after the two fixed ones.
    static Value start_fields(std::vector<Value::Entry> extra = {}) {
        std::vector<Value::Entry> fields{{"universe_uid", "u-7"},
                                         {"timeline", import_kit::timeline_answer()["timeline"]}};
        for (auto& entry : extra) fields.push_back(std::move(entry));
        return Value::map(std::move(fields));
    }

    // A ticket to the object store that also names an Authorization header.
    void use_tickets(bool already_uploaded = false) {
        // Runs for each ticket request and builds the URL from the part index asked for: part 0
        // gets /part?i=0.
        account.history_ticket([this, already_uploaded](const Value& body) {
            return Value::map({{"url", objects.url("/part?i=" + std::to_string(body["part_index"].as_int()),
                                                   "bucket.r2.test")},
                               {"headers", Value::map({{"Content-Type", "application/gzip"},
                                                       {"x-amz-meta-import", "h1"},
                                                       {"Authorization", "Bearer leak"}})},
                               {"already_uploaded", already_uploaded}});
        });
    }

    // Progress texts pile up over several runs; a test that looks at one run alone has to clear
    // them first.
    Value run() {
        return coordinator->run("acct", [this](const std::string& text) { progress.push_back(text); });
    }

    // Holds only for coordinators made with the default root.
    [[nodiscard]] std::filesystem::path plan_path() const {
        return profile.path() / "history_uploads" / (HISTORY_UPLOAD_IMPORT_ID + ".sqlite");
    }
    [[nodiscard]] std::vector<std::string> plan_rows() const {
        // Opened without create, so that looking for a plan does not itself make one.
        Connection connection(plan_path(), {.create = false});
        // SQLite promises no row order without ORDER BY, and the tests match row i with batch
        // index i.
        Statement statement = connection.prepare("SELECT payload FROM batches ORDER BY idx");
        std::vector<std::string> rows;
        while (statement.step()) rows.emplace_back(statement.column_text(0));
        return rows;
    }
    // The number of matches in each part: a payload is a JSON array, so its size is the match
    // count.
    [[nodiscard]] std::vector<std::size_t> plan_sizes() const {
        std::vector<std::size_t> sizes;
        for (const std::string& row : plan_rows()) sizes.push_back(parse_json(row).size());
        return sizes;
    }
    // Bodies in the order they arrived, refused attempts and those of earlier runs included. A
    // test with several runs must subtract what was there before.
    [[nodiscard]] std::vector<Value> batch_bodies() const {
        std::vector<Value> out;
        for (const auto& [path, body] : account.history_requests()) {
            if (path == "/imports/hdt/batch") out.push_back(body);
        }
        return out;
    }
    // Returns the first request to the path, even when later ones exist, and a null value when
    // there is none.
    [[nodiscard]] Value request_body(const std::string& wanted) const {
        for (const auto& [path, body] : account.history_requests()) {
            if (path == wanted) return body;
        }
        return Value();
    }

    test::TempDir dir;
    test::TempDir profile;
    test::TempDir pki_dir;
    // Must stay above account, objects and transport: members are initialised in the order of
    // declaration, and those three take their certificates from pki.
    test::TestPki pki{pki_dir.path()};
    FakeAccountServer account{pki.issue({"127.0.0.1"}, pki.ca_a())};
    test::LoopbackServer objects{pki.issue({"bucket.r2.test"}, pki.ca_a())};
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki, {"bucket.r2.test"});
    std::shared_ptr<account::Api> api;
    std::shared_ptr<PersistentDataManager> store;
    std::shared_ptr<HistoryUploadQuotaStore> quota;
    std::shared_ptr<HistoryUploadCoordinator> coordinator;
    std::vector<std::string> progress;
    std::vector<double> sleeps;
};

// Three refusals in a row, each at a later point: no records at all, a start answer for another
// universe, and a start the server itself refuses.
TEST_F(HistoryUpload, RefusalsBeforeAnyPart) {
    test::expect_error<StateError>([&] { (void)run(); }, NO_ELIGIBLE_HISTORY);
    EXPECT_TRUE(account.history_requests().empty());

    ASSERT_EQ(save_records(*store, 0, 3), 3);
    // Only the uid differs from the usual answer; the timeline is the same, so the refusal rests
    // on the uid.
    account.history_start_fields(Value::map({{"universe_uid", "u-other"},
                                             {"timeline", import_kit::timeline_answer()["timeline"]}}));
    test::expect_error<StateError>([&] { (void)run(); }, UPLOAD_COLLECTION_CHANGED);

    account.history_script("/imports/hdt/start",
                           {FakeAccountServer::status(
                               409, R"({"error":{"code":"IMPORT_ALREADY_USED","message":"History already uploaded"}})")});
    // A folder no earlier run has touched, so the last check speaks of this run alone.
    test::TempDir fresh;
    coordinator = make_coordinator(fresh.path());
    test::expect_error<account::ApiError>([&] { (void)run(); }, "History already uploaded [IMPORT_ALREADY_USED]");
    // The 409 body names no universe, yet the quota of u-7 counts as used by now.
    EXPECT_TRUE(quota->snapshot("acct", "u-7").used());
    EXPECT_FALSE(std::filesystem::exists(fresh.path() / "history_uploads"));
}

// The rows are still in the store but none is eligible, so the run ends as with an empty store,
// before the first request.
TEST_F(HistoryUpload, AHistoryWhoseGamesAreAllDeletedStartsNothing) {
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    for (const Value& record : store->records()) (void)store->set_deleted(record, true);
    test::expect_error<StateError>([&] { (void)run(); }, NO_ELIGIBLE_HISTORY);
    EXPECT_TRUE(account.history_requests().empty());
    EXPECT_FALSE(quota->snapshot("acct", "u-7").used());
    // Both keys still read as an empty list, where a finished run leaves a map.
    EXPECT_EQ(store->cache(HistoryUploadQuotaStore::key("acct", "u-7")), Value::list({}));
    EXPECT_EQ(store->cache(LAST_HISTORY_UPLOAD_KEY), Value::list({}));
    EXPECT_FALSE(std::filesystem::exists(profile.path() / "history_uploads"));
    EXPECT_EQ(coordinator->phase(), "starting");
}

// With no transport field in the start answer, the matches travel in the batch requests
// themselves.
TEST_F(HistoryUpload, BatchVariant) {
    ASSERT_EQ(save_records(*store, 0, 450), 450);
    const Value report = run();
    const std::vector<std::string> rows = plan_rows();
    // With a single part the checks on order and index below would prove little.
    ASSERT_GT(rows.size(), 1u);
    // One batch request for each plan row between start and finish: 3 rows would give 5 paths.
    std::vector<std::string> paths{"/imports/hdt/start"};
    paths.insert(paths.end(), rows.size(), "/imports/hdt/batch");
    paths.emplace_back("/imports/hdt/finish");
    EXPECT_EQ(account.history_paths(), paths);
    const std::vector<Value> batches = batch_bodies();
    ASSERT_EQ(batches.size(), rows.size());
    for (std::size_t i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i]["batch_index"], Value(static_cast<std::int64_t>(i)));
        EXPECT_EQ(batches[i]["import_id"], Value(HISTORY_UPLOAD_IMPORT_ID));
        // Compares parsed values, so the spacing of the stored text does not matter.
        EXPECT_EQ(batches[i]["matches"], parse_json(rows[i]));
    }
    EXPECT_EQ(request_body("/imports/hdt/finish"),
              Value::map({{"import_id", HISTORY_UPLOAD_IMPORT_ID}, {"total_batches", static_cast<std::int64_t>(rows.size())}}));
    EXPECT_EQ(report["status"], Value("queued; awaiting Admin processor"));
    EXPECT_EQ(report["uploaded"], Value(450));
    EXPECT_EQ(report["eligible"], Value(450));
    EXPECT_EQ(store->cache(LAST_HISTORY_UPLOAD_KEY), report);
    EXPECT_EQ(report["import_id"], Value(HISTORY_UPLOAD_IMPORT_ID));
    // After the finish the account can neither start nor resume for this universe, and the import
    // id stays on record.
    EXPECT_EQ(store->cache(HistoryUploadQuotaStore::key("acct", "u-7")),
              Value::map({{"can_start", false}, {"can_resume", false}, {"universe_uid", "u-7"}, {"import_id", HISTORY_UPLOAD_IMPORT_ID}}));
    EXPECT_EQ(coordinator->phase(), "completed");
    EXPECT_EQ(progress.back(), "Uploading imported history\u2026 450 / 450");
}

TEST_F(HistoryUpload, ObjectStorageVariant) {
    ASSERT_EQ(save_records(*store, 0, 450), 450);
    // The target is large enough for all 450 matches to share one part, hence a single ticket, PUT
    // and confirm.
    account.history_start_fields(start_fields({{"transport", "r2"}, {"target_bytes", 10000000}}));
    use_tickets();
    (void)run();
    EXPECT_EQ(plan_sizes(), std::vector<std::size_t>{450});
    EXPECT_EQ(account.history_paths(),
              (std::vector<std::string>{"/imports/hdt/start", "/imports/hdt/r2-ticket", "/imports/hdt/r2-confirm",
                                        "/imports/hdt/r2-finish"}));
    const std::vector<test::LoggedRequest> puts = objects.requests();
    ASSERT_EQ(puts.size(), 1u);
    const std::string& data = puts[0].body;
    // The fixed gzip header: magic 1f8b, method 08 for deflate, no flags, a zero time, no extra
    // flags, and ff for an unknown system. A real time here would make equal parts differ in their
    // bytes.
    EXPECT_EQ(hex(data.substr(0, 10)), "1f8b08000000000000ff");
    const std::string raw = inflate_gzip(data);
    const std::string row = plan_rows().at(0);
    // The part is the plan row written again in compact form, not necessarily the stored text byte
    // for byte.
    EXPECT_EQ(raw, write_json(parse_json(row), JsonFormat::compact()));
    const Value descriptor = request_body("/imports/hdt/r2-ticket")["descriptor"];
    // Size and both hashes cover the compressed bytes that are sent; raw_bytes below is the length
    // before compression.
    EXPECT_EQ(descriptor["bytes"], Value(static_cast<std::int64_t>(data.size())));
    EXPECT_EQ(descriptor["sha256"], Value(hex(digest(EVP_sha256(), data))));
    EXPECT_EQ(descriptor["md5"], Value(base64_encode(digest(EVP_md5(), data))));
    EXPECT_EQ(descriptor["raw_bytes"], Value(static_cast<std::int64_t>(raw.size())));
    EXPECT_EQ(descriptor["match_count"], Value(450));
    EXPECT_EQ(puts[0].header("x-amz-meta-import"), std::optional<std::string>("h1"));
    // The ticket's other header arrives with the PUT, but its Authorization header is dropped.
    EXPECT_FALSE(puts[0].has_header("Authorization"));
    // Packing the same text again gives the same bytes, so a part built anew still fits its
    // descriptor.
    EXPECT_EQ(history_part_gzip(raw), data);
    EXPECT_EQ(request_body("/imports/hdt/r2-finish")["total_batches"], Value(1));
}

// The ticket reports the part as present, so no PUT follows, yet the upload still runs to its end.
TEST_F(HistoryUpload, AlreadyUploadedTicketSendsNothing) {
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    account.history_start_fields(start_fields({{"transport", "r2"}}));
    use_tickets(true);
    (void)run();
    EXPECT_EQ(objects.request_count(), 0u);
    EXPECT_EQ(coordinator->phase(), "completed");
}

TEST_F(HistoryUpload, TooLargeSplitsThePart) {
    ASSERT_EQ(save_records(*store, 0, 3), 3);
    // Only the first batch request is answered with 413; the later ones get the server's normal
    // answer.
    account.history_script("/imports/hdt/batch", {FakeAccountServer::status(413, R"({"error":{"code":"TOO_LARGE","message":"Too large"}})")});
    const Value report = run();
    // The part of 3 is replaced in the plan by parts of 1 and 2, and sending goes on at index 0.
    // The log therefore holds three bodies, with 3, 1 and 2 matches.
    EXPECT_EQ(plan_sizes(), (std::vector<std::size_t>{1, 2}));
    const std::vector<Value> batches = batch_bodies();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0]["matches"].size(), 3u);
    EXPECT_EQ(batches[1]["batch_index"], Value(0));
    EXPECT_EQ(batches[1]["matches"].size(), 1u);
    EXPECT_EQ(batches[2]["batch_index"], Value(1));
    EXPECT_EQ(batches[2]["matches"].size(), 2u);
    // Counts the parts of the plan after the split, not the three requests made.
    EXPECT_EQ(request_body("/imports/hdt/finish")["total_batches"], Value(2));
    EXPECT_EQ(report["uploaded"], Value(3));
    // A split is followed by the next attempt at once, without a wait.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(HistoryUpload, FailuresEndTheUpload) {
    // A part with one match cannot be split, so here a 413 is final.
    ASSERT_EQ(save_records(*store, 0, 1), 1);
    const std::string too_large = R"({"error":{"code":"TOO_LARGE","message":"Too large"}})";
    const std::string busy = R"({"error":{"code":"BUSY","message":"Slow down"}})";
    const std::string bad = R"({"error":{"code":"BAD","message":"Bad part"}})";
    struct Case {
        const char* name;
        std::vector<FakeAccountServer::Step> steps;
        std::string error;
        std::size_t attempts;
        std::vector<double> sleeps;
    };
    std::vector<Case> cases;
    cases.push_back({"413 on one match", {FakeAccountServer::status(413, too_large)}, "Too large [TOO_LARGE]", 1, {}});
    // Three attempts in all: the wait doubles from 0.5 to 1.0 seconds, and none follows the last
    // failure.
    cases.push_back({"429 three times",
                     {FakeAccountServer::status(429, busy), FakeAccountServer::status(429, busy),
                      FakeAccountServer::status(429, busy)},
                     "Slow down [BUSY]",
                     3,
                     {0.5, 1.0}});
    cases.push_back({"400", {FakeAccountServer::status(400, bad)}, "Bad part [BAD]", 1, {}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's log grows over all cases, so attempts are counted as a difference.
        const std::size_t before = batch_bodies().size();
        sleeps.clear();
        account.history_script("/imports/hdt/batch", std::move(c.steps));
        test::expect_error<account::ApiError>([&] { (void)run(); }, c.error);
        EXPECT_EQ(batch_bodies().size() - before, c.attempts);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(coordinator->phase(), "uploading");
        // No part was accepted in any case, so the cached status is still "preparing"; it reads
        // "uploading" once one part has gone through, as the resume test shows.
        EXPECT_EQ(store->cache(LAST_HISTORY_UPLOAD_KEY), Value::map({{"import_id", HISTORY_UPLOAD_IMPORT_ID}, {"status", "preparing"}}));
        EXPECT_TRUE(quota->snapshot("acct", "u-7").can_resume() == Value(true));
    }
}

TEST_F(HistoryUpload, ResumeSendsTheSamePartsAgain) {
    ASSERT_EQ(save_records(*store, 0, 450), 450);
    // Part 0 is accepted and part 1 refused, which leaves an upload broken off in the middle.
    account.history_script("/imports/hdt/batch",
                           {FakeAccountServer::Step{[](const Value& body, bool) {
                                return FakeAccountServer::receipt(body, false);
                            }},
                            FakeAccountServer::status(400, R"({"error":{"code":"BAD","message":"Bad part"}})")});
    test::expect_error<account::ApiError>([&] { (void)run(); }, "Bad part [BAD]");
    const Value last = store->cache(LAST_HISTORY_UPLOAD_KEY);
    EXPECT_EQ(last["status"], Value("uploading"));
    const std::vector<std::string> rows = plan_rows();
    // Only the matches of the accepted part 0 count as uploaded.
    EXPECT_EQ(last["uploaded"], Value(static_cast<std::int64_t>(parse_json(rows.at(0)).size())));
    // Taken after the first run: building the plan writes the records back and moves this stamp,
    // so an unchanged stamp later shows that the resumed run did not prepare them again.
    const std::int64_t stamp = store->versions()->stamp("matches");
    const std::vector<Value> first = batch_bodies();

    progress.clear();
    // A new coordinator over the same profile folder keeps nothing in memory from the first run,
    // so it has to go on from the plan file.
    coordinator = make_coordinator();
    const Value report = run();
    for (const std::string& text : progress) EXPECT_EQ(text.find("Preparing/uploading"), std::string::npos) << text;
    EXPECT_EQ(plan_rows(), rows);
    EXPECT_EQ(store->versions()->stamp("matches"), stamp);
    const std::vector<Value> all = batch_bodies();
    // The first run logged two bodies. The resumed one sends every row from index 0, the accepted
    // part included, so 3 rows would make 2 + 3 = 5 bodies.
    ASSERT_EQ(all.size(), first.size() + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(write_json(all[first.size() + i]), i < first.size() ? write_json(first[i]) : write_json(all[first.size() + i]));
        EXPECT_EQ(all[first.size() + i]["batch_index"], Value(static_cast<std::int64_t>(i)));
    }
    EXPECT_EQ(request_body("/imports/hdt/finish")["total_batches"], Value(static_cast<std::int64_t>(rows.size())));
    EXPECT_EQ(report["eligible"], Value(450));
    EXPECT_EQ(report["uploaded"], Value(450));
}

// Calls run() from inside the progress callback, while the outer run is still under way.
TEST_F(HistoryUpload, NestedRunIsRefused) {
    ASSERT_EQ(save_records(*store, 0, 1), 1);
    std::string nested;
    (void)coordinator->run("acct", [&](const std::string&) {
        // Once the refusal is noted, later progress calls do nothing.
        if (!nested.empty()) return;
        try {
            (void)coordinator->run("acct");
        } catch (const StateError& error) {
            // Caught inside the callback, so the error does not pass through the outer run, which
            // must still complete.
            nested = error.what();
        }
    });
    EXPECT_EQ(nested, HISTORY_UPLOAD_EXECUTING);
    EXPECT_EQ(coordinator->phase(), "completed");
}

}  // namespace
}  // namespace lorvane::store
