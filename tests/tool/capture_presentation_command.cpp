// capture presentation FILE --cards CARDS [--player NAME] [--folder NAME]
//   [--prefs JSON] [--today YYYY-MM-DD] [--policy FILE]: FILE's lines fed one
// by one to a fresh coordinator (local player NAME, the session folder NAME,
// else the file's parent folder; patch "Unknown"), the overlay snapshot read
// after each line. For each game, in order, the presentation of its last
// snapshot built with the card list CARDS (a JSON list of card records, or a
// map with "cards") as the metadata map, the preferences JSON (an object of
// texts) and no manual exclusions; one compact JSON line per game:
// {"game":G,"key":…,"format":…,"local_player":P,"deck_count":…,
//  "hand_count":…,"counter_tags":[[player,tag,value],…],
//  "own_sections":[{"key":…,"title":…,"rows":[[card,count,status],…]},…],
//  "insights":[{…insight fields…,"visible":B},…],"secrets":[…]}
// with every insight of the snapshot and whether the preferences show it.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "capture/live/tracker_insights.h"
#include "capture/live/tracker_presentation.h"
#include "capture/session/capture_coordinator.h"
#include "capture/session/hearthstone_reader.h"
#include "tool/capture_commands.h"
#include "tool/log_lines.h"

namespace {

using lorvane::Value;
namespace capture = lorvane::capture;

// Replays a log through a capture coordinator and prints what the tracker would present at the end
// of each game. The options are parsed first, then the card list becomes a map by card id, then
// the log lines go in one at a time. The command keeps only the latest overlay snapshot; when its
// key changes, or the lines run out, that snapshot is built into a presentation and written as
// JSON. The small *_value functions turn one tracker record each into a JSON value.
constexpr const char* USAGE =
    "presentation FILE --cards CARDS [--player NAME] [--folder NAME] [--prefs JSON] [--today YYYY-MM-DD] "
    "[--policy FILE]";

struct Options {
    std::filesystem::path file;
    std::filesystem::path cards;
    std::string player;
    std::optional<std::string> folder;
    capture::InsightPreferences preferences;
    std::string today;
    std::optional<std::filesystem::path> policy;
};

std::optional<Options> parse(const lorvane::tool::Args& args) {
    if (args.empty() || args[0].starts_with("--")) return std::nullopt;
    Options options;
    options.file = args[0];
    bool has_cards = false;
    // Every option here takes a value, so the loop steps over pairs: with FILE --cards c.json it
    // reads i = 1 and stops at 3. A name without a value after it is a usage error. A repeated
    // option overwrites the earlier one, except that --prefs adds its keys to those already read.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--cards") {
            options.cards = value;
            has_cards = true;
        } else if (name == "--player") {
            options.player = value;
        } else if (name == "--folder") {
            options.folder = value;
        } else if (name == "--today") {
            options.today = value;
        } else if (name == "--policy") {
            options.policy = value;
        } else if (name == "--prefs") {
            Value prefs;
            // Broken JSON is caught here so that it ends as a bad argument with exit code 2; an
            // escaping Error would count as a file error with exit code 1.
            try {
                prefs = lorvane::parse_json(value);
            } catch (const lorvane::Error&) {
                return std::nullopt;
            }
            if (!prefs.is_map()) return std::nullopt;
            for (const auto& [key, preference] : prefs.as_map()) {
                // Preferences are texts only: a number or true as a value rejects the whole
                // command line, not just that key.
                if (!preference.is_string()) return std::nullopt;
                options.preferences[key] = preference.as_string();
            }
        } else {
            return std::nullopt;
        }
    }
    // --cards is required although it is written like an option. The flag notes that it was given,
    // whatever its value.
    if (!has_cards) return std::nullopt;
    return options;
}

// Card id to card record.
Value metadata_of(const std::filesystem::path& path) {
    // A read failure becomes an Error with the system's message for the error code; it escapes the
    // command and so gives exit code 1.
    const auto content = lorvane::read_whole_file(path);
    if (!content.ok()) {
        throw lorvane::Error("Cannot read " + path.string() + ": " + std::generic_category().message(content.error));
    }
    const Value list = lorvane::parse_json(content.bytes);
    const Value& cards = list.is_map() ? list["cards"] : list;
    std::vector<Value::Entry> entries;
    // A value that is not a sequence gives an empty map, not an error. Records without a text id
    // are left out, since the map is keyed by it.
    if (cards.is_sequence()) {
        for (const Value& card : cards.items()) {
            const Value* id = card.find("id");
            if (id != nullptr && id->is_string()) entries.emplace_back(id->as_string(), card);
        }
    }
    return Value::map(std::move(entries));
}

Value texts(const std::vector<std::string>& items) {
    Value::Items out;
    for (const auto& item : items) out.emplace_back(item);
    return Value::list(std::move(out));
}

Value section_value(const capture::CardSection& section) {
    Value::Items rows;
    for (const auto& row : section.rows) rows.push_back(Value::list({row.card_id, row.count, row.status}));
    return Value::map({{"key", section.key}, {"title", section.title}, {"rows", Value::list(std::move(rows))}});
}

// The caller works out visible from the preferences, so that a hidden insight is still printed,
// marked false.
Value insight_value(const capture::TrackerInsight& insight, bool visible) {
    return Value::map({{"key", insight.key},
                       {"player", insight.player},
                       {"title", insight.title},
                       {"value", insight.value},
                       {"detail", insight.detail},
                       {"cards", texts(insight.cards)},
                       {"relevant", insight.relevant},
                       {"visible", visible}});
}

Value secret_value(const capture::SecretCandidates& secret) {
    return Value::map({{"entity_id", secret.entity_id},
                       {"player", secret.player},
                       {"cards", texts(secret.cards)},
                       {"excluded", texts(secret.excluded)},
                       {"note", secret.note}});
}

int capture_presentation_command(const lorvane::tool::Args& args) {
    const auto options = parse(args);
    if (!options) return lorvane::tool::capture_usage(USAGE);
    const Value metadata = metadata_of(options->cards);
    const auto lines = lorvane::tool::read_log_lines(options->file);

    capture::LogCaptureCoordinator coordinator(capture::CaptureCallbacks{[](const auto&) {}}, std::nullopt,
                                               options->player);
    // The path is made absolute before its parent is taken: a bare file name such as Power.log has
    // an empty parent path, while its absolute form names the current directory. The text of
    // --folder is used as it stands.
    coordinator.set_session_folder(options->folder ? std::filesystem::path(*options->folder)
                                                   : std::filesystem::absolute(options->file).parent_path());
    // One builder serves all games of the file. Without --today it is given an empty text.
    capture::TrackerPresentationBuilder builder(options->today, options->policy);
    const capture::ManualExclusions manual;

    std::int64_t game = 0;
    // The newest snapshot that carried a key. Holding it by shared pointer keeps it readable after
    // the coordinator has taken the line that starts the next game.
    std::shared_ptr<const capture::OverlaySnapshot> last;
    // Prints the game held in last and clears it. With nothing held it does nothing, so the call
    // after the loop is harmless for a log without games.
    const auto finish = [&] {
        if (!last) return;
        const capture::OverlaySnapshot& s = *last;
        const auto presentation = builder.build(last, metadata, options->preferences, manual);
        Value::Items counters;
        for (const auto& counter : s.counter_tags) counters.push_back(Value::list({counter.player, counter.tag, counter.value}));
        Value::Items sections;
        for (const auto& section : presentation->own_sections) sections.push_back(section_value(section));
        Value::Items insights;
        // The insights are built again from the snapshot instead of being taken from the
        // presentation, because the output lists each of them together with the preferences'
        // verdict. The sections, the secrets and the two counts come from the presentation.
        for (const auto& insight : capture::build_tracker_insights(s, metadata)) {
            insights.push_back(insight_value(insight, capture::insight_visible(insight, options->preferences, s.local_player)));
        }
        Value::Items secrets;
        for (const auto& secret : presentation->secrets) secrets.push_back(secret_value(secret));
        std::cout << lorvane::write_json(Value::map({{"game", game},
                                                     {"key", s.key},
                                                     {"format", s.format},
                                                     {"local_player", s.local_player},
                                                     {"deck_count", presentation->deck_count},
                                                     {"hand_count", presentation->hand_count},
                                                     {"counter_tags", Value::list(std::move(counters))},
                                                     {"own_sections", Value::list(std::move(sections))},
                                                     {"insights", Value::list(std::move(insights))},
                                                     {"secrets", Value::list(std::move(secrets))}}),
                                         lorvane::JsonFormat::compact())
                  << '\n';
        ++game;
        // This must stay last: s refers to the snapshot that last owns, and the reset may destroy
        // it.
        last.reset();
    };
    for (const auto& line : lines) {
        coordinator.handle_power_line(line);
        auto overlay = capture::capture_status(coordinator)->overlay;
        // Lines that leave no snapshot, or one without a key, do not touch last, so the game seen
        // before them keeps its final state.
        if (!overlay || overlay->key.empty()) continue;
        // The old game is printed before last is replaced. With the keys A, A, B the second A
        // snapshot is printed as game 0 when B appears, and B is printed as game 1 after the loop.
        if (last && overlay->key != last->key) finish();
        last = std::move(overlay);
    }
    // No later key follows the final game, so it is printed here.
    finish();
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("presentation", capture_presentation_command);
