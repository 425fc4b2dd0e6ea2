/*
 * Turns real and made-up deck lists into the archetypes of the published world and derives close
 * variations of them. The card data is sorted once into shared tables, which DevCardPool reads to
 * answer questions about cards and to fill a list up to deck size. dev_archetypes collects
 * candidates per class, drops wrong sizes and repeats, and only then numbers and names the rest.
 * dev_variant takes a finished archetype and sends its changed list through the same completion,
 * so the copy limits hold there too.
 */
#include "devserver/world/dev_archetypes.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "cards/decks/deck_legality.h"
#include "cards/masks/copy_mask.h"
#include "cards/real_card_data.h"
#include "contract/timeline.h"

namespace lorvane::devserver {

namespace {

// The style words of a class's archetypes, in order.
constexpr std::array<std::string_view, 10> ARCHETYPE_STYLES{"Aggro",  "Midrange",   "Control", "Combo", "Tempo",
                                                            "Highlander", "Big", "Token", "Burn",  "Ramp"};

struct ArchetypePoolData {
    std::set<std::string, std::less<>> legendary;
    std::map<std::string, std::vector<std::string>, std::less<>> by_class;
};

// Built on the first call and kept for the rest of the program, so references into it stay valid.
const ArchetypePoolData& archetype_pool_data() {
    static const ArchetypePoolData data = [] {
        ArchetypePoolData out;
        const auto& rows = cards::test_support::real_cards().items();
        // Newest first: the highest positions (dbf ids) are the newest cards.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            const Value& card = *row;
            const std::string id = card["id"].as_string();
            // Noted before the filters below, so legendary() also knows cards that class_cards
            // leaves out, such as banned ones.
            if (card["rarity"] == Value("LEGENDARY")) out.legendary.insert(id);
            if (card["type"] == Value("HERO") || !card["cardClass"].is_string()) continue;
            // Made lists are playable in Standard: no banned card.
            if (!cards::banned_cards(Value::list({Value::map({{"card_id", id}})}), "Standard").empty()) continue;
            out.by_class[card["cardClass"].as_string()].push_back(id);
        }
        return out;
    }();
    return data;
}

std::string archetype_class_display(std::string_view class_name) {
    for (const auto& [key, display] : contract::CLASS_DISPLAY_NAMES) {
        if (key == class_name) return std::string(display);
    }
    return std::string(class_name);
}

bool archetype_class_known(std::string_view class_name) {
    return std::find(contract::CLASS_NAMES.begin(), contract::CLASS_NAMES.end(), class_name) !=
           contract::CLASS_NAMES.end();
}

}  // namespace

// The object holds only the mask width; the card tables are shared, so pools do not differ from
// one another.
DevCardPool::DevCardPool() : mask_bits_(cards::test_support::REAL_MASK_BITS) {}

// Unknown ids are filtered out before encoding, so two lists that differ only in such ids get the
// same mask.
std::string DevCardPool::mask_of(const std::vector<std::string>& cards) const {
    std::vector<std::string> known_cards;
    for (const std::string& card : cards) {
        if (known(card)) known_cards.push_back(card);
    }
    return cards::CopyMaskCodec(mask_bits_).encode_cards(known_cards, cards::test_support::real_card_positions());
}

bool DevCardPool::known(const std::string& card_id) const {
    return cards::test_support::real_card_positions().contains(card_id);
}

bool DevCardPool::legendary(const std::string& card_id) const { return archetype_pool_data().legendary.contains(card_id); }

// An unknown class gets a shared empty list, so the returned reference is valid either way.
const std::vector<std::string>& DevCardPool::class_cards(const std::string& class_name) const {
    static const std::vector<std::string> none;
    const auto found = archetype_pool_data().by_class.find(class_name);
    return found == archetype_pool_data().by_class.end() ? none : found->second;
}

// Takes the given cards first, in their order, then fills from the class. The result is shorter
// than DECK_COPIES when the class runs out of cards, so callers that need a full deck must check
// the size.
std::vector<std::string> DevCardPool::completed(const std::vector<std::string>& cards, const std::string& class_name,
                                                std::size_t skip) const {
    std::map<std::string, int, std::less<>> copies;
    std::vector<std::string> out;
    const auto add = [&](const std::string& card) {
        // The lookup creates an entry even when the card is then refused. The class loop below
        // therefore passes over each card the list named, and a card listed once is not raised to
        // two copies.
        int& held = copies[card];
        if (out.size() >= DECK_COPIES || !known(card) || held >= (legendary(card) ? 1 : 2)) return;
        ++held;
        out.push_back(card);
    };
    for (const std::string& card : cards) add(card);
    std::size_t skipped = 0;
    for (const std::string& card : class_cards(class_name)) {
        if (out.size() >= DECK_COPIES) break;
        if (copies.contains(card)) continue;
        // Only cards absent from the list count towards skip.
        if (skipped < skip) {
            ++skipped;
            continue;
        }
        add(card);
        // The second copy is refused for a Legendary, and also when the first one filled the last
        // place.
        add(card);
    }
    return out;
}

std::vector<DevArchetype> dev_archetypes(const DevCardPool& pool, const std::vector<RecordedDeck>& recorded) {
    struct Candidate {
        std::vector<std::string> cards;
        std::string source;
    };
    std::map<std::string, std::vector<Candidate>, std::less<>> by_class;
    std::set<std::string> masks;
    const auto offer = [&](const std::string& class_name, std::vector<std::string> cards, const std::string& source) {
        // Lists of the wrong size are dropped without a message, including completed ones that ran
        // short of class cards.
        if (!archetype_class_known(class_name) || cards.size() != DECK_COPIES) return;
        // Two archetypes with one leader list would be told apart by id alone.
        if (!masks.insert(pool.mask_of(cards)).second) return;
        by_class[class_name].push_back({std::move(cards), source});
    };
    // The order of the three sources decides which one keeps a repeated list: the first offer
    // wins. Deck codes and recorded games are not capped, so a class may exceed
    // ARCHETYPES_PER_CLASS.
    for (const auto& deck : cards::test_support::real_decks()) offer(deck.class_name, deck.cards, "deck code");
    for (const RecordedDeck& deck : recorded) {
        offer(deck.class_name, pool.completed(deck.card_ids, deck.class_name), "recorded game");
    }
    for (const std::string_view class_key : contract::CLASS_NAMES) {
        const std::string class_name(class_key);
        // Each made list starts further down the class's cards, so the made
        // lists of a class share few cards.
        for (std::size_t made = 0; by_class[class_name].size() < ARCHETYPES_PER_CLASS && made < 16; ++made) {
            // The skip grows by 15 cards per attempt: 0, 15, 30 and so on. Fifteen cards at two
            // copies fill a deck, so lists without Legendaries do not overlap at all. A rejected
            // offer uses up an attempt, and after 16 the class stays as it is.
            offer(class_name, pool.completed({}, class_name, made * DECK_COPIES / 2), "class cards");
        }
    }

    std::vector<DevArchetype> archetypes;
    for (const std::string_view class_key : contract::CLASS_NAMES) {
        const std::string class_name(class_key);
        std::size_t style = 0;
        for (Candidate& candidate : by_class[class_name]) {
            DevArchetype archetype;
            // Numbered only now, across all classes, so index equals the position in the returned
            // vector and the ids have no gaps.
            archetype.index = static_cast<std::int64_t>(archetypes.size());
            archetype.id = FIRST_ARCHETYPE_ID + archetype.index;
            archetype.class_name = class_name;
            archetype.name = std::string(ARCHETYPE_STYLES[style % ARCHETYPE_STYLES.size()]) + " " +
                             archetype_class_display(class_name);
            // Once the style words run out they start again with a number: style 13 gives "Combo",
            // the class and 13 / 10 + 1 = 2.
            if (style >= ARCHETYPE_STYLES.size()) archetype.name += " " + std::to_string(style / ARCHETYPE_STYLES.size() + 1);
            ++style;
            // The mask must be taken before the next line moves the cards away.
            archetype.mask = pool.mask_of(candidate.cards);
            archetype.cards = std::move(candidate.cards);
            archetype.source = candidate.source;
            archetypes.push_back(std::move(archetype));
        }
    }
    return archetypes;
}

// With swaps = 2 and a leader ending in a Legendary and a card held twice, only the pair goes: 28
// cards are kept and two places are filled.
std::vector<std::string> dev_variant(const DevCardPool& pool, const DevArchetype& archetype, std::size_t swaps) {
    std::vector<std::string> distinct;
    for (const std::string& card : archetype.cards) {
        if (std::find(distinct.begin(), distinct.end(), card) == distinct.end()) distinct.push_back(card);
    }
    std::set<std::string> dropped;
    // The second bound keeps the index below from wrapping under zero when swaps exceeds the
    // number of distinct cards.
    for (std::size_t i = 0; i < swaps && i < distinct.size(); ++i) {
        const std::string& card = distinct[distinct.size() - 1 - i];
        // A Legendary here stays in the list but still uses up one of the swaps.
        if (!pool.legendary(card)) dropped.insert(card);
    }
    std::vector<std::string> kept;
    for (const std::string& card : archetype.cards) {
        if (!dropped.contains(card)) kept.push_back(card);
    }
    // Filled with class cards the leader list does not hold, so the
    // variation differs from it in exactly the dropped cards.
    std::vector<std::string> fill;
    for (const std::string& card : pool.class_cards(archetype.class_name)) {
        // Compared with the full leader list, not with kept; otherwise a card just dropped could
        // come straight back.
        if (std::find(archetype.cards.begin(), archetype.cards.end(), card) == archetype.cards.end()) fill.push_back(card);
    }
    std::vector<std::string> wanted = kept;
    for (const std::string& card : fill) {
        wanted.push_back(card);
        wanted.push_back(card);
    }
    // wanted may be far longer than a deck; completed stops at DECK_COPIES and refuses the second
    // copy of a Legendary, whose place goes to the next fill card.
    return pool.completed(wanted, archetype.class_name);
}

}  // namespace lorvane::devserver
