/*
 * Reads a deck code in one forward pass: base64 text becomes bytes, and a reader takes unsigned
 * varints off them one after another. The main deck comes first, and the sideboards can be read
 * only from where the main deck ended, so both public functions start with the same main-deck
 * pass. Every number is checked against a limit as soon as it is read, and a fault drops the whole
 * result instead of returning a part of it.
 */
#include "capture/live/main_deck.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/base64.h"
#include "base/error.h"

namespace lorvane::capture {

namespace {

constexpr int VARINT_MAX_BYTES = 5;
constexpr std::uint64_t MAX_HEROES = 4;
constexpr std::uint64_t MAX_SECTION_ENTRIES = 100;
constexpr std::uint64_t MAX_COPIES = 60;
constexpr std::int64_t MAX_CARDS = 60;

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Each byte gives its low 7 bits, lowest group first, and a set top bit says that another byte
    // follows. Example: 0xAC 0x02 gives 44 + (2 << 7) = 300. Input that ends inside a number gives
    // none.
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int i = 0; i < VARINT_MAX_BYTES; ++i) {
            if (at_ >= bytes_.size()) return std::nullopt;
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if (byte < 0x80) return value;
        }
        return std::nullopt;  // a sixth byte would follow
    }

    [[nodiscard]] bool at_end() const noexcept { return at_ >= bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

using MainDeck = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The copies of the entries of the three sections; 0: each entry states its copies.
constexpr std::uint64_t SECTION_COPIES[] = {1, 2, 0};

// The header, heroes and three main-deck sections, read from the start of
// the decoded bytes; the empty list on any fault.
MainDeck read_main_deck(Reader& in) {
    MainDeck cards;
    const auto reserved = in.varint();
    const auto version = in.varint();
    const auto format = in.varint();
    // A missing number also fails here: an empty optional is unequal to 0 and to 1.
    if (reserved != 0U || version != 1U || !format || *format < 1 || *format > 3) return cards;
    const auto heroes = in.varint();
    if (!heroes || *heroes > MAX_HEROES) return cards;
    for (std::uint64_t i = 0; i < *heroes; ++i) {
        if (!in.varint()) return cards;
    }

    std::int64_t total = 0;
    // A card listed in two sections becomes one entry: once in the single section and 3 copies in
    // the n-copy section make 4.
    const auto add = [&](std::uint64_t dbf, std::uint64_t copies) {
        const auto id = static_cast<std::int64_t>(dbf);  // at most 35 bits
        const auto known = std::find_if(cards.begin(), cards.end(), [&](const auto& c) { return c.first == id; });
        if (known != cards.end()) {
            known->second += static_cast<std::int64_t>(copies);
        } else {
            cards.emplace_back(id, static_cast<std::int64_t>(copies));
        }
        total += static_cast<std::int64_t>(copies);
    };
    for (const std::uint64_t section : SECTION_COPIES) {
        const auto count = in.varint();
        if (!count || *count > MAX_SECTION_ENTRIES) return {};
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto dbf = in.varint();
            if (!dbf) return {};
            std::uint64_t copies = section;
            if (section == 0) {
                const auto stated = in.varint();
                if (!stated || *stated < 1 || *stated > MAX_COPIES) return {};
                copies = *stated;
            }
            add(*dbf, copies);
            // Checked after each entry, so the total cannot run far past the limit before reading
            // stops.
            if (total > MAX_CARDS) return {};
        }
    }
    return cards;
}

// The decoded bytes of a code within the length limit, else none.
std::optional<std::string> code_bytes(std::string_view code) {
    // The length is checked before decoding, so an overlong code costs no decoding work.
    if (code.empty() || code.size() > MAIN_DECK_CODE_MAX_LENGTH) return std::nullopt;
    try {
        return base64_decode(code);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> decode_main_deck(std::string_view code) {
    const auto bytes = code_bytes(code);
    if (!bytes) return {};
    Reader in(*bytes);
    return read_main_deck(in);
}

std::vector<SideboardRow> decode_sideboards(std::string_view code) {
    const auto bytes = code_bytes(code);
    if (!bytes) return {};
    Reader in(*bytes);
    const MainDeck main = read_main_deck(in);
    // An empty main deck may mean a fault, and then the reader stands at no known place, so
    // nothing after it is read.
    if (main.empty() || in.at_end()) return {};
    if (in.varint() != 1U) return {};

    const auto in_main = [&](std::int64_t dbf) {
        return std::any_of(main.begin(), main.end(), [&](const auto& card) { return card.first == dbf; });
    };
    std::vector<SideboardRow> rows;
    std::int64_t total = 0;
    for (const std::uint64_t section : SECTION_COPIES) {
        const auto count = in.varint();
        if (!count || *count > MAX_SECTION_ENTRIES) return {};
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto card = in.varint();
            if (!card || *card == 0) return {};
            std::uint64_t copies = section;
            if (section == 0) {
                const auto stated = in.varint();
                if (!stated || *stated < 1 || *stated > MAX_COPIES) return {};
                copies = *stated;
            }
            // The parent is the last number of an entry, after the copies if the section states
            // them.
            const auto parent = in.varint();
            if (!parent || !in_main(static_cast<std::int64_t>(*parent))) return {};
            rows.push_back(SideboardRow{static_cast<std::int64_t>(*parent), static_cast<std::int64_t>(*card),
                                        static_cast<std::int64_t>(copies)});
            total += static_cast<std::int64_t>(copies);
            if (total > MAX_CARDS) return {};
        }
    }
    // Bytes left over count as a fault and drop the rows already read.
    if (!in.at_end()) return {};
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace lorvane::capture
