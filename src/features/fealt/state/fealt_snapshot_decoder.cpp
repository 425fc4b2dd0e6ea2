/*
 * Turns published payloads into flat rows: personal snapshots and player packages into win and
 * loss counts per matchup, packages also into deck summaries, and match histories into one row per
 * replay. A decoder first tests the envelope, then walks the nested lists and skips entries it
 * cannot use; unsupported snapshot layouts and malformed package counts throw instead. Personal
 * snapshots and replays get their deck names from the registry's classifier model, while packages
 * bring names along. The small readers at the top reduce loosely typed values to ids, dates,
 * counts and mask text, and the hashing and key functions give ids and follow names one comparable
 * form.
 */
#include "features/fealt/state/fealt_snapshot_decoder.h"

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "base/base64.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "cards/classifier/classification_display.h"
#include "cards/classifier/classification_labels.h"
#include "cards/classifier/classifier_model.h"
#include "cards/classifier/display_classifiers.h"
#include "cards/masks/wire_mask.h"
#include "contract/clock.h"
#include "contract/evidence.h"

namespace lorvane::fealt {
namespace {

// The standard 64-bit FNV-1a parameters. A change to either one would send ids to different
// shards.
constexpr std::uint64_t FEALT_FNV_OFFSET = 14695981039346656037ULL;
constexpr std::uint64_t FEALT_FNV_PRIME = 1099511628211ULL;

// snapshot_records reads cells by position, so these names and their order are the contract that
// makes the positions meaningful.
const char* const FEALT_ROW_COLUMNS[] = {"deck_key", "opponent_archetype_id", "rank_bucket", "wins", "losses", "games"};
const char* const FEALT_DECK_COLUMNS[] = {"deck_key", "deck_hash", "mask_b64"};

template <std::size_t N>
bool fealt_columns_are(const Value& value, const char* const (&names)[N]) {
    // The length is compared first, so an additional column is refused as well as a renamed or
    // moved one. N comes from the array itself and follows any edit of the table.
    if (!value.is_list() || value.size() != N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (value.at(i) != Value(names[i])) return false;
    }
    return true;
}

std::string fealt_plain_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// Accepts any type through text_form, where fealt_plain_text takes strings only. Null is handled
// first so that it gives empty text and not a written form of null.
std::string fealt_trimmed(const Value& value) {
    if (value.is_null()) return {};
    return std::string(trim(text_form(value)));
}

std::string fealt_utc_date(UtcTime instant) {
    // Rounding down, not toward zero, keeps instants before 1970 on their own day: one second
    // before the epoch is 1969-12-31. The first ten characters of the ISO text are the date.
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    return iso_utc_text(UtcTime(day)).substr(0, 10);
}

// The ISO date of a timestamp text ("Z" as UTC; an aware time in UTC, a naive
// one as written), else nothing.
std::optional<std::string> fealt_iso_date(const Value& value) {
    if (!value.is_string() || value.as_string().empty()) return std::nullopt;
    try {
        const IsoTime time = parse_iso_time(value.as_string());
        if (time.aware()) return fealt_utc_date(time.instant());
        // Without an offset there is no instant to convert, so the local day count is reused as if
        // it were UTC, which preserves the date as written.
        const auto day = std::chrono::floor<std::chrono::days>(time.local);
        return fealt_utc_date(UtcTime(day.time_since_epoch()));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Reads epoch seconds at microsecond precision, rounding down: 1.5 becomes 1500000 microseconds.
// Anything that is not a finite number within the supported ISO range gives nothing.
std::optional<UtcTime> fealt_epoch_instant(const Value& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.as_double();
    if (!std::isfinite(seconds)) return std::nullopt;
    const double micros = std::floor(seconds * 1e6);
    // The range is tested on the double because casting a value that does not fit the integer type
    // is undefined. The lower bound is included, the upper one is not.
    if (micros < static_cast<double>(MIN_ISO_SECONDS) * 1e6 || micros >= static_cast<double>(MAX_ISO_SECONDS) * 1e6) {
        return std::nullopt;
    }
    return UtcTime(IsoMicroseconds(static_cast<std::int64_t>(micros)));
}

// An integer that is no boolean.
std::optional<std::int64_t> fealt_int(const Value& value) {
    if (value.is_int()) return value.as_int();
    return std::nullopt;
}

// The strict base64 mask as hexadecimal, nothing when it does not decode.
std::optional<std::string> fealt_mask_hex(const Value& value) {
    if (!value.is_string()) return std::nullopt;
    try {
        return hex_encode(base64_decode(value.as_string()));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The model's own width wins; the registry's is read only when the model has none or a null. A
// boolean or unreadable width gives 0, which the decoders treat as having no usable model.
std::int64_t fealt_model_width(const Value& registry) {
    const Value& model = registry["classifier_display"];
    const Value* width = model.find("mask_bits");
    if (width == nullptr || width->is_null()) width = registry.find("mask_bits");
    if (width == nullptr || width->is_bool()) return 0;
    return read_int(*width).value_or(0);
}

// The rank text and Legend position of a personal snapshot's bucket.
std::pair<std::string, Value> fealt_bucket_rank(const Value& buckets, std::int64_t bucket) {
    // The first entry with the bucket's id decides. Cell 0 is the id, cell 3 the tier and cells 4
    // and 5 the position bounds; shorter entries are passed over. No match, or a blank tier, gives
    // "All" without a position.
    if (!buckets.is_sequence()) return {"All", Value()};
    for (const Value& entry : buckets.items()) {
        if (!entry.is_sequence() || entry.size() < 6) continue;
        if (fealt_int(entry.at(0)) != bucket) continue;
        std::string tier = ascii_lower(fealt_trimmed(entry.at(3)));
        if (tier.empty()) return {"All", Value()};
        if (tier != "legend") {
            // The tier is lower case here, so "DIAMOND" ends as "Diamond". The empty test above
            // guarantees a first character.
            tier[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tier[0])));
            return {tier, Value()};
        }
        const Value& lowest = entry.at(4);
        const Value& highest = entry.at(5);
        // A bound of the wrong type casts doubt on the pair, so the tier is kept and both bounds
        // are ignored.
        if ((!lowest.is_null() && !lowest.is_int()) || (!highest.is_null() && !highest.is_int())) {
            return {"Legend", Value()};
        }
        // The second bound is preferred unless it is null or 0. Bounds 100 and 500 give 500, 100
        // and 0 give 100, and two nulls give no position.
        if (highest.is_int() && highest.as_int() != 0) return {"Legend", highest};
        return {"Legend", lowest.is_int() ? lowest : Value()};
    }
    return {"All", Value()};
}

// Map keys are text, so they are parsed into numbers to match the integer ids in rows and
// classifier results. Unreadable keys and names that are not text are left out, and if two keys
// read as the same number the first one stays.
std::map<std::int64_t, std::string> fealt_archetype_names(const Value& registry) {
    std::map<std::int64_t, std::string> names;
    const Value& source = registry["archetype_names"];
    if (!source.is_map()) return names;
    for (const auto& [key, name] : source.as_map()) {
        const auto id = read_int(Value(key));
        if (id && name.is_string()) names.emplace(*id, name.as_string());
    }
    return names;
}

// A count of a player snapshot: a number (a boolean is not one).
Value fealt_count(const Value* value) {
    // A missing count is an ordinary zero, but one of the wrong type makes the whole package
    // malformed.
    if (value == nullptr || value->is_null()) return Value(0);
    if (!value->is_number()) throw ValueError(std::string(MALFORMED_PLAYER_SNAPSHOT));
    return *value;
}

Value fealt_sum(const Value& a, const Value& b) {
    // Two integers stay an integer, 1 and 2 giving 3; a fractional operand makes the sum a double.
    if (a.is_int() && b.is_int()) return Value(a.as_int() + b.as_int());
    return Value(a.as_double() + b.as_double());
}

// Underscores become spaces before title casing, so "DEMON_HUNTER" gives "Demon Hunter". The two
// one-word spellings have no separator to split at and are mapped by hand.
std::string fealt_class_label(const Value& class_value) {
    std::string text = fealt_trimmed(class_value);
    if (text.empty()) return "Deck";
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    std::string label = title_case(text);
    if (label == "Deathknight") return "Death Knight";
    if (label == "Demonhunter") return "Demon Hunter";
    return label;
}

// A side that was not classified gives empty text, which orsendi_replay_records takes as the
// signal to fall back to the class.
std::string fealt_display_name(const Value& side) {
    if (!side.is_map()) return {};
    return std::string(trim(fealt_plain_text(side["name"])));
}

}  // namespace

// The xor comes before the multiplication, which is what distinguishes FNV-1a from FNV-1. The
// product is meant to wrap modulo 2^64, and empty input gives the offset itself.
std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = FEALT_FNV_OFFSET;
    for (const char c : bytes) {
        // Without the cast, a byte above 127 could be sign-extended where char is signed and would
        // alter the upper bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= FEALT_FNV_PRIME;
    }
    return hash;
}

// The result lies between 0 and count - 1 and holds only for the count it was computed with. A
// count below 1 gives 0, which also avoids a division by zero. The remainder is taken unsigned,
// because a large hash read as signed would give a negative index.
std::int64_t shard_index(std::string_view id, std::int64_t count) noexcept {
    if (count < 1) return 0;
    return static_cast<std::int64_t>(fnv1a64(id) % static_cast<std::uint64_t>(count));
}

// Outer blanks and letter case do not distinguish follows: " Player#12 " and "player#12" give the
// same key.
std::string follow_key(std::string_view text) { return case_fold(trim(text)); }

// Anything but a string gives the empty key.
std::string follow_key_of(const Value& value) { return follow_key(std::string_view(fealt_plain_text(value))); }

std::string fealt_today(std::optional<double> now) {
    const double at = now.value_or(contract::SYSTEM_CLOCK.wall_time());
    // Whole seconds are enough for a date. Rounding down before the cast keeps times before the
    // epoch from moving forward to the next second.
    return fealt_utc_date(UtcTime(IsoMicroseconds(static_cast<std::int64_t>(std::floor(at)) * 1000000)));
}

std::optional<std::int64_t> follow_target_id(const Value& target_id) {
    // Booleans are turned away before read_int sees them, so a flag cannot pass for the id 0 or 1.
    if (target_id.is_bool()) return std::nullopt;
    return read_int(target_id);
}

// Gives ids one text form, so that the integer 42 and the text "42" compare equal. Other types
// give empty text, which the package and replay decoders take as a missing id.
std::string fealt_id_text(const Value& id) {
    if (id.is_string()) return id.as_string();
    if (id.is_int()) return std::to_string(id.as_int());
    return {};
}

bool registry_decodes_personal_snapshots(const Value& registry) {
    // Both tests matter: the width may come from the registry's own mask_bits even when there is
    // no model to classify with.
    return registry["classifier_display"].is_map() && fealt_model_width(registry) > 0;
}

// Works in two passes: it names the decks of the deck table by classifying their masks, then turns
// each row whose deck and opponent both have names into a record. A wrong type or column layout
// throws, while a registry without a usable model, or a snapshot without rows, gives an empty
// list.
Value snapshot_records(const Value& personal, const Value& follow, const Value& registry, std::int64_t revision,
                       std::optional<std::string> today) {
    if (!personal.is_map() || personal["type"] != Value("personal_snapshot")) {
        throw ValueError(std::string(UNSUPPORTED_PERSONAL_SNAPSHOT));
    }
    if (!fealt_columns_are(personal["row_columns"], FEALT_ROW_COLUMNS)) {
        throw ValueError(std::string(UNSUPPORTED_SNAPSHOT_ROWS));
    }
    if (!fealt_columns_are(personal["deck_columns"], FEALT_DECK_COLUMNS)) {
        throw ValueError(std::string(UNSUPPORTED_SNAPSHOT_DECK_TABLE));
    }
    // Tested after the layout, so an unsupported snapshot is reported even when the registry could
    // not decode it.
    if (!registry_decodes_personal_snapshots(registry)) return Value::list({});
    const Value& model = registry["classifier_display"];
    const std::int64_t width = fealt_model_width(registry);
    const auto names = fealt_archetype_names(registry);
    const cards::ClassifierModelIndex index(model, width, /*normalize=*/false);

    // Joins the two passes: a deck key that is absent here drops its rows below. A repeated key
    // takes the name of its last classified entry.
    std::map<std::int64_t, std::string> deck_names;
    const Value& decks = personal["decks"];
    if (decks.is_sequence()) {
        for (const Value& deck : decks.items()) {
            if (!deck.is_sequence() || deck.size() != 3) continue;
            const auto key = fealt_int(deck.at(0));
            if (!key) continue;
            std::string bits;
            try {
                bits = cards::WireMaskCodec::published_base64_to_bits(deck.at(2), Value(width));
            } catch (const ValueError&) {
                // A mask the codec rejects costs only this deck, not the snapshot.
                continue;
            }
            const auto result = cards::ExactDeckDisplayClassifier::classify(index, bits, Value());
            if (!result) continue;
            if ((*result)["kind"] == Value(cards::KIND_REAL)) {
                const auto id = fealt_int((*result)["id"]);
                if (!id) continue;
                const auto name = names.find(*id);
                // A real archetype is named through the registry. An id without a name there still
                // gets a numbered name, so the deck's games are not lost.
                deck_names[*key] = name != names.end() ? name->second
                                                       : std::string(cards::ARCHETYPE_NUMBER_PREFIX) + std::to_string(*id);
            } else if ((*result)["kind"] == Value(cards::KIND_PROVISIONAL)) {
                // A provisional result has no registry entry to consult and brings its own name. A
                // result of any further kind leaves the deck unnamed.
                const std::string name(trim(fealt_plain_text((*result)["name"])));
                if (!name.empty()) deck_names[*key] = name;
            }
        }
    }

    const Value& target = follow["target_id"];
    const std::string target_text = fealt_id_text(target);
    // The author in its entry's form (a follow without one has no entry).
    const std::optional<std::int64_t> target_number = follow_target_id(target);
    const Value author_id = target_number ? Value(*target_number) : target;
    std::string author = fealt_plain_text(follow["battle_tag"]);
    // The author falls back from the BattleTag to its normalized form and then to a text such as
    // "Target 42", so it is not left blank.
    if (author.empty()) author = fealt_plain_text(follow["battle_tag_normalized"]);
    if (author.empty()) author = "Target " + target_text;
    // The snapshot's season comes first, then the follow's current one, then 0. The same number
    // goes into the row id and into fealt_season_id, which FealtRevisionMerger::replace_revision
    // compares.
    const std::int64_t season =
        fealt_int(personal["season_id"]).value_or(fealt_int(follow["current_season_id"]).value_or(0));
    // Rows are totals over a period and have no time of their own, so they all take one date: the
    // period's end, else its start, else today.
    std::string played_at;
    if (auto end = fealt_iso_date(personal["bucket_end"])) {
        played_at = *end;
    } else if (auto start = fealt_iso_date(personal["bucket_start"])) {
        played_at = *start;
    } else {
        played_at = today ? *today : fealt_today();
    }
    // For target 42, season 5 and revision 3, the row of deck 7, opponent 12 and bucket 2 gets the
    // id "fealt:42:s5:r3:d7:o12:b2". The revision in it keeps rows of successive publications
    // apart.
    const std::string prefix = "fealt:" + target_text + ":s" + std::to_string(season) + ":r" + std::to_string(revision);

    Value::Items out;
    const Value& rows = personal["rows"];
    if (!rows.is_sequence()) return Value::list({});
    for (const Value& row : rows.items()) {
        if (!row.is_sequence() || row.size() != 6) continue;
        std::int64_t cells[6];
        bool integers = true;
        for (std::size_t i = 0; i < 6 && integers; ++i) {
            const auto cell = fealt_int(row.at(i));
            integers = cell.has_value();
            if (integers) cells[i] = *cell;
        }
        // Has to precede any use of the cells, because the loop stops at the first one that is not
        // an integer and leaves the rest unset.
        if (!integers) continue;
        const auto [deck_key, opponent_id, bucket, wins, losses, games] =
            std::tuple(cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]);
        // The counts must agree: 3 wins, 2 losses and 5 games pass, while the same with 6 games is
        // dropped.
        if (games <= 0 || wins < 0 || losses < 0 || wins + losses != games) continue;
        const auto deck = deck_names.find(deck_key);
        if (deck == deck_names.end() || opponent_id <= 0) continue;
        const auto opponent = names.find(opponent_id);
        // Unlike a deck, an opponent without a registry name gets no numbered name; its row is
        // dropped.
        if (opponent == names.end()) continue;
        auto [rank, legend_rank] = fealt_bucket_rank(personal["rank_buckets"], bucket);
        std::string id = prefix;
        id.append(":d").append(std::to_string(deck_key)).append(":o").append(std::to_string(opponent_id));
        id.append(":b").append(std::to_string(bucket));
        out.push_back(Value::map({
            {"id", Value(id)},
            {"game_key", Value(id)},
            {"author_id", author_id},
            {"author", Value(author)},
            {"deck", Value(deck->second)},
            {"opponent", Value(opponent->second)},
            {"wins", Value(wins)},
            {"losses", Value(losses)},
            {"games", Value(games)},
            {"played_at", Value(played_at)},
            {"patch", Value("")},
            {"format", Value("Standard")},
            {"rank", Value(rank)},
            {"legend_rank", legend_rank},
            {"source", Value(FEALT_SNAPSHOT_SOURCE)},
            {"classification_status", Value("resolved")},
            {"server_classified", Value(true)},
            {"incomplete", Value(false)},
            {"fealt_revision", Value(revision)},
            {"fealt_season_id", Value(season)},
            {"fealt_bucket_start", personal["bucket_start"]},
            {"fealt_bucket_end", personal["bucket_end"]},
        }));
    }
    return Value::list(std::move(out));
}

// Flattens decks, matchups and time buckets into one row for each bucket whose stamp lies in the
// evidence window at `now`. An envelope that is not followed, is the user's own or names the
// current user gives an empty list. Unnamed or undated entries are skipped, but a malformed count
// or bucket met on the way throws and discards the rows built so far.
Value orsendi_snapshot_records(const Value& envelope, std::string_view current_user, std::optional<double> now) {
    // following must be exactly true, whereas only an explicit true in is_self excludes the
    // envelope.
    if (envelope["following"] != Value(true) || envelope["is_self"] == Value(true)) return Value::list({});
    const std::string target = fealt_id_text(envelope["target"]["id"]);
    if (target.empty() || target == current_user) return Value::list({});
    // Read once, so that all stamps are judged against the same moment.
    const double at = now.value_or(contract::SYSTEM_CLOCK.wall_time());
    const Value& snapshot = envelope["snapshot"];
    const Value& decks = snapshot["player"]["decks"];
    if (!decks.is_sequence()) return Value::list({});
    const Value& universe = snapshot["universe_id"];
    // A valid generated_at dates the whole package; otherwise each deck needs a valid last_seen of
    // its own.
    const bool dated = fealt_epoch_instant(snapshot["generated_at"]).has_value();

    // Texts shared by every row, and the stamp readings shared by every
    // matchup (a package repeats the same few dozen bucket stamps). They are
    // never destroyed: the account job decoding a package may still copy them
    // while the process ends through exit() (Qt calls it when the display
    // connection breaks).
    static const Value& author = *new Value("Orsendi");
    static const Value& all_ranks = *new Value("All");
    static const Value& no_patch = *new Value("");
    static const Value& standard = *new Value("Standard");
    static const Value& source = *new Value(FEALT_SNAPSHOT_SOURCE);
    static const Value& orsendi = *new Value("orsendi");
    static const Value& resolved = *new Value("resolved");
    static const Value& window = *new Value(FEALT_EVIDENCE_WINDOW_SECONDS);
    // The member names of a row, made once (never destroyed either).
    struct RowNames {
        std::string id{"id"};
        std::string author_id{"author_id"};
        std::string author{"author"};
        std::string deck{"deck"};
        std::string opponent{"opponent"};
        std::string wins{"wins"};
        std::string losses{"losses"};
        std::string games{"games"};
        std::string played_at{"played_at"};
        std::string played_at_utc{"played_at_utc"};
        std::string rank{"rank"};
        std::string patch{"patch"};
        std::string format{"format"};
        std::string source{"source"};
        std::string fealt_provider{"fealt_provider"};
        std::string fealt_revision{"fealt_revision"};
        std::string classification_status{"classification_status"};
        std::string server_classified{"server_classified"};
        std::string incomplete{"incomplete"};
        std::string own_class{"own_class"};
        std::string opponent_class{"opponent_class"};
        std::string own_mask{"own_mask"};
        std::string card_universe_version{"card_universe_version"};
        std::string evidence_window_seconds{"evidence_window_seconds"};
    };
    static const RowNames& row_names = *new RowNames();
    // Every row has these members in this order and shares one key index.
    static const Value& row_shape = *new Value([] {
        const auto& n = row_names;
        std::vector<Value::Entry> members;
        for (const std::string* name :
             {&n.id, &n.author_id, &n.author, &n.deck, &n.opponent, &n.wins, &n.losses, &n.games, &n.played_at,
              &n.played_at_utc, &n.rank, &n.patch, &n.format, &n.source, &n.fealt_provider, &n.fealt_revision,
              &n.classification_status, &n.server_classified, &n.incomplete, &n.own_class, &n.opponent_class,
              &n.own_mask, &n.card_universe_version, &n.evidence_window_seconds}) {
            members.emplace_back(*name, Value());
        }
        return Value::map(std::move(members));
    }());
    // Kept as text even when the envelope holds an integer. FealtRevisionMerger compares authors
    // through fealt_id_text, so both forms match there.
    const Value author_id(target);
    const Value& revision = snapshot["version"];
    struct StampReading {
        bool inside = false;
        Value date;
        Value utc;
        std::string text;
    };
    std::map<std::pair<int, double>, StampReading> readings;
    // Reads each distinct stamp once and returns a reference into the map, which stays valid as
    // more readings are added because map nodes do not move. The stamp must be a number, which the
    // caller checks first.
    const auto read_stamp = [&](const Value& stamp) -> const StampReading& {
        // Integer and fractional stamps of equal value are kept apart, because the stamp's text
        // goes into the row id and the two need not be written alike.
        const std::pair<int, double> key{stamp.is_int() ? 0 : 1, stamp.as_double()};
        auto found = readings.find(key);
        if (found != readings.end()) return found->second;
        StampReading reading;
        if (const auto instant = fealt_epoch_instant(stamp)) {
            try {
                reading.inside = contract::in_matchup_window(stamp, at);
            } catch (const Error&) {
                reading.inside = false;
            }
            if (reading.inside) {
                reading.date = Value(fealt_utc_date(*instant));
                reading.utc = Value(iso_utc_text(*instant));
                reading.text = text_form(stamp);
            }
        }
        // Stamps outside the window are stored too, with `inside` false, so repeats of them skip
        // the test as well.
        return readings.emplace(key, std::move(reading)).first->second;
    };

    Value::Items out;
    std::size_t bucket_count = 0;
    // A bucket yields at most one row, so this sum is an upper bound and the list does not
    // reallocate while it grows.
    for (const Value& deck : decks.items()) {
        if (!deck["matchups"].is_sequence()) continue;
        for (const Value& matchup : deck["matchups"].items()) bucket_count += matchup["buckets"].size();
    }
    out.reserve(bucket_count);
    for (const Value& deck : decks.items()) {
        if (!deck.is_map()) continue;
        const std::string deck_name = fealt_trimmed(deck["archetype"]["name"]);
        // A deck without a real name is skipped before its matchups are looked at, so malformed
        // counts inside it do not throw.
        if (deck_name.empty() || deck_name == "Unknown") continue;
        const Value& matchups = deck["matchups"];
        if (!matchups.is_sequence()) continue;
        // A mask that does not decode does not cost the deck its rows. The id below uses the mask
        // as published, not this hexadecimal form.
        const Value own_mask(fealt_mask_hex(deck["mask"]).value_or(""));
        const Value deck_value(deck_name);
        const Value& own_class = deck["class"];
        const bool deck_dated = dated || fealt_epoch_instant(deck["last_seen"]).has_value();
        // FealtRevisionMerger::replace_network searches ids for this literal "orsendi:" to turn
        // them into network ids, so the two must change together.
        std::string deck_prefix = "orsendi:" + text_form(universe) + ":" + text_form(deck["mask"]) + ":";
        for (const Value& matchup : matchups.items()) {
            if (!matchup.is_map() || !matchup.contains("buckets")) continue;
            const std::string name = fealt_trimmed(matchup["name"]);
            // Computed before the skip tests below, so that a count of the wrong type is reported
            // even for an unnamed matchup. The total only decides whether the matchup has games;
            // rows use the counts of their buckets.
            const Value total = fealt_sum(fealt_count(matchup.find("wins")), fealt_count(matchup.find("losses")));
            const Value& buckets = matchup["buckets"];
            if (!buckets.is_sequence()) throw ValueError(std::string(MALFORMED_PLAYER_SNAPSHOT));
            // A separate pass over all buckets, so malformed ones are refused even in a matchup
            // that is skipped afterwards or under a stamp outside the window.
            for (const Value& bucket : buckets.items()) {
                if (!bucket.is_sequence() || bucket.size() != 3) throw ValueError(std::string(MALFORMED_PLAYER_SNAPSHOT));
                // Called for the exception alone; the returned value is not needed.
                fealt_count(&bucket.at(1));
                fealt_count(&bucket.at(2));
            }
            if (name.empty() || name == "Unknown" || total.as_double() <= 0 || !deck_dated) continue;
            const Value opponent(name);
            const Value& opponent_class = matchup["class"];
            std::string prefix = deck_prefix;
            prefix.append(text_form(matchup["class"])).append(":").append(text_form(matchup["source"]));
            prefix.append(":").append(text_form(matchup["id"])).append(":");
            // The rows of a matchup share this beginning of their ids (it
            // holds the deck's whole mask text): each row's id joins it to
            // the row's stamp instead of copying it.
            const Value id_head(std::move(prefix));
            for (const Value& bucket : buckets.items()) {
                const Value& stamp = bucket.at(0);
                // A stamp that is not a number drops only its own bucket, in contrast to the
                // counts checked above.
                if (!stamp.is_number()) continue;
                const StampReading& reading = read_stamp(stamp);
                if (!reading.inside) continue;
                const Value& wins = bucket.at(1);
                const Value& losses = bucket.at(2);
                // The row's members, built in place: no temporary copies of
                // the keys or the shared values.
                std::vector<Value::Entry> row;
                row.reserve(24);
                row.emplace_back(row_names.id, Value::joined(id_head, reading.text));
                row.emplace_back(row_names.author_id, author_id);
                row.emplace_back(row_names.author, author);
                row.emplace_back(row_names.deck, deck_value);
                row.emplace_back(row_names.opponent, opponent);
                row.emplace_back(row_names.wins, wins);
                row.emplace_back(row_names.losses, losses);
                // Derived from the two counts, so the three numbers of a row cannot disagree.
                row.emplace_back(row_names.games, fealt_sum(wins, losses));
                row.emplace_back(row_names.played_at, reading.date);
                row.emplace_back(row_names.played_at_utc, reading.utc);
                row.emplace_back(row_names.rank, all_ranks);
                row.emplace_back(row_names.patch, no_patch);
                row.emplace_back(row_names.format, standard);
                row.emplace_back(row_names.source, source);
                row.emplace_back(row_names.fealt_provider, orsendi);
                row.emplace_back(row_names.fealt_revision, revision);
                row.emplace_back(row_names.classification_status, resolved);
                row.emplace_back(row_names.server_classified, Value(true));
                row.emplace_back(row_names.incomplete, Value(false));
                row.emplace_back(row_names.own_class, own_class);
                row.emplace_back(row_names.opponent_class, opponent_class);
                row.emplace_back(row_names.own_mask, own_mask);
                row.emplace_back(row_names.card_universe_version, universe);
                row.emplace_back(row_names.evidence_window_seconds, window);
                // The entries above must match row_shape in number and order. A new member
                // therefore needs a name in RowNames, a place in the shape's list, an emplace_back
                // at the same position and a larger reserve than 24.
                out.push_back(Value::map_like(row_shape, std::move(row)));
            }
        }
    }
    return Value::list(std::move(out));
}

// Summarises the decks of a package regardless of any time window. It is stricter than the row
// decoder about counts, which must be integers, and about the mask, which must decode, but it
// keeps decks without a name. Unusable decks are skipped and nothing is thrown for them here.
Value published_player_decks(const Value& snapshot) {
    const Value& decks = snapshot["player"]["decks"];
    if (!decks.is_sequence()) return Value::list({});
    Value::Items out;
    for (const Value& deck : decks.items()) {
        if (!deck.is_map()) continue;
        const auto mask = fealt_mask_hex(deck["mask"]);
        const auto wins = fealt_int(deck["wins"]);
        const auto losses = fealt_int(deck["losses"]);
        // Either count may be 0 but not both: 0 wins and 3 losses stay, a deck without games goes.
        if (!mask || !wins || !losses || *wins < 0 || *losses < 0 || (*wins == 0 && *losses == 0)) continue;
        std::string name = fealt_trimmed(deck["archetype"]["name"]);
        // An unnamed deck is labelled by its class, for example "Unidentified Demon Hunter", or
        // "Unidentified Deck" when the class is blank too.
        if (name.empty() || name == "Unknown") name = "Unidentified " + fealt_class_label(deck["class"]);
        Value::Items matchups;
        if (deck["matchups"].is_sequence()) {
            for (const Value& matchup : deck["matchups"].items()) {
                // Matchups are passed on as published; their names, counts and buckets are not
                // checked here.
                if (matchup.is_map()) matchups.push_back(matchup);
            }
        }
        out.push_back(Value::map({
            {"name", Value(name)},
            {"class_name", deck["class"]},
            {"own_mask", Value(*mask)},
            {"wins", Value(*wins)},
            {"losses", Value(*losses)},
            {"card_universe_version", snapshot["universe_id"]},
            {"matchups", Value::list(std::move(matchups))},
        }));
    }
    return Value::list(std::move(out));
}

bool orsendi_replays_readable(const Value& payload) {
    if (payload["following"] != Value(true)) return false;
    const Value& player = payload["snapshot"]["player"];
    // The is_int test demands a true integer, whatever the equality of Value makes of 1.0.
    if (player["match_history_version"] != Value(1) || !player["match_history_version"].is_int()) return false;
    return player["matches"].is_sequence();
}

// Gives one row for each match that has an event id, a valid time, its own deck mask and a win or
// loss. Classification only improves the names: without a matching registry, or when it throws for
// a match, the row is kept and shows the classes.
Value orsendi_replay_records(const Value& payload, const Value& registry) {
    if (!orsendi_replays_readable(payload)) return Value::list({});
    const Value& snapshot = payload["snapshot"];
    const Value& player = snapshot["player"];
    const Value& matches = player["matches"];
    const Value universe = snapshot["universe_id"];
    // Masks have meaning only within their own card universe. A registry of a different one is
    // replaced by an empty map, so the width reads as 0, no index is built and the rows fall back
    // to class names.
    const Value active = registry.is_map() && registry["universe_id"] == universe ? registry : Value::map({});
    const std::int64_t width = fealt_model_width(active);
    std::optional<cards::ClassifierModelIndex> index;
    if (width != 0) {
        try {
            index.emplace(active["classifier_display"], width, /*normalize=*/true);
        } catch (const Error&) {
            index.reset();
        }
    }
    const cards::ClassificationLabelProjector labels(active);

    Value::Items out;
    for (const Value& match : matches.items()) {
        if (!match.is_map()) continue;
        const std::string event_id = fealt_id_text(match["event_id"]);
        // The event id becomes the row's id, so a match without one could not be told from others.
        if (event_id.empty()) continue;
        const auto instant = fealt_epoch_instant(match["played_at"]);
        const auto own_mask = fealt_mask_hex(match["player_deck_mask"]);
        const Value& observed = match["opponent_observed_mask"];
        // Two cases are kept apart: an engaged but empty text means that nothing was observed of
        // the opponent, which is acceptable, while no value means that the mask did not decode,
        // which drops the match.
        std::optional<std::string> opponent_mask;
        if (observed.is_null() || observed == Value("")) {
            opponent_mask = std::string();
        } else {
            opponent_mask = fealt_mask_hex(observed);
        }
        const Value& result = match["result"];
        // The player's own mask must have content; the opponent's only has to be readable.
        if (!instant || !own_mask || own_mask->empty() || !opponent_mask) continue;
        // Any further result is dropped, so that `won` being false can be read as a loss below.
        if (result != Value("win") && result != Value("loss")) continue;
        const bool won = result == Value("win");

        Value own_display;
        Value opponent_display;
        if (index) {
            // The record passes the classifier the hexadecimal masks along with both classes as
            // published.
            const Value record = Value::map({{"own_mask", Value(*own_mask)},
                                             {"opponent_mask", Value(*opponent_mask)},
                                             {"own_class", match["player_class"]},
                                             {"opponent_class", match["opponent_class"]}});
            try {
                const Value display = cards::display_classification(record, active, &*index, &labels);
                own_display = display["own"];
                opponent_display = display["opponent"];
            } catch (const Error&) {
                // Both sides are cleared together, so a failure after the first assignment does
                // not leave one side classified and the other not.
                own_display = Value();
                opponent_display = Value();
            }
        }
        // Each side takes the classifier's name, then the published class, then "Unknown", so
        // neither is blank.
        std::string deck = fealt_display_name(own_display);
        if (deck.empty()) deck = fealt_trimmed(match["player_class"]);
        if (deck.empty()) deck = "Unknown";
        std::string opponent = fealt_display_name(opponent_display);
        if (opponent.empty()) opponent = fealt_trimmed(match["opponent_class"]);
        if (opponent.empty()) opponent = "Unknown";
        const std::string league = fealt_trimmed(match["rank_league"]);
        const std::string region = fealt_trimmed(match["region"]);
        // A win is written as 1 and 0, a loss as 0 and 1, so replays add up like the aggregated
        // rows. Classes and the Legend position go through as published, while a blank league or
        // region gets a fixed text.
        out.push_back(Value::map({
            {"id", Value(event_id)},
            {"played_at_utc", Value(iso_utc_text(*instant))},
            {"own_mask", Value(*own_mask)},
            {"opponent_mask", Value(*opponent_mask)},
            {"own_class", match["player_class"]},
            {"opponent_class", match["opponent_class"]},
            {"card_universe_version", universe},
            {"rank", Value(league.empty() ? std::string("Unknown") : title_case(league))},
            {"legend_rank", match["legend_rank"]},
            {"region", Value(region.empty() ? std::string("UNKNOWN") : region)},
            {"wins", Value(won ? 1 : 0)},
            {"losses", Value(won ? 0 : 1)},
            {"deck", Value(deck)},
            {"opponent", Value(opponent)},
        }));
    }
    return Value::list(std::move(out));
}

}  // namespace lorvane::fealt
