/*
 * Derives the ids and keys a match is stored under, makes the sharing stamp and works out a
 * missing own class. For hdt games the id text is parsed to bytes, written back in one spelling
 * and hashed under a prefix, so one game gives one record id. The class comes from the record
 * itself or else from its card mask, read against the registry's universe. The helpers on that
 * path may return UNKNOWN_CLASS or throw, and recover_record_class turns both into the same
 * answer.
 */
#include "store/records/record_identity.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "cards/catalog/catalog.h"
#include "cards/decks/deck_size_rules.h"
#include "cards/masks/copy_mask.h"
#include "cards/universe/universe_validation.h"

namespace lorvane::store {

namespace {

// parse_uuid of a text in the written form, 8-4-4-4-12 hexadecimal digits,
// read in place; any other text goes to parse_uuid.
std::optional<UuidBytes> identity_uuid(std::string_view text) {
    // The length and the four dashes are settled first, so the fixed offsets in `starts` can be
    // read below without a bounds check.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return parse_uuid(text);
    }
    // The value of each hexadecimal digit, 0xFF for any other byte.
    static constexpr std::array<std::uint8_t, 256> digits = [] {
        std::array<std::uint8_t, 256> table{};
        table.fill(0xFF);
        for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
        return table;
    }();
    // Where each byte's two digits begin.
    static constexpr std::array<std::uint8_t, 16> starts{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    UuidBytes bytes{};
    unsigned bad = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned high = digits[static_cast<unsigned char>(text[starts[i]])];
        const unsigned low = digits[static_cast<unsigned char>(text[starts[i] + 1U])];
        // A digit is at most 0x0F and any other byte gives 0xFF, so a high bit stays in `bad` only
        // if some character was no digit; one test after the loop serves all 32. For '7' and 'e'
        // the byte is 7 << 4 | 14 = 0x7E.
        bad |= high | low;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if ((bad & 0xF0U) != 0) return parse_uuid(text);
    return bytes;
}

// uuid_text of the bytes, its 36 characters written at `out`.
void write_identity_uuid(const UuidBytes& bytes, char* out) noexcept {
    // Writes no terminator, so `out` needs room for exactly 36 characters. The dashes before bytes
    // 4, 6, 8 and 10 land at characters 8, 13, 18 and 23, where identity_uuid looks for them.
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        *out++ = hex[bytes[i] >> 4];
        *out++ = hex[bytes[i] & 0xF];
    }
}

// The position of a named column of the universe's rows.
std::optional<std::size_t> identity_column_of(const Value& universe, std::string_view name) {
    // The first match wins, and entries that are not text are passed over without failing the
    // search.
    const Value& columns = universe["columns"];
    if (!columns.is_sequence()) return std::nullopt;
    for (std::size_t i = 0; i < columns.items().size(); ++i) {
        const Value& column = columns.items()[i];
        if (column.is_string() && column.as_string() == name) return i;
    }
    return std::nullopt;
}

std::string class_from_mask(const Value& record, const Value& registry, const cards::Catalog& catalog) {
    const Value& validated = registry["validated"];
    // Only the boolean true counts as validated; a 1 or a text in that field leaves the class
    // unknown.
    if (!(validated.is_bool() && validated.as_bool()) || !registry["universe"].is_map()) {
        return std::string(UNKNOWN_CLASS);
    }
    const Value universe = cards::validate_universe(registry["universe"]);

    // An empty or missing "mapping_sha256" falls back to "mask_index", which must then hold the
    // same value as the universe's mapping.
    const Value* mapping = record.find("mapping_sha256");
    if (is_empty_value(mapping)) mapping = record.find("mask_index");
    // Bits are turned into row numbers further down, so a mask made under another mapping or width
    // would name the wrong cards; both must agree before the mask is read.
    if (mapping == nullptr || !(*mapping == universe["mapping_sha256"])) return std::string(UNKNOWN_CLASS);
    const Value& mask_bits = record["mask_bits"];
    if (!(mask_bits == universe["mask_bits"])) return std::string(UNKNOWN_CLASS);

    const Value& own_mask = record["own_mask"];
    if (!own_mask.is_string()) return std::string(UNKNOWN_CLASS);
    const std::vector<std::int64_t> bits = cards::CopyMaskCodec(mask_bits).features(own_mask.as_string());

    const std::optional<std::size_t> card_column = identity_column_of(universe, "card_id");
    if (!card_column) return std::string(UNKNOWN_CLASS);
    const Value& rows = universe["cards"];
    std::vector<std::string> card_ids;
    card_ids.reserve(bits.size());
    // Two neighbouring bits share a row: 6 and 7 both give row 3, so a deck with both set lists
    // that card id twice, and the size of card_ids counts copies rather than different cards.
    for (const std::int64_t bit : bits) {
        const Value& card_id = rows.at(static_cast<std::size_t>(bit / 2)).at(*card_column);
        if (!card_id.is_string()) return std::string(UNKNOWN_CLASS);
        card_ids.push_back(card_id.as_string());
    }

    std::int64_t expected = 30;
    if (const Value* copies = record.find("player_deck_copies"); !is_empty_value(copies)) {
        const std::optional<std::int64_t> count = read_int(*copies);
        if (!count) return std::string(UNKNOWN_CLASS);
        expected = *count;
    }
    // The copy count must match exactly: 29 ids against the default 30 give up here, before the
    // list is validated. The result of that validation is dropped, so it matters only when it
    // throws.
    if (static_cast<std::int64_t>(card_ids.size()) != expected) return std::string(UNKNOWN_CLASS);
    (void)cards::validate_card_list(card_ids);
    return catalog.deck_class(card_ids);
}

}  // namespace

MatchIdentity MatchIdentityResolver::hearthstone(std::string_view game_key) {
    // The key is taken as it stands, without a format check, and serves as both game_key and
    // source_identity.
    return {capture::hearthstone_record_id(game_key), std::string(game_key), std::string(game_key),
            std::string(PROVIDER_HEARTHSTONE)};
}

MatchIdentity MatchIdentityResolver::hdt(std::string_view game_id) {
    // Parsing to bytes and writing them back removes differences in spelling: an id given in upper
    // case ends in the same lower-case text, and so in the same record id, as its lower-case form.
    const std::optional<UuidBytes> bytes = identity_uuid(game_id);
    if (!bytes) throw ValueError(std::string(GAME_ID_NOT_UUID));
    // The game key is the prefix and the id in its written form; the record
    // id is the URL-namespace UUID of the id prefixed for records.
    constexpr std::size_t written = 36;
    std::string game_key(HDT_GAME_KEY_PREFIX.size() + written, '\0');
    std::memcpy(game_key.data(), HDT_GAME_KEY_PREFIX.data(), HDT_GAME_KEY_PREFIX.size());
    write_identity_uuid(*bytes, game_key.data() + HDT_GAME_KEY_PREFIX.size());
    std::string canonical = game_key.substr(HDT_GAME_KEY_PREFIX.size());
    std::string name(HDT_ID_PREFIX.size() + written, '\0');
    std::memcpy(name.data(), HDT_ID_PREFIX.data(), HDT_ID_PREFIX.size());
    std::memcpy(name.data() + HDT_ID_PREFIX.size(), canonical.data(), written);
    std::string record_id(written, '\0');
    // A version 5 UUID depends only on the namespace and the name, so a changed prefix or spelling
    // would give games already stored a new id.
    write_identity_uuid(uuid5(UUID_NAMESPACE_URL, name), record_id.data());
    return {std::move(record_id), std::move(game_key), std::move(canonical), std::string(PROVIDER_HDT)};
}

std::string MatchIdentityResolver::validate_local(std::string_view record_id) {
    // The parsed bytes serve as a check only. The text keeps its case, so two spellings of one
    // UUID stay different strings here, unlike in hdt.
    if (!identity_uuid(record_id)) throw ValueError(std::string(RECORD_ID_NOT_UUID));
    return std::string(record_id);
}

Value CaptureConsentSnapshotter::snapshot(const Value& stored, double capture_time) {
    if (stored.is_map()) {
        const Value& sharing = stored["sharing"];
        const Value& version = stored["consent_version"];
        if (sharing.is_bool() && sharing.as_bool() && version.is_string() && version.as_string() == CONSENT_VERSION &&
            !is_empty_value(stored.find("changed_at"))) {
            return stored;
        }
    }
    return Value::map({
        {"sharing", Value(true)},
        {"changed_at", Value(capture_time)},
        {"consent_version", Value(CONSENT_VERSION)},
    });
}

std::string recover_record_class(const Value& record, const Value& registry, const cards::Catalog& catalog) noexcept {
    try {
        const Value* own_class = record.find("own_class");
        // A stored class wins without a look at the mask; an empty one and the text "Unknown" both
        // go on to the mask.
        if (!is_empty_value(own_class)) {
            std::string text = text_form(*own_class);
            if (text != UNKNOWN_CLASS) return text;
        }
        // Must stay inside the try: the function is noexcept, so an exception leaving it would end
        // the program.
        return class_from_mask(record, registry, catalog);
    } catch (const std::exception&) {
        // Any failure of a lookup, a type or a value: the class stays unknown.
    }
    return std::string(UNKNOWN_CLASS);  // short enough to need no allocation
}

}  // namespace lorvane::store
