/*
 * Turns stored capture-error rows into finished records by encoding their saved capture data
 * again. A run lists the waiting rows once, then works through them in batches: encoding happens
 * without the store's write scope, and the commit takes that scope, checks the card universe again
 * and compares the rows with what is stored now. The registry scope taken at the start is the
 * yardstick for these checks, and a mismatch or a cancel ends the run with a stale report. The run
 * state holds the lock, the batch size and the display work that may carry over from earlier runs.
 */
#include "tracking/recovery/incomplete_capture_recovery.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/capture_failure.h"
#include "capture/session/detected_match.h"
#include "store/persistent_data.h"
#include "tracking/rank/verified_game_ranks.h"

namespace lorvane::tracking {

namespace {

// An error row without capture data has nothing to encode, so it is not listed and does not count
// as examined.
bool waits_for_recovery(const Value& record) {
    if (!record.is_map() || record["source"] != Value(capture::SOURCE_CAPTURE_ERROR)) return false;
    const Value& data = record["capture_data"];
    return data.is_map() && data.size() > 0;
}

// Anything but a non-empty string falls back to the default rank, so the encoder gets a usable
// rank.
std::string rank_of(const Value& row) {
    const Value& rank = row["rank"];
    return rank.is_string() && !rank.as_string().empty() ? rank.as_string() : std::string(capture::DEFAULT_RANK);
}

std::optional<std::int64_t> legend_of(const Value& row) {
    const Value& legend = row["legend_rank"];
    if (legend.is_int()) return legend.as_int();
    return std::nullopt;
}

// Both versions are kept because the commit replaces the stored row only while it still equals
// `read`.
struct Candidate {
    Value read;    // the stored row as it was read
    Value record;  // what replaces it
};

}  // namespace

IncompleteCaptureRecoveryCoordinator::IncompleteCaptureRecoveryCoordinator(
    std::shared_ptr<cards::MetadataCatalogRepository> metadata, std::size_t batch_size,
    contract::TimeBucketClock clock)
    : state_(std::move(metadata), batch_size, std::move(clock), nullptr) {}

RecoveryReport IncompleteCaptureRecoveryCoordinator::recover(store::PersistentDataManager& store,
                                                             const Value& registry,
                                                             const std::filesystem::path& root,
                                                             const RecoveryCancelled& cancelled) {
    // 1.
    const std::lock_guard lock(state_.lock());
    const RegistryScope expected = registry_scope(registry);
    state_.enter_scope(store.path(), expected);
    state_.resume_display(store, expected);

    // 2.
    const Value hydrated = state_.hydrate(registry, root);
    RecoveryReport report;
    // Without a card universe nothing can be encoded, so the report goes back with its counts
    // untouched; display work was already resumed above.
    if (!registry_has_universe(hydrated)) return report;

    // 3.
    std::vector<Value> rows;
    for (const Value& record : store.records(true)) {
        if (waits_for_recovery(record)) rows.push_back(record);
    }
    // Stays null when no row waits; the encoding loop below then has an empty range and does not
    // touch it.
    std::shared_ptr<const capture::DetectedMatchEncoder> encoder;
    if (!rows.empty()) encoder = capture::CaptureEncoder::from_registry(hydrated);

    // 4. With no rows one empty pass still finishes earlier display work.
    const std::size_t size = state_.batch_size();
    for (std::size_t begin = 0; begin < rows.size() || (rows.empty() && begin == 0); begin += size) {
        // 4.1
        if (!RecoveryRunState::scope_holds(store, expected, cancelled)) {
            report.stale = true;
            return report;
        }
        // 4.2
        std::vector<Candidate> candidates;
        // Five rows in batches of two give the ranges 0-2, 2-4 and 4-5.
        const std::size_t end = std::min(rows.size(), begin + size);
        for (std::size_t i = begin; i < end; ++i) {
            const Value& row = rows[i];
            ++report.examined;
            std::optional<Value> record;
            try {
                const capture::DetectedMatchSnapshot game = capture::detected_match_from_value(row["capture_data"]);
                const Value encoded = encoder->record(game, rank_of(row), legend_of(row));
                // The commit replaces a row by its id, so a record encoded under another id must
                // not get through. The throw lands in the handler below and the row counts as
                // skipped.
                if (encoded["id"] != row["id"]) throw ValueError(std::string(RECOVERY_IDENTITY_MISMATCH));
                MutableValue edited = thaw(copy_protected_fields(encoded, row));
                edited["classification_status"] = MutableValue(Value(LOCAL_RECOVERED));
                record = RecoveryRunState::validated(store, restore_game_rank(store, freeze(std::move(edited))));
            } catch (const ValueError&) {
            } catch (const TypeError&) {
            } catch (const MissingKeyError&) {
            }
            if (!record) {
                ++report.skipped;
                continue;
            }
            candidates.push_back({row, *record});
        }

        // 4.3
        const auto scope = store.write_scope();
        // Encoding ran outside the write scope, so the universe may have changed since the first
        // check. Batches committed earlier stay, and the stale report keeps their counts.
        if (!RecoveryRunState::scope_holds(store, expected, cancelled)) {
            report.stale = true;
            return report;
        }
        const auto snapshot = store.snapshot();
        std::vector<Value> accepted;
        std::vector<std::string> ids;
        for (const Candidate& candidate : candidates) {
            const Value* stored = snapshot->find(candidate.read["id"].as_string());
            // The whole row is compared, not just its id. A row deleted or edited in the meantime
            // counts as a conflict and its prepared record is dropped.
            if (stored == nullptr || *stored != candidate.read) {
                ++report.conflicts;
                continue;
            }
            accepted.push_back(candidate.record);
            ids.push_back(candidate.record["id"].as_string());
        }
        if (!accepted.empty()) {
            store.update_existing_many(accepted);
            report.recovered += static_cast<std::int64_t>(accepted.size());
        }
        // Runs under the same write scope as the update, and also with no ids, so that older
        // display work can go on.
        state_.apply_display(store, registry, ids, report);
        if (rows.empty()) break;
    }
    return report;
}

}  // namespace lorvane::tracking
