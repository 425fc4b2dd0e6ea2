/*
 * Turns the hex mask of a player's deck into card rows, then a deck code, then a registry anchor.
 * The steps fail differently: a mask that cannot be decoded ends the call with null, while a
 * missing code or anchor leaves just its own member null. Code and anchor share one normalised
 * class name, so both refer to the same class.
 */
#include "features/fealt/page/fealt_deck_visual.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/mask_card_lists.h"
#include "cards/masks/wire_mask.h"
#include "publications/deck_anchors.h"

namespace lorvane::fealt {

namespace {

// The class text in upper case without blanks.
std::string deck_visual_class(const Value& value) {
    // A value that is not text gives an empty string; "Demon Hunter" gives "DEMONHUNTER". The
    // casts matter because isspace and toupper are undefined for negative char values.
    std::string out;
    if (!value.is_string()) return out;
    for (const char c : value.as_string()) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

std::map<std::string, std::int64_t> deck_visual_heroes(const Value& heroes) {
    std::map<std::string, std::int64_t> out;
    if (!heroes.is_map()) return out;
    for (const auto& [klass, hero] : heroes.as_map()) {
        // A hero that does not read as an integer is left out, so one bad entry costs its own
        // class and not the whole map.
        if (const std::optional<std::int64_t> dbf = read_int(hero)) out.emplace(klass, *dbf);
    }
    return out;
}

}  // namespace

Value fealt_player_deck_visual(const Value& deck, const Value& registry, const Value& metadata,
                               const Value& heroes_by_class) {
    if (!deck.is_map()) return Value();
    const Value& own_mask = deck["own_mask"];
    if (!own_mask.is_string() || own_mask.as_string().empty()) return Value();
    const std::string& mask = own_mask.as_string();

    Value cards;
    std::string class_name;
    try {
        const std::string bits = cards::WireMaskCodec::to_bitstring(mask, registry["universe"]["mask_bits"]);
        cards = cards::cards_from_mask(bits, registry, metadata, cards::MaskForm::Bits);
        class_name = deck_visual_class(deck["class_name"]);
    } catch (const TypeError&) {
        return Value();
    } catch (const ValueError&) {
        return Value();
    } catch (const MissingKeyError&) {
        return Value();
    } catch (const std::overflow_error&) {
        return Value();
    } catch (const std::out_of_range&) {
        return Value();
    }

    Value code;
    try {
        // An empty class name is passed as no class, not as a class named "".
        std::optional<std::string> made =
            cards::encode_deck_code(cards, deck_visual_heroes(heroes_by_class), cards::STANDARD_FORMAT_ID,
                                    class_name.empty() ? std::nullopt : std::optional<std::string>(class_name));
        if (made) code = Value(std::move(*made));
    } catch (const Error&) {
        code = Value();
    }

    Value anchor;
    // The key takes the mask in its stored hex form, not the bit string decoded above.
    const std::string key = publications::anchor_key(class_name, mask, "hex");
    if (!key.empty() && registry.is_map() && registry["deck_anchors"].is_map()) {
        if (const Value* found = registry["deck_anchors"].find(key)) anchor = *found;
    }
    return Value::map({{"cards", std::move(cards)},
                       {"deck_code", std::move(code)},
                       {"class_name", Value(class_name)},
                       {"anchor", std::move(anchor)}});
}

}  // namespace lorvane::fealt
