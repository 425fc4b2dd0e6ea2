/*
 * Turns the published statistics into models that are ready to display. build_published_meta_model
 * reads them once into archetypes, decks, status lines and two count indexes keyed by window, rank
 * and number. published_archetype_model joins one archetype with its decks and visuals into items
 * whose kind, archetype_i and deck_i tell published_stats_rows which index to read.
 * published_stats_model then sums those rows into summaries and passes the selected item's rows to
 * published_matchup_cells. Rows that are too short are skipped throughout, but an unreadable
 * number in an archetype or deck row throws.
 */
#include "features/catalog/published/published_meta_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "account/published/published_runtime_assembler.h"
#include "base/base64.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/mask_card_lists.h"
#include "publications/archetype_labels.h"
#include "publications/voting_payload.h"
#include "engine/catalog/dossier_texts.h"

namespace lorvane::catalog {

namespace {

constexpr std::string_view PUBMETA_DOT = " \u00b7 ";
constexpr std::string_view PUBMETA_DASH = "\u2014";
constexpr std::string_view PUBMETA_COLD = "cold";

// Lets callers loop over a value without testing its type first. The empty list is static because
// a reference to it is returned and must outlive the call.
const Value::Items& pubmeta_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

// Text as it is, null as empty, anything else in its text form.
std::string pubmeta_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// A whole number of an archetype or deck row, or the caller's ValueError.
std::int64_t pubmeta_number(const Value& value) {
    const std::optional<std::int64_t> number = read_int(value);
    // Nothing in build_published_meta_model catches this error, so one bad number in an archetype
    // or deck row ends the whole build. Count rows use read_int directly and are skipped instead.
    if (!number) {
        std::string message(INVALID_PUBLISHED_NUMBER);
        message.append(text_form(value));
        throw ValueError(message);
    }
    return *number;
}

// A whole number, never a flag or a fraction.
std::optional<std::int64_t> pubmeta_whole(const Value& value) {
    if (value.is_bool()) return std::nullopt;
    if (value.is_double()) {
        const double number = value.as_double();
        // 2.0 equals its floor and goes on to read_int, while 2.5 does not and is refused.
        // Infinity equals its own floor, so it needs the separate finite test.
        if (!std::isfinite(number) || std::floor(number) != number) return std::nullopt;
    }
    return read_int(value);
}

// The percentage with one decimal and no sign, which callers append: 2 wins in 3 games give
// "66.7". Zero games give "0.0" instead of a division by zero.
std::string pubmeta_percent(std::int64_t wins, std::int64_t games) {
    const double rate = games > 0 ? 100.0 * static_cast<double>(wins) / static_cast<double>(games) : 0.0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", rate);
    return buffer;
}

std::optional<std::int64_t> pubmeta_optional_int(const Value& value) {
    if (value.is_null()) return std::nullopt;
    return read_int(value);
}

// The registry's universe: "universe_id", else "card_universe_version".
Value pubmeta_registry_universe(const Value& registry) {
    const Value& id = registry["universe_id"];
    if (!is_empty_value(id)) return id;
    return registry["card_universe_version"];
}

// When both sides read as integers their values decide. If either does not, the text forms are
// compared, so two identical non-numeric ids still match.
bool pubmeta_same_number(const Value& a, const Value& b) {
    const std::optional<std::int64_t> left = read_int(a);
    const std::optional<std::int64_t> right = read_int(b);
    if (left && right) return *left == *right;
    return text_form(a) == text_form(b);
}

// The archetype rows padded to the reader's full width, so that the reader
// marks the names of short rows too.
Value pubmeta_reader_input(const Value& stats) {
    Value::Items rows;
    for (const Value& row : pubmeta_items(stats["archetypes"])) {
        if (!row.is_sequence() || row.size() < 5) continue;
        Value::Items padded = row.items();
        // The three steps must run in this order, as the flag in the seventh cell is derived from
        // the source in the sixth. A five-cell row gains "active", false and "", the same defaults
        // build_published_meta_model uses for missing cells.
        if (padded.size() < 6) padded.emplace_back("active");
        if (padded.size() < 7) padded.emplace_back(pubmeta_text(padded[5]) == PUBMETA_COLD);
        if (padded.size() < 8) padded.emplace_back("");
        rows.push_back(Value::list(std::move(padded)));
    }
    return Value::map({{"archetypes", Value::list(std::move(rows))},
                       {"automatic_archetypes", stats["automatic_archetypes"]}});
}

// Goes by the source text alone. The provisional flag is a separate cell of the row and can differ
// from it.
bool pubmeta_is_cold(const Value& entry) { return entry["source"] == Value(PUBMETA_COLD); }

// Trims blanks and middle dots from both ends.
std::string pubmeta_trim_dots(std::string_view text) {
    const auto strip_front = [&] {
        if (text.starts_with(' ')) {
            text.remove_prefix(1);
            return true;
        }
        if (text.starts_with("\u00b7")) {
            // The middle dot takes two bytes in UTF-8, so both have to go; removing one would
            // leave a broken character.
            text.remove_prefix(2);
            return true;
        }
        return false;
    };
    const auto strip_back = [&] {
        if (text.ends_with(' ')) {
            text.remove_suffix(1);
            return true;
        }
        if (text.ends_with("\u00b7")) {
            text.remove_suffix(2);
            return true;
        }
        return false;
    };
    while (strip_front()) {
    }
    while (strip_back()) {
    }
    text = trim(text);
    return std::string(text);
}

// Puts the extra entries after those of the base; a base that is not a map adds nothing. Repeated
// keys are not filtered here. For example, "mask" occurs in both a deck and its visual, and
// Value::map settles what is kept.
Value pubmeta_with(const Value& base, std::vector<Value::Entry> extra) {
    std::vector<Value::Entry> entries;
    if (base.is_map()) entries = base.as_map().entries();
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return Value::map(std::move(entries));
}

// Appends a block's grouped rows to the index under (window, rank, key).
void pubmeta_merge(CountIndex& index, const std::string& window, const std::string& rank,
                   std::map<std::int64_t, std::vector<CountRow>> grouped) {
    for (auto& [key, rows] : grouped) {
        // try_emplace leaves its arguments untouched when the key already exists, so rows still
        // holds its data for the append below. A plain emplace would not guarantee that.
        auto [found, fresh] = index.try_emplace(CountKey{window, rank, key}, std::move(rows));
        if (!fresh) found->second.insert(found->second.end(), rows.begin(), rows.end());
    }
}

}  // namespace

// A rank without an entry in RANK_LABELS is shown under its own key, so an unknown rank still gets
// a label.
std::string rank_label(std::string_view key) {
    for (const auto& [rank, label] : RANK_LABELS) {
        if (rank == key) return std::string(label);
    }
    return std::string(key);
}

// The sections run in order because the status line needs the archetype tallies and the deck count
// from the earlier ones. A section that is not a sequence, or not a map in the case of the counts,
// simply contributes nothing.
PublishedMetaModel build_published_meta_model(const Value& stats, const Value& registry) {
    PublishedMetaModel model;

    // 1. Name status through the runtime's archetype reader.
    std::map<std::int64_t, std::string> statuses;
    // The result is held in a named value because the loop below walks a list inside it; a
    // temporary could be destroyed before the loop ran.
    const Value read = account::PublishedRuntimeAssembler::stats_archetypes(pubmeta_reader_input(stats));
    for (const Value& row : read.items()) {
        // emplace keeps the first status if the reader returns an index twice.
        statuses.emplace(row["i"].as_int(), row["name_status"].as_string());
    }

    // 2. Archetypes.
    Value::Items archetypes;
    std::int64_t active = 0;
    std::int64_t cold = 0;
    for (const Value& row : pubmeta_items(stats["archetypes"])) {
        // The first five cells are required. This is the same test as in pubmeta_reader_input, so
        // the reader is given exactly the rows that are kept here.
        if (!row.is_sequence() || row.size() < 5) continue;
        const std::int64_t index = pubmeta_number(row.at(0));
        const std::string klass = pubmeta_text(row.at(1));
        const std::int64_t id = pubmeta_number(row.at(2));
        const std::int64_t population = pubmeta_number(row.at(4));
        std::string source = row.size() > 5 ? pubmeta_text(row.at(5)) : std::string("active");
        // A seventh cell decides alone, even against the source. Without it the source decides: a
        // six-cell row ending in "cold" is provisional, and a five-cell row is active and not
        // provisional.
        const bool provisional = row.size() > 6 ? !is_empty_value(row.at(6)) : source == PUBMETA_COLD;
        std::string captain = row.size() > 7 ? pubmeta_text(row.at(7)) : std::string();
        std::string name = publications::display_name(pubmeta_text(row.at(3)), klass, Value(id), source);
        if (name.empty()) name = "Archetype #" + std::to_string(id);
        // An index for which the reader gave no status counts as "named" below. The tally that
        // follows treats every source other than "cold" as active, so the two counts add up to the
        // number of rows kept.
        const auto status = statuses.find(index);
        (source == PUBMETA_COLD ? cold : active) += 1;
        // source is moved into this map, so the tally has to read it beforehand.
        archetypes.push_back(Value::map({
            {"i", index},
            {"class", klass},
            {"id", id},
            {"name", std::move(name)},
            {"population", population},
            {"name_status", status != statuses.end() ? status->second : std::string("named")},
            {"source", std::move(source)},
            {"provisional", provisional},
            {"captain", std::move(captain)},
        }));
    }
    model.archetypes = Value::list(std::move(archetypes));

    // 3. Decks, grouped by archetype.
    Value::Items decks;
    for (const Value& row : pubmeta_items(stats["decks"])) {
        if (!row.is_sequence() || row.size() < 4) continue;
        const std::int64_t index = pubmeta_number(row.at(0));
        const std::int64_t archetype = pubmeta_number(row.at(1));
        std::string mask = pubmeta_text(row.at(2));
        const std::int64_t population = pubmeta_number(row.at(3));
        Value entry = Value::map(
            {{"i", index}, {"archetype_i", archetype}, {"mask", std::move(mask)}, {"population", population}});
        // The group receives a copy first, because the next line moves the entry into the flat
        // list. That list keeps the published order, while the groups are sorted below.
        model.decks_by_archetype[archetype].push_back(entry);
        decks.push_back(std::move(entry));
    }
    for (auto& [archetype, group] : model.decks_by_archetype) {
        // Larger populations come first and ties go to the lower index: (i 3, 50), (i 1, 80), (i
        // 2, 50) become i 1, 2, 3. published_archetype_model numbers decks in the order it is
        // given them, so this order can show up in titles.
        std::stable_sort(group.begin(), group.end(), [](const Value& a, const Value& b) {
            const std::int64_t pa = a["population"].as_int();
            const std::int64_t pb = b["population"].as_int();
            if (pa != pb) return pa > pb;
            return a["i"].as_int() < b["i"].as_int();
        });
    }
    // Taken before the move on the next line empties the list; the status line needs it later.
    const std::size_t deck_rows = decks.size();
    model.decks = Value::list(std::move(decks));

    // 4. Counts.
    const Value& blocks = stats["stats"];
    if (blocks.is_map()) {
        // The counts are nested as window, then rank, then a block with archetype rows under "a"
        // and deck rows under "d". Window and rank become part of the index key unchanged.
        for (const auto& [window, ranks] : blocks.as_map()) {
            if (!ranks.is_map()) continue;
            for (const auto& [rank, block] : ranks.as_map()) {
                if (!block.is_map()) continue;
                const Value& deck_block = block["d"];
                // One non-empty deck block anywhere is enough. The flag is about rows being
                // published, not about how many of them pass the checks below.
                if (deck_block.is_sequence() && deck_block.size() > 0) model.has_deck_stats = true;

                // The whole block is collected before archetype_perspectives runs, since it works
                // on the block's totals and not on single rows.
                publications::MatchupTotals observations;
                for (const Value& row : pubmeta_items(block["a"])) {
                    if (!row.is_sequence() || row.size() < 4) continue;
                    const std::optional<std::int64_t> pilot = read_int(row.at(0));
                    const std::optional<std::int64_t> opponent = read_int(row.at(1));
                    const std::optional<std::int64_t> wins = read_int(row.at(2));
                    const std::optional<std::int64_t> losses = read_int(row.at(3));
                    // An unreadable cell costs only its own row here, unlike in the archetype and
                    // deck lists, where it throws.
                    if (!pilot || !opponent || !wins || !losses) continue;
                    // Both signs are tested besides the sum, because 5 wins and -2 losses add up
                    // to 3 and would pass the sum test alone. Rows without any games are dropped
                    // as well.
                    if (*wins < 0 || *losses < 0 || *wins + *losses <= 0) continue;
                    observations.add({*pilot, *opponent}, {*wins, *losses});
                }
                const publications::MatchupTotals perspectives = publications::archetype_perspectives(observations);
                // Rows are grouped per block first, so that each key of the
                // index is made once.
                std::map<std::int64_t, std::vector<CountRow>> by_pilot;
                for (const auto& [pair, counts] : perspectives.entries()) {
                    by_pilot[pair.pilot].push_back({pair.opponent, counts.wins, counts.losses});
                }
                pubmeta_merge(model.archetype_counts, window, rank, std::move(by_pilot));

                std::map<std::int64_t, std::vector<CountRow>> by_deck;
                // A deck row holds deck, opposing archetype, wins and losses. It is already told
                // from the deck's side, so it goes into the index without the perspective step
                // used for archetypes.
                for (const Value& row : pubmeta_items(deck_block)) {
                    if (!row.is_sequence() || row.size() < 4) continue;
                    const std::optional<std::int64_t> deck = read_int(row.at(0));
                    const std::optional<std::int64_t> opponent = read_int(row.at(1));
                    const std::optional<std::int64_t> wins = read_int(row.at(2));
                    const std::optional<std::int64_t> losses = read_int(row.at(3));
                    if (!deck || !opponent || !wins || !losses) continue;
                    by_deck[*deck].push_back({*opponent, *wins, *losses});
                }
                pubmeta_merge(model.deck_counts, window, rank, std::move(by_deck));
            }
        }
    }

    // 5. to 7. The status and artifact lines.
    const Value& universe = stats["universe_id"];
    const Value local = pubmeta_registry_universe(registry);
    std::string note;
    if (!is_empty_value(universe) && !is_empty_value(local) && pubmeta_same_number(universe, local)) {
        note = "card universe ready";
    } else {
        note = "card universe U";
        note.append(is_empty_value(universe) ? std::string("0") : pubmeta_text(universe));
        note.append(" required; local U");
        note.append(is_empty_value(local) ? std::string(PUBMETA_DASH) : pubmeta_text(local));
    }
    const auto version_text = [](const Value& value) {
        return is_empty_value(value) ? std::string(PUBMETA_DASH) : pubmeta_text(value);
    };
    const Value& rebinding = stats["cold_rebinding"];
    // Missing or unreadable counters are shown as 0 and do not stop the build.
    const std::int64_t rebound = read_int(rebinding["rebound_games"]).value_or(0);
    const std::int64_t residual = read_int(rebinding["residual_cold_games"]).value_or(0);

    std::string status = "R2 stats v";
    status.append(version_text(stats["version"]));
    status.append(PUBMETA_DOT).append("classifier v").append(version_text(stats["classifier_version"]));
    status.append(PUBMETA_DOT).append(std::to_string(active)).append(" active + ");
    status.append(std::to_string(cold)).append(" cold archetypes");
    status.append(PUBMETA_DOT).append(std::to_string(deck_rows)).append(" published decks");
    status.append(PUBMETA_DOT).append(thousands(rebound)).append(" cold games rebound");
    status.append(PUBMETA_DOT).append(note);
    model.status = std::move(status);

    std::string artifact = "v";
    artifact.append(version_text(stats["version"]));
    artifact.append(" \u00b7 U").append(is_empty_value(universe) ? std::string("0") : pubmeta_text(universe));
    artifact.append(" \u00b7 rebound ").append(thousands(rebound));
    artifact.append(" \u00b7 cold residual ").append(thousands(residual));
    model.artifact_meta = std::move(artifact);

    // 8. Windows and ranks.
    for (const Value& window : pubmeta_items(stats["windows"])) model.windows.push_back(pubmeta_text(window));
    for (const Value& rank : pubmeta_items(stats["ranks"])) {
        const std::string key = pubmeta_text(rank);
        // The label is for display. The raw key is kept beside it because the count indexes are
        // keyed by it, so a lookup with the label would find nothing.
        model.ranks.push_back({rank_label(key), key});
    }
    return model;
}

std::string published_archetype_caption(const Value& archetype) {
    const std::string id = pubmeta_text(archetype["id"]);
    if (pubmeta_is_cold(archetype)) return "Cold start #" + id + " \u00b7 provisional opponent target";
    std::string caption = "Archetype #" + id;
    caption.append(PUBMETA_DOT).append(thousands(read_int(archetype["population"]).value_or(0)));
    caption.append(" current games");
    return caption;
}

std::string published_deck_summary(std::int64_t wins, std::int64_t losses, std::optional<std::int64_t> population,
                                   bool leader) {
    std::vector<std::string> parts;
    if (population) parts.push_back(thousands(*population) + " current population");
    const std::int64_t games = wins + losses;
    if (games > 0) {
        std::string part = pubmeta_percent(wins, games);
        part.append("%").append(PUBMETA_DOT).append(thousands(games)).append(" games in selected view");
        parts.push_back(std::move(part));
    } else if (!leader) {
        parts.emplace_back("No matchup games in selected view");
    }
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text.append(PUBMETA_DOT);
        text.append(part);
    }
    return text;
}

// position matters only for decks, where it fills the badge and the fallback title; a leader
// ignores it. Wins and losses are read from the item itself, and unreadable ones count as 0.
DeckRowModel published_deck_row_model(const Value& item, std::int64_t position, bool leader) {
    DeckRowModel model;
    model.badge = leader ? std::string("LEADER") : "#" + std::to_string(position);
    const std::string title = pubmeta_text(item["title"]);
    if (!title.empty()) {
        model.title = title;
    } else {
        model.title = leader ? std::string("Classifier leader") : "Published deck #" + std::to_string(position);
    }
    // Copying depends on the deck code alone, so a deck whose code could not be made is still
    // listed but cannot be copied.
    model.can_copy = !is_empty_value(item["deck_code"]);
    model.summary = published_deck_summary(read_int(item["wins"]).value_or(0), read_int(item["losses"]).value_or(0),
                                           pubmeta_optional_int(item["population"]), leader);
    return model;
}

// A cold archetype carries its own mask in its captain cell. For any other, the classifier's list
// for its class is searched by id. The result is "" when the id is unreadable or not listed.
std::string published_leader_mask(const Value& archetype, const Value& classifier) {
    if (pubmeta_is_cold(archetype)) return pubmeta_text(archetype["captain"]);
    const std::optional<std::int64_t> id = read_int(archetype["id"]);
    if (!id) return {};
    const Value& block = classifier["classes"][pubmeta_text(archetype["class"])];
    for (const Value& row : pubmeta_items(block["archetypes"])) {
        if (!row.is_map()) continue;
        // pubmeta_whole keeps a flag or a fraction in the classifier from being taken for an
        // archetype id.
        const std::optional<std::int64_t> row_id = pubmeta_whole(row["id"]);
        if (!row_id || *row_id != *id) continue;
        return pubmeta_text(row["captain"]);
    }
    return {};
}

// Decodes the mask to cards and the cards to a deck code, and returns a map of the same shape
// whatever fails. An empty mask skips both steps, leaving an empty card list and a null code.
Value published_deck_visual(std::string_view mask, std::string_view card_class, const Value& registry,
                            const Value& metadata, const Value& heroes) {
    Value cards = Value::list({});
    Value code;
    if (!mask.empty()) {
        try {
            // The mask is published in base64, but cards_from_mask is given hex, so it is
            // converted first. Invalid input that throws here leaves cards at its initial empty
            // list.
            const std::string hex = hex_encode(base64_decode(mask));
            cards = cards::cards_from_mask(hex, registry, metadata, cards::MaskForm::Local);
            std::map<std::string, std::int64_t> hero_map;
            if (heroes.is_map()) {
                for (const auto& [klass, hero] : heroes.as_map()) {
                    // A hero without a readable number is left out of the map and does not spoil
                    // the others.
                    if (const std::optional<std::int64_t> dbf = read_int(hero)) hero_map.emplace(klass, *dbf);
                }
            }
            std::optional<std::string> made =
                cards::encode_deck_code(cards, hero_map, PUBLISHED_DECK_FORMAT,
                                        card_class.empty() ? std::nullopt : std::optional<std::string>(card_class));
            // Without a made code the value stays null, which published_deck_row_model turns into
            // can_copy = false and published_selection_meta into its "unavailable" text.
            if (made) code = Value(std::move(*made));
        } catch (...) {
            // What was made so far stays: no cards, or cards without a code.
        }
    }
    return Value::map({{"mask", mask}, {"cards", std::move(cards)}, {"deck_code", std::move(code)},
                       {"class", card_class}});
}

// Builds the leader item and one item per deck. Both kinds carry the title, population and index
// fields that published_deck_row_model and published_stats_rows read later, so renaming a key here
// means changing it there too.
PublishedArchetypeModel published_archetype_model(const Value& archetype, const std::vector<Value>& decks,
                                                  std::string_view leader_mask,
                                                  const std::map<std::string, Value>& visuals, bool has_deck_stats) {
    PublishedArchetypeModel model;
    const bool cold = pubmeta_is_cold(archetype);
    const std::string klass = pubmeta_text(archetype["class"]);
    const std::string id = pubmeta_text(archetype["id"]);
    const std::string population = thousands(read_int(archetype["population"]).value_or(0));
    model.title = pubmeta_text(archetype["name"]);

    std::string subtitle = engine::class_name(klass);
    // Cold is tested before the automatic status, so a cold archetype is never announced as "name
    // pending".
    if (cold) {
        subtitle.append(" \u00b7 Cold start #").append(id).append(" \u00b7 provisional fallback");
    } else if (archetype["name_status"] == Value("automatic")) {
        subtitle.append(" \u00b7 Automatically detected \u00b7 ").append(population);
        subtitle.append(" current games \u00b7 name pending");
    } else {
        subtitle.append(" \u00b7 Archetype #").append(id).append(PUBMETA_DOT).append(population);
        subtitle.append(" current games");
    }
    model.subtitle = std::move(subtitle);

    // A mask without a prepared visual gets an empty one with the same keys, so later code need
    // not tell the two cases apart.
    const auto visual_of = [&](std::string_view mask) {
        const auto found = visuals.find(std::string(mask));
        if (found != visuals.end()) return found->second;
        return Value::map({{"mask", mask}, {"cards", Value::list({})}, {"deck_code", Value()}, {"class", klass}});
    };

    // Both stay null unless one of the decks has the leader's mask; the first match wins. A null
    // population makes the summary leave the population out.
    Value population_of_leader;
    Value deck_of_leader;
    for (const Value& deck : decks) {
        if (deck["mask"] == Value(leader_mask)) {
            population_of_leader = deck["population"];
            deck_of_leader = deck["i"];
            break;
        }
    }
    model.leader = pubmeta_with(visual_of(leader_mask), {
                                                            {"title", cold ? "Cold start seed" : "Classifier leader"},
                                                            {"population", population_of_leader},
                                                            {"deck_i", deck_of_leader},
                                                            {"kind", "leader"},
                                                            {"archetype_i", archetype["i"]},
                                                            {"provisional", archetype["provisional"]},
                                                        });

    std::int64_t position = 0;
    for (const Value& deck : decks) {
        ++position;
        // pubmeta_with takes its entries by value, so they do not depend on the temporary visual
        // once the call has started.
        Value merged = pubmeta_with(deck, visual_of(pubmeta_text(deck["mask"])).as_map().entries());
        // deck_i repeats the deck's "i" under the name published_stats_rows looks up. Titles count
        // from 1, since position is raised before its first use.
        model.decks.push_back(pubmeta_with(merged, {{"title", "Published deck #" + std::to_string(position)},
                                                    {"kind", "deck"},
                                                    {"deck_i", deck["i"]}}));
    }

    model.leader_heading = cold ? "COLD START SEED" : "CLASSIFIER LEADER";
    model.member_heading = decks.empty() ? std::string() : std::string("CURRENT PUBLISHED DECKS");
    model.empty_cold_note =
        cold && decks.empty() ? std::string("No player decks observed for this cold archetype yet") : std::string();
    // The first deck is preselected only if there is one and deck counts were published; otherwise
    // its matchup table could have nothing to show.
    model.select_first_member = !decks.empty() && has_deck_stats;
    return model;
}

// A leader reads the archetype index by archetype_i; every other kind reads the deck index by
// deck_i. An empty item, a null number or an unknown key all give an empty list, so callers cannot
// tell these cases apart. window and rank are the raw keys, not their labels.
std::vector<CountRow> published_stats_rows(const CountIndex& archetype_counts, const CountIndex& deck_counts,
                                           const Value& item, std::string_view window, std::string_view rank) {
    if (!item.is_map() || item.size() == 0) return {};
    const auto lookup = [&](const CountIndex& index, const Value& key) -> std::vector<CountRow> {
        const std::optional<std::int64_t> number = pubmeta_optional_int(key);
        if (!number) return {};
        const auto found = index.find({std::string(window), std::string(rank), *number});
        return found != index.end() ? found->second : std::vector<CountRow>{};
    };
    if (item["kind"] == Value("leader")) return lookup(archetype_counts, item["archetype_i"]);
    return lookup(deck_counts, item["deck_i"]);
}

// selected supplies the matchup cells and the detail line, while shown supplies the summaries. An
// item can be in one role without the other.
PublishedStatsModel published_stats_model(const Value& archetypes, const CountIndex& archetype_counts,
                                          const CountIndex& deck_counts, const Value& selected,
                                          const std::vector<Value>& shown, std::string_view window,
                                          std::string_view rank, std::string_view detail_line) {
    PublishedStatsModel model;
    const std::vector<CountRow> rows = published_stats_rows(archetype_counts, deck_counts, selected, window, rank);
    for (const Value& item : shown) {
        const bool leader = item["kind"] == Value("leader");
        if (!leader && item["deck_i"].is_null()) {
            // The blank entry keeps summaries parallel to shown, so that position n in one still
            // belongs to position n in the other.
            model.summaries.emplace_back();
            continue;
        }
        std::int64_t wins = 0;
        std::int64_t losses = 0;
        for (const CountRow& row : published_stats_rows(archetype_counts, deck_counts, item, window, rank)) {
            wins += row.wins;
            losses += row.losses;
        }
        model.summaries.emplace_back(
            published_deck_summary(wins, losses, pubmeta_optional_int(item["population"]), leader));
    }
    model.matchups = published_matchup_cells(archetypes, rows);
    std::string detail(detail_line);
    if (rows.empty()) detail.append(NO_DECK_GAMES_NOTE);
    // Trimming comes after the note is appended, so that a separator left at either end, for
    // instance by an empty detail_line, is not displayed.
    model.detail_meta = pubmeta_trim_dots(detail);
    return model;
}

std::vector<MatchupCell> published_matchup_cells(const Value& archetypes, const std::vector<CountRow>& rows) {
    // The pointers lead into archetypes and are used only during this call. If an index occurs
    // twice, emplace keeps the first entry.
    std::map<std::int64_t, const Value*> by_index;
    for (const Value& entry : pubmeta_items(archetypes)) {
        if (const std::optional<std::int64_t> index = read_int(entry["i"])) by_index.emplace(*index, &entry);
    }
    std::vector<CountRow> sorted = rows;
    // Sorts a copy by games played, so 6-4 comes before 5-3. The stable sort keeps rows with equal
    // totals in their incoming order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CountRow& a, const CountRow& b) { return a.wins + a.losses > b.wins + b.losses; });
    std::vector<MatchupCell> cells;
    cells.reserve(sorted.size());
    for (const CountRow& row : sorted) {
        std::string name;
        const auto found = by_index.find(row.opponent);
        // An opponent missing from the archetype list still gets a cell under its number, so no
        // counted games disappear from the table.
        if (found == by_index.end()) {
            name = "Archetype #" + std::to_string(row.opponent);
        } else {
            name = pubmeta_text((*found->second)["name"]);
            if (pubmeta_is_cold(*found->second)) name.append("  [COLD]");
        }
        // A 6-4 row becomes "6", "4" and "60.0%".
        cells.push_back({std::move(name), thousands(row.wins), thousands(row.losses),
                         pubmeta_percent(row.wins, row.wins + row.losses) + "%"});
    }
    return cells;
}

std::pair<std::string, std::string> published_selection_meta(const Value& item, std::string_view window_text,
                                                             std::string_view rank_text) {
    std::string title = pubmeta_text(item["title"]);
    if (title.empty()) title = "Selected deck";
    std::string line(window_text.empty() ? PUBMETA_DASH : window_text);
    line.append(PUBMETA_DOT).append(rank_text.empty() ? PUBMETA_DASH : rank_text).append(PUBMETA_DOT);
    line.append(is_empty_value(item["deck_code"]) ? "deck code unavailable until matching card universe is synced"
                                                  : "copy ready");
    return {std::move(title), std::move(line)};
}

}  // namespace lorvane::catalog
