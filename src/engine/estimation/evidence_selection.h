#pragma once

// Which stored match records count as local evidence, for whom, and their
// sums per directed archetype pair. Two sources exist: the player's own
// records ("personal") and the records of fealted players ("fealt"); one rule
// set selects both. Evidence stays in the pilot's direction: a record of deck
// A against opponent B counts for (A, B), never for (B, A).
//
// Selection is one lazy pass: an EvidenceSelector looks at one record at a
// time and yields an observation, a rejection (a record it could not read)
// or nothing (a record that does not count). A bad record never fails the
// pass, and neither its raw values nor an error text reach the result.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "engine/estimation/matchup_sample.h"

namespace lorvane::engine {

// The one key under which archetype names compare, sum and look up: the
// name_key of the value's text (null or missing gives ""; text as it is,
// other values by their text form). Display names are kept apart.
[[nodiscard]] std::string archetype_key(const Value& value);

// archetype_key with a memory of the texts already seen, for one pass over
// many records that name a few dozen archetypes. Never shared across passes.
class ArchetypeKeys {
public:
    // The key stays in place while this memory lives.
    [[nodiscard]] const std::string& operator()(const Value& value);

private:
    std::unordered_map<std::string, std::string> by_text_;
    // The keys of values that are not text, one per call.
    std::deque<std::string> others_;
};

// The two archetype keys of a record, pilot first.
using MatchupPair = std::pair<std::string, std::string>;

enum class EvidenceSource : std::uint8_t { personal, fealt };

inline constexpr std::string_view DEFAULT_EVIDENCE_FORMAT = "Standard";

// One accepted record: its pair, its sample and the record itself.
struct SelectedObservation {
    MatchupPair pair;
    MatchupSample sample;
    Value record;

    friend bool operator==(const SelectedObservation&, const SelectedObservation&) = default;
};

// A record that could not be read. It carries nothing.
struct SelectionRejection {
    friend constexpr bool operator==(SelectionRejection, SelectionRejection) noexcept = default;
};

using SelectionItem = std::variant<SelectedObservation, SelectionRejection>;

struct SelectionContext {
    // Owners and ids compare as values: the integer 5 is not the text "5".
    Value current_user;
    std::vector<Value> fealted_ids;
    EvidenceSource source = EvidenceSource::personal;
    std::string format{DEFAULT_EVIDENCE_FORMAT};
    std::chrono::sys_days today;
};

// The rules, for each record in this order:
//  1. The owner is "author_id"; when it is missing or null, the current user
//     for the personal source and nobody for the fealt source. The personal
//     source skips other owners; the fealt source skips owners that are not
//     fealted authors (the fealted ids without the current user).
//  2. A true "deleted" (by the empty-value rule) or a non-empty
//     "duplicate_of" is skipped.
//  3. A "mask-v2" record without classification evidence is skipped.
//  4. From here a missing or unreadable field rejects the record.
//  5. A "format" other than the context's is skipped (missing: rejected).
//  6. "played_at" must be a date alone not after today: later dates are
//     skipped, missing or unreadable ones rejected.
//  7. An empty or "unknown" deck or opponent key is skipped.
//  8. The counts must pass MatchupSample::from_row (else rejected); no
//     matches is skipped.
//  9. The identity is the owner with "game_key", or with "id" when the game
//     key is empty (a missing "id" then rejects); a repeated identity is
//     skipped, so the first record of a game wins.
// 10. The observation is yielded.
class EvidenceSelector {
public:
    explicit EvidenceSelector(SelectionContext context);

    [[nodiscard]] const SelectionContext& context() const noexcept { return context_; }
    // The item of one record; nothing when the record is skipped.
    [[nodiscard]] std::optional<SelectionItem> step(const Value& record);

private:
    struct IdentityHash {
        std::size_t operator()(const std::pair<Value, Value>& identity) const;
    };

    [[nodiscard]] std::optional<SelectionItem> read(const Value& record, const Value& owner);

    SelectionContext context_;
    // context_.format as a value, made once for the per-record comparison.
    Value format_;
    std::vector<Value> fealted_authors_;
    std::unordered_set<std::pair<Value, Value>, IdentityHash> identities_;
    ArchetypeKeys keys_;
};

// How far ahead a pass over records asks for the next records' entries.
inline constexpr std::size_t RECORD_PREFETCH_DISTANCE = 4;

// Asks the processor for the entries of the record at the position, if any:
// each record is an allocation of its own, so a pass over many records is
// otherwise bound by memory latency. Changes nothing.
inline void prefetch_record(std::span<const Value> records, std::size_t at) {
    // The map itself of a record further ahead, so that reading its entries'
    // place below does not wait either.
    if (at + RECORD_PREFETCH_DISTANCE < records.size()) {
        __builtin_prefetch(records[at + RECORD_PREFETCH_DISTANCE].identity());
    }
    if (at >= records.size() || !records[at].is_map()) return;
    const auto& entries = records[at].as_map().entries();
    const char* line = reinterpret_cast<const char*>(entries.data());
    const char* const end = reinterpret_cast<const char*>(entries.data() + entries.size());
    for (; line < end; line += 64) __builtin_prefetch(line);
}

// Runs one selection over the records, handing each item to the sink.
template <class Sink>
void select_evidence(std::span<const Value> records, SelectionContext context, Sink&& sink) {
    EvidenceSelector selector(std::move(context));
    for (std::size_t at = 0; at < records.size(); ++at) {
        prefetch_record(records, at + RECORD_PREFETCH_DISTANCE);
        if (std::optional<SelectionItem> item = selector.step(records[at])) sink(std::move(*item));
    }
}

// The sums of one selection.
struct DirectedEvidence {
    // Sorted by pair.
    std::map<MatchupPair, MatchupSample> samples;
    // The accepted records in selection order.
    std::vector<Value> accepted;
    // Rejections, and observations whose counts would overflow their pair's sum.
    std::int64_t rejected = 0;

    friend bool operator==(const DirectedEvidence&, const DirectedEvidence&) = default;
};

// Sums items as they come: an observation adds to its pair, unless the sum
// would not fit, which counts it as rejected; a rejection is counted.
class DirectedEvidenceBuilder {
public:
    void add(const SelectionItem& item);
    [[nodiscard]] DirectedEvidence finish() && { return std::move(evidence_); }

private:
    DirectedEvidence evidence_;
};

[[nodiscard]] DirectedEvidence aggregate_directed_evidence(std::span<const SelectionItem> items);
[[nodiscard]] DirectedEvidence aggregate_directed_evidence(std::span<const Value> records, SelectionContext context);

// Today's date in the computer's local zone by the clock.
[[nodiscard]] std::chrono::sys_days local_today(const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

// The day fealted rows are selected against: the later of the local day and
// the UTC date of `now` (epoch seconds). Their rows are dated by the UTC date
// of their buckets, so west of UTC the newest ones carry tomorrow's local
// date every evening; captures take the same later date for the same reason.
[[nodiscard]] std::chrono::sys_days fealt_evidence_day(std::chrono::sys_days local_day, double now);

// The days one selection runs against: the local one for the player's own
// records and fealt_evidence_day of it for fealted rows.
struct EvidenceDays {
    std::chrono::sys_days local{};
    std::chrono::sys_days fealt{};

    friend bool operator==(const EvidenceDays&, const EvidenceDays&) = default;
};

// The evidence days at the clock's wall time in the computer's local zone.
[[nodiscard]] EvidenceDays evidence_days(const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

// The directed evidence of the records for one source and format, today
// being the local date unless given.
[[nodiscard]] DirectedEvidence aggregate_history(std::span<const Value> records, const Value& current_user,
                                                 std::vector<Value> fealted_ids,
                                                 EvidenceSource source = EvidenceSource::personal,
                                                 std::string_view format = DEFAULT_EVIDENCE_FORMAT,
                                                 std::optional<std::chrono::sys_days> today = std::nullopt);

}  // namespace lorvane::engine
