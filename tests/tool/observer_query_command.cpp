// observer-query FILE [--rank KEY | --zone N] [--class C] [--region R | --all-regions]
//                [--source TAG] [--duration S] [--interval S] [--resolution overview|detail]
//                [--selected CLASS:ID:TAG] [--time-zone NAME]
// decodes the Observer artifact in FILE as the client does (FILE "@small",
// "@large-25" or "@large-100" names the tests' sample artifacts), answers the
// Spy Reports query and prints one compact JSON line: summary, total,
// interval, classes, rows, layers (key, name, counts, totals) and the
// "share" chart's window starts, stamps and footer.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "account/published/observer_artifact_decoder.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "contract/timestamps.h"
#include "features/observer/observer_query_engine.h"
#include "features/observer/observer_sample.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
namespace observer = lorvane::observer;

// Printed for an empty command line, an unknown option, an option left without its value and a
// malformed --selected key; those cases return 2.
constexpr const char* USAGE =
    "usage: observer-query FILE [--rank KEY | --zone N] [--class C] [--region R | --all-regions] [--source TAG] "
    "[--duration S] [--interval S] [--resolution overview|detail] [--selected CLASS:ID:TAG] [--time-zone NAME]\n";

// The "@" names are matched before the file system is touched, so a real file called "@small" has
// to be given as "./@small". Samples are returned as built and skip the decoder, while a file is
// read whole, parsed and decoded without an expected identity. An unreadable file throws instead
// of returning an error code.
Value load(const std::string& path) {
    if (path == "@small") return lorvane::test::observer_sample();
    if (path == "@large-25") return lorvane::test::observer_sample({.large = true, .fill_percent = 25});
    if (path == "@large-100") return lorvane::test::observer_sample({.large = true, .fill_percent = 100});
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::account::ObserverArtifactDecoder::decode(lorvane::parse_json(file.bytes));
}

// Splits at the first two colons, so the tag may itself hold colons: "MAGE:12:a:b" gives class
// "MAGE", id 12 and tag "a:b". Fewer than two colons give nullopt, but an id that does not start
// with a number makes std::stoll throw.
std::optional<observer::ArchetypeKey> parse_key(const std::string& text) {
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    // The length second - first - 1 leaves out both colons: in "MAGE:12:x" they stand at 4 and 7,
    // so two characters are taken from position 5.
    return observer::ArchetypeKey{text.substr(0, first), std::stoll(text.substr(first + 1, second - first - 1)),
                                  text.substr(second + 1)};
}

// Writes a key as the list class, id, tag, the same order parse_key reads. A missing key becomes a
// default Value, so the field stays in the output when nothing is selected.
Value key_value(const std::optional<observer::ArchetypeKey>& key) {
    return key ? Value::list({Value(key->cls), Value(key->id), Value(key->tag)}) : Value();
}

// Reads the options into the query fields, loads the artifact, lets the engine calculate the model
// and copies parts of that model into JSON. Usage errors return 2; bad numbers and unreadable
// files leave as exceptions.
int observer_query_run(const lorvane::tool::Args& args) {
    if (args.empty()) {
        std::cerr << USAGE;
        return 2;
    }
    observer::ObserverQueryFields fields;
    // UTC unless --time-zone says otherwise, so the output does not depend on the zone of the
    // machine that runs it.
    const date::time_zone* zone = lorvane::contract::time_zone_named("UTC");
    // Starts at 1 because args[0] is the artifact. Options are applied in order and a later one
    // overwrites an earlier one; --rank and --zone share one field, as do --region and
    // --all-regions, so the last of them counts.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // This option takes no value, so it must be handled before the check below, which would
        // refuse it as the last argument.
        if (option == "--all-regions") {
            fields.region = std::nullopt;
            continue;
        }
        if (i + 1 >= args.size()) {
            std::cerr << USAGE;
            return 2;
        }
        // Steps onto the value, and the loop's own increment then moves to the next option: option
        // at 1, value at 2, next option at 3. The value is taken as it stands, even if it begins
        // with "--".
        const std::string& value = args[++i];
        if (option == "--rank") {
            fields.rank = Value(value);
        } else if (option == "--zone") {
            // N is an index into RANK_ZONES, and the zone's selection() fills the same field that
            // --rank sets from text.
            fields.rank = observer::RANK_ZONES.at(std::stoul(value)).selection();
        } else if (option == "--class") {
            fields.player_class = value;
        } else if (option == "--region") {
            fields.region = value;
        } else if (option == "--source") {
            fields.source = value;
        } else if (option == "--duration") {
            fields.duration = std::stoll(value);
        } else if (option == "--interval") {
            fields.interval = std::stoll(value);
        } else if (option == "--resolution") {
            fields.resolution = value;
        } else if (option == "--selected") {
            fields.selected = parse_key(value);
            // An empty field means that nothing is selected, so malformed text has to stop here or
            // it would run as a query without a selection.
            if (!fields.selected) {
                std::cerr << USAGE;
                return 2;
            }
        } else if (option == "--time-zone") {
            // The zone goes to the engine's constructor and is not part of the query fields.
            zone = lorvane::contract::time_zone_named(value);
        } else {
            std::cerr << USAGE;
            return 2;
        }
    }
    // Loaded after the options are parsed, so a usage error is reported without reading or
    // building an artifact.
    const Value artifact = load(args[0]);
    observer::ObserverQueryEngine engine(4, 12, {}, zone);
    const observer::ObserverViewModelPtr model = engine.calculate(artifact, observer::ObserverQuery(fields));

    Value::Items classes;
    for (const std::string& cls : model->classes) classes.emplace_back(cls);
    Value::Items rows;
    for (const observer::ObserverProjectionRow& row : *model->rows) {
        rows.push_back(Value::map({{"class_name", row.class_name},
                                   {"id", row.id},
                                   {"source", row.source},
                                   {"name", row.name},
                                   {"count", row.count},
                                   {"share", row.share}}));
    }
    Value::Items layers;
    for (const observer::ObserverLayer& layer : *model->layers) {
        Value::Items counts;
        Value::Items totals;
        // Both lists grow together, so entry i of counts and entry i of totals belong to the same
        // point.
        for (const observer::ObserverPoint& point : layer.points) {
            counts.emplace_back(point.count);
            totals.emplace_back(point.total);
        }
        layers.push_back(Value::map({{"key", key_value(layer.key)},
                                     {"name", layer.name},
                                     {"counts", Value::list(std::move(counts))},
                                     {"totals", Value::list(std::move(totals))}}));
    }
    const observer::ObserverChartModel& share = *model->chart_models->at("share");
    Value::Items at;
    Value::Items stamps;
    // One index walks both lists, so the chart model must hold a stamp for every point.
    for (std::size_t i = 0; i < share.points.size(); ++i) {
        at.emplace_back(share.points[i].at);
        stamps.emplace_back(share.stamps[i]);
    }
    const Value out = Value::map({{"summary", model->summary},
                                  {"total", model->total},
                                  {"interval", model->interval},
                                  {"selected", key_value(model->selected)},
                                  {"classes", Value::list(std::move(classes))},
                                  {"rows", Value::list(std::move(rows))},
                                  {"layers", Value::list(std::move(layers))},
                                  {"share", Value::map({{"at", Value::list(std::move(at))},
                                                        {"stamps", Value::list(std::move(stamps))},
                                                        {"footer", share.footer}})}});
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("observer-query", observer_query_run);
