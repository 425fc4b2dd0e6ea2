/*
 * Rewrites raw card text into readable plain text and builds the status line of a hand card.
 * Clean-up is a chain of small passes over tags, character references, marks and spaces. For a
 * card put together from two halves, the halves are resolved through the metadata to component
 * cards, whose names form a title and whose texts are cut at an ampersand and joined. The status
 * line takes that title as its last label and puts the cost at the end.
 */
#include "capture/live/card_variants.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "base/words.h"
#include "capture/live/card_fields.h"

namespace lorvane::capture {

namespace {

// Names are stored without the "&" and ";" and compared byte by byte, so "Alpha" and "alpha" are
// different entries and capitals sort before small letters. A new entry must keep that order,
// because named_reference does a binary search.
struct NamedReference {
    std::string_view name;
    char32_t code_point;
};

// The character entity references of HTML 4, with "apos", sorted by name.
constexpr NamedReference NAMED_REFERENCES[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7}, {"Chi", 0x3A7}, {"Dagger", 0x2021},
    {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395},
    {"Eta", 0x397}, {"Euml", 0xCB}, {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC},
    {"Iota", 0x399}, {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Omega", 0x3A9},
    {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Phi", 0x3A6}, {"Pi", 0x3A0},
    {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1}, {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE},
    {"Tau", 0x3A4}, {"Theta", 0x398}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5},
    {"Uuml", 0xDC}, {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135},
    {"alpha", 0x3B1}, {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27}, {"aring", 0xE5},
    {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E}, {"beta", 0x3B2}, {"brvbar", 0xA6},
    {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7}, {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7},
    {"circ", 0x2C6}, {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A},
    {"curren", 0xA4}, {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4},
    {"diams", 0x2666}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261},
    {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x192},
    {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE}, {"frasl", 0x2044},
    {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665},
    {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1}, {"igrave", 0xEC},
    {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x3B9}, {"iquest", 0xBF},
    {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA}, {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329},
    {"laquo", 0xAB}, {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264},
    {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039},
    {"lsquo", 0x2018}, {"lt", 0x3C}, {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7},
    {"minus", 0x2212}, {"mu", 0x3BC}, {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1}, {"nu", 0x3BD},
    {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2}, {"oline", 0x203E},
    {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0xAA}, {"ordm", 0xBA},
    {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297}, {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202},
    {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x3C6}, {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1},
    {"pound", 0xA3}, {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0xBB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B}, {"rho", 0x3C1},
    {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x161},
    {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3}, {"sigmaf", 0x3C2}, {"sim", 0x223C},
    {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0xB9},
    {"sup2", 0xB2}, {"sup3", 0xB3}, {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4}, {"there4", 0x2234},
    {"theta", 0x3B8}, {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC},
    {"times", 0xD7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC}, {"weierp", 0x2118},
    {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zeta", 0x3B6}, {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

constexpr std::size_t MAX_REFERENCE_LENGTH = 10;  // the longest name or number between "&" and ";"

std::optional<char32_t> named_reference(std::string_view name) {
    const auto* end = std::end(NAMED_REFERENCES);
    const auto* found = std::lower_bound(std::begin(NAMED_REFERENCES), end, name,
                                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    // The search stops at the first entry not less than the name, which need not equal it: "amq"
    // lands on "and", fails here and gives nothing.
    if (found != end && found->name == name) return found->code_point;
    return std::nullopt;
}

// Builds the value digit by digit: "x2019" goes 2, 32, 513, 8217, which is 0x2019. An empty body
// or a character that is no digit of the base gives nothing, so the caller keeps the text as
// written.
std::optional<char32_t> numeric_reference(std::string_view body) {
    // body is what follows "&#": decimal digits, or "x"/"X" and hex digits.
    int base = 10;
    if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : body) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps
    }
    // Zero, surrogates and values past the Unicode range are well-formed references without a
    // usable character, so they become the replacement character and do not stay as written.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return U'\uFFFD';
    return static_cast<char32_t>(value);
}

// Drops everything from a "<" to the next ">", so "a<b>c" becomes "ac". What follows the last
// complete tag, including a "<" that is not closed, is appended at the end.
std::string without_tags(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) break;  // no tag: kept as written
        out.append(text.substr(at, open - at));
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::string without_x_marks(std::string text) {
    constexpr std::string_view MARK = "[x]";
    for (std::size_t at = text.find(MARK); at != std::string::npos; at = text.find(MARK, at)) text.erase(at, MARK.size());
    return text;
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    for (const std::string_view word : split_words(text)) {
        // The blank goes in just before a word that follows another, which is what trims both
        // ends.
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

struct Component {
    std::string card_id;  // empty when no card has the half's dbf id
};

}  // namespace

// Everything before the position "at" is already dealt with in the output, and the text is read
// once, so "&amp;lt;" gives "&lt;" and is not decoded again.
std::string decode_character_references(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(at, amp - at));
        at = amp + 1;
        const std::size_t semi = text.find(';', at);
        // The extra 1 leaves room for the "#" of a numeric reference. A ";" further away is taken
        // to belong to later text, so the "&" is written alone.
        if (semi == std::string_view::npos || semi - at > MAX_REFERENCE_LENGTH + 1) {
            out.push_back('&');
            continue;
        }
        const std::string_view body = text.substr(at, semi - at);
        const auto decoded = !body.empty() && body[0] == '#' ? numeric_reference(body.substr(1)) : named_reference(body);
        if (!decoded) {
            // The position already stands just past the "&", so the rest is scanned again and a
            // reference inside it is still found: "&foo&amp;" gives "&foo&".
            out.push_back('&');  // an unknown reference stays as written
            continue;
        }
        utf8::append(out, *decoded);
        at = semi + 1;
    }
    out.append(text.substr(at));
    return out;
}

// The order matters. Tags go first, so that a "<" decoded from "&lt;" is kept as text and not
// taken for markup. Marks go after decoding, so one spelled with references is caught too. Spaces
// go last because the removals leave gaps, as in "a [x] b".
std::string clean_card_text(std::string_view text) {
    return collapse_spaces(without_x_marks(decode_character_references(without_tags(text))));
}

std::optional<AssembledRecipe> assembled_recipe(const TrackedCard& card, const Value& metadata) {
    const auto [first, second] = card.assembled_halves;
    // Halves of (0, 5) and (5, 7) pass; (0, 0), (0, 1) and (1, 5) do not. Past this line at least
    // one half is above 1 and neither is 1.
    if (first == 1 || second == 1 || (first <= 1 && second <= 1)) return std::nullopt;

    std::optional<std::unordered_map<std::int64_t, std::string>> by_dbf;
    const auto component = [&](std::int64_t half) -> Component {
        if (half <= 1) return {card.card_id};
        // The map covers the whole metadata, so it is built on first need and shared by both
        // halves.
        if (!by_dbf) by_dbf = card_fields::cards_by_dbf(metadata);
        const auto found = by_dbf->find(half);
        return {found != by_dbf->end() ? found->second : std::string()};
    };
    const std::array<Component, 2> components = {component(first), component(second)};

    AssembledRecipe recipe;
    recipe.title = std::string(ASSEMBLED_TITLE_PREFIX);
    std::array<std::string_view, 2> texts;
    bool all_split = true;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& id = components[i].card_id;
        const std::string_view name = card_fields::text(metadata, id, "name");
        if (i > 0) recipe.title += ASSEMBLED_NAME_SEPARATOR;
        recipe.title += name.empty() ? UNKNOWN_COMPONENT : name;
        // The title names both components even when they are the same or unknown, while this list
        // takes an id once and only if the metadata has its record.
        if (!id.empty() && card_fields::record(metadata, id) != nullptr &&
            std::find(recipe.components.begin(), recipe.components.end(), id) == recipe.components.end()) {
            recipe.components.push_back(id);
        }
        texts[i] = card_fields::text(metadata, id, "text");
        if (texts[i].find('&') == std::string_view::npos) all_split = false;
    }

    if (all_split) {
        // "Rush & Taunt" and "Taunt & Lifesteal" give "Rush" and "Lifesteal", joined as "Rush
        // Lifesteal".
        const std::string before = clean_card_text(texts[0].substr(0, texts[0].find('&')));
        const std::string after = clean_card_text(texts[1].substr(texts[1].find('&') + 1));
        for (const std::string* part : {&before, &after}) {
            if (part->empty()) continue;
            if (!recipe.description.empty()) recipe.description.push_back(' ');
            recipe.description += *part;
        }
    }
    // Both texts can hold an "&" and still leave nothing, as with "& Taunt" and "Rush &", so the
    // test is on the result and not on all_split.
    recipe.from_components = !recipe.description.empty();
    if (!recipe.from_components) recipe.description = std::string(COMPONENT_TEXT_UNAVAILABLE);
    return recipe;
}

std::string variant_status(std::string_view key, std::optional<std::int64_t> cost, const std::vector<std::string>& flags,
                           std::pair<std::int64_t, std::int64_t> halves, const Value& metadata) {
    // A card with just the id and the halves is enough, as assembled_recipe reads no other field
    // of it.
    TrackedCard card;
    card.card_id = std::string(key);
    card.assembled_halves = halves;
    const auto recipe = assembled_recipe(card, metadata);

    std::vector<std::string> labels;
    for (const std::string& flag : flags) {
        // The recipe's title already begins with this word, so the plain flag would repeat it.
        // Without a recipe the flag stays.
        if (recipe && flag == ASSEMBLED_LABEL) continue;
        labels.push_back(flag);
    }
    if (recipe) labels.push_back(recipe->title);

    std::string status(IN_HAND_STATUS);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Flags "Assembled" and "Frozen", a recipe titled "Assembled: A + B" and cost 3 give "In
        // hand · Frozen, Assembled: A + B · Cost: 3".
        status += i == 0 ? STATUS_SEPARATOR : std::string_view(", ");
        status += labels[i];
    }
    // The cost must stay last, because order_rows in card_sections.cpp reads the number after the
    // last "Cost: ".
    if (cost) status += std::string(COST_SUFFIX_PREFIX) + std::to_string(*cost);
    return status;
}

}  // namespace lorvane::capture
