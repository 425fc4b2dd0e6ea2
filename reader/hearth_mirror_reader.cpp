/*
 * Finds the single running game client, gets access to its memory through the Mirror, waits until
 * the game data answers, and then turns one command word into an Envelope. Attaching comes first,
 * since only a successful attach yields a reader. Each command starts from an envelope that
 * already holds the region, and the read methods add members to it or mark it failed. Values the
 * mirror leaves out become defaults, false flags or a "not ready" failure.
 */
#include "reader/hearth_mirror_reader.h"

#include "base/error.h"
#include "reader/program.h"

namespace lorvane::reader {

namespace {

bool has_hi(const std::optional<AccountId>& account) { return account && account->hi.has_value(); }

}  // namespace

std::string_view region_of(const std::optional<AccountId>& account) noexcept {
    if (!has_hi(account)) return REGION_UNKNOWN;
    // The mask drops bits 40 and up: a hi of 0x0100000200000000 shifts to 0x01000002, masks to 2
    // and gives "EU".
    switch ((*account->hi >> 32) & 0xFF) {
        case 1: return "US";
        case 2: return "EU";
        case 3: return "ASIA";
        case 5: return "CN";
        default: return REGION_UNKNOWN;
    }
}

AttachResult LVHearthMirrorReader::attach(Mirror& mirror) {
    const auto fail = [](std::string_view text) { return AttachResult{std::nullopt, std::string(text)}; };

    // The game's entry is read in place: GCC 12 reports a false out-of-bounds
    // copy when the entry's string moves into an optional.
    const std::vector<RunningApplication> applications = mirror.running_applications();
    // Points into applications, which must therefore stay alive and unchanged until the attach
    // ends.
    const RunningApplication* game = nullptr;
    for (const auto& application : applications) {
        if (application.bundle_id != GAME_BUNDLE_ID) continue;
        // A second match ends the attach before any architecture or access check, so neither
        // instance is ever picked.
        if (game) return fail(MULTIPLE_PROCESSES);
        game = &application;
    }
    if (!game) return fail(PROCESS_NOT_FOUND);
    if (game->cpu_type != ARM64_CPU_TYPE) return fail(ARCHITECTURE_MISMATCH);

    // The status alone stops nothing: the port probe decides, and a nonzero status only selects
    // which failure text is given.
    const int authorization = mirror.acquire_taskport_right();
    if (!mirror.task_port_granted(game->pid)) {
        return fail(authorization != 0 ? AUTHORIZATION_DENIED : MEMORY_ACCESS_DENIED);
    }

    mirror.init_mirror(game->pid);
    // Pauses follow the first and second attempts only, so a game that never gets ready costs two
    // pauses of 500 ms. The account is asked for only once the folder is non-empty.
    for (int attempt = 1; attempt <= READINESS_ATTEMPTS; ++attempt) {
        const auto folder = mirror.log_session_dir();
        if (folder && !folder->empty() && has_hi(mirror.account_id())) {
            return AttachResult{LVHearthMirrorReader(mirror), {}};
        }
        if (attempt < READINESS_ATTEMPTS) mirror.sleep(READINESS_PAUSE);
    }
    return fail(NOT_INITIALIZED);
}

std::string_view LVHearthMirrorReader::region() { return region_of(mirror_->account_id()); }

Envelope LVHearthMirrorReader::envelope() { return Envelope::attached(READER_SOURCE, region()); }

Envelope LVHearthMirrorReader::read_command(std::string_view word) {
    Envelope answer = envelope();
    if (word == "region") {
        if (answer.region() == REGION_UNKNOWN) answer.fail(REGION_NOT_READY);
    } else if (word == "diagnose") {
        read_diagnose(answer);
    } else if (word == "collection") {
        read_collection(answer);
    } else if (word == "rank") {
        read_rank(answer);
    } else {
        throw ValueError(std::string(USAGE_TEXT));
    }
    return answer;
}

// Missing data is reported as false and leaves the envelope ok, even when the region is unknown.
void LVHearthMirrorReader::read_diagnose(Envelope& envelope) {
    const bool match = mirror_->match_info().has_value();
    const auto folder = mirror_->log_session_dir();
    const bool account = has_hi(mirror_->account_id());
    const auto collection = mirror_->collection();
    envelope.add("match_available", match);
    envelope.add("log_session_available", folder && !folder->empty());
    // Not probed again: a reader exists only after attach was granted the task port.
    envelope.add("memory_access_granted", true);
    envelope.add("account_available", account);
    envelope.add("collection_available", collection && !collection->cards.empty());
}

void LVHearthMirrorReader::read_collection(Envelope& envelope) {
    const auto collection = mirror_->collection();
    Value::Items rows;
    if (collection) {
        for (const auto& card : collection->cards) {
            // An absent count reads as 0 and skips the card, so the count and id can be
            // dereferenced below.
            if (!card.card_id || card.card_id->empty() || card.count.value_or(0) < 1) continue;
            rows.push_back(Value::map({{"card_id", *card.card_id},
                                       {"count", *card.count},
                                       {"premium_type", card.premium.value_or(0)},
                                       {"trial_count", card.trial.value_or(0)}}));
        }
    }
    // Getting past this check means at least one row was built, so collection holds a value in the
    // lines after it.
    if (rows.empty() || envelope.region() == REGION_UNKNOWN) {
        envelope.fail(COLLECTION_NOT_READY);
        return;
    }
    envelope.add("cards", Value::list(std::move(rows)));
    if (collection->dust) envelope.add("dust", *collection->dust);
    if (collection->gold) envelope.add("gold", *collection->gold);
}

void LVHearthMirrorReader::read_rank(Envelope& envelope) {
    const auto info = mirror_->match_info();
    const std::optional<Medal> medal = info ? info->standard_medal : std::nullopt;
    const std::int64_t star_level = medal ? medal->star_level.value_or(0) : 0;
    const std::int64_t legend_rank = medal ? medal->legend_rank.value_or(0) : 0;
    // A legend rank of 1 or more is enough whatever the star level; without one, star levels 1 to
    // 51 pass, while 0 and 52 fail.
    const bool ready = medal && (legend_rank >= 1 || (star_level >= 1 && star_level <= 51));
    if (!ready) {
        envelope.fail(RANK_NOT_READY);
        return;
    }
    envelope.add("current", Value::map({{"LeagueId", 5}, {"StarLevel", star_level}, {"LegendRank", legend_rank}}));
    // A ready medal can only have come from info, so info holds a value here.
    envelope.add("game_type", info->game_type.value_or(0));
    envelope.add("format_type", info->format_type.value_or(0));
}

}  // namespace lorvane::reader
