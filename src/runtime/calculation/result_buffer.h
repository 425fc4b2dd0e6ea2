#pragma once

// ResultBuffer: the hand-over of completed results from worker threads to the
// GUI thread, one slot per result section. A section accepts only its
// expected revision; it keeps the latest accepted snapshot, the last one
// without error (the last good result), a dirty flag that is consumed once,
// and the token of its operation in the operation state store, which the
// buffer drives through queued, running, completed, failed and cancelled.
//
// Snapshots are compared by identity (the shared pointer), never by content,
// wherever an operation speaks of exactly the given snapshot.
//
// Lock order: the version registry (when the gate calls in), then this
// buffer, then the operation state store. While it holds its lock the buffer
// calls nothing but the store.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/value.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

class CalculationScheduler;
class ResultBuffer;
// Defined with the scheduler (runtime/calculation_scheduler.h).
[[nodiscard]] std::shared_ptr<CalculationScheduler> calculation_scheduler(ResultBuffer& buffer);

inline constexpr std::string_view EXPECTED_NONNEGATIVE_SECTION_REVISION = "Expected a nonnegative section revision";
inline constexpr std::string_view EXPECTED_FINITE_COMPLETION_TIMESTAMP = "Expected a finite completion timestamp";
inline constexpr std::string_view SNAPSHOT_OF_ANOTHER_SECTION = "Snapshot belongs to another section";

// One completed result. The value is an immutable tree already, so the
// snapshot shares it and copies nothing.
class ResultSnapshot {
public:
    struct Fields {
        std::int64_t revision = 0;  // the section revision this result answers
        Value value;
        std::string error;  // of a failed calculation
        std::optional<DataVersionVector> input_versions;
        std::optional<double> valid_until;   // epoch seconds; the gate checks it
        std::optional<double> generated_at;  // epoch seconds of completion
        std::string section_id;              // empty: any section
    };

    // A negative revision or a generated_at that is not finite is a ValueError.
    explicit ResultSnapshot(Fields fields);
    [[nodiscard]] static std::shared_ptr<const ResultSnapshot> make(Fields fields);

    [[nodiscard]] std::int64_t revision() const noexcept { return fields_.revision; }
    [[nodiscard]] const Value& value() const noexcept { return fields_.value; }
    [[nodiscard]] const std::string& error() const noexcept { return fields_.error; }
    [[nodiscard]] const std::optional<DataVersionVector>& input_versions() const noexcept {
        return fields_.input_versions;
    }
    [[nodiscard]] const std::optional<double>& valid_until() const noexcept { return fields_.valid_until; }
    [[nodiscard]] const std::optional<double>& generated_at() const noexcept { return fields_.generated_at; }
    [[nodiscard]] const std::string& section_id() const noexcept { return fields_.section_id; }
    // The input versions' scope, or null.
    [[nodiscard]] const OperationScope* scope() const noexcept {
        return fields_.input_versions ? &fields_.input_versions->scope() : nullptr;
    }

private:
    Fields fields_;
};

using ResultSnapshotPtr = std::shared_ptr<const ResultSnapshot>;

class ResultBuffer {
public:
    // Without a store the buffer makes its own with the default limit.
    explicit ResultBuffer(std::shared_ptr<OperationStateStore> operations = nullptr);
    ResultBuffer(const ResultBuffer&) = delete;
    ResultBuffer& operator=(const ResultBuffer&) = delete;

    // The store the buffer keys its operations in by section; owners of other
    // background work may share it.
    [[nodiscard]] const std::shared_ptr<OperationStateStore>& operations() const noexcept { return operations_; }

    // Cancels the section's operation, sets the expected revision and drops
    // the latest snapshot and its dirty flag; the last good one stays.
    void invalidate(std::string_view section, std::int64_t revision);
    // At the expected revision: starts a queued operation for the section.
    bool queue(std::string_view section, std::int64_t revision);
    // At the expected revision: moves the section's operation to running.
    bool started(std::string_view section, std::int64_t revision);
    [[nodiscard]] OperationStatus operation_state(std::string_view section) const;
    // At the expected revision: discards the section's operation.
    bool reject(std::string_view section, std::int64_t revision);
    // At the expected revision: the snapshot becomes the latest (and, without
    // error, the last good one), the operation ends completed or failed, and
    // the section is dirty. A snapshot of another section is a ValueError; any
    // other revision answers false and changes nothing, as does a null one.
    bool publish(std::string_view section, const ResultSnapshotPtr& snapshot);
    // The sections whose latest snapshot is neither consumed nor acknowledged.
    [[nodiscard]] std::set<std::string> dirty_sections() const;
    // Forgets every section's operation, tokens and snapshots. Expected
    // revisions stay, so the next publication at a section's expected
    // revision is still accepted: every channel on the buffer must be
    // invalidated before this is called, or a result still running from
    // before would be accepted afterwards.
    void clear();
    // The same for one section; its expected revision stays.
    void clear_section(std::string_view section);
    // The latest or the last good snapshot; the dirty flag stays.
    [[nodiscard]] ResultSnapshotPtr peek(std::string_view section, bool last_good = false) const;
    // Clears the dirty flag when the latest snapshot is exactly this one.
    bool acknowledge(std::string_view section, const ResultSnapshotPtr& snapshot);
    // The latest snapshot when the section is dirty (and, with an expected
    // snapshot, the latest is exactly it); the dirty flag is cleared. The
    // snapshot stays the latest.
    [[nodiscard]] ResultSnapshotPtr consume(std::string_view section, const ResultSnapshotPtr& expected = nullptr);
    // Drops exactly this latest snapshot (also as the last good one) and
    // discards the section's operation.
    bool discard(std::string_view section, const ResultSnapshotPtr& snapshot);

private:
    struct Section {
        std::optional<std::int64_t> expected;
        ResultSnapshotPtr latest;
        ResultSnapshotPtr last_good;
        bool dirty = false;
        std::optional<OperationToken> token;
    };
    struct KeyHash {
        using is_transparent = void;
        // Not noexcept, so the standard library keeps each node's hash code
        // instead of hashing neighbouring keys again on every lookup.
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Sections = std::unordered_map<std::string, Section, KeyHash, std::equal_to<>>;

    [[nodiscard]] Section* find(std::string_view section);
    [[nodiscard]] const Section* find(std::string_view section) const;
    [[nodiscard]] Section* at_expected(std::string_view section, std::int64_t revision);

    friend std::shared_ptr<CalculationScheduler> calculation_scheduler(ResultBuffer& buffer);

    const std::shared_ptr<OperationStateStore> operations_;
    mutable std::mutex lock_;
    Sections sections_;  // guarded by lock_
    // The buffer's scheduler, made on first use; guarded by the process-wide
    // lock of calculation_scheduler().
    std::shared_ptr<CalculationScheduler> scheduler_;
};

}  // namespace lorvane::runtime
