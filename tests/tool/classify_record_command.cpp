// classify-record REGISTRY_FILE RECORDS_FILE: the display classification of
// every stored match record of RECORDS_FILE (a JSON list) under the card
// registry of REGISTRY_FILE, one compact JSON line per record in order:
// {"own":…,"opponent":…}, or {"error":"<text>"} for a record that fails with
// a value or type error. As the local store's relabelling does, one
// classifier index (at the model's width, else the registry's) and one label
// projector serve the whole batch. A file that cannot be read or parsed
// exits 1 with the error on standard error.
#include <iostream>
#include <optional>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/classifier/classification_display.h"
#include "cards/classifier/classification_labels.h"
#include "cards/classifier/classifier_model.h"
#include "tool/tool.h"

namespace {

lorvane::Value classify_record_read_json_file(const std::string& path) {
    const lorvane::FileContent content = lorvane::read_whole_file(path);
    if (!content.ok()) throw lorvane::ValueError("Cannot read " + path);
    return lorvane::parse_json(content.bytes);
}

int classify_record_command(const lorvane::tool::Args& args) {
    if (args.size() != 2) {
        std::cerr << "usage: classify-record REGISTRY_FILE RECORDS_FILE\n";
        return 2;
    }
    const lorvane::Value registry = classify_record_read_json_file(args[0]);
    const lorvane::Value records = classify_record_read_json_file(args[1]);
    if (!records.is_list()) throw lorvane::ValueError("Records file is not a JSON list: " + args[1]);

    const lorvane::Value& model = registry["classifier_display"];
    const lorvane::Value& width =
        !lorvane::is_empty_value(model["mask_bits"]) ? model["mask_bits"] : registry["mask_bits"];
    const lorvane::cards::ClassifierModelIndex index(model, lorvane::read_int(width).value_or(0));
    const lorvane::cards::ClassificationLabelProjector labels(registry);

    for (const lorvane::Value& record : records.items()) {
        lorvane::Value line;
        try {
            line = lorvane::cards::display_classification(record, registry, &index, &labels);
        } catch (const lorvane::ValueError& e) {
            line = lorvane::Value::map({{"error", lorvane::Value(e.what())}});
        } catch (const lorvane::TypeError& e) {
            line = lorvane::Value::map({{"error", lorvane::Value(e.what())}});
        }
        std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact()) << '\n';
    }
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("classify-record", classify_record_command);
