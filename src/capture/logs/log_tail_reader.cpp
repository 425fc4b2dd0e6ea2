/*
 * Reads growing log files in steps and finds where reading of a newly found one begins. Each read
 * copies the remembered cursor of a path, checks it against the file, adds new bytes when no
 * complete line waits, splits off complete lines and stores the advanced copy. Between those steps
 * the committed offset plus the pending bytes equals the scanned offset. Cursors and batches share
 * read buffers through shared pointers, so a buffer is replaced and never appended to.
 */
#include "capture/logs/log_tail_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/file_signature.h"
#include "capture/logs/log_file.h"
#include "capture/logs/log_lines.h"

namespace lorvane::capture {

namespace {

// Never destroyed: a capture thread may still read while the process ends
// through exit() (Qt calls it when the display connection breaks), and a
// destroyed static's copy would release a freed control block.
const std::shared_ptr<const std::string>& no_text() {
    static const auto* const empty = new std::shared_ptr<const std::string>(std::make_shared<const std::string>());
    return *empty;
}

// The empty test comes first because an empty view may hold a null pointer, which memchr must not
// be given even for zero bytes.
bool holds_line_feed(std::string_view bytes) noexcept {
    return !bytes.empty() && std::memchr(bytes.data(), '\n', bytes.size()) != nullptr;
}

}  // namespace

LogTailReader::LogTailReader(LogTailLimits limits) : limits_(limits) {
    if (limits_.byte_budget < 1 || limits_.max_line_bytes < 1 || limits_.max_files < 1) {
        throw ValueError(std::string(LOG_READER_LIMITS_NOT_POSITIVE));
    }
}

// The pointer leads into the vector of cursors, so it holds only until the next store or clear.
const LogCursor* LogTailReader::find(const std::filesystem::path& path) const noexcept {
    for (const auto& [known, cursor] : cursors_) {
        if (known == path) return &cursor;
    }
    return nullptr;
}

// Erasing and appending keeps the vector ordered by last store, so the front is the one to forget.
// With a limit of 4 and A, B, C, D stored, storing A again and then E drops B.
void LogTailReader::store(const std::filesystem::path& path, LogCursor cursor) {
    const auto known = std::find_if(cursors_.begin(), cursors_.end(), [&](const auto& entry) { return entry.first == path; });
    if (known != cursors_.end()) cursors_.erase(known);
    cursors_.emplace_back(path, std::move(cursor));
    while (static_cast<std::int64_t>(cursors_.size()) > limits_.max_files) cursors_.erase(cursors_.begin());
}

std::optional<LogCursor> LogTailReader::cursor(const std::filesystem::path& path) const {
    if (const LogCursor* known = find(path)) return *known;
    return std::nullopt;
}

LogLineBatch LogTailReader::read(const std::filesystem::path& path, std::optional<std::int64_t> offset,
                                 std::optional<std::int64_t> line_budget) {
    // Tested before the file is opened, so a bad budget leaves the remembered cursor untouched.
    if (line_budget && *line_budget < 1) throw ValueError(std::string(LINE_BUDGET_NOT_POSITIVE));

    // 1. The remembered cursor, and the open file's identity, size and time.
    const LogFile file(path);
    const FileSignature signature = file.signature();
    const FileIdentity identity{signature.device, signature.inode};
    const auto size = static_cast<std::int64_t>(signature.size);
    const LogCursor* remembered = find(path);

    // 2. A new cursor at the caller's offset.
    LogCursor cursor;
    // A different offset also drops the pending bytes, since they belong to the old position. A
    // cursor started here has no anchor and passes both checks below, so the batch isn't marked
    // reset.
    if (remembered == nullptr || (offset && *offset != remembered->committed())) {
        std::int64_t start = offset.value_or(0);
        if (start < 0 || start > size) start = 0;
        cursor = LogCursor(identity, start);
    } else {
        cursor = *remembered;
    }

    // 3. Replaced or truncated: from byte 0.
    bool reset = false;
    if (cursor.identity_ != identity || size < cursor.scanned_) {
        cursor = LogCursor(identity, 0);
        reset = true;
    }

    // 4. Rewritten in place: the bytes before `scanned` are no longer those read.
    if (cursor.anchor_size_ > 0 && (signature.mtime_ns != cursor.modified_ || size != cursor.size_)) {
        std::array<char, LogCursor::ANCHOR_BYTES> now{};
        const std::int64_t at = cursor.scanned_ - static_cast<std::int64_t>(cursor.anchor_size_);
        const std::size_t got = file.read_at(now.data(), cursor.anchor_size_, at);
        if (got != cursor.anchor_size_ || std::memcmp(now.data(), cursor.anchor_.data(), got) != 0) {
            cursor = LogCursor(identity, 0);
            reset = true;
        }
    }

    // 5. New bytes only when no complete line is pending; never more than
    // max_line_bytes + 1 unconsumed bytes.
    std::int64_t bytes_read = 0;
    const std::string_view pending = cursor.pending();
    if (!holds_line_feed(pending) && size > cursor.scanned_) {
        const std::int64_t room = limits_.max_line_bytes - static_cast<std::int64_t>(pending.size());
        // The one byte beyond the room is what proves a line too long. By default, 6000000 pending
        // bytes leave room for 2388608, so at most 2388609 are read. Comparing before adding keeps
        // room + 1 from overflowing.
        std::int64_t amount = room >= limits_.byte_budget ? limits_.byte_budget : room + 1;
        amount = std::min(amount, size - cursor.scanned_);
        if (amount > 0) {
            // A new buffer each time, because earlier batches may still view into the old one.
            auto buffer = std::make_shared<std::string>();
            buffer->resize(pending.size() + static_cast<std::size_t>(amount));
            if (!pending.empty()) std::memcpy(buffer->data(), pending.data(), pending.size());
            const std::size_t got = file.read_at(buffer->data() + pending.size(), static_cast<std::size_t>(amount),
                                                 cursor.scanned_);
            buffer->resize(pending.size() + got);
            // The anchor: the last 64 bytes of the old anchor and the new bytes.
            std::array<char, LogCursor::ANCHOR_BYTES> anchor{};
            // With 10 new bytes and a full old anchor, the last 54 old bytes move to the front and
            // the 10 new ones follow.
            const std::size_t from_new = std::min(got, LogCursor::ANCHOR_BYTES);
            const std::size_t from_old = std::min(cursor.anchor_size_, LogCursor::ANCHOR_BYTES - from_new);
            std::memcpy(anchor.data(), cursor.anchor_.data() + cursor.anchor_size_ - from_old, from_old);
            std::memcpy(anchor.data() + from_old, buffer->data() + buffer->size() - from_new, from_new);
            cursor.anchor_ = anchor;
            cursor.anchor_size_ = from_old + from_new;
            cursor.scanned_ += static_cast<std::int64_t>(got);
            cursor.buffer_ = std::move(buffer);
            cursor.pending_begin_ = 0;
            bytes_read = static_cast<std::int64_t>(got);
        }
    }
    cursor.modified_ = signature.mtime_ns;
    cursor.size_ = size;

    // 6. Complete lines from the start of `pending`, split into text lines in
    // the same pass.
    const std::string_view unread = cursor.pending();
    const auto max_line = static_cast<std::size_t>(limits_.max_line_bytes);
    const std::int64_t max_feeds = line_budget.value_or(INT64_MAX);
    LogLineBatch batch;
    batch.bytes_read = bytes_read;
    batch.reset = reset;
    // A guess of one line per 64 bytes, capped by the budget; more lines merely make the vector
    // grow.
    batch.lines.reserve(static_cast<std::size_t>(std::min<std::int64_t>(max_feeds, static_cast<std::int64_t>(unread.size() / 64) + 1)));
    const CompleteLines taken = take_complete_lines(unread, max_feeds, max_line, batch.lines);

    // 7. Nothing handed out and the next line is too long: the file is blocked
    // at that line.
    if (taken.feeds == 0) {
        const void* feed = unread.empty() ? nullptr : std::memchr(unread.data(), '\n', unread.size());
        // Length of the next line with its feed, or of the whole unfinished line. Exactly max_line
        // bytes without a feed still pass here.
        const std::size_t first =
            feed == nullptr ? unread.size() : static_cast<std::size_t>(static_cast<const char*>(feed) - unread.data()) + 1;
        if (first > max_line) {
            // Stored before the throw, so the next call finds the long line pending and needn't
            // read it again.
            store(path, cursor);
            throw LogLineLimitError(limits_.max_line_bytes, path);
        }
    }

    // 8. Commit what was handed out. Valid text is viewed where it was read;
    // ill-formed UTF-8 is repaired in one copy.
    if (taken.bytes > 0) {
        if (taken.valid) {
            batch.text = cursor.buffer_;
        } else {
            // The taken bytes end at a line feed, which is never inside a multi-byte sequence, so
            // the cut can't split a character.
            auto repaired = std::make_shared<const std::string>(repair_utf8(unread.substr(0, taken.bytes)));
            const bool split = split_valid_lines(*repaired, batch.lines);
            (void)split;  // repaired text is always valid
            batch.text = std::move(repaired);
        }
        // Counts the file's own bytes, not the repaired ones: a lone 0xFF becomes three bytes of
        // U+FFFD but advances the offset by 1.
        cursor.committed_ += static_cast<std::int64_t>(taken.bytes);
        cursor.pending_begin_ += taken.bytes;
        // Frees the cursor's share of a used-up buffer; the batch keeps it alive for its lines.
        if (cursor.pending_begin_ == cursor.buffer_->size()) {
            cursor.buffer_.reset();
            cursor.pending_begin_ = 0;
        }
    } else {
        batch.text = no_text();
    }
    batch.cursor = cursor;
    store(path, std::move(cursor));
    return batch;
}

bool LogTailReader::has_backlog(const std::optional<std::filesystem::path>& path) const {
    if (!path) return false;
    const LogCursor* known = find(*path);
    if (known == nullptr) return false;
    // Looked up before the pending bytes, so a vanished file has no backlog even with a complete
    // line waiting.
    const auto signature = file_signature(*path);
    if (!signature) return false;
    if (holds_line_feed(known->pending())) return true;
    return static_cast<std::int64_t>(signature->size) > known->scanned();
}

namespace {

constexpr std::string_view GAME_CREATION = " - CREATE_GAME";
constexpr std::string_view GAME_RESULTS[] = {
    "tag=PLAYSTATE value=WON",
    "tag=PLAYSTATE value=LOST",
    "tag=PLAYSTATE value=TIED",
};

}  // namespace

std::int64_t startup_power_offset(const std::filesystem::path& path) {
    const LogFile file(path);
    const auto size = static_cast<std::int64_t>(file.signature().size);
    const std::int64_t start = std::max<std::int64_t>(0, size - STARTUP_LOOK_BACK_BYTES);
    std::string window(static_cast<std::size_t>(size - start), '\0');
    window.resize(file.read_at(window.data(), window.size(), start));
    const std::string_view tail = window;

    const std::size_t creation = tail.rfind(GAME_CREATION);
    if (creation == std::string_view::npos) return size;
    // Searching from the last creation onward ignores the results of earlier games.
    for (const std::string_view result : GAME_RESULTS) {
        if (tail.find(result, creation) != std::string_view::npos) return size;
    }
    // At creation 0 the subtraction would wrap round and search the whole window. With the window
    // at 1000, a feed at 49 and the creation at 80, the answer is 1050.
    const std::size_t feed = creation == 0 ? std::string_view::npos : tail.rfind('\n', creation - 1);
    return start + static_cast<std::int64_t>(feed == std::string_view::npos ? 0 : feed + 1);
}

}  // namespace lorvane::capture
