#include "store/imports/hdt/hdt_xml_stream_reader.h"

#include <expat.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/file_signature.h"
#include "base/text.h"
#include "base/utf8.h"
#include "store/imports/hdt/hdt_xml_plain_scanner.h"

namespace lorvane::store {

namespace {

// The separator expat puts between a namespace URI and the local name.
constexpr char NAMESPACE_SEPARATOR = '\x01';
constexpr std::size_t PROBE_TAIL_BYTES = 16;

std::string_view local_name(const XML_Char* name) {
    std::string_view full(name);
    const auto separator = full.rfind(NAMESPACE_SEPARATOR);
    return separator == std::string_view::npos ? full : full.substr(separator + 1);
}

std::string base_name(const std::filesystem::path& path) { return path.filename().string(); }

// The limit in decimal megabytes: "100 MB", "0.5 MB".
std::string megabytes(std::int64_t bytes) {
    if (bytes % 1'000'000 == 0) return std::to_string(bytes / 1'000'000) + " MB";
    std::string text = std::to_string(bytes / 1'000'000) + ".";
    std::string fraction = std::to_string(1'000'000 + bytes % 1'000'000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return text + fraction + " MB";
}

[[noreturn]] void fail_file(std::string_view what, const std::filesystem::path& path, int error) {
    throw FileError(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A deck name as it is kept: the blanks before it skipped, then at most
// HDT_LABEL_CHARACTERS characters (a stray byte counts as one); what comes
// after them is not held.
class BoundedName {
public:
    void clear() noexcept {
        text_.clear();
        characters_ = 0;
    }
    void append(std::string_view chunk) {
        for (std::size_t at = 0; at < chunk.size() && characters_ < HDT_LABEL_CHARACTERS;) {
            const utf8::Decoded decoded = utf8::decode(chunk, at);
            const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
            if (!text_.empty() || decoded.length == 0 || !is_unicode_space(decoded.code_point)) {
                text_.append(chunk.substr(at, length));
                ++characters_;
            }
            at += length;
        }
    }
    // The kept characters, stripped.
    [[nodiscard]] std::string text() const { return std::string(trim(text_)); }

    [[nodiscard]] static std::string cut(std::string_view whole) {
        BoundedName name;
        name.append(whole);
        return name.text();
    }

private:
    std::string text_;
    std::size_t characters_ = 0;
};

char probe_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

struct FileCloser {
    void operator()(std::FILE* file) const noexcept {
        if (file != nullptr) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// hdt_trim of a text that begins or ends with another byte than visible ASCII.
std::string_view hdt_trim_ends(std::string_view text) noexcept {
    const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); };
    const auto visible = [](char c) { return c > ' ' && c < '\x7f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && ascii_space(text[begin])) ++begin;
    while (end > begin && ascii_space(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    if (text.empty() || (visible(text.front()) && visible(text.back()))) return text;
    return trim(text);
}

// --- parse layer -------------------------------------------------------------

namespace {

// Builds games from element and text events; both readers feed it the same
// events for the same document. A refusal or a finished game is left in
// `refusal` / `ready` for the reader to act on.
//
// While a game is open its elements, attributes and texts go into three
// flat arrays kept from game to game (no allocation per element once they
// have grown); when the game ends it is laid out in one block: the nodes,
// each element's children side by side, then the attributes, then the texts
// the nodes' views point into.
struct HdtGameBuilder final : HdtXmlEvents {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // An element of the open game; texts are ranges of `bytes`.
    struct Element {
        std::size_t name_at = 0;
        std::size_t name_size = 0;
        std::size_t text_at = 0;
        std::size_t text_size = 0;
        std::size_t attributes_at = 0;
        std::size_t attribute_count = 0;
        std::size_t first_child = NONE;
        std::size_t last_child = NONE;
        std::size_t next_sibling = NONE;
        std::size_t child_count = 0;
    };
    struct ElementAttribute {
        std::size_t key_at = 0;
        std::size_t key_size = 0;
        std::size_t value_at = 0;
        std::size_t value_size = 0;
    };
    // The names the builder acts on.
    enum class Kind : std::uint8_t { other, game, name, deck_stats };
    struct Open {
        Kind kind = Kind::other;
        std::size_t element = NONE;  // inside a game only
    };
    static Kind kind_of(std::string_view name) noexcept {
        if (name.size() == 4) {
            if (std::memcmp(name.data(), "Game", 4) == 0) return Kind::game;
            if (std::memcmp(name.data(), "Name", 4) == 0) return Kind::name;
        } else if (name.size() == 9 && std::memcmp(name.data(), "DeckStats", 9) == 0) {
            return Kind::deck_stats;
        }
        return Kind::other;
    }
    struct Deck {
        std::size_t depth = 0;
        std::string name;
    };

    const std::string* source = nullptr;
    std::vector<Open> stack;
    std::vector<Deck> decks;
    // The open game: its elements in the order they began, their attributes
    // and their texts.
    std::vector<Element> elements;
    std::vector<ElementAttribute> element_attributes;
    // The open game's texts: bytes_used of bytes, which only grows.
    std::vector<char> bytes;
    std::size_t bytes_used = 0;
    std::string resolved_blanks;
    // Element indices in the order a game is laid out, reused.
    std::vector<std::size_t> layout_order;
    std::size_t open_games = 0;
    std::size_t game_elements = 0;
    std::size_t game_text = 0;
    // The text of a deck's `Name` while it is open (outside games), bounded.
    BoundedName deck_name_text;
    std::int64_t ordinal = 0;
    // Games up to this ordinal were handed out already and are not again.
    std::int64_t handed_out = 0;

    std::optional<RawHdtGame> ready;
    std::optional<std::string> refusal;

    Next refuse(std::string_view reason) {
        if (!refusal) refusal = std::string(reason);
        return Next::leave;
    }

    [[nodiscard]] std::string_view range(std::size_t at, std::size_t size) const noexcept {
        return std::string_view(bytes.data() + at, size);
    }
    [[nodiscard]] bool parent_is(Kind kind) const noexcept {
        return stack.size() >= 2 && stack[stack.size() - 2].kind == kind;
    }
    // Room for `size` more bytes at bytes_used.
    [[gnu::always_inline]] char* room(std::size_t size) {
        if (bytes.size() - bytes_used < size) bytes.resize(std::max({bytes.size() * 2, bytes_used + size, std::size_t{4096}}));
        return bytes.data() + bytes_used;
    }
    // `size` bytes (from sizeof(Word) to twice that) as the first and the
    // last word, which overlap as the size needs.
    template <typename Word>
    [[gnu::always_inline]] static void copy_ends(const char* from, std::size_t size, char* to) noexcept {
        Word head = 0;
        Word tail = 0;
        std::memcpy(&head, from, sizeof(Word));
        std::memcpy(&tail, from + size - sizeof(Word), sizeof(Word));
        std::memcpy(to, &head, sizeof(Word));
        std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
    }
    [[gnu::always_inline]] std::size_t keep(std::string_view text) {
        const std::size_t at = bytes_used;
        const std::size_t size = text.size();
        if (size != 0) {
            char* const to = room(size);
            const char* const from = text.data();
            // Names and most values are short: copied as two words (or
            // halves, or bytes) that overlap as the size needs.
            if (size >= 8 && size <= 16) {
                copy_ends<std::uint64_t>(from, size, to);
            } else if (size >= 4 && size < 8) {
                copy_ends<std::uint32_t>(from, size, to);
            } else if (size < 4) {
                to[0] = from[0];
                to[size / 2] = from[size / 2];
                to[size - 1] = from[size - 1];
            } else {
                std::memcpy(to, from, size);
            }
        }
        bytes_used += size;
        return at;
    }

    // After a refusal the events that still come are ignored.
    Next start(std::string_view name, std::span<const Attribute> attributes) override {
        if (refusal) return Next::go_on;
        if (stack.size() >= HDT_MAX_DEPTH) return refuse(HDT_NESTING_EXCEEDED);
        const Kind kind = kind_of(name);
        std::size_t index = NONE;
        if (open_games > 0 || kind == Kind::game) {
            if (++game_elements > HDT_MAX_GAME_ELEMENTS) return refuse(HDT_GAME_TOO_LARGE);
            const std::size_t parent = stack.empty() ? NONE : stack.back().element;
            if (parent == NONE) {
                elements.clear();
                element_attributes.clear();
                bytes_used = 0;
            }
            index = elements.size();
            Element& element = elements.emplace_back();
            element.name_at = keep(name);
            element.name_size = name.size();
            element.attributes_at = element_attributes.size();
            element.attribute_count = attributes.size();
            for (const auto& [key, value] : attributes) {
                game_text += value.size();
                ElementAttribute& kept = element_attributes.emplace_back();
                kept.key_at = keep(key);
                kept.key_size = key.size();
                kept.value_at = keep(value);
                kept.value_size = value.size();
            }
            element.text_at = bytes_used;
            if (parent != NONE) {
                Element& above = elements[parent];
                if (above.last_child == NONE) {
                    above.first_child = index;
                } else {
                    elements[above.last_child].next_sibling = index;
                }
                above.last_child = index;
                ++above.child_count;
            }
            if (game_text > HDT_MAX_GAME_TEXT_BYTES) return refuse(HDT_GAME_TOO_LARGE);
        }
        stack.push_back(Open{kind, index});
        if (kind == Kind::deck_stats) decks.push_back(Deck{stack.size(), {}});
        if (kind == Kind::game) ++open_games;
        if (kind == Kind::name && index == NONE) deck_name_text.clear();
        return Next::go_on;
    }

    Next text(std::string_view chunk) override {
        if (refusal || stack.empty()) return Next::go_on;
        const Open& top = stack.back();
        if (top.element != NONE) {
            game_text += chunk.size();
            if (game_text > HDT_MAX_GAME_TEXT_BYTES) return refuse(HDT_GAME_TOO_LARGE);
            // Only the text before the first child is the element's own.
            // Nothing else was kept since it began, so its text runs on at
            // the end of `bytes`.
            Element& element = elements[top.element];
            if (element.child_count == 0) {
                keep(chunk);
                element.text_size += chunk.size();
            }
        } else if (top.kind == Kind::name && parent_is(Kind::deck_stats)) {
            deck_name_text.append(chunk);
        }
        return Next::go_on;
    }

    // Blanks between tags are mostly between siblings, where only their size
    // counts: they are resolved only where they are kept.
    Next blanks(std::string_view raw) override {
        if (refusal || stack.empty()) return Next::go_on;
        const Open& top = stack.back();
        const bool kept = top.element != NONE ? elements[top.element].child_count == 0
                                              : top.kind == Kind::name && parent_is(Kind::deck_stats);
        if (!kept) {
            if (top.element == NONE) return Next::go_on;
            std::size_t size = raw.size();
            for (std::size_t i = 0; i + 1 < raw.size(); ++i) size -= raw[i] == '\r' && raw[i + 1] == '\n' ? 1 : 0;
            game_text += size;
            if (game_text > HDT_MAX_GAME_TEXT_BYTES) return refuse(HDT_GAME_TOO_LARGE);
            return Next::go_on;
        }
        resolved_blanks.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\r') {
                resolved_blanks.push_back(raw[i]);
                continue;
            }
            resolved_blanks.push_back('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        }
        return text(resolved_blanks);
    }

    Next end() override {
        if (refusal || stack.empty()) return Next::go_on;
        const Open top = stack.back();
        if (top.element != NONE) {
            Element& element = elements[top.element];
            const std::string_view own = range(element.text_at, element.text_size);
            const std::string_view kept = hdt_trim(own);
            element.text_at += static_cast<std::size_t>(kept.data() - own.data());
            element.text_size = kept.size();
        }
        if (top.kind == Kind::other) {
            stack.pop_back();
            return Next::go_on;
        }
        if (top.kind == Kind::name && parent_is(Kind::deck_stats) && !decks.empty()) {
            decks.back().name = top.element != NONE
                                    ? BoundedName::cut(range(elements[top.element].text_at, elements[top.element].text_size))
                                    : deck_name_text.text();
        }
        if (top.kind == Kind::deck_stats && !decks.empty() && decks.back().depth == stack.size()) decks.pop_back();
        if (top.kind != Kind::game) {
            stack.pop_back();
            return Next::go_on;
        }
        ++ordinal;
        --open_games;
        const bool wanted = ordinal > handed_out;
        std::shared_ptr<const HdtNode> node = wanted ? lay_out(top.element) : nullptr;
        if (open_games == 0) {
            game_elements = 0;
            game_text = 0;
        } else {
            // A game nested in another leaves its parent as it is handed out.
            detach(stack[stack.size() - 2].element, top.element);
        }
        stack.pop_back();
        if (!wanted) return Next::go_on;
        ready = RawHdtGame{std::move(node), decks.empty() ? std::string() : decks.back().name, *source, ordinal};
        return Next::pause;
    }

    // The game that began with element `root`: it and every element after it.
    [[nodiscard]] std::shared_ptr<const HdtNode> lay_out(std::size_t root) {
        const std::size_t node_count = elements.size() - root;
        const std::size_t attributes_base = elements[root].attributes_at;
        const std::size_t attribute_count = element_attributes.size() - attributes_base;
        const std::size_t bytes_base = elements[root].name_at;
        const std::size_t byte_count = bytes_used - bytes_base;
        const std::size_t attributes_offset = node_count * sizeof(HdtNode);
        const std::size_t bytes_offset = attributes_offset + attribute_count * sizeof(HdtNode::Attribute);
        static_assert(alignof(HdtNode) <= alignof(std::uint64_t) && alignof(HdtNode::Attribute) <= alignof(std::uint64_t));
        static_assert(sizeof(HdtNode) % alignof(HdtNode::Attribute) == 0);
        const std::size_t words = (bytes_offset + byte_count + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
        std::shared_ptr<std::uint64_t[]> block = std::make_shared_for_overwrite<std::uint64_t[]>(words);
        auto* const storage = reinterpret_cast<unsigned char*>(block.get());
        auto* const nodes = reinterpret_cast<HdtNode*>(storage);
        auto* const attributes = reinterpret_cast<HdtNode::Attribute*>(storage + attributes_offset);
        char* const texts = reinterpret_cast<char*>(storage + bytes_offset);
        if (byte_count > 0) std::memcpy(texts, bytes.data() + bytes_base, byte_count);
        const auto text_at = [&](std::size_t at, std::size_t size) {
            return std::string_view(texts + (at - bytes_base), size);
        };
        for (std::size_t i = 0; i < attribute_count; ++i) {
            const ElementAttribute& from = element_attributes[attributes_base + i];
            new (attributes + i)
                HdtNode::Attribute(text_at(from.key_at, from.key_size), text_at(from.value_at, from.value_size));
        }
        // Breadth first: each element's children take the places after the
        // ones given so far, side by side.
        layout_order.clear();
        layout_order.push_back(root);
        for (std::size_t i = 0; i < layout_order.size(); ++i) {
            const Element& from = elements[layout_order[i]];
            const std::size_t first = layout_order.size();
            for (std::size_t c = from.first_child; c != NONE; c = elements[c].next_sibling) layout_order.push_back(c);
            new (nodes + i) HdtNode{text_at(from.name_at, from.name_size), text_at(from.text_at, from.text_size),
                                    std::span<const HdtNode::Attribute>(
                                        attributes + (from.attributes_at - attributes_base), from.attribute_count),
                                    std::span<const HdtNode>(nodes + first, from.child_count)};
        }
        return std::shared_ptr<const HdtNode>(std::move(block), nodes);
    }

    // Takes the last child `game` (and what follows it) out of `parent`.
    void detach(std::size_t parent, std::size_t game) {
        Element& above = elements[parent];
        if (above.first_child == game) {
            above.first_child = NONE;
            above.last_child = NONE;
        } else {
            std::size_t before = above.first_child;
            while (elements[before].next_sibling != game) before = elements[before].next_sibling;
            elements[before].next_sibling = NONE;
            above.last_child = before;
        }
        --above.child_count;
        const Element& removed = elements[game];
        element_attributes.resize(removed.attributes_at);
        bytes_used = removed.name_at;
        elements.resize(game);
    }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes);
void XMLCALL on_end(void* data, const XML_Char*);
void XMLCALL on_text(void* data, const XML_Char* text, int length);
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int);
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*);

}  // namespace

// A document is read by the plain scanner while it stays inside the plain
// subset (and the source can be read again from its start); at the first
// byte outside it, expat reads the document again from the start with a
// fresh builder. The builder skips the games the scanner handed out: the
// scanner reported expat's own events up to there, so those are the same
// games in the same order, and expat goes on from the first game not yet
// handed out with its own errors, limits and positions.
struct HdtXmlGameParser::State {
    std::string source;
    Read read;
    Rewind rewind;
    std::size_t read_bytes;
    std::unique_ptr<HdtXmlPlainScanner> scanner;
    XML_Parser parser = nullptr;
    HdtGameBuilder builder;
    // Expat's attributes by local name, for the builder.
    std::vector<HdtXmlEvents::Attribute> attributes;

    std::optional<std::string> error;  // the failure next() raises
    bool suspended = false;
    bool final_given = false;
    bool finished = false;

    ~State() {
        if (parser != nullptr) XML_ParserFree(parser);
    }

    void start_expat() {
        parser = XML_ParserCreateNS(nullptr, NAMESPACE_SEPARATOR);
        if (parser == nullptr) throw std::bad_alloc();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        XML_SetStartDoctypeDeclHandler(parser, on_doctype);
        XML_SetEntityDeclHandler(parser, on_entity);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    // The scanner met a byte outside its subset: expat reads from the start.
    void hand_over() {
        scanner.reset();
        const std::int64_t handed_out = builder.ordinal;
        builder = HdtGameBuilder{};
        builder.source = &source;
        builder.handed_out = handed_out;
        rewind();
        start_expat();
    }

    // Acts on what the builder answered from inside one of expat's handlers.
    void answer(HdtXmlEvents::Next next) {
        if (next == HdtXmlEvents::Next::pause) XML_StopParser(parser, XML_TRUE);
        if (next == HdtXmlEvents::Next::leave) XML_StopParser(parser, XML_FALSE);
    }

    void stop(std::string_view reason) { answer(builder.refuse(reason)); }

    void settle(XML_Status status) {
        if (status == XML_STATUS_SUSPENDED) {
            suspended = true;
            return;
        }
        suspended = false;
        if (status == XML_STATUS_ERROR) {
            if (builder.refusal) {
                error = *builder.refusal;
            } else {
                error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + ": line " +
                        std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                        std::to_string(XML_GetCurrentColumnNumber(parser));
            }
            return;
        }
        if (final_given) finished = true;
    }
};

namespace {

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<HdtXmlGameParser::State*>(data);
    state.attributes.clear();
    for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        state.attributes.emplace_back(local_name(attribute[0]), std::string_view(attribute[1]));
    }
    state.answer(state.builder.start(local_name(name), state.attributes));
}
void XMLCALL on_end(void* data, const XML_Char*) {
    auto& state = *static_cast<HdtXmlGameParser::State*>(data);
    state.answer(state.builder.end());
}
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<HdtXmlGameParser::State*>(data);
    state.answer(state.builder.text(std::string_view(text, static_cast<std::size_t>(length))));
}
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<HdtXmlGameParser::State*>(data)->stop(HDT_ENTITIES_UNSUPPORTED);
}
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    static_cast<HdtXmlGameParser::State*>(data)->stop(HDT_ENTITIES_UNSUPPORTED);
}

}  // namespace

HdtXmlGameParser::HdtXmlGameParser(std::string source, Read read, std::size_t read_bytes)
    : HdtXmlGameParser(std::move(source), std::move(read), Rewind{}, read_bytes) {}

HdtXmlGameParser::HdtXmlGameParser(std::string source, Read read, Rewind rewind, std::size_t read_bytes)
    : state_(std::make_unique<State>()) {
    if (read_bytes == 0) throw ValueError(std::string(HDT_UNBOUNDED_READS));
    State& s = *state_;
    s.source = std::move(source);
    s.read = std::move(read);
    s.rewind = std::move(rewind);
    s.read_bytes = std::min(read_bytes, HDT_PARSE_READ_BYTES);
    s.builder.source = &s.source;
    if (s.rewind) {
        s.scanner = std::make_unique<HdtXmlPlainScanner>(s.read, s.read_bytes);
    } else {
        s.start_expat();
    }
}

HdtXmlGameParser::~HdtXmlGameParser() = default;

bool HdtXmlGameParser::expat_reads() const noexcept { return state_->parser != nullptr; }

std::optional<RawHdtGame> HdtXmlGameParser::next() {
    State& s = *state_;
    for (;;) {
        if (s.builder.ready) {
            std::optional<RawHdtGame> game = std::move(s.builder.ready);
            s.builder.ready.reset();
            return game;
        }
        if (s.error) throw ValueError(*s.error);
        if (s.finished) return std::nullopt;
        if (s.scanner) {
            switch (s.scanner->run(s.builder)) {
                case HdtXmlPlainScanner::Stop::paused:
                    break;
                case HdtXmlPlainScanner::Stop::finished:
                    s.scanner.reset();
                    s.finished = true;
                    break;
                case HdtXmlPlainScanner::Stop::left:
                    s.hand_over();
                    break;
            }
            continue;
        }
        if (s.suspended) {
            s.settle(XML_ResumeParser(s.parser));
            continue;
        }
        void* buffer = XML_GetBuffer(s.parser, static_cast<int>(s.read_bytes));
        if (buffer == nullptr) throw std::bad_alloc();
        const std::size_t count = s.read(static_cast<char*>(buffer), s.read_bytes);
        s.final_given = count == 0;
        s.settle(XML_ParseBuffer(s.parser, static_cast<int>(count), s.final_given ? XML_TRUE : XML_FALSE));
    }
}

// --- transport -----------------------------------------------------------------

struct HdtGameStream::State {
    std::filesystem::path path;
    std::int64_t max_bytes = HDT_MAX_BYTES;
    std::int64_t probe_bytes = HDT_PROBE_BYTES;
    HdtXmlStreamReader::BeforeRead before_read;
    FilePtr snapshot;
    std::unique_ptr<HdtXmlGameParser> parser;
    bool failed = false;

    [[nodiscard]] std::string named(std::string_view text) const { return base_name(path) + ": " + std::string(text); }

    void copy() {
        Descriptor source{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (source.fd < 0) fail_file("Cannot open", path, errno);
        const auto first = file_signature(source.fd);
        if (!first) fail_file("Cannot examine", path, errno);
        if (first->size > static_cast<std::uint64_t>(max_bytes)) {
            throw ValueError(named(std::string(HDT_XML_EXCEEDS) + megabytes(max_bytes)));
        }
        snapshot.reset(std::tmpfile());
        if (!snapshot) fail_file("Cannot create a snapshot of", path, errno);
        // The snapshot's blocks at once (its size stays what is written):
        // the file system then maps each block written instead of reserving
        // it. Where that is refused the writes reserve them as before.
        if (first->size > 0) {
            (void)::fallocate(::fileno(snapshot.get()), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(first->size));
        }

        const auto unchanged = [&] {
            if (file_signature(path) != first || file_signature(source.fd) != first) {
                throw ValueError(named(HDT_SOURCE_CHANGED));
            }
        };
        const auto write_snapshot = [&](std::string_view bytes) {
            if (std::fwrite(bytes.data(), 1, bytes.size(), snapshot.get()) != bytes.size()) {
                fail_file("Cannot write the snapshot of", path, errno);
            }
        };
        const auto block_size = static_cast<std::size_t>(std::min<std::int64_t>(probe_bytes, max_bytes + 1));
        std::vector<char> block(block_size);
        std::string tail;
        std::string probe;
        std::int64_t offset = 0;
        for (;;) {
            if (before_read) before_read(offset);
            unchanged();
            ssize_t count = 0;
            do {
                count = ::read(source.fd, block.data(), block.size());
            } while (count < 0 && errno == EINTR);
            if (count < 0) fail_file("Cannot read", path, errno);
            if (count == 0) break;
            offset += count;
            if (offset > max_bytes) throw ValueError(named(std::string(HDT_XML_EXCEEDS) + megabytes(max_bytes)));
            const std::string_view read(block.data(), static_cast<std::size_t>(count));
            if (tail.find('!') == std::string::npos && read.find('!') == std::string_view::npos &&
                read.find('\0') == std::string_view::npos) {
                // Both markers begin "<!": without a '!' in the tail or the
                // block none can be in them, and without a NUL the probe's
                // text is the block's own; only its last bytes go on.
                const std::string_view last = read.substr(read.size() - std::min(read.size(), PROBE_TAIL_BYTES));
                for (const char c : last) tail.push_back(probe_upper(c));
                if (tail.size() > PROBE_TAIL_BYTES) tail.erase(0, tail.size() - PROBE_TAIL_BYTES);
                write_snapshot(read);
                continue;
            }
            probe.resize(tail.size() + static_cast<std::size_t>(count));
            std::copy(tail.begin(), tail.end(), probe.begin());
            char* out = probe.data() + tail.size();
            for (const char c : read) {
                *out = probe_upper(c);
                out += c != '\0' ? 1 : 0;
            }
            probe.resize(static_cast<std::size_t>(out - probe.data()));
            if (probe.find("<!DOCTYPE") != std::string::npos || probe.find("<!ENTITY") != std::string::npos) {
                throw ValueError(named(HDT_ENTITIES_UNSUPPORTED));
            }
            tail = probe.size() > PROBE_TAIL_BYTES ? probe.substr(probe.size() - PROBE_TAIL_BYTES) : probe;
            write_snapshot(read);
        }
        unchanged();
        if (std::fflush(snapshot.get()) != 0) fail_file("Cannot write the snapshot of", path, errno);
        std::rewind(snapshot.get());

        std::FILE* file = snapshot.get();
        parser = std::make_unique<HdtXmlGameParser>(
            path.string(),
            [file](char* buffer, std::size_t size) {
                const std::size_t count = std::fread(buffer, 1, size, file);
                if (count == 0 && std::ferror(file) != 0) throw FileError("Cannot read the HDT snapshot");
                return count;
            },
            [file] { std::rewind(file); });
    }
};

HdtGameStream::HdtGameStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
HdtGameStream::HdtGameStream(HdtGameStream&&) noexcept = default;
HdtGameStream& HdtGameStream::operator=(HdtGameStream&&) noexcept = default;
HdtGameStream::~HdtGameStream() = default;

std::optional<RawHdtGame> HdtGameStream::next() {
    State& s = *state_;
    if (s.failed) return std::nullopt;
    try {
        if (!s.parser) s.copy();
        auto game = s.parser->next();
        if (!game) {
            s.parser.reset();
            s.snapshot.reset();
            s.failed = true;
        }
        return game;
    } catch (...) {
        // A failed file ends: the snapshot goes at once.
        s.failed = true;
        s.parser.reset();
        s.snapshot.reset();
        throw;
    }
}

HdtXmlStreamReader::HdtXmlStreamReader(std::int64_t max_bytes, std::int64_t probe_bytes, BeforeRead before_read)
    : max_bytes_(max_bytes), probe_bytes_(probe_bytes), before_read_(std::move(before_read)) {
    if (max_bytes <= 0 || probe_bytes <= 0) throw ValueError(std::string(HDT_UNBOUNDED_READS));
}

HdtGameStream HdtXmlStreamReader::games(const std::filesystem::path& path) const {
    auto state = std::make_unique<HdtGameStream::State>();
    state->path = path;
    state->max_bytes = max_bytes_;
    state->probe_bytes = probe_bytes_;
    state->before_read = before_read_;
    return HdtGameStream(std::move(state));
}

}  // namespace lorvane::store
