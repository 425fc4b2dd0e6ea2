#pragma once

// Bytes of a game log turned into text lines, the hot path of the live
// capture. The result is exactly Python's
// `bytes.decode("utf-8", "replace").splitlines()`: each maximal ill-formed
// UTF-8 subsequence becomes one U+FFFD, and lines break at LF, CR, CR LF (one
// break), VT, FF, 0x1C, 0x1D, 0x1E, U+0085, U+2028 and U+2029, without their
// terminators and with no empty line after a final terminator.
//
// Lines are views into one text buffer: the given bytes themselves when they
// are valid UTF-8, else one repaired copy. No line is allocated on its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::capture {

// The bytes with each maximal ill-formed UTF-8 subsequence replaced by U+FFFD.
[[nodiscard]] std::string repair_utf8(std::string_view bytes);

// Appends the lines of `text` to `lines` and answers true; answers false and
// leaves `lines` as it was when `text` is not valid UTF-8.
[[nodiscard]] bool split_valid_lines(std::string_view text, std::vector<std::string_view>& lines);

// What take_complete_lines took from the start of a text.
struct CompleteLines {
    std::size_t bytes = 0;     // bytes of the lines taken, each with its LF
    std::int64_t feeds = 0;    // LFs taken
    bool valid = true;         // false: the bytes taken are not valid UTF-8, and no line was appended
};

// The reader's single pass over pending bytes: takes the LF-ended lines from
// the start of `text`, at most `max_feeds` of them, stopping before the first
// one longer than `max_line` bytes (its LF included) and at the last LF; the
// bytes after that are not taken. When the bytes taken are valid UTF-8 their
// Unicode lines are appended to `lines` (so a CR or U+2028 inside one adds a
// line); else nothing is appended and `valid` is false, for the caller to
// repair exactly those bytes.
[[nodiscard]] CompleteLines take_complete_lines(std::string_view text, std::int64_t max_feeds, std::size_t max_line,
                                                std::vector<std::string_view>& lines);

struct LogLines {
    // The buffer the lines view into.
    std::shared_ptr<const std::string> text;
    std::vector<std::string_view> lines;
};

// The lines of `bytes`, which must lie inside `*owner`: views into `owner`
// when the bytes are valid UTF-8, else into a repaired copy.
[[nodiscard]] LogLines split_log_lines(std::shared_ptr<const std::string> owner, std::string_view bytes);
// The lines of the whole text.
[[nodiscard]] LogLines split_log_lines(std::string bytes);

}  // namespace lorvane::capture
