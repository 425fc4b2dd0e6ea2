// The published Observer artifact and the Spy Reports queries over it: the
// artifact's JSON is checked by the account side's decoder, then the page's
// query engine answers four queries of the page's own choices (rank
// intervals and zones, a class and a tag from the artifact, the page's
// durations and intervals, both resolutions, a selection). Every refusal
// carries one of the decoder's or the engine's texts. A view model's rows
// are sorted by count with shares of its total, it has one layer per row
// (none without a series),
// every layer has the same windows in ascending order (no more than the
// duration's slots), no point counts more than its window's total, and a
// selection is one of the rows.

#include <date/tz.h>

#include <string>
#include <vector>

#include "account/published/observer_artifact_decoder.h"
#include "base/json.h"
#include "features/observer/observer_buckets.h"
#include "features/observer/observer_query.h"
#include "features/observer/observer_query_engine.h"
#include "fuzz_input.h"
#include "publications/observer_classification.h"

namespace {

namespace account = lorvane::account;
namespace observer = lorvane::observer;
using lorvane::Value;
using lorvane::fuzz::require;

bool decoder_text(std::string_view text) {
    for (const std::string_view known :
         {lorvane::publications::OBSERVER_ARTIFACT_INVALID, lorvane::publications::OBSERVER_COUNTS_OVERFLOW,
          account::OBSERVER_SCHEMA_UNSUPPORTED, account::OBSERVER_TIMESTAMP_INVALID,
          account::OBSERVER_TIME_SCOPE_INVALID, account::OBSERVER_BUCKET_UNSUPPORTED, account::OBSERVER_ROWS_INVALID,
          account::OBSERVER_ROW_IDENTITY_INVALID, account::OBSERVER_SERIES_INVALID,
          account::OBSERVER_SERIES_ROW_INVALID, account::OBSERVER_SERIES_OUTSIDE_SCOPE,
          account::OBSERVER_IDENTITY_MISMATCH}) {
        if (text == known) return true;
    }
    for (const std::string_view label :
         {account::SCHEMA_LABEL, account::VERSION_LABEL, account::UNIVERSE_LABEL, account::ARCHETYPE_IDENTITY_LABEL,
          account::ROW_COUNT_LABEL, account::SERIES_IDENTITY_LABEL, account::SERIES_COUNT_LABEL,
          account::BUCKET_WIDTH_LABEL}) {
        if (text == account::observer_number_invalid(label)) return true;
    }
    return false;
}

observer::ObserverQueryEngine& engine() {
    static observer::ObserverQueryEngine instance(4, 12, {}, date::locate_zone("UTC"));
    return instance;
}

// The queries of one input: the page's default; every Legend band in every
// region; a zone with the first row's class and tag over three days at 3 h;
// one day at 30 min in detail with the first row selected.
std::vector<observer::ObserverQueryFields> queries(const Value& artifact) {
    observer::ObserverQueryFields first;
    observer::ObserverQueryFields legend;
    legend.rank = Value("legend");
    legend.region.reset();
    observer::ObserverQueryFields zone;
    zone.rank = observer::RANK_ZONES[1].selection();
    zone.duration = 259200;
    zone.interval = 10800;
    observer::ObserverQueryFields detail;
    detail.duration = 86400;
    detail.interval = 1800;
    detail.resolution = "detail";
    detail.region.reset();
    const Value& rows = artifact["rows"];
    if (rows.is_sequence() && rows.size() > 0) {
        const Value& row = rows.at(0);
        if (row.is_sequence() && row.size() >= 4 && row.at(1).is_string()) zone.player_class = row.at(1).as_string();
        if (row.is_sequence() && row.size() >= 4 && row.at(3).is_string()) zone.source = row.at(3).as_string();
        detail.selected = observer::ArchetypeKey::from_value(
            row.is_sequence() && row.size() >= 4 ? Value::tuple({row.at(1), row.at(2), row.at(3)}) : Value());
    }
    return {first, legend, zone, detail};
}

void check_model(const observer::ObserverViewModel& model, const observer::ObserverQueryFields& fields,
                 bool has_series) {
    const auto& rows = *model.rows;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        require(rows[i].count > 0, "a row counts something");
        require(rows[i].share >= 0.0 && rows[i].share <= 100.0, "a share is a percentage");
        if (i > 0) {
            require(rows[i - 1].count > rows[i].count ||
                        (rows[i - 1].count == rows[i].count && rows[i - 1].key() < rows[i].key()),
                    "rows are sorted by count, then key");
        }
        total += rows[i].count;
    }
    require(total == model.total, "the total is the rows' sum");
    const auto& layers = *model.layers;
    // Without a series the rows are the published counts, with no windows.
    require(layers.size() == (has_series ? rows.size() : 0), "one layer per row of a series");
    // The duration's slots bound the windows (one more for a start off the grid).
    const std::size_t most = static_cast<std::size_t>(fields.duration / observer::OBSERVER_SLOT_SECONDS) + 2;
    for (const observer::ObserverLayer& layer : layers) {
        require(layer.key.has_value(), "no remainder layer");
        require(layer.points.size() == layers.front().points.size(), "every layer has the same windows");
        require(layer.points.size() <= most, "no more windows than the duration holds");
        for (std::size_t p = 0; p < layer.points.size(); ++p) {
            const observer::ObserverPoint& point = layer.points[p];
            const observer::ObserverPoint& same = layers.front().points[p];
            require(point.at == same.at && point.end == same.end && point.total == same.total,
                    "layers share their windows and totals");
            require(point.count >= 0 && point.count <= point.total, "a point counts part of its window");
            require(p == 0 || point.at > layer.points[p - 1].at, "windows ascend");
        }
    }
    if (model.selected) {
        bool found = false;
        for (const auto& row : rows) found = found || row.key() == *model.selected;
        require(found, "a selection is one of the rows");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value parsed;
    try {
        parsed = lorvane::parse_json(lorvane::fuzz::as_text(data, size));
    } catch (const lorvane::Error&) {
        return 0;
    }
    Value artifact;
    try {
        artifact = account::ObserverArtifactDecoder::decode(parsed);
    } catch (const lorvane::Error& error) {
        require(decoder_text(error.what()), "a refused artifact carries a decoder text");
        return 0;
    }
    static std::int64_t scope = 0;
    ++scope;
    for (const observer::ObserverQueryFields& fields : queries(artifact)) {
        observer::ObserverViewModelPtr model;
        lorvane::fuzz::refusable_with({observer::INTERVAL_NOT_MULTIPLE, observer::INVALID_SERIES_IDENTITY,
                                       observer::INVALID_OBSERVATION_COUNT, observer::INVALID_OBSERVER_ROW},
                                      [&] { model = engine().calculate(artifact, observer::ObserverQuery(fields), scope); });
        const Value* series = artifact.find("series");
        if (model) check_model(*model, fields, series != nullptr && !series->is_null());
    }
    return 0;
}
