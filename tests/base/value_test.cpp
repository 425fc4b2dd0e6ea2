/*
 * Pins the behaviour of the immutable Value, its editable counterpart MutableValue and the
 * selector check built on them. Data goes from MutableValue to Value through freeze and back
 * through thaw, and the tests watch both content and sharing along the way. Maps are compared with
 * independently built references at many sizes, because their lookup changes with size. Joined
 * texts and hashes are held to one rule: how a value was made must not show in how it compares.
 * The selector tests use small Object subclasses to stand for records, cycles and objects without
 * fields.
 */
#include "base/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/selectors.h"

namespace lorvane {
namespace {

// An immutable record with two selector fields, optionally holding another value.
class Record final : public Object {
public:
    Record(Value a, Value b) : a_(std::move(a)), b_(std::move(b)) {}
    std::string_view type_name() const noexcept override { return "Record"; }
    // The fields are handed out as values, which lets validate_selector look inside a record, as
    // the nested and cyclic cases below need.
    std::optional<std::vector<Value>> record_fields() const override { return std::vector<Value>{a_, b_}; }

private:
    Value a_;
    Value b_;
};

// A record whose field is filled in after construction, so it can refer to itself.
class SelfRecord final : public Object {
public:
    std::optional<std::vector<Value>> record_fields() const override { return std::vector<Value>{field}; }
    // A record stored in its own field owns itself, so its reference count cannot reach zero until
    // the field is overwritten.
    mutable Value field;
};

// Overrides nothing, so it reports no record fields. It serves as an object that is compared by
// identity and refused as a selector.
class Opaque final : public Object {};

TEST(Value, FreezeSharesFrozenBranches) {
    const Value inner = Value::map({{"x", 1}});
    MutableValue tree = MutableValue::map();
    tree["inner"] = inner;
    tree["list"] = MutableValue::list({1, 2});
    const Value frozen = freeze(tree);
    // The frozen map placed in the editable tree must come out as the same value and not as a
    // rebuilt copy.
    EXPECT_TRUE(frozen["inner"].same(inner));
    EXPECT_TRUE(freeze(frozen).same(frozen));
    const Value copy = frozen;  // copying shares
    EXPECT_TRUE(copy.same(frozen));
}

TEST(Value, FreezeKeepsSequencesAndSets) {
    MutableValue tuple = MutableValue::tuple({MutableValue::list({1}), MutableValue::list({2})});
    const Value frozen = freeze(tuple);
    ASSERT_TRUE(frozen.is_tuple());
    EXPECT_TRUE(frozen.at(0).is_list());
    // Members are unique by content: of the three tuples given, the two holding 1 and 2 become
    // one, which leaves two.
    const Value set = Value::set({Value::tuple({1, 2}), Value::tuple({1, 2}), Value::tuple({3})});
    EXPECT_EQ(set.size(), 2u);
    // A set needs hashable members, and a list is not hashable.
    EXPECT_THROW((void)Value::set({Value::list({1})}), TypeError);
}

TEST(Value, EqualityByContent) {
    struct Case {
        const char* name;
        Value a;
        Value b;
        bool equal;
    };
    // Integers and doubles compare by exact numeric value, while bool is kept apart from both. The
    // large pair is 2^53 + 1 against 2^53: converting the integer to double would round it down to
    // 2^53 and wrongly call them equal.
    const Case cases[] = {
        {"map ignores key order", Value::map({{"a", 1}, {"b", 2}}), Value::map({{"b", 2}, {"a", 1}}), true},
        {"int equals double", Value(1), Value(1.0), true},
        {"int and fraction", Value(1), Value(1.5), false},
        {"bool is no number", Value(true), Value(1), false},
        {"false is no zero", Value(false), Value(0.0), false},
        {"list is no tuple", Value::list({1, 2}), Value::tuple({1, 2}), false},
        {"nested", Value::list({Value::map({{"a", 1.0}})}), Value::list({Value::map({{"a", 1}})}), true},
        {"sets", Value::set({1, 2}), Value::set({2, 1.0}), true},
        {"large int beyond double precision", Value(9007199254740993LL), Value(9007199254740992.0), false},
        {"null", Value(), Value(nullptr), true},
        {"text", Value("a"), Value(std::string("a")), true},
        {"objects by identity", Value(std::make_shared<Opaque>()), Value(std::make_shared<Opaque>()), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Both directions are checked because the two sides may hold different kinds, such as int
        // and double, and equality has to be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}

// Each size is at least 6, so k5 already exists when it is added again. A map of size 6 is given 7
// entries and must keep 6, with k5 still at position 5 and holding 500.
TEST(Value, LargeMapsKeepOrderAndLookups) {
    // Sizes on both sides of where maps start to keep a lookup index, with
    // and without spare room in the given vector.
    for (const int size : {6, 8, 9, 12, 16, 17, 24, 100}) {
        for (const bool spare : {false, true}) {
            std::vector<Value::Entry> entries;
            if (spare) entries.reserve(static_cast<std::size_t>(size) * 2);
            for (int i = 0; i < size; ++i) entries.emplace_back("k" + std::to_string(i), i);
            entries.emplace_back("k5", 500);  // a repeated key keeps its place, takes the later value
            const Value map = Value::map(std::move(entries));
            const std::string what = std::to_string(size) + (spare ? " with room" : "");
            EXPECT_EQ(map.size(), static_cast<std::size_t>(size)) << what;
            EXPECT_EQ(map["k5"], Value(500)) << what;
            EXPECT_EQ(map.as_map().entries()[5].first, "k5") << what;
            const std::string last = "k" + std::to_string(size - 1);
            EXPECT_EQ(map.as_map().entries()[static_cast<std::size_t>(size - 1)].first, last) << what;
            for (int i = 0; i < size; ++i) {
                EXPECT_EQ(map["k" + std::to_string(i)], Value(i == 5 ? 500 : i)) << what << " k" << i;
            }
            EXPECT_EQ(map.find("absent"), nullptr) << what;
            // The text k is a prefix of every key here, so a lookup that compared only the probe's
            // length would find something.
            EXPECT_EQ(map.find("k"), nullptr) << what;
            // An absent key has three outcomes: find gives a null pointer, the subscript gives a
            // null value, and at throws MissingKeyError.
            EXPECT_TRUE(map["absent"].is_null()) << what;
            EXPECT_THROW((void)map.as_map().at("absent"), MissingKeyError) << what;
        }
    }
}

TEST(Value, IndexedMapsAgreeWithAReferenceAtEverySlotWidth) {
    // Sizes around the index's table and slot-width changes; keys of every
    // length (the empty key, shared prefixes, embedded zero bytes), about one
    // in eight repeated.
    std::uint64_t state = 97;
    // A linear congruential generator with a fixed start, so a failing size can be run again with
    // the same sequence. The unsigned product wraps by design, and the shift drops the low bits,
    // which repeat with short periods in such a generator. The argument n must not be zero.
    const auto next = [&state](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    for (const std::size_t size : {17u, 31u, 33u, 64u, 200u, 254u, 255u, 256u, 1000u, 65534u, 65535u, 70000u}) {
        std::vector<Value::Entry> entries;
        std::vector<std::string> order;
        std::map<std::string, std::int64_t> expected;
        for (std::size_t i = 0; i < size; ++i) {
            std::string key;
            // The test for i > 0 comes first because order is still empty on the first pass, and
            // next(0) would divide by zero.
            if (i > 0 && next(8) == 0) {
                key = order[next(order.size())];
            } else {
                key = "k" + std::to_string(i);
                // About one new key in three gets a tail of 0 to 39 equal letters, which varies
                // the length while the start stays similar to that of other keys.
                key.append(next(3) == 0 ? std::string(next(40), static_cast<char>('a' + next(26))) : std::string());
                if (next(16) == 0) key.push_back('\0');
                if (i == 3) key.clear();
            }
            const auto value = static_cast<std::int64_t>(i);
            // The reference keeps two facts apart: order records where a key first appeared, and
            // expected holds the value given last. That is the rule Value::map has to follow for
            // repeated keys.
            if (expected.emplace(key, value).second) {
                order.push_back(key);
            } else {
                expected[key] = value;
            }
            entries.emplace_back(key, value);
        }
        const Value map = Value::map(std::move(entries));
        const std::string what = std::to_string(size);
        // Stops here on a wrong size, because the loop below indexes the entries by the positions
        // of order.
        ASSERT_EQ(map.size(), order.size()) << what;
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(map.as_map().entries()[i].first, order[i]) << what;
            ASSERT_EQ(map[order[i]], Value(expected[order[i]])) << what << " " << i;
        }
        // The length 3 keeps the zero byte in the second-last group of probes' k1 text, which a
        // plain C string would lose. Some probes are near misses of real keys, others have a
        // length or first character no key has.
        for (const std::string& absent : {std::string("k"), std::string("absent"), std::string("k1\0", 3),
                                          std::string(300, 'x'), std::to_string(size) + "k"}) {
            // The generator may have made one of these probes, for example k1 followed by a zero
            // byte, so only those truly missing from the reference are expected to be absent.
            if (expected.count(absent) == 0) {
                EXPECT_EQ(map.find(absent), nullptr) << what << " " << absent;
            }
        }
    }
}
TEST(Value, KeysOfEveryLengthDifferAtEveryByte) {
    // Keys of 0 to 40 bytes in a small map and in an indexed one; a probe
    // that differs from a key in one byte only (at any position) is absent.
    for (const std::size_t members : {3u, 20u}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::vector<Value::Entry> entries;
            const std::string key(length, 'q');
            entries.emplace_back(key, 1);
            // The filler keys start with o, so none can equal the key or a probe, which consist of
            // q and r only.
            for (std::size_t i = 1; i < members; ++i) entries.emplace_back("other-" + std::to_string(i), 0);
            const Value map = Value::map(std::move(entries));
            const std::string what = std::to_string(members) + " members, length " + std::to_string(length);
            // Has to stop the test on failure, because the next line dereferences the pointer.
            ASSERT_NE(map.find(key), nullptr) << what;
            EXPECT_EQ(*map.find(key), Value(1)) << what;
            for (std::size_t at = 0; at < length; ++at) {
                std::string probe = key;
                probe[at] = 'r';
                EXPECT_EQ(map.find(probe), nullptr) << what << ", byte " << at;
            }
            // Adds a length-only difference: the key is a complete prefix of this probe.
            EXPECT_EQ(map.find(key + "q"), nullptr) << what;
        }
    }
}

TEST(Value, MapsLikeAShapeAreTheMapsOfTheirOwnEntries) {
    // Rows built like a shape share its index only when their keys are the
    // shape's in order; every other row must still read as its own entries.
    const auto keys = [](std::size_t count) {
        std::vector<std::string> out;
        // The suffix has 0, 9 or 18 letters in turn, so neighbouring keys differ in length:
        // member_3 has none, member_4 has nine and member_5 has eighteen.
        for (std::size_t i = 0; i < count; ++i) out.push_back("member_" + std::to_string(i) + std::string(i % 3 * 9, 'x'));
        return out;
    };
    const auto entries_of = [](const std::vector<std::string>& names, std::int64_t base) {
        std::vector<Value::Entry> entries;
        // Values count up from base. Shapes use 0 and rows use 100, so a value taken from the
        // shape by mistake shows: member_3 is 3 in the shape and 103 in the row.
        for (std::size_t i = 0; i < names.size(); ++i) entries.emplace_back(names[i], base + static_cast<std::int64_t>(i));
        return entries;
    };
    const std::vector<std::string> shape_keys = keys(24);
    struct Case {
        const char* name;
        std::vector<std::string> keys;
    };
    std::vector<Case> cases;
    cases.push_back({"the shape's keys", shape_keys});
    auto last_differs = shape_keys;
    last_differs.back() = "member_23xxxxxxxxy";  // same length, last byte differs
    cases.push_back({"last key differs", last_differs});
    auto longer = shape_keys;
    longer[7] += "z";
    cases.push_back({"one key longer", longer});
    auto swapped = shape_keys;
    std::swap(swapped[0], swapped[23]);
    cases.push_back({"two keys swapped", swapped});
    auto repeated = shape_keys;
    // Leaves 24 entries but 23 distinct keys. The key of position 2 keeps its place and takes the
    // later value, 120 instead of 102.
    repeated[20] = repeated[2];
    cases.push_back({"a repeated key", repeated});
    cases.push_back({"one fewer", keys(23)});
    cases.push_back({"one more", keys(25)});
    cases.push_back({"small", keys(5)});

    std::vector<Value> built;
    {
        // The shape goes away before the maps that share its index are read.
        const Value shape = Value::map(entries_of(shape_keys, 0));
        // The rows are built in the order of cases, since the loop below pairs both vectors by
        // position.
        for (const Case& c : cases) built.push_back(Value::map_like(shape, entries_of(c.keys, 100)));
        built.push_back(Value::map_like(Value::map(entries_of(keys(5), 0)), entries_of(shape_keys, 100)));
        // A shape that is no map is accepted and must simply have no effect on the result.
        built.push_back(Value::map_like(Value("not a map"), entries_of(shape_keys, 100)));
    }
    // These two names belong to the two rows added last, which use shapes of their own. They are
    // appended after the loop so that it does not build them from the common shape.
    cases.push_back({"small shape", shape_keys});
    cases.push_back({"shape no map", shape_keys});
    ASSERT_EQ(built.size(), cases.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // The reference is made by plain Value::map from the same entries, so it owes nothing to a
        // shape.
        const Value expected = Value::map(entries_of(cases[c].keys, 100));
        const Value& map = built[c];
        const char* what = cases[c].name;
        ASSERT_EQ(map.size(), expected.size()) << what;
        EXPECT_EQ(map, expected) << what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [key, value] = expected.as_map().entries()[i];
            EXPECT_EQ(map.as_map().entries()[i].first, key) << what << " " << i;
            ASSERT_NE(map.find(key), nullptr) << what << " " << key;
            EXPECT_EQ(*map.find(key), value) << what << " " << key;
        }
        // Asks for the shape's keys even in rows that lack some of them. An index shared wrongly
        // would find a key that the row does not have, such as the last one in the row with one
        // fewer.
        for (const std::string& name : shape_keys) {
            EXPECT_EQ(map.find(name) == nullptr, expected.find(name) == nullptr) << what << " " << name;
        }
        EXPECT_EQ(map.find("member_"), nullptr) << what;
    }
}

TEST(Value, JoinedTextsAreThePlainTextsOfTheirCharacters) {
    const std::string mask(3000, 'Q');
    const Value head("orsendi:7:" + mask + ":");
    struct JoinedCase {
        Value joined;
        std::string text;
    };
    // The cases cover empty parts, a head that is no string and counts as empty text, a join of a
    // join, and a two-byte UTF-8 character split between head and tail. The joined bytes alone
    // decide the value.
    const std::vector<JoinedCase> cases = {
        {Value::joined(head, "1776945600"), "orsendi:7:" + mask + ":1776945600"},
        {Value::joined(head, ""), "orsendi:7:" + mask + ":"},
        {Value::joined(Value(""), "tail"), "tail"},
        {Value::joined(Value(""), ""), ""},
        {Value::joined(Value(5), "x"), "x"},
        {Value::joined(Value::joined(Value("a"), "b"), "c"), "abc"},
        {Value::joined(Value("Ä"), "\xC3\x84\n"), "Ä\xC3\x84\n"},
        {Value::joined(Value("\xC3"), "\x84"), "Ä"},
    };
    for (const JoinedCase& c : cases) {
        const Value plain(c.text);
        // The parts are views, and the joined value they look into outlives them here. Only their
        // concatenation is checked, so where the text is divided is left open.
        const auto [first, second] = c.joined.text_parts();
        EXPECT_EQ(std::string(first) + std::string(second), c.text);
        EXPECT_TRUE(c.joined.is_string());
        // Compared and written before it is made whole, then after.
        EXPECT_EQ(c.joined, plain) << c.text.substr(0, 20);
        EXPECT_EQ(plain, c.joined);
        EXPECT_TRUE(c.joined.same(plain));
        EXPECT_EQ(write_json(Value::list({c.joined})), write_json(Value::list({plain})));
        EXPECT_EQ(c.joined.hash(), plain.hash());
        EXPECT_EQ(c.joined.as_string(), c.text);
        // Two calls must give the same address: the whole text is kept with the value and not
        // built anew for each call.
        EXPECT_EQ(&c.joined.as_string(), &c.joined.as_string());
        EXPECT_EQ(c.joined, plain);
        EXPECT_EQ(Value::map({{"id", c.joined}}), Value::map({{"id", plain}}));
    }
    // Texts of other characters differ wherever they differ: in the head, at
    // the join, in the tail, or by length.
    const Value joined = Value::joined(head, "17");
    for (const std::string& other : {"orsendi:8:" + mask + ":17", "orsendi:7:" + mask + "-17",
                                     "orsendi:7:" + mask + ":18", "orsendi:7:" + mask + ":1",
                                     "orsendi:7:" + mask + ":170"}) {
        EXPECT_NE(joined, Value(other));
        // Divides the other text after its fifth byte, so two joined values with different
        // dividing points are compared, one cut inside orsendi and one before 17.
        EXPECT_NE(Value::joined(Value(other.substr(0, 5)), other.substr(5)), joined);
    }
    // Moves one colon from the head to the tail. The characters are the same, so the values must
    // be equal.
    EXPECT_EQ(Value::joined(Value("orsendi:7:" + mask), ":17"), joined);
    EXPECT_THROW((void)Value(1).text_parts(), TypeError);
    EXPECT_EQ(Value("plain").text_parts().second, "");
}

TEST(Value, AJoinedTextIsMadeWholeOnceAcrossThreads) {
    for (int round = 0; round < 20; ++round) {
        // Each round needs a new value, because a joined text that has been made whole can no
        // longer show a race.
        const Value joined = Value::joined(Value(std::string(4096, 'm')), std::to_string(round));
        std::vector<const std::string*> seen(4, nullptr);
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // Each thread writes only its own slot of a vector that does not grow, so the slots
            // need no lock. The index is captured by value because the loop goes on changing it.
            readers.emplace_back([&joined, &seen, i] { seen[i] = &joined.as_string(); });
        }
        for (std::thread& reader : readers) reader.join();
        for (const std::string* text : seen) {
            // Equal addresses show that all four readers got one stored text, even if several
            // asked for it at the same moment.
            EXPECT_EQ(text, seen.front());
            EXPECT_EQ(*text, std::string(4096, 'm') + std::to_string(round));
        }
    }
}

// Values that compare equal must hash alike, or sets would keep both 1 and 1.0. The rule has to
// hold inside tuples too.
TEST(Value, HashFollowsEquality) {
    EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
    EXPECT_EQ(Value::tuple({1, "a"}).hash(), Value::tuple({1.0, "a"}).hash());
    EXPECT_TRUE(Value::tuple({1, "x"}).hashable());
    // A tuple is only as hashable as its members, so the one holding a list is refused along with
    // maps, lists and sets.
    for (const Value& unhashable : {Value::map({}), Value::list({}), Value::set({}), Value::tuple({Value::list({})})}) {
        EXPECT_FALSE(unhashable.hashable());
        EXPECT_THROW((void)unhashable.hash(), TypeError);
    }
}

TEST(Value, ThawGivesAPrivateCopy) {
    const Value frozen = Value::map({{"a", Value::list({1, 2})}, {"s", Value::set({1})}});
    MutableValue copy = thaw(frozen);
    EXPECT_EQ(freeze(copy), frozen);
    copy["a"].push_back(3);
    copy["b"] = "new";
    // Compared with a freshly built value, since the edits to the copy must not reach the frozen
    // original through a shared list.
    EXPECT_EQ(frozen, Value::map({{"a", Value::list({1, 2})}, {"s", Value::set({1})}}));
    EXPECT_EQ(freeze(copy)["a"].size(), 3u);
    EXPECT_TRUE(copy["s"].is_leaf());  // sets stay shared leaves
    EXPECT_TRUE(copy["s"].leaf().same(frozen["s"]));
}

TEST(Value, TypedReadsRefuseOtherKinds) {
    EXPECT_THROW((void)Value("1").as_int(), TypeError);
    EXPECT_THROW((void)Value(1).as_string(), TypeError);
    EXPECT_THROW((void)Value(true).as_double(), TypeError);
    EXPECT_THROW((void)Value::list({1}).at(1), MissingKeyError);
    EXPECT_EQ(Value(3).as_double(), 3.0);
    // 2^64 - 1 does not fit a signed 64-bit integer. It is refused on construction instead of
    // wrapping to -1.
    EXPECT_THROW((void)Value(std::numeric_limits<std::uint64_t>::max()), ValueError);
}

TEST(Value, HeldObjectsAreShared) {
    auto held = std::make_shared<const std::string>("payload");
    const Value v = Value::of(held);
    EXPECT_EQ(v.object_as<std::string>(), held);
    // Asking for a type other than the held one gives null and does not throw.
    EXPECT_EQ(v.object_as<int>(), nullptr);
    EXPECT_EQ(v, Value::of(held));
    // Held objects compare by identity, so equal text in a second object makes a different value.
    EXPECT_NE(v, Value::of(std::make_shared<const std::string>("payload")));
}

TEST(Selectors, AcceptsImmutableSelectors) {
    // A record within a record, with a null field at the inner level, so the check has to descend
    // more than one step.
    const Value nested = Value(std::make_shared<Record>(Value("EU"), Value(std::make_shared<Record>(Value(3), Value()))));
    for (const Value& v : {Value(), Value(true), Value(3), Value("EU"), Value(2.5),
                           Value::tuple({Value(), true, 3, "EU", 2.5}), nested}) {
        EXPECT_NO_THROW(validate_selector(v)) << v.kind_name();
    }
}

TEST(Selectors, RefusesOthers) {
    // The bad number sits inside a tuple, which shows that the check reaches nested members. NaN
    // and infinity share one error text.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            validate_selector(Value::tuple({1, bad}));
            FAIL();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Query numbers must be finite");
        }
    }
    // The set is refused although its content is fixed and its member is a number, and the tuple
    // is refused because of the list inside it.
    for (const Value& v : {Value::map({}), Value::list({}), Value::set({1}), Value::tuple({Value::list({})}),
                           Value(std::make_shared<Opaque>())}) {
        try {
            validate_selector(v);
            FAIL() << v.kind_name();
        } catch (const TypeError& e) {
            EXPECT_EQ(e.what(), IMMUTABLE_SELECTORS_ONLY);
        }
    }
}

TEST(Selectors, CyclesByIdentityAlongThePath) {
    auto self = std::make_shared<SelfRecord>();
    // The cast to const Object makes the Value hold the record as an object, which is how it comes
    // to contain itself.
    self->field = Value(std::static_pointer_cast<const Object>(self));
    try {
        validate_selector(Value(std::static_pointer_cast<const Object>(self)));
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_EQ(e.what(), CYCLIC_QUERY);
    }
    self->field = Value();  // break the cycle so the record is freed
    // The same record in two sibling places is no cycle.
    const Value shared = Value(std::make_shared<Record>(Value(1), Value(2)));
    // Only records on the current path count as a cycle. A check that remembered every record it
    // had met would refuse this tuple at its second member.
    EXPECT_NO_THROW(validate_selector(Value::tuple({shared, shared})));
}

}  // namespace
}  // namespace lorvane
