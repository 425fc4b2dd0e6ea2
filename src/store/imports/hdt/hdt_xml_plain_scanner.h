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

#include <cstddef>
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

    Token scan_token(HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_start(const char* p, const char* end, HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_end_tag(const char* p, const char* end, HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_text(const char* p, const char* end, HdtXmlEvents& events, HdtXmlEvents::Next& next);
    Token scan_declaration(const char* p, const char* end);
    // Reads more bytes behind the unscanned ones; false at the end of the
    // input or when the unscanned bytes exceed HDT_PLAIN_TOKEN_BYTES.
    bool refill();

    const Read& read_;
    std::size_t read_bytes_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // the first unscanned byte
    std::size_t end_ = 0;    // behind the last byte read
    bool input_ended_ = false;
    bool too_large_ = false;
    Phase phase_ = Phase::document_start;

    // The open elements' names, one after another, and where each begins.
    std::string open_names_;
    std::vector<std::size_t> open_starts_;
    // Resolved text and attribute values, and the attributes of one tag.
    std::string text_;
    std::string values_;
    // A pending attribute's value is a view of the bytes read when it
    // needed no resolving (`direct`), else its range of values_.
    struct PendingAttribute {
        std::string_view key;
        const char* direct = nullptr;
        std::size_t at = 0;
        std::size_t size = 0;
        bool declaration = false;
    };
    std::vector<PendingAttribute> pending_;
    std::vector<HdtXmlEvents::Attribute> attributes_;
};

}  // namespace lorvane::store
