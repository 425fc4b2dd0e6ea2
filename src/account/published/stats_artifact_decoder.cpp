/*
 * Turns one statistics publication into the snapshot map of views, names and identity. decode
 * validates format, schema and ids first, then builds the archetype table, which both the name map
 * and the sample rows draw on. Sample rows refer to archetypes by table index, not by archetype
 * id, and NameIndex resolves these indices by pointing into the table, so the table has to stay
 * alive and unchanged while views are built. Malformed rows are skipped one by one, whereas a bad
 * format, schema or identity throws.
 */
#include "account/published/stats_artifact_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/clock.h"
#include "contract/timestamps.h"
#include "publications/archetype_labels.h"
#include "publications/stats_access.h"

namespace lorvane::account {
namespace {

using publications::ArchetypePair;
using publications::MatchupTotals;
using publications::WinLoss;

// A shorter archetype row is dropped whole, although only fields 0 to 3 and 5 are read from it.
constexpr std::size_t ARCHETYPE_ROW_FIELDS = 8;
// The least length of a sample row in block_samples: pilot index, opponent index, wins, losses.
// Further fields are ignored.
constexpr std::size_t ARCHETYPE_ROW_FIELDS_READ = 4;

// A value as text: text as it is, null as "", anything else in its text form.
std::string as_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// The 0 for a missing number is below every schema and id that decode accepts, so absence and a
// bad value end in the same error.
std::int64_t int_or_zero(const Value& value) { return read_int(value).value_or(0); }

bool contains(std::span<const std::string_view> labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The texts of a list ("windows", "ranks"); anything else lists nothing.
std::vector<std::string_view> listed_texts(const Value& list) {
    // These views borrow the text held by the list's items, so the publication must outlive them.
    std::vector<std::string_view> texts;
    if (!list.is_sequence()) return texts;
    for (const Value& item : list.items()) {
        if (item.is_string()) texts.emplace_back(item.as_string());
    }
    return texts;
}

bool label_listed(const std::vector<std::string_view>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The archetype table by index, in first-seen order; a later row of the same
// index replaces the value in place.
using ArchetypeRows = std::vector<std::pair<std::int64_t, Value>>;

// Builds the table that names and samples share. An index occurs in it once at most, which lets
// the callers use the indices as map keys without checking for duplicates.
ArchetypeRows archetype_rows(const Value& publication) {
    ArchetypeRows table;
    const Value& rows = publication["archetypes"];
    if (!rows.is_sequence()) return table;
    table.reserve(rows.size());
    std::unordered_map<std::int64_t, std::size_t> positions;
    for (const Value& row : rows.items()) {
        if (!row.is_sequence() || row.size() < ARCHETYPE_ROW_FIELDS) continue;
        const Value::Items& fields = row.items();
        const std::optional<std::int64_t> index = read_int(fields[0]);
        const std::optional<std::int64_t> id = read_int(fields[2]);
        // Index 0 is valid because it is a table position, while an archetype id has to be at
        // least 1.
        if (!index || !id || *index < 0 || *id <= 0) continue;
        const std::string name(trim(as_text(fields[3])));
        const std::string source = is_empty_value(fields[5]) ? std::string("active") : as_text(fields[5]);
        const std::string class_name = as_text(fields[1]);
        std::string shown = publications::display_name(name, class_name, Value(*id), source);
        // Last resort when display_name answers nothing, so that an entry never has an empty name:
        // id 42 becomes "Archetype #42".
        if (shown.empty()) shown = "Archetype #" + std::to_string(*id);
        Value entry = Value::map({
            {"name", std::move(shown)},
            {"source", source},
            {"class_name", class_name},
            {"archetype_id", *id},
        });
        // table.size() is the place a new row will take; for a known index try_emplace leaves the
        // stored place alone. Rows with indices 5, 7, 5 give the order 5, 7, with the third row's
        // value under 5.
        const auto [found, inserted] = positions.try_emplace(*index, table.size());
        if (inserted) {
            table.emplace_back(*index, std::move(entry));
        } else {
            table[found->second].second = std::move(entry);
        }
    }
    return table;
}

// Display names by archetype index, for the sample rows: a plain vector when
// the indices are small, as published tables number their rows from 0.
class NameIndex {
public:
    explicit NameIndex(const ArchetypeRows& table) {
        // Starting at -1 makes an empty table dense with size 0, so each lookup in it answers
        // nullptr.
        std::int64_t largest = -1;
        for (const auto& [index, entry] : table) largest = std::max(largest, index);
        // Bounds the vector by the row count, so one huge index can't force a huge allocation.
        // With 10 rows the limit is 4136: a largest index of 4135 is still dense, 4136 goes to the
        // hash map.
        const bool dense = largest < static_cast<std::int64_t>(4 * table.size() + 4096);
        if (dense) dense_.assign(static_cast<std::size_t>(largest + 1), nullptr);
        for (const auto& [index, entry] : table) {
            // Borrowed from the table entry, not copied: changing or destroying the table
            // invalidates the index.
            const Value* name = &entry["name"];
            if (dense) {
                dense_[static_cast<std::size_t>(index)] = name;
            } else {
                sparse_[index] = name;
            }
        }
    }

    // Every known index is below this when the table is dense, else 0.
    [[nodiscard]] std::size_t dense_size() const noexcept { return sparse_.empty() ? dense_.size() : 0; }

    // The name of the archetype, or nullptr when the index is not in the table.
    [[nodiscard]] const Value* find(std::int64_t index) const noexcept {
        // An empty sparse_ identifies the dense form, since the sparse form is chosen only for a
        // largest index of 4096 or more and so holds at least one entry. Gaps in the dense vector
        // are nullptr, the same answer as for an index out of range.
        if (sparse_.empty()) {
            return index >= 0 && static_cast<std::uint64_t>(index) < dense_.size()
                       ? dense_[static_cast<std::size_t>(index)]
                       : nullptr;
        }
        const auto found = sparse_.find(index);
        return found == sparse_.end() ? nullptr : found->second;
    }

private:
    std::vector<const Value*> dense_;
    std::unordered_map<std::int64_t, const Value*> sparse_;
};

// The samples of one block: its "a" rows totalled per pair from both
// perspectives (publications::archetype_perspectives of the per-pair totals,
// built in the same pass).
Value block_samples(const Value& block, const NameIndex& names) {
    const Value& rows = block["a"];
    if (!rows.is_sequence()) return Value::list({});
    // A table of every pair's position costs less than hashing once the
    // block has about as many rows as an eighth of the pairs.
    const std::size_t dense = names.dense_size();
    // With 1000 rows the limit is 12096: 100 names need 10000 places and get the table, 120 would
    // need 14400 and pass 0 instead. A sparse name index reports 0 as well.
    MatchupTotals totals(dense * dense <= 8 * rows.size() + 4096 ? dense : 0);
    // Each row adds at most its pair and the reverse.
    totals.reserve(rows.size() * 2);
    for (const Value& row : rows.items()) {
        if (!row.is_sequence() || row.size() < ARCHETYPE_ROW_FIELDS_READ) continue;
        const Value::Items& fields = row.items();
        const std::optional<std::int64_t> pilot = read_int(fields[0]);
        const std::optional<std::int64_t> opponent = read_int(fields[1]);
        const std::optional<std::int64_t> wins = read_int(fields[2]);
        const std::optional<std::int64_t> losses = read_int(fields[3]);
        if (!pilot || !opponent || !wins || !losses) continue;
        // A row without games would add a pair with no result, and a negative count would distort
        // the totals of the other rows for that pair.
        if (*wins < 0 || *losses < 0 || (*wins == 0 && *losses == 0)) continue;
        // Both names must be known here, because the loop over the totals dereferences find
        // without checking, and a dense totals table has places only for indices below dense_size.
        if (names.find(*pilot) == nullptr || names.find(*opponent) == nullptr) continue;
        publications::add_both_perspectives(totals, {*pilot, *opponent}, {*wins, *losses});
    }
    Value::Items samples;
    samples.reserve(totals.size());
    for (const auto& [pair, counts] : totals.entries()) {
        std::vector<Value::Entry> sample;
        sample.reserve(4);
        sample.emplace_back("deck", *names.find(pair.pilot));
        sample.emplace_back("opponent", *names.find(pair.opponent));
        sample.emplace_back("wins", counts.wins);
        sample.emplace_back("losses", counts.losses);
        samples.push_back(Value::map(std::move(sample)));
    }
    return Value::list(std::move(samples));
}

// The views in rank-table order, then window-table order.
Value decode_views(const Value& publication, std::span<const std::string_view> requested, const NameIndex& names,
                   std::int64_t version) {
    const Value& access = publication["stats_access"];
    const bool five_v1 = access.is_string() && access.as_string() == publications::FIVE_V1;
    const std::vector<std::string_view> windows = listed_texts(publication["windows"]);
    const std::vector<std::string_view> ranks = listed_texts(publication["ranks"]);
    const Value& stats = publication["stats"];
    Value::Items views;
    for (const RankKey& rank : StatsArtifactDecoder::RANK_MAP) {
        // Looping over the rank table rather than the request fixes the order of views and yields
        // one view per rank even if a label is requested twice.
        if (!contains(requested, rank.label)) continue;
        const std::string_view key = five_v1 ? StatsArtifactDecoder::five_v1_rank_key(rank.label, requested) : rank.key;
        // An empty key means that another label already stands for the pooled block. A rank the
        // publication doesn't list is left out without an error.
        if (key.empty() || !label_listed(ranks, key)) continue;
        for (const publications::PublicationWindow& window : StatsArtifactDecoder::WINDOW_MAP) {
            if (!label_listed(windows, window.key)) continue;
            views.push_back(Value::map({
                {"rank", rank.label},
                {"window", window.label},
                {"samples", block_samples(stats[window.key][key], names)},
                {"data_version", version},
                {"stats_window", window.key},
                {"stats_rank", key},
            }));
        }
    }
    return Value::list(std::move(views));
}

// Keys are the table indices in decimal text, not the archetype ids: the row with index 12 is
// found under "12".
Value archetype_names(const ArchetypeRows& table) {
    std::vector<Value::Entry> names;
    names.reserve(table.size());
    for (const auto& [index, entry] : table) names.emplace_back(std::to_string(index), entry["name"]);
    return Value::map(std::move(names));
}

// Universe 3, version 41 and classifier 7 give "direct:u3:stats41:classifier7".
std::string publication_id(std::int64_t universe, std::int64_t version, std::int64_t classifier) {
    return "direct:u" + std::to_string(universe) + ":stats" + std::to_string(version) + ":classifier" +
           std::to_string(classifier);
}

}  // namespace

// Maps a rank label to its block under the five_v1 access, where some blocks pool several ranks. A
// pooled block is given to one label only, otherwise the same games would appear in several views;
// the other labels get an empty key.
std::string_view StatsArtifactDecoder::five_v1_rank_key(std::string_view label,
                                                        std::span<const std::string_view> requested) noexcept {
    for (const RankKey& legend : FIVE_V1_LEGEND_MAP) {
        if (legend.label == label) return legend.key;
    }
    const bool legend_requested = contains(requested, "Legend");
    // Diamond and Legend share one block. It goes to Legend when that is requested and to Diamond
    // when it isn't, so these two branches must stay exact opposites.
    if (label == "Legend") return legend_requested ? "diamond_legend_1001_plus" : "";
    if (label == "Diamond") return legend_requested ? "" : "diamond_legend_1001_plus";
    constexpr std::array<std::string_view, 4> lower{"Platinum", "Gold", "Silver", "Bronze"};
    if (!contains(lower, label)) return "";
    // The highest requested rank of the four holds the block: a request for Silver and Gold gives
    // it to Gold, and Silver gets nothing. With none of them requested, Platinum holds it.
    std::string_view holder = lower.front();
    for (std::string_view candidate : lower) {
        if (contains(requested, candidate)) {
            holder = candidate;
            break;
        }
    }
    return label == holder ? "bronze_platinum" : "";
}

Value StatsArtifactDecoder::archetypes(const Value& publication) {
    ArchetypeRows table = archetype_rows(publication);
    std::vector<Value::Entry> entries;
    entries.reserve(table.size());
    for (auto& [index, entry] : table) entries.emplace_back(std::to_string(index), std::move(entry));
    return Value::map(std::move(entries));
}

// Members, in this order: "views", "errors", "patch", "format", "context",
// "history", "fetched_on", "fetched_at", "data_version", "publication_id",
// "season_id", "classifier_version", "card_universe_version",
// "archetype_catalog_revision", "archetype_names", "patch_milestones",
// "voting".
Value StatsArtifactDecoder::decode(const Value& publication, const publications::RankContext& context,
                                   std::string_view patch, std::string_view format,
                                   std::optional<date::year_month_day> today, std::optional<double> now,
                                   std::optional<std::int64_t> expected_universe) {
    if (format != STANDARD_FORMAT) throw ValueError(std::string(GLOBAL_STANDARD_ONLY));
    if (!publication.is_map()) throw ValueError(std::string(STATS_ARTIFACT_UNSUPPORTED));
    const std::int64_t schema = int_or_zero(publication["schema_version"]);
    if (schema != 2 && schema != 3) throw ValueError(std::string(STATS_ARTIFACT_UNSUPPORTED));
    const std::int64_t version = int_or_zero(publication["version"]);
    const std::int64_t universe = int_or_zero(publication["universe_id"]);
    const std::int64_t classifier = int_or_zero(publication["classifier_version"]);
    if (version < 1 || universe < 1 || classifier < 1) throw ValueError(std::string(STATS_IDENTITY_INVALID));
    if (expected_universe && *expected_universe != universe) throw ValueError(std::string(STATS_UNIVERSE_MISMATCH));

    // Each default applies on its own: a given date is kept as it is, and a missing one is derived
    // from fetched_at, which may throw for a time out of range.
    const double fetched_at = now ? *now : contract::SYSTEM_CLOCK.wall_time();
    const date::year_month_day fetched_on = today ? *today : local_date(fetched_at);

    // Kept in a local because the NameIndex passed to decode_views points into it.
    const ArchetypeRows archetype_table = archetype_rows(publication);
    const Value names = archetype_names(archetype_table);
    const Value views = decode_views(publication, context.buckets(), NameIndex(archetype_table), version);
    Value::Items errors;
    // Reported only when no requested rank and window matched at all. A view whose samples are
    // empty still counts as a view.
    if (views.size() == 0) {
        errors.push_back(Value::map({
            {"rank", context.rank()},
            {"window", "all"},
            {"error", NO_COMPATIBLE_VIEWS},
        }));
    }
    const Value& milestones = publication["patch_milestones"];
    return Value::map({
        {"views", views},
        {"errors", Value::list(std::move(errors))},
        {"patch", patch},
        {"format", format},
        {"context", context.to_dict()},
        {"history", RELEVANT_HISTORY},
        {"fetched_on", date_text(fetched_on)},
        {"fetched_at", fetched_at},
        {"data_version", version},
        {"publication_id", publication_id(universe, version, classifier)},
        {"season_id", 0},
        {"classifier_version", classifier},
        {"card_universe_version", universe},
        {"archetype_catalog_revision", classifier},
        {"archetype_names", names},
        {"patch_milestones", milestones.is_sequence() ? milestones : Value::list({})},
        {"voting", publications::voting_payload(publication, names)},
    });
}

date::year_month_day local_date(double epoch_seconds) {
    const double micros = std::nearbyint(epoch_seconds * 1e6);
    // The range is checked before the cast, as converting a NaN, an infinity or a double too large
    // for int64 is undefined behaviour. The upper bound is exclusive.
    if (!std::isfinite(micros) || micros < static_cast<double>(MIN_ISO_SECONDS) * 1e6 ||
        micros >= static_cast<double>(MAX_ISO_SECONDS) * 1e6) {
        throw ValueError(std::string(contract::INVALID_TIMESTAMP));
    }
    const UtcTime instant{IsoMicroseconds(static_cast<std::int64_t>(micros))};
    const LocalTime local = contract::ZonedInstant{instant, contract::local_time_zone()}.local_time();
    // floor rounds towards the past, so a local time one second before the epoch falls on day -1;
    // truncation would put it on day 0.
    return date::year_month_day{date::sys_days{std::chrono::floor<date::days>(local.time_since_epoch())}};
}

// Zero padding keeps the fields at a fixed width, month 3 as "03", so texts of years 0 to 9999
// sort in date order.
std::string date_text(const date::year_month_day& day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

}  // namespace lorvane::account
