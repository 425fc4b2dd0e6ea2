// Carrying a queued match over to an appended card universe, and the refusals
// of anything else.
#include "store/uploads/queued_match_migration.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cards/masks/copy_mask.h"
#include "cards/universe/universe_validation.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

std::vector<std::string> synthetic_ids(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back("CARD_" + std::to_string(i));
    return ids;
}

Value registry_of(const std::vector<std::string>& ids, bool with_card_id = true) {
    std::vector<Value> rows;
    for (std::size_t i = 0; i < ids.size(); ++i) rows.push_back(Value::list({Value(ids[i]), Value(i + 1)}));
    return Value::map({{"mask_bits", static_cast<std::int64_t>(ids.size() * 2)},
                       {"mapping_sha256", cards::collection_hash(ids)},
                       {"card_universe_version", 8},
                       {"patch_id", "patch-8"},
                       {"universe", Value::map({{"columns", Value::list({with_card_id ? "card_id" : "id", "dbf_id"})},
                                                {"cards", Value::list(rows)}})}});
}

Value record_of(const std::vector<std::string>& ids, std::vector<std::int64_t> bits) {
    const auto width = static_cast<std::int64_t>(ids.size() * 2);
    return Value::map({{"id", "m1"},
                       {"mask_bits", width},
                       {"mapping_sha256", cards::collection_hash(ids)},
                       {"card_universe_version", 7},
                       {"own_mask", cards::CopyMaskCodec(width).encode(bits)},
                       {"opponent_mask", cards::CopyMaskCodec(width).encode(std::vector<std::int64_t>{4})},
                       {"result", "WON"}});
}

TEST(QueuedMatchMigration, AppendedUniverseKeepsEveryBit) {
    const auto old_ids = synthetic_ids(1000);
    const auto new_ids = synthetic_ids(1010);
    const Value registry = registry_of(new_ids);
    const Value migrated = migrate_record(record_of(old_ids, {0, 1, 1998, 1999}), registry);
    const std::string own = migrated["own_mask"].as_string();
    EXPECT_EQ(own.size(), 506U);
    EXPECT_EQ(cards::CopyMaskCodec(2020).features(own), (std::vector<std::int64_t>{0, 1, 1998, 1999}));
    EXPECT_EQ(cards::CopyMaskCodec(2020).features(migrated["opponent_mask"].as_string()),
              (std::vector<std::int64_t>{4}));
    EXPECT_EQ(migrated["mask_bits"], Value(2020));
    EXPECT_EQ(migrated["card_universe_version"], Value(8));
    EXPECT_TRUE(migrated["card_universe_version"].is_int());
    EXPECT_EQ(migrated["mapping_sha256"], registry["mapping_sha256"]);
    EXPECT_EQ(migrated["mask_index"], registry["mapping_sha256"]);
    EXPECT_EQ(migrated["server_patch_id"], Value("patch-8"));
    EXPECT_EQ(migrated["result"], Value("WON"));
}

TEST(QueuedMatchMigration, Refusals) {
    const auto old_ids = synthetic_ids(1000);
    auto swapped = synthetic_ids(1010);
    std::swap(swapped[10], swapped[11]);
    const Value record = record_of(old_ids, {0});
    const std::string reset =
        "Queued match belongs to an incompatible card universe (new-year reset); keep it local instead of rewriting it";
    test::expect_error<ValueError>([&] { (void)migrate_record(record, registry_of(swapped)); }, reset);
    test::expect_error<ValueError>([&] { (void)migrate_record(record, registry_of(synthetic_ids(990))); }, reset);

    for (const char* side : {"record", "registry"}) {
        SCOPED_TRACE(side);
        MutableValue r = thaw(record);
        MutableValue g = thaw(registry_of(synthetic_ids(1010)));
        (std::string(side) == "record" ? r : g)["mask_bits"] = 0;
        test::expect_error<ValueError>([&] { (void)migrate_record(freeze(r), freeze(g)); },
                                       "Missing card-universe width for stale queued match");
    }
}

TEST(QueuedMatchMigration, WithoutCardIdColumnOnlyTheSameMappingMigrates) {
    const auto ids = synthetic_ids(1000);
    const Value record = record_of(ids, {0, 2});
    const Value same = migrate_record(record, registry_of(ids, false));
    EXPECT_EQ(same["own_mask"], record["own_mask"]);
    EXPECT_EQ(same["card_universe_version"], Value(8));
    EXPECT_TRUE(universe_ids(registry_of(synthetic_ids(1010), false)).empty());
    test::expect_error<ValueError>(
        [&] { (void)migrate_record(record, registry_of(synthetic_ids(1010), false)); },
        "Queued match belongs to an incompatible card universe (new-year reset); keep it local instead of rewriting it");
}

TEST(QueuedMatchMigration, WidenHexMask) {
    EXPECT_EQ(widen_hex_mask("0300", 12, 20), "030000");
    test::expect_error<ValueError>([] { (void)widen_hex_mask("0300", 12, 10); },
                                   "New card universe is narrower than the queued match universe");
    test::expect_error<ValueError>([] { (void)widen_hex_mask("0200", 12, 20); },
                                   "Invalid 10 pair: second copy requires first copy");
}

}  // namespace
}  // namespace lorvane::store
