/*
 * Turns growth of the two logs into callbacks and one status text. A poll runs discover, which
 * rebuilds the per-session state through start_session when the folder is new, then calls read_log
 * for each log, and read_log passes the lines to the handler of that log. Both handlers share the
 * queue, the clock and the folder name, so a deck line handled earlier shapes the game that a
 * later Power line creates. A LogFileError ends the poll through read_failed, while other
 * exceptions reach the caller.
 */
#include "capture/session/capture_coordinator.h"

#include <variant>

#include "base/error.h"
#include "base/file_signature.h"
#include "capture/logs/decks_log.h"
#include "capture/logs/power_log.h"

namespace lorvane::capture {

namespace {

// Joins several lambdas into one callable, from which std::visit picks the overload by the
// transition's type. A variant alternative that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for clang 14, which deduces no aggregate's template arguments.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Never destroyed, like the tail reader's empty text: the capture thread may
// still poll while the process ends through exit().
const std::filesystem::path& no_folder() {
    static const auto* const empty = new std::filesystem::path();
    return *empty;
}

}  // namespace

LogCaptureCoordinator::LogCaptureCoordinator(CaptureCallbacks callbacks, std::optional<std::filesystem::path> install_dir,
                                             std::string local_player, std::optional<std::int64_t> queue_history_limit,
                                             const date::time_zone* zone)
    : callbacks_(std::move(callbacks)),
      install_dir_(std::move(install_dir)),
      queue_(queue_history_limit),
      matches_(std::move(local_player), zone) {
    // Checked once here, so handle_power_line can call on_game without a test. The other three
    // callbacks may be empty and are tested before each call.
    if (!callbacks_.on_game) throw ValueError(std::string(GAME_CALLBACK_REQUIRED));
}

void LogCaptureCoordinator::set_session_folder(std::filesystem::path folder) {
    // Taken before the move below, which leaves `folder` unspecified. A path that ends in a
    // separator has an empty filename, and the name would then be empty too.
    folder_name_ = folder.filename().string();
    log_dir_ = std::move(folder);
}

const std::filesystem::path& LogCaptureCoordinator::clock_folder() const noexcept {
    return log_dir_ ? *log_dir_ : no_folder();
}

bool LogCaptureCoordinator::has_backlog() const {
    // The flag describes the last poll only, because each poll clears it first. After a failed
    // read the answer is false even if unread lines remain.
    if (read_failed_) return false;
    return tail_.has_backlog(power_path_) || tail_.has_backlog(decks_path_);
}

// A path not seen before starts at offset 0, so when the session moves from Power_old.log to
// Power.log the new path is read from its start while the old entry keeps its offset. The
// reference points into a vector: adding another path or clearing the list can invalidate it.
std::int64_t& LogCaptureCoordinator::offset_of(const std::filesystem::path& path) {
    for (auto& [known, offset] : offsets_) {
        if (known == path) return offset;
    }
    return offsets_.emplace_back(path, 0).second;
}

void LogCaptureCoordinator::read_failed(const LogFileError& error) {
    // poll later recognizes an error status by this prefix, so the text must begin with it.
    status_.assign(TRACKER_READ_ERROR_PREFIX);
    status_ += error.what();
    read_failed_ = true;
}

void LogCaptureCoordinator::poll(std::optional<std::int64_t> line_budget) {
    read_failed_ = false;
    try {
        if (!discover()) return;
    } catch (const LogFileError& error) {
        read_failed(error);
        return;
    }
    // Decks.log first, so a deck chosen just before a game is known when the
    // game's creation line is reduced. A failed Decks.log read skips the
    // Power log for this poll.
    const std::filesystem::path decks = *decks_path_;
    if (!read_log(decks, line_budget, [this](std::string_view line) { handle_decks_line(line); })) return;
    const std::filesystem::path power = *power_path_;
    if (!read_log(power, line_budget, [this](std::string_view line) { handle_power_line(line); })) return;
    // Reached only when both reads succeeded. An error text left by an earlier poll gives way to
    // "Watching " plus the folder name, while a status such as "Detected deck: ..." set by the
    // lines just handled stays.
    if (std::string_view(status_).starts_with(TRACKER_READ_ERROR_PREFIX)) {
        status_.assign(WATCHING_PREFIX);
        status_ += folder_name_;
    }
}

bool LogCaptureCoordinator::discover() {
    const std::optional<std::filesystem::path> install =
        install_locator_.locate(install_dir_ ? install_dir_->string() : std::string());
    // With no log_dir_ yet, or one that differs from the newest folder, the session comes back as
    // changed.
    LogSessionLocation location = session_locator_.locate(install, log_dir_);
    if (!location.session) {
        // log_dir_ and the offsets stay as they are, so if the same folder is found again later,
        // it counts as unchanged and reading goes on where it stopped.
        status_ = std::move(location.status);
        return false;
    }
    const LogSessionDescriptor& session = *location.session;
    if (session.changed) {
        start_session(session, std::move(location.status));
    } else {
        // The Power log may have moved between Power.log and Power_old.log.
        power_path_ = session.power_path;
        decks_path_ = session.decks_path;
    }
    return true;
}

void LogCaptureCoordinator::start_session(const LogSessionDescriptor& session, std::string status) {
    // What can fail is read before anything changes, the client log's patch
    // included, so a failed start (a Hearthstone.log not readable yet) is
    // tried again whole by the next poll instead of leaving the session's
    // games without a patch.
    std::string patch = session_locator_.read_patch(session.directory);
    const std::int64_t power_offset = startup_power_offset(session.power_path);
    const auto signature = file_signature(session.power_path);
    // If the file's signature cannot be read, the start offset stands in for the size.
    const std::int64_t startup_size = signature ? static_cast<std::int64_t>(signature->size) : power_offset;

    // log_dir_ moves only after the reads above. Had one of them thrown, it would still name the
    // old folder, and the next discover would see the session as changed again.
    set_session_folder(session.directory);
    power_path_ = session.power_path;
    decks_path_ = session.decks_path;
    offsets_.clear();
    offsets_.emplace_back(session.power_path, power_offset);
    // Decks.log is read from its beginning, unlike the Power log, which starts at the offset
    // computed above.
    offsets_.emplace_back(session.decks_path, 0);
    session_startup_size_ = startup_size;
    // The trackers, the clock and the tail reader are reset together, so nothing gathered from the
    // old folder's lines mixes with the new session.
    matches_.reset();
    queue_.reset();
    clock_.reset();
    tail_.clear();
    patch_ = std::move(patch);
    status_ = std::move(status);
}

template <class Handle>
bool LogCaptureCoordinator::read_log(const std::filesystem::path& path, std::optional<std::int64_t> line_budget,
                                     Handle&& handle) {
    LogLineBatch batch;
    std::int64_t& offset = offset_of(path);
    try {
        batch = tail_.read(path, offset, line_budget);
    } catch (const LogFileError& error) {
        read_failed(error);
        return false;
    }
    // The offset advances before any line is handled. If a handler or callback throws, the rest of
    // the batch is not read again by the next poll. The reference is also not used once the
    // handlers run.
    offset = batch.cursor.committed();
    for (const std::string_view line : batch.lines) handle(line);
    return true;
}

void LogCaptureCoordinator::handle_decks_line(std::string_view line) {
    const auto time = clock_.resolve(line, DECKS_STREAM, clock_folder());
    const auto event = decode_deck_line(line);
    // Sampled before apply: a change from true to false on a line that starts no queue means that
    // this line supplied the deck name.
    const bool expecting_name = queue_.expecting_name();
    (void)queue_.apply(*event, time, folder_name_);
    if (event->queue_started) {
        if (callbacks_.on_queue_start) callbacks_.on_queue_start(queue_.token());
    } else if (expecting_name && !queue_.expecting_name()) {
        status_.assign(DETECTED_DECK_PREFIX);
        status_ += queue_.current_deck();
    }
}

void LogCaptureCoordinator::handle_power_line(std::string_view line) {
    const auto event = decode_power_line(line);
    if (event->ignored) return;
    std::optional<std::chrono::local_seconds> time;
    // The clock is consulted only for events the match tracker accepts; for the others apply
    // receives an empty time.
    if (matches_.accepts_clock(*event, folder_name_)) time = clock_.resolve(line, POWER_STREAM, clock_folder());
    const MatchTransitions transitions = matches_.apply(*event, time, folder_name_, queue_, patch_);
    // One line can yield several transitions, and their callbacks run in the order apply returned
    // them.
    for (const MatchTransition& transition : transitions) {
        std::visit(Overloaded{
                       [&](const MatchStarted& started) {
                           status_.assign(GAME_DETECTED_PREFIX);
                           status_ += queue_.current_deck().empty() ? std::string_view(UNKNOWN_DECK)
                                                                    : std::string_view(queue_.current_deck());
                           if (callbacks_.on_game_start) {
                               callbacks_.on_game_start(started.key, started.deck, started.queue_token);
                           }
                       },
                       [&](const MatchEnded& ended) {
                           if (callbacks_.on_game_end) callbacks_.on_game_end(ended.key);
                       },
                       [&](const MatchFinalized& finalized) {
                           status_.assign(COMPLETED_GAME_PREFIX);
                           status_ += finalized.match->result;
                           callbacks_.on_game(*finalized.match);
                           // Called after on_game, so a callback that asks for current_deck() or
                           // queue_token() gets the values from before finish(). If on_game
                           // throws, finish() is skipped.
                           queue_.finish();
                       },
                   },
                   transition);
    }
}

}  // namespace lorvane::capture
