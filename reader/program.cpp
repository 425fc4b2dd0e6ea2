/*
 * Answers one command word with one encoded envelope; bad usage, a missing mirror, a failed attach
 * or an exception becomes a failure envelope.
 */
#include "reader/program.h"

#include <algorithm>

#include "reader/hearth_mirror_reader.h"

namespace lorvane::reader {

ReaderOutput run_reader(std::span<const char* const> args, const MirrorFactory& make_mirror) noexcept {
    try {
        // Order matters: the size test guards args[0], and the null test guards the string_view,
        // which must not be built from null.
        if (args.size() != 1 || args[0] == nullptr ||
            std::find(COMMAND_WORDS.begin(), COMMAND_WORDS.end(), std::string_view(args[0])) == COMMAND_WORDS.end()) {
            return encode(Envelope::failure(USAGE_TEXT));
        }
        const std::string_view word = args[0];
        // Declared before attached, so the mirror is destroyed after the reader.
        const std::unique_ptr<Mirror> mirror = make_mirror();
        if (!mirror) return encode(Envelope::failure(FAILURE_TEXT));
        AttachResult attached = LVHearthMirrorReader::attach(*mirror);
        if (!attached.reader) {
            return encode(Envelope::failure(attached.failure.empty() ? READER_UNAVAILABLE : attached.failure));
        }
        return encode(attached.reader->read_command(word));
    } catch (...) {
        return encode(Envelope::failure(FAILURE_TEXT));
    }
}

}  // namespace lorvane::reader
