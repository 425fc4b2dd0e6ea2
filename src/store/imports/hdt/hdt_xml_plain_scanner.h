#pragma once

// A fast reader for the plain XML that HDT history files are written in, in
// front of expat. It accepts a strict subset of XML and reports the same
// element and text events expat reports for it (names and attribute values
// as expat hands them in namespace mode, text with line ends and references
// resolved); at the first byte outside the subset it stops and says so, and
// expat reads the document again from its start. Errors are therefore
// always expat's own.
//
// The subset:
// - an optional UTF-8 byte order mark, then an optional XML declaration
//   `<?xml version="1.0"?>` with an optional encoding "UTF-8" (any case),
//   single or double quotes, at the very start;
// - blanks (space, tab, CR, LF) around the one root element;
// - element and attribute names of ASCII letters, digits, '_', '-' and '.',
//   not beginning with a digit, '-', '.' or "xml" in any case; no colons,
//   except namespace declarations `xmlns:prefix="uri"` with a plain prefix,
//   a non-empty URI without references or blanks, and neither of the two
//   reserved namespace URIs (expat does not report them as attributes);
// - attribute values in single or double quotes, distinct names per element;
// - text and attribute values of valid UTF-8 holding only characters XML 1.0
//   allows (U+FFFE and U+FFFF excluded), the five predefined entities and
//   decimal or hexadecimal character references to allowed characters; no
//   "]]>" in text;
// - end tags that match their start tags.
// Comments, processing instructions, CDATA sections, document types, other
// entities, anything after the root but blanks, an unfinished document, and a
// single token larger than HDT_PLAIN_TOKEN_BYTES all end the fast reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::store {

// The largest single tag or text run the fast reader holds at once.
inline constexpr std::size_t HDT_PLAIN_TOKEN_BYTES = 1024 * 1024;

// Where the events go. Each answers whether to go on.
class HdtXmlEvents {
public:
    enum class Next { go_on, pause, leave };
    using Attribute = std::pair<std::string_view, std::string_view>;

    virtual Next start(std::string_view name, std::span<const Attribute> attributes) = 0;
    virtual Next text(std::string_view text) = 0;
    // Text of blanks only (space, tab, CR, LF) with at least one CR, as it
    // stands in the document: the text event of its resolution (CR LF and a
    // lone CR each one LF), left to the receiver, who may only need its size.
    virtual Next blanks(std::string_view raw) = 0;
    virtual Next end() = 0;

protected:
    HdtXmlEvents() = default;
    HdtXmlEvents(const HdtXmlEvents&) = default;
    HdtXmlEvents(HdtXmlEvents&&) = default;
    HdtXmlEvents& operator=(const HdtXmlEvents&) = default;
    HdtXmlEvents& operator=(HdtXmlEvents&&) = default;
    ~HdtXmlEvents() = default;
};

class HdtXmlPlainScanner {
public:
    using Read = std::function<std::size_t(char* buffer, std::size_t size)>;
    enum class Stop {
        paused,    // an event asked to pause; run() again goes on after it
        finished,  // the document ended well
        left,      // a byte outside the subset, or an event asked to leave
    };

    // `read` as the parser's; the scanner keeps a reference to it.
    HdtXmlPlainScanner(const Read& read, std::size_t read_bytes);

    // Scans until an event pauses or leaves, or the document ends or leaves
    // the subset. After `left` or `finished` it must not be run again.
    Stop run(HdtXmlEvents& events);

private:
    enum class Phase { document_start, before_root, in_root, after_root };
    // What scanning one token gave.
    enum class Token { done, need_more, leave };
    // The most attributes (namespace declarations among them) one tag may
    // have; a tag with more is expat's.
    static constexpr std::size_t MOST_ATTRIBUTES = 64;

    Token scan_token(HdtXmlEvents& events, HdtXmlEvents::Next& next);
    // The tokens inside the root, one after another, until one needs more
    // bytes or leaves, an event asks to pause or leave, or the root ends.
    Token scan_in_root(HdtXmlEvents& events, HdtXmlEvents::Next& next);
    // A start tag or empty-element tag at p (its '<'), read whole into
    // attributes_: its name's size, where it ends, and whether it is empty.
    Token read_start_tag(const char* p, const char* end, std::size_t& name_size, const char*& after, bool& empty);
    // The events of the start tag read_start_tag read.
    HdtXmlEvents::Next start_element(const char* p, std::size_t name_size, bool empty, HdtXmlEvents& events);
    // An attribute value that needs resolving, from `begin` (behind its
    // quote) with `at` on the first byte that needs a look, into values_;
    // `at` ends on the closing quote.
    Token resolve_value(const char* begin, const char*& at, const char* end, char quote, bool declaration);
    // Steps `at` over the multibyte character it is on (done), or tells why
    // it cannot: need_more when the bytes read end inside it, leave when it
    // is not one that XML allows.
    static Token step_over_multibyte(const char*& at, const char* end) noexcept;
    Token scan_root(const char* p, const char* end, HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_end_tag(const char* p, const char* end, HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_text(const char* p, const char* end, HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_declaration(const char* p, const char* end);
    // Reads more bytes behind the unscanned ones; false at the end of the
    // input or when the unscanned bytes exceed HDT_PLAIN_TOKEN_BYTES.
    bool refill();
    void push_open(const char* name, std::size_t size);
    // Copies the open names out of the bytes read, before those move.
    void keep_open_names();
    // Keeps how attribute `index`, read and checked whole, stood from
    // `from` to `to` (behind its quote).
    void remember_layout(std::size_t index, const char* from, std::string_view key, const char* to);
    void pop_open();

    const Read& read_;
    std::size_t read_bytes_;
    // The bytes read, followed by some slack, so that a block of sixteen
    // bytes can be loaded from any byte read and from the end.
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // the first unscanned byte
    std::size_t end_ = 0;    // behind the last byte read
    bool input_ended_ = false;
    bool too_large_ = false;
    Phase phase_ = Phase::document_start;

    // The open elements' names: in the bytes read until they move, then in
    // open_kept_ (with the same slack behind them as the bytes read).
    struct OpenName {
        const char* data = nullptr;
        std::size_t size = 0;
    };
    std::vector<OpenName> open_;
    std::vector<char> open_kept_;
    // Resolved text and attribute values.
    std::string text_;
    std::string values_;
    // The attributes of one tag; a resolved value is set once the tag is
    // whole, from where it lies in values_.
    struct ResolvedValue {
        std::size_t attribute = 0;
        std::size_t at = 0;
        std::size_t size = 0;
    };
    std::array<HdtXmlEvents::Attribute, MOST_ATTRIBUTES + 1> attributes_{};
    std::array<ResolvedValue, MOST_ATTRIBUTES + 1> resolved_{};
    // The names of one tag's namespace declarations (checked, not reported).
    std::array<std::string_view, MOST_ATTRIBUTES + 1> declared_{};
    std::size_t attribute_count_ = 0;
    std::size_t resolved_count_ = 0;
    std::size_t declared_count_ = 0;

    // The attributes of the last tag read, as they stand before each value
    // (blanks, name, '=', quote): one tag's, in its order, so that a tag
    // that begins the same way needs neither those bytes read again nor
    // its names compared with each other.
    struct AttributeLayout {
        std::array<char, 16> bytes{};
        std::uint8_t size = 0;
        std::uint8_t key_at = 0;
        std::uint8_t key_size = 0;
    };
    std::array<AttributeLayout, 8> layouts_{};
    std::size_t layout_count_ = 0;
};

}  // namespace lorvane::store
