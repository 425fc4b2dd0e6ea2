// The previous-edition loader with real worker threads: which versions can be
// asked for, which results are admitted (the latest request, the same open
// edition and universe, no invalidation or close in between), the result
// errors, and a close while a fetch blocks.
#include "features/catalog/book/previous_catalog_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "support/expect_error.h"

namespace lorvane::catalog {
namespace {

// The version is a Value, not an integer, so a test can pass text, a double, a bool or null. The
// default identity and universe 7 agree with the default registry and predecessor below, so a test
// that wants a mismatch has to pass it explicitly.
Value loader_test_edition(const Value& version, const Value& identity = "open-3") {
    return Value::map({{"identity", identity}, {"version", version}, {"universe", 7}, {"entries", Value::list({})}});
}

// With the defaults the request's scope is 7 and "u-1": universe_id is taken before
// card_universe_version, so 41 counts only in the tests that leave universe_id out.
Value loader_test_registry(const Value& universe_id = 7, const Value& card_version = 41, const Value& uid = "u-1") {
    return Value::map({{"universe_id", universe_id}, {"card_universe_version", card_version}, {"universe_uid", uid}});
}

// The predecessor the fake server answers for a request.
Value loader_test_predecessor(std::int64_t version, const Value& universe = 7) {
    return Value::map({{"identity", "previous"},
                       {"version", version},
                       {"universe", universe},
                       {"entries", Value::list({Value::map({{"key", "a"}})})}});
}

// Runs load on a worker thread, as the history channel does.
PreviousEditionResult loader_test_load_on_worker(const PreviousCatalogLoader& loader,
                                                 const PreviousEditionRequest& request) {
    // The worker writes into this local by reference. The join has to come before the return: it
    // makes the write visible to this thread and keeps the captured references alive while load
    // runs.
    PreviousEditionResult result;
    std::thread worker([&] { result = loader.load(request); });
    worker.join();
    return result;
}

// A request names the version one below the open edition, so 2 gives 1, and records the open
// identity as its anchor together with the scope and the registry. Those are what a finished
// result can later be compared with.
TEST(PreviousCatalogLoader, OnlyAnIntegerVersionAboveOneHasAPredecessor) {
    PreviousCatalogLoader loader([](const PreviousEditionRequest& request) { return loader_test_predecessor(request->version); });
    const PreviousEditionRequest request = loader.request(loader_test_edition(2), loader_test_registry());
    EXPECT_EQ(request->version, 1);
    EXPECT_EQ(request->anchor, Value("open-3"));
    EXPECT_EQ(request->scope, (UniverseScope{Value(7), "u-1"}));
    EXPECT_EQ(request->registry, loader_test_registry());

    // The type counts as well as the number: 2.0 and true are refused although they convert to
    // numbers. The integer 1 is refused because its predecessor would be 0.
    for (const Value& version : {Value(1), Value("2"), Value(2.0), Value("local"), Value(true), Value(), Value(-4)}) {
        test::expect_error<ValueError>([&] { (void)loader.request(loader_test_edition(version), loader_test_registry()); },
                                 "No preceding catalog version");
    }
    // A refused version leaves the active request as it was.
    const PreviousEditionResult result = loader_test_load_on_worker(loader, request);
    // A superseded request would report "Catalog request is obsolete" here, so this also shows
    // that the refusals above threw before replacing the active request.
    EXPECT_EQ(result->error, "");
    EXPECT_NE(loader.complete(result, loader_test_edition(2), loader_test_registry()), nullptr);
}

// Two requests for the same open edition and registry are still two requests. The newer one
// supersedes the older, which is then stopped both in load and in complete.
TEST(PreviousCatalogLoader, OnlyTheLatestRequestIsLoadedAndAdmittedOnce) {
    std::atomic<int> calls{0};
    PreviousCatalogLoader loader([&](const PreviousEditionRequest& request) {
        ++calls;
        return loader_test_predecessor(request->version);
    });
    const Value open = loader_test_edition(3);
    const PreviousEditionRequest first = loader.request(open, loader_test_registry());
    const PreviousEditionRequest second = loader.request(open, loader_test_registry());
    // Identical arguments do not reuse the first request. The generation goes up by one, which is
    // what tells the two apart.
    EXPECT_EQ(second->generation, first->generation + 1);

    const PreviousEditionResult stale = loader_test_load_on_worker(loader, first);
    EXPECT_EQ(stale->error, "Catalog request is obsolete");
    EXPECT_TRUE(stale->edition.is_null());
    // The stale request is turned away before the load function runs, so an outdated request costs
    // no fetch.
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(loader.complete(stale, open, loader_test_registry()), nullptr);

    const PreviousEditionResult fresh = loader_test_load_on_worker(loader, second);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(fresh->error, "");
    EXPECT_EQ(fresh->edition["version"], Value(2));
    // Admission hands back the very same result and uses the request up, so the repeated call on
    // the next line gets null. A caller has to keep what the first call returned.
    EXPECT_EQ(loader.complete(fresh, open, loader_test_registry()), fresh);
    EXPECT_EQ(loader.complete(fresh, open, loader_test_registry()), nullptr);
}

TEST(PreviousCatalogLoader, AResultIsAdmittedOnlyForTheSameOpenEditionAndUniverse) {
    struct Case {
        const char* what;
        Value open;
        Value registry;
        bool admitted;
    };
    // Leaving universe_id out makes the scope fall back to the card universe version, here 41.
    const Value without_id = Value::map({{"card_universe_version", 41}, {"universe_uid", "u-1"}});
    const std::vector<Case> cases{
        {"the same", loader_test_edition(3), loader_test_registry(), true},
        {"another universe id", loader_test_edition(3), loader_test_registry(8), false},
        {"another uid", loader_test_edition(3), loader_test_registry(7, 41, "u-2"), false},
        {"another open edition", loader_test_edition(3, "open-4"), loader_test_registry(), false},
    };
    // Each case loads with the unchanged edition and registry and varies only what complete is
    // given, so a refusal comes from completion and not from the load. A result is admitted once,
    // hence a new loader per case.
    for (const Case& c : cases) {
        PreviousCatalogLoader loader([](const PreviousEditionRequest& request) { return loader_test_predecessor(request->version); });
        const PreviousEditionResult result =
            loader_test_load_on_worker(loader, loader.request(loader_test_edition(3), loader_test_registry()));
        EXPECT_EQ(loader.complete(result, c.open, c.registry) != nullptr, c.admitted) << c.what;
    }
    // Without a universe id the card universe version and the uid count.
    for (const auto& [changed, admitted] :
         std::vector<std::pair<Value, bool>>{{without_id, true},
                                             {Value::map({{"card_universe_version", 42}, {"universe_uid", "u-1"}}), false},
                                             {Value::map({{"card_universe_version", 41}, {"universe_uid", "u-3"}}), false},
                                             {Value::map({{"card_universe_version", 41}}), false}}) {
        // The request's scope is 41 here, so the answer has to carry universe 41 as well. The
        // helper's default of 7 would end as a universe mismatch during the load.
        PreviousCatalogLoader loader([](const PreviousEditionRequest& request) {
            return loader_test_predecessor(request->version, 41);
        });
        const PreviousEditionResult result =
            loader_test_load_on_worker(loader, loader.request(loader_test_edition(3), without_id));
        // Results with an error can be admitted too, so the admission check below would not reveal
        // a load that failed. This stops the test first.
        ASSERT_EQ(result->error, "");
        EXPECT_EQ(loader.complete(result, loader_test_edition(3), changed) != nullptr, admitted) << text_form(changed);
    }
    // The two parts of the scope are treated differently: the version 5 stays a Value, while the
    // uid is turned into text, so the integer 9 becomes "9".
    EXPECT_EQ(universe_scope(Value::map({{"universe_id", ""}, {"card_universe_version", 5}, {"universe_uid", 9}})),
              (UniverseScope{Value(5), "9"}));
}

TEST(PreviousCatalogLoader, ResultErrorsAndEmptyAnswers) {
    struct Case {
        const char* what;
        PreviousCatalogLoader::LoadFunction load;
        std::string error;
        bool edition;
    };
    // The open edition is 3 in universe 7, so the request is for version 2. An answer of version 1
    // or of universe 8 is therefore a mismatch, while a null answer is a valid result without an
    // edition. The thrown exception has to end up as error text, because one that escaped the
    // worker thread would terminate the process.
    const std::vector<Case> cases{
        {"nothing", [](const PreviousEditionRequest&) { return Value(); }, "", false},
        {"wrong version", [](const PreviousEditionRequest&) { return loader_test_predecessor(1); },
         "Previous catalog version mismatch", false},
        {"wrong universe", [](const PreviousEditionRequest& r) { return loader_test_predecessor(r->version, 8); },
         "Previous catalog universe mismatch", false},
        {"a server error",
         [](const PreviousEditionRequest&) -> Value { throw std::runtime_error("Server unavailable (503)"); },
         "Server unavailable (503)", false},
        {"the predecessor", [](const PreviousEditionRequest& r) { return loader_test_predecessor(r->version); }, "",
         true},
    };
    for (const Case& c : cases) {
        PreviousCatalogLoader loader(c.load);
        const PreviousEditionResult result =
            loader_test_load_on_worker(loader, loader.request(loader_test_edition(3), loader_test_registry()));
        EXPECT_EQ(result->error, c.error) << c.what;
        // A mismatched answer is dropped, not passed on beside its error, so only the matching
        // predecessor leaves an edition in the result.
        EXPECT_EQ(!result->edition.is_null(), c.edition) << c.what;
        // Errors are admitted too: the book shows them.
        EXPECT_NE(loader.complete(result, loader_test_edition(3), loader_test_registry()), nullptr) << c.what;
    }

    // A plain function of the version.
    const auto wrapped = PreviousCatalogLoader::of_version_function([](std::int64_t version) {
        // The function receives the number already lowered: an open edition of 5 calls it with 4.
        // Echoing that number back satisfies the version check.
        return loader_test_predecessor(version);
    });
    const PreviousEditionResult result =
        loader_test_load_on_worker(*wrapped, wrapped->request(loader_test_edition(5), loader_test_registry()));
    EXPECT_EQ(result->edition["version"], Value(4));
}

TEST(PreviousCatalogLoader, InvalidateAndCloseMakeOutstandingWorkStale) {
    PreviousCatalogLoader loader([](const PreviousEditionRequest& request) { return loader_test_predecessor(request->version); });
    const PreviousEditionRequest request = loader.request(loader_test_edition(3), loader_test_registry());
    const PreviousEditionResult result = loader_test_load_on_worker(loader, request);
    // The load has already finished at this point, so load's own check for stale requests cannot
    // help. Complete has to compare the result with the current state again.
    loader.invalidate();
    EXPECT_EQ(loader.complete(result, loader_test_edition(3), loader_test_registry()), nullptr);

    // A close while the fetch blocks returns at once; the fetch's answer is
    // not admitted and no new request is taken.
    std::latch release(1);
    // This reports that the fetch has really started. Without waiting for it, close could run
    // before load, which would then refuse the request and never reach the blocking part.
    std::promise<void> entered;
    PreviousCatalogLoader blocking([&](const PreviousEditionRequest& r) {
        entered.set_value();
        release.wait();
        return loader_test_predecessor(r->version);
    });
    const PreviousEditionRequest running = blocking.request(loader_test_edition(3), loader_test_registry());
    std::promise<PreviousEditionResult> answered;
    std::thread worker([&] { answered.set_value(blocking.load(running)); });
    entered.get_future().wait();
    // The latch is released only after this call, so a close that waited for the running fetch
    // would deadlock the test.
    blocking.close();
    EXPECT_TRUE(blocking.closed());
    release.count_down();
    const PreviousEditionResult late = answered.get_future().get();
    worker.join();
    // A fetch that was already running when the loader closed still finishes normally and carries
    // no error. It is complete that keeps the late answer out.
    EXPECT_EQ(late->error, "");
    EXPECT_EQ(blocking.complete(late, loader_test_edition(3), loader_test_registry()), nullptr);
    // A closed loader raises StateError, whereas an unusable version raises ValueError, so callers
    // can tell the two refusals apart.
    test::expect_error<StateError>([&] { (void)blocking.request(loader_test_edition(3), loader_test_registry()); },
                             "Previous catalog loader is closed");
    // The function must not be entered a second time: the promise is already fulfilled, and
    // another set_value would throw. The expected text shows that load stopped before the call.
    EXPECT_EQ(loader_test_load_on_worker(blocking, running)->error, "Catalog request is obsolete");
}

}  // namespace
}  // namespace lorvane::catalog
