#include "base/json.h"
#include "base/json_append.h"
#include "base/json_read_pool.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>
#include <nlohmann/json.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lorvane {

namespace {

// Builds Values straight from the parser's events, without an intermediate
// document.
// "JSON parse error at line L, column C: " for the byte at `at` (line and
// column from 1).
std::string json_error_place(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, std::min(at, text.size()));
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    return std::string(JSON_PARSE_ERROR_PREFIX) + std::to_string(line) + ", column " +
           std::to_string(before.size() - line_start + 1) + ": ";
}

class ValueSax final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit ValueSax(std::string_view text) : text_(text) {}

    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(static_cast<std::int64_t>(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<number_unsigned_t>(INT64_MAX)) return add(Value(static_cast<std::int64_t>(u)));
        return add(Value(static_cast<double>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (!enter()) return false;
        frames_.push_back(Frame{true, {}, {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object() override {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return add(Value::map(std::move(frame.entries)));
    }
    bool start_array(std::size_t) override {
        if (!enter()) return false;
        frames_.push_back(Frame{false, {}, {}, {}});
        return true;
    }
    bool end_array() override {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return add(Value::list(std::move(frame.items)));
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = parse_error_text(position, ex);
        return false;
    }

    // Where the reader stopped (line and column from 1) and what it found,
    // never what it was reading: the text being read can be a token or a
    // signed query, and the library's own message quotes it ("last read").
    std::string parse_error_text(std::size_t position, const nlohmann::detail::exception& ex) const {
        std::string text = json_error_place(text_, position > 0 ? position - 1 : 0);
        if (ex.id == 406) return text + "number out of range";
        std::string_view detail = ex.what();
        const std::size_t start = detail.find("syntax error");
        if (start == std::string_view::npos) return text + "syntax error";
        detail.remove_prefix(start);
        detail = detail.substr(0, detail.find("; last read:"));
        // "control character U+0001 (SOH) must be escaped ...": the character
        // is one of the text's own bytes.
        if (const std::size_t control = detail.find("control character"); control != std::string_view::npos) {
            return text.append(detail.substr(0, control)).append("unescaped control character");
        }
        return text.append(detail);
    }

    Value take() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        bool is_map;
        std::string key;
        std::vector<Value::Entry> entries;
        Value::Items items;
    };

    bool enter() {
        if (frames_.size() >= static_cast<std::size_t>(JSON_MAX_DEPTH)) {
            error_ = JSON_TOO_DEEP;
            return false;
        }
        return true;
    }

    bool add(Value v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame& top = frames_.back();
        if (top.is_map) {
            top.entries.emplace_back(std::move(top.key), std::move(v));
        } else {
            top.items.push_back(std::move(v));
        }
        return true;
    }

    std::string_view text_;
    std::vector<Frame> frames_;
    Value root_;
    std::string error_;
};

// The number of bytes from `at` (before `end`) ahead of the first that ends a
// run of plain string text: a quote, backslash, control character or byte
// above 0x7F. Eight bytes are tested at a time; in a word holding such a byte
// the lowest flagged byte is the first of them (a borrow only ever reaches
// the bytes after it).
inline std::size_t plain_json_run(const char* at, const char* end) noexcept {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const char* const from = at;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has the vector registers:
    // as signed bytes, a control character and a byte above 0x7F are both
    // below a blank.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i blank = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
        const __m128i stops = _mm_or_si128(marks, _mm_cmplt_epi8(bytes, blank));
        if (const int found = _mm_movemask_epi8(stops); found != 0) {
            const auto first = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
            return static_cast<std::size_t>(at - from) + first;
        }
        at += 16;
    }
#endif
    while (end - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, 8);
        const std::uint64_t quote = word ^ (ONES * '"');
        const std::uint64_t backslash = word ^ (ONES * '\\');
        const std::uint64_t stops =
            (((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) | (word - ONES * 0x20) | word) & HIGHS;
        if (stops != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return static_cast<std::size_t>(at - from) + static_cast<std::size_t>(std::countr_zero(stops) / 8);
            }
            break;
        }
        at += 8;
    }
    while (at != end) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at;
    }
    return static_cast<std::size_t>(at - from);
}

void append_hex4(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out.append("\\u");
    out.push_back(digits[(value >> 12) & 0xF]);
    out.push_back(digits[(value >> 8) & 0xF]);
    out.push_back(digits[(value >> 4) & 0xF]);
    out.push_back(digits[value & 0xF]);
}

void write_string(std::string& out, std::string_view text, bool ensure_ascii) {
    out.push_back('"');
    std::size_t at = 0;
    while (at < text.size()) {
        // A run of printable ASCII that needs no escape goes out at once; it
        // is found eight bytes at a time while none of them can end it (no
        // quote, backslash, control character or byte above 0x7F).
        const std::size_t plain = at + plain_json_run(text.data() + at, text.data() + text.size());
        if (plain > at) {
            out.append(text.substr(at, plain - at));
            at = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                case '\b': out.append("\\b"); break;
                case '\f': out.append("\\f"); break;
                default:
                    if (c < 0x20) {
                        append_hex4(out, c);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++at;
            continue;
        }
        auto [cp, length] = utf8::decode(text, at);
        if (length == 0) throw ValueError(std::string(TEXT_NOT_UTF8));
        if (ensure_ascii) {
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
                append_hex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            } else {
                append_hex4(out, static_cast<unsigned>(cp));
            }
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    out.push_back('"');
}

class Writer {
public:
    explicit Writer(const JsonFormat& format) : format_(format) {}

    void write(std::string& out, const Value& value, int level) {
        switch (value.kind()) {
            case Value::Kind::null: out.append("null"); return;
            case Value::Kind::boolean: out.append(value.as_bool() ? "true" : "false"); return;
            case Value::Kind::integer: {
                char digits[24];
                const auto written = std::to_chars(std::begin(digits), std::end(digits), value.as_int());
                out.append(digits, written.ptr);
                return;
            }
            case Value::Kind::real: {
                const double d = value.as_double();
                if (!std::isfinite(d)) throw ValueError(std::string(FLOAT_NOT_JSON));
                out.append(float_text(d));
                return;
            }
            case Value::Kind::string: {
                // A joined text is written part by part, never made whole.
                const auto [head, tail] = value.text_parts();
                if (tail.empty()) {
                    write_string(out, head, format_.ensure_ascii);
                } else {
                    write_string(out, std::string(head).append(tail), format_.ensure_ascii);
                }
                return;
            }
            case Value::Kind::list:
            case Value::Kind::tuple: {
                const auto& items = value.items();
                if (items.empty()) {
                    out.append("[]");
                    return;
                }
                out.push_back('[');
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (i > 0) out.append(format_.item_separator);
                    newline(out, level + 1);
                    write(out, items[i], level + 1);
                }
                newline(out, level);
                out.push_back(']');
                return;
            }
            case Value::Kind::map: {
                const auto& map = value.as_map();
                if (map.empty()) {
                    out.append("{}");
                    return;
                }
                out.push_back('{');
                const auto member = [&](std::size_t i, const Value::Entry& entry) {
                    if (i > 0) out.append(format_.item_separator);
                    newline(out, level + 1);
                    write_string(out, entry.first, format_.ensure_ascii);
                    out.append(format_.key_separator);
                    write(out, entry.second, level + 1);
                };
                if (format_.sort_keys) {
                    std::vector<const Value::Entry*> entries;
                    entries.reserve(map.size());
                    for (const auto& entry : map) entries.push_back(&entry);
                    std::sort(entries.begin(), entries.end(),
                              [](const Value::Entry* a, const Value::Entry* b) { return a->first < b->first; });
                    for (std::size_t i = 0; i < entries.size(); ++i) member(i, *entries[i]);
                } else {
                    // In insertion order, straight from the map.
                    std::size_t i = 0;
                    for (const auto& entry : map) member(i++, entry);
                }
                newline(out, level);
                out.push_back('}');
                return;
            }
            case Value::Kind::set:
            case Value::Kind::object:
                throw TypeError("Object of type " + std::string(value.kind_name()) + " is not JSON serializable");
        }
    }

private:
    void newline(std::string& out, int level) const {
        if (!format_.indent) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(std::max(0, *format_.indent) * level), ' ');
    }

    const JsonFormat& format_;
};



// A hash of a text's bytes, eight at a time in four independent lanes, so
// that the long texts a pool holds (deck masks run to thousands of bytes)
// hash at about the speed they are read.
std::uint64_t pool_text_hash(std::string_view text) noexcept {
    constexpr std::uint64_t MIX = 0x9E3779B97F4A7C15ULL;
    const auto word_at = [](const char* at) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    const auto step = [](std::uint64_t lane, std::uint64_t word) {
        lane = (lane ^ word) * MIX;
        return lane ^ (lane >> 29);
    };
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t lanes[4] = {left * MIX, 0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL};
    while (left >= 32) {
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = step(lanes[lane], word_at(at + 8 * lane));
        at += 32;
        left -= 32;
    }
    std::uint64_t hash = lanes[0] ^ std::rotl(lanes[1], 17) ^ std::rotl(lanes[2], 31) ^ std::rotl(lanes[3], 47);
    while (left >= 8) {
        hash = step(hash, word_at(at));
        at += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        hash = step(hash, word ^ (static_cast<std::uint64_t>(left) << 56));
    }
    hash = (hash ^ (hash >> 32)) * MIX;
    return hash ^ (hash >> 29);
}

}  // namespace

struct JsonReadPool::State {
    // How the texts at one member of the top-level maps have fared: a member
    // whose texts hardly repeat (ids, times) is no longer looked up.
    struct Slot {
        std::string key;
        std::uint64_t tries = 0;
        std::uint64_t hits = 0;
    };
    struct TextHash {
        std::size_t operator()(std::string_view text) const noexcept {
            return static_cast<std::size_t>(pool_text_hash(text));
        }
    };

    // Texts this long are always looked up: one repeat saves more than many
    // lookups cost.
    static constexpr std::size_t LONG_TEXT = 64;
    // A member is judged after this many lookups; it stays looked up while at
    // least a quarter of them found their text.
    static constexpr std::uint64_t TRIAL = 32;

    // Keyed by the held value's own text, which lives as long as the value.
    std::unordered_map<std::string_view, Value, TextHash> texts;
    // By position among the members of a top-level map.
    std::vector<Slot> slots;
    // Texts outside any top-level map.
    Slot loose;
    // The last top-level map: the next one of the same keys shares its index.
    Value shape;
    Value empty_list = Value::list(Value::Items());
    Value empty_map = Value::map(std::vector<Value::Entry>());

    Slot& slot_at(std::size_t position, std::string_view key) {
        if (position >= slots.size()) slots.resize(position + 1);
        Slot& slot = slots[position];
        if (slot.key != key) slot = Slot{std::string(key), 0, 0};
        return slot;
    }

    static bool wanted(const Slot& slot, std::size_t length) noexcept {
        return length >= LONG_TEXT || slot.tries < TRIAL || slot.hits * 4 >= slot.tries;
    }
};

JsonReadPool::JsonReadPool() : state_(std::make_unique<State>()) {}
JsonReadPool::~JsonReadPool() = default;

namespace {

// The common case of the reader, for the large stored bodies: one pass over
// the text that copies each run of plain string bytes at once. It accepts
// exactly what the event reader above accepts and builds the same Values (the
// same number kinds: integers of up to 18 digits read exactly, floats through
// strtod on the token); whenever it meets anything it does not take on itself (an error, a
// leading byte order mark, a deep nesting, a long integer, a float out of
// range) it gives up and the event reader reads the text from the start, so
// every error and every edge keeps its one source.
class FastReader {
public:
    explicit FastReader(std::string_view text, JsonReadPool::State* pool = nullptr)
        : at_(text.data()), end_(text.data() + text.size()), pool_(pool) {}

    // The Value of the whole text, or nullopt to hand the text on.
    std::optional<Value> read() {
        if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) return std::nullopt;
        Value root;
        if (!value(root, 0)) return std::nullopt;
        skip_blanks();
        if (at_ != end_) return std::nullopt;
        return root;
    }

private:
    void skip_blanks() noexcept {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    bool literal(std::string_view word) noexcept {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool value(Value& out, int depth) {
        skip_blanks();
        if (at_ == end_) return false;
        switch (*at_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                if (pool_ != nullptr) return pooled_string(out);
                std::string text;
                if (!string(text)) return false;
                out = Value(std::move(text));
                return true;
            }
            case 't':
                if (!literal("true")) return false;
                out = Value(true);
                return true;
            case 'f':
                if (!literal("false")) return false;
                out = Value(false);
                return true;
            case 'n':
                if (!literal("null")) return false;
                out = Value();
                return true;
            default: return number(out);
        }
    }

    // The members of the maps and the items of the lists being read wait on
    // two stacks shared by every level, so each container is made once at its
    // final size (a map of distinct keys is then taken as it is).
    bool object(Value& out, int depth) {
        // The event reader refuses the level past the limit; leave the limit to it.
        if (depth >= JSON_MAX_DEPTH) return false;
        ++at_;
        skip_blanks();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            out = pool_ != nullptr ? pool_->empty_map : Value::map(std::vector<Value::Entry>());
            return true;
        }
        const std::size_t base = members_.size();
        while (true) {
            skip_blanks();
            if (at_ == end_ || *at_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_blanks();
            if (at_ == end_ || *at_ != ':') return false;
            ++at_;
            if (pool_ != nullptr && depth == 1) slot_ = &pool_->slot_at(members_.size() - base, key);
            Value item;
            if (!value(item, depth)) return false;
            members_.emplace_back(std::move(key), std::move(item));
            skip_blanks();
            if (at_ == end_) return false;
            if (*at_ == ',') {
                ++at_;
                continue;
            }
            if (*at_ != '}') return false;
            ++at_;
            const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
            std::vector<Value::Entry> entries(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
            members_.erase(first, members_.end());
            if (pool_ != nullptr && depth == 1) {
                slot_ = nullptr;
                out = Value::map_like(pool_->shape, std::move(entries));
                pool_->shape = out;
            } else {
                out = Value::map(std::move(entries));
            }
            return true;
        }
    }

    bool array(Value& out, int depth) {
        if (depth >= JSON_MAX_DEPTH) return false;
        ++at_;
        skip_blanks();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            out = pool_ != nullptr ? pool_->empty_list : Value::list(Value::Items());
            return true;
        }
        const std::size_t base = items_.size();
        while (true) {
            Value item;
            if (!value(item, depth)) return false;
            items_.push_back(std::move(item));
            skip_blanks();
            if (at_ == end_) return false;
            if (*at_ == ',') {
                ++at_;
                continue;
            }
            if (*at_ != ']') return false;
            ++at_;
            const auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
            out = Value::list(Value::Items(std::make_move_iterator(first), std::make_move_iterator(items_.end())));
            items_.erase(first, items_.end());
            return true;
        }
    }

    static int hex_digit(char c) noexcept {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not there.
    long hex4() noexcept {
        if (end_ - at_ < 4) return -1;
        long code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(at_[i]);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        at_ += 4;
        return code;
    }

    bool string(std::string& out) {
        ++at_;
        while (true) {
            const char* run = at_;
            at_ += plain_json_run(at_, end_);
            out.append(run, static_cast<std::size_t>(at_ - run));
            if (at_ == end_) return false;
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::string_view rest(at_, static_cast<std::size_t>(end_ - at_));
                const std::size_t length = utf8::decode(rest, 0).length;
                if (length == 0) return false;
                out.append(at_, length);
                at_ += length;
                continue;
            }
            // An escape.
            ++at_;
            if (at_ == end_) return false;
            const char escaped = *at_++;
            switch (escaped) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    const long high = hex4();
                    if (high < 0 || (high >= 0xDC00 && high <= 0xDFFF)) return false;
                    if (high >= 0xD800 && high <= 0xDBFF) {
                        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
                        at_ += 2;
                        const long low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        utf8::append(out, static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
                    } else {
                        utf8::append(out, static_cast<char32_t>(high));
                    }
                    break;
                }
                default: return false;
            }
        }
    }

    // A text through the pool: a text without escapes is looked up by its
    // bytes in the document, before any copy is made.
    bool pooled_string(Value& out) {
        JsonReadPool::State::Slot& slot = slot_ != nullptr ? *slot_ : pool_->loose;
        const char* begin = at_ + 1;
        const char* stop = begin + plain_json_run(begin, end_);
        std::string decoded;
        std::string_view text;
        const bool plain = stop != end_ && *stop == '"';
        if (plain) {
            text = std::string_view(begin, static_cast<std::size_t>(stop - begin));
            at_ = stop + 1;
        } else {
            if (!string(decoded)) return false;
            text = decoded;
        }
        const auto made = [&] { return plain ? Value(text) : Value(std::move(decoded)); };
        if (!JsonReadPool::State::wanted(slot, text.size())) {
            out = made();
            return true;
        }
        ++slot.tries;
        if (const auto found = pool_->texts.find(text); found != pool_->texts.end()) {
            ++slot.hits;
            out = found->second;
            return true;
        }
        out = made();
        pool_->texts.emplace(std::string_view(out.as_string()), out);
        return true;
    }

    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

    bool number(Value& out) {
        const char* start = at_;
        bool negative = false;
        if (*at_ == '-') {
            negative = true;
            ++at_;
        }
        if (at_ == end_ || !is_digit(*at_)) return false;
        if (*at_ == '0') {
            ++at_;
        } else {
            while (at_ != end_ && is_digit(*at_)) ++at_;
        }
        bool is_float = false;
        if (at_ != end_ && *at_ == '.') {
            is_float = true;
            ++at_;
            if (at_ == end_ || !is_digit(*at_)) return false;
            while (at_ != end_ && is_digit(*at_)) ++at_;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            is_float = true;
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (at_ == end_ || !is_digit(*at_)) return false;
            while (at_ != end_ && is_digit(*at_)) ++at_;
        }
        const auto length = static_cast<std::size_t>(at_ - start);
        // Long tokens (integers past 18 digits among them) go to the event reader.
        if (length > 40 || (!is_float && length - (negative ? 1 : 0) > 18)) return false;
        if (!is_float) {
            // 18 digits always fit in an int64, and the token is a well-formed
            // integer: from_chars reads it as strtoll would.
            std::int64_t integer = 0;
            const auto read = std::from_chars(start, at_, integer);
            if (read.ec != std::errc() || read.ptr != at_) return false;
            out = Value(integer);
            return true;
        }
        char token[48];
        std::memcpy(token, start, length);
        token[length] = '\0';
        char* stop = nullptr;
        errno = 0;
        const double real = std::strtod(token, &stop);
        if (stop != token + length || !std::isfinite(real)) return false;
        out = Value(real);
        return true;
    }

    const char* at_;
    const char* end_;
    JsonReadPool::State* pool_ = nullptr;
    // The pool's record of the top-level member being read.
    JsonReadPool::State::Slot* slot_ = nullptr;
    std::vector<Value::Entry> members_;
    Value::Items items_;
};
}  // namespace

Value parse_json(std::string_view text) {
    if (std::optional<Value> read = FastReader(text).read()) return std::move(*read);
    return detail::parse_json_events(text);
}

Value JsonReadPool::parse(std::string_view text) {
    if (std::optional<Value> read = FastReader(text, state_.get()).read()) return std::move(*read);
    return detail::parse_json_events(text);
}

Value detail::parse_json_events(std::string_view text) {
    ValueSax sax(text);
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    if (!ok) throw ValueError(sax.error().empty() ? std::string("Invalid JSON") : sax.error());
    // The library takes a NUL byte for the end of the text, so a value
    // followed by one would hide what comes after it. No JSON text holds a
    // NUL (in a string the library refuses it as a control character), so one
    // left here follows the value.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw ValueError(json_error_place(text, nul) + "syntax error while parsing value - unexpected NUL byte; "
                                                       "expected end of input");
    }
    return sax.take();
}

std::string write_json(const Value& value, const JsonFormat& format) {
    std::string out;
    Writer(format).write(out, value, 0);
    return out;
}

void append_json(std::string& out, const Value& value, const JsonFormat& format) {
    Writer(format).write(out, value, 0);
}

void append_json_text(std::string& out, std::string_view text, const JsonFormat& format) {
    write_string(out, text, format.ensure_ascii);
}

}  // namespace lorvane
