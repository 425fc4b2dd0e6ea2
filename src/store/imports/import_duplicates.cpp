/*
 * Answers each duplicate question by comparing record fields and returning at the first rule that
 * matches, so the order of the tests decides which reason is reported. The helpers turn a field of
 * the wrong type into 0, empty text or nothing, which lets the rules treat it as weak evidence. No
 * state is kept here: the kept record and the completed and admitted sets come from the caller,
 * who must update them between calls.
 */
#include "store/imports/import_duplicates.h"

#include <chrono>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"

namespace lorvane::store {

namespace {

// Counts list entries, not card copies. Anything but a sequence counts as 0, so such a candidate
// cannot displace a kept record.
std::size_t player_card_entries(const Value& record) {
    const Value& cards = record["import_data"]["player_cards"];
    return cards.is_sequence() ? cards.size() : 0;
}

std::string duplicate_text_of(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// The instant of an aware ISO text in epoch seconds, or nothing.
std::optional<double> aware_seconds(const Value& value) {
    if (!value.is_string() || value.as_string().empty()) return std::nullopt;
    try {
        const IsoTime time = parse_iso_time(value.as_string());
        // A time without an offset names no fixed instant, so it cannot be compared with epoch
        // seconds.
        if (!time.aware()) return std::nullopt;
        return std::chrono::duration<double>(time.instant().time_since_epoch()).count();
    } catch (const Error&) {
        // Unparsable text becomes nothing, so the caller can skip that one game without handling
        // an exception.
        return std::nullopt;
    }
}

}  // namespace

ImportDuplicateDecision ImportDuplicateResolver::hdt(const Value& candidate, const std::optional<Value>& kept) {
    if (!kept) return {"keep", "new_identity"};
    // The comparison is strict, so a tie leaves the kept record in place: against 30 kept entries,
    // 30 are skipped and 31 win.
    if (player_card_entries(candidate) > player_card_entries(*kept)) return {"keep", "more_complete_player_cards"};
    return {"skip", "existing_evidence_at_least_as_complete"};
}

ImportDuplicateDecision ImportDuplicateResolver::local(std::string_view provider, const Value& stored) {
    // All three conditions must hold; a filled import_provider marks the stored record as an
    // import itself. This test precedes the deletion test, so a deleted live capture reports
    // skip_live.
    if (provider == "hearthstone" && duplicate_text_of(stored["source"]) == "mask-v2" &&
        is_empty_value(stored.find("import_provider"))) {
        return {"skip_live", "existing_live_capture"};
    }
    if (!is_empty_value(stored.find("deleted"))) return {"skip_deleted", "local_deletion"};
    // An empty map, meaning nothing is stored under the id, ends here too.
    return {"evaluate", "candidate_requires_validation"};
}

ImportDuplicateDecision ImportDuplicateResolver::replay_key(std::string_view game_key,
                                                            const std::set<std::string>& completed) {
    // The set compares std::string keys only, hence the copy of the view.
    if (completed.contains(std::string(game_key))) return {"skip", "already_completed"};
    return {"keep", "new_completed_key"};
}

ImportDuplicateDecision ImportDuplicateResolver::recovery(const Value& candidate, double cutoff,
                                                          const std::set<std::string>& admitted,
                                                          const std::function<bool(const Value&)>& matches) {
    const std::optional<double> played = aware_seconds(candidate["played_at_utc"]);
    if (!played) return {"skip", "unreadable_played_at_utc"};
    // The bound is inclusive and fractions count: with a cutoff of 1000, a game at 1000.0 is
    // skipped and one at 1000.5 goes on.
    if (*played <= cutoff) return {"skip", "before_recovery_cutoff"};
    if (admitted.contains(duplicate_text_of(candidate["id"]))) return {"skip", "already_admitted_in_batch"};
    // The matcher runs last, only for games that passed every other test. An empty function counts
    // as finding no match.
    if (matches && matches(candidate)) return {"skip", "existing_recovery_match"};
    return {"keep", "new_recovery_match"};
}

bool ImportDuplicateResolver::unchanged(const Value& read, const std::optional<Value>& stored) {
    return stored.has_value() && read == *stored;
}

}  // namespace lorvane::store
