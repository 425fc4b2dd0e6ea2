// Carrying a queued match over to an appended card universe, and the refusals
// of anything else.
#include "store/uploads/queued_match_migration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cards/masks/copy_mask.h"
#include "cards/universe/universe_validation.h"
#include "account/published/card_collection_sync.h"
#include "cards/universe/universe_validation.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"

namespace lorvane::store {
namespace {

// Ids depend only on the index, so synthetic_ids(1010) starts with exactly the list of
// synthetic_ids(1000). That makes the longer list an appended universe of the shorter one.
std::vector<std::string> synthetic_ids(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back("CARD_" + std::to_string(i));
    return ids;
}

// Builds the target side of a migration. The width is two bits a card, so 1010 ids give 2020, and
// the hash comes from the same function as in record_of, so equal lists give equal hashes. With
// with_card_id false only the column title changes to "id"; the rows stay the same, but
// universe_ids then finds no ids.
Value queued_match_migration_registry_of(const std::vector<std::string>& ids, bool with_card_id = true) {
    std::vector<Value> rows;
    for (std::size_t i = 0; i < ids.size(); ++i) rows.push_back(Value::list({Value(ids[i]), Value(i + 1)}));
    return Value::map({{"mask_bits", static_cast<std::int64_t>(ids.size() * 2)},
                       {"mapping_sha256", cards::collection_hash(ids)},
                       {"card_universe_version", 8},
                       {"patch_id", "patch-8"},
                       {"universe", Value::map({{"columns", Value::list({with_card_id ? "card_id" : "id", "dbf_id"})},
                                                {"cards", Value::list(rows)}})}});
}

// Builds the queued side, with the old width and hash and version 7 against the registry's 8. Card
// i owns bit 2 * i for its first copy and 2 * i + 1 for its second, so the fixed opponent bit 4 is
// the first copy of card 2.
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
    const Value registry = queued_match_migration_registry_of(new_ids);
    // Both copies of card 0 (bits 0 and 1) and of the last old card, 999 (bits 1998 and 1999),
    // cover the two ends of the old mask, where a shift or a lost byte would show.
    const Value migrated = migrate_record(record_of(old_ids, {0, 1, 1998, 1999}), registry);
    const std::string own = migrated["own_mask"].as_string();
    // 2020 bits take 252.5 bytes, rounded up to 253, at two hex digits a byte. The old mask of
    // 2000 bits had 500 digits.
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
    // The length stays 1010, but two old cards change places, so bits 20 to 23 would name the
    // wrong cards. The 990 ids further down fail for another reason, being fewer than the record's
    // 1000, yet give the same message.
    std::swap(swapped[10], swapped[11]);
    const Value record = record_of(old_ids, {0});
    const std::string reset =
        "Queued match belongs to an incompatible card universe (new-year reset); keep it local instead of rewriting it";
    test::expect_error<ValueError>([&] { (void)migrate_record(record, queued_match_migration_registry_of(swapped)); }, reset);
    test::expect_error<ValueError>([&] { (void)migrate_record(record, queued_match_migration_registry_of(synthetic_ids(990))); }, reset);

    for (const char* side : {"record", "registry"}) {
        SCOPED_TRACE(side);
        // Both sides are thawed anew in each round and only the one under test gets a width of 0,
        // so either missing width alone must be enough for the refusal.
        MutableValue r = thaw(record);
        MutableValue g = thaw(queued_match_migration_registry_of(synthetic_ids(1010)));
        (std::string(side) == "record" ? r : g)["mask_bits"] = 0;
        test::expect_error<ValueError>([&] { (void)migrate_record(freeze(r), freeze(g)); },
                                       "Missing card-universe width for stale queued match");
    }
}

TEST(QueuedMatchMigration, WithoutCardIdColumnOnlyTheSameMappingMigrates) {
    const auto ids = synthetic_ids(1000);
    const Value record = record_of(ids, {0, 2});
    // Record and registry share one hash here, so the mask carries over unchanged although there
    // are no ids to compare.
    const Value same = migrate_record(record, queued_match_migration_registry_of(ids, false));
    EXPECT_EQ(same["own_mask"], record["own_mask"]);
    EXPECT_EQ(same["card_universe_version"], Value(8));
    // With a different hash, only the ids could prove that the old list is the start of the new
    // one. This registry yields none, so even a list that was merely appended to is refused.
    EXPECT_TRUE(universe_ids(queued_match_migration_registry_of(synthetic_ids(1010), false)).empty());
    test::expect_error<ValueError>(
        [&] { (void)migrate_record(record, queued_match_migration_registry_of(synthetic_ids(1010), false)); },
        "Queued match belongs to an incompatible card universe (new-year reset); keep it local instead of rewriting it");
}

TEST(QueuedMatchMigration, WidenHexMask) {
    // 0x03 sets bits 0 and 1, both copies of card 0. Widths of 12 and 20 bits take 2 and 3 bytes,
    // so widening adds one zero byte at the end.
    EXPECT_EQ(widen_hex_mask("0300", 12, 20), "030000");
    test::expect_error<ValueError>([] { (void)widen_hex_mask("0300", 12, 10); },
                                   "New card universe is narrower than the queued match universe");
    // 0x02 sets bit 1 without bit 0, so the old mask is checked and not just padded.
    test::expect_error<ValueError>([] { (void)widen_hex_mask("0200", 12, 20); },
                                   "Invalid 10 pair: second copy requires first copy");
}

}  // namespace
}  // namespace lorvane::store

namespace lorvane::store {
namespace {

Value published_registry(const std::vector<std::string>& ids) {
    const test::PublishedRuntime runtime(7, "u-7", "1", ids);
    const Value latest = Value::map({{"ok", true},
                                     {"active_universe", runtime.active_universe()},
                                     {"active_patch", runtime.active_patch()},
                                     {"collection", runtime.collection()}});
    return account::build_card_registry(cards::validate_patch_collection(latest), Value(), Value::map({}));
}

// Keeps the order in which collectible_cards yields the cards, since a card's place in the list
// decides its two mask bits.
std::vector<std::string> listed_ids(const char* folder) {
    std::vector<std::string> ids;
    for (const auto& card : test::collectible_cards(test::shared_fixture(std::string("cards/") + folder +
                                                                         "/cards.collectible.json"))) {
        ids.push_back(card.card_id);
    }
    return ids;
}

Value queued_at(const Value& registry, const std::vector<std::int64_t>& bits) {
    const std::int64_t width = registry["mask_bits"].as_int();
    return Value::map({{"id", "m1"},
                       {"mask_bits", width},
                       {"mapping_sha256", registry["mapping_sha256"]},
                       {"card_universe_version", 7},
                       {"own_mask", cards::CopyMaskCodec(width).encode(bits)},
                       {"opponent_mask", ""}});
}

TEST(QueuedMatchMigration, RealYearResetIsRefused) {
    const Value old_registry = published_registry(listed_ids("2026-01"));
    const Value new_registry = published_registry(listed_ids("build-240397"));
    test::expect_error<ValueError>(
        [&] { (void)migrate_record(queued_at(old_registry, {0, 2, 3}), new_registry); },
        "Queued match belongs to an incompatible card universe (new-year reset); keep it local instead of rewriting it");
}

TEST(QueuedMatchMigration, RealListWithNewCardsAppendedKeepsEveryBit) {
    std::vector<std::string> old_ids = listed_ids("2026-01");
    // Erased before known is built, so if the newer list holds this id, it counts as new and goes
    // to the end instead of its old place.
    std::erase(old_ids, "CORE_CS2_073");
    const std::set<std::string> known(old_ids.begin(), old_ids.end());
    std::vector<std::string> grown = old_ids;
    for (const std::string& id : listed_ids("build-240397")) {
        if (!known.contains(id)) grown.push_back(id);
    }
    // 298 cards at two bits each add 596 bits, or 74.5 bytes, which is why the mask grows from
    // 1900 to 1975 bytes below.
    ASSERT_EQ(grown.size(), old_ids.size() + 298);
    const Value old_registry = published_registry(old_ids);
    const std::int64_t width = old_registry["mask_bits"].as_int();
    std::vector<std::int64_t> bits;
    // Marks the first copy of every seventh card, then both copies of the last old card, right
    // where the appended ones begin. The list must stay ascending, as the decoded features are
    // compared with it in order.
    for (std::int64_t card = 0; card < width / 2; card += 7) bits.push_back(2 * card);
    bits.push_back(width - 2);
    bits.push_back(width - 1);
    const Value record = queued_at(old_registry, bits);
    ASSERT_EQ(record["own_mask"].as_string().size(), 2U * 1900);

    const Value target = published_registry(grown);
    const Value migrated = migrate_record(record, target);
    EXPECT_EQ(migrated["own_mask"].as_string().size(), 2U * 1975);
    EXPECT_EQ(cards::CopyMaskCodec(target["mask_bits"]).features(migrated["own_mask"].as_string()), bits);
    EXPECT_EQ(migrated["opponent_mask"], Value(""));
    EXPECT_EQ(migrated["mapping_sha256"], target["mapping_sha256"]);
    EXPECT_EQ(migrated["server_patch_id"], target["patch_id"]);
}

}  // namespace
}  // namespace lorvane::store
