/*
 * Connects capture events, a timer and the window to the rank reads: a queue, a game start, a game
 * end or a tick asks the bridge for a read, and rank_read_finished spreads the answer over the
 * region store, the rank store, the RankBook and the port. The scope from rank_read_context ties a
 * request to the state it was made in. A game's rank in the book may start as provisional and
 * becomes verified through a read made for that game or through stored evidence. Delayed callbacks
 * reach the controller through self_, which the destructor drops first.
 */
#include "tracking/rank/rank_window.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/text.h"
#include "contract/regions.h"
#include "publications/rank_context.h"
#include "publications/voting_payload.h"
#include "store/persistent_data.h"
#include "tracking/collection/owned_collection_payload.h"
#include "tracking/live/capture_control.h"
#include "tracking/rank/rank_payload.h"
#include "tracking/rank/standard_rank_read.h"
#include "tracking/rank/verified_game_ranks.h"

namespace lorvane::tracking {

namespace {

double system_wall_clock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An absent level erases the entry, so a level left from an earlier rank under the same key cannot
// be paired with the new one.
void window_set_level(RankLevelMap& levels, const std::string& key, std::optional<std::int64_t> level) {
    if (level) {
        levels.insert_or_assign(key, *level);
    } else {
        levels.erase(key);
    }
}

Value window_optional_int(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

// Anything but a string under the key gives an empty string.
std::string window_text_of(const Value& value, std::string_view key) {
    const Value& member = value[key];
    return member.is_string() ? member.as_string() : std::string();
}

// Null, an empty container and an empty string count as no voting data; a value of another type
// counts as data.
bool has_voting(const Value& snapshot) {
    if (!snapshot.is_map()) return false;
    const Value& voting = snapshot["voting"];
    if (voting.is_null()) return false;
    if (voting.is_container()) return voting.size() > 0;
    if (voting.is_string()) return !voting.as_string().empty();
    return true;
}

// A Global snapshot that may stay when the rank context changes: it has
// voting data, is for Standard and was fetched within the cache time.
bool snapshot_still_fresh(const Value& snapshot, double now) {
    if (!has_voting(snapshot)) return false;
    const Value& format = snapshot["format"];
    if (!format.is_string() || format.as_string() != "Standard") return false;
    const Value& fetched = snapshot["fetched_at"];
    if (!fetched.is_number()) return false;
    // A negative age, from a wall clock set back since the fetch, counts as stale.
    const double age = now - fetched.as_double();
    return age >= 0 && age <= static_cast<double>(publications::GLOBAL_CACHE_SECONDS);
}

}  // namespace

// The numbered form needs both the Legend rank and a position; a Legend pair without one shows the
// caller's fallback.
std::string match_rank_text(const RankPair& pair, std::string_view fallback) {
    if (pair.rank == LEGEND_RANK_NAME && pair.legend_rank) return "Legend #" + thousands(*pair.legend_rank);
    return std::string(fallback);
}

// The initialisers depend on member declaration order: owns_gateway_reads_ has to test reader
// before reader_ moves from it, and lane_ needs loop_ already set. The book, reader and clock have
// defaults; the store, rank state, region state and view may be null and are tested before use.
RankWindowController::RankWindowController(RankWindowPort& port, std::shared_ptr<runtime::EventLoop> loop,
                                           std::shared_ptr<store::PersistentDataManager> store,
                                           std::shared_ptr<RankBook> book,
                                           std::shared_ptr<RankStateStore> rank_state,
                                           std::shared_ptr<RegionStateStore> region_state,
                                           std::shared_ptr<const CaptureView> view,
                                           std::shared_ptr<runtime::OperationStateStore> operations,
                                           RankReader reader, WallClock wall_clock)
    : port_(port),
      loop_(std::move(loop)),
      store_(std::move(store)),
      book_(book ? std::move(book) : std::make_shared<RankBook>()),
      rank_state_(std::move(rank_state)),
      region_state_(std::move(region_state)),
      view_(std::move(view)),
      owns_gateway_reads_(!reader),
      reader_(reader ? std::move(reader) : RankReader([] { return read_standard_rank(); })),
      wall_clock_(wall_clock ? std::move(wall_clock) : WallClock(system_wall_clock)),
      lane_(std::make_shared<runtime::JobLane>(loop_, std::move(operations), std::string(RANK_REQUEST_OPERATION),
                                               false)),
      self_(std::make_shared<RankWindowController*>(this)) {
    // The callback holds a weak reference to self_ instead of this, so a tick that arrives after
    // destruction finds nothing to lock and does nothing.
    timer_ = loop_->make_timer([weak = std::weak_ptr<RankWindowController*>(self_)] {
        if (const auto alive = weak.lock()) (*alive)->refresh_rank();
    });
}

// self_ goes first so that callbacks still queued in the loop can no longer reach the object.
// timer_ is released last because close still stops it.
RankWindowController::~RankWindowController() {
    self_.reset();
    close();
    timer_.reset();
}

bool RankWindowController::open() const { return !closed_ && port_.window_open(); }

// ---- properties ----

Value RankWindowController::detected_rank() const {
    if (!rank_state_) return Value();
    const auto snapshot = rank_state_->read();
    return snapshot ? snapshot->payload() : Value();
}

// Null clears the stored rank. Any other value goes through observe, whose ValueError for an
// invalid rank passes on to the caller.
void RankWindowController::set_detected_rank(const Value& rank) {
    if (!rank_state_) return;
    if (rank.is_null()) {
        rank_state_->clear();
        return;
    }
    (void)rank_state_->observe(rank, active_region(), wall_clock_(), rank_read_context().scope);
}

double RankWindowController::rank_last_success_at() const {
    if (!rank_state_) return 0;
    const auto snapshot = rank_state_->read();
    return snapshot ? snapshot->observed_at : 0;
}

void RankWindowController::set_rank_last_success_at(double at) {
    if (rank_state_) rank_state_->set_timestamp(at);
}

std::string RankWindowController::active_region() const {
    return region_state_ ? region_state_->snapshot().active : std::string(contract::UNKNOWN_REGION);
}

// The port is given the region read back from the store, not the argument, so both hold the same
// one. Without a region store that is the unknown region.
void RankWindowController::set_active_region(const Value& region) {
    if (region_state_) (void)region_state_->observe(region);
    port_.bind_fealt_region(active_region());
}

// No snapshot gives the context for all ranks. rank_level is left out, so a move within one rank,
// say from level 5 to level 4, yields an equal context.
Value RankWindowController::estimation_context() const {
    const auto snapshot = rank_state_ ? rank_state_->read() : nullptr;
    if (!snapshot) return publications::make_rank_context(publications::ALL_RANKS).to_dict();
    const Value position = snapshot->rank == LEGEND_RANK_NAME ? window_optional_int(snapshot->legend_rank) : Value();
    return publications::make_rank_context(snapshot->rank, position).to_dict();
}

// Builds the state that a request is made in and that its answer is later checked against. It is
// computed afresh at each call, since the book, the view and the active region can change between
// a request and its answer.
RankReadContext RankWindowController::rank_read_context() const {
    RankReadContext context;
    std::string log_folder;
    std::uint64_t serial = 0;
    std::string view_queue;
    if (view_) {
        const capture::GameReadState game = view_->current_game();
        // A completed game counts as no game, so reads after its end are not tied to it.
        if (!game.key.empty() && !game.completed) context.game_key = game.key;
        view_queue = view_->queue_token();
        if (const auto folder = view_->log_dir()) log_folder = folder->string();
        serial = view_->bridge_serial();
    }
    if (!context.game_key.empty()) {
        const auto token = book_->game_queue_tokens.find(context.game_key);
        if (token != book_->game_queue_tokens.end()) context.queue_token = token->second;
    }
    // The token recorded at the game's start takes precedence; the view's current token fills in
    // when there is none, and then only with a non-zero bridge serial.
    if (context.queue_token.empty() && serial != 0) context.queue_token = view_queue;
    if (!context.game_key.empty()) {
        const auto rank = book_->capture_ranks.find(context.game_key);
        // A known rank is not enough: capture_started and queue reads put provisional ranks into
        // the same map, so the game must also be in verified_rank_games.
        context.rank_locked = book_->verified_rank_games.contains(context.game_key) &&
                              rank != book_->capture_ranks.end() && rank->second.known();
        const auto region = book_->capture_regions.find(context.game_key);
        context.region_locked = region != book_->capture_regions.end() && region->second != contract::UNKNOWN_REGION;
    }
    // A change in any of these four values makes the scopes unequal, which lets the binder refuse
    // an answer asked for under the former state. on_universe_change relies on this by raising
    // rank_epoch.
    context.scope = Value::tuple({Value(book_->rank_epoch), Value(serial), Value(log_folder), Value(active_region())});
    return context;
}

// ---- reads ----

RankBridge& RankWindowController::rank_reader_bridge() {
    // Created on first use. A bridge first asked for after close() is closed at once, so callers
    // always get an object but no read starts through it late.
    if (!bridge_) {
        bridge_ = std::make_unique<RankBridge>(
            loop_, lane_, reader_, [this] { return rank_read_context(); },
            [this](const RankReadRequestPtr& request, const RankMatchDelta& verdict, const Value& value,
                   const std::string& error) { rank_read_finished(request, verdict, value, error); });
        if (closed_) bridge_->close();
    }
    return *bridge_;
}

// The timer calls this without arguments, which asks for whatever fits the moment: the current
// game if there is one, otherwise the menu. A queue token or a game key narrows the read to that
// target.
void RankWindowController::refresh_rank(std::string queue_token, bool quiet, std::string game_key) {
    if (!open()) return;
    const RankReadContext context = rank_read_context();
    if (!context.game_key.empty() && queue_token.empty() && game_key.empty()) {
        // A plain refresh has nothing left to learn once both are locked. With the rank locked and
        // the region still unknown, the read goes on.
        if (context.rank_locked && context.region_locked) return;
    }
    // A queue read asked for during a game also gets that game's key.
    if (!context.game_key.empty() && game_key.empty()) game_key = context.game_key;
    rank_reader_bridge().request(std::move(game_key), std::move(queue_token), quiet, 0);
}

// Saves the rank that the book holds at this moment, so callers must update capture_ranks and
// rank_levels first. Without a store or a rank entry nothing is written.
void RankWindowController::write_game_evidence(const std::string& game_key, const std::string& region) {
    if (!store_) return;
    const auto rank = book_->capture_ranks.find(game_key);
    if (rank == book_->capture_ranks.end()) return;
    const auto level = book_->rank_levels.find(game_key);
    const Value observation =
        Value::map({{"rank", Value(rank->second.rank)},
                    {"legend_rank", window_optional_int(rank->second.legend_rank)},
                    {"rank_level", level != book_->rank_levels.end() ? Value(level->second) : Value()},
                    {"region", Value(region)}});
    (void)save_game_rank(*store_, game_key, observation, wall_clock_());
}

// Works in a fixed order: region, then error, then rank. A region in the answer is used even when
// an error came with it. The region must precede the rank because a change of region clears the
// detected rank, which would wipe one applied just before.
void RankWindowController::rank_read_finished(const RankReadRequestPtr& request, const RankMatchDelta& verdict,
                                              const Value& value, const std::string& error) {
    if (!open() || !request) return;
    const std::string& game = verdict.game_key;
    if (value.is_map()) {
        apply_detected_region(value["region"]);
        const std::string region = contract::normalize_region(value["region"]);
        if (verdict.write_region && !game.empty() && region != contract::UNKNOWN_REGION) {
            book_->capture_regions[game] = region;
            // A game verified while its region was unknown had no evidence saved; the region
            // arriving now completes it.
            if (book_->verified_rank_games.contains(game)) write_game_evidence(game, region);
        }
    }
    if (!error.empty()) {
        // Failures of quiet reads are not shown, and during a game the status line keeps the match
        // rank instead of the error.
        if (!request->quiet && rank_read_context().game_key.empty()) {
            // The error text is case folded before the search, so the mark itself has to be in
            // folded form.
            const bool not_ready = case_fold(error).find(RANK_NOT_READY_MARK) != std::string::npos;
            port_.set_rank_status(std::string(RANK_UNAVAILABLE_PREFIX) +
                                  (not_ready ? std::string(RANK_DETECTED_AT_MATCH) : error));
            const Value detected = detected_rank();
            port_.set_advisor_rank_status(detected.is_map()
                                              ? std::string(ADVISOR_LAST_DETECTED_PREFIX) + window_text_of(detected, "label")
                                              : std::string(ADVISOR_RANK_NOT_DETECTED));
        }
        return;
    }
    if (!value.is_map()) return;
    const Value& region_only = value["region_only"];
    // Such an answer carries no rank; its region has already been applied above.
    if (region_only.is_bool() && region_only.as_bool()) return;

    apply_detected_rank(value);
    const std::string label = window_text_of(value, "label");
    // Shown for every rank answer; the match text below replaces it when the rank is also written
    // to a game.
    port_.set_rank_status(std::string(LIVE_RANK_PREFIX) + label);
    if (!verdict.queue_token.empty()) (void)assign_queue_rank(*book_, verdict.queue_token, value);

    const RankPair pair = rank_tuple(value);
    if (verdict.write_rank && !game.empty() && pair.known()) {
        book_->capture_ranks[game] = pair;
        window_set_level(book_->rank_levels, game, rank_level_of(value));
        // The verdict names the current game even for a read that was asked for a queue. If a
        // queue read without a game key ends after game g1 has begun, g1 gets the rank but stays
        // pending, because the request was not made for g1.
        if (request->game_key == game) {
            const auto region = book_->capture_regions.find(game);
            // Evidence waits for a known region. The game is still marked verified, so a later
            // answer with the region can save it through the branch above.
            if (region != book_->capture_regions.end() && region->second != contract::UNKNOWN_REGION) {
                write_game_evidence(game, region->second);
            }
            book_->verified_rank_games.insert(game);
        }
        const bool verified = book_->verified_rank_games.contains(game);
        port_.set_rank_status(std::string(verified ? MATCH_RANK_LOCKED_PREFIX : MATCH_RANK_PENDING_PREFIX) +
                              match_rank_text(pair, label));
    }
}

// Does nothing for an unknown region, or when the active region stays the same. On a change, the
// detected rank and the queue ranks are dropped because they belong to the former region, and then
// the region-dependent parts of the window are told.
void RankWindowController::apply_detected_region(const Value& region) {
    const std::string normalized = contract::normalize_region(region);
    if (normalized == contract::UNKNOWN_REGION || !region_state_) return;
    const std::string previous = active_region();
    (void)region_state_->observe(Value(normalized), rank_read_context().scope);
    // Read back because the store decides which region is active after the observation.
    const std::string now_active = active_region();
    if (now_active == previous) return;
    port_.bind_fealt_region(now_active);
    set_detected_rank(Value());
    book_->queue_ranks.clear();
    port_.select_timeline_region(now_active);
    port_.set_collection_region(now_active);
    port_.set_observer_region(now_active);
    port_.save_active_region(now_active);
    port_.refresh_follow_table();
}

// Publishes the rank and, if the estimation context changed with it, brings the Global snapshot
// into line. Without a rank store nothing at all happens, not even the port updates.
void RankWindowController::apply_detected_rank(const Value& rank) {
    if (!rank_state_) return;
    // Must be taken before observe, which replaces the snapshot that this context is built from.
    const Value before = estimation_context();
    const auto snapshot = rank_state_->observe(rank, active_region(), wall_clock_(), rank_read_context().scope);
    if (store_) (void)store_->cache(LAST_STANDARD_RANK, last_standard_rank(*snapshot, active_region()));
    port_.refresh_follow_table();
    port_.set_advisor_rank_status(std::string(ADVISOR_RANK_PREFIX) + snapshot->label +
                                  std::string(ADVISOR_RANK_SUFFIX));
    const Value after = estimation_context();
    if (after == before) return;
    const Value current = port_.global_snapshot();
    // Voting data that is still fresh is kept and only its context replaced; otherwise an empty
    // map takes its place and a new load follows below.
    const Value snapshot_now =
        snapshot_still_fresh(current, wall_clock_()) ? with_member(current, "context", after) : Value::map({});
    port_.set_global_snapshot(snapshot_now);
    if (store_) (void)store_->cache(GLOBAL_CASCADE, snapshot_now);
    port_.reset_global_attempt();
    port_.calculate();
    if (!has_voting(snapshot_now)) {
        // Posted to the loop so that the load starts after this call has returned, not inside the
        // handling of the read. The window may close in between, hence the second check.
        loop_->post_after(std::chrono::milliseconds(0), [weak = std::weak_ptr<RankWindowController*>(self_)] {
            const auto alive = weak.lock();
            if (alive && (*alive)->open()) (*alive)->port_.load_global();
        });
    }
}

// ---- capture events ----

void RankWindowController::capture_queued(const std::string& queue_token) {
    if (queue_token.empty()) return;
    // A recent rank from the same region and scope serves the queue at once, so a game that starts
    // before the read returns already has a provisional rank.
    if (rank_state_) {
        const auto recent = rank_state_->recent(wall_clock_(), QUEUE_RANK_REUSE_SECONDS, active_region(),
                                                rank_read_context().scope);
        if (recent) {
            const Value payload = recent->payload();
            if (rank_tuple(payload).known()) (void)assign_queue_rank(*book_, queue_token, payload);
        }
    }
    refresh_rank(queue_token, true);
}

// Picks the first rank available for the game: stored evidence, then the rank of its queue, then a
// recent observation, otherwise none. Stored evidence counts as verified and needs no read here;
// the others are provisional and a read is requested while the window is open.
void RankWindowController::capture_started(const std::string& game_key, const std::string& deck,
                                           const std::string& queue_token) {
    (void)deck;
    // A key seen before loses its verified mark, so that it has to be earned again by stored
    // evidence or a new read.
    book_->verified_rank_games.erase(game_key);
    if (!queue_token.empty()) {
        book_->queue_games[queue_token] = game_key;
        book_->game_queue_tokens[game_key] = queue_token;
    }
    if (store_) {
        if (const auto stored = game_rank(*store_, game_key)) {
            RankPair pair;
            pair.rank = window_text_of(*stored, "rank");
            if ((*stored)["legend_rank"].is_int()) pair.legend_rank = (*stored)["legend_rank"].as_int();
            const std::optional<std::int64_t> level = rank_level_of(*stored);
            book_->capture_ranks[game_key] = pair;
            window_set_level(book_->rank_levels, game_key, level);
            book_->capture_regions[game_key] = window_text_of(*stored, "region");
            book_->verified_rank_games.insert(game_key);
            const std::string ladder = pair.rank + (level ? " " + std::to_string(*level) : std::string());
            // The book is filled whether or not the window is open; the status line needs it open.
            // For a pair without a Legend position the text is the rank, followed by a space and
            // the level if there is one.
            if (open()) port_.set_rank_status(std::string(MATCH_RANK_RESTORED_PREFIX) + match_rank_text(pair, ladder));
            return;
        }
    }
    RankPair provisional;
    std::optional<std::int64_t> level;
    if (!queue_token.empty()) {
        const auto queued = book_->queue_ranks.find(queue_token);
        if (queued != book_->queue_ranks.end()) provisional = queued->second;
        // rank_levels is shared by games and queues; here it is looked up by queue token and the
        // result is stored below under the game key.
        const auto queued_level = book_->rank_levels.find(queue_token);
        if (queued_level != book_->rank_levels.end()) level = queued_level->second;
    }
    if (!provisional.known()) {
        // A level found for the queue without a known rank must not be joined to a rank that comes
        // from the recent observation.
        level.reset();
        if (rank_state_) {
            const auto recent = rank_state_->recent(wall_clock_(), GAME_RANK_REUSE_SECONDS, active_region(),
                                                    rank_read_context().scope);
            if (recent) {
                provisional = rank_tuple(recent->payload());
                if (provisional.known()) level = recent->rank_level;
            }
        }
    }
    // Written even when unknown, so that values left under this key are replaced. The unknown
    // region leaves region_locked false, so the region can still be filled in by a read.
    book_->capture_ranks[game_key] = provisional;
    window_set_level(book_->rank_levels, game_key, level);
    book_->capture_regions[game_key] = std::string(contract::UNKNOWN_REGION);
    if (!open()) return;
    rank_reader_bridge().request(game_key, queue_token, true, GAME_START_READ_DELAY);
    port_.set_rank_status(provisional.known()
                              ? std::string(MATCH_RANK_PENDING_PREFIX) + match_rank_text(provisional, provisional.rank)
                              : std::string(MATCH_RANK_READING));
}

// Schedules two quiet reads after the game. When its delay has passed, each goes ahead only if the
// scope and queue token equal those at the end and no game is running, so a new queue or game in
// the meantime makes it lapse.
void RankWindowController::capture_ended(const std::string& game_key) {
    (void)game_key;
    const RankReadContext at_end = rank_read_context();
    for (const auto delay : {FIRST_MENU_READ_AFTER_GAME, SECOND_MENU_READ_AFTER_GAME}) {
        loop_->post_after(delay, [weak = std::weak_ptr<RankWindowController*>(self_), at_end] {
            const auto alive = weak.lock();
            if (!alive) return;
            RankWindowController& self = **alive;
            const RankReadContext now = self.rank_read_context();
            if (now.scope == at_end.scope && now.game_key.empty() && now.queue_token == at_end.queue_token) {
                self.refresh_rank({}, true);
            }
        });
    }
}

void RankWindowController::cancel_reads(const std::string& game_key, const std::string& queue_token) {
    // Without a bridge no read has been requested, so there is nothing to cancel, and none is
    // created for it.
    if (bridge_) bridge_->scheduler().cancel(game_key, queue_token);
}

// ---- window life ----

void RankWindowController::restore_active_region() { set_active_region(Value(port_.saved_active_region())); }

void RankWindowController::start_rank_timer() {
    // After close() the timer stays stopped.
    if (!closed_) timer_->start(RANK_TIMER_INTERVAL, true);
}

void RankWindowController::stop_rank_timer() { timer_->stop(); }

// Raising the epoch changes the scope, so answers to reads asked for earlier no longer match.
// Clearing the verified set unlocks the current game, whose rank is then read again; the ranks
// already in capture_ranks stay as provisional.
void RankWindowController::on_universe_change() {
    book_->rank_epoch += 1;
    book_->verified_rank_games.clear();
    set_detected_rank(Value());
}

// Runs once; the destructor's call after an explicit close returns early. closed_ is set first so
// that open() is already false for anything that calls back while the bridge and the lane shut
// down.
void RankWindowController::close() {
    if (closed_) return;
    closed_ = true;
    if (timer_) timer_->stop();
    if (bridge_) bridge_->close();
    lane_->close();
    // A helper still running for the default reader is ended, so that the
    // lane's thread finishes at once instead of within the read's limit.
    if (owns_gateway_reads_ && lane_->running()) native_reader().stop();
}

// The order matters: the active region is part of the read scope, so it is restored before any
// read is requested. The first refresh comes after the capture call, so its context is built from
// the capture's state at that point.
void start_tracking(RankWindowController& ranks, CaptureControl& capture) {
    ranks.restore_active_region();
    ranks.start_rank_timer();
    capture.toggle_capture();
    ranks.refresh_rank();
}

}  // namespace lorvane::tracking
