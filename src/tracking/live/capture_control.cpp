/*
 * Starts, drives and stops live capture on behalf of the window. toggle_capture() takes the lock
 * file and builds the reader, processor, runtime and bridge; poll_capture() then starts steps,
 * whose results come back through deliver() to capture_finished(), which updates the port, the
 * rank hooks and the record views. A stop is gradual: steps go on until the runtime has nothing
 * pending, and capture_drained() then drops the bridge and unlocks. shutdown() is final and sets
 * closed_. Callbacks given to the loop or the bridge test alive_ first, as they may outlast this
 * object.
 */
#include "tracking/live/capture_control.h"

#include <chrono>

#include "base/error.h"
#include "base/text.h"
#include "capture/live/overlay_snapshot.h"
#include "contract/clock.h"
#include "store/persistent_data.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::tracking {

namespace {

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

// A value that is not a string reads as empty text, which the receipt handling takes as no error.
std::string control_text_of(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

}  // namespace

// The port is checked among the initialisers because a reference must be bound there; setup_
// therefore has to be declared before port_.
CaptureControl::CaptureControl(CaptureControlSetup setup)
    : setup_(std::move(setup)),
      port_(setup_.port != nullptr ? *setup_.port
                                   : throw ValueError("Capture control needs the window's capture port")),
      lock_(setup_.profile_root / CAPTURE_LOCK_FILE) {
    if (!setup_.store || !setup_.results || !setup_.loop) {
        throw ValueError("Capture control needs a store, a result buffer and an event loop");
    }
    // With a book made here when none is given, the other methods may dereference setup_.ranks
    // unchecked.
    if (!setup_.ranks) setup_.ranks = std::make_shared<RankBook>();
    timer_ = setup_.loop->make_timer(guarded([this] { poll_capture(); }));
}

// Shutdown comes first, while the members are whole. Dropping alive_ then turns guarded tasks
// still waiting in the loop into no-ops.
CaptureControl::~CaptureControl() {
    if (!closed_) shutdown();
    alive_.reset();
}

double CaptureControl::now() const {
    return setup_.wall_clock ? setup_.wall_clock() : contract::SYSTEM_CLOCK.wall_time();
}

runtime::LoopTask CaptureControl::guarded(std::function<void()> task) const {
    // The test happens when the task runs, not when it is made. It covers a destroyed control
    // only; a closed one that still exists runs the task.
    return [alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    };
}

void CaptureControl::choose_capture_folder() {
    const auto folder = port_.choose_folder(std::string(CAPTURE_FOLDER_TITLE));
    if (folder) port_.set_capture_path_text(*folder);
}

void CaptureControl::hold_results() { holding_ = true; }

void CaptureControl::release_results() {
    holding_ = false;
    hand_on_held();
}

void CaptureControl::hand_on_held() {
    if (!held_) return;
    // Moved out and cleared before the call, so whatever capture_finished() sets off already sees
    // no held result.
    HeldResult held = std::move(*held_);
    held_.reset();
    capture_finished(held.step, held.error);
}

void CaptureControl::deliver(const std::shared_ptr<const CaptureStep>& step, const std::string& error) {
    // One slot is enough, because poll_capture() starts no step while a result is held. During a
    // stop results pass straight through, so a hold cannot stall the draining.
    if (holding_ && !stopping_ && !closed_) {
        held_ = HeldResult{step, error};
        return;
    }
    capture_finished(step, error);
}

void CaptureControl::toggle_capture() {
    // A held result goes out first: it belongs to the state reset below, and poll_capture() would
    // refuse the remaining steps of a stop while it is held.
    hand_on_held();
    RankBook& book = *setup_.ranks;
    // Done on both start and stop, so verified rank games do not carry over from one capture to
    // the next.
    book.rank_epoch += 1;
    book.verified_rank_games.clear();
    if (setup_.rank_state) setup_.rank_state->clear();

    if (tracker_) {
        port_.show_overlay(capture::OverlaySnapshot::empty());
        timer_->stop();
        stopping_ = true;
        tracker_->stop();
        port_.set_capture_button(std::string(CAPTURE_STOP_BUTTON), false);
        port_.set_capture_status(std::string(CAPTURE_FINISHING));
        // A running step reaches capture_drained() through the bridge. An idle bridge sends no
        // such call, so the stop has to be completed from here.
        if (!tracker_->running()) capture_drained();
        return;
    }
    if (closed_) return;
    // When the lock is held elsewhere, nothing but the status text changes. Once taken, it stays
    // held until the last step has drained.
    if (!lock_.try_lock()) {
        port_.set_capture_status(std::string(CAPTURE_LOCK_HELD));
        return;
    }
    const std::string folder = trimmed(port_.capture_path_text());
    const std::string name = trimmed(port_.capture_name_text());
    // The first nonblank of typed name, battle tag and display name is used. With a blank name and
    // the tag "Player#1234", the player is "Player#1234" while the saved setting stays empty.
    std::string player = name;
    if (player.empty()) player = trimmed(port_.account_battle_tag());
    if (player.empty()) player = trimmed(port_.account_display_name());
    try {
        port_.save_capture_settings(folder, name);
        auto reader = std::make_unique<capture::HearthstoneReader>(
            folder.empty() ? std::nullopt : std::optional<std::filesystem::path>(folder), player,
            setup_.line_budget);
        auto processor =
            std::make_unique<PostMatchProcessor>(setup_.store, setup_.profile_root, setup_.metadata_catalog);
        auto runtime = std::make_shared<LiveCaptureRuntime>(std::move(reader), std::move(processor));
        auto bridge = std::make_shared<CaptureBridge>(std::move(runtime), setup_.results, setup_.loop, player,
                                                      setup_.request_builder, setup_.gate);
        bridge->set_on_ready([alive = std::weak_ptr<int>(alive_), this](const std::shared_ptr<const CaptureStep>& step,
                                                                        const std::string& error) {
            if (alive.lock()) deliver(step, error);
        });
        bridge->set_on_drained([alive = std::weak_ptr<int>(alive_), this] {
            if (alive.lock()) capture_drained();
        });
        // Assigned last, so a failure in any step above leaves no half-built capture, and the
        // handler below frees the lock for another try.
        tracker_ = std::move(bridge);
    } catch (...) {
        lock_.unlock();
        throw;
    }
    port_.set_capture_fields_enabled(false);
    port_.set_capture_button(std::string(CAPTURE_STOP_BUTTON), true);
    timer_->start(CAPTURE_POLL_INTERVAL, true);
    // The first step starts at once instead of waiting for the timer.
    poll_capture();
}

void CaptureControl::poll_capture() {
    // A call that comes while a step runs or a result is held is dropped, not queued; a later one
    // tries again.
    if (!tracker_ || tracker_->running() || held_) return;
    const RankBook& book = *setup_.ranks;
    // Without a detected rank the context gets an empty pair, no level and a last success at 0.
    RankPair recent;
    std::optional<std::int64_t> recent_level;
    double last_success_at = 0;
    if (setup_.rank_state) {
        if (const auto detected = setup_.rank_state->read()) {
            const Value payload = detected->payload();
            recent = rank_tuple(payload);
            recent_level = rank_level_of(payload);
            last_success_at = detected->observed_at;
        }
    }
    const std::string region =
        setup_.region_state ? setup_.region_state->snapshot().active : std::string(capture::UNKNOWN_REGION);
    const auto context = CaptureReadContext::create(book.capture_ranks, book.rank_levels, book.capture_regions,
                                                    book.queue_ranks, std::move(recent), recent_level,
                                                    last_success_at, region, [this] { return now(); });
    (void)tracker_->poll(context);
}

void CaptureControl::capture_finished(const std::shared_ptr<const CaptureStep>& step, const std::string& error) {
    if (closed_ || !port_.window_open() || !tracker_) return;
    // This copy keeps the bridge alive for the whole method, even if a port call leads to tracker_
    // being cleared.
    const std::shared_ptr<CaptureBridge> bridge = tracker_;
    // Without a usable step there is nothing to walk through, so only the status changes.
    if (!error.empty() || !step) {
        port_.set_capture_status(std::string(CAPTURE_READ_ERROR) + error);
        return;
    }
    const auto hooks = [this] { return hooks_.lock(); };
    for (const auto& event : step->events) {
        // The view advances event by event, so a hook that asks for current_game() or
        // queue_token() gets the state of that event and not the step's final one.
        bridge->set_view(event.state);
        if (event.kind == capture::CAPTURE_QUEUED) {
            const auto& queued = std::get<capture::QueuedPayload>(event.payload);
            if (const auto rank = hooks()) rank->capture_queued(queued.queue_token);
        } else if (event.kind == capture::CAPTURE_STARTED) {
            const auto& started = std::get<capture::StartedPayload>(event.payload);
            if (const auto rank = hooks()) rank->capture_started(started.key, started.deck, started.queue_token);
            if (port_.has_extension_pages()) port_.game_started(started.key, started.deck, started.queue_token);
        } else if (event.kind == capture::CAPTURE_ENDED) {
            const auto& ended = std::get<capture::EndedPayload>(event.payload);
            if (const auto rank = hooks()) rank->capture_ended(ended.key);
        } else if (event.kind == capture::CAPTURE_MATCH) {
            const auto& game = std::get<std::shared_ptr<const capture::DetectedMatchSnapshot>>(event.payload);
            if (!game) continue;
            // The match is over, so its pending rank reads are cancelled and its book entries
            // removed; they would otherwise pile up game by game.
            release_capture_context(game->key);
            if (capture::game_route(game->game_type, game->format_type) == capture::ROUTE_FRIENDLY) {
                port_.set_status(std::string(CAPTURE_FRIENDLY_SKIPPED));
            }
        }
    }

    const auto& state = step->state;
    bridge->set_view(state);
    // During a stop the overlay stays empty, as toggle_capture() left it.
    if (!stopping_ && state) port_.show_overlay(state->overlay);
    port_.set_capture_status(!step->error.empty() ? step->error : (state ? state->status : std::string()));

    bool saved = false;
    bool upload = false;
    for (const auto& receipt : step->receipts) {
        const std::string capture_error = control_text_of(receipt.record["capture_error"]);
        if (port_.has_extension_pages()) {
            const std::string id = control_text_of(receipt.record["id"]);
            // The store's copy of the record is preferred; the receipt's own serves when the id is
            // not found there.
            const auto committed = setup_.store->memory().get_record(id);
            port_.match_finished(receipt.game_key, committed ? *committed : receipt.record);
        }
        if (!capture_error.empty()) {
            const double at = setup_.loop->monotonic();
            // The first capture error refreshes at once, later ones only after the interval has
            // passed. Several failing receipts in one step thus cause a single refresh. Monotonic
            // time keeps changes of the system clock out of this.
            if (!metadata_refresh_at_ || at - *metadata_refresh_at_ > CAPTURE_METADATA_REFRESH_SECONDS) {
                metadata_refresh_at_ = at;
                port_.refresh_card_metadata();
            }
        }
        if (receipt.saved) {
            saved = true;
            // One saved receipt without a capture error is enough to queue the upload. If two are
            // saved and one has an error, both flags end up true.
            if (capture_error.empty()) upload = true;
            port_.set_status(capture_error.empty() ? std::string(CAPTURE_MATCH_SENDING) : capture_error);
        }
    }
    // Set after the loop, so it replaces a status written for a receipt.
    if (!step->error.empty()) port_.set_status(std::string(CAPTURE_SAVE_RETRYING) + step->error);
    if (saved) {
        port_.set_records_page(0);
        const auto history = setup_.store->snapshot();
        const PersonalStamp stamp{history->revision, history->exclusion_revision};
        // A difference in either revision calls for the full local refresh; with equal stamps the
        // record list alone is refreshed.
        if (stamp != port_.personal_stamp()) {
            port_.refresh_local();
        } else {
            port_.refresh_record_list();
        }
    }
    if (upload) port_.queue_live_upload();
    if (state) port_.request_session_recovery(state);
    // While catching up, the next step follows without waiting for the timer, but through the
    // loop, so this call returns first. An error ends the chain and leaves the next try to the
    // timer.
    if (state && state->catching_up && step->error.empty() && !stopping_) {
        setup_.loop->post_after(std::chrono::milliseconds(0),
                                guarded([this, same = std::weak_ptr<CaptureBridge>(bridge)] {
                                    const auto driving = same.lock();
                                    // Compared by identity: after a stop and a new start, tracker_
                                    // is another bridge, which this task must not drive.
                                    if (driving && driving == tracker_ && port_.window_open()) poll_capture();
                                }));
    }
}

void CaptureControl::capture_drained() {
    // Reached when shutdown() found a step running and left the lock to be released here.
    if (closed_) {
        lock_.unlock();
        return;
    }
    if (!stopping_ || !tracker_) return;
    // Work is still pending, so another step is needed. toggle_capture() stopped the timer, hence
    // the single delayed call.
    if (tracker_->runtime()->pending()) {
        setup_.loop->post_after(CAPTURE_POLL_INTERVAL, guarded([this] { poll_capture(); }));
        return;
    }
    // The bridge is moved out and the state reset before the port is told, so the port sees a
    // control that can start again.
    std::shared_ptr<CaptureBridge> bridge = std::move(tracker_);
    tracker_.reset();
    stopping_ = false;
    lock_.unlock();
    port_.set_capture_button(std::string(CAPTURE_START_BUTTON), true);
    port_.set_capture_fields_enabled(true);
    port_.set_capture_status(std::string(CAPTURE_STOPPED));
    bridge->close();
    // Dropped later, outside the bridge's own handler.
    setup_.loop->post([bridge = std::move(bridge)]() mutable { bridge.reset(); });
}

void CaptureControl::release_capture_context(const std::string& game_key) {
    RankBook& book = *setup_.ranks;
    const auto token_entry = book.game_queue_tokens.find(game_key);
    // Copied, because the entry is erased below while the token is still needed. Levels are kept
    // under both kinds of key: for game "g1" with token "q7", rank_levels loses "g1" and then
    // "q7".
    const std::string token = token_entry != book.game_queue_tokens.end() ? token_entry->second : std::string();
    if (const auto rank = hooks_.lock()) rank->cancel_reads(game_key, token);
    book.capture_ranks.erase(game_key);
    book.rank_levels.erase(game_key);
    book.verified_rank_games.erase(game_key);
    book.capture_regions.erase(game_key);
    // A game without a queue token has no entries under one, so the work is done.
    if (token_entry == book.game_queue_tokens.end()) return;
    book.game_queue_tokens.erase(token_entry);
    if (token.empty()) return;
    book.queue_games.erase(token);
    book.queue_ranks.erase(token);
    book.rank_levels.erase(token);
}

void CaptureControl::shutdown() {
    if (closed_) return;
    closed_ = true;
    held_.reset();
    timer_->stop();
    // With a step still running the lock is kept, so no other holder can take it before that step
    // ends; capture_drained() unlocks then.
    const bool step_running = tracker_ && tracker_->running();
    if (tracker_) tracker_->close();
    if (!step_running) lock_.unlock();
}

capture::GameReadState CaptureControl::current_game() const {
    // Without a bridge a default state is returned; otherwise it is the view capture_finished()
    // set last.
    if (!tracker_ || !tracker_->view()) return {};
    return tracker_->view()->game;
}

std::string CaptureControl::queue_token() const {
    if (!tracker_ || !tracker_->view()) return {};
    return tracker_->view()->queue_token;
}

std::optional<std::filesystem::path> CaptureControl::log_dir() const {
    if (!tracker_ || !tracker_->view()) return std::nullopt;
    return tracker_->view()->log_dir;
}

std::uint64_t CaptureControl::bridge_serial() const { return tracker_ ? tracker_->serial() : 0; }

}  // namespace lorvane::tracking
