/*
 * Works out a deck's class by starting from all CLASSES and intersecting with the classes of each
 * card that has one. infer_deck_class does so for deck rows, infer_catalog_class for card ids
 * looked up in metadata; resolve_catalog_class wraps a supplied inference and falls back to the
 * hero.
 */
#include "cards/decks/deck_classes.h"

#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_size_rules.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

using ClassSet = std::set<std::string, std::less<>>;

// Keeps the classes that are also in `other`.
void intersect(ClassSet& classes, const ClassSet& other) {
    std::erase_if(classes, [&](const std::string& key) { return !other.contains(key); });
}

ClassSet row_classes(const Value& row) {
    ClassSet found;
    if (const Value& listed = row["classes"]; listed.is_sequence() || listed.is_set()) {
        for (const Value& entry : listed.items()) {
            if (entry.is_string()) found.insert(entry.as_string());
        }
    }
    if (found.empty()) {
        if (std::string single = ascii_upper(field_text(row.find("card_class"))); !single.empty()) {
            found.insert(std::move(single));
        }
    }
    // Filtering comes last, so a list holding only unknown keys gives an empty set and does not
    // fall back to "card_class".
    std::erase_if(found, [](const std::string& key) { return !CLASSES.contains(key); });
    return found;
}

ClassSet record_classes(const Value& record) {
    ClassSet found;
    if (const Value& listed = record["classes"]; listed.is_sequence() || listed.is_set()) {
        for (const Value& entry : listed.items()) found.insert(text_form(entry));
    }
    if (found.empty()) {
        std::string single = field_text(record.find("cardClass"));
        // A record without any class counts as neutral, so the set is never empty.
        found.insert(single.empty() ? std::string("NEUTRAL") : std::move(single));
    }
    return found;
}

}  // namespace

std::optional<std::string> infer_deck_class(const Value& rows) {
    ClassSet possible = CLASSES;
    bool class_card_seen = false;
    const Value building = deck_building_cards(rows);
    for (const Value& row : building.items()) {
        const ClassSet classes = row_classes(row);
        // No known class means the row says nothing about the deck's class.
        if (classes.empty()) continue;
        class_card_seen = true;
        // A row of MAGE and ROGUE followed by one of MAGE leaves MAGE.
        intersect(possible, classes);
        if (possible.empty()) return std::nullopt;
    }
    if (class_card_seen && possible.size() == 1) return *possible.begin();
    return std::nullopt;
}

std::string infer_catalog_class(std::span<const std::string> card_ids, const Value& metadata,
                                const CanonicalCardId& canonical) {
    ClassSet possible = CLASSES;
    for (const std::string& id : card_ids) {
        const std::string resolved = canonical(id);
        const Value* record = metadata.find(resolved);
        // Thrown even after the classes have already conflicted, as the loop has no early exit.
        if (record == nullptr) throw MissingKeyError(std::string(NO_CARD_METADATA) + resolved);
        const ClassSet classes = record_classes(*record);
        // A record that lists NEUTRAL beside other classes does not narrow the choice.
        if (!classes.contains("NEUTRAL")) intersect(possible, classes);
    }
    // Conflicting cards leave none and too few class cards leave several; both give UNKNOWN_CLASS.
    if (possible.size() == 1) return *possible.begin();
    return std::string(UNKNOWN_CLASS);
}

std::string resolve_catalog_class(std::span<const std::string> card_ids, std::int64_t hero_dbf,
                                  const CatalogClassInference& infer, const Value& hero_classes) {
    std::string inferred(UNKNOWN_CLASS);
    try {
        // If this throws one of the two errors caught below, `inferred` keeps UNKNOWN_CLASS and
        // the hero decides; other exceptions reach the caller.
        inferred = infer(card_ids);
    } catch (const MissingKeyError&) {
    } catch (const ValueError&) {
    }
    if (inferred != UNKNOWN_CLASS) return inferred;
    // The map is keyed by the id as decimal text, so hero 7 is looked up as "7".
    std::string hero_class = field_text(hero_classes.find(std::to_string(hero_dbf)));
    if (!hero_class.empty()) return hero_class;
    return std::string(UNKNOWN_CLASS);
}

}  // namespace lorvane::cards
