/*
 * Exercises the page query records and the store that numbers them. Queries are built from name
 * and value pairs, from a map, or as a record type declared here, and go to QueryStateStore under
 * a feature key. The store answers with a snapshot that holds key, query and revision: an equal
 * query gets the held snapshot back, a different one takes the next number. Refused input must
 * leave the store empty and use up no number. A test that needs a store makes its own, so no
 * revisions carry over between tests.
 */
#include "runtime/page_queries.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/selectors.h"
#include "support/expect_error.h"

namespace lorvane::runtime {
namespace {

using ::lorvane::test::expect_error;

// A page's own query record with one field; two tags make two record types.
template <int Tag>
class FieldQuery final : public Object {
public:
    // Takes any value unchecked, even NaN; the store refuses such a field when the record is
    // applied.
    explicit FieldQuery(Value region) : region_(std::move(region)) {}
    // This list is what the store compares and checks, so a field left out here would not count in
    // equality.
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override {
        return std::vector<Value>{region_};
    }

private:
    Value region_;
};

// Errors from make pass straight through, so the refusal tests can call this inside expect_error.
std::shared_ptr<const PageQuery> page(std::vector<PageQuery::Selector> selectors) {
    return PageQuery::make(std::move(selectors));
}

TEST(PageQueries, RevisionsComeFromOneCounterThatNeverGoesBack) {
    QueryStateStore store;
    const QueryChanged first = store.transition("collection", page({{"rank", "Gold"}, {"class", "MAGE"}}));
    EXPECT_TRUE(first.changed());
    EXPECT_EQ(first.previous, nullptr);
    EXPECT_EQ(first.current->key(), "collection");
    // Later checks count from n, so they test the steps between revisions and not where the
    // counter starts.
    const std::int64_t n = first.current->revision();

    // An equal query, built anew in another order, changes nothing.
    const QueryChanged again = store.transition("collection", page({{"class", "MAGE"}, {"rank", "Gold"}}));
    EXPECT_FALSE(again.changed());
    EXPECT_EQ(again.previous, first.current);
    EXPECT_EQ(again.current, first.current);

    // The counter is shared by the keys: "observer" takes n + 1, so the next change of
    // "collection" gets n + 2. It also shows that the equal query above used no number.
    EXPECT_EQ(store.apply("observer", page({{"region", "EU"}}))->revision(), n + 1);
    const QueryChanged changed = store.transition("collection", page({{"class", "ROGUE"}}));
    EXPECT_EQ(changed.previous, first.current);
    EXPECT_EQ(changed.current->revision(), n + 2);
    EXPECT_EQ(store.snapshots().size(), 2U);

    // Clearing drops the snapshots but not the counter. The same ROGUE query then counts as new
    // and gets n + 3, so an old revision can't be mistaken for a later one.
    store.clear();
    EXPECT_EQ(store.snapshot("collection"), nullptr);
    EXPECT_TRUE(store.snapshots().empty());
    const QueryChanged after = store.transition("collection", page({{"class", "ROGUE"}}));
    EXPECT_TRUE(after.changed());
    EXPECT_EQ(after.current->revision(), n + 3);
    EXPECT_EQ(store.snapshot("collection"), after.current);

    // Equality is by record type and fields: another type with the same
    // field values is a new query.
    const auto region = store.apply("region", std::make_shared<const FieldQuery<0>>(Value("EU")));
    EXPECT_EQ(store.apply("region", std::make_shared<const FieldQuery<0>>(Value("EU"))), region);
    EXPECT_NE(store.apply("region", std::make_shared<const FieldQuery<1>>(Value("EU"))), region);
}

TEST(PageQueries, FromValuesAndValues) {
    // The two maps list the same three selectors in different orders; equality and hash must not
    // depend on that order.
    const auto a = PageQuery::from_values(Value::map({{"rank", 5}, {"class", "MAGE"}, {"tags", Value::tuple({1, 2})}}));
    const auto b = PageQuery::from_values(Value::map({{"tags", Value::tuple({1, 2})}, {"class", "MAGE"}, {"rank", 5}}));
    EXPECT_TRUE(a->equals(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(Value(a), Value(b));
    EXPECT_EQ(a->values(), Value::map({{"class", "MAGE"}, {"rank", 5}, {"tags", Value::tuple({1, 2})}}));
    // The input began with "rank", so "class" in front shows that the selectors were sorted.
    EXPECT_EQ(a->values().as_map().entries().front().first, "class");
    // selector answers with a pointer, null for a name the query lacks, so dereference it only for
    // a name known to be there.
    EXPECT_EQ(*a->selector("rank"), Value(5));
    EXPECT_EQ(a->selector("region"), nullptr);

    QueryStateStore store;
    const auto first = store.apply("catalog", a);
    EXPECT_EQ(store.apply("catalog", b), first);

    // Selectors sort by code point: "Z" < "a" < "é".
    const auto sorted = page({{"\xc3\xa9", 1}, {"a", 2}, {"Z", 3}});
    // The code points are 90, 97 and 233. A case-blind order would put "a" first, and comparing
    // bytes as signed chars would put 0xC3 first.
    EXPECT_EQ(sorted->selectors().front().first, "Z");
    EXPECT_EQ(sorted->selectors().back().first, "\xc3\xa9");
    expect_error<TypeError>([] { (void)PageQuery::from_values(Value::list({})); }, EXPECTED_NAMED_SELECTORS);
}

TEST(PageQueries, SelectorValuesFollowTheSelectorRule) {
    // A tuple, a null and another page query are all allowed as selector values, even a query with
    // no selectors.
    EXPECT_NO_THROW((void)page({{"pair", Value::tuple({"EU", 3})}, {"none", Value()}, {"nested", Value(page({}))}}));
    expect_error<TypeError>([] { (void)page({{"ranks", Value::list({1, 2})}}); },
                            "Applied queries accept only immutable selectors, not datasets or controls");
    // A map is fine as the outer argument of from_values but not as the value of a selector.
    expect_error<TypeError>([] { (void)page({{"filters", Value::map({{"a", 1}})}}); }, IMMUTABLE_SELECTORS_ONLY);
    // NaN has an allowed type but a bad value, hence ValueError where the list and map give
    // TypeError.
    expect_error<ValueError>([] { (void)page({{"share", std::numeric_limits<double>::quiet_NaN()}}); },
                             "Query numbers must be finite");
}

TEST(PageQueries, BadPairsAndKeysStoreNothing) {
    // A repeated name is an error; neither the first nor the last value wins.
    expect_error<ValueError>([] { (void)page({{"class", "MAGE"}, {"class", "ROGUE"}}); }, "Duplicate query selector");
    expect_error<ValueError>([] { (void)page({{"", 1}}); }, "Expected named selectors");

    // One store goes through all the refusals below, so the final revision of 1 proves that none
    // of them advanced the counter.
    QueryStateStore store;
    const auto query = page({{"class", "MAGE"}});
    expect_error<ValueError>([&] { (void)store.transition("", query); }, "Expected a feature key");
    expect_error<TypeError>([&] { (void)store.transition("advisor", nullptr); }, "Expected a query DTO");
    // An object that is no record.
    const Value boxed = Value::of(std::make_shared<const int>(3));
    expect_error<TypeError>([&] { (void)store.apply("advisor", boxed.as_object()); }, EXPECTED_QUERY_DTO);
    // A record whose field breaks the selector rule.
    expect_error<ValueError>(
        [&] { (void)store.apply("advisor", std::make_shared<const FieldQuery<0>>(Value(std::numeric_limits<double>::quiet_NaN()))); },
        QUERY_NUMBERS_FINITE);
    EXPECT_TRUE(store.snapshots().empty());
    EXPECT_EQ(store.apply("advisor", query)->revision(), 1);
}

TEST(PageQueries, SnapshotsAreSelectorRecords) {
    QueryStateStore store;
    const auto snapshot = store.apply("observer", page({{"region", "EU"}}));
    // A snapshot passes the selector check itself, so it can be used as a value inside another
    // query.
    EXPECT_NO_THROW(validate_selector(Value(snapshot)));
    EXPECT_EQ(snapshot->record_field("revision"), Value(1));
    EXPECT_EQ(applied_query_record(Value(snapshot)), snapshot->query());
    EXPECT_EQ(*snapshot->query_as<PageQuery>()->selector("region"), Value("EU"));
    // Asking for the wrong record type gives null and does not throw.
    EXPECT_EQ(snapshot->query_as<FieldQuery<0>>(), nullptr);
}

}  // namespace
}  // namespace lorvane::runtime
