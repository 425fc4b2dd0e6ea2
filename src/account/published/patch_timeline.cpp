/*
 * Places matches in the patch history in two separate ways. The resolver reads the time of each
 * entry once, on construction, and its queries then scan that fixed list for the entry in force or
 * for the first later one that matters. The other way works with calendar dates: history_policy
 * derives a cutoff per deck name and an end date, and eligible_record tests one record against
 * them. Cutoffs are stored and looked up under name_key, so both sides must keep using it.
 */
#include "account/published/patch_timeline.h"

#include <algorithm>

#include "account/published/stats_artifact_decoder.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "base/words.h"
#include "contract/clock.h"
#include "contract/timeline.h"
#include "contract/timestamps.h"

namespace lorvane::account {

namespace {

// An entry's type; without one the bootstrap is "bootstrap" and a patch "content".
std::string_view entry_type(const Value& entry, bool first) {
    // The returned view points into the entry, which must outlive it. A type that is neither text
    // nor null becomes empty, so invalidation judges that entry by its changed positions.
    const Value& type = entry["patch_type"];
    if (type.is_string()) return type.as_string();
    if (type.is_null()) return first ? "bootstrap" : "content";
    return {};
}

// A member's text: text as it is, null or missing as empty, other values in
// their text form.
std::string text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    return value.is_null() ? std::string() : text_form(value);
}

// Only text is parsed; the day is then carried into the date library's type by its distance from
// the epoch.
date::year_month_day iso_date(const Value& value) {
    if (!value.is_string()) throw ValueError(std::string(ISO_TIME_INVALID));
    return date::year_month_day{date::sys_days{parse_iso_date(value.as_string()).time_since_epoch()}};
}

// The patch's code: its "code", or its "name" when it has no "code".
std::string patch_code(const Value& patch) {
    // The presence of the key decides: a "code" that is there but null gives an empty code and
    // does not fall back to the name.
    const Value* code = patch.find("code");
    return text_of(code != nullptr ? *code : patch["name"]);
}

// The cutoff of a name, or the earliest date for a name without one.
date::year_month_day cutoff_of(const NameCutoffs& cutoffs, const Value& name) {
    // The earliest date loses every std::max in eligible_record, so a name without a cutoff sets
    // no limit of its own.
    const auto found = cutoffs.find(name_key(text_of(name)));
    return found != cutoffs.end() ? found->second : date::year_month_day{date::year::min(), date::January, date::day{1}};
}

}  // namespace

PatchTimelineResolver::PatchTimelineResolver(const Value& timeline) : timeline_(timeline) {
    const Value* bootstrap = timeline.find("bootstrap");
    if (bootstrap == nullptr) throw MissingKeyError("bootstrap");
    // The bootstrap always goes in first. That keeps entries_ from being empty, so resolve may
    // call front(), and it lets invalidation recognise the bootstrap by index 0.
    std::vector<const Value*> entries{bootstrap};
    const Value& patches = timeline["patches"];
    if (!patches.is_null()) {
        if (!patches.is_sequence()) throw ValueError(std::string(contract::PATCHES_NOT_LIST));
        for (const Value& patch : patches.items()) entries.push_back(&patch);
    }
    entries_.reserve(entries.size());
    for (const Value* entry : entries) entries_.emplace_back(contract::timestamp((*entry)["effective_at"]), *entry);
}

Value PatchTimelineResolver::resolve(const Value& play_time, double now) const {
    const double at = contract::timestamp(play_time);
    if (at > now) throw ValueError(std::string(contract::FUTURE));
    if (at < entries_.front().first) throw ValueError(std::string(contract::BEFORE_BOOTSTRAP));
    const Value* in_force = &entries_.front().second;
    // The scan runs to the end because the list is not sorted here: the last match in list order
    // wins. With times 100, 200 and 300, a play time of 250 gives the entry of 200, and so does
    // 200 exactly.
    for (const auto& [seconds, entry] : entries_) {
        if (seconds <= at) in_force = &entry;
    }
    return *in_force;
}

TimelineInvalidation PatchTimelineResolver::invalidation(const Value& play_time,
                                                         const std::set<std::int64_t>& occupied) const {
    const double at = contract::timestamp(play_time);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& [seconds, entry] = entries_[i];
        // An entry at exactly the play time was already in force for the match, as in resolve, so
        // it cannot invalidate it.
        if (seconds <= at) continue;
        const std::string_view type = entry_type(entry, i == 0);
        if (type == "ban" || type == "unban") continue;
        // These two end the search before "changed_positions" is read, so the touched set stays
        // empty.
        if (type == "bootstrap" || type == "expansion_release") return {entry, {}};
        const Value& changed = entry["changed_positions"];
        if (changed.is_null()) continue;
        if (!changed.is_sequence()) {
            throw ValueError(std::string(contract::INVALID_WHOLE_NUMBER) + "changed_positions");
        }
        // The whole list is read, so that the result holds every touched position and a bad item
        // is found even after a hit. Changed positions 3, 8 and 12 against occupied 8, 12 and 40
        // give 8 and 12.
        std::set<std::int64_t> touched;
        for (const Value& item : changed.items()) {
            const std::optional<std::int64_t> position = read_int(item);
            if (!position) throw ValueError(std::string(contract::INVALID_WHOLE_NUMBER) + "changed_positions");
            if (*position < 0) throw ValueError(std::string(NEGATIVE_SHIFT_COUNT));
            if (occupied.contains(*position)) touched.insert(*position);
        }
        if (!touched.empty()) return {entry, std::move(touched)};
    }
    return {};
}

HistoryPolicy history_policy(const Value& patches, std::string_view selected,
                             std::optional<date::year_month_day> today) {
    const date::year_month_day now_day = today ? *today : local_date(contract::SYSTEM_CLOCK.wall_time());
    // The end is exclusive, so tomorrow still lets in matches played today. Adding the day through
    // sys_days carries it over month ends, such as 31 January to 1 February.
    HistoryPolicy policy{{}, date::year_month_day{date::sys_days{now_day} + date::days{1}}};
    if (patches.is_null()) return policy;

    struct Patch {
        std::string code;
        std::string date_text;
        date::year_month_day date;
        const Value* entry;
    };
    std::vector<Patch> list;
    for (const Value& entry : patches.items()) {
        const Value& effective = entry["effective_date"];
        list.push_back({patch_code(entry), text_of(effective), iso_date(effective), &entry});
    }

    // A selection that matches no code leaves the end at tomorrow. If a code occurs twice, the
    // first entry is the chosen one.
    const auto chosen = std::find_if(list.begin(), list.end(), [&](const Patch& p) { return p.code == selected; });
    if (chosen != list.end()) {
        for (const Patch& patch : list) {
            // With patches of 1 March, 10 April and 2 May and the first one selected, the end
            // becomes 10 April. A patch of the same date as the chosen one does not end it.
            if (patch.date_text > chosen->date_text && patch.date < policy.end) policy.end = patch.date;
        }
    }
    // Needs the final end from the loop above: a patch on or after it must not move a cutoff, or
    // it would drop the very matches the selection asks for.
    for (const Patch& patch : list) {
        if (!(patch.date < policy.end)) continue;
        const Value& decks = (*patch.entry)["affected_decks"];
        if (!decks.is_sequence()) continue;
        for (const Value& name : decks.items()) {
            if (!name.is_string()) continue;
            // The first patch to affect a deck inserts its date and later ones may only raise it,
            // so the order of the list does not matter.
            auto [slot, fresh] = policy.cutoffs.try_emplace(name_key(name.as_string()), patch.date);
            if (!fresh && slot->second < patch.date) slot->second = patch.date;
        }
    }
    return policy;
}

bool eligible_record(const Value& record, const NameCutoffs& cutoffs, date::year_month_day end,
                     std::string_view selected) {
    const std::string patch = text_of(record["patch"]);
    // Tested before the date is parsed, so a record of the wrong test patch is turned away even if
    // its date is unreadable.
    if (patch.starts_with(TEST_PATCH_PREFIX) || selected.starts_with(TEST_PATCH_PREFIX)) {
        if (patch != selected) return false;
    }
    const date::year_month_day played = iso_date(record["played_at"]);
    const date::year_month_day boundary = std::max(cutoff_of(cutoffs, record["deck"]), cutoff_of(cutoffs, record["opponent"]));
    // With cutoffs of 5 and 12 March and an end of 1 April, matches from 12 to 31 March count; one
    // on 11 March does not, since one of its decks changed later.
    return boundary <= played && played < end;
}

}  // namespace lorvane::account
