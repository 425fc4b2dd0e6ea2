/*
 * Finds the most recent dust balance by listing the session logs, loading the tail of one at a
 * time and scanning it for its last balance entry. DustLogReader::read drives the work: net_logs
 * orders the logs once, read_tail loads one, last_dust_balance scans it, and the first log that
 * yields a number ends the search. A log that is absent, unreadable or without a balance passes
 * the turn to the next one. The platform block gives both systems the same descriptor functions,
 * so read_tail is written once. No state is kept between calls.
 */
#include "cards/collection/dust_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_signature.h"
#include "base/text.h"
#include "base/utf8.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lorvane::cards {
namespace {

// Must stay in lower case, since ascii_equal_folded folds only the log's side of the comparison.
constexpr std::string_view BALANCE_WORD = "arcanedustbalance";

bool ascii_equal_folded(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Folding by hand keeps the result independent of the locale and leaves bytes above 0x7F
        // unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The number that follows a balance word's colon at `at`, if any.
std::optional<std::int64_t> balance_after(std::string_view text, std::size_t at) noexcept {
    while (at < text.size()) {
        const utf8::Decoded decoded = utf8::decode(text, at);
        // The text is decoded here because Unicode white space can take several bytes. A length of
        // 0 has to end the loop, as `at` would not advance.
        if (decoded.length == 0 || !is_unicode_space(decoded.code_point)) break;
        at += decoded.length;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Only digits are accepted, so a word or a minus sign after the colon gives no balance.
    if (end == at) return std::nullopt;
    std::int64_t number = 0;
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = at; i < end; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a digit 7 gives exactly the maximum and passes; for a digit 8 the limit
        // drops to 922337203685477579 and the number is refused.
        if (number > (MAX - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

struct Candidate {
    std::filesystem::path path;
    std::string folder;
    // Stays -1 when file_signature gives nothing; the log then sorts behind those with a time of 0
    // or later but is still tried.
    std::int64_t mtime_ns = -1;
};

std::vector<Candidate> net_logs(std::span<const std::filesystem::path> installs) {
    std::vector<Candidate> found;
    for (const std::filesystem::path& install : installs) {
        std::error_code error;
        const std::filesystem::path logs = install / LOGS_FOLDER_NAME;
        if (!std::filesystem::is_directory(logs, error)) continue;
        std::filesystem::directory_iterator entries(logs, error);
        if (error) continue;
        for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
            // A failed step ends the listing of this installation only; the sessions already found
            // are kept.
            if (error) break;
            const std::string folder = entries->path().filename().string();
            if (!folder.starts_with(SESSION_FOLDER_PREFIX)) continue;
            std::error_code kind_error;
            if (!entries->is_directory(kind_error)) continue;
            Candidate candidate{.path = entries->path() / NET_LOG_NAME, .folder = folder};
            if (const auto signature = file_signature(candidate.path)) candidate.mtime_ns = signature->mtime_ns;
            found.push_back(std::move(candidate));
        }
    }
    // Logs that tie on both time and folder name keep the order of the given installations,
    // because the sort is stable.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.mtime_ns != b.mtime_ns) return a.mtime_ns > b.mtime_ns;
        return a.folder > b.folder;
    });
    return found;
}

#if defined(_WIN32)
// Binary mode stops the runtime from translating line ends and treating Ctrl-Z as the end, so the
// bytes read match the file's size and offsets.
int open_log(const std::filesystem::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
void close_log(int descriptor) { ::_close(descriptor); }
// The result -1 stands for a failed query as well as for anything but a regular file; read_tail
// gives up on either.
long long file_size(int descriptor) {
    struct _stat64 status {};
    if (::_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFREG) == 0) return -1;
    return status.st_size;
}
bool seek_to(int descriptor, long long offset) { return ::_lseeki64(descriptor, offset, SEEK_SET) == offset; }
// The cast loses nothing, as read_tail asks for at most TAIL_BYTES at a time.
long long read_some(int descriptor, char* out, std::size_t count) {
    return ::_read(descriptor, out, static_cast<unsigned>(count));
}
#else
// Non-blocking, so a FIFO in a log's place cannot stall the read.
int open_log(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
void close_log(int descriptor) { ::close(descriptor); }
long long file_size(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}
bool seek_to(int descriptor, long long offset) {
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}
long long read_some(int descriptor, char* out, std::size_t count) { return ::read(descriptor, out, count); }
#endif

// The last TAIL_BYTES bytes of a regular file: one seek and one bounded read
// (continued only where the system hands over less than asked). Nothing when
// the file cannot be opened or read.
std::optional<std::string> read_tail(const std::filesystem::path& path) {
    const int descriptor = open_log(path);
    if (descriptor < 0) return std::nullopt;
    // Closes the descriptor on each return below, and also when allocating the buffer throws.
    struct Closer {
        int descriptor;
        ~Closer() { close_log(descriptor); }
    } closer{descriptor};
    const long long size = file_size(descriptor);
    if (size < 0) return std::nullopt;
    // A file of 300000 bytes is read from offset 37856, one of 1000 bytes from 0. If the cut falls
    // inside a balance word, the remainder no longer matches and that entry is not read.
    const long long offset = std::max<long long>(0, size - static_cast<long long>(TAIL_BYTES));
    if (!seek_to(descriptor, offset)) return std::nullopt;
    // Sized by the cap and not by the measured size, so text appended to a short log in the
    // meantime can still be read, up to TAIL_BYTES.
    std::string bytes(TAIL_BYTES, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const long long got = read_some(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // A call interrupted by a signal delivered no data, so the same request is repeated.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // End of file, which comes before the buffer is full when the log is shorter than
        // TAIL_BYTES.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::optional<std::int64_t> last_dust_balance(std::string_view text) noexcept {
    // The word is ASCII, so it can be matched on the bytes: an ASCII byte is
    // always a character of its own in UTF-8, and a byte that is not UTF-8
    // reads as U+FFFD, which matches nothing.
    std::optional<std::int64_t> last;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t colon = text.find(':', from);
        if (colon == std::string_view::npos) break;
        from = colon + 1;
        // The 17 bytes of the word must fit before the colon; otherwise the unsigned subtraction
        // below would wrap around.
        if (colon < BALANCE_WORD.size()) continue;
        if (!ascii_equal_folded(text.substr(colon - BALANCE_WORD.size(), BALANCE_WORD.size()), BALANCE_WORD)) continue;
        // An entry without a readable number leaves the earlier one standing: a 400 followed by an
        // entry with no digits still gives 400.
        if (const auto amount = balance_after(text, colon + 1)) last = amount;
    }
    return last;
}

std::optional<DustBalanceObservation> DustLogReader::read(
    std::span<const std::filesystem::path> install_candidates) const noexcept {
    try {
        for (const Candidate& candidate : net_logs(install_candidates)) {
            const std::optional<std::string> tail = read_tail(candidate.path);
            if (!tail) continue;
            if (const auto amount = last_dust_balance(*tail)) {
                // The time is the one taken while listing, before the read, so it can be older
                // than the text if the log was still growing.
                return DustBalanceObservation{
                    .amount = *amount, .path = candidate.path, .modified_at_ns = candidate.mtime_ns};
            }
        }
    } catch (const std::exception&) {
        // Out of memory while listing or reading: no balance, as for any
        // other log that cannot be read.
    }
    return std::nullopt;
}

}  // namespace lorvane::cards
