#pragma once

// MigrationImportWriter applies a whole import to the account file at once or
// not at all. Everything an import hands over is first staged in temporary
// tables of the writer's own connection (kept in a temporary file, so the
// size of an import is bounded by disk, not memory), in transactions that
// touch only the temporary database: the account file is never locked while
// the games are judged, and other writers of it are never held up. Then one
// immediate transaction re-checks that no other connection committed to the
// file meanwhile, takes the checkpoint, removes the refused ids, writes the
// staged records, audit rows and the checkpoint, and commits; the committed
// change is then published to the in-memory history once.
//
// A process killed at any moment before the commit leaves a hot journal
// that the next connection rolls back, and the staging file vanishes with
// the process; records are written by id (insert or replace), so a resumed
// import never duplicates one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/value.h"
#include "store/imports/import_checkpoints.h"
#include "store/imports/migration_batches.h"

namespace lorvane::store {

class Connection;
class LocalStore;

inline constexpr std::string_view HISTORY_CHANGED_DURING_MIGRATION =
    "Local history changed during migration. Try again.";
// Rows per delete or write statement of the apply step.
inline constexpr std::int64_t MIGRATION_PAGE_ROWS = 500;

struct MigrationImportCounts {
    std::int64_t valid = 0;
    std::int64_t audit = 0;
    std::int64_t invalid_removed = 0;
    friend bool operator==(const MigrationImportCounts&, const MigrationImportCounts&) = default;
    // {"valid", "audit", "invalid_removed"}.
    [[nodiscard]] Value to_value() const;
};

// No checkpoint, a checkpoint, or a function that answers one (or nothing)
// inside the apply transaction; its failure rolls the import back.
using MigrationCheckpointSource =
    std::variant<std::monostate, MigrationCheckpoint, std::function<std::optional<MigrationCheckpoint>()>>;

class MigrationImportWriter {
public:
    // Called with the writer's connection once everything is staged, before
    // the apply transaction begins (a test hook).
    using StagedHook = std::function<void(Connection&)>;

    explicit MigrationImportWriter(LocalStore& store, StagedHook on_staged = {})
        : store_(store), on_staged_(std::move(on_staged)) {}

    // Draws every batch (and so runs the evaluation behind them), stages and
    // applies them. The counts of staged records, staged audit rows and
    // distinct removed ids. Any failure before the commit changes nothing on
    // disk or in memory and passes on unchanged: the record normaliser's,
    // AUDIT_REQUIRES_ID, HISTORY_CHANGED_DURING_MIGRATION (ValueError),
    // the checkpoint function's, or a DatabaseError.
    MigrationImportCounts commit(const ImportBatchSource& batches, const MigrationCheckpointSource& checkpoint = {});

private:
    LocalStore& store_;
    StagedHook on_staged_;
};

}  // namespace lorvane::store
