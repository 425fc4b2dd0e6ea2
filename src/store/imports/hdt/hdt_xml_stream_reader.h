#pragma once

// The bounded transport of HDT history files. A file is first copied, in
// blocks, into an anonymous private snapshot while its identity (device,
// inode, size, modification time of the path and of the open handle) is
// checked before every read, and every block is probed for document type and
// entity declarations. Only the snapshot is then parsed, one `Game` element
// at a time: the parser is suspended after each game and resumed when the
// consumer asks for the next one, so memory holds the open elements and the
// current game only. The plain XML these files are written in is read by a
// fast scanner; anything else makes expat read the snapshot again from its
// start (see HdtXmlGameParser). The one text kept outside a game, a deck's name, is cut
// to its first HDT_LABEL_CHARACTERS characters as it is read.
//
// The parser refuses DOCTYPE and entity declarations itself too, never
// resolves external entities, and bounds the nesting depth and the size of
// one game, so a marker the byte probe cannot see still cannot expand.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::store {

inline constexpr std::int64_t HDT_MAX_BYTES = 100'000'000;
inline constexpr std::int64_t HDT_PROBE_BYTES = 65'536;
// The most bytes one read of the parse layer hands to the parser.
inline constexpr std::size_t HDT_PARSE_READ_BYTES = 65'536;
// Open elements at once, and the size of one game.
inline constexpr std::size_t HDT_MAX_DEPTH = 256;
inline constexpr std::size_t HDT_MAX_GAME_ELEMENTS = 65'536;
inline constexpr std::size_t HDT_MAX_GAME_TEXT_BYTES = 16 * 1024 * 1024;
// The longest deck and opponent texts kept, in characters; a deck name is
// cut to it while it is read.
inline constexpr std::size_t HDT_LABEL_CHARACTERS = 100;

inline constexpr std::string_view HDT_UNBOUNDED_READS = "HDT XML reader requires bounded reads";
// Each after the file's base name and ": "; the size text after "XML exceeds ".
inline constexpr std::string_view HDT_XML_EXCEEDS = "XML exceeds ";
inline constexpr std::string_view HDT_SOURCE_CHANGED = "XML source changed during import; retry with a stable source";
inline constexpr std::string_view HDT_ENTITIES_UNSUPPORTED = "XML entities are not supported";
// The parse layer's own refusals (without the file name).
inline constexpr std::string_view HDT_NESTING_EXCEEDED = "XML nesting exceeds 256 levels";
inline constexpr std::string_view HDT_GAME_TOO_LARGE = "XML game element exceeds the reader's limits";

// One element of a game: its local name (any namespace dropped), its text
// before the first child with blanks stripped, its attributes by local name
// and its child elements in document order. The texts and lists are views
// into the storage of the game's tree, which lives as long as the tree's
// handle (RawHdtGame::node) does.
struct HdtNode {
    using Attribute = std::pair<std::string_view, std::string_view>;

    std::string_view name;
    std::string_view text;
    std::span<const Attribute> attributes;
    std::span<const HdtNode> children;

    // The first direct child of that local name, or null.
    [[nodiscard]] const HdtNode* child(std::string_view local_name) const noexcept {
        for (const HdtNode& node : children) {
            if (node.name == local_name) return &node;
        }
        return nullptr;
    }
    // The attribute of that local name, or null.
    [[nodiscard]] const std::string_view* attribute(std::string_view local_name) const noexcept {
        for (const auto& [key, value] : attributes) {
            if (key == local_name) return &value;
        }
        return nullptr;
    }
};

// trim(text) (base/text.h), with the blanks HDT files hold (ASCII ones)
// stripped directly: only text that then begins or ends with another byte
// than visible ASCII is stripped character by character.
[[nodiscard]] std::string_view hdt_trim_ends(std::string_view text) noexcept;  // the slow part
[[nodiscard]] inline std::string_view hdt_trim(std::string_view text) noexcept {
    // Most texts begin and end with visible ASCII and stay as they are.
    const auto visible = [](char c) { return c > ' ' && c < '\x7f'; };
    if (text.empty() || (visible(text.front()) && visible(text.back()))) return text;
    return hdt_trim_ends(text);
}

// One `Game` element as the parser met it.
struct RawHdtGame {
    // The game's element tree (its root, sharing the ownership of the
    // storage all its views point into); the reader keeps no reference to it.
    std::shared_ptr<const HdtNode> node;
    // The name of the deck container the game sits in (stripped, at most
    // HDT_LABEL_CHARACTERS characters), or empty text.
    std::string deck_name;
    // The path of the XML file.
    std::string source;
    // 1-based count of the `Game` elements that ended so far in this file.
    std::int64_t ordinal = 0;
};

// The parse layer: XML bytes from a bounded read function, one game per
// next(). Failures are ValueErrors: the parser's refusals above, or expat's
// own text followed by ": line L, column C" for malformed XML. Such an error
// surfaces only after every game that ended before it.
//
// With a rewind function, a fast scanner of plain XML (hdt_xml_plain_scanner.h)
// reads first; at the first byte it does not take, the source is rewound and
// expat reads it again from the start, handing out only the games after those
// already handed out. The games and errors are expat's either way.
class HdtXmlGameParser {
public:
    // Fills the buffer with at most `size` bytes and answers how many; 0 at the end.
    using Read = std::function<std::size_t(char* buffer, std::size_t size)>;
    // Sets the source back to its first byte.
    using Rewind = std::function<void()>;

    // Expat alone. ValueError HDT_UNBOUNDED_READS when read_bytes is 0.
    HdtXmlGameParser(std::string source, Read read, std::size_t read_bytes = HDT_PARSE_READ_BYTES);
    // The fast scanner first, then expat if need be.
    HdtXmlGameParser(std::string source, Read read, Rewind rewind, std::size_t read_bytes = HDT_PARSE_READ_BYTES);
    ~HdtXmlGameParser();
    HdtXmlGameParser(const HdtXmlGameParser&) = delete;
    HdtXmlGameParser& operator=(const HdtXmlGameParser&) = delete;

    // The next game, or nothing once the document ended.
    [[nodiscard]] std::optional<RawHdtGame> next();

    // Whether expat reads the document: from its start without a rewind
    // function, or since the scanner handed it over.
    [[nodiscard]] bool expat_reads() const noexcept;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The games of one file, pulled one at a time. The snapshot copy happens on
// the first next(); destroying the stream (also early) closes and so deletes
// the snapshot.
class HdtGameStream {
public:
    HdtGameStream(HdtGameStream&&) noexcept;
    HdtGameStream& operator=(HdtGameStream&&) noexcept;
    ~HdtGameStream();

    // The next game, or nothing at the end. The transport's failures are
    // ValueErrors whose text begins with the file's base name; a file that
    // cannot be opened or read is a FileError.
    [[nodiscard]] std::optional<RawHdtGame> next();

    struct State;

private:
    friend class HdtXmlStreamReader;
    explicit HdtGameStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class HdtXmlStreamReader {
public:
    // Called with the source offset before every block read (a test hook).
    using BeforeRead = std::function<void(std::int64_t offset)>;

    // ValueError HDT_UNBOUNDED_READS when either bound is 0 or below.
    explicit HdtXmlStreamReader(std::int64_t max_bytes = HDT_MAX_BYTES, std::int64_t probe_bytes = HDT_PROBE_BYTES,
                                BeforeRead before_read = {});

    [[nodiscard]] std::int64_t max_bytes() const noexcept { return max_bytes_; }
    [[nodiscard]] std::int64_t probe_bytes() const noexcept { return probe_bytes_; }

    // The games of the file, lazily.
    [[nodiscard]] HdtGameStream games(const std::filesystem::path& path) const;

private:
    std::int64_t max_bytes_;
    std::int64_t probe_bytes_;
    BeforeRead before_read_;
};

}  // namespace lorvane::store
