/*
 * Gives the capture tests their input files, a second opinion on line splitting and readable
 * failure text. The real logs are loaded once and kept for the whole run, each with views of its
 * lines into its own bytes. A python3 child process splits files independently, and its JSON rows
 * are turned back into structs in the order of the files asked for. Events are printed by a small
 * field writer that leaves out whatever is unset, and the GoogleTest printers at the end pass that
 * text on.
 */
#include "capture/logs/log_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture::test {

// The views point into the caller's buffer, which must outlive them. "a\r\nb" gives "a" and "b",
// "\n" gives one empty line, and empty input gives no lines.
std::vector<std::string_view> split_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // A last piece without a line feed is kept as it is, so "x\r" keeps its CR.
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        std::size_t stop = end;
        // The check against start matters for a file that begins with a line feed, where stop - 1
        // would wrap around. One CR is dropped at most: "a\r\r\n" gives "a\r".
        if (stop > start && bytes[stop - 1] == '\r') --stop;
        lines.push_back(bytes.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// The function-local static is filled on the first call, and later calls return the same vector.
// The references and views handed out therefore stay valid between tests.
const std::vector<LogFile>& real_power_logs() {
    static const std::vector<LogFile> files = [] {
        std::vector<LogFile> found;
        const auto folder = lorvane::test::shared_fixture("power-logs");
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".power.log")) continue;
            found.push_back({name, lorvane::test::read_file(entry.path()), {}});
        }
        // Directory iteration has no defined order, so sorting makes the order of the logs the
        // same on each run.
        std::sort(found.begin(), found.end(), [](const LogFile& a, const LogFile& b) { return a.name < b.name; });
        // Splitting has to come after the last push_back and the sort. Both can move a LogFile,
        // and a short string keeps its characters inside the object, so views taken earlier could
        // dangle. Returning the vector does not move its elements.
        for (auto& file : found) file.lines = split_lines(file.bytes);
        return found;
    }();
    return files;
}

// The temporary stream is flushed and closed when the statement ends, so a read that follows sees
// the new bytes. Truncating keeps the same file, unlike a rename over it.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void append_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Under -c the script's own arguments start at sys.argv[1], here the mode, then the files. Without
// a line feed rfind gives -1, so the cut leaves no data. json.dumps escapes line breaks inside
// strings, which keeps each file's answer on one output line.
constexpr const char* PYTHON_SPLIT = R"(
import hashlib, json, sys
whole = sys.argv[1] == "whole"
for name in sys.argv[2:]:
    data = open(name, "rb").read()
    if not whole:
        data = data[:data.rfind(b"\n") + 1]
    lines = data.decode("utf-8", "replace").splitlines()
    digest = hashlib.sha256("".join(x + "\n" for x in lines).encode()).hexdigest()
    print(json.dumps({"lines": lines, "complete": len(data), "sha256": digest}))
)";

}  // namespace

// The results stand in the order of the files, so a caller can index both with the same number. A
// failing child process throws with its error output.
std::vector<PythonSplit> python_split(const std::vector<std::filesystem::path>& files, bool whole) {
    std::vector<std::string> argv = {"/usr/bin/env", "python3", "-c", PYTHON_SPLIT, whole ? "whole" : "complete"};
    for (const auto& file : files) argv.push_back(file.string());
    const auto run = lorvane::test::run_process(argv);
    if (run.exit_code != 0) throw std::runtime_error("python3 failed: " + run.err);
    std::vector<PythonSplit> splits;
    std::size_t start = 0;
    while (start < run.out.size()) {
        const std::size_t end = run.out.find('\n', start);
        const auto row = lorvane::parse_json(std::string_view(run.out).substr(start, end - start));
        PythonSplit split;
        for (const auto& line : row["lines"].items()) split.lines.push_back(line.as_string());
        split.complete_bytes = row["complete"].as_int();
        split.sha256 = row["sha256"].as_string();
        splits.push_back(std::move(split));
        start = end + 1;
    }
    // A short answer would make callers index past the end, so the counts must agree.
    if (splits.size() != files.size()) throw std::runtime_error("python3 answered " + std::to_string(splits.size()) + " files");
    return splits;
}

namespace {

// Bytes outside printable ASCII are written as hex, so broken UTF-8 shows byte by byte: c3 a9
// prints as \xc3\xa9. The loop variable is unsigned because a negative char would give a negative
// index into digits. The stream is returned so that callers can go on writing after the closing
// quote.
std::ostream& quoted(std::ostream& out, std::string_view text) {
    out << '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c < 0x20 || c >= 0x7f) {
            static const char* digits = "0123456789abcdef";
            out << "\\x" << digits[c >> 4] << digits[c & 15];
        } else {
            out << c;
        }
    }
    return out << '"';
}

// Writes the separators between fields: nothing before the first, ", " before each later one. It
// refers to the caller's stream, so writing to either goes to the same text.
struct Fields {
    std::ostream& out;
    bool first = true;
    std::ostream& field(const char* name) {
        out << (first ? "" : ", ") << name << '=';
        first = false;
        return out;
    }
};

}  // namespace

// Unset fields are left out, so a default event prints as {} and a tag alone prints as
// {tag=("ZONE", "PLAY")}. A new event field has to be added here by hand to show up in failure
// messages.
std::string describe(const PowerLogEvent& e) {
    std::ostringstream out;
    Fields f{out};
    out << '{';
    if (!e.time_text.empty()) quoted(f.field("time_text"), e.time_text);
    if (e.created_game) f.field("created_game") << "true";
    if (e.running) f.field("running") << "true";
    // This tests whether an id is present, so a present id of 0 is still printed. The fields
    // compared with 0 further down treat 0 as unset.
    if (e.created_entity) f.field("created_entity") << *e.created_entity;
    if (!e.created_card_id.empty()) quoted(f.field("created_card_id"), e.created_card_id);
    if (e.changed_entity) f.field("changed_entity") << *e.changed_entity;
    if (e.tag) {
        quoted(f.field("tag") << '(', e.tag->name);
        quoted(out << ", ", e.tag->value);
        out << ')';
    }
    if (e.player) quoted(f.field("player") << '(' << e.player->id << ", ", e.player->name) << ')';
    if (!e.game_type.empty()) quoted(f.field("game_type"), e.game_type);
    if (!e.format_type.empty()) quoted(f.field("format_type"), e.format_type);
    if (e.entity) {
        f.field("entity") << '{' << e.entity->identity << ", " << e.entity->player << ", ";
        quoted(out, e.entity->name);
        quoted(out << ", ", e.entity->card_id);
        quoted(out << ", ", e.entity->zone);
        out << '}';
    }
    if (e.reveal) quoted(f.field("reveal") << '{' << e.reveal->identity << ", " << e.reveal->player << ", ", e.reveal->card_id) << '}';
    if (e.result) {
        quoted(f.field("result") << '(', e.result->entity);
        quoted(out << ", ", e.result->value) << ')';
    }
    if (!e.tag_target.empty()) quoted(f.field("tag_target"), e.tag_target);
    if (e.player_entity) f.field("player_entity") << '(' << e.player_entity->entity_id << ", " << e.player_entity->player_id << ')';
    if (e.hidden_entity) f.field("hidden_entity") << *e.hidden_entity;
    if (!e.changed_card_id.empty()) quoted(f.field("changed_card_id"), e.changed_card_id);
    if (e.game_entity) f.field("game_entity") << *e.game_entity;
    if (e.ignored) f.field("ignored") << "true";
    if (e.updated_entity) f.field("updated_entity") << *e.updated_entity;
    if (!e.block_start.empty()) quoted(f.field("block_start"), e.block_start);
    if (e.block_end) f.field("block_end") << "true";
    if (e.override_history) f.field("override_history") << "true";
    if (e.shuffled_player != 0) f.field("shuffled_player") << e.shuffled_player;
    if (e.choice) {
        std::ostream& o = f.field("choice");
        if (auto* begin = std::get_if<ChoiceBegin>(&*e.choice)) {
            quoted(o << "(begin, " << begin->choice_id << ", ", begin->player);
            quoted(o << ", ", begin->choice_type) << ')';
        } else if (auto* option = std::get_if<ChoiceOption>(&*e.choice)) {
            o << "(option, " << option->option_index << ", " << option->entity_id << ')';
        } else if (auto* source = std::get_if<ChoiceSource>(&*e.choice)) {
            o << "(source, " << source->entity_id << ')';
        } else {
            // This branch takes whatever is not a begin, option or source, so a new alternative of
            // the variant would also print as closed.
            o << "(closed)";
        }
    }
    if (e.block_source) {
        quoted(f.field("block_source") << '(' << e.block_source->entity_id << ", ", e.block_source->card_id);
        quoted(out << ", ", e.block_source->trigger) << ')';
    }
    if (e.metadata) {
        std::ostream& o = f.field("metadata");
        if (auto* begin = std::get_if<MetadataBegin>(&*e.metadata)) {
            quoted(o << "(begin, ", begin->name) << ')';
        } else {
            // std::get throws if the variant holds some other type, so a new metadata alternative
            // needs its own branch above.
            const auto& entity = std::get<MetadataEntity>(*e.metadata);
            quoted(o << "(entity, " << entity.entity_id << ", ", entity.card_id) << ", " << entity.player << ')';
        }
    }
    if (e.subspell_source != 0) f.field("subspell_source") << e.subspell_source;
    if (e.block_target != 0) f.field("block_target") << e.block_target;
    out << '}';
    return out.str();
}

}  // namespace lorvane::capture::test

namespace lorvane::capture {

// The printers stand in the namespace of the event types because GoogleTest finds them through
// argument-dependent lookup. Inside the test namespace they would not be found.
void PrintTo(const PowerLogEvent& event, std::ostream* out) { *out << test::describe(event); }

// The deck name and code are written raw, without the escaping that the other events get.
void PrintTo(const DeckLogEvent& event, std::ostream* out) {
    *out << "{queue_started=" << (event.queue_started ? "true" : "false") << ", deck_name=\"" << event.deck_name
         << "\", deck_code=\"" << event.deck_code << "\"}";
}

}  // namespace lorvane::capture
