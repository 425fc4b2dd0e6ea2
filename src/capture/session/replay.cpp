/*
 * Pulls finished games out of frozen log files by feeding their lines to a capture coordinator.
 * ReplayFile::freeze() records a file's boundary and identity, and FrozenLines checks both again
 * on opening before it cuts lines from a sliding buffer. State walks through the deck files and
 * then the power files; the coordinator's callback queues finished games, and next() reads on only
 * while that queue is empty. An exception ends the run for good.
 */
#include "capture/session/replay.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "capture/logs/log_file.h"
#include "capture/logs/log_lines.h"

namespace lorvane::capture {

namespace {

constexpr std::size_t LINE_LIMIT = static_cast<std::size_t>(REPLAY_MAX_LINE_BYTES);
// The buffer never holds more than the longest line and one byte.
constexpr std::size_t BUFFER_LIMIT = LINE_LIMIT + 1;
// One read asks for at most 1 MiB, so the buffer grows towards the line limit only when a line
// needs it.
constexpr std::size_t REPLAY_READ_CHUNK = std::size_t{1} << 20;

[[noreturn]] void source_changed(std::string_view text) { throw ReplaySourceChanged(std::string(text)); }

bool is_ascii(std::string_view text) noexcept {
    // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
    // cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lines of one frozen file: from its start (a partial first line
// dropped) to its end, split at LF only, trailing CRs and LFs removed, UTF-8
// repaired. A last line without its LF before the end is not a line.
class FrozenLines {
public:
    // The path is opened again here, so the file may no longer be the one measured. A file that
    // has grown is accepted, since reading stops at the frozen end.
    explicit FrozenLines(const ReplayFile& frozen) : file_(frozen.path), end_(frozen.end), read_at_(frozen.start) {
        const FileSignature signature = file_.signature();
        if (FileIdentity{signature.device, signature.inode} != frozen.identity ||
            static_cast<std::int64_t>(signature.size) < frozen.end) {
            source_changed(REPLAY_CHANGED_AFTER_FREEZE);
        }
        // The byte before the start tells whether reading begins on a line boundary: after a line
        // feed the first line is whole and kept, otherwise it is the rest of a cut line. With
        // start equal to end there is nothing to read or check.
        if (frozen.start > 0 && frozen.start < frozen.end) {
            char before = 0;
            if (file_.read_at(&before, 1, frozen.start - 1) != 1) source_changed(REPLAY_TRUNCATED_DURING_READING);
            drop_first_ = before != '\n';
        }
    }

    // The next line, valid until the next call; nothing at the end.
    std::optional<std::string_view> next() {
        while (true) {
            std::optional<std::string_view> line = next_raw();
            if (!line) return std::nullopt;
            if (drop_first_) {
                drop_first_ = false;
                continue;
            }
            std::string_view text = *line;
            if (!is_ascii(text)) {
                // The repaired text lives in a member because the returned view points into it.
                // Plain ASCII lines skip the copy and point straight into the buffer.
                repaired_ = repair_utf8(text);
                text = repaired_;
            }
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
            // A blank line comes back as an empty view, which is distinct from the nullopt that
            // marks the end.
            return text;
        }
    }

private:
    // The next line with its LF, as read.
    std::optional<std::string_view> next_raw() {
        if (done_) return std::nullopt;
        // Counted from begin_, so it stays right when fill() moves the unread bytes to the front,
        // and a long line is not searched again from its start after each read.
        std::size_t searched = 0;
        while (true) {
            const std::size_t held = filled_ - begin_;
            const std::size_t window = std::min(held, BUFFER_LIMIT);
            const char* start = buffer_.data() + begin_;
            if (window > searched) {
                if (const void* feed = std::memchr(start + searched, '\n', window - searched)) {
                    const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
                    if (length > LINE_LIMIT) throw LogFileError(std::string(REPLAY_LINE_TOO_LONG));
                    // Only the index moves on; the bytes stay in place until a later fill(), which
                    // keeps the returned view valid until the next call.
                    begin_ += length;
                    return std::string_view(start, length);
                }
                searched = window;
            }
            // The window now holds 8388609 bytes without a line feed, one more than the longest
            // line, so reading more can't help. This also ensures that fill() has room for at
            // least one byte.
            if (window >= BUFFER_LIMIT) throw LogFileError(std::string(REPLAY_LINE_TOO_LONG));
            if (read_at_ >= end_) {
                // A line cut by the boundary, or nothing left.
                done_ = true;
                return std::nullopt;
            }
            fill(held);
        }
    }

    // Reads more bytes after the `held` ones, never past the end.
    void fill(std::size_t held) {
        // Moves the unread part to the front, so space used by finished lines is available again.
        // It invalidates views into the buffer.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, held);
            begin_ = 0;
            filled_ = held;
        }
        const auto left = static_cast<std::size_t>(end_ - read_at_);
        const std::size_t want = std::min({REPLAY_READ_CHUNK, left, BUFFER_LIMIT - held});
        // Doubling keeps repeated growth cheap for a long line. A full 2 MiB buffer that needs 1
        // MiB more grows to 4 MiB, and the cap stops it at BUFFER_LIMIT.
        if (buffer_.size() < filled_ + want) buffer_.resize(std::min(BUFFER_LIMIT, std::max(filled_ + want, 2 * buffer_.size())));
        const std::size_t got = file_.read_at(buffer_.data() + filled_, want, read_at_);
        // At least one byte was asked for before the frozen end, so reading none means the file
        // became shorter. A short read is fine; the caller's loop asks again.
        if (got == 0) source_changed(REPLAY_TRUNCATED_DURING_READING);
        filled_ += got;
        read_at_ += static_cast<std::int64_t>(got);
    }

    LogFile file_;
    std::int64_t end_;
    std::int64_t read_at_;  // the file offset of the byte after the buffered ones
    std::string buffer_;
    std::size_t begin_ = 0;   // the first unread byte of buffer_
    std::size_t filled_ = 0;  // the end of the bytes read into buffer_
    bool drop_first_ = false;
    bool done_ = false;
    std::string repaired_;
};

}  // namespace

ReplayFile ReplayFile::freeze(const std::filesystem::path& path, std::optional<std::int64_t> end,
                              std::optional<std::int64_t> tail) {
    const LogFile file(path);
    const FileSignature signature = file.signature();
    const auto size = static_cast<std::int64_t>(signature.size);
    const std::int64_t boundary = end.value_or(size);
    if (boundary < 0 || boundary > size) source_changed(REPLAY_TRUNCATED_BEFORE_BOUNDARY);
    std::int64_t start = 0;
    // With a boundary of 1000, a tail of 300 starts at 700 and a tail of 5000 at 0. A start inside
    // a line is handled by FrozenLines.
    if (tail) start = std::clamp(boundary - *tail, std::int64_t{0}, boundary);
    return ReplayFile{path, boundary, FileIdentity{signature.device, signature.inode}, start};
}

// The position in the replay: `file` is the index of the next file in the current phase's list,
// and `lines` is set only while a file is being read.
struct ReplayRun::State {
    enum class Phase { decks, powers, done };

    // The callback captures `this`, so a State must stay at one address; ReplayRun holds it by
    // pointer and moves only that. The coordinator is declared after `options` and `finished`
    // because its construction reads the first and its callback fills the second.
    State(const ReplaySource& replayed, ReplayOptions chosen)
        : source(replayed),
          options(std::move(chosen)),
          coordinator(
              CaptureCallbacks{
                  [this](const DetectedMatchSnapshot& game) { finished.push_back(game); },
                  options.on_game_start,
                  {},
                  {},
              },
              std::nullopt, options.local_player_name, std::nullopt) {
        coordinator.set_session_folder(source.folder);
        coordinator.set_patch(source.patch);
    }

    std::optional<DetectedMatchSnapshot> next();
    // The reader of the next file to read, opened; false when none is left.
    bool open_next();

    ReplaySource source;
    ReplayOptions options;
    std::deque<DetectedMatchSnapshot> finished;
    LogCaptureCoordinator coordinator;
    Phase phase = Phase::decks;
    std::size_t file = 0;
    std::optional<FrozenLines> lines;
};

bool ReplayRun::State::open_next() {
    while (phase != Phase::done) {
        const auto& files = phase == Phase::decks ? source.decks : source.powers;
        if (file < files.size()) {
            const ReplayFile& frozen = files[file++];
            // Told before the file is opened, so the callback has the path even when opening it
            // throws.
            if (phase == Phase::powers && options.on_power_file) options.on_power_file(frozen.path.string());
            lines.emplace(frozen);
            return true;
        }
        if (phase == Phase::decks) {
            // A game that no recorded queue choice binds gets no deck, not
            // the last one chosen in the folder.
            coordinator.set_current_deck({});
            phase = Phase::powers;
        } else {
            phase = Phase::done;
        }
        // The index starts over for the list of the next phase.
        file = 0;
    }
    return false;
}

std::optional<DetectedMatchSnapshot> ReplayRun::State::next() {
    while (finished.empty()) {
        if (!lines && !open_next()) return std::nullopt;
        // Asked after the file is opened and before each read, including the one that finds its
        // end. No finished game is lost here, since the loop runs only while the queue is empty.
        if (options.cancelled && options.cancelled()) {
            phase = Phase::done;
            lines.reset();
            return std::nullopt;
        }
        const std::optional<std::string_view> line = lines->next();
        if (!line) {
            // Closes this file; the next pass opens the following one or changes phase.
            lines.reset();
            continue;
        }
        if (phase == Phase::decks) {
            coordinator.handle_decks_line(*line);
        } else {
            coordinator.handle_power_line(*line);
        }
    }
    // Games queued together come out one per call, in the order they finished, before another line
    // is read.
    DetectedMatchSnapshot game = std::move(finished.front());
    finished.pop_front();
    return game;
}

// These members are defined here because the header only declares State, and unique_ptr needs the
// complete type to destroy it. A moved-from run holds no state, so next() and coordinator() must
// not be called on it.
ReplayRun::ReplayRun(std::unique_ptr<State> state) : state_(std::move(state)) {}
ReplayRun::ReplayRun(ReplayRun&&) noexcept = default;
ReplayRun& ReplayRun::operator=(ReplayRun&&) noexcept = default;
ReplayRun::~ReplayRun() = default;

std::optional<DetectedMatchSnapshot> ReplayRun::next() {
    if (state_->phase == State::Phase::done && state_->finished.empty()) return std::nullopt;
    try {
        return state_->next();
    } catch (...) {
        // Leaves the run in the state that the check above answers with nothing, and closes the
        // open file. Games still queued are dropped with it.
        state_->phase = State::Phase::done;
        state_->lines.reset();
        state_->finished.clear();
        throw;
    }
}

// The reference points into the State, so it survives a move of the run but not its destruction.
const LogCaptureCoordinator& ReplayRun::coordinator() const noexcept { return state_->coordinator; }

ReplayRun HearthstoneHistoryReplayReader::games(const ReplaySource& source, ReplayOptions options) const {
    // The State keeps its own copy of the source, so the caller's may go away. Files are opened
    // one at a time as next() reaches them.
    return ReplayRun(std::make_unique<ReplayRun::State>(source, std::move(options)));
}

}  // namespace lorvane::capture
