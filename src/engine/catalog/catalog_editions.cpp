/*
 * Builds a catalog edition, a sorted list of archetype entries with a content hash, from a
 * registry value. Named archetypes are collected first and provisional seeds second, because a
 * seed is dropped when it repeats an entry already collected; representative() finds the cards for
 * both. The sorted list is then reduced to a canonical text, whose SHA-256 becomes the identity.
 * ResolverEditionCache wraps the build and returns the held edition while the registry and the
 * resolver's inputs are unchanged.
 */
#include "engine/catalog/catalog_editions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "cards/decks/deck_classes.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_tools.h"
#include "cards/masks/mask_card_lists.h"
#include "publications/archetype_labels.h"
#include "publications/deck_anchors.h"

namespace lorvane::engine {
namespace {

// Text as it is; null as ""; anything else in its text form.
std::string as_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// The order of the keys is their priority. An empty value is passed over like a missing one, so
// the next key gets its turn.
const Value* first_present(const Value& registry, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const Value* value = registry.find(key);
        if (!is_empty_value(value)) return value;
    }
    return nullptr;
}

// A null code means that no deck code is known. The class name is filled from the resolver alone;
// a deck read from a mask leaves it empty.
struct Deck {
    Value cards = Value::list({});
    Value code;
    std::string class_name;
};

// The representative of a candidate: its mask over the registry when it has
// one, else the resolver's deck of the name.
Deck representative(const std::string& mask, const std::string& name, const std::optional<std::string>& cls,
                    const Value& registry, const EditionDecks& decks) {
    Deck deck;
    // A mask settles the matter: if it cannot be read or gives no cards, the deck comes back empty
    // and the resolver is not asked.
    if (!mask.empty()) {
        try {
            deck.cards = cards::cards_from_mask(mask, registry, decks.metadata, cards::MaskForm::Bits);
        } catch (const Error&) {
            return deck;
        }
        if (deck.cards.size() > 0) {
            try {
                if (std::optional<std::string> code =
                        cards::encode_deck_code(deck.cards, decks.heroes_by_class, cards::STANDARD_FORMAT_ID, cls)) {
                    deck.code = std::move(*code);
                }
            } catch (const Error&) {
                // The list keeps its cards without a code.
            }
        }
        return deck;
    }
    if (!decks.resolve) return deck;
    const Value resolved = decks.resolve(name);
    if (!resolved.is_map()) return deck;
    if (const Value& cards = resolved["cards"]; cards.is_sequence()) deck.cards = Value::list(cards.items());
    // Empty text is left as null, so a deck's code is either null or non-empty text.
    if (const Value& code = resolved["deck_code"]; code.is_string() && !code.as_string().empty()) deck.code = code;
    deck.class_name = as_text(resolved["class_name"]);
    return deck;
}

// (card id, copies) pairs sorted; copies that cannot be read count as 1.
std::vector<std::pair<std::string, std::int64_t>> edition_card_pairs(const Value& cards) {
    // Sorting makes two lists comparable whatever the order of their rows. Repeated card ids are
    // not merged: two rows of one copy stay two pairs and differ from one row of two.
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    if (!cards.is_sequence()) return pairs;
    pairs.reserve(cards.size());
    for (const Value& row : cards.items()) {
        const Value* copies = row.find("copies");
        pairs.emplace_back(as_text(row["card_id"]), copies != nullptr ? read_int(*copies).value_or(1) : 1);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Holds the sort and comparison keys beside the finished value, so that the repeat test and the
// sort need not read them back out of the map.
struct Entry {
    std::string cls;
    std::string folded_name;
    std::string key;
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    Value value;
};

}  // namespace

EditionDecks edition_decks(cards::DeckResolver& resolver) {
    EditionDecks decks;
    decks.metadata = resolver.metadata();
    if (const Value heroes = resolver.heroes_by_class(); heroes.is_map()) {
        for (const auto& [class_name, hero] : heroes.as_map()) {
            // A hero whose id does not read as an integer is left out; the other classes keep
            // theirs.
            if (const std::optional<std::int64_t> dbf = read_int(hero)) decks.heroes_by_class.emplace(class_name, *dbf);
        }
    }
    // The lambda holds the resolver by reference, so the resolver must outlive the returned
    // EditionDecks and its copies.
    decks.resolve = [&resolver](std::string_view name) -> Value {
        const cards::RepresentativePtr found = resolver.resolve(name);
        // The null returned here is not a map, so representative() answers with an empty deck.
        if (!found) return {};
        return Value::map({{"cards", found->cards},
                           {"deck_code", found->deck_code ? Value(*found->deck_code) : Value()},
                           {"class_name", found->class_name}});
    };
    return decks;
}

// Decides what counts as the same edition: the classifier version and, per entry, its cards, key,
// kind and name. A change in an entry's code, anchor key or name status alone leaves the text, and
// so the identity, as it was.
std::string canonical_edition_text(const Value& registry, const Value& entries) {
    const Value* classifier = first_present(registry, {"direct_classifier_version"});
    Value::Items canonical;
    if (entries.is_sequence()) {
        canonical.reserve(entries.size());
        for (const Value& entry : entries.items()) {
            Value::Items cards;
            for (auto& [card_id, copies] : edition_card_pairs(entry["cards"])) {
                // Each card becomes a two-element list; card id X with two copies is written as
                // ["X", 2].
                cards.push_back(Value::list({Value(std::move(card_id)), Value(copies)}));
            }
            canonical.push_back(Value::map({{"cards", Value::list(std::move(cards))},
                                            {"key", entry["key"]},
                                            {"kind", entry["kind"]},
                                            {"name", entry["name"]}}));
        }
    }
    // A missing classifier version is written as null, so the outer list has two elements either
    // way.
    return write_json(Value::list({classifier != nullptr ? *classifier : Value(), Value::list(std::move(canonical))}),
                      JsonFormat{", ", ": ", true, true, std::nullopt});
}

Value edition_from_registry(const Value& registry, const EditionDecks& decks) {
    // The presence of the member decides, even if its value is null or holds no leaders. With it,
    // an archetype needs a leader row and a non-empty deck to be listed.
    const bool displayed = registry.contains("classifier_display");
    const Value& display = registry["classifier_display"];

    // Leaders by (class key, archetype id), both as text; a later row of the
    // same pair replaces an earlier one.
    std::map<std::pair<std::string, std::string>, const Value*> leaders;
    if (const Value& rows = display["leaders"]; rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            if (!row.is_map()) continue;
            // The map stores pointers to the rows, which stay valid because the registry outlives
            // this function's use of them.
            leaders.insert_or_assign(
                std::pair(publications::class_key(as_text(row["class_name"])), as_text(row["archetype_id"])), &row);
        }
    }

    std::vector<Entry> entries;
    if (const Value& by_class = registry["archetype_names_by_class"]; by_class.is_map()) {
        const Value& automatic_by_class = registry["automatic_archetypes_by_class"];
        for (const auto& [class_text, names] : by_class.as_map()) {
            if (!names.is_map()) continue;
            const std::string cls = publications::class_key(class_text);
            const Value& automatic = automatic_by_class[class_text];
            for (const auto& [id, name_value] : names.as_map()) {
                // Leaders are filed under the normalised class key, so the search uses cls and not
                // the class text the registry spells.
                const auto leader = leaders.find(std::pair(cls, id));
                // Without a display section a missing leader is no obstacle: the mask stays empty
                // and the deck comes from the resolver by name.
                if (displayed && leader == leaders.end()) continue;
                const std::string mask(
                    trim(leader != leaders.end() ? as_text((*leader->second)["deck_mask"]) : std::string()));
                const std::string name = as_text(name_value);
                Deck deck = representative(mask, name, cls, registry, decks);
                if (displayed && deck.cards.size() == 0) continue;
                // The key keeps the registry's own class spelling, while sorting and repeat tests
                // use cls. Class text MAGE with id 12 gives "MAGE:12".
                std::string key = class_text + ":" + id;
                const bool automatic_name = automatic.is_map() && !is_empty_value(automatic.find(id));
                entries.push_back(Entry{
                    .cls = cls,
                    .folded_name = case_fold(name),
                    .key = key,
                    .pairs = edition_card_pairs(deck.cards),
                    .value = Value::map({
                        {"key", key},
                        {"name", name},
                        {"cls", cls},
                        {"anchor_key", mask.empty() ? std::string()
                                                    : publications::anchor_key(cls, mask, publications::BITS_ENCODING)},
                        {"cards", deck.cards},
                        {"code", deck.code},
                        {"kind", ACTIVE_ENTRY_KIND},
                        {"name_status", automatic_name ? NAME_AUTOMATIC : NAME_NAMED},
                    }),
                });
            }
        }
    }

    if (const Value& seeds = display["provisional_seeds"]; seeds.is_sequence()) {
        for (const Value& seed : seeds.items()) {
            if (!seed.is_map()) continue;
            const std::string name = as_text(seed["name"]);
            const std::string mask(trim(as_text(seed["deck_mask"])));
            std::string class_text = as_text(seed["class_name"]);
            if (class_text.empty()) class_text = as_text(seed["class"]);
            std::optional<std::string> given;
            // When the seed names no class this stays unset, so the deck code is encoded without a
            // class given.
            if (!class_text.empty()) given = publications::class_key(class_text);
            Deck deck = representative(mask, name, given, registry, decks);
            // The class is taken from the seed's "class_name", its "class", the resolved deck and
            // finally the cards, whichever is non-empty first. A deck read from a mask brings no
            // class name, so it goes straight to the cards.
            if (class_text.empty()) class_text = deck.class_name;
            if (class_text.empty()) class_text = cards::infer_deck_class(deck.cards).value_or("");
            const std::string cls = publications::class_key(class_text);
            // A seed without a name or a class that can be determined is dropped, since both are
            // part of the sort order and the repeat test.
            if (cls.empty() || name.empty()) continue;

            std::vector<std::pair<std::string, std::int64_t>> pairs = edition_card_pairs(deck.cards);
            const std::string folded = case_fold(name);
            // Class, folded name and cards must all agree, so a seed with a known name but another
            // list is kept. Seeds accepted earlier are in the list too, so a seed repeated among
            // the seeds is added once.
            const bool repeated = std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
                return entry.cls == cls && entry.folded_name == folded && entry.pairs == pairs;
            });
            if (repeated) continue;
            // Seed 7 of class key C gets the key "C:seed:7", which sets it apart from the plain
            // class and id form above.
            std::string key = cls + ":seed:" + as_text(seed["seed_id"]);
            entries.push_back(Entry{
                .cls = cls,
                .folded_name = folded,
                .key = key,
                .pairs = std::move(pairs),
                .value = Value::map({
                    {"key", key},
                    {"name", name},
                    {"cls", cls},
                    {"anchor_key", mask.empty() ? std::string()
                                                : publications::anchor_key(cls, mask, publications::BITS_ENCODING)},
                    {"cards", deck.cards},
                    {"code", deck.code},
                    {"kind", PROVISIONAL_ENTRY_KIND},
                }),
            });
        }
    }

    // The canonical text follows the order of the entries, so the sort comes before the hash. The
    // key breaks ties between entries of the same class and folded name, which keeps the identity
    // from depending on the order they were collected in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.cls, a.folded_name, a.key) < std::tie(b.cls, b.folded_name, b.key);
    });
    Value::Items sorted;
    sorted.reserve(entries.size());
    for (Entry& entry : entries) sorted.push_back(std::move(entry.value));
    Value list = Value::list(std::move(sorted));

    // The version may fall back to the catalog revision, but the identity uses the classifier
    // version alone. Without a classifier version, a new revision over equal entries changes
    // "version" and not "identity".
    const Value* version = first_present(registry, {"direct_classifier_version", "archetype_catalog_revision"});
    const Value* universe = registry.find("universe_id");
    // Just null or a missing member moves on to the second key; an empty text in "universe_id" is
    // kept as the universe.
    if (universe == nullptr || universe->is_null()) universe = registry.find("card_universe_version");
    return Value::map({
        {"identity", sha256_hex(canonical_edition_text(registry, list))},
        {"version", version != nullptr ? *version : Value(LOCAL_EDITION_VERSION)},
        {"universe", universe != nullptr ? *universe : Value()},
        {"entries", list},
    });
}

namespace {

// The test for the very same value comes first and spares a full comparison of large registries.
bool equal_input(const Value& kept, const Value& given) { return kept.same(given) || kept == given; }

}  // namespace

// Returns the held edition when all inputs match those of the last build, else builds anew. The
// registry may be an equal copy, but the metadata and heroes must be the very same values, so an
// equal copy of either causes a rebuild.
Value ResolverEditionCache::edition(const Value& registry, cards::DeckResolver& resolver) {
    const Value& resolver_registry = resolver.registry();
    Value metadata = resolver.metadata();
    Value heroes = resolver.heroes_by_class();
    // The metadata and the heroes are the store snapshot's own values: an
    // unchanged snapshot gives the very same ones.
    if (held_ && metadata.same(metadata_) && heroes.same(heroes_) && equal_input(registry_, registry) &&
        (resolver_registry.same(registry) ? registry_.same(resolver_registry_)
                                           : equal_input(resolver_registry_, resolver_registry))) {
        // When the given registry is the resolver's own, it has been compared once already; it is
        // then enough that the two were also one value at the last build. Otherwise the resolver's
        // registry gets its own comparison.
        return edition_;
    }
    // The build finishes before any member changes, so an exception from it leaves the previous
    // edition and its inputs together.
    edition_ = edition_from_registry(registry, edition_decks(resolver));
    registry_ = registry;
    resolver_registry_ = resolver_registry;
    metadata_ = std::move(metadata);
    heroes_ = std::move(heroes);
    held_ = true;
    // Counts builds alone; an answer from the held edition returns before this.
    ++builds_;
    return edition_;
}

}  // namespace lorvane::engine
