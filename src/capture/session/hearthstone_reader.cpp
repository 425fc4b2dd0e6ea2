/*
 * Turns the coordinator's callbacks into a list of events, each paired with a read state copied
 * inside the callback. A poll empties the list, lets the coordinator work within the line budget,
 * then moves the list out with one more state taken at the end. The callbacks hold `this`, so the
 * reader must stay at one address, which its deleted copy operations ensure.
 */
#include "capture/session/hearthstone_reader.h"

#include "base/error.h"
#include "capture/logs/log_tail_reader.h"

namespace lorvane::capture {

namespace {

// Runs in the member initializer list, so a budget of 0 throws before the coordinator is built.
std::int64_t checked_budget(std::int64_t line_budget) {
    if (line_budget < 1) throw ValueError(std::string(LINE_BUDGET_NOT_POSITIVE));
    return line_budget;
}

}  // namespace

std::shared_ptr<const CaptureReadState> capture_status(const LogCaptureCoordinator& coordinator) {
    auto state = std::make_shared<CaptureReadState>();
    state->status = coordinator.status();
    state->game = GameReadState{coordinator.game().key, coordinator.game().completed};
    state->queue_token = coordinator.queue_token();
    state->log_dir = coordinator.log_dir();
    state->power_path = coordinator.power_path();
    state->decks_path = coordinator.decks_path();
    state->session_startup_size = coordinator.session_startup_size();
    state->patch = coordinator.patch();
    state->overlay = coordinator.game().overlay_snapshot();
    state->catching_up = coordinator.has_backlog();
    return state;
}

HearthstoneReader::HearthstoneReader(std::optional<std::filesystem::path> install_dir, std::string local_player,
                                     std::int64_t line_budget)
    : line_budget_(checked_budget(line_budget)),
      coordinator_(
          CaptureCallbacks{
              [this](const DetectedMatchSnapshot& game) {
                  // The match is copied, so the event does not depend on the object the
                  // coordinator passed in.
                  events_.push_back({CAPTURE_MATCH, std::make_shared<const DetectedMatchSnapshot>(game),
                                     capture_status(coordinator_)});
              },
              [this](std::string_view key, std::string_view deck, std::string_view token) {
                  events_.push_back({CAPTURE_STARTED, StartedPayload{std::string(key), std::string(deck), std::string(token)},
                                     capture_status(coordinator_)});
              },
              [this](std::string_view key) {
                  events_.push_back({CAPTURE_ENDED, EndedPayload{std::string(key)}, capture_status(coordinator_)});
              },
              [this](std::string_view token) {
                  events_.push_back({CAPTURE_QUEUED, QueuedPayload{std::string(token)}, capture_status(coordinator_)});
              },
          },
          std::move(install_dir), std::move(local_player)) {}

CaptureReadBatch HearthstoneReader::poll() {
    // Drops events left over from a poll that ended in an exception, which would otherwise join
    // this batch.
    events_.clear();
    coordinator_.poll(line_budget_);
    CaptureReadBatch batch{std::move(events_), capture_status(coordinator_)};
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    events_.clear();
    return batch;
}

}  // namespace lorvane::capture
