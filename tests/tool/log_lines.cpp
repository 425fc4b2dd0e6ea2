/*
 * Loads a whole log into memory, cuts it at each LF and repairs every piece separately. Splitting
 * comes before the UTF-8 repair, so a sequence broken by a newline cannot swallow the start of the
 * next line. An empty file gives an empty vector.
 */
#include "tool/log_lines.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace lorvane::tool {

namespace {

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) {
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // A complete read ends with eofbit set. A file that did not open never gets that bit, so this
    // one test covers both failures.
    if (!in.eof() || in.bad()) {
        // Saved first, because building the message may change errno. read_log_lines zeroes it
        // beforehand, so a stale value is not reported.
        const int error = errno;
        throw std::runtime_error(std::string(CANNOT_READ) + path.string() + ": " +
                                 (error != 0 ? std::strerror(error) : "read failed"));
    }
    return bytes;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Length and the range of the second byte for each well-formed lead.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // The narrowed second byte shuts out overlong forms (E0, F0), surrogates (ED) and
            // values above U+10FFFF (F4).
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        // Starts at 1 so that even a bad lead byte moves the scan on. For E2 82 41, taken stops at
        // 2: one U+FFFD replaces E2 82, and 41 is read again as "A".
        std::size_t taken = 1;
        if (length > 0) {
            while (taken < length && i + taken < bytes.size()) {
                const auto next = static_cast<unsigned char>(bytes[i + taken]);
                const bool fits = taken == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xbf);
                if (!fits) break;
                ++taken;
            }
        }
        if (length > 0 && taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += "\xef\xbf\xbd";
        }
        i += taken;
    }
    return out;
}

std::vector<std::string> read_log_lines(const std::filesystem::path& path) {
    errno = 0;
    const std::string bytes = read_bytes(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            // Without a closing LF the last piece keeps a trailing CR.
            lines.push_back(valid_utf8(std::string_view(bytes).substr(start)));
            break;
        }
        std::size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') --stop;
        lines.push_back(valid_utf8(std::string_view(bytes).substr(start, stop - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace lorvane::tool
