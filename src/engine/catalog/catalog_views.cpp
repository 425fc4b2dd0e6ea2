/*
 * Turns frozen editions and entries into the models a catalog page shows: class lists, one entry's
 * details, its exact variants, the opponents and the list of revisions. Members are read through
 * lenient helpers that answer with empty text or an empty list, so incomplete entries still give a
 * model. Inputs are not altered; a change is made on a thawed copy, and where nothing changed the
 * same value is passed on. The entry model and the export repair share the steps that fill in card
 * ids and encode deck codes, and the revision page renders what edition_changes finds. Nothing is
 * kept between calls.
 */
#include "engine/catalog/catalog_views.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_crafting.h"
#include "engine/catalog/deck_affinities.h"
#include "publications/archetype_labels.h"

namespace lorvane::engine {
namespace {

// One static list, so that catalog_view_sequence can return a reference even when there is nothing
// to refer to.
const Value& catalog_view_empty_list() {
    static const Value empty = Value::list({});
    return empty;
}

std::string catalog_view_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// A missing member, a null one and an empty text all give the same empty answer. Callers that must
// tell them apart have to ask the map itself, as catalog_revision_model does for "previous_name".
std::string catalog_view_member(const Value& map, std::string_view key) {
    if (!map.is_map()) return {};
    const Value* found = map.find(key);
    return found != nullptr ? catalog_view_text(*found) : std::string();
}

// The answer refers into the map or to the shared empty list, so it may be used only while the map
// lives.
const Value& catalog_view_sequence(const Value& map, std::string_view key) {
    if (!map.is_map()) return catalog_view_empty_list();
    const Value* found = map.find(key);
    return found != nullptr && found->is_sequence() ? *found : catalog_view_empty_list();
}

// The copies of a card row: one when missing, nothing when unreadable.
std::optional<std::int64_t> catalog_view_copies(const Value& row) {
    if (!row.is_map()) return std::nullopt;
    const Value* copies = row.find("copies");
    if (copies == nullptr || copies->is_null()) return 1;
    return read_int(*copies);
}

// The mana cost and copies of a card row, -1 each when they do not read or
// are negative.
std::pair<std::int64_t, std::int64_t> catalog_view_cost_copies(const Value& row) {
    if (!row.is_map()) return {-1, -1};
    const Value* cost = row.find("cost");
    std::int64_t mana = -1;
    // A container or an unreadable cost leaves -1. A row without a cost but with two copies
    // therefore gives {-1, 2}, and callers skip a row when either number is negative.
    if (cost != nullptr && !cost->is_container()) mana = read_int(*cost).value_or(-1);
    const std::int64_t copies = catalog_view_copies(row).value_or(-1);
    return {mana < 0 ? -1 : mana, copies < 0 ? -1 : copies};
}

// Exact lists name their archetype in "archetype_name"; an entry without that member is its own
// parent and gives its name.
std::string catalog_view_parent(const Value& entry) {
    std::string name = catalog_view_member(entry, "archetype_name");
    return name.empty() ? catalog_view_member(entry, "name") : name;
}

bool catalog_view_has_code(const Value& entry) {
    const Value* code = entry.is_map() ? entry.find("code") : nullptr;
    return code != nullptr && code->is_string() && !code->as_string().empty();
}

// The cards with missing dbf ids taken from the metadata's "dbfId"; the same
// value when nothing was filled.
Value catalog_view_filled_cards(const Value& cards, const Value& metadata) {
    if (!cards.is_sequence() || !metadata.is_map()) return cards;
    bool changed = false;
    Value::Items rows;
    rows.reserve(cards.size());
    for (const Value& row : cards.items()) {
        const Value* dbf = row.is_map() ? row.find("dbf_id") : nullptr;
        // Only a missing or null id is filled in. An id already in the row stays, whatever the
        // metadata says.
        if (row.is_map() && (dbf == nullptr || dbf->is_null())) {
            const Value* record = metadata.find(catalog_view_member(row, "card_id"));
            const Value* known = record != nullptr && record->is_map() ? record->find("dbfId") : nullptr;
            if (known != nullptr && read_int(*known)) {
                MutableValue copy = thaw(row);
                copy["dbf_id"] = MutableValue(Value(*read_int(*known)));
                rows.push_back(freeze(std::move(copy)));
                changed = true;
                continue;
            }
        }
        rows.push_back(row);
    }
    // Handing back the same value when nothing was filled lets the caller detect that with same()
    // and spare a copy of the entry.
    return changed ? Value::list(std::move(rows)) : cards;
}

// Gives the Standard deck code, or nothing for an empty list or one the encoder rejects by
// throwing. An empty class key is passed on as no class instead of as an empty name.
std::optional<std::string> catalog_view_encode(const Value& cards, const std::string& cls,
                                               const std::map<std::string, std::int64_t>& heroes_by_class) {
    if (!cards.is_sequence() || cards.size() == 0) return std::nullopt;
    try {
        return cards::encode_deck_code(cards, heroes_by_class, cards::STANDARD_FORMAT_ID,
                                       cls.empty() ? std::nullopt : std::optional<std::string>(cls));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns a copy of the map in which the given members are set, replacing those of the same key
// and leaving the rest alone.
Value catalog_view_with(const Value& map, std::initializer_list<Value::Entry> members) {
    MutableValue copy = thaw(map);
    for (const auto& [key, value] : members) copy[key] = MutableValue(value);
    return freeze(std::move(copy));
}

// Copies per card id (card id order) and the first row met of each id.
struct CatalogViewCardTotals {
    std::map<std::string, std::int64_t> copies;
    std::map<std::string, Value> rows;
};

CatalogViewCardTotals catalog_view_card_totals(const Value& entry) {
    CatalogViewCardTotals totals;
    for (const Value& row : catalog_view_sequence(entry, "cards").items()) {
        const std::string id = catalog_view_member(row, "card_id");
        const std::optional<std::int64_t> copies = catalog_view_copies(row);
        // A row without a card id or with unreadable copies cannot be compared, so it takes no
        // part in the totals.
        if (id.empty() || !copies) continue;
        std::int64_t& total = totals.copies[id];
        // On overflow the builtin stores the wrapped sum, which is replaced by the largest value,
        // so that a huge count does not turn negative and look like a removal.
        if (__builtin_add_overflow(total, *copies, &total)) total = INT64_MAX;
        // emplace keeps the first row of an id; its name and other members stand for the card even
        // when several rows were added up.
        totals.rows.emplace(id, row);
    }
    return totals;
}

// Gives the row with its copies replaced by a difference, so the change list can be shown like
// ordinary card rows.
Value catalog_view_changed_row(const Value& row, std::int64_t copies) {
    return catalog_view_with(row.is_map() ? row : Value::map({}), {{"copies", copies}});
}

// One line per card, such as "×2 Name", joined by line breaks, or a dash when there are no rows,
// so that a table cell is not left blank.
std::string catalog_view_card_lines(const Value& rows) {
    if (rows.size() == 0) return "\u2014";
    std::string lines;
    bool first = true;
    for (const Value& row : rows.items()) {
        if (!first) lines.append("<br>");
        first = false;
        lines.append("\u00d7");
        lines.append(catalog_view_member(row, "copies"));
        lines.append(" ");
        lines.append(html_escape(catalog_view_member(row, "name")));
    }
    return lines;
}

}  // namespace

std::string edition_label(const Value& version) {
    // Text such as "local" does not read as a number and ends in the fixed label.
    const std::optional<std::int64_t> number = version.is_container() ? std::nullopt : read_int(version);
    if (!number) return "Local edition";
    // Adding 1 before the sign is turned avoids an overflow at the smallest 64-bit number: for -5
    // the steps are -4, 4 and 5.
    const std::uint64_t magnitude =
        *number < 0 ? static_cast<std::uint64_t>(-(*number + 1)) + 1 : static_cast<std::uint64_t>(*number);
    const std::uint64_t tens = magnitude % 100;
    const char* suffix = "th";
    // The numbers from 10 to 20 keep "th", judged by the last two digits: 112 leaves 12 and
    // becomes "112th", while 122 leaves 22, ends in 2 and becomes "122nd".
    if (tens < 10 || tens > 20) {
        switch (magnitude % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    std::string label = std::to_string(*number);
    label.append(suffix);
    label.append(" edition");
    return label;
}

// Volume names other than the extended one read the main entries. An edition to which no exact
// lists were attached gives an empty extended volume.
Value catalog_entries(const Value& edition, std::string_view volume) {
    return catalog_view_sequence(edition, volume == EXTENDED_VOLUME ? "extended_entries" : "entries");
}

// Collects the entries of one class for a volume. `entries` and `captions` grow together, so the
// caption at a position belongs to the entry at the same position.
CatalogClassModel catalog_class_model(const Value& edition, std::string_view volume, std::string_view class_key) {
    CatalogClassModel model;
    Value::Items entries;
    for (const Value& entry : catalog_entries(edition, volume).items()) {
        if (!entry.is_map()) continue;
        const std::string cls = catalog_view_member(entry, "cls");
        // Classes are noted before the filter below, so `available` lists the classes of the whole
        // volume, in the order in which they first appear.
        if (!cls.empty() && std::find(model.available.begin(), model.available.end(), cls) == model.available.end()) {
            model.available.push_back(cls);
        }
        if (cls != class_key) continue;
        entries.push_back(entry);
        model.captions.push_back(publications::presentation_name(catalog_view_member(entry, "name"), cls));
    }
    model.heading = volume == EXTENDED_VOLUME ? "EXACT DECKS" : "ARCHETYPES";
    model.heading.append(" \u00b7 ");
    // The count has to be taken here, before the entries are moved into the model.
    model.heading.append(std::to_string(entries.size()));
    model.entries = Value::list(std::move(entries));
    return model;
}

ManaCounts catalog_mana_counts(const Value& cards) {
    ManaCounts counts{};
    if (!cards.is_sequence()) return counts;
    for (const Value& row : cards.items()) {
        const auto [mana, copies] = catalog_view_cost_copies(row);
        // A negative cost would be no valid index, so rows with an unreadable cost or count are
        // passed over.
        if (mana < 0 || copies < 0) continue;
        // Costs of 7 and more share the last bucket: two copies of a card that costs 10 add 2 to
        // bucket 7.
        std::int64_t& bucket = counts[static_cast<std::size_t>(std::min<std::int64_t>(mana, 7))];
        if (__builtin_add_overflow(bucket, copies, &bucket)) bucket = INT64_MAX;
    }
    return counts;
}

// Builds what the page shows for one entry in steps: the entry with its card ids and deck code
// brought up to date, the title and accent, the crafting cost, the mana curve with its average,
// and the link to the anchor player. Each step has its own fallback text or empty member, so
// missing data in one does not hide the others.
CatalogEntryModel catalog_entry_model(const Value& entry, std::string_view volume, const Value& version,
                                      const Value& registry, const Value& metadata,
                                      const std::map<std::string, std::int64_t>& heroes_by_class) {
    (void)volume;
    (void)version;
    CatalogEntryModel model;
    // Without an entry the model gets the title of an empty chapter and dashes, and its entry
    // member keeps its default.
    if (!entry.is_map()) {
        model.title = EMPTY_CHAPTER_TITLE;
        model.cost = "\u2014";
        model.average = "Avg \u2014";
        return model;
    }
    const std::string cls = catalog_view_member(entry, "cls");
    const Value cards = catalog_view_filled_cards(catalog_view_sequence(entry, "cards"), metadata);
    Value copy = entry;
    // The entry is copied only when a card id was really filled in.
    if (!cards.same(catalog_view_sequence(entry, "cards"))) copy = catalog_view_with(copy, {{"cards", cards}});
    if (const std::optional<std::string> code = catalog_view_encode(cards, cls, heroes_by_class)) {
        // A fresh code replaces a stored one that differs. When the list does not encode, the
        // entry keeps the code it came with.
        if (catalog_view_member(copy, "code") != *code) copy = catalog_view_with(copy, {{"code", *code}});
    }
    model.entry = copy;

    std::string title = publications::presentation_name(catalog_view_member(entry, "name"), cls);
    model.title = ascii_upper(title);
    model.accent = catalog_view_text(cards::class_theme(cls)["accent"]);

    cards::FullDeckCraftingCost cost;
    bool priced = true;
    try {
        cost = cards::calculate_full_deck_cost(cards, metadata.is_map() ? metadata : Value::map({}));
    } catch (const std::exception&) {
        // Remembers the failure, because a cost left at its initial value could otherwise be shown
        // as a real price.
        priced = false;
    }
    model.cost_help = FULL_DECK_COST_HELP;
    if (!priced) {
        model.cost = "Unavailable";
    } else if (cost.unknown > 0) {
        // With cards of unknown rarity the dust is only a lower bound, marked "≥". A bound of zero
        // would tell the reader nothing, so it becomes "Unavailable".
        model.cost = cost.dust != 0 ? "\u2265 " + thousands(cost.dust) : std::string("Unavailable");
        model.cost_help.append(" Rarity is unavailable for ");
        model.cost_help.append(std::to_string(cost.unknown));
        model.cost_help.append(" copies; the displayed amount is a lower bound.");
    } else {
        model.cost = thousands(cost.dust);
    }

    model.mana_counts = catalog_mana_counts(cards);
    std::int64_t copies = 0;
    double mana = 0.0;
    for (const Value& row : cards.items()) {
        const auto [value, count] = catalog_view_cost_copies(row);
        // Skips the same rows as catalog_mana_counts, so the curve and the average describe the
        // same cards. The average uses the real cost, though: a card that costs 10 counts as 10
        // here, not as 7.
        if (value < 0 || count < 0) continue;
        copies += count;
        mana += static_cast<double>(value) * static_cast<double>(count);
    }
    // Also keeps the division below from dividing by zero when no row could be read.
    if (copies > 0) {
        char buffer[64];
        // The mean is weighted by copies: two copies at 1 and one copy at 4 give (2 + 4) / 3,
        // shown as "Avg 2.0".
        std::snprintf(buffer, sizeof buffer, "%.1f", mana / static_cast<double>(copies));
        model.average = std::string("Avg ") + buffer;
    } else {
        model.average = "Avg \u2014";
    }

    std::string key = catalog_view_member(entry, "anchor_key");
    // An exact list without an anchor key of its own is looked up by class key and deck identity,
    // joined with ":", as in "mage:abc". Both parts must be present, or there is no lookup.
    if (key.empty() && catalog_view_member(entry, "kind") == "exact") {
        const std::string identity = catalog_view_member(entry, "deck_identity");
        if (!identity.empty() && !cls.empty()) key = cls + ":" + identity;
    }
    const Value* anchors = registry.is_map() ? registry.find("deck_anchors") : nullptr;
    const Value* anchor = !key.empty() && anchors != nullptr && anchors->is_map() ? anchors->find(key) : nullptr;
    if (anchor != nullptr && anchor->is_map()) {
        const Value* tag = anchor->find("battle_tag");
        const Value* player = anchor->find("player_id");
        // Both the tag and the player id are needed, the one for the text and the other for the
        // link target. If either is missing, the anchor members stay empty.
        if (tag != nullptr && tag->is_string() && !tag->as_string().empty() && player != nullptr &&
            !player->is_null() && !player->is_container()) {
            const std::string& battle_tag = tag->as_string();
            model.anchor_target = catalog_view_text(*player);
            // Shows the part before "#", so "Name#1234" becomes "Name". A tag without "#" is shown
            // whole, because find then gives npos. The help text below keeps the full tag.
            const std::string name = battle_tag.substr(0, battle_tag.find('#'));
            model.anchor_text = "\u2693 <a href=\"anchor:" + html_escape(model.anchor_target) +
                                "\" style=\"color:#e5c27c; text-decoration:none;\">";
            model.anchor_text.append(html_escape(name));
            model.anchor_text.append("</a>");
            model.anchor_help = std::string(ANCHOR_HELP_PREFIX) + battle_tag;
        }
    }
    return model;
}

// Lists the exact variants of the selected entry's archetype, with captions and positions that run
// in step with `entries`. The selection may itself be a variant, since it is matched through its
// parent's name.
CatalogVariantModel catalog_variant_model(const Value& edition, const Value& selected, const Value& snapshot,
                                          int edition_index, std::chrono::sys_days today) {
    CatalogVariantModel model;
    const std::string parent = catalog_view_parent(selected);
    Value::Items entries;
    if (!parent.empty()) {
        for (const Value& entry : catalog_view_sequence(edition, "extended_entries").items()) {
            // Tested before an entry is added, so the model holds at most the limit, taken in the
            // order of the edition.
            if (entries.size() >= CATALOG_VARIANT_LIMIT) break;
            if (entry.is_map() && catalog_view_member(entry, "archetype_name") == parent) entries.push_back(entry);
        }
    }
    // Variants are shown for the edition at index 0 only; for other editions the entries are still
    // filled in.
    model.visible = !entries.empty() && edition_index == 0;

    // Maps the name of an exact list to the class key of its affinity, for this archetype alone.
    std::map<std::string, std::string> allocation;
    if (!entries.empty() && snapshot.is_map()) {
        try {
            const AffinityAllocation published = published_affinities(snapshot, today);
            if (const auto found = published.find(parent); found != published.end()) allocation = found->second;
        } catch (const std::exception&) {
            // Without readable affinities the variants keep their own names as captions and there
            // are no targets.
            allocation.clear();
        }
    }
    const std::string selected_key = catalog_view_member(selected, "key");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Value& entry = entries[i];
        const std::string name = catalog_view_member(entry, "name");
        std::string caption = name;
        if (const auto found = allocation.find(name); found != allocation.end()) {
            for (const auto& [cls, constellation] : AFFINITY_NAMES) {
                if (cls == found->second) caption = std::string(constellation);
            }
            // emplace keeps the first entry when two variants were given the same class.
            model.targets.emplace(found->second, entry);
        }
        model.captions.push_back(std::move(caption));
        // The selected index counts from 1, so the third variant gives 3, and 0 stays free for no
        // variant. The test for 0 makes the first match stand if a key occurs twice.
        if (model.selected_index == 0 && !selected_key.empty() && catalog_view_member(entry, "key") == selected_key) {
            model.selected_index = static_cast<int>(i) + 1;
        }
    }
    model.entries = Value::list(std::move(entries));
    return model;
}

// Takes the opponents from the first edition of the list. The signature holds only key, name and
// class of each entry, in order, so a change in cards or deck code alone leaves it equal.
CatalogOpponentModel catalog_opponent_model(const Value& editions) {
    CatalogOpponentModel model;
    if (!editions.is_sequence() || editions.size() == 0) return model;
    Value::Items entries;
    Value::Items signature;
    for (const Value& entry : catalog_view_sequence(editions.at(0), "entries").items()) {
        if (!entry.is_map()) continue;
        entries.push_back(entry);
        signature.push_back(Value::list({catalog_view_member(entry, "key"), catalog_view_member(entry, "name"),
                                         catalog_view_member(entry, "cls")}));
    }
    model.entries = Value::list(std::move(entries));
    model.signature = Value::list(std::move(signature));
    return model;
}

// Name and archetype both carry the parent, so an exact list is tracked under its archetype, and
// the identity alone tells which list it was. A missing code is passed on as null.
Value catalog_tracking_payload(const Value& entry) {
    if (!entry.is_map()) return Value();
    const std::string parent = catalog_view_parent(entry);
    const Value* code = entry.find("code");
    return Value::map({{"name", parent},
                       {"archetype", parent},
                       {"identity", catalog_view_member(entry, "deck_identity")},
                       {"deck_class", catalog_view_member(entry, "cls")},
                       {"visual", Value::map({{"cards", catalog_view_sequence(entry, "cards")},
                                              {"deck_code", code != nullptr ? *code : Value()}})}});
}

// Compares two editions entry by entry, matched by key, and lists the differences in key order.
// Entries without a key are left out, and of two entries with the same key the first one counts.
// The order of the entries within an edition makes no difference.
Value edition_changes(const Value& current, const Value& previous) {
    std::map<std::string, Value> now;
    std::map<std::string, Value> before;
    for (const Value& entry : catalog_view_sequence(current, "entries").items()) {
        const std::string key = catalog_view_member(entry, "key");
        if (entry.is_map() && !key.empty()) now.emplace(key, entry);
    }
    for (const Value& entry : catalog_view_sequence(previous, "entries").items()) {
        const std::string key = catalog_view_member(entry, "key");
        if (entry.is_map() && !key.empty()) before.emplace(key, entry);
    }
    // For each key, the current entry and the previous one, null where an edition lacks it. The
    // pointers refer into `now` and `before`, which therefore must not be changed from here on.
    std::map<std::string, std::pair<const Value*, const Value*>> keys;
    for (const auto& [key, entry] : now) keys[key].first = &entry;
    for (const auto& [key, entry] : before) keys[key].second = &entry;

    Value::Items changes;
    for (const auto& [key, pair] : keys) {
        const auto [mine, theirs] = pair;
        const CatalogViewCardTotals here = mine != nullptr ? catalog_view_card_totals(*mine) : CatalogViewCardTotals{};
        const CatalogViewCardTotals there =
            theirs != nullptr ? catalog_view_card_totals(*theirs) : CatalogViewCardTotals{};
        Value::Items added;
        Value::Items removed;
        // The union of the card ids of both sides, so that cards found in only one of them are
        // compared as well.
        std::map<std::string, int> ids;
        for (const auto& [id, copies] : here.copies) ids[id] = 0;
        for (const auto& [id, copies] : there.copies) ids[id] = 0;
        for (const auto& [id, unused] : ids) {
            const auto a = here.copies.find(id);
            const auto b = there.copies.find(id);
            const std::int64_t now_copies = a != here.copies.end() ? a->second : 0;
            const std::int64_t old_copies = b != there.copies.end() ? b->second : 0;
            const Value& row = a != here.copies.end() ? here.rows.at(id) : there.rows.at(id);
            // Only the difference is reported: two copies now against one before gives an added
            // row with one copy.
            if (now_copies > old_copies) added.push_back(catalog_view_changed_row(row, now_copies - old_copies));
            if (now_copies < old_copies) removed.push_back(catalog_view_changed_row(row, old_copies - now_copies));
        }
        std::vector<Value::Entry> change;
        // The one-sided cases have to come first, since the branches after them read both entries.
        // A new archetype lists all its counted cards as added, a removed one lists them as
        // removed.
        if (theirs == nullptr) {
            change = {{"kind", "New archetype"}, {"entry", *mine}};
        } else if (mine == nullptr) {
            change = {{"kind", "Removed archetype"}, {"entry", *theirs}};
        } else if (!added.empty() || !removed.empty()) {
            change = {{"kind", "Updated deck"}, {"entry", *mine}};
        } else if (catalog_view_member(*mine, "name") != catalog_view_member(*theirs, "name") ||
                   catalog_view_member(*mine, "kind") != catalog_view_member(*theirs, "kind")) {
            change = {{"kind", "Updated details"}, {"entry", *mine}};
        } else {
            continue;
        }
        change.emplace_back("added", Value::list(std::move(added)));
        change.emplace_back("removed", Value::list(std::move(removed)));
        // Left out for new and removed archetypes; the revision page relies on its absence.
        if (mine != nullptr && theirs != nullptr) {
            change.emplace_back("previous_name", catalog_view_member(*theirs, "name"));
        }
        changes.push_back(Value::map(std::move(change)));
    }
    return Value::list(std::move(changes));
}

// Gives deck codes to entries that lack one, in both lists of an edition. Entries that already
// have a code are not touched, and an edition in which nothing could be added comes back as the
// same value.
Value repair_edition_exports(const Value& edition, const Value& metadata,
                             const std::map<std::string, std::int64_t>& heroes_by_class) {
    if (!edition.is_map()) return edition;
    Value repaired = edition;
    for (const char* member : {"entries", "extended_entries"}) {
        const Value& entries = catalog_view_sequence(edition, member);
        bool added = false;
        Value::Items rows;
        rows.reserve(entries.size());
        for (const Value& entry : entries.items()) {
            if (!entry.is_map() || catalog_view_has_code(entry)) {
                rows.push_back(entry);
                continue;
            }
            const Value cards = catalog_view_filled_cards(catalog_view_sequence(entry, "cards"), metadata);
            const std::optional<std::string> code =
                catalog_view_encode(cards, catalog_view_member(entry, "cls"), heroes_by_class);
            if (!code) {
                // When the list still does not encode, the original entry is kept, without the
                // card ids that were filled in for the attempt.
                rows.push_back(entry);
                continue;
            }
            rows.push_back(catalog_view_with(entry, {{"cards", cards}, {"code", *code}}));
            added = true;
        }
        // Builds on `repaired` and not on `edition`, so that a repair of the extended entries
        // keeps the one made to the main entries before.
        if (added) repaired = catalog_view_with(repaired, {{member, Value::list(std::move(rows))}});
    }
    return repaired;
}

// Renders the changes as HTML: a heading with both edition labels, the number of changes, then for
// each change a title and a table of removed and added cards. The raw list is kept in `changes`
// next to the text.
CatalogRevisionModel catalog_revision_model(const Value& edition, const Value& previous) {
    CatalogRevisionModel model;
    model.changes = edition_changes(edition, previous);
    const Value* previous_version = previous.is_map() ? previous.find("version") : nullptr;
    const Value* version = edition.is_map() ? edition.find("version") : nullptr;
    std::string& html = model.html;
    html.append("<h2>");
    html.append(html_escape(edition_label(previous_version != nullptr ? *previous_version : Value())));
    html.append(" \u2192 ");
    html.append(html_escape(edition_label(version != nullptr ? *version : Value())));
    html.append("</h2><p>");
    html.append(std::to_string(model.changes.size()));
    html.append(" changed chapters \u00b7 compared with the preceding edition saved on this device.</p>");
    // Without changes a fixed sentence closes the page, and no tables follow.
    if (model.changes.size() == 0) {
        html.append(NO_REVISION_CHANGES);
        return model;
    }
    for (const Value& change : model.changes.items()) {
        const std::string name = catalog_view_member(change["entry"], "name");
        html.append("<h3>");
        html.append(html_escape(catalog_view_member(change, "kind")));
        html.append(" \u00b7 ");
        html.append(html_escape(name));
        html.append("</h3>");
        const std::string previous_name = catalog_view_member(change, "previous_name");
        // The test for the member is needed: for a new archetype the name read above is empty and
        // so differs from the current one, which would print an empty "Previously" line.
        if (change.contains("previous_name") && previous_name != name) {
            html.append("<p>Previously: ");
            html.append(html_escape(previous_name));
            html.append("</p>");
        }
        html.append("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr><th align=\"left\">Removed</th>"
                    "<th align=\"left\">Added</th></tr><tr><td valign=\"top\" style=\"color:#eb9393;\">");
        html.append(catalog_view_card_lines(change["removed"]));
        html.append("</td><td valign=\"top\" style=\"color:#84dbb6;\">");
        html.append(catalog_view_card_lines(change["added"]));
        html.append("</td></tr></table>");
    }
    return model;
}

}  // namespace lorvane::engine
