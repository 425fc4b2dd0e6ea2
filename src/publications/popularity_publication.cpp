/*
 * Collects match events as rolling evidence and turns them into the daily popularity report. An
 * event passes the universe, time and mask checks and is stored as one row under a hash of its
 * identity, so that repeated reports of a match merge. Building a report first prunes that same
 * state, then sums the remaining rows into totals per cohort and card position, and grades each
 * position against the policy. The mask helpers serve both halves, as each card owns two
 * neighbouring bits. The slot functions at the end work on local calendar days in the publication
 * zone and yield epoch seconds.
 */
#include "publications/popularity_publication.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/base64.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "contract/evidence.h"
#include "contract/timeline.h"
#include "contract/timestamps.h"

namespace lorvane::publications::popularity {

namespace {

using namespace std::chrono_literals;

// Being noreturn lets callers go on as if the checked condition held, without a dummy return
// value.
[[noreturn]] void publication_fail(std::string_view text) { throw ValueError(std::string(text)); }

// The text of a value for comparisons of names: text as it is, other values
// in their text form, empty values as empty text.
std::string value_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    return is_empty_value(value) ? std::string() : text_form(value);
}

// 2N, the bits of a universe of N cards (none for N below 1).
std::size_t mask_bits_of(std::int64_t card_count) noexcept {
    return card_count > 0 ? static_cast<std::size_t>(card_count) * 2 : 0;
}

// The time rounded to 3 decimals: the decimal that %.3f prints of the exact
// binary value (ties to even), read back.
double round_to_milliseconds(double seconds) {
    // The first call only measures the text; the buffer gets one byte more for the terminating
    // zero that the second call writes.
    const int length = std::snprintf(nullptr, 0, "%.3f", seconds);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.3f", seconds);
    return std::strtod(text.c_str(), nullptr);
}

// The SHA-256 of a compact JSON list of user, time, own mask and result. Times 100.0001 and
// 100.0004 both round to 100.0 and share a key. The opponent's mask and the rank are not part of
// it, so a later report that knows more about them meets the same row and can be merged.
std::string evidence_key(const Value& user_id, double played_at, const BitMask& own, const Value& result) {
    const Value parts = Value::list({text_form(user_id), round_to_milliseconds(played_at), own.to_decimal(),
                                     text_form(result)});
    return sha256_hex(write_json(parts, JsonFormat::compact_ascii()));
}

// The mask of cards actually observed comes first; the opponent's deck mask stands in when that is
// empty.
const Value& observed_mask_of(const Value& event) {
    const Value& observed = event["opponent_observed_mask"];
    return is_empty_value(observed) ? event["opponent_deck_mask"] : observed;
}

// ---------------------------------------------------------------------------
// Aggregation

struct CohortTotals {
    // Each vector has one entry per card position. Copies add up cards, while presence adds 1 per
    // mask that holds the card, however many copies it has.
    std::vector<std::int64_t> own_copies;
    std::vector<std::int64_t> observed_copies;
    std::vector<std::int64_t> own_presence;
    std::vector<std::int64_t> observed_presence;
    std::int64_t own_reports = 0;
    std::int64_t observed_reports = 0;

    explicit CohortTotals(std::size_t n) : own_copies(n), observed_copies(n), own_presence(n), observed_presence(n) {}
};

void add_mask(const BitMask& mask, std::vector<std::int64_t>& copies, std::vector<std::int64_t>& presence) {
    for (const MaskCount& count : mask_counts(mask)) {
        // Stored masks were checked against the card count given when they were recorded. If the
        // report is built with a smaller one, this test stops a write past the end of the vectors.
        if (count.position >= copies.size()) publication_fail(COLLECTION_SHRANK);
        copies[count.position] += count.copies;
        presence[count.position] += 1;
    }
}

// The value at min(len - 1, trunc((len - 1) * q)) of the sorted positive
// counts; +infinity when none is positive.
double percentile(const std::vector<std::int64_t>& sorted_positive, double q) {
    // Infinity makes every "count >= threshold" test false, so without positive counts no card is
    // graded by percentile.
    if (sorted_positive.empty()) return std::numeric_limits<double>::infinity();
    const std::size_t last = sorted_positive.size() - 1;
    // With 10 positive counts and q = 0.75, last is 9 and 6.75 is cut to 6, which picks the
    // seventh smallest count.
    const auto at = static_cast<std::size_t>(std::trunc(static_cast<double>(last) * q));
    return static_cast<double>(sorted_positive[std::min(last, at)]);
}

Value int_list(const std::vector<std::int64_t>& numbers) {
    Value::Items items;
    items.reserve(numbers.size());
    for (const std::int64_t n : numbers) items.emplace_back(n);
    return Value::list(std::move(items));
}

Value cohort_block(const CohortTotals& totals) {
    const std::size_t n = totals.own_copies.size();
    std::vector<std::int64_t> counts(n);
    std::vector<std::int64_t> presence(n);
    std::vector<std::int64_t> positive;
    for (std::size_t i = 0; i < n; ++i) {
        counts[i] = totals.own_copies[i] + totals.observed_copies[i];
        presence[i] = totals.own_presence[i] + totals.observed_presence[i];
        // Only cards that were seen enter the ranking; the zeros of unplayed cards would pull the
        // thresholds down.
        if (counts[i] > 0) positive.push_back(counts[i]);
    }
    std::sort(positive.begin(), positive.end());
    const double extreme = percentile(positive, POLICY.extreme_percentile);
    const double important = percentile(positive, POLICY.important_percentile);
    const double situational = percentile(positive, POLICY.situational_percentile);
    // Own and observed reports are added just as the presences are, which keeps the share between
    // 0 and 1.
    const std::int64_t total = totals.own_reports + totals.observed_reports;

    std::vector<std::int64_t> categories(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<double>(counts[i]);
        const std::int64_t p = presence[i];
        const double share = total == 0 ? 0.0 : static_cast<double>(p) / static_cast<double>(total);
        // The strictest category is tested first and the first match wins. A card in 25 of 100
        // reports has a share of 0.25 and gets 1. In 25 of 1000 the share is 0.025, so it gets 1
        // or 2 only if its copies reach the 95th or 75th percentile, and otherwise 3.
        if (p >= POLICY.extreme_min_reports && (share >= POLICY.extreme_presence || c >= extreme)) {
            categories[i] = 1;
        } else if (p >= POLICY.important_min_reports && (share >= POLICY.important_presence || c >= important)) {
            categories[i] = 2;
        } else if (counts[i] > 0 && (share >= POLICY.situational_presence || c >= situational)) {
            // No minimum of reports applies here: a card in 1 of 100 reports has a share of 0.01,
            // above 0.005, and lands in this category.
            categories[i] = 3;
        } else {
            categories[i] = LEAST_CATEGORY;
        }
    }
    return Value::map({
        {"own_copies", int_list(totals.own_copies)},
        {"observed_copies", int_list(totals.observed_copies)},
        {"own_presence", int_list(totals.own_presence)},
        {"observed_presence", int_list(totals.observed_presence)},
        {"own_reports", totals.own_reports},
        {"observed_reports", totals.observed_reports},
        {"counts", int_list(counts)},
        {"presence", int_list(presence)},
        {"categories", int_list(categories)},
    });
}

struct Aggregate {
    Value cohorts;
    std::int64_t unknown_rank_reports = 0;
};

Aggregate aggregate(const std::vector<const EvidenceRow*>& rows, std::size_t n) {
    // One entry per cohort in the order of COHORTS, so the index found below also selects the
    // totals.
    std::vector<CohortTotals> totals(COHORTS.size(), CohortTotals(n));
    Aggregate result;
    for (const EvidenceRow* row : rows) {
        const auto found =
            row->cohort ? std::find(COHORTS.begin(), COHORTS.end(), *row->cohort) : COHORTS.end();
        if (found == COHORTS.end()) {
            // A row without a known cohort adds nothing to the card totals and shows up only in
            // this number.
            ++result.unknown_rank_reports;
            continue;
        }
        CohortTotals& cohort = totals[static_cast<std::size_t>(found - COHORTS.begin())];
        ++cohort.own_reports;
        // An empty opponent mask is not a report about the opponent; counting it would lower every
        // share.
        if (row->observed.any()) ++cohort.observed_reports;
        add_mask(row->own, cohort.own_copies, cohort.own_presence);
        add_mask(row->observed, cohort.observed_copies, cohort.observed_presence);
    }
    std::vector<Value::Entry> blocks;
    for (std::size_t i = 0; i < COHORTS.size(); ++i) blocks.emplace_back(std::string(COHORTS[i]), cohort_block(totals[i]));
    result.cohorts = Value::map(std::move(blocks));
    return result;
}

Value window_entry(double start, double end, const Value& seconds, const Aggregate& aggregate) {
    return Value::map({
        {"window_start", start},
        {"window_end", end},
        {"window_seconds", seconds},
        {"cohorts", aggregate.cohorts},
        {"unknown_rank_reports", aggregate.unknown_rank_reports},
    });
}

// ---------------------------------------------------------------------------
// The daily slot

const date::time_zone* publication_zone() {
    // The zone is looked up once, on the first call, and the pointer is kept for the rest of the
    // run.
    static const date::time_zone* const zone = contract::time_zone_named(TIMEZONE);
    return zone;
}

UtcTime instant_of(double seconds) {
    // Non-finite values must be refused before the integer cast below, where they would be
    // undefined. The day of margin at both ends leaves room for the shift to local time.
    if (!std::isfinite(seconds) || seconds < static_cast<double>(MIN_ISO_SECONDS) + 86400 ||
        seconds >= static_cast<double>(MAX_ISO_SECONDS) - 86400) {
        publication_fail(contract::INVALID_TIMESTAMP);
    }
    // Floor, not truncation, so times before 1970 also round towards the past.
    return UtcTime{IsoMicroseconds{static_cast<std::int64_t>(std::floor(seconds * 1e6))}};
}

double epoch_of(UtcTime instant) {
    return static_cast<double>(instant.time_since_epoch().count()) / 1e6;
}

// 17:00 of the local date in the zone, in epoch seconds.
double slot_on(std::chrono::local_days day) {
    // The hours are added to local time before the conversion, so the slot follows daylight
    // saving: 15:00 UTC in winter and 14:00 UTC in summer. SCHEDULE is only text in the report, so
    // a new publication time has to be set here as well.
    return epoch_of(contract::instant_in_zone(LocalTime{day} + 17h, publication_zone()));
}

// The date is that of the zone, not of UTC: 23:30 UTC already belongs to the next local day.
std::chrono::local_days local_day(double now) {
    const LocalTime local = contract::ZonedInstant{instant_of(now), publication_zone()}.local_time();
    return std::chrono::floor<std::chrono::days>(local);
}

}  // namespace

// ---------------------------------------------------------------------------
// Masks and events

BitMask mask_number(const Value& value, std::int64_t card_count) {
    if (is_empty_value(value)) return BitMask();
    if (!value.is_string()) publication_fail(MASK_INVALID);
    std::string bytes;
    try {
        bytes = base64_decode(value.as_string());
    } catch (const ValueError&) {
        publication_fail(MASK_INVALID);
    }
    const std::size_t bits = mask_bits_of(card_count);
    // The byte length is tested first, then the highest set bit, because the last byte can have
    // spare bits. With 3 cards there are 6 bits in one byte: two bytes fail here, and 0x40, which
    // is bit 6, fails below.
    if (bytes.size() > (bits + 7) / 8) publication_fail(MASK_EXCEEDS_COLLECTION);
    BitMask mask = BitMask::from_bytes(bytes);
    const std::vector<std::size_t> set = mask.set_bits();
    if (!set.empty() && set.back() >= bits) publication_fail(MASK_EXCEEDS_COLLECTION);
    // Card p owns bits 2p and 2p + 1: the lower alone means one copy, both mean two. An upper bit
    // without its lower one has no meaning and is refused.
    for (const std::size_t bit : set) {
        if (bit % 2 == 1 && !mask.test(bit - 1)) publication_fail(MASK_INVALID);
    }
    return mask;
}

// Relies on set_bits going upwards, so that both bits of a card follow each other. Bits 0, 2 and 3
// give one copy at position 0 and two at position 1. An upper bit alone gives -1, which masks from
// mask_number cannot contain.
std::vector<MaskCount> mask_counts(const BitMask& mask) {
    std::vector<MaskCount> counts;
    for (const std::size_t bit : mask.set_bits()) {
        const std::size_t position = bit / 2;
        if (counts.empty() || counts.back().position != position) {
            counts.push_back({position, bit % 2 == 0 ? 1 : -1});
        } else {
            counts.back().copies = 2;  // both bits
        }
    }
    return counts;
}

// A legend rank decides before the league is looked at. League names match in either case; any
// other league gives nullopt, which the report counts as unknown rank.
std::optional<std::string_view> cohort(const Value& event) {
    if (!is_empty_value(event["legend_rank"])) return COHORTS[1];
    const std::string league = ascii_upper(value_text(event["rank_league"]));
    if (league == "LEGEND" || league == "DIAMOND") return COHORTS[1];
    if (league == "BRONZE" || league == "SILVER" || league == "GOLD" || league == "PLATINUM") return COHORTS[0];
    return std::nullopt;
}

// The time of receipt is used only when the event has no time of play.
double event_time(const Value& event) {
    const Value& played_at = event["played_at"];
    return contract::timestamp(is_empty_value(played_at) ? event["received_at"] : played_at);
}

// The key under which record_evidence stores the same event, computed without touching any state.
// Both go through evidence_key with the same four inputs and have to stay in step.
std::string popularity_evidence_key(const Value& event, std::int64_t card_count) {
    const double at = event_time(event);
    return evidence_key(event["user_id"], at, mask_number(event["player_deck_mask"], card_count), event["result"]);
}

// ---------------------------------------------------------------------------
// Rolling evidence

bool record_evidence(RollingEvidence& state, const Value& event, double now, std::int64_t universe_id,
                     std::int64_t card_count, std::optional<double> since) {
    const Value& universe = event["universe_id"];
    // An event without a universe belongs to universe 0. An unreadable id gives nullopt, which
    // equals no id, so that event is ignored.
    const std::optional<std::int64_t> event_universe = universe.is_null() ? 0 : read_int(universe);
    if (event_universe != universe_id) return false;

    const double at = event_time(event);
    const double retention_start = since ? *since : now - static_cast<double>(WINDOW_SECONDS);
    // Both ends are inclusive, and events later than `now` are refused.
    if (!std::isfinite(at) || !(retention_start <= at && at <= now)) return false;

    // Both masks are decoded before the state is touched, so a malformed one throws without
    // changing any evidence.
    const BitMask own = mask_number(event["player_deck_mask"], card_count);
    if (own.none()) return false;
    const BitMask observed = mask_number(observed_mask_of(event), card_count);

    UniverseEvidence& record = state.universes[std::to_string(universe_id)];
    // Pruning runs at most once per PRUNE_SECONDS, or at once when the retention start changes.
    // Rows slightly too old can remain in between; build_report applies its own cutoff before it
    // counts.
    if (now - record.last_prune_at >= static_cast<double>(PRUNE_SECONDS) || record.retention_start != since) {
        std::erase_if(record.rows, [&](const auto& entry) { return entry.second.played_at < retention_start; });
        record.last_prune_at = now;
        record.retention_start = since;
    }

    EvidenceRow row{at, std::nullopt, own, observed};
    if (const std::optional<std::string_view> rank = cohort(event)) row.cohort = std::string(*rank);
    const std::string key = evidence_key(event["user_id"], at, own, event["result"]);
    const auto existing = record.rows.find(key);
    if (existing != record.rows.end()) {
        const EvidenceRow& old = existing->second;
        // A merge only adds knowledge: a known cohort survives a report without one, and the
        // observed cards of both reports are united.
        if (!row.cohort) row.cohort = old.cohort;
        row.observed |= old.observed;
        // The caller learns that nothing changed. The comparison has to precede the assignment,
        // since `old` refers to the very row that is overwritten.
        if (row == old) return false;
        existing->second = std::move(row);
        return true;
    }
    record.rows.emplace(key, std::move(row));
    return true;
}

Value build_report(RollingEvidence& state, std::int64_t universe_id, std::string_view collection_hash,
                   std::int64_t card_count, std::int64_t version, double at, std::optional<double> since,
                   const Value& timeline) {
    const double window = static_cast<double>(WINDOW_SECONDS);
    // The cutoff may lie before or after the start of the 3 days, depending on `since`; the test
    // below refuses one in the future.
    const double cutoff = since ? *since : at - window;
    if (!std::isfinite(cutoff) || cutoff > at) publication_fail(EXPANSION_START_INVALID);
    const bool with_timeline = !timeline.is_null();

    UniverseEvidence& record = state.universes[std::to_string(universe_id)];
    // This erases rows from the rolling state for good, including those played after `at`, so
    // building a report for an earlier time loses the later evidence.
    std::erase_if(record.rows, [&](const auto& entry) {
        const EvidenceRow& row = entry.second;
        if (row.played_at < cutoff || row.played_at > at) return true;
        return with_timeline && contract::card_evidence_deprecated(row.played_at, row.own | row.observed, timeline);
    });

    // Unlike the rows erased above, rows with a banned card on either side are only skipped and
    // stay stored, so they can count again in a later report once the ban is no longer active.
    const BitMask banned = with_timeline ? contract::active_ban_mask(timeline, at) : BitMask();
    // These point into record.rows, so the map must not change until both aggregations are done.
    std::vector<const EvidenceRow*> counted;
    std::vector<const EvidenceRow*> recent;
    for (const auto& [key, row] : record.rows) {
        if (banned.any() && (row.own | row.observed).intersects(banned)) continue;
        counted.push_back(&row);
        // Without `since` the cutoff is the window start itself, and both lists hold the same
        // rows.
        if (row.played_at >= at - window) recent.push_back(&row);
    }
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(card_count, 0));
    const Aggregate last_days = aggregate(recent, n);

    std::vector<Value::Entry> report{
        {"schema_version", REPORT_SCHEMA_VERSION},
        {"type", REPORT_TYPE},
        {"version", version},
        {"universe_id", universe_id},
        {"collection_hash", collection_hash},
        {"card_count", card_count},
        {"published_at", at},
        {"window_start", at - window},
        {"window_end", at},
        {"window_seconds", WINDOW_SECONDS},
        {"next_publication_expected_at", next_daily_publication(at)},
        {"timezone", TIMEZONE},
        {"schedule", SCHEDULE},
        {"policy", policy_map()},
        {"cohorts", last_days.cohorts},
        {"unknown_rank_reports", last_days.unknown_rank_reports},
        {"sample_unit", SAMPLE_UNIT},
        {"observed_is_lower_bound", true},
    };
    // Only a report with an expansion start carries windows. The recent one reuses the aggregate
    // of the top level, so the two cannot disagree.
    if (since) {
        const Aggregate expansion = aggregate(counted, n);
        report.emplace_back("expansion_started_at", *since);
        report.emplace_back(
            "windows", Value::map({
                           {std::string(RECENT_WINDOW), window_entry(at - window, at, WINDOW_SECONDS, last_days)},
                           {std::string(EXPANSION_WINDOW), window_entry(*since, at, at - *since, expansion)},
                       }));
    }
    return Value::map(std::move(report));
}

// The latest effective time among the bootstrap row and the expansion releases, or nothing for a
// null timeline.
std::optional<double> expansion_start(const Value& timeline) {
    if (timeline.is_null()) return std::nullopt;
    const Value* bootstrap = timeline.find("bootstrap");
    if (bootstrap == nullptr) throw MissingKeyError("bootstrap");
    // The bootstrap has to stay first, because the default type below depends on index 0.
    std::vector<const Value*> rows{bootstrap};
    const Value& patches = timeline["patches"];
    if (!patches.is_null()) {
        if (!patches.is_sequence()) publication_fail(contract::PATCHES_NOT_LIST);
        for (const Value& patch : patches.items()) rows.push_back(&patch);
    }
    std::optional<double> latest;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row without a type is the bootstrap when it comes first, else content.
        const Value& type = (*rows[i])["patch_type"];
        std::string_view kind;
        if (type.is_string()) {
            kind = type.as_string();
        } else if (type.is_null()) {
            kind = i == 0 ? "bootstrap" : "content";
        }
        // Other rows are skipped before their time is read, so a bad time on a content patch does
        // not throw. A type that is neither text nor null leaves `kind` empty and is skipped too.
        if (kind != "bootstrap" && kind != "expansion_release") continue;
        const double at = contract::timestamp((*rows[i])["effective_at"]);
        // The maximum is taken, so the patches need not be sorted by time.
        if (!latest || at > *latest) latest = at;
    }
    return latest;
}

// The last slot at or before `now`: at 16:00 local time that is yesterday's 17:00, at exactly
// 17:00 today's. Stepping back by a calendar day and not by 86400 seconds keeps the hour right
// across a clock change.
double daily_slot(double now) {
    const std::chrono::local_days day = local_day(now);
    const double slot = slot_on(day);
    return slot <= now ? slot : slot_on(day - std::chrono::days{1});
}

// The first slot strictly after `now`, so at exactly 17:00 it is tomorrow's, while daily_slot
// still returns today's.
double next_daily_publication(double now) {
    const std::chrono::local_days day = local_day(now);
    const double slot = slot_on(day);
    return slot > now ? slot : slot_on(day + std::chrono::days{1});
}

}  // namespace lorvane::publications::popularity
