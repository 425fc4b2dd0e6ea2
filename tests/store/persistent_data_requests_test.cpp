// The declared request types of the store port.
#include <gtest/gtest.h>

#include "base/error.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

TEST(PersistenceRequests, OnlyDeclaredOperationsAreAccepted) {
    for (const char* name : {"snapshot", "cache", "records", "read_import_checkpoint", "sync_records",
                             "pending_classifications"}) {
        // The operation keeps the name exactly as it was given.
        EXPECT_EQ(DataQuery(name).operation(), name);
    }
    for (const char* name : {"save", "reset_for_new_universe", "save_many", "save_history_audit_many"}) {
        EXPECT_EQ(DataCommand(name).operation(), name);
    }
    // Names of the other list, direct reads that are not requests, and
    // unknown names are all refused.
    for (const char* name : {"export_csv", "iter_eligible_history", "save", "clear_local_history", ""}) {
        test::expect_error<ValueError>([&] { (void)DataQuery(name); },
                                       std::string("Undeclared persistence operation: ") + name);
    }
    // The same check from the other side: "records" and "snapshot" are queries, and "Save" shows
    // that the match is case-sensitive.
    for (const char* name : {"records", "snapshot", "pending_masks", "Save"}) {
        test::expect_error<ValueError>([&] { (void)DataCommand(name); },
                                       std::string("Undeclared persistence operation: ") + name);
    }
    // A query built without a name is a snapshot query.
    EXPECT_EQ(DataQuery().operation(), "snapshot");
}

TEST(PersistenceRequests, CacheCommandNeedsAValue) {
    test::expect_error<ValueError>([] { (void)DataCommand("cache", Value::tuple({"k"})); },
                                   "A cache command requires a value");
    // Named arguments alone are not enough: the check looks for "value" among them, and "key" does
    // not stand in for it.
    test::expect_error<ValueError>(
        [] { (void)DataCommand("cache", Value::tuple({"k"}), Value::map({{"key", "k"}})); },
        "A cache command requires a value");
    // A second positional argument counts as the value.
    EXPECT_EQ(DataCommand("cache", Value::tuple({"k", 1})).args(), Value::tuple({"k", 1}));
    // A null under "value" is accepted, since the rule asks whether a value was given and not what
    // it holds. A null can therefore be cached on purpose.
    EXPECT_EQ(DataCommand("cache", Value::tuple({"k"}), Value::map({{"value", Value()}})).named(),
              Value::map({{"value", Value()}}));
    // A cache read needs no value.
    EXPECT_EQ(DataQuery("cache", Value::tuple({"k"})).args().size(), 1U);
}

TEST(PersistenceRequests, ArgumentsAreKeptFrozen) {
    // The positional arguments arrive as a list and are held as a tuple, as the next check shows.
    const DataCommand command("save", Value::list({Value::map({{"id", "a"}})}), Value::map({{"force", true}}));
    EXPECT_TRUE(command.args().is_tuple());
    EXPECT_EQ(command.args().at(0)["id"], Value("a"));
    EXPECT_EQ(command.named()["force"], Value(true));
    // A bare text is not wrapped into a one-element tuple, and a list is not taken for named
    // arguments. Both raise a TypeError, unlike the ValueError of an undeclared name.
    test::expect_error<TypeError>([] { (void)DataQuery("cache", Value("k")); },
                                  "Expected positional request arguments");
    test::expect_error<TypeError>([] { (void)DataCommand("save", Value::tuple({}), Value::list({})); },
                                  "Expected named request arguments");
}

}  // namespace
}  // namespace lorvane::store
