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

// How far past the last byte read a block of bytes may be loaded: the read
// buffer and the open names keep this much more behind their bytes. The
// byte just behind the last one read is always NUL, which no run of name,
// blank, text or value characters takes: a run ends there at the latest, and
// only then is the end of the bytes read looked at.
constexpr std::size_t PLAIN_SLACK = 64;

constexpr bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// What a byte is in the markup: blank (space, tab, CR, LF), a character of a
// plain name, a character a plain name may begin with.
enum PlainMarkup : std::uint8_t { markup_blank = 1, markup_name = 2, markup_name_start = 4 };

constexpr std::array<std::uint8_t, 256> plain_markup_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 0x80; ++c) {
        const char ch = static_cast<char>(c);
        std::uint8_t kind = 0;
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') kind |= markup_blank;
        if (is_letter(ch) || ch == '_') kind |= markup_name | markup_name_start;
        if (is_digit(ch) || ch == '-' || ch == '.') kind |= markup_name;
        classes[static_cast<std::size_t>(c)] = kind;
    }
    return classes;
}
constexpr std::array<std::uint8_t, 256> PLAIN_MARKUP_CLASSES = plain_markup_classes();

bool markup_is(char c, PlainMarkup kind) noexcept {
    return (PLAIN_MARKUP_CLASSES[static_cast<unsigned char>(c)] & kind) != 0;
}
bool is_blank(char c) noexcept { return markup_is(c, markup_blank); }
bool is_name_start(char c) noexcept { return markup_is(c, markup_name_start); }

// Sixteen bytes at a time: each function below gives one bit for each of
// the sixteen bytes at `at` (the first byte the lowest bit). The bytes
// behind the last one read are loaded too, but their bits are never used.
#if defined(__SSE2__)
__m128i plain_load(const char* at) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
unsigned plain_bits(__m128i set) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(set)); }
__m128i plain_equal(__m128i bytes, char c) noexcept { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
// Signed: the control bytes (blanks among them) and every byte from 0x80 on.
__m128i plain_below_space(__m128i bytes) noexcept { return _mm_cmplt_epi8(bytes, _mm_set1_epi8(' ')); }
#endif

// The blanks; `returns` the CRs.
[[gnu::always_inline]] inline unsigned blank_bits(const char* at, unsigned& returns) noexcept {
#if defined(__SSE2__)
    const __m128i bytes = plain_load(at);
    const __m128i cr = plain_equal(bytes, '\r');
    returns = plain_bits(cr);
    const __m128i tab_or_lf = _mm_or_si128(plain_equal(bytes, '\t'), plain_equal(bytes, '\n'));
    return plain_bits(_mm_or_si128(_mm_or_si128(plain_equal(bytes, ' '), cr), tab_or_lf));
#else
    unsigned bits = 0;
    returns = 0;
    for (unsigned i = 0; i < 16; ++i) {
        bits |= is_blank(at[i]) ? 1U << i : 0U;
        returns |= at[i] == '\r' ? 1U << i : 0U;
    }
    return bits;
#endif
}

// The first byte from `at` on that is not a blank (the NUL behind the bytes
// read ends every run); `line_returns` becomes non-zero when a CR is passed.
[[gnu::always_inline]] inline const char* skip_blank_run(const char* at, unsigned& line_returns) noexcept {
    for (;;) {
        unsigned returns = 0;
        const unsigned other = ~blank_bits(at, returns) & 0xFFFFU;
        if (other != 0) {
            const int blanks = __builtin_ctz(other);
            line_returns |= returns & ((1U << blanks) - 1U);
            return at + blanks;
        }
        line_returns |= returns;
        at += 16;
    }
}

// The bytes that are not characters of a plain name.
[[gnu::always_inline]] inline unsigned not_name_bits(const char* at) noexcept {
#if defined(__SSE2__)
    const __m128i bytes = plain_load(at);
    // Each range is moved to the bottom of the signed bytes and compared
    // once: letters (either case), then '-' to '9' ('/' taken out).
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                          _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    const __m128i dash_to_nine = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '-'))),
                                                _mm_set1_epi8(static_cast<char>(0x80 + ('9' - '-' + 1))));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, plain_equal(bytes, '_')),
                                      _mm_andnot_si128(plain_equal(bytes, '/'), dash_to_nine));
    return ~plain_bits(name) & 0xFFFFU;
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) bits |= markup_is(at[i], markup_name) ? 0U : 1U << i;
    return bits;
#endif
}

// In text, the bytes a run of character data cannot pass over unseen: '<',
// '&', '>', CR, the other control bytes but tab and LF, DEL and every byte
// of a multibyte character.
[[gnu::always_inline]] inline unsigned text_stop_bits(const char* at) noexcept {
#if defined(__SSE2__)
    const __m128i bytes = plain_load(at);
    const __m128i tab_or_lf = _mm_or_si128(plain_equal(bytes, '\t'), plain_equal(bytes, '\n'));
    __m128i stop = _mm_or_si128(plain_equal(bytes, '<'), plain_equal(bytes, '&'));
    stop = _mm_or_si128(stop, _mm_or_si128(plain_equal(bytes, '>'), plain_equal(bytes, 0x7f)));
    return plain_bits(_mm_or_si128(stop, _mm_andnot_si128(tab_or_lf, plain_below_space(bytes))));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const std::uint8_t kind = byte_class(at[i]);
        bits |= kind == plain_byte || kind == plain_quote || (kind == plain_blank) ? 0U : 1U << i;
    }
    return bits;
#endif
}

#if defined(__SSE2__)
// The bytes outside ' ' to '~': the control bytes (blanks among them), DEL
// and every byte from 0x80 on. The range is moved to the bottom of the
// signed bytes and compared once.
__m128i plain_outside_ascii(__m128i bytes) noexcept {
    return _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - ' '))),
                          _mm_set1_epi8(static_cast<char>(0x80 + ('~' - ' '))));
}
#endif

// The bytes that are not ASCII letters.
[[gnu::always_inline]] inline unsigned not_letter_bits(const char* at) noexcept {
#if defined(__SSE2__)
    const __m128i lower = _mm_or_si128(plain_load(at), _mm_set1_epi8(0x20));
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                          _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    return ~plain_bits(letter) & 0xFFFFU;
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) bits |= is_letter(at[i]) ? 0U : 1U << i;
    return bits;
#endif
}

// The bytes other than space and LF.
[[gnu::always_inline]] inline unsigned not_space_or_lf_bits(const char* at) noexcept {
#if defined(__SSE2__)
    const __m128i bytes = plain_load(at);
    return ~plain_bits(_mm_or_si128(plain_equal(bytes, ' '), plain_equal(bytes, '\n'))) & 0xFFFFU;
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) bits |= at[i] == ' ' || at[i] == '\n' ? 0U : 1U << i;
    return bits;
#endif
}

// In text that does not begin with a blank, the bytes a run is not read
// over at once: '<', '>', '&', the control bytes (blanks among them), DEL
// and every byte of a multibyte character.
[[gnu::always_inline]] inline unsigned text_quick_stop_bits(const char* at) noexcept {
#if defined(__SSE2__)
    const __m128i bytes = plain_load(at);
    // '<' and '>' differ in one bit.
    const __m128i angle = plain_equal(_mm_or_si128(bytes, _mm_set1_epi8(0x02)), '>');
    return plain_bits(_mm_or_si128(_mm_or_si128(angle, plain_equal(bytes, '&')), plain_outside_ascii(bytes)));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const std::uint8_t kind = byte_class(at[i]);
        bits |= kind == plain_byte || kind == plain_quote ? 0U : 1U << i;
    }
    return bits;
#endif
}

// In an attribute value, the bytes a run cannot pass over unseen: its
// quote, '<', '&', every control byte (blanks among them), DEL and every
// byte of a multibyte character.
template <char QUOTE>
[[gnu::always_inline]] inline unsigned value_stop_bits(const char* at) noexcept {
    constexpr char quote = QUOTE;
#if defined(__SSE2__)
    const __m128i bytes = plain_load(at);
    const __m128i stop = _mm_or_si128(plain_equal(bytes, quote), plain_equal(bytes, '<'));
    return plain_bits(_mm_or_si128(_mm_or_si128(stop, plain_equal(bytes, '&')), plain_outside_ascii(bytes)));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const std::uint8_t kind = byte_class(at[i]);
        bits |= kind == plain_byte || kind == plain_greater || (kind == plain_quote && at[i] != quote) ? 0U : 1U << i;
    }
    return bits;
#endif
}

// Whether the n bytes at a and b are the same; 16 bytes from each may be
// loaded from any of them; n is at least 1.
[[gnu::always_inline]] inline bool plain_same(const char* a, const char* b, std::size_t n) noexcept {
    for (std::size_t i = 0;; i += 16) {
#if defined(__SSE2__)
        const unsigned differ = ~plain_bits(_mm_cmpeq_epi8(plain_load(a + i), plain_load(b + i))) & 0xFFFFU;
#else
        unsigned differ = 0;
        for (unsigned k = 0; k < 16; ++k) differ |= a[i + k] != b[i + k] ? 1U << k : 0U;
#endif
        if (n - i <= 16) return (differ & ((1U << (n - i)) - 1U)) == 0;
        if (differ != 0) return false;
    }
}

// The first byte from `at` on whose bit `stop_bits` sets: at the latest the
// NUL behind the bytes read.
template <class StopBits>
[[gnu::always_inline]] inline const char* plain_find(const char* at, StopBits stop_bits) noexcept {
    for (;;) {
        const unsigned stop = stop_bits(at);
        if (stop != 0) return at + __builtin_ctz(stop);
        at += 16;
    }
}

// The length of a plain name at p: 0 if there is none, NAME_RUNS_ON if it
// reaches the end of the bytes read so far. Names beginning with "xml" in any
// case are reserved and not taken.
constexpr std::size_t NAME_RUNS_ON = static_cast<std::size_t>(-1);
[[gnu::always_inline]] inline std::size_t name_length(const char* p, const char* end) noexcept {
    if (!is_name_start(*p)) return p == end ? NAME_RUNS_ON : 0;
    // Most names are letters only.
    const char* at = plain_find(p + 1, [](const char* block) { return not_letter_bits(block); });
    if (markup_is(*at, markup_name)) at = plain_find(at + 1, [](const char* block) { return not_name_bits(block); });
    if (at == end) return NAME_RUNS_ON;
    const auto length = static_cast<std::size_t>(at - p);
    if ((p[0] | 0x20) == 'x' && length >= 3 && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l') return 0;
    return length;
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
    : read_(read), read_bytes_(std::max<std::size_t>(read_bytes, 1)), buffer_(PLAIN_SLACK) {}

bool HdtXmlPlainScanner::refill() {
    if (input_ended_) return false;
    // The bytes read move: the open names they hold are kept apart first.
    keep_open_names();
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
    if (buffer_.size() < end_ + wanted + PLAIN_SLACK) buffer_.resize(end_ + wanted + PLAIN_SLACK);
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
    buffer_[end_] = '\0';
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
            return scan_root(p, end, events, next);
        }
        case Phase::in_root:
            return scan_in_root(events, next);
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

[[gnu::always_inline]] inline void HdtXmlPlainScanner::push_open(const char* name, std::size_t size) {
    open_.push_back(OpenName{name, size});
}

void HdtXmlPlainScanner::keep_open_names() {
    std::size_t total = 0;
    for (const OpenName& open : open_) total += open.size;
    // With slack behind, as the bytes read have.
    std::vector<char> kept(total + PLAIN_SLACK);
    char* to = kept.data();
    for (OpenName& open : open_) {
        std::memcpy(to, open.data, open.size);
        open.data = to;
        to += open.size;
    }
    open_kept_ = std::move(kept);
}

[[gnu::always_inline]] inline void HdtXmlPlainScanner::pop_open() {
    open_.pop_back();
    if (open_.empty()) phase_ = Phase::after_root;
}

void HdtXmlPlainScanner::remember_layout(std::size_t index, const char* from, std::string_view key, const char* to) {
    // Only behind the layouts this tag has matched or set, so that those
    // kept are always one tag's.
    if (index > layout_count_) return;
    const auto size = static_cast<std::size_t>(to - from);
    if (index >= layouts_.size() || size > std::tuple_size_v<decltype(AttributeLayout::bytes)>) {
        layout_count_ = index;
        return;
    }
    AttributeLayout& layout = layouts_[index];
    std::memcpy(layout.bytes.data(), from, size);
    layout.size = static_cast<std::uint8_t>(size);
    layout.key_at = static_cast<std::uint8_t>(key.data() - from);
    layout.key_size = static_cast<std::uint8_t>(key.size());
    layout_count_ = index + 1;
}

[[gnu::always_inline]] inline HdtXmlPlainScanner::Token HdtXmlPlainScanner::read_start_tag(const char* p,
                                                                                           const char* end,
                                                                                           std::size_t& name_size,
                                                                                           const char*& after,
                                                                                           bool& empty) {
    const char* at = p + 1;
    const std::size_t length = name_length(at, end);
    if (length == NAME_RUNS_ON) return Token::need_more;
    if (length == 0) return Token::leave;
    at += length;
    attribute_count_ = 0;
    resolved_count_ = 0;
    declared_count_ = 0;
    values_.clear();
    bool as_before = true;  // whether every attribute so far was laid out as the last tag's
    for (;;) {
        const char* const blanks = at;
        const std::size_t index = attribute_count_ + declared_count_;
        std::string_view key;
        char quote = '"';
        bool declaration = false;
        if (*at == '>') {
            ++at;
            empty = false;
            break;
        }
        if (as_before && index < layout_count_ &&
            plain_same(at, layouts_[index].bytes.data(), layouts_[index].size)) {
            const AttributeLayout& layout = layouts_[index];
            key = std::string_view(at + layout.key_at, layout.key_size);
            quote = layout.bytes[layout.size - 1U];
            at += layout.size;
        } else {
            as_before = false;
            while (is_blank(*at)) ++at;
            if (at == end) return Token::need_more;
            if (*at == '>') {
                ++at;
                empty = false;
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
            const char* const attribute_name = at;
            if (*at == 'x' && std::memcmp(at, "xmlns:", 6) == 0) {
                declaration = true;
                at += 6;
            }
            const std::size_t key_size = name_length(at, end);
            if (key_size == NAME_RUNS_ON) return Token::need_more;
            if (key_size == 0) return Token::leave;
            at += key_size;
            key = std::string_view(attribute_name, static_cast<std::size_t>(at - attribute_name));
            while (is_blank(*at)) ++at;
            if (at == end) return Token::need_more;
            if (*at++ != '=') return Token::leave;
            while (is_blank(*at)) ++at;
            if (at == end) return Token::need_more;
            quote = *at++;
            if (quote != '"' && quote != '\'') return Token::leave;
        }
        // The value, normalised as expat does: blanks become spaces (CR LF
        // one space), references resolved. A value without any of those is
        // taken as it stands.
        const char* const value_begin = at;
        at = quote == '"' ? plain_find(at, [](const char* block) { return value_stop_bits<'"'>(block); })
                          : plain_find(at, [](const char* block) { return value_stop_bits<'\''>(block); });
        if (at == end) return Token::need_more;
        const std::size_t value_start = values_.size();
        const bool resolved = *at != quote;
        if (resolved) {
            const Token value = resolve_value(value_begin, at, end, quote, declaration);
            if (value != Token::done) return value;
        }
        const std::string_view value = resolved ? std::string_view(values_).substr(value_start)
                                                : std::string_view(value_begin, static_cast<std::size_t>(at - value_begin));
        ++at;  // the closing quote
        // Names are distinct within a tag (a repeated one is expat's error).
        // A declaration's name has a colon, an attribute's none: each is
        // only looked for among its own kind.
        if (declaration) {
            // A namespace declaration: checked here, not reported.
            const auto declared = std::span(declared_).first(declared_count_);
            if (std::find(declared.begin(), declared.end(), key) != declared.end()) return Token::leave;
            if (value.empty() || value == XML_NAMESPACE || value == XMLNS_NAMESPACE ||
                value.find(' ') != std::string_view::npos) {
                return Token::leave;
            }
            declared_[declared_count_++] = key;
            layout_count_ = std::min(layout_count_, index);
        } else {
            if (!as_before) {
                for (std::size_t i = 0; i < attribute_count_; ++i) {
                    if (attributes_[i].first == key) return Token::leave;
                }
                remember_layout(index, blanks, key, value_begin);
            }
            if (resolved) resolved_[resolved_count_++] = ResolvedValue{attribute_count_, value_start, value.size()};
            attributes_[attribute_count_++] = HdtXmlEvents::Attribute(key, value);
        }
        if (attribute_count_ + declared_count_ > MOST_ATTRIBUTES) return Token::leave;
    }
    // values_ may have moved while it grew.
    for (std::size_t i = 0; i < resolved_count_; ++i) {
        const ResolvedValue& value = resolved_[i];
        attributes_[value.attribute].second = std::string_view(values_.data() + value.at, value.size);
    }
    name_size = length;
    after = at;
    return Token::done;
}

// The value's bytes from `begin` on, resolved, appended to values_.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::step_over_multibyte(const char*& at, const char* end) noexcept {
    const int size = multibyte_length(at, end);
    if (size < 0) return Token::need_more;
    if (size == 0) return Token::leave;
    at += size;
    return Token::done;
}

HdtXmlPlainScanner::Token HdtXmlPlainScanner::resolve_value(const char* begin, const char*& at, const char* end,
                                                            char quote, bool declaration) {
    const char* plain = begin;
    for (;;) {
        at = quote == '"' ? plain_find(at, [](const char* block) { return value_stop_bits<'"'>(block); })
                          : plain_find(at, [](const char* block) { return value_stop_bits<'\''>(block); });
        if (at == end) return Token::need_more;
        if (*at == quote) break;
        const std::uint8_t kind = byte_class(*at);
        if (kind == plain_multibyte) {
            if (const Token stepped = step_over_multibyte(at, end); stepped != Token::done) return stepped;
            continue;
        }
        if (kind != plain_blank && kind != plain_return && kind != plain_amp) return Token::leave;  // '<', refused
        values_.append(plain, static_cast<std::size_t>(at - plain));
        if (kind == plain_blank) {
            values_.push_back(' ');
            ++at;
        } else if (kind == plain_return) {
            if (end - at < 2) return Token::need_more;
            values_.push_back(' ');
            at += at[1] == '\n' ? 2 : 1;
        } else {
            if (declaration) return Token::leave;
            const Reference reference = resolve_reference(at, end, values_);
            if (reference == Reference::need_more) return Token::need_more;
            if (reference == Reference::leave) return Token::leave;
        }
        plain = at;
    }
    values_.append(plain, static_cast<std::size_t>(at - plain));
    return Token::done;
}

[[gnu::always_inline]] inline HdtXmlEvents::Next HdtXmlPlainScanner::start_element(const char* p,
                                                                                   std::size_t name_size, bool empty,
                                                                                   HdtXmlEvents& events) {
    if (phase_ == Phase::before_root) phase_ = Phase::in_root;
    push_open(p + 1, name_size);
    HdtXmlEvents::Next next = events.start(std::string_view(p + 1, name_size),
                                           std::span(attributes_).first(attribute_count_));
    if (next == HdtXmlEvents::Next::leave || !empty) return next;
    // An empty element ends at once, as in expat; a pause asked by either
    // event holds after both.
    pop_open();
    const HdtXmlEvents::Next ended = events.end();
    return ended != HdtXmlEvents::Next::go_on ? ended : next;
}

// The tokens inside the root. The bytes read stay where they are until the
// next refill, so a token's views hold through its events. The common
// tokens are read here; what needs a closer look has functions of its own.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_in_root(HdtXmlEvents& events, HdtXmlEvents::Next& next) {
    const char* const bytes = buffer_.data();
    const char* const end = bytes + end_;
    const char* p = bytes + begin_;  // the next token; begin_ is set on leaving
    Token token = Token::done;
    for (;;) {
        HdtXmlEvents::Next answer = HdtXmlEvents::Next::go_on;
        if (*p != '<') {
            // Text up to the next tag that needs no resolving, most often a
            // line end and indentation, is handed over as it stands.
            if (p == end) {
                token = Token::need_more;
                break;
            }
            const char* at = p;
            unsigned line_returns = 0;
            if (is_blank(*p)) {
                // Mostly a line end and spaces; a CR or tab on the way is
                // looked at with every blank.
                at = plain_find(p, [](const char* block) { return not_space_or_lf_bits(block); });
                if (*at == '\r' || *at == '\t') at = skip_blank_run(at, line_returns);
            } else {
                at = plain_find(p, [](const char* block) { return text_quick_stop_bits(block); });
            }
            if (*at != '<') {
                begin_ = static_cast<std::size_t>(p - bytes);
                token = scan_text(p, end, events, next);
                if (token != Token::done || next != HdtXmlEvents::Next::go_on) return token;
                p = bytes + begin_;
                continue;
            }
            const std::string_view raw(p, static_cast<std::size_t>(at - p));
            answer = line_returns != 0 ? events.blanks(raw) : events.text(raw);
            p = at;
        } else if (p[1] == '/') {
            // Mostly the innermost name followed at once by '>': that name
            // was read as a name when its element opened, so it needs no
            // second look.
            const char* const at = p + 2;
            const std::size_t open_size = open_.back().size;
            if (static_cast<std::size_t>(end - at) <= open_size || at[open_size] != '>' ||
                !plain_same(at, open_.back().data, open_size)) {
                begin_ = static_cast<std::size_t>(p - bytes);
                token = scan_end_tag(p, end, events, next);
                if (token != Token::done || next != HdtXmlEvents::Next::go_on || phase_ != Phase::in_root) return token;
                p = bytes + begin_;
                continue;
            }
            pop_open();
            p = at + open_size + 1;
            answer = events.end();
            if (phase_ != Phase::in_root) {
                next = answer;
                break;
            }
        } else if (is_name_start(p[1])) {
            std::size_t name_size = 0;
            const char* after = nullptr;
            bool empty = false;
            token = read_start_tag(p, end, name_size, after, empty);
            if (token != Token::done) break;
            answer = start_element(p, name_size, empty, events);
            p = after;
        } else {
            // "<!", "<?" and malformed tags; a '<' last of the bytes read
            // has the NUL behind it.
            token = p + 1 == end ? Token::need_more : Token::leave;
            break;
        }
        if (answer != HdtXmlEvents::Next::go_on) {
            next = answer;
            break;
        }
    }
    begin_ = static_cast<std::size_t>(p - bytes);
    return token;
}

// The root's start tag at p.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_root(const char* p, const char* end, HdtXmlEvents& events,
                                                        HdtXmlEvents::Next& next) {
    std::size_t name_size = 0;
    const char* after = nullptr;
    bool empty = false;
    const Token token = read_start_tag(p, end, name_size, after, empty);
    if (token != Token::done) return token;
    begin_ = static_cast<std::size_t>(after - buffer_.data());
    next = start_element(p, name_size, empty, events);
    return Token::done;
}

// An end tag at p; it must close the innermost open element.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_end_tag(const char* p, const char* end, HdtXmlEvents& events,
                                                           HdtXmlEvents::Next& next) {
    const char* at = p + 2;
    const std::size_t open_size = open_.back().size;
    const std::size_t length = name_length(at, end);
    if (length == NAME_RUNS_ON) return Token::need_more;
    if (length == 0) return Token::leave;
    at += length;
    while (is_blank(*at)) ++at;
    if (at == end) return Token::need_more;
    if (*at != '>') return Token::leave;
    if (length != open_size || !plain_same(p + 2, open_.back().data, length)) return Token::leave;
    pop_open();
    begin_ = static_cast<std::size_t>(at + 1 - buffer_.data());
    next = events.end();
    return Token::done;
}

// The text from p to the next '<', resolved: CR LF and a lone CR become LF,
// references their characters.
HdtXmlPlainScanner::Token HdtXmlPlainScanner::scan_text(const char* p, const char* end, HdtXmlEvents& events,
                                                        HdtXmlEvents::Next& next) {
    // Blanks only up to the next tag, with line returns among them, are
    // handed over as they stand.
    if (is_blank(*p)) {
        unsigned line_returns = 0;
        const char* const at = skip_blank_run(p, line_returns);
        if (at == end) return Token::need_more;
        if (*at == '<') {
            const std::string_view raw(p, static_cast<std::size_t>(at - p));
            begin_ = static_cast<std::size_t>(at - buffer_.data());
            next = line_returns != 0 ? events.blanks(raw) : events.text(raw);
            return Token::done;
        }
    }
    const char* at = p;
    const char* plain = p;
    bool resolved = false;  // whether text_ holds the text up to `plain`
    for (;;) {
        at = plain_find(at, [](const char* block) { return text_stop_bits(block); });
        if (at == end) return Token::need_more;
        if (*at == '<') break;
        const std::uint8_t kind = byte_class(*at);
        if (kind == plain_greater) {
            if (at - p >= 2 && at[-1] == ']' && at[-2] == ']') return Token::leave;
            ++at;
            continue;
        }
        if (kind == plain_multibyte) {
            if (const Token stepped = step_over_multibyte(at, end); stepped != Token::done) return stepped;
            continue;
        }
        if (kind != plain_return && kind != plain_amp) return Token::leave;  // refused bytes
        if (!resolved) text_.clear();
        text_.append(plain, static_cast<std::size_t>(at - plain));
        resolved = true;
        if (kind == plain_return) {
            if (end - at < 2) return Token::need_more;
            text_.push_back('\n');
            at += at[1] == '\n' ? 2 : 1;
        } else {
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
