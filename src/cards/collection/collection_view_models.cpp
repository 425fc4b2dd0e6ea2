/*
 * Turns card metadata, owned counts, appraisals, deck analysis and a popularity report into
 * finished texts and small models for a collection screen. build_collection_presentation() checks
 * the report once and builds a model for each card plus the filter options;
 * collection_page_model() then only picks finished models by card id, so turning a page formats no
 * card again. The summary, filter chips and sync texts are built separately from their own inputs.
 * Missing values mostly become a dash or a fallback word, while the popularity code reads strictly
 * and throws, and card_popularity_models() turns those failures into an empty result.
 */
#include "cards/collection/collection_view_models.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>

#include <date/date.h>

#include "base/calendar_names.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "cards/classes/class_presentation.h"
#include "cards/collection/card_appraisal.h"
#include "cards/collection/card_sets.h"
#include "cards/collection/owned_copies.h"
#include "cards/decks/deck_crafting.h"
#include "contract/timestamps.h"
#include "publications/card_popularity.h"

namespace lorvane::cards {

namespace popularity = publications::popularity;

namespace {

constexpr std::string_view DASH = "\u2014";
constexpr std::string_view DOT = " \u00b7 ";

// Indexed together with popularity::COHORTS, so both must keep the same order and length.
constexpr std::array<std::string_view, 2> COHORT_CAPTIONS{"Bronze\u2013Platinum", "Diamond\u2013Legend"};

constexpr std::string_view QUALITY_TOOLTIP =
    "Event and Core cards are treated as uncraftable and contribute 0 dust. Signature and Diamond copies also "
    "contribute 0 dust. They remain owned and playable.";
constexpr std::string_view KEEP_TOOLTIP =
    "Playable copies retained: one Legendary or two other cards. This is a count, not a disenchant recommendation.";
constexpr std::string_view DUST_TOOLTIP =
    "Estimated dust from eligible extra copies. Locked and special variants can have zero value.";
constexpr std::string_view UNRESOLVED_DETAILS =
    "Ownership unresolved. Refresh the collection and card metadata before estimating a deficit.";
constexpr std::string_view POPULARITY_TOOLTIP =
    "The stronger category across both rank groups is shown above. Opponent counts include only original cards "
    "actually observed.";
constexpr std::string_view ATLAS_TOOLTIP =
    "Share of original deck reports and opponent observations containing this card. Both periods use the published "
    "report; \u2014 means no reports for that rank and period.";
constexpr std::string_view FILTER_TOOLTIP =
    "Base estimate for all owned eligible copies matching every filter, not only this page. Signature and Diamond "
    "copies are treated as non-disenchantable: 0 dust. Event, Core and locked cards are excluded. Temporary refund "
    "bonuses are not included. This does not disenchant cards.";

std::string str(std::string_view text) { return std::string(text); }
std::string commas(std::int64_t n) { return thousands(n); }

// Strict reads for the popularity models: a missing member or another kind fails.
const Value& need(const Value& map, std::string_view key) { return map.as_map().at(key); }

// Totals and counts that are absent or unreadable take the fallback, so a partly filled map still
// gives a usable number.
std::int64_t int_or(const Value& value, std::int64_t fallback) {
    const auto read = read_int(value);
    return read ? *read : fallback;
}

// True only for an explicit false. A card without the flag is therefore not treated as locked.
bool view_is_false(const Value& value) { return value.is_bool() && !value.as_bool(); }

// The card's set is upper-cased before the comparison, so entries of UNCRAFTABLE_SETS have to be
// in upper case to match.
bool uncraftable_set(const Value& card) {
    const std::string set = ascii_upper(plain(card["set"]));
    return std::find(UNCRAFTABLE_SETS.begin(), UNCRAFTABLE_SETS.end(), set) != UNCRAFTABLE_SETS.end();
}

// An empty view means the key has no entry, and callers choose their own fallback then. The result
// points into the table.
std::string_view lookup(std::span<const TextPair> table, std::string_view key) {
    for (const auto& [k, v] : table) {
        if (k == key) return v;
    }
    return {};
}

std::string without(std::string text, char removed) {
    text.erase(std::remove(text.begin(), text.end(), removed), text.end());
    return text;
}

std::string underscores_as_blanks(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// With blanks set, HERO_POWER becomes HERO POWER before title-casing; without it underscores stay.
// The fallback is returned as written and is not title-cased.
std::string display_name(const Value& value, std::string_view fallback, bool blanks = true) {
    const std::string text = plain(value);
    if (text.empty()) return str(fallback);
    return title_case(blanks ? underscores_as_blanks(text) : text);
}

// The class as players read it: its display name ("Death Knight"), any
// other value in title case, "Neutral" without one.
std::string class_shown(const Value& card_class) {
    const std::string key = ascii_upper(plain(card_class));
    if (const auto name = class_display_name(key)) return std::string(*name);
    return display_name(card_class, "Neutral");
}

// The set's name (card_set_name), "Unknown set" without one.
std::string set_shown(const Value& set) {
    const std::string code = plain(set);
    return code.empty() ? std::string("Unknown set") : card_set_name(code);
}

// Takes a share, not a percentage: 0.1234 gives "12.3%".
std::string percent(double share) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
    return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, since it would match at
    // every position without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

Value text_map(std::vector<std::pair<std::string, std::string>> entries) {
    std::vector<Value::Entry> out;
    out.reserve(entries.size());
    for (auto& [key, text] : entries) out.emplace_back(std::move(key), Value(std::move(text)));
    return Value::map(std::move(out));
}

// Without a zone name the times are shown in the machine's local zone.
const date::time_zone* zone_of(std::optional<std::string_view> zone) {
    return zone ? contract::time_zone_named(*zone) : contract::local_time_zone();
}

// Day, month (and with `clock` hours and minutes) of an epoch instant in the zone.
std::string local_text(double epoch_seconds, const date::time_zone* zone, bool clock) {
    // Rounded to whole microseconds before the range test, so the value tested is the value
    // converted below.
    const double micros = std::nearbyint(epoch_seconds * 1e6);
    // Has to come before the cast: converting a NaN, an infinity or a number beyond the integer's
    // range is undefined behaviour in C++. The upper bound itself is excluded.
    if (!std::isfinite(micros) || micros < static_cast<double>(MIN_ISO_SECONDS) * 1e6 ||
        micros >= static_cast<double>(MAX_ISO_SECONDS) * 1e6) {
        throw ValueError(std::string(contract::INVALID_TIMESTAMP));
    }
    const UtcTime instant{IsoMicroseconds(static_cast<std::int64_t>(micros))};
    const LocalTime local = contract::ZonedInstant{instant, zone}.local_time();
    // Rounds down rather than toward zero, so a local time one hour before 1970-01-01 falls on 31
    // December at 23:00 and the minutes of the day are never negative.
    const auto day_start = std::chrono::floor<date::days>(local.time_since_epoch());
    const date::year_month_day day{date::sys_days{day_start}};
    const auto minutes = std::chrono::floor<std::chrono::minutes>(local.time_since_epoch() - day_start).count();
    char text[64];
    // Months count from 1, hence the minus one at the name table. The names go to snprintf through
    // data(), so each must end in a null character.
    const unsigned month = static_cast<unsigned>(day.month());
    if (clock) {
        std::snprintf(text, sizeof text, "%02u %s %02d:%02d", static_cast<unsigned>(day.day()),
                      MONTH_ABBREVIATIONS[month - 1].data(), static_cast<int>(minutes / 60),
                      static_cast<int>(minutes % 60));
    } else {
        std::snprintf(text, sizeof text, "%02u %s", static_cast<unsigned>(day.day()),
                      MONTH_ABBREVIATIONS[month - 1].data());
    }
    return text;
}

// Points into GRADES, so the result needs no ownership. Null covers both an analysis without a
// grade and a grade key the table does not know.
const UsageGrade* grade_of(const Value& analysis) {
    const Value& grade = analysis["grade"];
    if (!grade.is_string()) return nullptr;
    for (const UsageGrade& entry : GRADES) {
        if (entry.key == grade.as_string()) return &entry;
    }
    return nullptr;
}

// Only names listed in PREMIUM_NAMES are shown; another key from the data gets the neutral wording
// instead of raw text.
std::string quality_title(std::string_view quality) {
    for (const std::string_view known : PREMIUM_NAMES) {
        if (known == quality) return title_case(known);
    }
    return "Unknown quality";
}

// A map holding only zeros counts as no evidence, the same as an empty one, which keeps the
// partial-evidence note off such cards.
bool has_counts(const Value& counts) {
    if (!counts.is_map()) return false;
    for (const auto& [quality, count] : counts.as_map()) {
        if (int_or(count, 0) != 0) return true;
    }
    return false;
}

// Joins the nonzero counts, so 2 of one quality and 0 of another list only the first. With no
// parts, the wording depends on whether ownership is known: "Not owned" is a statement, "Ownership
// unresolved" is not. Unknown ownership with some counts lists them and marks them as partial.
std::string quality_text(const Value& counts, bool known) {
    std::vector<std::string> parts;
    if (counts.is_map()) {
        for (const auto& [quality, count] : counts.as_map()) {
            const std::int64_t n = int_or(count, 0);
            if (n != 0) parts.push_back(quality_title(quality) + " \u00d7" + commas(n));
        }
    }
    std::string text = parts.empty() ? str(known ? "Not owned" : "Ownership unresolved") : joined(parts, DOT);
    if (!known && has_counts(counts)) text += " \u00b7 partial evidence";
    return text;
}

// Both captions and values are escaped here, so callers pass plain text. Escaping earlier as well
// would show the entities to the user.
std::string details_table(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string html = "<table width='100%' cellspacing='6' style='font-size:11px;color:#92a8bd'>";
    // Two pairs make a row, so six pairs give three rows; an odd last pair gets a row with one
    // cell.
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        html += "<tr>";
        for (std::size_t j = i; j < std::min(i + 2, pairs.size()); ++j) {
            html += "<td width='50%'>" + html_escape(pairs[j].first) + "<br><span style='color:#f1dfb9'>" +
                    html_escape(pairs[j].second) + "</span></td>";
        }
        html += "</tr>";
    }
    html += "</table>";
    return html;
}

// The category of one cohort block at the index.
std::int64_t category_at(const Value& block, std::size_t index) {
    const std::int64_t category = need(block, "categories").at(index).as_int();
    // Callers subtract 1 and use the result as an index into the title and color tables, so a
    // value outside 1 to 4 must stop here.
    if (category < 1 || category > 4) throw ValueError(std::string(popularity::CATEGORY_INVALID));
    return category;
}

std::int64_t vector_at(const Value& block, std::string_view key, std::size_t index) {
    return need(block, key).at(index).as_int();
}

// Own decks and observed opponents together form the total against which a card's presence is
// measured.
std::int64_t reports_of(const Value& block) {
    return need(block, "own_reports").as_int() + need(block, "observed_reports").as_int();
}

// The atlas cell of a cohort in a window: its presence share, "—" without reports.
std::string atlas_cell(const std::optional<Value>& window, std::string_view cohort, std::size_t index) {
    // An absent window and a null one both give a dash, which tells "no data" apart from a real
    // 0.0%.
    if (!window || window->is_null()) return str(DASH);
    const Value& block = need(need(*window, "cohorts"), cohort);
    const std::int64_t total = reports_of(block);
    // Also prevents a division by zero. With 100 own and 200 observed reports and a presence of
    // 45, the cell reads 45 / 300, or "15.0%".
    if (total <= 0) return str(DASH);
    return percent(static_cast<double>(vector_at(block, "presence", index)) / static_cast<double>(total));
}

// Absent craftable or collectible flags count as allowed; only an explicit false, an uncraftable
// set or the free rarity rules a card out.
bool popularity_craftable(const Value& card) {
    return !view_is_false(card["craftable"]) && !view_is_false(card["collectible"]) && !uncraftable_set(card) &&
           ascii_upper(plain(card["rarity"])) != FREE_RARITY;
}

// Returns an empty result when the report or the card's index is unusable, but throws on a
// malformed report. Call it through card_popularity_models(), which handles those exceptions.
PopularityModels popularity_models(const Value& report, const Value& card, std::optional<std::string_view> zone) {
    PopularityModels models;
    if (report.is_null() || !report.is_map()) return models;
    const auto index_value = read_int(card["indexId"]);
    const Value& card_index = card["indexId"];
    // The index must itself be an integer in the metadata, not merely something readable as one.
    if (!card_index.is_int() || !index_value) return models;
    const std::int64_t card_count = need(report, "card_count").as_int();
    // The index is the card's position in the report's per-card vectors. With a card count of 100,
    // valid positions are 0 to 99.
    if (*index_value < 0 || *index_value >= card_count) return models;
    const auto index = static_cast<std::size_t>(*index_value);

    const std::optional<Value> recent = popularity::window_report(report, popularity::RECENT_WINDOW);
    std::optional<Value> expansion = popularity::window_report(report, popularity::EXPANSION_WINDOW);
    // An empty expansion window is treated like a missing one, so its atlas cells show dashes and
    // no model is built for it.
    if (expansion && is_empty_value(*expansion)) expansion.reset();
    const bool has_expansion = expansion.has_value();
    const bool craftable = popularity_craftable(card);
    const date::time_zone* tz = zone_of(zone);

    // Built once and copied into each window's model, because it compares both periods side by
    // side. Its parts are fixed captions and formatted numbers, so nothing is escaped.
    std::string atlas = "<table width='100%' cellspacing='3' style='font-size:11px;color:#dac89e'>"
                        "<tr><td></td><td>3 days</td><td>Expansion</td></tr>";
    for (std::size_t c = 0; c < popularity::COHORTS.size(); ++c) {
        atlas += "<tr><td>" + str(COHORT_CAPTIONS[c]) + "</td>";
        atlas += "<td style='color:#f4e6c5'>" + atlas_cell(recent, popularity::COHORTS[c], index) + "</td>";
        atlas += "<td style='color:#f4e6c5'>" + atlas_cell(expansion, popularity::COHORTS[c], index) + "</td></tr>";
    }
    atlas += "</table>";

    // Shared by both periods: the publication time belongs to the report, not to a window.
    const std::string updated = " \u00b7 updated " + local_text(need(report, "published_at").as_double(), tz, true);

    // Builds the model of one window. The atlas, update time and craftable flag are captured by
    // reference, so the lambda may only be used inside this call.
    const auto build = [&](std::string_view name, const Value& window) {
        auto model = std::make_shared<CardPopularityModel>();
        const Value& cohorts = need(window, "cohorts");
        // All cohort categories are read and range-checked before any text is made, because the
        // title depends on both of them.
        std::array<std::int64_t, 2> categories{};
        for (std::size_t c = 0; c < popularity::COHORTS.size(); ++c) {
            categories[c] = category_at(need(cohorts, popularity::COHORTS[c]), index);
        }
        // A lower number is the stronger category: 2 in one rank group and 4 in the other give 2
        // for the card, and its title comes from position 1 of the tables.
        const std::int64_t category = std::min(categories[0], categories[1]);
        const auto at = static_cast<std::size_t>(category - 1);
        model->category = category;
        model->title = str(POPULARITY_TITLES[at]);
        model->title_style = "color:" + str(POPULARITY_COLORS[at]) + ";font-size:15px;font-weight:600;";
        // The lowest category normally takes the table's advice, but a card that cannot be crafted
        // gets its own wording instead.
        model->advice = category == 4 && !craftable ? str(UNCRAFTABLE_RARE_ADVICE) : str(POPULARITY_ADVICE[at]);
        for (std::size_t c = 0; c < popularity::COHORTS.size(); ++c) {
            const Value& block = need(cohorts, popularity::COHORTS[c]);
            // Each rank group keeps its own category for its line, so its title and color may
            // differ from the card's headline.
            const auto own = static_cast<std::size_t>(categories[c] - 1);
            model->rank_texts[c] = "<span style='color:#b9c8d7'>" + str(COHORT_CAPTIONS[c]) +
                                   "</span><br><span style='color:" + str(POPULARITY_COLORS[own]) + "'>" +
                                   str(POPULARITY_TITLES[own]) + "</span> <span style='color:#8c9faf'>\u00b7 " +
                                   commas(vector_at(block, "counts", index)) + " copies</span>";
            model->rank_tooltips[c] = commas(vector_at(block, "own_copies", index)) + " copies in original decks + " +
                                      commas(vector_at(block, "observed_copies", index)) +
                                      " seen on opponents.\n" + commas(vector_at(block, "presence", index)) +
                                      " of " + commas(reports_of(block)) +
                                      " reports / observations contain this card.";
        }
        // The recent window has a fixed caption, while the other one is dated from its own start,
        // without a time of day.
        if (name == popularity::RECENT_WINDOW) {
            model->period = "Last 3 days" + updated;
        } else {
            model->period = "Since " + local_text(need(window, "window_start").as_double(), tz, false) + updated;
        }
        model->tooltip = str(POPULARITY_TOOLTIP);
        if (category == 1) model->tooltip += "\nVery high usage: watch balance updates. Popularity does not predict a nerf.";
        if (category == 4) {
            // Category 4 carries a hint in either case; which one depends on whether the card can
            // be crafted.
            model->tooltip += craftable ? "\nA candidate to disenchant based on current usage."
                                        : "\nThis card may be uncraftable; a usage category does not unlock "
                                          "disenchanting.";
        }
        model->has_expansion = has_expansion;
        model->atlas_table = atlas;
        model->atlas_table_tooltip = str(ATLAS_TOOLTIP);
        return std::shared_ptr<const CardPopularityModel>(std::move(model));
    };

    // The recent window is required: without it the result is empty, even if an expansion window
    // exists.
    if (!recent) return models;
    models.emplace(str(popularity::RECENT_WINDOW), build(popularity::RECENT_WINDOW, *recent));
    if (expansion) models.emplace(str(popularity::EXPANSION_WINDOW), build(popularity::EXPANSION_WINDOW, *expansion));
    return models;
}

}  // namespace

// One shared, immutable placeholder for an empty selection, built during static initialization.
// Its metrics use the same caption, line break, value layout as those of a real card, so a view
// can show both the same way.
const std::shared_ptr<const CollectionInspectorModel> EMPTY_COLLECTION = [] {
    auto model = std::make_shared<CollectionInspectorModel>();
    const auto metric = [](std::string_view caption) { return str(caption) + "\n" + str(DASH); };
    model->texts = text_map({
        {"preview", "No matching cards"},
        {"title", "No cards found"},
        {"meta", "Reset filters or search the vault again"},
        {"quality", "THE VAULT IS QUIET"},
        {"details", "<p style='color:#91a0b5'>Try resetting the filters or choosing another format.</p>"},
    });
    model->tooltips = Value::map({});
    model->copy_metrics = text_map({{"owned", metric("Owned")},
                                    {"keep", metric("Keep")},
                                    {"extra", metric("Extra copies")},
                                    {"dust", metric("Dust value")}});
    model->estimate_metrics =
        text_map({{"value", metric("VALUE")}, {"extras", metric("EXTRAS")}, {"craft", metric("TO CRAFT")}});
    model->class_key = "NEUTRAL";
    model->class_initial = "N";
    model->class_color = str(UNKNOWN_CLASS_ACCENT);
    return std::shared_ptr<const CollectionInspectorModel>(std::move(model));
}();

// Null gives an empty string, which callers test as "missing". A sequence is joined with commas,
// so a card with two races reads "Dragon, Beast"; an empty sequence also gives an empty string.
std::string plain(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_sequence()) {
        std::string out;
        bool first = true;
        for (const Value& item : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += text_form(item);
        }
        return out;
    }
    return text_form(value);
}

// Copies the text without its tags: "[x]<b>Rush</b>" becomes "Rush".
std::string strip_tags(const Value& value) {
    const std::string text = plain(value);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i + 1);
            // A tag needs a closing bracket and at least one character inside. A lone "<" or an
            // empty "<>" is therefore kept as text, and no text is lost after an unclosed bracket.
            if (close != std::string::npos && close > i + 1) {
                i = close + 1;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    // Runs after the tags are gone and before trimming, so blanks left around a removed marker at
    // either end disappear too.
    out = replace_all(std::move(out), "[x]", "");
    return std::string(trim(out));
}

// Checks the report against the registry's own universe, hash and card count. A missing report and
// one that fails with an Error both give null, which the popularity code treats as no report, so
// the rest of the collection can still be shown.
Value validated_popularity_report(const Value& registry) {
    try {
        const Value* report = registry.find("card_popularity");
        if (report == nullptr || report->is_null()) return {};
        return popularity::validate_report(*report, registry["universe_id"], registry["collection_hash"],
                                           registry["card_count"]);
    } catch (const Error&) {
        return {};
    }
}

// A bad report costs a card its popularity section and nothing else. Only the listed exception
// kinds are absorbed here; others pass to the caller.
PopularityModels card_popularity_models(const Value& report, const Value& card, std::optional<std::string_view> zone) {
    try {
        return popularity_models(report, card, zone);
    } catch (const TypeError&) {
        return {};
    } catch (const MissingKeyError&) {
        return {};
    } catch (const ValueError&) {
        return {};
    }
}

// Builds the tile and inspector of one card. The shared names and captions are made first and
// reused in several texts, so tooltip, details and metrics agree with each other.
CardModelPtr collection_card_model(const Value& card, const Value& counts, const CardCollectionValue& value,
                                   const Value& analysis, const Value& report, std::optional<std::string_view> zone) {
    // When this is false, the counts are only a lower bound: 3 copies are captioned with a
    // "greater or equal" sign, 0 copies with a dash, and dust figures are withheld.
    const bool known = value.ownership_known;
    const std::int64_t owned = value.owned;
    std::string card_id = plain(card["id"]);

    // 1-3. Captions and names.
    const std::string owned_caption = known ? commas(owned) : owned > 0 ? "\u2265" + commas(owned) : str(DASH);
    const std::string rarity_upper = ascii_upper(plain(card["rarity"]));
    // Any rarity other than Legendary, a missing one included, allows two copies.
    const std::int64_t limit = rarity_upper == "LEGENDARY" ? 1 : 2;
    // Five copies of a Rare keep 2 and leave 3 extra; two of a Legendary keep 1 and leave 1.
    // Because keep never exceeds owned, the extra count cannot go below zero and matches the
    // clamped number in the tile state.
    const std::int64_t keep = std::min(owned, limit);
    const std::string class_name = class_shown(card["cardClass"]);
    const std::string rarity_name = display_name(card["rarity"], "Card", false);
    const std::string kind = display_name(card["type"], "Card");
    const std::string set_name = set_shown(card["set"]);

    // 4. Quality.
    const std::string quality = quality_text(counts, known);

    // 5. Tooltip.
    std::vector<std::string> subtitle;
    const Value& cost = card["cost"];
    // Cost is tested for null rather than emptiness, so a free card still shows "0 mana".
    if (!cost.is_null()) subtitle.push_back(plain(cost) + " mana");
    if (!is_empty_value(card["type"])) subtitle.push_back(title_case(underscores_as_blanks(plain(card["type"]))));
    const std::string tooltip =
        class_name + " \u2022 " + set_name + "\n" + joined(subtitle, " \u2022 ") + "\nOwned: " +
        owned_caption + " \u2022 Disenchant value: " + (known ? commas(value.dust) + " dust" : str(DASH)) + "\n" +
        (known ? "" : "Collection data incomplete; no disenchant suggestion. ") + "Card ID: " + card_id;

    // 6-7. Lock and details.
    const bool locked = view_is_false(card["craftable"]) || view_is_false(card["collectible"]) || uncraftable_set(card);
    // The list of races is preferred, then the single race, then a dash.
    std::string tribe = plain(card["races"]);
    if (tribe.empty()) tribe = plain(card["race"]);
    if (tribe.empty()) tribe = str(DASH);
    const std::string mana = cost.is_null() ? str(DASH) : plain(cost);
    const std::string details = details_table({{"Set", set_name},
                                               {"Rarity", rarity_name},
                                               {"Class", class_name},
                                               {"Type", kind},
                                               {"Tribe", tribe},
                                               {"Mana", mana}});

    // 8. Inspector texts.
    const UsageGrade* grade = grade_of(analysis);
    std::string importance = "Awaiting deck data";
    if (grade != nullptr) {
        // The number adds published and provisional lists, so 12 and 3 give "15 deck lists".
        importance = str(grade->label) + str(DOT) +
                     commas(int_or(analysis["published"], 0) + int_or(analysis["provisional"], 0)) + " deck lists";
    }
    std::string atlas_lock;
    // Unresolved ownership is tested first, so even a locked card reports that its ownership is
    // open rather than making a claim about its copies.
    if (!known) {
        atlas_lock = "Ownership unresolved";
    } else if (locked) {
        atlas_lock = "Cannot be disenchanted \u00b7 " + set_name;
    } else {
        atlas_lock = "Extra copies \u00b7 " + commas(value.extras) + " dust";
    }
    std::string title = card_name_shown(plain(card["name"]));
    if (title.empty()) title = "Unknown card";

    auto inspector = std::make_shared<CollectionInspectorModel>();
    inspector->texts = text_map({
        {"title", title},
        {"meta", class_name + "  \u00b7  " + rarity_name + " " + kind + "  \u00b7  " + set_name},
        {"quality", upper_case(quality)},
        {"importance", importance},
        {"flavor", strip_tags(card["flavor"])},
        {"atlas_lock", atlas_lock},
        {"details", details},
    });

    // 9. Tooltips.
    std::string importance_tooltip = plain(analysis["reason"]);
    importance_tooltip += "\n";
    std::vector<std::string> decks;
    // Anything but a sequence is ignored, leaving the tooltip with the reason alone.
    if (analysis["decks"].is_sequence()) {
        for (const Value& deck : analysis["decks"].items()) decks.push_back(plain(deck));
    }
    importance_tooltip += joined(decks, "\n");
    // The card text is cleaned of markup for the tooltip, and mechanics follow after a blank line
    // when there are any.
    std::string preview = strip_tags(card["text"]);
    if (!is_empty_value(card["mechanics"])) preview += "\n\n" + plain(card["mechanics"]);
    inspector->tooltips = text_map({
        {"owned", quality},
        {"quality", str(QUALITY_TOOLTIP)},
        {"importance", importance_tooltip},
        {"keep", str(KEEP_TOOLTIP)},
        {"dust", str(DUST_TOOLTIP)},
        {"preview", preview},
        {"details", known ? "All copies: " + commas(value.dust) + " dust \u00b7 To craft: " + commas(value.craft) +
                                " dust"
                          : str(UNRESOLVED_DETAILS)},
    });

    // 10. Metrics.
    const auto metric = [](std::string_view caption, const std::string& shown) {
        return str(caption) + "\n" + shown;
    };
    // Shows a dash while ownership is unresolved, because a 0 would read as a confirmed count.
    const auto known_number = [&](std::int64_t n) { return known ? commas(n) : str(DASH); };
    // "dust" here covers only the extra copies. The value of all copies appears among the estimate
    // metrics below, from a different field.
    inspector->copy_metrics = text_map({
        {"owned", metric("Owned", owned_caption)},
        {"keep", metric("Keep", known_number(keep))},
        {"extra", metric("Extra copies", known_number(owned - keep))},
        {"dust", metric("Dust value", known_number(value.extras))},
    });
    inspector->estimate_metrics = text_map({
        {"value", metric("All copies", known_number(value.dust))},
        {"extras", metric("Extra dust", known_number(value.extras))},
        {"craft", metric("To craft", known_number(value.craft))},
    });

    // 11. Class styling.
    const std::string raw_class = plain(card["cardClass"]);
    // Upper case without underscores, so "demon_hunter" becomes DEMONHUNTER. The icon and accent
    // tables are searched with this form and need their keys written the same way.
    inspector->class_key = without(ascii_upper(raw_class.empty() ? "NEUTRAL" : raw_class), '_');
    const std::string_view icon = lookup(CLASS_ICON_FILES, inspector->class_key);
    // A class without an icon file gets a null value, not an empty file name.
    inspector->class_icon = icon.empty() ? Value() : Value(icon);
    inspector->class_initial = class_name.substr(0, 1);
    const std::string_view accent = lookup(CLASS_ACCENTS, inspector->class_key);
    inspector->class_color = str(accent.empty() ? UNKNOWN_CLASS_ACCENT : accent);

    auto model = std::make_shared<CollectionCardModel>();
    // Moved only now, after the tooltip above has used the id.
    model->card_id = std::move(card_id);
    model->metadata = card;
    model->title = title;
    // 12-13. Tile.
    model->tile_state = Value::map({
        {"counts", counts.is_null() ? Value::map({}) : counts},
        {"owned", owned},
        {"ownership_known", known},
        {"dust", value.dust},
        {"extra_copies", known ? std::max<std::int64_t>(0, owned - limit) : 0},
        {"importance", analysis.is_null() ? Value::map({}) : analysis},
    });
    // The tile shows the general tooltip with the analysis reason on its last line; the inspector
    // keeps the reason with the deck list instead.
    model->tile_tooltips = tooltip + "\n" + plain(analysis["reason"]);
    model->inspector = std::move(inspector);
    // 14. Popularity.
    model->popularity = card_popularity_models(report, card, zone);
    return model;
}

// Returns the filters in the order of the table below. A key absent from the facets still gets its
// leading option, so each filter has at least one choice.
FilterOptions collection_filter_options(const Value& facets) {
    static constexpr std::array<TextPair, 10> LEADING{{
        {"cardClass", "All classes"},
        {"rarity", "All rarities"},
        {"set", "All sets"},
        {"type", "All types"},
        {"cost", "Any mana"},
        {"attack", "Any attack"},
        {"health", "Any health"},
        {"race", "All tribes"},
        {"spellSchool", "All schools"},
        {"mechanics", "All mechanics"},
    }};
    FilterOptions out;
    for (const auto& [key, leading] : LEADING) {
        std::vector<CollectionFilterOption> options;
        // The leading option carries a null value, which collection_filter_chips() reads as an
        // inactive filter.
        options.push_back({str(leading), Value(), Value()});
        const Value& values = facets[key];
        // Number filters show the value as it is; the others are turned into readable names.
        const bool numeric = key == "cost" || key == "attack" || key == "health";
        if (values.is_sequence()) {
            for (const Value& value : values.items()) {
                const std::string text = plain(value);
                CollectionFilterOption option{numeric            ? text
                                              : key == "set"     ? card_set_name(text)
                                                                 : title_case(underscores_as_blanks(text)),
                                              value, Value()};
                if (key == "cardClass") {
                    // The facet text is looked up unchanged, unlike the card's class key, so an
                    // icon is found only if the facet already has the table's spelling.
                    const std::string_view icon = lookup(CLASS_ICON_FILES, text);
                    if (!icon.empty()) {
                        option.icon = Value(icon);
                        // Class codes have no word break: title-casing turns DEATHKNIGHT into
                        // "Deathknight", and this makes it "Death Knight". The search is for lower
                        // case, so the single word "Hunter" is not touched.
                        option.label = replace_all(replace_all(option.label, "knight", " Knight"), "hunter", " Hunter");
                    }
                }
                options.push_back(std::move(option));
            }
        }
        out.emplace_back(str(key), std::move(options));
    }
    return out;
}

// values runs parallel to cards by position, whereas owned and importance are looked up by card
// id. Reordering cards without values would attach appraisals to the wrong cards.
std::shared_ptr<const CollectionPresentation> build_collection_presentation(
    const Value::Items& cards, const Value& owned, const std::vector<CardCollectionValue>& values,
    const Value& importance, const Value& facets, const Value& registry, std::optional<std::string_view> zone) {
    auto presentation = std::make_shared<CollectionPresentation>();
    // Done once before the loop, so the report is not validated again for each card.
    const Value report = validated_popularity_report(registry);
    const Value empty = Value::map({});
    presentation->cards.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Value& card = cards[i];
        const std::string id = plain(card["id"]);
        const Value* counts = owned.find(id);
        const Value* analysis = importance.find(id);
        // A card beyond the end of values gets a default appraisal instead of an out-of-range
        // read.
        const CardCollectionValue value = i < values.size() ? values[i] : CardCollectionValue{};
        presentation->cards.emplace(id, collection_card_model(card, counts != nullptr ? *counts : empty, value,
                                                              analysis != nullptr ? *analysis : empty, report, zone));
    }
    presentation->filters = collection_filter_options(facets);
    return presentation;
}

// Accepts any page number and size and brings both into range; the returned model holds the
// corrected values, which callers should keep using.
std::shared_ptr<const CollectionPageModel> collection_page_model(const CollectionPresentation& presentation,
                                                                 const Value::Items& matching, std::int64_t page,
                                                                 std::int64_t page_size) {
    auto model = std::make_shared<CollectionPageModel>();
    // At least 1, since it is the divisor below.
    const std::int64_t size = std::max<std::int64_t>(1, page_size);
    const auto count = static_cast<std::int64_t>(matching.size());
    // Rounds up: 101 cards at 25 a page give (101 + 24) / 25 = 5 pages. No cards still give one
    // page, so the clamp below has a valid range.
    const std::int64_t pages = std::max<std::int64_t>(1, (count + size - 1) / size);
    // Pages count from 0. In that example page 9 becomes 4, which covers positions 100 up to, but
    // not including, 101.
    const std::int64_t clamped = std::clamp<std::int64_t>(page, 0, pages - 1);
    const std::int64_t first = clamped * size;
    const std::int64_t last = std::min(count, first + size);
    for (std::int64_t i = first; i < last; ++i) {
        const auto found = presentation.cards.find(plain(matching[static_cast<std::size_t>(i)]["id"]));
        // A matching card without a prepared model is skipped. The models are shared with the
        // presentation, not copied.
        if (found != presentation.cards.end()) model->cards.push_back(found->second);
    }
    model->page = clamped;
    model->pages = pages;
    model->page_size = size;
    model->matching_count = count;
    // The label counts from 1, while the stored page stays zero-based.
    model->page_label = "PAGE " + std::to_string(clamped + 1) + "  /  " + std::to_string(pages);
    model->previous_enabled = clamped > 0;
    model->next_enabled = clamped + 1 < pages;
    model->showing = "Showing " + std::to_string(std::max<std::int64_t>(0, last - first)) + " of " + commas(count) +
                     " cards";
    return model;
}

// Composes the summary from totals already worked out in data; nothing is counted here. Each total
// is read by key, with 0 for one that is missing.
std::shared_ptr<const CollectionSummaryModel> collection_summary_model(const Value& data, const Value& registry,
                                                                       const Value& dust, std::int64_t matching_count,
                                                                       std::int64_t cached_art,
                                                                       std::string_view format_name) {
    // Governs most wording below: without a synced collection, estimates become a dash or an
    // invitation to sync instead of a misleading zero.
    const bool known = !is_empty_value(data["known"]);
    const auto number = [&](std::string_view key) { return int_or(data[key], 0); };
    // Tries the first registry key and falls back to the second when the first gives no text.
    const auto first_of = [&](std::string_view a, std::string_view b) {
        std::string text = plain(registry[a]);
        if (text.empty()) text = plain(registry[b]);
        return text;
    };
    const bool has_version = !is_empty_value(registry["card_universe_version"]);
    const std::string version = plain(registry["card_universe_version"]);
    const std::string universe = has_version ? "Universe " + version : "Bundled universe";
    const std::string patch = first_of("patch_number", "patch_id");
    const std::string hash = first_of("collection_hash", "mapping_sha256");
    const std::int64_t standard_owned = number(TOTAL_STANDARD_OWNED);
    const std::int64_t standard_count = number(TOTAL_STANDARD_COUNT);
    const std::int64_t unresolved = number(TOTAL_OWNERSHIP_UNRESOLVED);

    // 2-3. Metrics.
    const auto dust_balance = read_int(dust);
    std::string owned_metric = known ? commas(standard_owned) + " / " + commas(standard_count)
                                     : str(DASH) + " / " + commas(standard_count);
    std::string owned_tooltip = "Unique Standard cards owned / total cards in the current Standard universe";
    // With some identities unresolved the owned count is only a minimum, so it gets a "greater or
    // equal" sign and the tooltip explains why.
    if (known && unresolved > 0) {
        owned_metric = "\u2265" + commas(standard_owned) + " / " + commas(standard_count);
        owned_tooltip = commas(unresolved) +
                        " card identities have unresolved ownership. The count shows confirmed copies only.";
    }
    const auto known_number = [&](std::string_view key) { return known ? commas(number(key)) : str(DASH); };

    // 4-6. Filter message and Tier III button.
    std::string filter = known ? "Disenchant filtered cards: \u2248 " + commas(number(SUMMARY_FILTERED_DUST)) +
                                     " dust \u00b7 " + commas(number(SUMMARY_FILTERED_COPIES)) +
                                     " copies \u00b7 all pages"
                               : std::string("Sync collection to estimate dust for the filtered cards.");
    // Appended in both cases, so copies whose eligibility is open are mentioned next to the
    // estimate that leaves them open.
    if (number(SUMMARY_FILTERED_UNKNOWN) > 0) {
        filter += " \u00b7 " + commas(number(SUMMARY_FILTERED_UNKNOWN)) + " copies need eligibility checks";
    }
    const std::string tier3 = known ? "Tier III cards \u2192 \u2248 " + commas(number(TOTAL_TIER3_DUST)) + " dust"
                                    : std::string("Tier III cards \u00b7 Sync collection");
    const std::string tier3_tooltip =
        "All Tier III cards in your current Lorvane collection: " + commas(number(TOTAL_TIER3_COPIES)) +
        " eligible copies across every page. Independent of active filters. Event, Core, Signature and Diamond "
        "contribute 0 dust. Click to show the complete owned Tier III group, sorted by dust. Base estimate; temporary "
        "refunds are not included.";

    // 7-9. Completion.
    const double completion =
        standard_count > 0 ? static_cast<double>(standard_owned) / static_cast<double>(standard_count) : 0.0;
    // The second part is the filtered dust estimate when the collection is known and the format
    // name otherwise.
    const std::string summary = commas(matching_count) + " cards" +
                                (known ? " \u00b7 \u2248 " + commas(number(SUMMARY_FILTERED_DUST)) + " dust"
                                       : " \u00b7 " + str(format_name));
    // Gathers the state behind the figures in one line, followed by the filter message and its
    // explanation. The hash is cut to 16 characters here; a shorter one is shown whole.
    const std::string summary_tooltip =
        joined({commas(matching_count) + " shown", str(format_name), known ? "account snapshot" : "catalog preview",
                commas(cached_art) + " artworks ready", universe, "patch " + (patch.empty() ? str(DASH) : patch),
                "hash " + (hash.empty() ? str(DASH) : hash.substr(0, 16))},
               "  \u00b7  ") +
        "\n" + filter + "\n" + str(FILTER_TOOLTIP);

    auto model = std::make_shared<CollectionSummaryModel>();
    model->metrics = text_map({
        {"dust", dust_balance ? commas(*dust_balance) : str(DASH)},
        {"owned", owned_metric},
        {"garbage", known_number(TOTAL_TIER3_DUST)},
        {"extras", known_number(TOTAL_EXTRAS)},
    });
    model->metric_tooltips = text_map({
        {"owned", owned_tooltip},
        {"garbage",
         "Estimated dust from all eligible Tier III copies. Includes all pages and ignores active filters. This "
         "overlaps with Crafting reserve where Tier III cards have duplicate copies; do not add the two reserves "
         "together."},
        {"extras", "Estimated base disenchant value above playable copy limits"},
    });
    model->texts = text_map({
        {"progress", percent(completion)},
        {"summary", summary},
        {"tier3", tier3},
        {"filtered", filter},
    });
    model->tooltips = text_map({
        {"tier3", tier3_tooltip},
        {"filtered", str(FILTER_TOOLTIP)},
        {"summary", summary_tooltip},
    });
    // Progress is in thousandths, from 0 for an empty universe to 1000 for a full one: 756 of 1000
    // cards give 756 here and "75.6%" in the text.
    model->progress = static_cast<std::int64_t>(std::nearbyint(completion * 1000.0));
    // Without a version the two public texts keep the model's defaults, and the summary tooltip
    // says "Bundled universe" instead.
    if (has_version) {
        model->public_status = "PUBLIC \u00b7 U" + version + " \u00b7 " + (patch.empty() ? str(DASH) : patch);
        model->hero_tooltip =
            "Public card mapping \u00b7 " + (hash.empty() ? str(DASH) : hash.substr(0, 12) + "\u2026");
    }
    return model;
}

// Returns a chip for each active filter in control order, with the search last. The first field is
// the key by which a caller can tell which filter a chip belongs to.
std::vector<CollectionFilterChip> collection_filter_chips(const std::vector<FilterControl>& controls,
                                                          std::string_view search) {
    std::vector<CollectionFilterChip> chips;
    for (const FilterControl& control : controls) {
        // Null and the text "all" both mean that the filter restricts nothing.
        if (control.value.is_null() || control.value == Value("all")) continue;
        chips.push_back({control.key, control.caption + "  \u00d7", "Remove " + control.caption});
    }
    // The search has no control of its own, so its chip uses the fixed key "search". Searching for
    // dragon gives the caption "Search: dragon" followed by the cross.
    if (!search.empty()) {
        const std::string caption = "Search: " + std::string(search);
        chips.push_back({"search", caption + "  \u00d7", "Remove " + caption});
    }
    return chips;
}

// Returns a short status and a longer explanation. Only the capture time decides whether the
// collection counts as synced; a region without a time still gives the "not synced" pair.
std::pair<std::string, std::string> collection_sync_model(const Value& region, const Value& captured) {
    const std::string time = plain(captured);
    if (time.empty()) return {"Collection not synced", "Sync from Hearthstone to read your collection."};
    return {plain(region) + " \u00b7 saved locally", "Collection snapshot: " + time};
}

}  // namespace lorvane::cards
