/*
 * Compares each incoming snapshot with the one before it and reports what the overlay has to
 * update. accept is the centre: it filters the snapshot, keeps or replaces the opponent
 * identifier, recomputes the read only when its inputs change, and notes finished games and fresh
 * turns. An identifier offered beforehand spares accept the build, as long as it came from the
 * same registry and metadata objects. Card art is handled separately: warm_art_ids gathers
 * candidates, and ArtRequestLedger limits how often each is requested.
 */
#include "features/overlay/overlay_session.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "capture/live/card_sections.h"
#include "capture/live/deck_tracking.h"
#include "runtime/error_report.h"

namespace lorvane::overlay {

namespace {

// The result refers into the metadata or to the card_id argument, so both must outlive its use. A
// missing, non-text or empty "art_id" falls back to the card id.
const std::string& session_art_id(const Value& metadata, const std::string& card_id) {
  const Value* card = metadata.is_map() ? metadata.find(card_id) : nullptr;
  if (card != nullptr && card->is_map()) {
    const Value* art = card->find("art_id");
    if (art != nullptr && art->is_string() && !art->as_string().empty()) return art->as_string();
  }
  return card_id;
}

}  // namespace

bool beep_due(const capture::OverlaySnapshot& previous, const capture::OverlaySnapshot& current,
              double wall_now) noexcept {
  // A start of 0 stands for an unknown turn start.
  if (current.turn_started == 0) return false;
  if (current.active_player != current.local_player) return false;
  if (previous.key != current.key) return false;
  if (previous.active_player == current.active_player) return false;
  const double age = wall_now - current.turn_started;
  // A turn started at 100 is due at 104.9 but no longer at 105. A negative age, with the start
  // ahead of the clock, never beeps.
  return age >= 0 && age < TURN_BEEP_WINDOW;
}

AcceptOutcome OverlaySession::accept(std::shared_ptr<const capture::OverlaySnapshot> snapshot, const Value& registry,
                                     const Value& metadata, double wall_now) {
  if (!snapshot) snapshot = capture::OverlaySnapshot::empty();
  AcceptOutcome outcome;
  outcome.snapshot = capture::filter_card_snapshot(snapshot, metadata);
  // The old snapshot is saved before the member is replaced, because the comparisons below need
  // both. The outcome shares ownership, so the two references stay valid throughout the call.
  outcome.previous = snapshot_;
  snapshot_ = outcome.snapshot;
  const capture::OverlaySnapshot& current = *outcome.snapshot;
  const capture::OverlaySnapshot& previous = *outcome.previous;

  // Identity is compared, not content, so the check stays cheap on every snapshot; equal data in
  // new objects still causes a rebuild.
  const bool same_source = identifier_source_ && identifier_source_->first.same(registry) &&
                           identifier_source_->second.same(metadata);
  if (!same_source) {
    if (offered_ && offered_source_ && offered_source_->first.same(registry) &&
        offered_source_->second.same(metadata)) {
      identifier_ = std::move(offered_);
    } else {
      // The identifier gets an empty map for a null registry, while the source pair below keeps
      // the caller's null so that the next comparison uses what was actually passed.
      identifier_ =
          std::make_shared<const OpponentIdentifier>(registry.is_null() ? Value::map({}) : registry, metadata);
    }
    // An offer is dropped whether or not it was taken, so one made for other objects does not
    // linger after a rebuild.
    offered_.reset();
    offered_source_.reset();
    identifier_source_.emplace(registry, metadata);
    // A new identifier can read the same game differently, so forgetting the key forces a new read
    // below.
    read_key_.reset();
    ++identifier_builds_;
  }
  outcome.metadata = identifier_->metadata();

  const bool new_game = current.key != previous.key;
  // With none of these changes the value stays unset and the hover survives. Changed cards within
  // one game give false, a different key gives true.
  if (!same_source || new_game || current.cards != previous.cards) outcome.reset_hover = new_game;

  ReadKey key{current.key, current.format, current.opponent_hero_id, current.opponent_evidence};
  if (read_key_ != key) {
    ++read_builds_;
    try {
      outcome.opponent_read = identifier_->identify(current);
    } catch (...) {
      // The read stays empty for these inputs; the failure is reported once.
      outcome.opponent_read = OpponentRead{};
      runtime::report_uncaught(OPPONENT_READ_FAILURE, std::current_exception());
    }
    // The key is stored after a failure as well, so the same inputs are not tried and reported
    // again with each snapshot.
    read_key_ = std::move(key);
  }

  // A finished game can arrive in many snapshots; remembering its key counts the result once per
  // session object.
  if (current.supported() && current.completed && !current.result.empty() && !completed_.contains(current.key)) {
    completed_.insert(current.key);
    outcome.session_result = current.result;
  }

  outcome.turn_beep = beep_due(previous, current, wall_now);
  return outcome;
}

void OverlaySession::offer_identifier(const Value& registry, const Value& metadata,
                                      std::shared_ptr<const OpponentIdentifier> identifier) {
  // A null offer leaves an earlier one in place.
  if (!identifier) return;
  offered_ = std::move(identifier);
  offered_source_.emplace(registry, metadata);
}

bool OverlaySession::identifier_for(const Value& registry, const Value& metadata) const noexcept {
  const auto from = [&](const std::optional<std::pair<Value, Value>>& source) {
    return source && source->first.same(registry) && source->second.same(metadata);
  };
  return from(identifier_source_) || (offered_ && from(offered_source_));
}

std::vector<std::string> warm_art_ids(const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                      const OpponentRead& read) {
  std::vector<std::string> ids;
  for (const capture::CardSection& section : capture::own_card_sections(snapshot, metadata)) {
    for (const capture::SectionRow& row : section.rows) ids.push_back(row.card_id);
  }
  for (const capture::TrackedCard& card : snapshot.cards) {
    if (card.public_ && !card.card_id.empty()) ids.push_back(card.card_id);
  }
  for (const auto& [card_id, copies] : read.inferred) ids.push_back(card_id);
  // The cut comes before removing duplicates, so 90 gathered ids with 10 repeats among the first
  // 80 give 70. The gathering order therefore decides which ids survive.
  if (ids.size() > ART_WARM_LIMIT) ids.resize(ART_WARM_LIMIT);
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (std::string& id : ids) {
    if (seen.insert(id).second) distinct.push_back(std::move(id));
  }
  return distinct;
}

std::vector<std::string> ArtRequestLedger::due(const std::vector<std::string>& ids, const Value& metadata,
                                               double mono_now) {
  std::vector<std::string> wanted;
  std::unordered_set<std::string> seen;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) continue;
    const std::string& art = session_art_id(metadata, id);
    if (art == capture::UNKNOWN_CARD_ID || art.starts_with(DBF_CARD_PREFIX)) continue;
    // Attempts are counted per art id, not per card. Two cards sharing one art in the same call
    // yield one request, since the second finds an attempt 0 seconds old.
    Attempt& attempt = attempts_[art];
    if (attempt.count >= ART_REQUEST_LIMIT) continue;
    // The first request passes without waiting. Calls at 0, 30, 60, 120 and 180 seconds ask at 0,
    // 60 and 120, after which the limit of 3 is reached.
    if (attempt.count > 0 && mono_now - attempt.last < ART_REQUEST_SPACING) continue;
    attempt.last = mono_now;
    ++attempt.count;
    wanted.push_back(art);
  }
  return wanted;
}

}  // namespace lorvane::overlay
