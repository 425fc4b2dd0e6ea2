/*
 * Keeps cache entries as one JSON file per key in the origin's folder and checks each on the way
 * back in. write hashes the body, streams the file with the body as hex, then evicts old files
 * until the folder fits the disk cap. read scans the file, decodes the hex and compares the hash;
 * a missing or malformed file, or a body that does not match its hash, is a miss (null). write,
 * invalidate and clear share a mutex, while read takes none.
 */
#include "account/public/public_cache_repository.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/sha256.h"
#include "runtime/profile/clock.h"
#include "runtime/profile/profile_paths.h"

namespace lorvane::account {

namespace {

constexpr std::array<std::string_view, 5> FILE_MEMBERS = {"sha256", "etag", "checked_at", "expires_at", "body_hex"};
// Body bytes turned into hex per piece written.
constexpr std::size_t HEX_PIECE = 65536;

// Hex digit values by byte; -1 for anything else.
constexpr std::array<signed char, 256> HEX_VALUES = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<signed char>(10 + i);
        values['A' + i] = static_cast<signed char>(10 + i);
    }
    return values;
}();

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes(hex.size() / 2, '\0');
    bool valid = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HEX_VALUES[static_cast<unsigned char>(hex[2 * i])];
        const int low = HEX_VALUES[static_cast<unsigned char>(hex[2 * i + 1])];
        // A bad digit is -1, with the sign bit set, so the OR of both digits is negative when
        // either is bad. The flag is gathered over the whole loop and tested once at the end.
        valid &= (high | low) >= 0;
        bytes[i] = static_cast<char>(((high & 0x0F) << 4) | (low & 0x0F));
    }
    if (!valid) return std::nullopt;
    return bytes;
}

void write_hex(std::string_view bytes, const ChunkSink& sink) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string piece;
    piece.reserve(2 * std::min(bytes.size(), HEX_PIECE));
    // A 100000-byte body goes out as two pieces of 131072 and 68928 hex digits; for an empty body
    // the sink is not called.
    for (std::size_t at = 0; at < bytes.size(); at += HEX_PIECE) {
        piece.clear();
        const std::string_view part = bytes.substr(at, HEX_PIECE);
        for (char c : part) {
            const auto b = static_cast<unsigned char>(c);
            piece.push_back(DIGITS[b >> 4]);
            piece.push_back(DIGITS[b & 0x0F]);
        }
        sink(piece);
    }
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) noexcept {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// The end of the JSON string that opens at `at`, or npos.
std::size_t string_end(std::string_view text, std::size_t at) noexcept {
    for (std::size_t from = at + 1;;) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos) return quote;
        // A quote after an odd number of backslashes is escaped.
        std::size_t first = quote;
        while (first > at + 1 && text[first - 1] == '\\') --first;
        // An even count, zero included, closes the string: two backslashes are one escaped
        // backslash and leave the quote itself unescaped.
        if ((quote - first) % 2 == 0) return quote + 1;
        from = quote + 1;
    }
}

// The end of the JSON value that starts at `at`, or npos. Only the extent is
// found here; parse_json checks the value itself.
std::size_t value_end(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return std::string_view::npos;
    if (text[at] == '"') return string_end(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                // Brackets inside a string must not change the depth, so the whole string is
                // skipped. string_end returns the position after the closing quote, and stepping
                // back one offsets the loop's increment.
                i = string_end(text, i);
                if (i == std::string_view::npos) return i;
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // Braces and brackets share one counter, so a mismatched pair such as [} passes
                // here and is left for parse_json to judge.
                if (--depth == 0) return i + 1;
            }
        }
        return std::string_view::npos;
    }
    std::size_t i = at;
    while (i < text.size() && !is_blank(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
}

// The members of an entry file. A "body_hex" text without escapes is taken
// as it stands in the file (it is most of the file); every other member goes
// through parse_json. Throws ValueError for text that is not one JSON object.
struct FileMembers {
    std::vector<Value::Entry> members;
    // A view into the scanned text, valid only while that text lives; unset when the hex text has
    // escapes or is absent.
    std::optional<std::string_view> raw_body_hex;
};

FileMembers scan_entry_file(std::string_view text) {
    const auto malformed = [] { return ValueError("Malformed cache entry"); };
    FileMembers file;
    std::size_t at = skip_blanks(text, 0);
    if (at >= text.size() || text[at] != '{') throw malformed();
    at = skip_blanks(text, at + 1);
    if (at < text.size() && text[at] == '}') {
        at = skip_blanks(text, at + 1);
    } else {
        while (true) {
            if (at >= text.size() || text[at] != '"') throw malformed();
            const std::size_t key_end = string_end(text, at);
            if (key_end == std::string_view::npos) throw malformed();
            const Value key = parse_json(text.substr(at, key_end - at));
            at = skip_blanks(text, key_end);
            if (at >= text.size() || text[at] != ':') throw malformed();
            at = skip_blanks(text, at + 1);
            const std::size_t end = value_end(text, at);
            // end equals at when the value is missing, as in {"a":,}, where the scan stops on the
            // comma at once.
            if (end == std::string_view::npos || end == at) throw malformed();
            const std::string_view piece = text.substr(at, end - at);
            if (key.as_string() == "body_hex" && piece.size() >= 2 && piece.front() == '"' &&
                piece.find('\\') == std::string_view::npos) {
                file.raw_body_hex = piece.substr(1, piece.size() - 2);
                file.members.emplace_back(key.as_string(), Value());
            } else {
                // Clears the view of an earlier "body_hex", which read would otherwise prefer over
                // this later one.
                if (key.as_string() == "body_hex") file.raw_body_hex.reset();
                file.members.emplace_back(key.as_string(), parse_json(piece));
            }
            at = skip_blanks(text, end);
            if (at < text.size() && text[at] == ',') {
                // After a comma the loop expects a key again, so a trailing comma fails at the
                // quote check.
                at = skip_blanks(text, at + 1);
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                at = skip_blanks(text, at + 1);
                break;
            }
            throw malformed();
        }
    }
    if (at != text.size()) throw malformed();
    return file;
}

bool is_time(const Value* value) noexcept { return value != nullptr && value->is_number(); }
bool is_text(const Value* value) noexcept { return value != nullptr && value->is_string(); }

bool has_extension(const std::filesystem::directory_entry& entry, std::string_view extension) {
    // The error is dropped: a file that vanished during the listing does not count as regular.
    std::error_code error;
    return entry.is_regular_file(error) && entry.path().extension() == extension;
}

}  // namespace

PublicCacheRepository::PublicCacheRepository(const std::filesystem::path& profile_root, std::string_view origin,
                                             std::int64_t disk_cap, WallClock clock)
    : root_(runtime::ProfilePaths(profile_root).public_cache(origin)),
      disk_cap_(disk_cap),
      clock_(clock ? std::move(clock) : WallClock([] { return runtime::SYSTEM_CLOCK.wall_time(); })) {
    std::error_code error;
    std::filesystem::create_directories(root_, error);
    if (error) throw FileError("Creating failed: " + root_.string() + ": " + error.message());
}

std::filesystem::path PublicCacheRepository::path(std::string_view key) const {
    // Hashing gives a file name of fixed length without separators, whatever slashes the key
    // holds.
    return root_ / (sha256_hex(key) + ".json");
}

CacheEntryPtr PublicCacheRepository::read(std::string_view key) const {
    std::optional<std::string> text = read_whole(path(key));
    if (!text) return nullptr;
    FileMembers scanned;
    try {
        scanned = scan_entry_file(*text);
    } catch (const std::exception&) {
        return nullptr;
    }
    const Value file = Value::map(std::move(scanned.members));
    const Value* sha256 = file.find("sha256");
    const Value* etag = file.find("etag");
    const Value* checked_at = file.find("checked_at");
    const Value* expires_at = file.find("expires_at");
    const Value* body_hex = file.find("body_hex");
    if (!is_text(sha256) || !is_text(etag) || !is_time(checked_at) || !is_time(expires_at) ||
        (!scanned.raw_body_hex && !is_text(body_hex))) {
        return nullptr;
    }
    std::optional<std::string> body = from_hex(scanned.raw_body_hex ? *scanned.raw_body_hex : body_hex->as_string());
    // Frees the hex text, twice the size of the body, before hashing. raw_body_hex points into it
    // and must not be used after this line.
    std::string().swap(*text);
    // An odd number of digits, a bad digit and a hash mismatch all end as a miss.
    if (!body || sha256_hex(*body) != sha256->as_string()) return nullptr;

    std::vector<Value::Entry> extras;
    // Members this code does not know are handed to the caller in extras; write does not put them
    // back into a file.
    for (const auto& [name, value] : file.as_map()) {
        if (std::find(FILE_MEMBERS.begin(), FILE_MEMBERS.end(), name) == FILE_MEMBERS.end()) {
            extras.emplace_back(name, value);
        }
    }
    return std::make_shared<const CacheEntry>(CacheEntry{
        .body = std::make_shared<const std::string>(std::move(*body)),
        .sha256 = sha256->as_string(),
        .etag = etag->as_string(),
        .checked_at = checked_at->as_double(),
        .expires_at = expires_at->as_double(),
        .extras = Value::map(std::move(extras)),
    });
}

CacheEntryPtr PublicCacheRepository::write(std::string_view key, std::shared_ptr<const std::string> body,
                                           std::string_view etag, std::optional<double> checked_at,
                                           double expires_at) {
    // A null body is stored as an empty one, so the body of a written entry is never null.
    if (!body) body = std::make_shared<const std::string>();
    // The entry shares the body with the caller rather than copying it. Only an absent checked_at
    // takes the clock's time; a 0 is kept as given.
    auto entry = std::make_shared<const CacheEntry>(CacheEntry{
        .body = body,
        .sha256 = sha256_hex(*body),
        .etag = std::string(etag),
        .checked_at = checked_at ? *checked_at : clock_(),
        .expires_at = expires_at,
        .extras = Value::map({}),
    });
    // Everything but the body first, so that a member the writer refuses
    // fails before any file exists.
    const JsonFormat format = JsonFormat::compact_ascii();
    // The head ends inside the open "body_hex" string; the hex pieces follow, and the last sink
    // call closes string and object. Hex digits need no JSON escaping, which lets scan_entry_file
    // take them unparsed.
    const std::string head = "{\"sha256\":" + write_json(Value(entry->sha256), format) +
                             ",\"etag\":" + write_json(Value(entry->etag), format) +
                             ",\"checked_at\":" + write_json(Value(entry->checked_at), format) +
                             ",\"expires_at\":" + write_json(Value(entry->expires_at), format) + ",\"body_hex\":\"";
    const std::filesystem::path target = path(key);
    // Held through eviction, so two writes through this object cannot count and trim the folder at
    // the same time.
    std::lock_guard lock(mutex_);
    write_file_atomically(target, [&](const ChunkSink& sink) {
        sink(head);
        write_hex(*body, sink);
        sink("\"}");
    });
    // The entry is returned even when eviction deletes its file because it alone exceeds the cap.
    evict(target);
    return entry;
}

// Sums the sizes of the ".json" files, sorts them by modification time and deletes from the oldest
// until the total fits. With a cap of 100, older files of 50 and 40 and a new one of 30, the total
// is 120; deleting the oldest, 50, leaves 70 and the loop stops. read does not touch a file's
// time, so the order is by last write, not by last use. The caller must hold mutex_, as write
// does.
void PublicCacheRepository::evict(const std::filesystem::path& written) {
    struct File {
        std::filesystem::path path;
        std::filesystem::file_time_type modified;
        std::uintmax_t size;
    };
    std::vector<File> older;
    std::optional<File> newest;
    std::uintmax_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (!has_extension(*it, ".json")) continue;
        std::error_code ignored;
        File file{it->path(), it->last_write_time(ignored), it->file_size(ignored)};
        if (ignored) continue;  // gone meanwhile
        total += file.size;
        if (file.path.filename() == written.filename()) {
            newest = std::move(file);
        } else {
            older.push_back(std::move(file));
        }
    }
    // A negative cap becomes 0; cast straight to unsigned it would be huge and nothing would be
    // evicted.
    const auto cap = static_cast<std::uintmax_t>(std::max<std::int64_t>(0, disk_cap_));
    std::sort(older.begin(), older.end(), [](const File& a, const File& b) { return a.modified < b.modified; });
    // The file just written goes last, and only when it alone is above the cap.
    if (newest) older.push_back(std::move(*newest));
    for (const File& file : older) {
        if (total <= cap) break;
        std::error_code ignored;
        std::filesystem::remove(file.path, ignored);
        total -= file.size;
    }
}

void PublicCacheRepository::invalidate(std::string_view key) {
    const std::filesystem::path target = path(key);
    std::lock_guard lock(mutex_);
    std::error_code error;
    // Removing a file that does not exist sets no error, so invalidating an unknown key succeeds.
    std::filesystem::remove(target, error);
    if (error) throw FileError("Removing failed: " + target.string() + ": " + error.message());
}

void PublicCacheRepository::clear() {
    std::lock_guard lock(mutex_);
    std::error_code error;
    std::optional<std::string> failure;
    for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (!has_extension(*it, ".json") && !has_extension(*it, ".tmp")) continue;
        std::error_code removal;
        std::filesystem::remove(it->path(), removal);
        // Keeps the first failure and goes on, so one stuck file does not stop the rest from being
        // deleted; the error is thrown after the loop.
        if (removal && !failure) failure = "Removing failed: " + it->path().string() + ": " + removal.message();
    }
    // A missing folder holds nothing to delete, so it is no failure.
    if (error && error != std::errc::no_such_file_or_directory && !failure) {
        failure = "Listing failed: " + root_.string() + ": " + error.message();
    }
    if (failure) throw FileError(*failure);
}

}  // namespace lorvane::account
