/*
 * Turns stored match records into win and loss sums per directed archetype pair. A selector checks
 * owner, deletion and source first, then reads the fields that may throw; what passes becomes an
 * observation that the builder adds to its pair. The selector remembers the game identities and
 * archetype keys it has met, so one selector has to serve a whole pass, and the order of the
 * records decides which copy of a game counts. The day helpers give the latest date a record may
 * carry, and aggregate_history joins selection and summing for one source.
 */
#include "engine/estimation/evidence_selection.h"

#include <algorithm>

#include "account/published/stats_artifact_decoder.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "base/words.h"
#include "engine/estimation/fealt_evidence_filter.h"
#include "store/records/domain.h"

namespace lorvane::engine {
namespace {

constexpr std::string_view UNKNOWN_ARCHETYPE = "unknown";
constexpr std::string_view LIVE_CAPTURE_SOURCE = "mask-v2";

// Compares the finished key, not the display name, so it has to run after the value went through
// archetype_key.
bool counts_as_archetype(const std::string& key) noexcept { return !key.empty() && key != UNKNOWN_ARCHETYPE; }

}  // namespace

std::string archetype_key(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return name_key(value.as_string());
    return name_key(text_form(value));
}

const std::string& ArchetypeKeys::operator()(const Value& value) {
    // A deque keeps references to its elements valid while it grows at the end, so keys handed out
    // earlier stay usable.
    if (!value.is_string()) return others_.emplace_back(archetype_key(value));
    const std::string& text = value.as_string();
    const auto found = by_text_.find(text);
    if (found != by_text_.end()) return found->second;
    // A rehash moves no elements of an unordered_map, so this reference survives later insertions
    // too.
    return by_text_.emplace(text, name_key(text)).first->second;
}

std::size_t EvidenceSelector::IdentityHash::operator()(const std::pair<Value, Value>& identity) const {
    // The factor makes the order of the two values matter: swapping owner and game key normally
    // gives another hash.
    return identity.first.hash() * 31 + identity.second.hash();
}

// format_ reads the member context_, as the parameter is already moved from; this needs context_
// to be declared before format_.
EvidenceSelector::EvidenceSelector(SelectionContext context)
    : context_(std::move(context)), format_(context_.format) {
    for (const Value& id : context_.fealted_ids) {
        if (id != context_.current_user) fealted_authors_.push_back(id);
    }
}

// An empty result drops the record silently, while a SelectionRejection reaches the builder and is
// counted there.
std::optional<SelectionItem> EvidenceSelector::step(const Value& record) {
    // 1. The owner.
    const Value* author = record.find("author_id");
    const bool personal = context_.source == EvidenceSource::personal;
    Value owner;
    if (author != nullptr && !author->is_null()) {
        owner = *author;
    } else if (personal) {
        owner = context_.current_user;
    } else {
        return std::nullopt;
    }
    if (personal) {
        if (owner != context_.current_user) return std::nullopt;
    } else if (std::find(fealted_authors_.begin(), fealted_authors_.end(), owner) == fealted_authors_.end()) {
        return std::nullopt;
    }
    // 2. Deleted and duplicate records.
    if (!is_empty_value(record.find("deleted")) || !is_empty_value(record.find("duplicate_of"))) return std::nullopt;
    // 3. Live captures without classification evidence.
    // Never destroyed: a calculation may still compare with it while the
    // process ends through exit() (Qt calls it when the display breaks).
    static const Value& live_capture = *new Value(LIVE_CAPTURE_SOURCE);
    if (record["source"] == live_capture && !store::classification_evidence(record)) {
        return std::nullopt;
    }
    // 4. Whatever cannot be read from here on rejects the record.
    try {
        // Only an Error becomes a rejection; other exceptions, such as std::bad_alloc, leave step
        // and end the pass.
        return read(record, owner);
    } catch (const Error&) {
        return SelectionRejection{};
    }
}

std::optional<SelectionItem> EvidenceSelector::read(const Value& record, const Value& owner) {
    // 5. The format.
    const Value* format = record.find("format");
    if (format == nullptr) return SelectionRejection{};
    if (*format != format_) return std::nullopt;
    // 6. The day played.
    const Value& played_at = record.as_map().at("played_at");
    if (!played_at.is_string()) return SelectionRejection{};
    const std::chrono::local_days played = parse_iso_date(played_at.as_string());
    // The two dates have different clock types, so their plain day counts are compared. With today
    // at day 20000, a record of day 20000 stays and one of day 20001 is skipped.
    if (played.time_since_epoch() > context_.today.time_since_epoch()) return std::nullopt;
    // 7. Both archetypes.
    std::string deck = keys_(record["deck"]);
    std::string opponent = keys_(record["opponent"]);
    if (!counts_as_archetype(deck) || !counts_as_archetype(opponent)) return std::nullopt;
    // 8. The counts.
    const MatchupSample sample = MatchupSample::from_row(record);
    // Stands before the identity is stored: if the first row of a game is 0-0 and the second 1-0,
    // the second still counts.
    if (sample.matches() == 0) return std::nullopt;
    // 9. The identity of the game.
    const Value* game_key = record.find("game_key");
    // The owner is part of the identity, so two players' records of one game both count. "id" is
    // looked up only when the game key is empty, so a record with a game key needs none.
    std::pair<Value, Value> identity{owner, !is_empty_value(game_key) ? *game_key : record.as_map().at("id")};
    // The insertion is the last check, so a record skipped or rejected earlier never claims the
    // identity of its game.
    if (!identities_.insert(std::move(identity)).second) return std::nullopt;
    // 10.
    return SelectedObservation{.pair = {std::move(deck), std::move(opponent)}, .sample = sample, .record = record};
}

void DirectedEvidenceBuilder::add(const SelectionItem& item) {
    const auto* observation = std::get_if<SelectedObservation>(&item);
    if (observation == nullptr) {
        ++evidence_.rejected;
        return;
    }
    // A new pair starts here at 0-0, and adding a valid sample to that always fits, so an overflow
    // cannot leave an empty pair behind.
    MatchupSample& total = evidence_.samples[observation->pair];
    const std::optional<MatchupSample> sum = total.plus(observation->sample);
    if (!sum) {
        ++evidence_.rejected;
        return;
    }
    // Total and accepted list change together, only once the sum is known to fit, so each pair's
    // sum matches its accepted records.
    total = *sum;
    evidence_.accepted.push_back(observation->record);
}

DirectedEvidence aggregate_directed_evidence(std::span<const SelectionItem> items) {
    DirectedEvidenceBuilder builder;
    for (const SelectionItem& item : items) builder.add(item);
    return std::move(builder).finish();
}

DirectedEvidence aggregate_directed_evidence(std::span<const Value> records, SelectionContext context) {
    DirectedEvidenceBuilder builder;
    select_evidence(records, std::move(context), [&](SelectionItem&& item) { builder.add(item); });
    return std::move(builder).finish();
}

std::chrono::sys_days local_today(const contract::TimeBucketClock& clock) {
    // The two libraries have separate day types with the same epoch, so the day count carries over
    // unchanged.
    const date::sys_days day{account::local_date(clock.wall_time())};
    return std::chrono::sys_days{day.time_since_epoch()};
}

std::chrono::sys_days fealt_evidence_day(std::chrono::sys_days local_day, double now) {
    // Rounds down, also before the epoch: 86399 seconds give day 0, 86400 give day 1, and -1 gives
    // day -1.
    const std::chrono::sys_days utc_day =
        std::chrono::floor<std::chrono::days>(std::chrono::sys_time<std::chrono::duration<double>>(
            std::chrono::duration<double>(now)));
    return std::max(local_day, utc_day);
}

EvidenceDays evidence_days(const contract::TimeBucketClock& clock) {
    // The clock is read once, so both days describe the same moment even around midnight.
    const double now = clock.wall_time();
    const date::sys_days day{account::local_date(now)};
    const std::chrono::sys_days local{day.time_since_epoch()};
    return {.local = local, .fealt = fealt_evidence_day(local, now)};
}

DirectedEvidence aggregate_history(std::span<const Value> records, const Value& current_user,
                                   std::vector<Value> fealted_ids, EvidenceSource source, std::string_view format,
                                   std::optional<std::chrono::sys_days> today) {
    SelectionContext context{.current_user = current_user,
                             .fealted_ids = std::move(fealted_ids),
                             .source = source,
                             .format = std::string(format),
                             .today = today ? *today : local_today()};
    // Has to return before the filter below, which sets the source of its context to fealt.
    if (source == EvidenceSource::personal) return aggregate_directed_evidence(records, std::move(context));
    // Fealted rows go through the Fealt scope check, here without a region or
    // a card universe.
    DirectedEvidenceBuilder builder;
    FealtEvidenceFilter::select(records, std::nullopt, std::nullopt, std::move(context),
                                [&builder](const SelectionItem& item) { builder.add(item); });
    return std::move(builder).finish();
}

}  // namespace lorvane::engine
