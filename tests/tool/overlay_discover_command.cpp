// overlay discover-rules TEXT: the compiled Discover rules of a card text, a
//   list of objects with the rule fields in order.
// overlay discover-pool --cards CARDS --card ID [--snapshot FILE | --log FILE [--game N]
//   [--line L] [--player NAME]] [--opponent] [--policy FILE] [--today YYYY-MM-DD]: null, or
//   {"rows":[[id,count],…],"complete":B,"note":…}; without a log no snapshot.
// overlay related-pool (same options): {"title":…,"cards":[[id,n],…],"note":…,
//   "complete":B,"offer_probabilities":[[id,p],…],"choice_cards":[…]}.
// overlay discover-replay LOG --cards CARDS [--player NAME] [--policy FILE]
//   [--today …]: one
//   line per change of the local player's open choice:
//   {"game":G,"source":id,"rules":n,"rows":[names],"complete":B,"note":…,
//    "offered":[ids],"offered_in_pool":[B,…]} (offers compared by name).
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "capture/live/card_fields.h"
#include "features/overlay/discover_pools.h"
#include "features/overlay/discover_rules.h"
#include "features/overlay/related_cards.h"
#include "tool/overlay_commands.h"
#include "tool/overlay_snapshot_json.h"

namespace {

using lorvane::Value;
namespace overlay = lorvane::overlay;
namespace capture = lorvane::capture;
using lorvane::tool::OverlayOptions;

Value texts(const std::vector<std::string>& items) {
    Value::Items out;
    for (const auto& item : items) out.emplace_back(item);
    return Value::list(std::move(out));
}

// Turns one compiled rule into a map for printing, with the list fields as JSON lists and the
// remaining ones as single values.
Value rule_value(const overlay::Rule& rule) {
    Value::Items costs;
    for (const auto cost : rule.costs) costs.emplace_back(cost);
    // A missing bound becomes an empty value instead of a number, so that "no minimum" stays
    // distinct from a minimum of 0.
    const auto bound = [](const std::optional<std::int64_t>& b) { return b ? Value(*b) : Value(); };
    return Value::map({{"types", texts(rule.types)},
                       {"tribes", texts(rule.tribes)},
                       {"schools", texts(rule.schools)},
                       {"keywords", texts(rule.keywords)},
                       {"classes", texts(rule.classes)},
                       {"scope", rule.scope},
                       {"source", rule.source},
                       {"opponent", rule.opponent},
                       {"minimum", bound(rule.minimum)},
                       {"maximum", bound(rule.maximum)},
                       {"costs", Value::list(std::move(costs))},
                       {"rarity", rule.rarity},
                       {"period", rule.period},
                       {"odd_attack", rule.odd_attack},
                       {"dual_class", rule.dual_class},
                       {"not_starting", rule.not_starting},
                       {"pending", rule.pending},
                       {"runes", texts(rule.runes)},
                       {"unplayed_school", rule.unplayed_school},
                       {"unplayed_tribe", rule.unplayed_tribe},
                       {"exclude_source", rule.exclude_source}});
}

// The compact format and the newline put each result on a line of its own, which is what lets
// discover-replay print a stream of records that can be read line by line.
void discover_print(const Value& value) { std::cout << lorvane::write_json(value, lorvane::JsonFormat::compact()) << '\n'; }

// The card text has to arrive as one argument. Unquoted text is split by the shell into several
// and ends in the usage line.
int discover_rules(const lorvane::tool::Args& args) {
    if (args.size() != 1) return lorvane::tool::overlay_usage("discover-rules TEXT");
    Value::Items rules;
    for (const auto& rule : *overlay::compile_rules(args[0])) rules.push_back(rule_value(rule));
    discover_print(Value::list(std::move(rules)));
    return 0;
}

std::optional<Value> policy_of(const OverlayOptions& options) {
    if (!options.has("--policy")) return std::nullopt;
    return overlay::load_generation_policy(std::filesystem::path(options.get("--policy")));
}

// Without --today the function is empty, not one that returns an empty string. Otherwise the
// lambda holds its own copy of the date, so it does not depend on how long the options live. The
// text is passed on without being checked as a date.
std::function<std::string()> today_of(const OverlayOptions& options) {
    if (!options.has("--today")) return {};
    return [today = options.get("--today")] { return today; };
}

// The snapshot of game N (default 0) after line L (default: the last line).
std::shared_ptr<const capture::OverlaySnapshot> snapshot_of(const OverlayOptions& options) {
    // A snapshot file wins over a log: when both are given, the log is not replayed and --game,
    // --line and --player have no effect.
    if (options.has("--snapshot")) {
        return std::make_shared<const capture::OverlaySnapshot>(
            lorvane::tool::overlay_snapshot_from_json(lorvane::tool::overlay_json_file(options.get("--snapshot"))));
    }
    if (!options.has("--log")) return nullptr;
    // pool_options has already turned away values that read_int cannot read, so the conversions
    // here work on checked text.
    const std::int64_t game = options.has("--game") ? std::stoll(options.get("--game")) : 0;
    const std::int64_t last_line = options.has("--line") ? std::stoll(options.get("--line")) : INT64_MAX;
    std::shared_ptr<const capture::OverlaySnapshot> found;
    lorvane::tool::replay_overlay_snapshots(options.get("--log"), options.get("--player"), [&](std::int64_t g, std::int64_t line, const auto& s) {
        if (g == game && line <= last_line) found = s;
    });
    return found;
}

constexpr const char* POOL_USAGE =
    " --cards CARDS --card ID [--snapshot FILE | --log FILE [--game N] [--line L] [--player NAME]] [--opponent] [--policy FILE] [--today YYYY-MM-DD]";

// Shared by discover-pool and related-pool, so both accept the same options. It answers nothing,
// which the callers turn into the usage line, for an unknown option, a stray positional argument,
// a missing --cards or --card, or a --game or --line that is not an integer.
std::optional<OverlayOptions> pool_options(const lorvane::tool::Args& args) {
    auto options = lorvane::tool::parse_overlay_options(args, {"--cards", "--card", "--snapshot", "--log", "--game", "--line", "--player", "--policy", "--today"},
                                                        {"--opponent"});
    if (!options || !options->positional.empty() || !options->has("--cards") || !options->has("--card")) return std::nullopt;
    for (const char* number : {"--game", "--line"}) {
        if (options->has(number) && !lorvane::read_int(Value(options->get(number)))) return std::nullopt;
    }
    return options;
}

int discover_pool(const lorvane::tool::Args& args) {
    const auto options = pool_options(args);
    if (!options) return lorvane::tool::overlay_usage(std::string("discover-pool") + POOL_USAGE);
    const overlay::DiscoverPools pools(lorvane::tool::overlay_card_map(options->get("--cards")), policy_of(*options),
                                       today_of(*options));
    const auto snapshot = snapshot_of(*options);
    // The snapshot pointer is null when neither --snapshot nor --log was given, or when no line of
    // the log matched. The last argument is true for the local player's view, and --opponent turns
    // it to false.
    const auto result = pools.resolve(options->get("--card"), snapshot.get(), !options->has("--opponent"));
    // Having no pool for the card is an ordinary answer, printed as null with exit code 0. Only
    // bad arguments give 2.
    if (!result) {
        discover_print(Value());
        return 0;
    }
    Value::Items rows;
    // Rows are written as [id, count] pairs in a list, which keeps the order resolve gave them.
    for (const auto& [id, count] : result->rows) rows.push_back(Value::list({id, count}));
    discover_print(Value::map({{"rows", Value::list(std::move(rows))}, {"complete", result->complete}, {"note", result->note}}));
    return 0;
}

// Takes the same path as discover_pool but asks CardRelations, whose pool comes back as a plain
// object, so this prints a map every time and has no null case.
int related_pool(const lorvane::tool::Args& args) {
    const auto options = pool_options(args);
    if (!options) return lorvane::tool::overlay_usage(std::string("related-pool") + POOL_USAGE);
    const overlay::CardRelations relations(lorvane::tool::overlay_card_map(options->get("--cards")), policy_of(*options),
                                           today_of(*options));
    const auto snapshot = snapshot_of(*options);
    const overlay::RelatedPool pool = relations.pool(options->get("--card"), snapshot.get(), !options->has("--opponent"));
    Value::Items cards;
    for (const auto& [id, n] : pool.cards) cards.push_back(Value::list({id, n}));
    Value::Items odds;
    for (const auto& [id, p] : pool.offer_probabilities) odds.push_back(Value::list({id, p}));
    discover_print(Value::map({{"title", pool.title},
                      {"cards", Value::list(std::move(cards))},
                      {"note", pool.note},
                      {"complete", pool.complete},
                      {"offer_probabilities", Value::list(std::move(odds))},
                      {"choice_cards", texts(pool.choice_cards)}}));
    return 0;
}

// Replays the whole log once and resolves a pool each time the open choice changes. The card map
// is kept in a variable of its own because the callback also needs it for card texts and names,
// besides the copy of it given to the pools.
int discover_replay(const lorvane::tool::Args& args) {
    const auto options = lorvane::tool::parse_overlay_options(args, {"--cards", "--player", "--policy", "--today"}, {});
    if (!options || options->positional.size() != 1 || !options->has("--cards")) {
        return lorvane::tool::overlay_usage("discover-replay LOG --cards CARDS [--player NAME] [--policy FILE] [--today YYYY-MM-DD]");
    }
    const Value metadata = lorvane::tool::overlay_card_map(options->get("--cards"));
    const overlay::DiscoverPools pools(metadata, policy_of(*options), today_of(*options));
    std::optional<capture::ChoicePool> last;
    std::int64_t last_game = -1;
    lorvane::tool::replay_overlay_snapshots(options->positional[0], options->get("--player"), [&](std::int64_t game, std::int64_t, const auto& s) {
        // Forgetting the last choice at a new game makes the first choice of that game count as a
        // change even if it equals the one that ended the previous game.
        if (game != last_game) {
            last.reset();
            last_game = game;
        }
        if (s->choice_pools == last) return;
        // The new state is stored before the test below, so a closed choice is remembered too. The
        // states A, A, none, A therefore print two lines: one for the first A and one for the A
        // that reopens after the gap.
        last = s->choice_pools;
        if (!last || last->source_card_id.empty()) return;
        // Resolving against the snapshot of this very line gives the pool as it stood when the
        // choice changed, not as it stands at the end of the log.
        const auto result = pools.resolve(last->source_card_id, s.get(), true);
        const auto rules = overlay::compile_rules(capture::card_fields::text(metadata, last->source_card_id, "text"));
        std::vector<std::string> names;
        std::set<std::string> name_set;
        // Without a result both name collections stay empty, so "rows" is an empty list, every
        // entry of "offered_in_pool" is false, and "complete" and "note" are null. The rule count
        // is still printed, since it comes from the card text alone.
        if (result) {
            for (const auto& [id, count] : result->rows) {
                names.emplace_back(capture::card_fields::name_or_id(metadata, id));
                name_set.insert(names.back());
            }
        }
        Value::Items in_pool;
        // One flag is added per offered card in the same order, so "offered" and "offered_in_pool"
        // line up by index. An offer whose id differs from that of a pool row still counts as
        // found when both ids lead to the same name.
        for (const auto& offered : last->option_card_ids) {
            in_pool.emplace_back(name_set.contains(std::string(capture::card_fields::name_or_id(metadata, offered))));
        }
        discover_print(Value::map({{"game", game},
                          {"source", last->source_card_id},
                          {"rules", static_cast<std::int64_t>(rules->size())},
                          {"rows", texts(names)},
                          {"complete", result ? Value(result->complete) : Value()},
                          {"note", result ? Value(result->note) : Value()},
                          {"offered", texts(last->option_card_ids)},
                          {"offered_in_pool", Value::list(std::move(in_pool))}}));
    });
    return 0;
}

}  // namespace

// Each of these lines defines a static bool whose initialiser registers the command before main.
// The variable's name is built from the line number, so two registrations must not share a line.
LORVANE_OVERLAY_SUBCOMMAND("discover-rules", discover_rules);
LORVANE_OVERLAY_SUBCOMMAND("discover-pool", discover_pool);
LORVANE_OVERLAY_SUBCOMMAND("related-pool", related_pool);
LORVANE_OVERLAY_SUBCOMMAND("discover-replay", discover_replay);
