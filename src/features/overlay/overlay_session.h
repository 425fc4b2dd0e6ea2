#pragma once

// The live overlay's decisions about each snapshot that capture hands over,
// without a window: the filtered snapshot, when the opponent identifier is
// rebuilt and the opponent read recomputed, when the hover resets, which
// finished games count into the session record, when the turn beep is due,
// and which card art to ask for.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/opponent_estimate.h"

namespace lorvane::overlay {

// Where an opponent read that failed is reported.
inline constexpr std::string_view OPPONENT_READ_FAILURE = "overlay opponent read";
// The beep sounds while the player's turn is younger than this (seconds).
inline constexpr double TURN_BEEP_WINDOW = 5.0;
// At most this many card ids are warmed at once.
inline constexpr std::size_t ART_WARM_LIMIT = 80;
// Per art id: at most this many requests, at least this far apart (seconds).
inline constexpr int ART_REQUEST_LIMIT = 3;
inline constexpr double ART_REQUEST_SPACING = 60.0;
inline constexpr std::string_view DBF_CARD_PREFIX = "DBF:";

struct AcceptOutcome {
  // The snapshot without cards that are not real cards.
  std::shared_ptr<const capture::OverlaySnapshot> snapshot;
  // The snapshot accepted before this one.
  std::shared_ptr<const capture::OverlaySnapshot> previous;
  // The identifier's metadata (the overlay's card data).
  Value metadata;
  // Nothing: the hover stays; false: reset within the same game; true: a new game.
  std::optional<bool> reset_hover;
  // Set when the read's inputs changed.
  std::optional<OpponentRead> opponent_read;
  // The result word to add to the session record.
  std::optional<std::string> session_result;
  // The turn just passed to the local player (the beep still needs an
  // enabled, visible overlay that asks for it).
  bool turn_beep = false;
};

// Whether the local player's turn started just now: the same game as
// before, the local player active now and someone else before, and the
// turn start known and at most TURN_BEEP_WINDOW seconds old (not in the
// future).
[[nodiscard]] bool beep_due(const capture::OverlaySnapshot& previous, const capture::OverlaySnapshot& current,
                            double wall_now) noexcept;

class OverlaySession {
 public:
  // `registry` and `metadata` are the deck resolver's; the identifier is
  // rebuilt only when either is another object than last time. A read that
  // fails (the hero class table cannot be read) leaves an empty read and is
  // reported once per read key.
  AcceptOutcome accept(std::shared_ptr<const capture::OverlaySnapshot> snapshot, const Value& registry,
                       const Value& metadata, double wall_now);
  // An identifier built elsewhere (on a worker) from these very registry and
  // metadata objects: the rebuild for them takes it instead of building one.
  // Only the last one offered is kept.
  void offer_identifier(const Value& registry, const Value& metadata,
                        std::shared_ptr<const OpponentIdentifier> identifier);
  // Whether the identifier in use, or the one offered, was built from these
  // very objects.
  [[nodiscard]] bool identifier_for(const Value& registry, const Value& metadata) const noexcept;

  [[nodiscard]] const std::shared_ptr<const capture::OverlaySnapshot>& snapshot() const noexcept { return snapshot_; }
  [[nodiscard]] const std::shared_ptr<const OpponentIdentifier>& identifier() const noexcept { return identifier_; }
  // How many identifiers and reads were made so far.
  [[nodiscard]] int identifier_builds() const noexcept { return identifier_builds_; }
  [[nodiscard]] int read_builds() const noexcept { return read_builds_; }

 private:
  using ReadKey = std::tuple<std::string, std::string, std::string, std::vector<std::string>>;

  std::shared_ptr<const capture::OverlaySnapshot> snapshot_ = capture::OverlaySnapshot::empty();
  std::set<std::string, std::less<>> completed_;
  std::shared_ptr<const OpponentIdentifier> identifier_;
  std::optional<std::pair<Value, Value>> identifier_source_;
  std::shared_ptr<const OpponentIdentifier> offered_;
  std::optional<std::pair<Value, Value>> offered_source_;
  std::optional<ReadKey> read_key_;
  int identifier_builds_ = 0;
  int read_builds_ = 0;
};

// The card ids whose art the overlay is about to show: the rows of the own
// card groups, the public tracked cards with an id, then the read's
// inferred cards; the first ART_WARM_LIMIT, duplicates removed after the cut.
[[nodiscard]] std::vector<std::string> warm_art_ids(const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                                    const OpponentRead& read);

// Bounds the art requests of one overlay: per art id at most
// ART_REQUEST_LIMIT requests, ART_REQUEST_SPACING seconds apart.
class ArtRequestLedger {
 public:
  // The art ids to ask for now, in first-seen order of their cards: a card's
  // "art_id" in the metadata, else the card id; never UNKNOWN_CARD_ID or a
  // "DBF:" id. Each returned id is recorded before it is asked for.
  [[nodiscard]] std::vector<std::string> due(const std::vector<std::string>& ids, const Value& metadata,
                                             double mono_now);

 private:
  struct Attempt {
    double last = 0.0;
    int count = 0;
  };
  std::map<std::string, Attempt, std::less<>> attempts_;
};

}  // namespace lorvane::overlay
