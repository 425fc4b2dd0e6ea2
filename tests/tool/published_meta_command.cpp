// published-meta STATS.json [--classifier FILE] [--registry FILE] [--window KEY --rank KEY]:
// what the publication inspector shows of a publication, as JSON: the status
// and artifact lines, windows and ranks, and per archetype its name, name
// status, caption, subtitle, the leader's and members' summaries, the detail
// line and the matchup cells of the item the page would select, for the given
// (else the first) window and rank.
#include <iostream>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "features/catalog/published/published_meta_model.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
namespace pubcat = lorvane::catalog;

constexpr const char* PUBLISHED_META_USAGE =
    "usage: published-meta STATS.json [--classifier FILE] [--registry FILE] [--window KEY --rank KEY]\n";

// Raises StateError for an unreadable file, so the command has no failure value to test after each
// read.
Value published_meta_read(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::StateError("Cannot read " + path);
    return lorvane::parse_json(file.bytes);
}

// Turns an absent summary into a default Value, which keeps its place in the output list and stays
// distinct from an empty text.
Value published_meta_optional(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

int published_meta_command(const lorvane::tool::Args& args) {
    if (args.empty()) {
        std::cerr << PUBLISHED_META_USAGE;
        return 2;
    }
    // Empty maps stand in for the two optional files, so the model functions are given a map even
    // when neither is named.
    Value classifier = Value::map({});
    Value registry = Value::map({});
    std::optional<std::string> window;
    std::optional<std::string> rank;
    // Arguments after the first are read as pairs of flag and value. A repeated flag overrides the
    // earlier one, and the classifier and registry are read as their flags are met, before the
    // publication itself.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::cerr << PUBLISHED_META_USAGE;
            return 2;
        }
        const std::string& flag = args[i];
        const std::string& value = args[i + 1];
        if (flag == "--classifier") {
            classifier = published_meta_read(value);
        } else if (flag == "--registry") {
            registry = published_meta_read(value);
        } else if (flag == "--window") {
            window = value;
        } else if (flag == "--rank") {
            rank = value;
        } else {
            std::cerr << PUBLISHED_META_USAGE;
            return 2;
        }
    }
    const Value stats = published_meta_read(args[0]);
    const pubcat::PublishedMetaModel model = pubcat::build_published_meta_model(stats, registry);
    // Only a missing window is filled in; a given one is used as it stands, without a look at the
    // model's list. If the model has no windows either, it stays unset and the calls below receive
    // an empty text.
    if (!window && !model.windows.empty()) window = model.windows.front();
    std::string rank_text;
    if (!rank && !model.ranks.empty()) rank = model.ranks.front().key;
    // The rank is needed in two forms: its key goes to the statistics and its label to the detail
    // line.
    if (rank) rank_text = pubcat::rank_label(*rank);

    Value::Items windows;
    for (const std::string& key : model.windows) windows.emplace_back(key);
    Value::Items ranks;
    for (const pubcat::RankLabel& item : model.ranks) ranks.push_back(Value::list({item.label, item.key}));

    Value::Items archetypes;
    for (const Value& entry : model.archetypes.items()) {
        // Gives the reference below something lasting to bind to when an archetype has no decks,
        // so neither case copies a vector.
        static const std::vector<Value> no_decks;
        const auto group = model.decks_by_archetype.find(entry["i"].as_int());
        const std::vector<Value>& decks = group != model.decks_by_archetype.end() ? group->second : no_decks;
        const std::string klass = entry["class"].as_string();
        const std::string leader_mask = pubcat::published_leader_mask(entry, classifier);
        std::map<std::string, Value> visuals;
        // The visuals are keyed by mask and the leader's goes in first, so a member with the
        // leader's mask shares that entry.
        visuals.emplace(leader_mask,
                        pubcat::published_deck_visual(leader_mask, klass, registry, Value::map({}), Value::map({})));
        for (const Value& deck : decks) {
            const std::string mask = deck["mask"].as_string();
            // Decks with the same mask share one visual, so it is built once for each archetype.
            if (!visuals.contains(mask)) {
                visuals.emplace(mask, pubcat::published_deck_visual(mask, klass, registry, Value::map({}),
                                                                    Value::map({})));
            }
        }
        const pubcat::PublishedArchetypeModel shown =
            pubcat::published_archetype_model(entry, decks, leader_mask, visuals, model.has_deck_stats);
        // The leader must stay at index 0 with the members after it in order, because the
        // summaries are read back below by that position.
        std::vector<Value> items{shown.leader};
        items.insert(items.end(), shown.decks.begin(), shown.decks.end());
        // Taking the front requires at least one deck, so select_first_member may be true only
        // when shown.decks is not empty. The reference points into `shown`, which lives to the end
        // of this round.
        const Value& selected = shown.select_first_member ? shown.decks.front() : shown.leader;
        // The call returns a pair: the second half, used here, becomes the detail line, and the
        // first half is what the output lists as "selected".
        const std::string line =
            pubcat::published_selection_meta(selected, window.value_or(""), rank_text).second;
        const pubcat::PublishedStatsModel stats_model =
            pubcat::published_stats_model(model.archetypes, model.archetype_counts, model.deck_counts, selected,
                                          items, window.value_or(""), rank.value_or(""), line);
        Value::Items members;
        // Starts at 1 because summary 0 is the leader's and is printed under its own key.
        for (std::size_t i = 1; i < stats_model.summaries.size(); ++i) {
            members.push_back(published_meta_optional(stats_model.summaries[i]));
        }
        Value::Items cells;
        for (const pubcat::MatchupCell& cell : stats_model.matchups) {
            cells.push_back(Value::list({cell[0], cell[1], cell[2], cell[3]}));
        }
        archetypes.push_back(Value::map({
            {"name", entry["name"]},
            {"name_status", entry["name_status"]},
            {"caption", pubcat::published_archetype_caption(entry)},
            {"subtitle", shown.subtitle},
            {"leader", published_meta_optional(stats_model.summaries.front())},
            {"members", Value::list(std::move(members))},
            {"selected", pubcat::published_selection_meta(selected, "", "").first},
            {"detail", stats_model.detail_meta},
            {"matchups", Value::list(std::move(cells))},
        }));
    }
    const Value answer = Value::map({
        {"status", model.status},
        {"artifact", model.artifact_meta},
        {"windows", Value::list(std::move(windows))},
        {"ranks", Value::list(std::move(ranks))},
        {"archetypes", Value::list(std::move(archetypes))},
    });
    // The answer is written once everything is built, so a call that throws earlier prints no
    // partial JSON.
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("published-meta", published_meta_command);
