/*
 * Builds a payoff table between candidate lineups, saves and reloads it as a gzipped JSON cache,
 * and runs a population simulation over it. build_tournament checks the number of pairs, lists the
 * lineups, computes a signature from the pool and its matchups, and takes the table from
 * load_matrix_cache when that signature matches; otherwise it scores the pairs and hands the
 * result to write_cache. The resulting TournamentField is then read by seed_meta, evolve_meta and
 * deck_presence, and the *_to_value functions turn results into JSON values. Tables are flat and
 * row-major: entry i * size + j is the score of lineup i against lineup j.
 */
#include "features/tournament/tournament_field.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <system_error>

#include "base/case_fold.h"
#include "base/exact_sum.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "features/tournament/nonnegative_sum.h"
#include "net/artifact_decode.h"
#include "net/gzip.h"

namespace lorvane::tournament {
namespace {

namespace fs = std::filesystem;

// Stands in for an empty CancelCheck, so the loops can call their check without testing it for
// emptiness first.
bool never() { return false; }

// Works on a copy, so the caller's pool keeps its order. Decks that share a key stay in pool order
// because the sort is stable.
std::vector<Deck> sorted_by_key(const std::vector<Deck>& pool) {
    std::vector<Deck> sorted = pool;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Deck& a, const Deck& b) { return a.key < b.key; });
    return sorted;
}

// Walks the text one code point at a time and treats a decoded length of zero as invalid. The
// empty string is valid.
bool valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Eight ASCII bytes at a time.
        if (at + 8 <= text.size()) {
            // memcpy reads the eight bytes without any alignment demand on the text. The mask
            // tests the top bit of each byte, so a zero result means that none of them belongs to
            // a multi-byte sequence and all eight can be skipped.
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const utf8::Decoded decoded = utf8::decode(text, at);
        if (decoded.length == 0) return false;
        at += decoded.length;
    }
    return true;
}

// A reader of the cache file's JSON text that keeps only what the load
// needs: the "signature" text and the "payoffs" rows as numbers. Any JSON
// it does not accept (bad syntax, a cell that is no number, NaN or infinite
// tokens, nesting beyond the JSON depth limit) ends the read, which the load
// counts as a miss.
class MatrixText {
public:
    // `size` is the expected number of rows and columns: the pair checks
    // run as the cells are read while the rows so far have that shape.
    MatrixText(std::string_view text, std::size_t size) : text_(text), size_(size) {}

    struct Parsed {
        // Stays empty when the key is absent and also when its value is not a string; the load
        // treats both as a miss.
        std::optional<std::string> signature;
        bool has_signature = false;
        bool has_payoffs = false;
        bool payoffs_ok = false;
        // Every cell read in [0, 1], and every pair (i, j), (j, i) read
        // summing to one within the tolerance (the diagonal too).
        bool pairs_ok = true;
        // Cells of all rows back to back, in reading order. The boundaries are known only through
        // row_sizes, so this is a size × size table only once the load has found size rows of size
        // cells each.
        std::vector<double> cells;
        std::vector<std::size_t> row_sizes;
    };

    // Parses one top-level object and returns true only if nothing but blanks follows it. Keys may
    // come in any order and unknown ones are skipped. When a key is repeated the last value wins,
    // which is why the signature and the cells are cleared before they are read again. A false
    // return can leave `parsed` half filled, so its contents count only after true.
    [[nodiscard]] bool read(Parsed& parsed) {
        if (!expect('{')) return false;
        if (!peek('}')) {
            while (true) {
                std::string key;
                if (!string(&key) || !expect(':')) return false;
                if (key == "signature") {
                    parsed.has_signature = true;
                    parsed.signature.reset();
                    if (peek('"')) {
                        std::string value;
                        if (!string(&value)) return false;
                        parsed.signature = std::move(value);
                    } else if (!skip(0)) {
                        return false;
                    }
                } else if (key == "payoffs") {
                    parsed.has_payoffs = true;
                    parsed.cells.clear();
                    parsed.row_sizes.clear();
                    parsed.payoffs_ok = rows(parsed);
                    // Anything but an array of arrays of numbers misses.
                    if (!parsed.payoffs_ok) return false;
                } else if (!skip(0)) {
                    return false;
                }
                // After a comma the loop goes back to read a key, so a trailing comma as in
                // {"a":1,} fails at the missing quote.
                if (peek(',')) {
                    ++at_;
                    continue;
                }
                break;
            }
        }
        if (!expect('}')) return false;
        blanks();
        return at_ == text_.size();
    }

private:
    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Consumes blanks but not the character itself, so callers may test for several characters in
    // turn. False at the end of the text.
    bool peek(char c) {
        blanks();
        return at_ < text_.size() && text_[at_] == c;
    }

    bool expect(char c) {
        if (!peek(c)) return false;
        ++at_;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A run of digits added to `mantissa` (wrapping) and counted; false when
    // there is none.
    [[gnu::always_inline]] bool scan_digits(std::uint64_t& mantissa, int& digit_count) {
        const std::size_t from = at_;
        // Eight digits at a time: the same wrapping sum as one at a time.
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t word = 0;
            while (at_ + 8 <= text_.size() && eight_digits(text_.data() + at_, word)) {
                mantissa = mantissa * 100000000U + word;
                digit_count += 8;
                at_ += 8;
            }
        }
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
            ++digit_count;
            ++at_;
        }
        return at_ > from;
    }

    // Whether the eight bytes are ASCII digits; their value in `value` if so.
    [[gnu::always_inline]] static bool eight_digits(const char* at, std::uint64_t& value) noexcept {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        constexpr std::uint64_t HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0ULL;
        constexpr std::uint64_t ZEROS = 0x3030303030303030ULL;
        // Each byte 0x30..0x39: its high nibble is 3, and adding 6 keeps it 3.
        if ((word & HIGH_NIBBLES) != ZEROS || ((word + 0x0606060606060606ULL) & HIGH_NIBBLES) != ZEROS) return false;
        word -= ZEROS;
        // The first digit is the lowest byte: pairs, then quads, then all eight.
        word = word * 10 + (word >> 8);
        constexpr std::uint64_t LOW_BYTES = 0x000000FF000000FFULL;
        constexpr std::uint64_t MUL_A = 100 + (1000000ULL << 32);
        constexpr std::uint64_t MUL_B = 1 + (10000ULL << 32);
        // The upper half of the sum collects the weighted pairs: 12 × 1000000 + 56 × 100 from the
        // first product and 34 × 10000 + 78 from the second, together 12345678. The shift drops
        // the lower half, which holds partial products too small to carry upward.
        value = ((word & LOW_BYTES) * MUL_A + ((word >> 16) & LOW_BYTES) * MUL_B) >> 32;
        return true;
    }

    bool unit(std::uint32_t& out) {
        if (at_ + 4 > text_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hex(text_[at_++]);
            if (digit < 0) return false;
            out = out * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // A JSON string, decoded into `out` when given.
    // Bytes outside strings must be ASCII to parse at all, so checking the
    // UTF-8 of the string contents checks the whole text.
    bool string(std::string* out) {
        if (!expect('"')) return false;
        const std::size_t start = at_;
        bool wide = false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return !wide || valid_utf8(text_.substr(start, at_ - 1 - start));
            if (static_cast<unsigned char>(c) >= 0x80) wide = true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                if (out != nullptr) out->push_back(c);
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char escaped = text_[at_++];
            char plain = 0;
            switch (escaped) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!unit(code)) return false;
                    if (code >= 0xD800 && code <= 0xDBFF && at_ + 6 <= text_.size() && text_[at_] == '\\' &&
                        text_[at_ + 1] == 'u') {
                        const std::size_t back = at_;
                        at_ += 2;
                        std::uint32_t low = 0;
                        if (!unit(low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // The second escape is not a low surrogate, so it is a character of
                            // its own. Stepping back lets the main loop decode it.
                            at_ = back;
                        }
                    }
                    if (out != nullptr) utf8::append(*out, static_cast<char32_t>(code));
                    continue;
                }
                default: return false;
            }
            if (out != nullptr) out->push_back(plain);
        }
        return false;
    }

    // A JSON number; NaN and infinite tokens are no numbers here. The digits
    // are gathered while the syntax is checked: a number without exponent
    // whose digits form an integer below 2^53 and that has at most 22
    // fraction digits is that integer divided by an exact power of ten, one
    // correctly rounded division, so the same double that from_chars gives;
    // every other number goes through from_chars.
    bool number(double& out) {
        blanks();
        const std::size_t start = at_;
        std::uint64_t mantissa = 0;
        int digit_count = 0;
        const bool negative = at_ < text_.size() && text_[at_] == '-';
        if (negative) ++at_;
        // JSON allows no digits after a leading zero. For "01" the number ends at 0, and the 1
        // left over makes the caller fail when it looks for a comma or a bracket.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
            ++digit_count;
        } else if (!scan_digits(mantissa, digit_count)) {
            return false;
        }
        int fraction = 0;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            const int before = digit_count;
            if (!scan_digits(mantissa, digit_count)) return false;
            fraction = digit_count - before;
        }
        bool exponent = false;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            exponent = true;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            // The exponent digits run into `mantissa` and `digit_count` too, which spoils both.
            // That is harmless because `exponent` sends the number to from_chars, which reads the
            // characters afresh.
            if (!scan_digits(mantissa, digit_count)) return false;
        }
        constexpr std::uint64_t EXACT_INTEGER_LIMIT = std::uint64_t{1} << 53;
        constexpr int MAX_EXACT_POWER = 22;
        // Nineteen decimal digits stay below 2^64, so with this bound the mantissa cannot have
        // wrapped and the comparison with 2^53 is meaningful. For "0.25" the mantissa is 25,
        // digit_count is 3 and fraction is 2, giving 25 / 100.
        if (!exponent && digit_count <= 19 && mantissa <= EXACT_INTEGER_LIMIT && fraction <= MAX_EXACT_POWER) {
            static constexpr std::array<double, MAX_EXACT_POWER + 1> POWERS = {
                1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            const double value = static_cast<double>(mantissa) / POWERS[static_cast<std::size_t>(fraction)];
            out = negative ? -value : value;
            return true;
        }
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, out);
        // A value outside the range of double, such as 1e999, comes back as an error and so fails
        // the read.
        return error == std::errc() && end == text_.data() + at_;
    }

    // Both values must lie in [0, 1] as well: 1.2 and -0.2 sum to one but are no valid pair. On
    // the diagonal both arguments are the same cell, so it has to be about 0.5.
    static bool pair_sums_to_one(double a, double b) {
        const auto usable = [](double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; };
        return usable(a) && usable(b) && std::fabs(a + b - 1.0) <= CACHE_SYMMETRY_TOLERANCE;
    }

    // While the rows so far hold `size_` cells each, cell (row, column)
    // with column <= row is tested against its mirror (column, row), read
    // before it (itself on the diagonal): the test is symmetric (a + b is
    // b + a exactly), so this tests every pair of a well-shaped table once.
    bool rows(Parsed& parsed) {
        parsed.pairs_ok = true;
        if (!expect('[')) return false;
        if (peek(']')) return expect(']');
        // Turns false at the first row of the wrong length and stays false. From then on count *
        // size_ + row would no longer point at the mirror cell, and might lie past the end of
        // `cells`, so the pair test stops; the load rejects such a table by its row sizes.
        bool shaped = true;
        while (true) {
            if (!expect('[')) return false;
            const std::size_t row = parsed.row_sizes.size();
            std::size_t count = 0;
            if (!peek(']')) {
                while (true) {
                    double cell = 0.0;
                    if (!number(cell)) return false;
                    if (shaped && count <= row && row < size_ && parsed.pairs_ok) {
                        // The mirrors lie a row apart: ask for one a few cells ahead.
                        constexpr std::size_t AHEAD = 16;
                        if (count + AHEAD < row) __builtin_prefetch(parsed.cells.data() + (count + AHEAD) * size_ + row);
                        // With size_ 3, cell (2, 1) is compared with cells[1 * 3 + 2], the cell
                        // (1, 2) read one row earlier. A diagonal cell has not been pushed yet, so
                        // it is taken from `cell` itself.
                        const double mirror = count == row ? cell : parsed.cells[count * size_ + row];
                        // A failed pair does not stop the parse. The remaining cells are still
                        // read for syntax, and the load turns the flag into a miss at the end.
                        parsed.pairs_ok = pair_sums_to_one(cell, mirror);
                    }
                    parsed.cells.push_back(cell);
                    ++count;
                    if (peek(',')) {
                        ++at_;
                        continue;
                    }
                    break;
                }
            }
            if (!expect(']')) return false;
            if (count != size_) shaped = false;
            parsed.row_sizes.push_back(count);
            if (peek(',')) {
                ++at_;
                continue;
            }
            return expect(']');
        }
    }

    bool literal(std::string_view word) {
        blanks();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Any other JSON value.
    bool skip(int depth) {
        if (depth >= JSON_MAX_DEPTH) return false;
        blanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') return string(nullptr);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            if (peek(close)) return expect(close);
            while (true) {
                if (c == '{' && (!string(nullptr) || !expect(':'))) return false;
                if (!skip(depth + 1)) return false;
                if (peek(',')) {
                    ++at_;
                    continue;
                }
                return expect(close);
            }
        }
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        double ignored = 0.0;
        return number(ignored);
    }

    // A view, not a copy: the text must outlive the reader.
    std::string_view text_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

// Returns the size × size table, or nullopt for any reason not to use the file: absent, too large,
// damaged, wrong signature or wrong shape. Exceptions derived from std::exception raised while
// reading or unpacking also become a miss, so the caller can simply recompute. The signature must
// be the one matrix_signature gives for the current pool, matrix and format.
std::optional<std::vector<double>> load_matrix_cache(const fs::path& path, const std::string& signature,
                                                     std::size_t size) {
    try {
        std::error_code error;
        if (!fs::is_regular_file(path, error) || error) return std::nullopt;
        const std::uintmax_t bytes = fs::file_size(path, error);
        // The compressed size is tested before the file is read into memory; the unpacked size has
        // its own bound below.
        if (error || bytes > CACHE_FILE_BYTES_LIMIT) return std::nullopt;
        const FileContent compressed = read_whole_file(path);
        if (!compressed.ok()) return std::nullopt;
        const std::string text = net::BoundedArtifactDecoder().gunzip_one(compressed.bytes, CACHE_TEXT_BOUND);
        // The text's UTF-8 is checked as it is read (MatrixText::string).
        if (static_cast<std::int64_t>(text.size()) > CACHE_TEXT_BOUND) return std::nullopt;
        MatrixText::Parsed parsed;
        // Every cell takes at least two characters (a digit and a comma or bracket).
        parsed.cells.reserve(std::min(size * size, text.size() / 2));
        parsed.row_sizes.reserve(std::min(size, text.size() / 2));
        if (!MatrixText(text, size).read(parsed)) return std::nullopt;
        if (!parsed.has_payoffs || !parsed.payoffs_ok || !parsed.signature || *parsed.signature != signature) {
            return std::nullopt;
        }
        // Both the number of rows and the length of each must match. Checking the cell total alone
        // would accept, for size 2, rows of 1 and 3 cells.
        if (parsed.row_sizes.size() != size) return std::nullopt;
        for (const std::size_t count : parsed.row_sizes) {
            if (count != size) return std::nullopt;
        }
        // The rows have the shape the pair checks assumed.
        if (!parsed.pairs_ok) return std::nullopt;
        std::vector<double> table = std::move(parsed.cells);
        return table;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Writes all bytes to a truncated file and syncs it; false on any error.
bool write_synced(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so `done` advances by what was accepted and the
        // loop sends the rest. An EINTR failure wrote nothing and is retried.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // Errors can surface as late as fsync or close, so both results count. close runs after a
    // failed write too, which keeps the descriptor from leaking.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Writes to a temporary file in the same folder and then renames it over the target, so a reader
// finds either the old cache or the complete new one. Failures to build or write the file are
// swallowed because the cache is optional; a cancel request after a successful write does throw.
void write_cache(const fs::path& folder, const TournamentField& field, const CancelCheck& cancelled) {
    const fs::path target = matrix_cache_path(folder, field.format_key);
    const fs::path temporary = folder / (field.format_key + ".matrix.json.tmp");
    // Runs on each way out: failed write, cancellation, failed rename or success. After a
    // successful rename the temporary name no longer exists and the removal does nothing. It holds
    // a reference, so `temporary` must be declared before it.
    struct RemoveTemporary {
        const fs::path& path;
        ~RemoveTemporary() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } cleanup{temporary};

    bool written = false;
    try {
        std::error_code error;
        fs::create_directories(folder, error);
        if (!error) {
            const std::size_t size = field.size();
            Value::Items rows;
            rows.reserve(size);
            for (std::size_t i = 0; i < size; ++i) {
                Value::Items row(field.payoffs.begin() + static_cast<std::ptrdiff_t>(i * size),
                                 field.payoffs.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
                rows.push_back(Value::list(std::move(row)));
            }
            const std::string text = write_json(
                Value::map({{"signature", field.signature}, {"payoffs", Value::list(std::move(rows))}}),
                JsonFormat::compact());
            // The data is synced before the rename below, so that after a crash the target name
            // does not point at contents that never reached the disk.
            written = write_synced(temporary, net::gzip_member(text, 1));
        }
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) return;
    // Checked before the rename, so a cancelled build leaves an existing cache file as it was. It
    // sits outside the try block, whose handler would otherwise be able to swallow the exception.
    if (cancelled()) throw Cancelled(std::string(CALCULATION_CANCELLED));
    std::error_code ignored;
    fs::rename(temporary, target, ignored);
}

Value lineup_keys(const Lineup& lineup) {
    Value::Items keys;
    keys.reserve(lineup.size());
    for (const Deck& deck : lineup) keys.emplace_back(deck.key);
    return Value::list(std::move(keys));
}

}  // namespace

std::string pair_limit_message(std::int64_t count, std::int64_t pairs) {
    return thousands(count) + " lineups need " + thousands(pairs) +
           " pair comparisons. Reduce the checked deck pool to at most " + thousands(MAX_META_PAIRS) +
           " comparisons; no lineups were sampled or dropped.";
}

// Hashes whatever the table is taken to depend on: cache version, format, the sorted decks, and
// probability and support for each deck pair. Sorting by key makes the result independent of pool
// order when keys are distinct. Deck names are not part of it, so a renamed deck keeps its cache.
// A field added here, or a new CACHE_VERSION, turns existing cache files into misses.
std::string matrix_signature(const std::vector<Deck>& pool, const MatchupMatrix& matrix, std::string_view format_key) {
    const std::vector<Deck> sorted = sorted_by_key(pool);
    Conquest engine(matrix);
    Value::Items decks;
    decks.reserve(sorted.size());
    for (const Deck& deck : sorted) decks.push_back(Value::list({deck.key, deck.cls, deck.archetype, deck.code}));
    Value::Items pairs;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            const Matchup matchup = engine.matchup(sorted[i], sorted[j]);
            pairs.push_back(Value::list({sorted[i].key, sorted[j].key, matchup.probability, matchup.supported}));
        }
    }
    const Value payload = Value::list(
        {CACHE_VERSION, std::string(format_key), Value::list(std::move(decks)), Value::list(std::move(pairs))});
    return sha256_hex(write_json(payload, JsonFormat::canonical()));
}

// One file per format: a build for another pool of the same format replaces it, and the stored
// signature tells the two apart.
fs::path matrix_cache_path(const fs::path& folder, std::string_view format_key) {
    return folder / (std::string(format_key) + ".matrix.json.gz");
}

// Throws ValueError when the pool needs too many comparisons, before any lineup is generated. On a
// cache hit the lineups are still generated here, because the file stores only payoffs; their
// number fixes the table size that the load demands.
TournamentField build_tournament(const std::vector<Deck>& pool, const MatchupMatrix& matrix,
                                 std::string_view format_key, const CancelCheck& cancelled,
                                 const ProgressCallback& progress, const std::optional<fs::path>& cache_folder) {
    const CancelCheck stop = cancelled ? cancelled : CancelCheck(never);
    const std::int64_t count = lineup_count(pool, format_key);
    // count × (count − 1) / 2, saturating: such a count is far past the
    // limit anyway.
    std::int64_t pairs = 0;
    if (count > 1) {
        // The even factor is halved first so the division is exact: 6 gives 3 × 5 = 15, and 5
        // gives 5 × 2 = 10. With count above 1, `other` is at least 1, so the overflow test below
        // does not divide by zero.
        const std::int64_t half = count % 2 == 0 ? count / 2 : count;
        const std::int64_t other = count % 2 == 0 ? count - 1 : (count - 1) / 2;
        pairs = half > INT64_MAX / other ? INT64_MAX : half * other;
    }
    if (pairs > MAX_META_PAIRS) throw ValueError(pair_limit_message(count, pairs));

    std::vector<Lineup> lineups = candidate_lineups(pool, format_key, {}, stop);
    Conquest engine(matrix, stop);

    TournamentField field;
    field.format_key = std::string(format_key);
    std::vector<std::string> folded;
    folded.reserve(pool.size());
    // Folding once per deck keeps the pair loop below from folding the same archetype again for
    // each partner.
    for (const Deck& deck : pool) folded.push_back(case_fold(deck.archetype));
    for (std::size_t i = 0; i < pool.size(); ++i) {
        for (std::size_t j = i + 1; j < pool.size(); ++j) {
            // Two decks whose archetypes differ at most in case count as a mirror and are left out
            // of both counters.
            if (folded[i] == folded[j]) continue;
            ++field.deck_pairs;
            if (engine.matchup(pool[i], pool[j]).supported) ++field.supported_pairs;
        }
    }
    field.signature = matrix_signature(pool, matrix, format_key);

    const std::size_t size = lineups.size();
    // With no lineups, size - 1 wraps around and converts to -1, so the product and the total are
    // still 0.
    const std::int64_t total = static_cast<std::int64_t>(size) * static_cast<std::int64_t>(size - 1) / 2;
    std::optional<std::vector<double>> cached;
    if (cache_folder) cached = load_matrix_cache(matrix_cache_path(*cache_folder, format_key), field.signature, size);
    engine.check();
    if (cached) {
        // A hit reports the work as finished in one call, so a progress display still reaches its
        // end.
        if (progress) progress(total, total);
        field.lineups = std::move(lineups);
        field.payoffs = std::move(*cached);
        return field;
    }

    std::vector<Conquest::DeckIndices> interned;
    interned.reserve(size);
    for (const Lineup& lineup : lineups) interned.push_back(engine.intern(lineup));
    // The diagonal keeps this 0.5, a lineup against itself; the loop below fills only the cells
    // off the diagonal.
    std::vector<double> table(size * size, 0.5);
    std::int64_t done = 0;
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = i + 1; j < size; ++j) {
            engine.check();
            const double score = engine.balanced_score(interned[i], interned[j]);
            table[i * size + j] = score;
            // Only the upper triangle is scored and the lower one is its complement. This keeps
            // the sum-to-one rule that the cache reader tests.
            table[j * size + i] = 1.0 - score;
            ++done;
            if (progress && (done % BUILD_PROGRESS_EVERY == 0 || done == total)) progress(done, total);
        }
    }
    field.lineups = std::move(lineups);
    field.payoffs = std::move(table);
    engine.check();
    // Comes last because write_cache reads the lineup count, payoffs and signature from the
    // finished field.
    if (cache_folder) write_cache(*cache_folder, field, stop);
    return field;
}

// Gives each lineup its expected score against the population: the row's payoffs weighted by the
// shares. Scores 0.5 and 0.7 with shares 0.75 and 0.25 give 0.375 + 0.175 = 0.55. A population
// shorter than the field counts as zero for the rest, and extra entries are ignored.
std::vector<double> field_payoffs(const TournamentField& field, const std::vector<double>& population) {
    const std::size_t size = field.size();
    const std::size_t columns = std::min(size, population.size());
    std::vector<double> payoffs(size, 0.0);
    for (std::size_t i = 0; i < size; ++i) {
        const double* row = field.payoffs.data() + i * size;
        // Shares and payoffs are nonnegative: the fixed-point sum serves;
        // anything else goes through the general exact sum.
        NonnegativeSum fast;
        bool nonnegative = true;
        for (std::size_t j = 0; j < columns && nonnegative; ++j) nonnegative = fast.add(row[j] * population[j]);
        if (nonnegative) {
            payoffs[i] = fast.value();
            continue;
        }
        // Starts again from the first column, because the fast sum stopped partway and its partial
        // result is dropped.
        ExactSum sum;
        for (std::size_t j = 0; j < columns; ++j) sum.add(row[j] * population[j]);
        payoffs[i] = sum.value();
    }
    return payoffs;
}

// Starts with equal shares, for example 0.25 each for four lineups. An empty field gives an empty
// population.
MetaState seed_meta(const TournamentField& field) {
    MetaState state;
    const std::size_t size = field.size();
    state.population.assign(size, size == 0 ? 0.0 : 1.0 / static_cast<double>(size));
    state.payoffs = field_payoffs(field, state.population);
    return state;
}

// Moves each share by learning_rate × (payoff − 0.5) per step, then rescales the shares to sum to
// one. With shares 0.5 and 0.5, payoffs 0.6 and 0.4 and a rate of 0.5, they become 0.55 and 0.45.
// The given state is not changed, and bad input throws ValueError before any step runs.
MetaState evolve_meta(const TournamentField& field, const MetaState& state, double learning_rate, bool revive,
                      double steps, const CancelCheck& cancelled) {
    if (!std::isfinite(learning_rate) || learning_rate < 0.0) throw ValueError(std::string(LEARNING_RATE_INVALID));
    // steps arrives as a double, so fractions, NaN and infinities are refused here. The cast to an
    // integer below relies on this.
    if (!std::isfinite(steps) || std::floor(steps) != steps || steps < 1.0 ||
        steps > static_cast<double>(MAX_EVOLUTION_STEPS)) {
        throw ValueError(std::string(STEPS_INVALID));
    }
    const std::size_t size = field.size();
    if (state.population.size() != size) throw ValueError(std::string(POPULATION_INVALID));
    for (const double share : state.population) {
        if (!std::isfinite(share) || share < 0.0) throw ValueError(std::string(POPULATION_INVALID));
    }
    // Written as a negated <= so that a NaN sum is rejected too.
    if (!(std::fabs(exact_sum(state.population) - 1.0) <= POPULATION_SUM_TOLERANCE)) {
        throw ValueError(std::string(POPULATION_SUM_INVALID));
    }
    const CancelCheck& stop = cancelled ? cancelled : CancelCheck(never);
    const auto count = static_cast<std::int64_t>(steps);
    std::vector<double> population = state.population;
    for (std::int64_t step = 0; step < count; ++step) {
        if (stop()) throw Cancelled(std::string(SIMULATION_CANCELLED));
        // Computed from the whole population before any share changes, so the lineups update
        // together and their order does not matter.
        const std::vector<double> payoffs = field_payoffs(field, population);
        for (std::size_t i = 0; i < size; ++i) {
            const bool alive = population[i] > EXTINCT_SHARE;
            // Without `revive`, a share at or below EXTINCT_SHARE is set to zero whatever its
            // payoff. With it, even a zero share can grow again once its payoff exceeds 0.5. The
            // max stops a large rate from pushing a share below zero.
            population[i] = revive || alive ? std::max(0.0, population[i] + learning_rate * (payoffs[i] - 0.5)) : 0.0;
        }
        const double total = exact_sum(population);
        if (total > 0.0) {
            for (double& share : population) share /= total;
        } else {
            // With every share at zero there is nothing to scale, and dividing by the total would
            // give NaN, so the step falls back to equal shares.
            for (double& share : population) share = 1.0 / static_cast<double>(size);
        }
    }
    MetaState next;
    // The payoffs from the last step belong to the population before its update; they are computed
    // anew so that the returned payoffs and shares match.
    next.payoffs = field_payoffs(field, population);
    next.population = std::move(population);
    next.step = state.step + count;
    return next;
}

// Adds up, per deck key, the shares and the number of lineups that contain the deck. A share
// counts in full for each deck of its lineup, so the column can sum to more than one: a single
// lineup of three different decks gives three rows of 1.0.
std::vector<DeckPresence> deck_presence(const TournamentField& field, const MetaState& state) {
    std::vector<DeckPresence> rows;
    // Maps a key to an index in `rows`, not to a pointer, because push_back may move the rows.
    std::map<std::string, std::size_t> by_key;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const double share = i < state.population.size() ? state.population[i] : 0.0;
        for (const Deck& deck : field.lineups[i]) {
            auto [found, added] = by_key.try_emplace(deck.key, rows.size());
            if (added) rows.push_back(DeckPresence{deck, 0.0, 0});
            DeckPresence& row = rows[found->second];
            row.population += share;
            ++row.lineups;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const DeckPresence& a, const DeckPresence& b) {
        // Largest population first. Ties go by key, which makes the order independent of the order
        // in which the decks were met.
        if (a.population != b.population) return a.population > b.population;
        return a.deck.key < b.deck.key;
    });
    return rows;
}

// Lineups are written as lists of deck keys and the flat table is cut back into rows, so row i of
// "payoffs" belongs to entry i of "lineups".
Value field_to_value(const TournamentField& field) {
    Value::Items lineups;
    for (const Lineup& lineup : field.lineups) lineups.push_back(lineup_keys(lineup));
    Value::Items rows;
    const std::size_t size = field.size();
    for (std::size_t i = 0; i < size; ++i) {
        Value::Items row(field.payoffs.begin() + static_cast<std::ptrdiff_t>(i * size),
                         field.payoffs.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
        rows.push_back(Value::list(std::move(row)));
    }
    return Value::map({{"lineups", Value::list(std::move(lineups))},
                       {"payoffs", Value::list(std::move(rows))},
                       {"format_key", field.format_key},
                       {"supported_pairs", field.supported_pairs},
                       {"deck_pairs", field.deck_pairs},
                       {"signature", field.signature}});
}

Value meta_to_value(const MetaState& state) {
    return Value::map({{"population", Value::list(Value::Items(state.population.begin(), state.population.end()))},
                       {"payoffs", Value::list(Value::Items(state.payoffs.begin(), state.payoffs.end()))},
                       {"step", state.step}});
}

// Keeps the order of the rows, so the sorting done in deck_presence carries through to the output.
Value presence_to_value(const std::vector<DeckPresence>& rows) {
    Value::Items list;
    for (const DeckPresence& row : rows) {
        list.push_back(Value::map({{"deck", row.deck.key},
                                   {"name", row.deck.name},
                                   {"cls", row.deck.cls},
                                   {"population", row.population},
                                   {"lineups", row.lineups}}));
    }
    return Value::list(std::move(list));
}

}  // namespace lorvane::tournament
