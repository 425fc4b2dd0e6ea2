#include "store/imports/hdt/hdt_xml_plain_scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"

namespace lorvane::store {

namespace {

// How a byte is met in text (between tags) and in attribute values.
enum PlainByte : std::uint8_t {
    plain_byte = 0,    // kept as it is
    plain_blank,       // tab or LF: kept in text, a space in attribute values
    plain_return,      // CR: a line end
    plain_less,        // '<'
    plain_amp,         // '&'
    plain_greater,     // '>': refused in text after "]]"
    plain_quote,       // '"' or '\'': ends an attribute value of that quote
    plain_multibyte,   // the first byte of a UTF-8 sequence, checked whole
    plain_refused,     // a byte the fast reader does not take
};

constexpr std::array<std::uint8_t, 256> plain_byte_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c) classes[static_cast<std::size_t>(c)] = plain_refused;
    classes['\t'] = plain_blank;
    classes['\n'] = plain_blank;
    classes['\r'] = plain_return;
    classes['<'] = plain_less;
    classes['&'] = plain_amp;
    classes['>'] = plain_greater;
    classes['"'] = plain_quote;
    classes['\''] = plain_quote;
    // DEL is a character XML allows; this reader leaves it to expat.
    classes[0x7f] = plain_refused;
    for (int c = 0x80; c < 0x100; ++c) classes[static_cast<std::size_t>(c)] = plain_multibyte;
    return classes;
}
constexpr std::array<std::uint8_t, 256> PLAIN_BYTE_CLASSES = plain_byte_classes();

std::uint8_t byte_class(char c) noexcept { return PLAIN_BYTE_CLASSES[static_cast<unsigned char>(c)]; }

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_name_start(char c) noexcept { return is_letter(c) || c == '_'; }

constexpr std::array<bool, 256> plain_name_bytes() {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 0x80; ++c) {
        const char ch = static_cast<char>(c);
        bytes[static_cast<std::size_t>(c)] = is_name_start(ch) || is_digit(ch) || ch == '-' || ch == '.';
    }
    return bytes;
}
constexpr std::array<bool, 256> PLAIN_NAME_BYTES = plain_name_bytes();

bool is_name_char(char c) noexcept { return PLAIN_NAME_BYTES[static_cast<unsigned char>(c)]; }

// The length of a plain name at p: 0 if there is none, NAME_RUNS_ON if it
// reaches the end of the bytes read so far. Names beginning with "xml" in any
// case are reserved and not taken.
constexpr std::size_t NAME_RUNS_ON = static_cast<std::size_t>(-1);
[[gnu::always_inline]] inline std::size_t name_length(const char* p, const char* end) noexcept {
    if (p == end) return NAME_RUNS_ON;
    if (!is_name_start(*p)) return 0;
    const char* at = p + 1;
    while (at != end && is_name_char(*at)) ++at;
    if (at == end) return NAME_RUNS_ON;
    const auto length = static_cast<std::size_t>(at - p);
    if (length >= 3 && (p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l') return 0;
    return length;
}

// The first byte from `at` on that a run of character data cannot pass over
// unseen: '<', '>', '&', a control byte (blanks included), DEL, any byte of
// a multibyte character and, in attribute values, either quote. Bytes are
// looked at sixteen at a time; the last fewer than sixteen are left to the
// caller's byte-wise loop, which also takes the blanks, quotes and '>' it
// keeps as they are.
template <bool QUOTES>
[[gnu::always_inline]] inline const char* skip_plain_run(const char* at, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i less = _mm_set1_epi8('<');
    const __m128i greater = _mm_set1_epi8('>');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i double_quote = _mm_set1_epi8('"');
    const __m128i single_quote = _mm_set1_epi8('\'');
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, greater));
        stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, amp));
        stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, del));
        // Signed: the control bytes and every byte from 0x80 on.
        stop = _mm_or_si128(stop, _mm_cmplt_epi8(bytes, space));
        if constexpr (QUOTES) {
            stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(bytes, double_quote), _mm_cmpeq_epi8(bytes, single_quote)));
        }
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask != 0) return at + __builtin_ctz(mask);
        at += 16;
    }
#else
    (void)end;
#endif
    return at;
}

// The length of the well-formed UTF-8 character at p that XML allows (2-4),
// 0 when it is not one, or -1 when the input ends inside it.
int multibyte_length(const char* p, const char* end) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    const auto available = static_cast<std::size_t>(end - p);
    int length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // Check the bytes there are first, so a bad byte is not waited on.
    for (std::size_t i = 1; i < static_cast<std::size_t>(length); ++i) {
        if (i >= available) return -1;
        if (!continuation(byte(i))) return 0;
    }
    if (length == 3) {
        const unsigned char second = byte(1);
        if (lead == 0xE0 && second < 0xA0) return 0;                      // overlong
        if (lead == 0xED && second > 0x9F) return 0;                      // surrogates
        if (lead == 0xEF && second == 0xBF && byte(2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
    } else if (length == 4) {
        const unsigned char second = byte(1);
        if (lead == 0xF0 && second < 0x90) return 0;  // overlong
        if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
    }
    return length;
}

bool allowed_character(std::uint32_t c) noexcept {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

enum class Reference { done, need_more, leave };

// The reference at p (its '&'): one of the five predefined entities or a
// character reference to an allowed character, appended to out; p moves
// behind its ';'.
Reference resolve_reference(const char*& p, const char* end, std::string& out) {
    // The longest reference taken: "&#x10FFFF;" and "&#1114111;" are ten bytes.
    constexpr std::size_t LONGEST = 10;
    const char* semicolon = static_cast<const char*>(
        std::memchr(p, ';', std::min(static_cast<std::size_t>(end - p), LONGEST + 1)));
    if (semicolon == nullptr) return static_cast<std::size_t>(end - p) <= LONGEST ? Reference::need_more : Reference::leave;
    const std::string_view body(p + 1, static_cast<std::size_t>(semicolon - p - 1));
    if (body == "amp") {
        out.push_back('&');
    } else if (body == "lt") {
        out.push_back('<');
    } else if (body == "gt") {
        out.push_back('>');
    } else if (body == "quot") {
        out.push_back('"');
    } else if (body == "apos") {
        out.push_back('\'');
    } else if (body.size() >= 2 && body[0] == '#') {
        // Decimal "&#65;" or hexadecimal "&#x41;" (lower-case x only).
        const bool hex = body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > (hex ? 6U : 7U)) return Reference::leave;
        std::uint32_t value = 0;
        for (const char c : digits) {
            std::uint32_t digit = 0;
            if (is_digit(c)) {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
            } else {
                return Reference::leave;
            }
            value = value * (hex ? 16U : 10U) + digit;
        }
        if (!allowed_character(value)) return Reference::leave;
        utf8::append(out, static_cast<char32_t>(value));
    } else {
        return Reference::leave;
    }
    p = semicolon + 1;
    return Reference::done;
}

constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";

}  // namespace

HdtXmlPlainScanner::HdtXmlPlainScanner(const Read& read, std::size_t read_bytes)
    : read_(read), read_bytes_(std::max<std::size_t>(read_bytes, 1)) {}

bool HdtXmlPlainScanner::refill() {
    if (input_ended_) return false;
    const std::size_t unscanned = end_ - begin_;
    if (unscanned > HDT_PLAIN_TOKEN_BYTES) {
        too_large_ = true;
        return false;
    }
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, unscanned);
        end_ = unscanned;
        begin_ = 0;
    }
    // A token is scanned again from its start after each refill: at least as
    // many bytes as are waiting keep that linear, however small the reads.
    // A token longer than the bound never fits.
    const std::size_t wanted = std::min(std::max(read_bytes_, unscanned), HDT_PLAIN_TOKEN_BYTES + 1 - unscanned);
    if (buffer_.size() < end_ + wanted) buffer_.resize(end_ + wanted);
    std::size_t got = 0;
    while (got < wanted) {
        const std::size_t count = read_(buffer_.data() + end_, std::min(read_bytes_, wanted - got));
        if (count == 0) {
            input_ended_ = true;
            break;
        }
        end_ += count;
        got += count;
    }
    return got > 0;
}

HdtXmlPlainScanner::Stop HdtXmlPlainScanner::run(HdtXmlEvents& events) {
    for (;;) {
        HdtXmlEvents::Next next = HdtXmlEvents::Next::go_on;
        switch (scan_token(events, next)) {
            case Token::done:
                if (next == HdtXmlEvents::Next::pause) return Stop::paused;
                if (next == HdtXmlEvents::Next::leave) return Stop::left;
                break;
            case Token::need_more:
                if (!refill()) {
                    // Only blanks after the root end the document well.
                    const bool whole = phase_ == Phase::after_root && begin_ == end_ && !too_large_;
                    return whole ? Stop::finished : Stop::left;
                }
                break;
            case Token::leave:
                return Stop::left;
        }
    }
}

HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_token(HdtXmlEvents& events, HdtXmlEvents::Next& next) {
    const char* const first = buffer_.data() + begin_;
    const char* const end = buffer_.data() + end_;
    const char* p = first;
    switch (phase_) {
        case Phase::document_start: {
            // A byte order mark, then the declaration if there is one.
            // Nine bytes tell both (a shorter document is expat's).
            if (end - p < 9) return Token::need_more;
            if (std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
            if (std::memcmp(p, "<?xml", 5) == 0 && is_blank(p[5])) {
                const Token declared = scan_declaration(p, end);
                if (declared != Token::done) return declared;
            } else {
                begin_ = static_cast<std::size_t>(p - buffer_.data());
            }
            phase_ = Phase::before_root;
            return Token::done;
        }
        case Phase::before_root:
        case Phase::after_root: {
            while (p != end && is_blank(*p)) ++p;
            begin_ = static_cast<std::size_t>(p - buffer_.data());
            if (p == end) return Token::need_more;
            // The root's start tag; a second root, text, comments and
            // processing instructions are expat's.
            if (phase_ == Phase::after_root || *p != '<') return Token::leave;
            if (end - p < 2) return Token::need_more;
            if (!is_name_start(p[1])) return Token::leave;
            return scan_start(p, end, events, next);
        }
        case Phase::in_root:
            if (p == end) return Token::need_more;
            if (*p != '<') return scan_text(p, end, events, next);
            if (end - p < 2) return Token::need_more;
            if (p[1] == '/') return scan_end_tag(p, end, events, next);
            if (!is_name_start(p[1])) return Token::leave;  // "<!", "<?" and malformed tags
            return scan_start(p, end, events, next);
    }
    return Token::leave;
}

// `<?xml version="1.0" encoding="utf-8"?>` at p, the encoding optional.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_declaration(const char* p, const char* end) {
    const char* at = p + 5;
    // One pseudo-attribute: blanks, the name, '=' with optional blanks, a
    // quoted value; what is left in `value`.
    std::string_view value;
    const auto pseudo = [&](std::string_view name) -> Token {
        const char* q = at;
        while (q != end && is_blank(*q)) ++q;
        if (q == end) return Token::need_more;
        if (q == at) return Token::leave;
        if (static_cast<std::size_t>(end - q) < name.size()) return Token::need_more;
        if (std::string_view(q, name.size()) != name) return Token::leave;
        q += name.size();
        while (q != end && is_blank(*q)) ++q;
        if (q == end) return Token::need_more;
        if (*q++ != '=') return Token::leave;
        while (q != end && is_blank(*q)) ++q;
        if (q == end) return Token::need_more;
        const char quote = *q++;
        if (quote != '"' && quote != '\'') return Token::leave;
        const char* close = static_cast<const char*>(std::memchr(q, quote, static_cast<std::size_t>(end - q)));
        if (close == nullptr) return static_cast<std::size_t>(end - q) < 16 ? Token::need_more : Token::leave;
        value = std::string_view(q, static_cast<std::size_t>(close - q));
        at = close + 1;
        return Token::done;
    };
    if (const Token version = pseudo("version"); version != Token::done) return version;
    if (value != "1.0") return Token::leave;
    // The encoding, if named, must be UTF-8.
    const char* q = at;
    while (q != end && is_blank(*q)) ++q;
    if (q == end) return Token::need_more;
    if (*q == 'e') {
        if (const Token encoding = pseudo("encoding"); encoding != Token::done) return encoding;
        if (value.size() != 5 || (value[0] | 0x20) != 'u' || (value[1] | 0x20) != 't' || (value[2] | 0x20) != 'f' ||
            value[3] != '-' || value[4] != '8') {
            return Token::leave;
        }
        q = at;
        while (q != end && is_blank(*q)) ++q;
    }
    if (end - q < 2) return Token::need_more;
    if (q[0] != '?' || q[1] != '>') return Token::leave;
    begin_ = static_cast<std::size_t>(q + 2 - buffer_.data());
    return Token::done;
}

// A start tag or empty-element tag at p.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_start(const char* p, const char* end, HdtXmlEvents& events,
                                                         HdtXmlEvents::Next& next) {
    const char* at = p + 1;
    const std::size_t length = name_length(at, end);
    if (length == NAME_RUNS_ON) return Token::need_more;
    if (length == 0) return Token::leave;
    const std::string_view name(at, length);
    at += length;
    values_.clear();
    pending_.clear();
    bool empty = false;
    for (;;) {
        const char* blanks = at;
        while (at != end && is_blank(*at)) ++at;
        if (at == end) return Token::need_more;
        if (*at == '>') {
            ++at;
            break;
        }
        if (*at == '/') {
            if (end - at < 2) return Token::need_more;
            if (at[1] != '>') return Token::leave;
            at += 2;
            empty = true;
            break;
        }
        // An attribute needs a blank before it; the shortest one and the
        // tag's end take seven bytes.
        if (at == blanks) return Token::leave;
        if (end - at < 7) return Token::need_more;
        const char* attribute_name = at;
        bool declaration = false;
        if (end - at >= 6 && std::memcmp(at, "xmlns:", 6) == 0) {
            declaration = true;
            at += 6;
        }
        const std::size_t name_size = name_length(at, end);
        if (name_size == NAME_RUNS_ON) return Token::need_more;
        if (name_size == 0) return Token::leave;
        at += name_size;
        const std::string_view key(attribute_name, static_cast<std::size_t>(at - attribute_name));
        while (at != end && is_blank(*at)) ++at;
        if (at == end) return Token::need_more;
        if (*at++ != '=') return Token::leave;
        while (at != end && is_blank(*at)) ++at;
        if (at == end) return Token::need_more;
        const char quote = *at++;
        if (quote != '"' && quote != '\'') return Token::leave;
        // The value, normalised as expat does: blanks become spaces (CR LF
        // one space), references resolved. A value without any of those is
        // taken as it stands.
        const std::size_t value_start = values_.size();
        const char* const value_begin = at;
        const char* plain = at;
        bool resolved = false;
        for (;;) {
            at = skip_plain_run<true>(at, end);
            if (at == end) return Token::need_more;
            const std::uint8_t kind = byte_class(*at);
            if (kind == plain_byte || kind == plain_greater || (kind == plain_quote && *at != quote)) {
                ++at;
                continue;
            }
            if (kind == plain_quote && !resolved) break;
            values_.append(plain, static_cast<std::size_t>(at - plain));
            if (kind == plain_quote) break;
            resolved = true;
            if (kind == plain_blank) {
                values_.push_back(' ');
                ++at;
            } else if (kind == plain_return) {
                if (end - at < 2) return Token::need_more;
                values_.push_back(' ');
                at += at[1] == '\n' ? 2 : 1;
            } else if (kind == plain_amp) {
                if (declaration) return Token::leave;
                const Reference resolved = resolve_reference(at, end, values_);
                if (resolved == Reference::need_more) return Token::need_more;
                if (resolved == Reference::leave) return Token::leave;
            } else if (kind == plain_multibyte) {
                const int size = multibyte_length(at, end);
                if (size < 0) return Token::need_more;
                if (size == 0) return Token::leave;
                values_.append(at, static_cast<std::size_t>(size));
                at += size;
            } else {
                return Token::leave;  // '<' and refused bytes
            }
            plain = at;
        }
        const std::size_t value_size =
            resolved ? values_.size() - value_start : static_cast<std::size_t>(at - value_begin);
        ++at;  // the closing quote
        // Names are distinct within a tag (a repeated one is expat's error).
        for (const PendingAttribute& seen : pending_) {
            if (seen.key == key) return Token::leave;
        }
        if (declaration) {
            // A namespace declaration: checked here, not reported.
            const std::string_view uri = resolved ? std::string_view(values_.data() + value_start, value_size)
                                                  : std::string_view(value_begin, value_size);
            if (uri.empty() || uri == XML_NAMESPACE || uri == XMLNS_NAMESPACE ||
                std::any_of(uri.begin(), uri.end(), [](char c) { return c == ' '; })) {
                return Token::leave;
            }
        }
        pending_.push_back(PendingAttribute{key, resolved ? nullptr : value_begin, value_start, value_size, declaration});
        if (pending_.size() > 64) return Token::leave;
    }
    // The whole tag is read: the events. The bytes read stay where they are
    // until the next token, so the direct views hold through the events.
    attributes_.clear();
    for (const PendingAttribute& pending : pending_) {
        if (pending.declaration) continue;
        attributes_.emplace_back(pending.key, pending.direct != nullptr
                                                  ? std::string_view(pending.direct, pending.size)
                                                  : std::string_view(values_.data() + pending.at, pending.size));
    }
    begin_ = static_cast<std::size_t>(at - buffer_.data());
    if (phase_ == Phase::before_root) phase_ = Phase::in_root;
    open_starts_.push_back(open_names_.size());
    open_names_.append(name);
    next = events.start(name, attributes_);
    if (next == HdtXmlEvents::Next::leave || !empty) return Token::done;
    // An empty element ends at once, as in expat; a pause asked by either
    // event holds after both.
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    if (open_starts_.empty()) phase_ = Phase::after_root;
    const HdtXmlEvents::Next ended = events.end();
    if (ended != HdtXmlEvents::Next::go_on) next = ended;
    return Token::done;
}

// An end tag at p; it must close the innermost open element.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_end_tag(const char* p, const char* end, HdtXmlEvents& events,
                                                           HdtXmlEvents::Next& next) {
    const char* at = p + 2;
    const std::string_view open = std::string_view(open_names_).substr(open_starts_.back());
    // Mostly the innermost name followed at once by '>': that name was read
    // as a name when its element opened, so it needs no second look.
    if (static_cast<std::size_t>(end - at) > open.size() && at[open.size()] == '>' &&
        std::memcmp(at, open.data(), open.size()) == 0) {
        open_names_.resize(open_starts_.back());
        open_starts_.pop_back();
        if (open_starts_.empty()) phase_ = Phase::after_root;
        begin_ = static_cast<std::size_t>(at + open.size() + 1 - buffer_.data());
        next = events.end();
        return Token::done;
    }
    const std::size_t length = name_length(at, end);
    if (length == NAME_RUNS_ON) return Token::need_more;
    if (length == 0) return Token::leave;
    at += length;
    while (at != end && is_blank(*at)) ++at;
    if (at == end) return Token::need_more;
    if (*at != '>') return Token::leave;
    if (open != std::string_view(p + 2, length)) return Token::leave;
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    if (open_starts_.empty()) phase_ = Phase::after_root;
    begin_ = static_cast<std::size_t>(at + 1 - buffer_.data());
    next = events.end();
    return Token::done;
}

// The text from p to the next '<', resolved: CR LF and a lone CR become LF,
// references their characters.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_text(const char* p, const char* end, HdtXmlEvents& events,
                                                        HdtXmlEvents::Next& next) {
    // Most text between tags is a line end and indentation: blanks only up
    // to the next tag, handed over as they stand.
    const char* blank = p;
    bool line_return = false;
    constexpr std::uint64_t EIGHT_SPACES = 0x2020202020202020ULL;
    while (blank != end) {
        const char c = *blank;
        if (c == '\n') {
            // The indentation after a line end, eight spaces at a time.
            ++blank;
            for (std::uint64_t word = 0; end - blank >= 8 && (std::memcpy(&word, blank, 8), word == EIGHT_SPACES);) {
                blank += 8;
            }
            continue;
        }
        if (!is_blank(c)) break;
        line_return = line_return || c == '\r';
        ++blank;
    }
    if (blank == end) return Token::need_more;
    if (*blank == '<') {
        const std::string_view raw(p, static_cast<std::size_t>(blank - p));
        begin_ = static_cast<std::size_t>(blank - buffer_.data());
        next = line_return ? events.blanks(raw) : events.text(raw);
        return Token::done;
    }
    const char* at = p;
    const char* plain = p;
    bool resolved = false;  // whether text_ holds the text so far
    text_.clear();
    for (;;) {
        at = skip_plain_run<false>(at, end);
        if (at == end) return Token::need_more;
        const std::uint8_t kind = byte_class(*at);
        if (kind == plain_byte || kind == plain_blank || kind == plain_quote) {
            ++at;
            continue;
        }
        if (kind == plain_less) break;
        if (kind == plain_greater) {
            if (at - p >= 2 && at[-1] == ']' && at[-2] == ']') return Token::leave;
            ++at;
            continue;
        }
        if (kind == plain_multibyte) {
            const int size = multibyte_length(at, end);
            if (size < 0) return Token::need_more;
            if (size == 0) return Token::leave;
            at += size;
            continue;
        }
        if (kind == plain_refused) return Token::leave;
        text_.append(plain, static_cast<std::size_t>(at - plain));
        resolved = true;
        if (kind == plain_return) {
            if (end - at < 2) return Token::need_more;
            text_.push_back('\n');
            at += at[1] == '\n' ? 2 : 1;
        } else {  // plain_amp
            const Reference reference = resolve_reference(at, end, text_);
            if (reference == Reference::need_more) return Token::need_more;
            if (reference == Reference::leave) return Token::leave;
        }
        plain = at;
    }
    std::string_view text(p, static_cast<std::size_t>(at - p));
    if (resolved) {
        text_.append(plain, static_cast<std::size_t>(at - plain));
        text = text_;
    }
    begin_ = static_cast<std::size_t>(at - buffer_.data());
    next = events.text(text);
    return Token::done;
}

}  // namespace lorvane::store
