#pragma once

// The bounded hand-offs from an import's evaluation to its writer: batches of
// at most 500 records, audit rows and invalid ids. The builder pulls the
// evaluation one judged game at a time while the writer draws batches, so the
// whole evaluation runs inside the writer's staging step and memory holds one
// batch at a time.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

inline constexpr std::int64_t MAX_MIGRATION_BATCH_ROWS = 500;
inline constexpr std::string_view INVALID_MIGRATION_BUDGET = "Migration batch size must be between 1 and 500";
inline constexpr std::string_view IMPORT_BATCH_CHANNEL_TOO_LONG = "Import batch channel exceeds 500 rows";

class MigrationBudget {
public:
    // ValueError INVALID_MIGRATION_BUDGET outside 1 to 500.
    explicit MigrationBudget(std::int64_t rows = MAX_MIGRATION_BATCH_ROWS);
    // A truth value is no row count.
    template <class T>
        requires std::same_as<T, bool>
    MigrationBudget(T) = delete;

    [[nodiscard]] std::int64_t rows() const noexcept { return rows_; }

private:
    std::int64_t rows_;
};

// One judged input: the record to store, its audit row, and a record id to
// remove from the history; each may be absent.
struct EvaluatedImport {
    std::optional<Value> record;
    std::optional<Value> audit;
    std::optional<std::string> invalid_id;
};

class ImportCommitBatch {
public:
    // ValueError IMPORT_BATCH_CHANNEL_TOO_LONG for a channel above 500 entries.
    ImportCommitBatch(std::vector<Value> records = {}, std::vector<Value> audits = {},
                      std::vector<std::string> invalid_ids = {});

    [[nodiscard]] const std::vector<Value>& records() const noexcept { return records_; }
    [[nodiscard]] const std::vector<Value>& audits() const noexcept { return audits_; }
    [[nodiscard]] const std::vector<std::string>& invalid_ids() const noexcept { return invalid_ids_; }
    [[nodiscard]] bool empty() const noexcept {
        return records_.empty() && audits_.empty() && invalid_ids_.empty();
    }

private:
    std::vector<Value> records_;
    std::vector<Value> audits_;
    std::vector<std::string> invalid_ids_;
};

// Pull sources: each call hands out the next item, nothing at the end.
using EvaluatedSource = std::function<std::optional<EvaluatedImport>()>;
using ImportBatchSource = std::function<std::optional<ImportCommitBatch>()>;

// A batch source over a list of batches, in order.
[[nodiscard]] ImportBatchSource batches_of(std::vector<ImportCommitBatch> batches);

class MigrationBatchBuilder {
public:
    explicit MigrationBatchBuilder(MigrationBudget budget = MigrationBudget()) : budget_(budget) {}

    [[nodiscard]] const MigrationBudget& budget() const noexcept { return budget_; }

    // Consecutive chunks of at most `rows` items; nothing for no items.
    template <class T>
    [[nodiscard]] std::vector<std::vector<T>> source_batches(std::span<const T> rows) const {
        std::vector<std::vector<T>> chunks;
        const auto size = static_cast<std::size_t>(budget_.rows());
        for (std::size_t at = 0; at < rows.size(); at += size) {
            const std::size_t end = std::min(rows.size(), at + size);
            chunks.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                rows.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return chunks;
    }

    // Per chunk of `rows` evaluated items, pulled only when the batch is
    // asked for: the present records, audit rows and invalid ids in input
    // order. A chunk that gives all three channels empty is skipped.
    [[nodiscard]] ImportBatchSource build(EvaluatedSource source) const;

private:
    MigrationBudget budget_;
};

}  // namespace lorvane::store
