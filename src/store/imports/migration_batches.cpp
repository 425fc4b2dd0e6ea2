/*
 * Turns a pull source of judged items into a pull source of bounded batches, doing the work only
 * when a batch is drawn. Both sources made here keep their progress behind shared pointers,
 * because a std::function can be copied and the copies must go on from the same place.
 */
#include "store/imports/migration_batches.h"

#include <memory>
#include <utility>

#include "base/error.h"

namespace lorvane::store {

MigrationBudget::MigrationBudget(std::int64_t rows) : rows_(rows) {
    if (rows < 1 || rows > MAX_MIGRATION_BATCH_ROWS) throw ValueError(std::string(INVALID_MIGRATION_BUDGET));
}

ImportCommitBatch::ImportCommitBatch(std::vector<Value> records, std::vector<Value> audits,
                                     std::vector<std::string> invalid_ids)
    : records_(std::move(records)), audits_(std::move(audits)), invalid_ids_(std::move(invalid_ids)) {
    constexpr auto limit = static_cast<std::size_t>(MAX_MIGRATION_BATCH_ROWS);
    if (records_.size() > limit || audits_.size() > limit || invalid_ids_.size() > limit) {
        throw ValueError(std::string(IMPORT_BATCH_CHANNEL_TOO_LONG));
    }
}

ImportBatchSource batches_of(std::vector<ImportCommitBatch> batches) {
    auto held = std::make_shared<std::vector<ImportCommitBatch>>(std::move(batches));
    auto at = std::make_shared<std::size_t>(0);
    return [held, at]() -> std::optional<ImportCommitBatch> {
        if (*at >= held->size()) return std::nullopt;
        return (*held)[(*at)++];
    };
}

ImportBatchSource MigrationBatchBuilder::build(EvaluatedSource source) const {
    const auto rows = static_cast<std::size_t>(budget_.rows());
    auto ended = std::make_shared<bool>(false);
    return [source = std::move(source), rows, ended]() -> std::optional<ImportCommitBatch> {
        // An empty answer means the end to the reader, so a chunk without output leads to another
        // round instead. With a budget of 2 and the items nothing, nothing, one record, the first
        // chunk is dropped and the second returns the record and marks the end.
        while (!*ended) {
            std::vector<Value> records;
            std::vector<Value> audits;
            std::vector<std::string> invalid_ids;
            // The budget counts items taken, not rows produced. Each item adds at most one entry
            // per channel, so a batch built here stays within the channel limit.
            for (std::size_t taken = 0; taken < rows; ++taken) {
                std::optional<EvaluatedImport> item = source();
                if (!item) {
                    *ended = true;
                    break;
                }
                if (item->record) records.push_back(std::move(*item->record));
                if (item->audit) audits.push_back(std::move(*item->audit));
                if (item->invalid_id) invalid_ids.push_back(std::move(*item->invalid_id));
            }
            if (!records.empty() || !audits.empty() || !invalid_ids.empty()) {
                return ImportCommitBatch(std::move(records), std::move(audits), std::move(invalid_ids));
            }
        }
        return std::nullopt;
    };
}

}  // namespace lorvane::store
