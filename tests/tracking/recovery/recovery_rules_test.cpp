// The shared recovery rules: time reading, registry scopes, the cutoff and
// the duplicate matcher.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "contract/timestamps.h"
#include "tracking/recovery/recovery_report.h"
#include "tracking/recovery/recovery_rules.h"

namespace lorvane::tracking {
namespace {

// Checks the rules that decide whether a game may be recovered, with plain values and no store.
// Timestamps are the base: the cutoff and the duplicate matcher both compare instants, so a text
// that names no instant must not take part. The other tests cover the start of the local day, the
// scope that identifies a registry, the fields a healed row keeps and when a report counts as a
// change. Most expected times are written as offsets from this constant.
constexpr double T = 1717236000;  // 2024-06-01T10:00:00Z

TEST(RecoveryRules, TimestampsNeedAnOffset) {
    // The first two texts are one instant, as 12:00 at +02:00 is 10:00 UTC. Without an offset the
    // instant is unknown, so there is no result. Numbers are refused too, even 1717236000, which
    // equals the expected time: only text is read.
    const std::vector<std::pair<Value, std::optional<double>>> cases{
        {Value("2024-06-01T10:00:00Z"), T},
        {Value("2024-06-01T12:00:00+02:00"), T},
        {Value("2024-06-01T10:00:00.5+00:00"), T + 0.5},
        {Value("2024-06-01T10:00:00"), std::nullopt},
        {Value(""), std::nullopt},
        {Value(static_cast<std::int64_t>(1717236000)), std::nullopt},
        {Value(1717236000.0), std::nullopt},
        {Value(true), std::nullopt},
        {Value(), std::nullopt},
        {Value("garbage"), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(recovery_timestamp(value), expected) << value.kind_name();
    }
}

// Source and import provider mark the record as an import. Only such records are matched by time
// and move the cutoff.
Value recovery_rules_imported(const std::string& id, const std::string& played, const std::string& own_class = "WARRIOR",
               const std::string& result = "WON") {
    return Value::map({{"id", Value(id)},
                       {"source", Value("hdt")},
                       {"import_provider", Value("hdt")},
                       {"played_at_utc", Value(played)},
                       {"own_class", Value(own_class)},
                       {"result", Value(result)}});
}

// Has no source or provider. It serves as the candidate for the matcher and as a local record that
// the cutoff must ignore.
Value row(const std::string& id, const std::string& played, const std::string& own_class = "WARRIOR",
          const std::string& result = "WON") {
    return Value::map({{"id", Value(id)},
                       {"played_at_utc", Value(played)},
                       {"own_class", Value(own_class)},
                       {"result", Value(result)}});
}

// Two ways to match: the id of a stored row, whatever the time says, or an import with the same
// class and result at most 2 s away in either direction.
TEST(RecoveryRules, MatcherFindsStoredIdsAndImportsWithinTwoSeconds) {
    const std::vector<Value> records{
        recovery_rules_imported("imp-1", "2024-06-01T10:00:00Z"),
        recovery_rules_imported("imp-2", "2024-06-01T11:00:00+00:00", "MAGE", "LOST"),
        Value::map({{"id", Value("local-1")}, {"source", Value("mask-v2")}}),
        Value::map({{"id", Value("err-1")}, {"source", Value("capture-error")}}),
        Value::map({{"id", Value("gone-1")}, {"source", Value("mask-v2")}, {"deleted", Value(true)}}),
    };
    const RecoveryDuplicateMatcher matcher(records);
    // Against the import at 10:00:00, 10:00:02 matches and 10:00:02.5 does not. The text without
    // an offset has no instant and cannot match. A deleted row still blocks its id, so a removed
    // game does not come back, while a capture-error row does not, which leaves it open to
    // healing.
    const std::vector<std::pair<Value, bool>> cases{
        {row("new", "2024-06-01T10:00:02Z"), true},
        {row("new", "2024-06-01T09:59:58Z"), true},
        {row("new", "2024-06-01T10:00:02.5Z"), false},
        {row("new", "2024-06-01T09:59:57.5Z"), false},
        {row("new", "2024-06-01T10:00:01Z", "MAGE"), false},
        {row("new", "2024-06-01T10:00:01Z", "WARRIOR", "LOST"), false},
        {row("new", "2024-06-01T11:00:01+00:00", "MAGE", "LOST"), true},
        {row("new", "2024-06-01T10:00:01"), false},
        {row("local-1", "garbage"), true},
        {row("gone-1", ""), true},
        {row("err-1", "2024-06-01T18:00:00Z"), false},
        {row("imp-1", ""), true},
    };
    for (const auto& [candidate, expected] : cases) {
        EXPECT_EQ(matcher.matches(candidate), expected)
            << candidate["id"].as_string() << " " << candidate["played_at_utc"].as_string();
    }
}

TEST(RecoveryRules, CutoffIsTheLatestOfMinimumDeletionAndImports) {
    // The local row is ten hours later than the import; if it counted, the first result would be T
    // + 36000 and not T.
    const std::vector<Value> records{recovery_rules_imported("imp-1", "2024-06-01T10:00:00Z"),
                                     row("local", "2024-06-01T20:00:00Z")};
    EXPECT_EQ(recovery_cutoff(records, Value(), T - 100), T);
    // The deletion at 11:00 is one hour after the import, so it wins.
    EXPECT_EQ(recovery_cutoff(records, Value("2024-06-01T11:00:00+00:00"), T - 100), T + 3600);
    // A deletion time that cannot be read is ignored and the import decides again; it is not an
    // error.
    EXPECT_EQ(recovery_cutoff(records, Value("unreadable"), T - 100), T);
    // Here the minimum lies 10 s after the import and is the latest of the three.
    EXPECT_EQ(recovery_cutoff(records, Value::list({}), T + 10), T + 10);
    // With no records and no deletion time only the minimum is left.
    EXPECT_EQ(recovery_cutoff({}, Value(), T), T);
}

TEST(RecoveryRules, LocalDayStartsAtLocalMidnight) {
    const auto* utc = contract::time_zone_named("UTC");
    const auto* berlin = contract::time_zone_named("Europe/Berlin");
    // T is 10:00 UTC, so the day began ten hours earlier.
    EXPECT_EQ(local_day_start(T, utc), T - 10 * 3600);
    // 2024-06-01T00:00:00+02:00.
    EXPECT_EQ(local_day_start(T, berlin), T - 12 * 3600);
    // Just before midnight UTC it is already the next day in Berlin.
    EXPECT_EQ(local_day_start(T + 13 * 3600, berlin), T + 12 * 3600);
    // 2024-09-08 in Santiago begins in a gap: 00:00 does not exist, the day
    // begins at the transition (04:00Z).
    const auto* santiago = contract::time_zone_named("America/Santiago");
    const double noon = 1725753600 + 12 * 3600;  // 2024-09-08T12:00:00Z
    // Midnight at -04:00 would be 04:00 UTC, the moment the clocks jump to 01:00. That instant is
    // the first of the new day, so the result is four hours after midnight UTC.
    EXPECT_EQ(local_day_start(noon, santiago), 1725753600 + 4 * 3600);
}

TEST(RecoveryRules, RegistryScopeFallsBackToTheUniverse) {
    // All parts of the scope sit at the top level here. The second form spreads them over two
    // nested maps and gives the id as a version, yet both must yield the same scope.
    const Value full = Value::map({{"universe_uid", Value("u-1")},
                                   {"universe_id", Value(static_cast<std::int64_t>(7))},
                                   {"mapping_sha256", Value("abc")},
                                   {"mask_bits", Value(static_cast<std::int64_t>(10))},
                                   {"publication_id", Value("p-1")}});
    const Value nested = Value::map(
        {{"active_universe", Value::map({{"universe_uid", Value("u-1")}})},
         {"universe", Value::map({{"version", Value(static_cast<std::int64_t>(7))},
                                  {"mapping_sha256", Value("abc")},
                                  {"mask_bits", Value(static_cast<std::int64_t>(10))}})},
         {"publication_id", Value("p-1")}});
    EXPECT_EQ(registry_scope(full), registry_scope(nested));
    EXPECT_EQ(registry_scope(full).universe_uid, "u-1");
    EXPECT_EQ(registry_scope(full).mask_bits, 10);
    // An empty value or a text gives the default scope instead of an error.
    EXPECT_EQ(registry_scope(Value()), RegistryScope{});
    EXPECT_EQ(registry_scope(Value("text")), RegistryScope{});
    // Sharing the uid is not enough: the other parts count in the comparison as well.
    EXPECT_NE(registry_scope(full), registry_scope(Value::map({{"universe_uid", Value("u-1")}})));
}

TEST(RecoveryRules, ProtectedFieldsComeFromTheStoredRow) {
    const Value candidate = Value::map({{"id", Value("a")}, {"rank", Value("Unknown")}, {"region", Value("US")}});
    const Value stored = Value::map({{"rank", Value("Gold")},
                                     {"deleted", Value(true)},
                                     {"state_revision", Value(static_cast<std::int64_t>(4))}});
    // The stored value wins where the stored row has the field, even if the candidate lacks it, as
    // with the deleted mark. A field the stored row lacks keeps the candidate's value.
    const Value merged = copy_protected_fields(candidate, stored);
    EXPECT_EQ(merged["rank"], Value("Gold"));
    EXPECT_EQ(merged["region"], Value("US"));  // absent in the stored row
    EXPECT_EQ(merged["deleted"], Value(true));
    EXPECT_EQ(merged["state_revision"], Value(static_cast<std::int64_t>(4)));
    EXPECT_EQ(merged["id"], Value("a"));
}

// Examined, skipped and conflicting games leave the history as it was, so they alone do not count
// as a change.
TEST(RecoveryRules, ReportChangesOnlyWithRecoveredOrReclassified) {
    EXPECT_FALSE(RecoveryReport{}.changed());
    EXPECT_FALSE((RecoveryReport{.examined = 3, .skipped = 2, .conflicts = 1}.changed()));
    EXPECT_TRUE(RecoveryReport{.recovered = 1}.changed());
    EXPECT_TRUE(RecoveryReport{.reclassified = 1}.changed());
}

}  // namespace
}  // namespace lorvane::tracking
