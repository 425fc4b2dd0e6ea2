/*
 * Builds the display models of a deck row from loosely typed values and from the card collection
 * status. recommendation_row_model settles the class first, since the title and class tooltip
 * depend on it, then fills the other fields with fallbacks for absent data. The collection model
 * derives its flags in a chain, from missing through funded to blocked, and the craftable texts
 * and the copy button follow from them. The last functions pack their input into maps, and
 * representative_visual yields the keys that the row model reads from a visual.
 */
#include "features/advisor/models/recommendation_row_model.h"

#include <algorithm>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_classes.h"
#include "contract/timeline.h"
#include "features/advisor/models/model_values.h"
#include "publications/archetype_labels.h"

namespace lorvane::advisor {
namespace {

using detail::text;

// Keeps unknown apart from zero: an absent count becomes null, so a reader can tell unresolved
// ownership from owning no copies.
Value optional_number(const std::optional<std::int64_t>& number) {
    return number ? Value(*number) : Value();
}

std::string class_display_name(std::string_view key) {
    for (const auto& [class_key, name] : contract::CLASS_DISPLAY_NAMES) {
        if (class_key == key) return std::string(name);
    }
    return "Neutral";
}

// The label decides first: archetype, or display_name when that is empty. The cards are examined
// only when the label names no class, and if they settle nothing either, the result is empty.
std::string row_class(const Value& row, const Value& visual) {
    std::string label = text(row["archetype"]);
    if (label.empty()) label = text(row["display_name"]);
    std::string key = cards::class_from_label(label);
    if (key.empty() && visual["cards"].is_sequence()) key = cards::infer_deck_class(visual["cards"]).value_or("");
    return ascii_upper(key);
}

}  // namespace

RecommendationRowModel recommendation_row_model(std::int64_t rank, const Value& recommendation, const Value& visual,
                                                double health_value, double max_health, bool show_best_against,
                                                bool selected) {
    RecommendationRowModel model;
    model.rank = rank;
    model.recommendation = detail::map_or_empty(recommendation);
    model.visual = detail::map_or_empty(visual);
    const Value& row = model.recommendation;
    model.card_class = row_class(row, model.visual);
    const double farm = detail::number_or(row["farm_value"], 0.0);
    // Without a winrate the score is derived from the farm value as points above or below 50%: a
    // farm value of 4 gives 0.54.
    const double rate = detail::number(row["winrate"]).value_or(0.5 + farm / 100.0);
    model.score = detail::percent_text(rate);
    std::string name = text(row["display_name"]);
    if (name.empty()) name = text(row["deck"]);
    model.title = publications::presentation_name(name, model.card_class);
    model.title_tooltip = text(row["deck"]);
    if (model.title_tooltip.empty()) model.title_tooltip = "Unknown Deck";
    // Asks whether the key exists, not whether it has text, so an empty display_name still wraps
    // the title, although the title then comes from deck.
    model.title_wrapped = row.contains("display_name");
    model.current = detail::flag(row["is_current"]);
    model.farm_value = farm;
    model.health_value = std::max(0.0, health_value);
    // The lower bound of 1 keeps a ratio of health to maximum free of division by zero.
    model.max_health = std::max(1.0, max_health);
    model.class_tooltip = class_display_name(model.card_class) + " class identity";
    model.copy_enabled = !text(model.visual["deck_code"]).empty();
    model.copy_tooltip =
        model.copy_enabled ? "Copy representative deck code" : "Deck code unavailable for this representative deck";
    // Anything but a sequence leaves the default empty list in place, so rows without badges
    // compare equal in same_row_shape.
    if (show_best_against && row["best_against"].is_sequence()) model.best_against = row["best_against"];
    const Value& anchor = model.visual["anchor"];
    model.anchor = !anchor.is_null() ? anchor : row["anchor"];
    model.selected = selected;
    return model;
}

// The copy state and the class tooltip are not compared, because recommendation_row_model derives
// them from visual and card_class, which are. A new field that changes the row's widgets has to be
// added here, or a reused row would keep its old layout.
bool same_row_shape(const RecommendationRowModel& made, const RecommendationRowModel& next) {
    return made.card_class == next.card_class && made.current == next.current &&
           made.title_wrapped == next.title_wrapped && made.visual == next.visual &&
           made.best_against == next.best_against && made.anchor == next.anchor;
}

RecommendationAnchorModel recommendation_anchor_model(const Value& anchor) {
    RecommendationAnchorModel model;
    model.anchor = detail::map_or_empty(anchor);
    const std::string tag = text(model.anchor["battle_tag"]);
    // Cuts the tag at its first #, so Name#1234 shows Name. Without a # find returns npos and
    // substr keeps the whole tag.
    model.name = tag.substr(0, tag.find('#'));
    const Value& player = model.anchor["player_id"];
    model.visible = !model.name.empty() && !player.is_null();
    model.tooltip = "Anchored by " + tag +
                    " — first known contributor of this exact card list. Click the name to view their profile.";
    model.accessible_name = "Anchored by " + tag;
    return model;
}

RecommendationCollectionModel recommendation_collection_model(const cards::DeckCollectionStatus& status,
                                                              const Value& crafting_reserve, bool has_code,
                                                              bool motion) {
    RecommendationCollectionModel model;
    model.status = status;
    const bool known = status.known;
    // An absent count means unresolved ownership. It is treated as nothing missing here, which
    // keeps dust_action and blocked false.
    const bool missing = known && status.missing.value_or(0) > 0;
    model.crafting_text = known ? detail::erase_all(cards::crafting_label(status), " dust") : std::string();
    model.crafting_color = !known ? "#94a1b7" : (status.missing && *status.missing == 0) ? "#88e0c4" : "#d5bc83";
    model.crafting_visible = known && !(status.missing && *status.missing == 0);
    model.dust_visible = missing;
    if (!known) {
        model.detail = "Sync your local Hearthstone collection in Cards to check ownership.";
    } else {
        model.detail = status.missing
                           ? "Missing " + std::to_string(*status.missing) + " of " + std::to_string(status.required) +
                                 " required copies. Normal-quality crafting cost."
                           : "Some card identities have unresolved ownership; refresh your collection and card "
                             "metadata.";
        if (status.shortfall) {
            model.detail += " Need " + thousands(*status.shortfall) + " more dust after your current balance.";
        }
        if (status.unlocks > 0) {
            model.detail += " " + std::to_string(status.unlocks) + " copies require an unlock or free-set access.";
        }
        if (status.unknown > 0) {
            model.detail += " Rarity metadata is missing for " + std::to_string(status.unknown) + " copies.";
        }
        if (!status.complete_list) {
            model.detail += " The representative list is incomplete; cost covers the available cards only.";
        }
        if (!status.captured_at.empty()) model.detail += " Collection captured " + status.captured_at + ".";
    }
    const std::int64_t reserve = detail::whole(crafting_reserve["combined"]).value_or(0);
    model.collection_action = cards::reserve_crafting_available(status, reserve);
    // Needs a known, positive shortfall on an exact status. It can be true together with funded,
    // when collection_action covers the gap.
    model.dust_action = status.exact && missing && status.shortfall && *status.shortfall > 0;
    // Funded means that the shortfall is exactly 0 or that collection_action holds; an absent
    // shortfall does not count as 0.
    const bool funded =
        status.exact && missing && ((status.shortfall && *status.shortfall == 0) || model.collection_action);
    // With nothing missing, funded and blocked are both false, so the craftable line is hidden and
    // the copy button stays visible.
    const bool blocked = missing && !funded;
    model.craftable_visible = funded || (blocked && (status.exact || status.unlocks > 0));
    // The dust action takes precedence over blocked. With 2 copies missing, an exact status, a
    // shortfall of 400 and no collection_action, both are true: the text is Needs dust, while
    // colour and tooltip follow blocked.
    model.craftable_text = model.dust_action ? "Needs dust"
                           : blocked         ? "Not craftable from your collection"
                                             : "Craftable from your collection";
    model.craftable_color = blocked ? "#78869a" : "#f0d49b";
    // Takes over detail, so every addition to detail has to be made before this point.
    model.craftable_tooltip = blocked ? model.detail
                                      : "Estimated crafting cost can be covered by your current Arcane Dust and "
                                        "eligible Tier III cards or duplicate copies.";
    // One button serves two purposes. With dust_action it offers the search for cards to
    // disenchant and is enabled even without a deck code; otherwise it copies the code and is
    // hidden when the deck is blocked.
    model.copy_visible = !blocked || model.dust_action;
    model.copy_enabled = model.dust_action || (!blocked && has_code);
    model.copy_tooltip =
        model.dust_action ? "Find cards from your collection to disenchant, while protecting this deck."
        : has_code        ? "Copy representative deck code"
                          : "Deck code unavailable";
    model.motion = motion;
    return model;
}

// A null archetype is replaced by the deck name, so the payload repeats the name there instead of
// carrying null.
Value row_track_payload(const Value& recommendation, const Value& visual, std::string_view class_key) {
    const Value& archetype = recommendation["archetype"];
    return Value::map({{"name", recommendation["deck"]},
                       {"archetype", archetype.is_null() ? recommendation["deck"] : archetype},
                       {"identity", recommendation["deck_identity"]},
                       {"deck_class", Value(class_key)},
                       {"visual", visual}});
}

Value representative_visual(const cards::RepresentativePtr& representative) {
    if (!representative) return Value::map({});
    return Value::map({{"cards", representative->cards},
                       {"deck_code", representative->deck_code ? Value(*representative->deck_code) : Value()},
                       {"mask", Value(representative->mask)},
                       {"anchor", representative->anchor}});
}

Value collection_status_value(const cards::DeckCollectionStatus& status) {
    std::vector<Value::Entry> cards_entries;
    cards_entries.reserve(status.cards.size());
    for (const auto& [id, card] : status.cards) {
        std::vector<Value::Entry> entries{{"owned", optional_number(card.owned)},
                                          {"required", Value(card.required)},
                                          {"missing", optional_number(card.missing)},
                                          {"dust", optional_number(card.dust)}};
        // Unlike the absent numbers, which appear as null, provided_by is left out when it has no
        // value, so readers have to allow for a missing key.
        if (card.provided_by) entries.emplace_back("provided_by", Value(*card.provided_by));
        cards_entries.emplace_back(id, Value::map(std::move(entries)));
    }
    return Value::map({{"known", status.known},
                       {"cards", Value::map(std::move(cards_entries))},
                       {"missing", optional_number(status.missing)},
                       {"required", Value(status.required)},
                       {"dust", optional_number(status.dust)},
                       {"exact", status.exact},
                       {"unknown", Value(status.unknown)},
                       {"unlocks", Value(status.unlocks)},
                       {"shortfall", optional_number(status.shortfall)},
                       {"complete_list", status.complete_list},
                       {"captured_at", Value(status.captured_at)}});
}

}  // namespace lorvane::advisor
