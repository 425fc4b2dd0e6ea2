// power-log events FILE: decodes every line of a Power.log and prints one
// compact JSON line {"lines":…,"games":…,"results":…,"fields":{…}}: the
// number of lines, of game creations, of results, and for each event field in
// field order the number of lines whose event has it different from its
// default.
#include <array>
#include <cstdint>
#include <iostream>
#include <string_view>

#include "base/json.h"
#include "capture/logs/power_log.h"
#include "tool/log_lines.h"
#include "tool/tool.h"

namespace {

using lorvane::capture::PowerLogEvent;

// One row of the output: the name to print and the test that decides whether a line counts for it.
// A plain function pointer is enough because the lambdas capture nothing.
struct Field {
    std::string_view name;
    bool (*differs)(const PowerLogEvent&);
};

// Uses the member's name both as printed text and in the comparison, so the two cannot drift
// apart. The value is compared with that of a freshly built event, and negating == means the
// member types need no other operator.
#define LORVANE_FIELD(name) \
    Field { #name, [](const PowerLogEvent& e) { return !(e.name == PowerLogEvent{}.name); } }

// The order here is the order of the output. Keep the size equal to the number of entries: one too
// many does not compile, but one too few leaves a last entry with a null `differs`, which the
// counting loop would call.
const std::array<Field, 29> FIELDS = {
    LORVANE_FIELD(time_text),       LORVANE_FIELD(created_game),     LORVANE_FIELD(running),
    LORVANE_FIELD(created_entity),  LORVANE_FIELD(created_card_id),  LORVANE_FIELD(changed_entity),
    LORVANE_FIELD(tag),             LORVANE_FIELD(player),           LORVANE_FIELD(game_type),
    LORVANE_FIELD(format_type),     LORVANE_FIELD(entity),           LORVANE_FIELD(reveal),
    LORVANE_FIELD(result),          LORVANE_FIELD(tag_target),       LORVANE_FIELD(player_entity),
    LORVANE_FIELD(hidden_entity),   LORVANE_FIELD(changed_card_id),  LORVANE_FIELD(game_entity),
    LORVANE_FIELD(ignored),         LORVANE_FIELD(updated_entity),   LORVANE_FIELD(block_start),
    LORVANE_FIELD(block_end),       LORVANE_FIELD(override_history), LORVANE_FIELD(shuffled_player),
    LORVANE_FIELD(choice),          LORVANE_FIELD(block_source),     LORVANE_FIELD(metadata),
    LORVANE_FIELD(subspell_source), LORVANE_FIELD(block_target),
};

#undef LORVANE_FIELD

int power_log_command(const lorvane::tool::Args& args) {
    if (args.size() != 2 || args[0] != "events") {
        std::cerr << "usage: lorvane-test-tool power-log events FILE\n";
        return 2;
    }
    const auto lines = lorvane::tool::read_log_lines(args[1]);
    std::int64_t games = 0;
    std::int64_t results = 0;
    // The braces set every counter to zero, and the size follows the table.
    std::array<std::int64_t, FIELDS.size()> counts{};
    for (const auto& line : lines) {
        const auto event = lorvane::capture::decode_power_line(line);
        games += event->created_game;
        // has_value() adds 0 or 1, so this counts lines that carry a result, whatever the result
        // is.
        results += event->result.has_value();
        // Fields are tested independently: a line whose event differs in both `tag` and `entity`
        // adds one to each, so the counts may sum to more than the number of lines.
        for (std::size_t i = 0; i < FIELDS.size(); ++i) counts[i] += FIELDS[i].differs(*event);
    }
    std::vector<lorvane::Value::Entry> fields;
    // Fields that never differed are listed too, with 0, which keeps the set of keys the same for
    // every log.
    for (std::size_t i = 0; i < FIELDS.size(); ++i) fields.emplace_back(std::string(FIELDS[i].name), counts[i]);
    const auto summary = lorvane::Value::map({
        {"lines", static_cast<std::int64_t>(lines.size())},
        {"games", games},
        {"results", results},
        {"fields", lorvane::Value::map(std::move(fields))},
    });
    std::cout << lorvane::write_json(summary, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("power-log", power_log_command);
