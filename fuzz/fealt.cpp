// Fealt publications: one JSON document read as every form the Fealt page
// decodes. As a personal snapshot (its "follow" member standing for the
// follow it belongs to), a player snapshot envelope, a snapshot part, an
// Orsendi payload with its match history, a network package or shard (each
// player wrapped in an envelope as the refresh wraps it), and a catalog with
// its leaderboard and follows for the player entries. The card-universe
// registry is a small one of this target (four leaders of 30 cards over a
// 40-card universe) or an empty one.
//
// Refusals are the documents' shape texts; single rows, decks, matches and
// entries never fail. Evidence rows count games as wins plus losses (above 0
// for legacy rows), are dated by real dates, carry their source and identity; player-snapshot
// rows lie inside the matchup window; published decks are named with a hex
// mask and some games; replay rows are one win or one loss at a UTC time.

#include <cmath>
#include <string>

#include "base/iso_time.h"
#include "base/json.h"
#include "cards/masks/wire_mask.h"
#include "features/fealt/directory/fealt_entries.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "fuzz_input.h"

namespace {

namespace fealt = lorvane::fealt;
using lorvane::Value;
using lorvane::fuzz::refusable_with;
using lorvane::fuzz::require;

// 2024-06-01T00:00:00Z: the target's "now".
constexpr double NOW = 1717200000.0;
constexpr std::int64_t CARDS = 40;

// Leader k holds one copy of the cards 3k to 3k + 29.
std::string leader_bits(std::int64_t k) {
    std::string bits(static_cast<std::size_t>(2 * CARDS), '0');
    for (std::int64_t card = 3 * k; card < 3 * k + 30; ++card) bits[static_cast<std::size_t>(2 * card)] = '1';
    return bits;
}

const Value& registry() {
    static const Value value = [] {
        const char* const classes[] = {"MAGE", "WARRIOR", "PRIEST", "DEMONHUNTER"};
        const char* const names[] = {"Arcane Mage", "Control Warrior", "Shadow Priest", "Aggro Demon Hunter"};
        Value::Items leaders;
        std::vector<Value::Entry> archetypes;
        std::vector<Value::Entry> by_class;
        for (std::int64_t k = 0; k < 4; ++k) {
            const std::string id = std::to_string(101 + k);
            leaders.push_back(Value::map({{"archetype_id", Value(101 + k)},
                                          {"class_name", Value(classes[k])},
                                          {"deck_mask", Value(leader_bits(k))}}));
            archetypes.emplace_back(id, Value(names[k]));
            by_class.emplace_back(classes[k], Value::map({{id, Value(names[k])}}));
        }
        return Value::map({
            {"validated", Value(true)},
            {"universe_id", Value(12)},
            {"card_universe_version", Value(12)},
            {"card_count", Value(CARDS)},
            {"mask_bits", Value(2 * CARDS)},
            {"classifier_display", Value::map({{"classifier_version", Value("fuzz-1")},
                                               {"mask_bits", Value(2 * CARDS)},
                                               {"leaders", Value::list(std::move(leaders))},
                                               {"members", Value::list({})},
                                               {"provisional_seeds", Value::list({})}})},
            {"archetype_names", Value::map(std::move(archetypes))},
            {"archetype_names_by_class", Value::map(std::move(by_class))},
        });
    }();
    return value;
}

const Value& follow_of(const Value& document) {
    static const Value standing = Value::map({{"target_id", Value(4242)},
                                              {"battle_tag", Value("Ädel#77")},
                                              {"current_season_id", Value(130)},
                                              {"latest_revision", Value(7)}});
    const Value* own = document.find("follow");
    return own != nullptr ? *own : standing;
}

bool is_hex(const Value& text) {
    return text.is_string() && text.as_string().size() % 2 == 0 &&
           text.as_string().find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool is_date(const Value& text) {
    if (!text.is_string() || text.as_string().size() != 10) return false;
    try {
        (void)lorvane::parse_iso_date(text.as_string());
        return true;
    } catch (const lorvane::Error&) {
        return false;
    }
}

double utc_seconds(const Value& text) {
    require(text.is_string() && text.as_string().ends_with("+00:00"), "a UTC time ends with +00:00");
    const lorvane::IsoTime time = lorvane::parse_iso_time(text.as_string());
    return std::chrono::duration<double>(time.instant().time_since_epoch()).count();
}

// Legacy rows count games; a player snapshot's bucket is taken as published.
void evidence_counts(const Value& row, bool some_games) {
    const Value& wins = row["wins"];
    const Value& losses = row["losses"];
    const Value& games = row["games"];
    require(wins.is_number() && losses.is_number() && games.is_number(), "evidence counts are numbers");
    if (some_games) {
        require(wins.as_double() >= 0 && losses.as_double() >= 0 && games.as_double() > 0, "evidence counts games");
    }
    require(row["source"] == Value(fealt::FEALT_SNAPSHOT_SOURCE), "evidence comes from a Fealt snapshot");
}

void personal_rows(const Value& document) {
    Value rows;
    refusable_with({fealt::UNSUPPORTED_PERSONAL_SNAPSHOT, fealt::UNSUPPORTED_SNAPSHOT_ROWS,
                    fealt::UNSUPPORTED_SNAPSHOT_DECK_TABLE},
                   [&] { rows = fealt::snapshot_records(document, follow_of(document), registry(), 7, "2024-06-01"); });
    if (!rows.is_sequence()) return;
    for (const Value& row : rows.items()) {
        evidence_counts(row, true);
        require(row["wins"].as_int() + row["losses"].as_int() == row["games"].as_int(), "games are wins plus losses");
        require(row["id"].is_string() && row["id"].as_string().starts_with("fealt:"), "a legacy row's identity");
        require(is_date(row["played_at"]), "a legacy row is dated");
        const Value& rank = row["rank"];
        require(rank.is_string() && !rank.as_string().empty(), "a legacy row has a rank");
        require(row["legend_rank"].is_null() || (rank == Value("Legend") && row["legend_rank"].is_int()),
                "only Legend has a position");
    }
}

void envelope_rows(const Value& envelope) {
    Value rows;
    refusable_with({fealt::MALFORMED_PLAYER_SNAPSHOT},
                   [&] { rows = fealt::orsendi_snapshot_records(envelope, "u-self", NOW); });
    if (rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            evidence_counts(row, false);
            require(row["id"].is_string() && row["id"].as_string().starts_with("orsendi:"), "a network row's identity");
            require(row["author"] == Value("Orsendi"), "a network row's author");
            require(row["evidence_window_seconds"] == Value(fealt::FEALT_EVIDENCE_WINDOW_SECONDS), "the window");
            require(is_hex(row["own_mask"]), "a network row's mask is hex");
            const double at = utc_seconds(row["played_at_utc"]);
            require(at <= NOW && at >= NOW - 1800 - static_cast<double>(fealt::FEALT_EVIDENCE_WINDOW_SECONDS),
                    "a network row lies in the matchup window");
            require(is_date(row["played_at"]), "a network row is dated");
        }
    }
    const Value decks = fealt::published_player_decks(envelope["snapshot"]);
    require(decks.is_sequence(), "published decks are a list");
    for (const Value& deck : decks.items()) {
        require(deck["name"].is_string() && !deck["name"].as_string().empty(), "a published deck is named");
        require(is_hex(deck["own_mask"]), "a published deck's mask is hex");
        const Value& wins = deck["wins"];
        const Value& losses = deck["losses"];
        require(wins.is_int() && losses.is_int() && wins.as_int() >= 0 && losses.as_int() >= 0 &&
                    wins.as_int() + losses.as_int() > 0,
                "a published deck has games");
    }
}

void replay_rows(const Value& payload) {
    for (const Value& with : {registry(), Value::map({})}) {
        const Value rows = fealt::orsendi_replay_records(payload, with);
        require(rows.is_sequence(), "replay rows are a list");
        for (const Value& row : rows.items()) {
            require((row["wins"] == Value(1) && row["losses"] == Value(0)) ||
                        (row["wins"] == Value(0) && row["losses"] == Value(1)),
                    "a replay is one win or one loss");
            require(row["id"].is_string() && !row["id"].as_string().empty(), "a replay has its event id");
            require(is_hex(row["own_mask"]) && !row["own_mask"].as_string().empty() && is_hex(row["opponent_mask"]),
                    "replay masks are hex");
            require(std::isfinite(utc_seconds(row["played_at_utc"])), "a replay is timed");
            require(row["deck"].is_string() && !row["deck"].as_string().empty(), "a replay's deck is named");
        }
    }
}

// Each player of a shard or package, wrapped as the refresh wraps it.
void package_players(const Value& document) {
    const Value& players = document["players"];
    if (!players.is_map()) return;
    for (const auto& [id, player] : players.as_map()) {
        envelope_rows(Value::map({
            {"following", Value(true)},
            {"target", Value::map({{"id", Value(id)}, {"battle_tag", Value("Fuzz#1")}})},
            {"snapshot", Value::map({{"version", document["version"]},
                                     {"universe_id", document["universe_id"]},
                                     {"generated_at", Value(NOW - 600)},
                                     {"player", player}})},
        }));
    }
}

void entries(const Value& document) {
    (void)fealt::orsendi_friend(document, document["choices"]);
    const Value friends = fealt::friends_from_response(document);
    require(friends.is_sequence(), "legacy entries are a list");
    const Value& leaderboard = document["leaderboard"];
    if (!leaderboard.is_sequence()) return;
    for (const Value& entry : leaderboard.items()) {
        (void)fealt::network_friend(entry, true, document["versions"]);
        (void)fealt::network_friend(entry, false, Value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value document;
    try {
        document = lorvane::parse_json(lorvane::fuzz::as_text(data, size));
    } catch (const lorvane::Error&) {
        return 0;
    }
    personal_rows(document);
    envelope_rows(document);
    replay_rows(document);
    package_players(document);
    entries(document);
    return 0;
}
