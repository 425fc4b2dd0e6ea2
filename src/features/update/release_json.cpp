/*
 * Turns JSON text into a ReleaseJson tree by recursive descent, then offers lookups in that tree
 * and its conversion to a plain Value. The reader moves a single offset forward over a borrowed
 * view: the value reader picks a branch from the next character, objects and arrays call back into
 * it one level deeper, and the first mistake throws with the offset reached. Number literals,
 * member order, repeated names and lone surrogates survive in the tree but are lost on conversion
 * to a Value, so code that depends on them has to work on the tree.
 */
#include "features/update/release_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "base/utf8.h"

namespace lorvane::update {

// Searches from the back so that a repeated name yields its last member: in {"a":1,"a":2} the
// result for "a" is the 2. The pointer refers into this node's items and lasts no longer than they
// do.
const ReleaseJson* ReleaseJson::find(std::string_view name) const noexcept {
    if (kind != Kind::object) return nullptr;
    // Counting from size down to 1 and indexing with i - 1 keeps the unsigned counter from
    // wrapping below zero, also when there are no members.
    for (std::size_t i = names.size(); i > 0; --i) {
        if (names[i - 1] == name) return &items[i - 1];
    }
    return nullptr;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    ReleaseJson document() {
        blanks();
        ReleaseJson value = read(0);
        blanks();
        // A complete value followed by more text is refused, so "{} {}" fails at offset 3.
        if (at_ != text_.size()) fail("Extra data");
        return value;
    }

private:
    [[noreturn]] void fail(std::string_view what) const {
        throw ValueError(std::string(what) + " at offset " + std::to_string(at_));
    }

    [[nodiscard]] bool more() const noexcept { return at_ < text_.size(); }
    // The end of the text reads as NUL. A real NUL byte looks the same, which does no harm because
    // no branch of the grammar accepts one.
    [[nodiscard]] char peek() const noexcept { return more() ? text_[at_] : '\0'; }

    void blanks() noexcept {
        while (more() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
    }

    // Moves past the word on a match and leaves the offset alone otherwise, so alternatives can be
    // tried in turn. What follows the word is not examined: in "nullx" the null is read and the
    // caller then fails at the x.
    bool literal(std::string_view word) noexcept {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    void expect(char c, std::string_view what) {
        if (peek() != c) fail(what);
        ++at_;
    }

    ReleaseJson read(std::size_t depth) {
        // The outermost value has depth 0, so 127 is the deepest allowed. The check comes before
        // the branches because they recurse, and it bounds the stack that nested input can use.
        if (depth >= JSON_MAX_DEPTH) fail("JSON nesting is too deep");
        ReleaseJson value;
        switch (peek()) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"':
                value.kind = ReleaseJson::Kind::string;
                string(value);
                return value;
            default: break;
        }
        if (literal("null")) return value;
        if (literal("true") || literal("false")) {
            value.kind = ReleaseJson::Kind::boolean;
            // Both words end in "e", so the letter before it decides: "u" in true, "s" in false.
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return value;
        }
        // These must be tried before number(), which would take the minus of -Infinity and then
        // fail for want of a digit.
        for (std::string_view word : {std::string_view("NaN"), std::string_view("Infinity"), std::string_view("-Infinity")}) {
            if (literal(word)) {
                value.kind = ReleaseJson::Kind::number;
                value.non_finite = true;
                value.text = std::string(word);
                return value;
            }
        }
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        fail("Expecting value");
    }

    ReleaseJson object(std::size_t depth) {
        ReleaseJson value;
        value.kind = ReleaseJson::Kind::object;
        // Steps over the brace that read() has already seen.
        ++at_;
        blanks();
        if (peek() == '}') {
            ++at_;
            return value;
        }
        for (;;) {
            blanks();
            // After a comma the loop comes back here, so a name is required and {"a":1,} is
            // refused.
            if (peek() != '"') fail("Expecting property name enclosed in double quotes");
            ReleaseJson name;
            string(name);
            blanks();
            expect(':', "Expecting ':' delimiter");
            blanks();
            // The value and its name are pushed in the same pass, keeping items and names the same
            // length with matching indexes.
            value.items.push_back(read(depth + 1));
            value.names.push_back(std::move(name.text));
            // Names are stored as bare strings without flags, so a name's surrogate is recorded on
            // the object. A flag on a member's value stays on that value's own node and is not
            // passed up.
            value.lone_surrogate = value.lone_surrogate || name.lone_surrogate;
            blanks();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            expect('}', "Expecting ',' delimiter");
            return value;
        }
    }

    ReleaseJson array(std::size_t depth) {
        ReleaseJson value;
        value.kind = ReleaseJson::Kind::array;
        ++at_;
        blanks();
        if (peek() == ']') {
            ++at_;
            return value;
        }
        for (;;) {
            blanks();
            // A comma must be followed by another value: in [1,] this read meets the bracket and
            // fails.
            value.items.push_back(read(depth + 1));
            blanks();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            expect(']', "Expecting ',' delimiter");
            return value;
        }
    }

    void digits() {
        if (!(peek() >= '0' && peek() <= '9')) fail("Expecting digit");
        while (peek() >= '0' && peek() <= '9') ++at_;
    }

    ReleaseJson number() {
        ReleaseJson value;
        value.kind = ReleaseJson::Kind::number;
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        // A leading zero ends the whole part. In "01" the number is 0, and the caller then fails
        // on the 1 left over.
        if (peek() == '0') {
            ++at_;
        } else {
            digits();
        }
        if (peek() == '.') {
            ++at_;
            digits();
            value.fraction = true;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            digits();
            // An exponent counts as a fraction even when the value is whole, so 1e2 is not an
            // integer literal and later becomes a double.
            value.fraction = true;
        }
        value.text = std::string(text_.substr(start, at_ - start));
        return value;
    }

    static void put_code_point(std::string& out, std::uint32_t cp) { utf8::append(out, static_cast<char32_t>(cp)); }

    // Reads exactly four digits, so the result is at most 0xFFFF. For "20AC" cp goes 2, 32, 522,
    // 8364, which is U+20AC. Failing input leaves the offset at the bad digit.
    std::uint32_t hex4() {
        std::uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                fail("Invalid \\uXXXX escape");
            }
            cp = cp * 16 + digit;
            ++at_;
        }
        return cp;
    }

    // One UTF-8 sequence of the input, checked (no overlong forms, no
    // surrogates, nothing beyond U+10FFFF).
    void utf8(std::string& out) {
        const auto lead = static_cast<unsigned char>(text_[at_]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // C0 and C1 are left out because they could only start overlong forms; 80 to BF are
        // continuation bytes and cannot lead. The mask keeps the payload bits of the lead byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            fail("Invalid UTF-8 in JSON text");
        }
        // Has to come before the loop, which indexes the continuation bytes without a check of its
        // own.
        if (at_ + length > text_.size()) fail("Invalid UTF-8 in JSON text");
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[at_ + i]);
            if ((next & 0xC0) != 0x80) fail("Invalid UTF-8 in JSON text");
            cp = (cp << 6) | (next & 0x3F);
        }
        // E0 80 80 decodes to 0, below the 0x800 where three-byte forms begin, and is refused. F4
        // 90 80 80 gives 0x110000 and falls to the upper limit.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) fail("Invalid UTF-8 in JSON text");
        out.append(text_.substr(at_, length));
        at_ += length;
    }

    void string(ReleaseJson& value) {
        ++at_;
        std::string& out = value.text;
        for (;;) {
            if (!more()) fail("Unterminated string");
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return;
            }
            // The casts matter where char is signed: a byte from 0x80 up would be negative there
            // and be taken for a control character.
            if (static_cast<unsigned char>(c) < 0x20) fail("Invalid control character in string");
            if (static_cast<unsigned char>(c) >= 0x80) {
                utf8(out);
                continue;
            }
            if (c != '\\') {
                out.push_back(c);
                ++at_;
                continue;
            }
            ++at_;
            const char escape = peek();
            ++at_;
            switch (escape) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                        const std::size_t back = at_;
                        at_ += 2;
                        const std::uint32_t low = hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // The second escape is not a low surrogate, so the offset returns to
                            // its backslash and the loop reads it as a character of its own.
                            at_ = back;
                        }
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) value.lone_surrogate = true;
                    put_code_point(out, cp);
                    break;
                }
                // The offset already stands past the escape character; stepping back makes the
                // error point at it, or at the end of the text when the input stops after the
                // backslash.
                default: --at_; fail("Invalid \\escape");
            }
        }
    }

    std::string_view text_;
    // Offset of the next unread byte.
    std::size_t at_ = 0;
};

}  // namespace

// On a range error from_chars leaves the number unset, so the result is chosen here: 1e400 becomes
// infinity, 1e-400 zero and -1e-400 negative zero.
double literal_double(const std::string& text) {
    double number = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    if (ec == std::errc::result_out_of_range) {
        // Too large for a double is infinite; too small is zero.
        const bool negative = !text.empty() && text.front() == '-';
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return number;
}

ReleaseJson parse_release_json(std::string_view bytes) { return Reader(bytes).document(); }

Value release_value(const ReleaseJson& json) {
    switch (json.kind) {
        case ReleaseJson::Kind::null: return Value();
        case ReleaseJson::Kind::boolean: return Value(json.boolean);
        case ReleaseJson::Kind::string: return Value(json.text);
        case ReleaseJson::Kind::number: {
            if (json.non_finite) {
                if (json.text == "NaN") return Value(std::numeric_limits<double>::quiet_NaN());
                return Value(json.text.front() == '-' ? -std::numeric_limits<double>::infinity()
                                                      : std::numeric_limits<double>::infinity());
            }
            if (!json.fraction) {
                std::int64_t whole = 0;
                const char* end = json.text.data() + json.text.size();
                const auto [ptr, ec] = std::from_chars(json.text.data(), end, whole);
                // An integer that does not fit falls through to the double below:
                // 9223372036854775807 stays whole, 9223372036854775808 does not.
                if (ec == std::errc() && ptr == end) return Value(whole);
            }
            return Value(literal_double(json.text));
        }
        case ReleaseJson::Kind::array: {
            Value::Items items;
            items.reserve(json.items.size());
            for (const auto& item : json.items) items.push_back(release_value(item));
            return Value::list(std::move(items));
        }
        case ReleaseJson::Kind::object: {
            std::vector<Value::Entry> entries;
            entries.reserve(json.items.size());
            for (std::size_t i = 0; i < json.items.size(); ++i) {
                bool replaced = false;
                // A repeated name overwrites the earlier value in its first position:
                // {"a":1,"b":2,"a":3} becomes a=3, b=2. The value kept is the one find() returns.
                for (auto& entry : entries) {
                    if (entry.first == json.names[i]) {
                        entry.second = release_value(json.items[i]);
                        replaced = true;
                    }
                }
                if (!replaced) entries.emplace_back(json.names[i], release_value(json.items[i]));
            }
            return Value::map(std::move(entries));
        }
    }
    return Value();
}

}  // namespace lorvane::update
