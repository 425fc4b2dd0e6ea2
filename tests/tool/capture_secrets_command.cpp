// capture secrets POWER_LOG --cards CARDS [--player NAME] [--folder NAME]
//   [--policy FILE] [--today YYYY-MM-DD] [--as-standard]: every line of the
// file fed to one fresh capture coordinator (local player NAME, session
// folder --folder, else the file's parent folder; patch "Unknown"), the
// current game's overlay snapshot read after each line. CARDS is a card list
// in the card-data service's JSON form, used as the metadata map (card id to
// card). --as-standard hands the candidates a copy of each snapshot whose
// format is "FT_STANDARD".
//
// Compact JSON lines, keys in this order:
//   {"kind":"secrets","line":L,"game":G,"format":F,"local_player":P,"turn":T,"secrets":[…]}
//     whenever a game's secret list differs from the last one printed for it
//     (also once when it becomes empty); L is 1-based, G the 0-based game
//     index. One entry per card in zone "SECRET" whose secret flag is not
//     false and whose player is not 0, in snapshot order:
//     {"entity","player","own","card_id","class","excluded","candidates","note"};
//     candidates ([{"id","name"}…]) and note null for own secrets and where
//     the candidates give no record.
//   {"kind":"effects","line":L,"game":G,"effects":[…]} whenever the effects change.
//   at a game's end, per secret entity of the game:
//     {"kind":"revealed","game":G,"entity":E,"player":O,"own":B,"card_id":C,"name":N}
//     C the id the game's last snapshot shows for the entity (its card, else
//     its last observed row; "" when never known), N its metadata name or "";
//     then {"kind":"violation","line":L,"game":G,"entity":E,"name":N,"reason":R}
//     for each printed entry that excludes the entity's known name N
//     ("excluded"), or, for an opponent entry with candidates, lacks N although
//     N is not excluded and the pool holds N for the entry's class
//     ("not_a_candidate").
//   last: {"kind":"summary","lines","games","secret_lines","secret_entities",
//     "revealed" (revealed lines with a known card id),"outside_pool",
//     "class_filtered","violations","effect_lines"}; outside_pool counts
//     revealed opponent secrets whose name is not in the pool, class_filtered
//     those whose pool entry's classes lack the entry's class.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/secret_candidates.h"
#include "capture/session/capture_coordinator.h"
#include "capture/session/hearthstone_reader.h"
#include "tool/capture_commands.h"
#include "tool/log_lines.h"

namespace {

using lorvane::Value;
namespace capture = lorvane::capture;

// Replays a log through a capture coordinator, prints the secret lists and effects whenever they
// change, and checks the printed lists against what the secrets turned out to be. Each snapshot
// goes to the Game for its key, whose see() compares it with the previous state and prints the
// differences. When the key changes or the log ends, finish() looks up the secrets' final card ids
// and reports the printed entries that contradict them. The card map and the secret pool are built
// once and shared by all games, and one Totals gathers the counts for the closing summary.
constexpr const char* CAPTURE_SECRETS_USAGE =
    "secrets POWER_LOG --cards CARDS [--player NAME] [--folder NAME] [--policy FILE] [--today YYYY-MM-DD] "
    "[--as-standard]";

struct CaptureSecretsOptions {
    std::filesystem::path log;
    std::filesystem::path cards;
    std::string player;
    std::optional<std::string> folder;
    // Without a policy file the pool is built by the overload that takes none.
    std::optional<std::filesystem::path> policy;
    // Empty until the command replaces it with the local date, so the pool and the candidates work
    // with the same day.
    std::string today;
    bool as_standard = false;
};

std::optional<CaptureSecretsOptions> capture_secrets_parse(const lorvane::tool::Args& args) {
    if (args.empty() || args[0].starts_with("--")) return std::nullopt;
    CaptureSecretsOptions options;
    options.log = args[0];
    bool have_cards = false;
    // The step is one, not two, because --as-standard stands alone; the other options take their
    // value by advancing i themselves. In LOG --as-standard --cards c.json the flag is read at 1,
    // --cards at 2 and its value at 3.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--as-standard") {
            options.as_standard = true;
            continue;
        }
        // Reached by unknown names too, so an unknown last argument is rejected here and one
        // followed by a value in the final branch.
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[++i];
        if (flag == "--cards") {
            options.cards = value;
            have_cards = true;
        } else if (flag == "--player") {
            options.player = value;
        } else if (flag == "--folder") {
            options.folder = value;
        } else if (flag == "--policy") {
            options.policy = value;
        } else if (flag == "--today") {
            options.today = value;
        } else {
            return std::nullopt;
        }
    }
    if (!have_cards) return std::nullopt;
    return options;
}

Value capture_secrets_metadata_of(const std::filesystem::path& path) {
    // The log-line reader splits the card file and the loop joins it again. The newlines put back
    // are plain whitespace between JSON tokens, so the parsed list does not depend on the layout
    // of the file.
    const std::vector<std::string> lines = lorvane::tool::read_log_lines(path);
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    const Value list = lorvane::parse_json(text);
    std::vector<Value::Entry> by_id;
    // The top level is read as the list itself; a map with "cards" is not unwrapped here. Cards
    // without a text id cannot be looked up and are left out.
    for (const Value& card : list.items()) {
        const Value* id = card.find("id");
        if (id != nullptr && id->is_string()) by_id.emplace_back(id->as_string(), card);
    }
    return Value::map(std::move(by_id));
}

// Answers an empty text for an empty id, an id not in the metadata and a card without a text name.
// finish() takes the empty name as nothing to check, so these cases cause no violations.
std::string name_of(const Value& metadata, std::string_view card_id) {
    if (card_id.empty()) return {};
    const Value* card = metadata.find(card_id);
    if (card == nullptr) return {};
    const Value* name = card->find("name");
    return name != nullptr && name->is_string() ? name->as_string() : std::string();
}

Value capture_secrets_texts(const std::vector<std::string>& items) {
    Value::Items values;
    for (const auto& item : items) values.emplace_back(item);
    return Value::list(std::move(values));
}

// Null keeps an unknown number apart from a real 0, as with the cost of a card in an effect.
Value optional_int(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

Value effect_value(const capture::TrackedEffect& effect) {
    Value::Items cards;
    for (const auto& card : effect.cards) {
        cards.push_back(Value::map({{"entity_id", card.entity_id},
                                    {"original_entity_id", card.original_entity_id},
                                    {"card_id", card.card_id},
                                    {"cost", optional_int(card.cost)}}));
    }
    Value::Items replaced;
    for (const auto id : effect.replaced_entities) replaced.emplace_back(id);
    return Value::map({{"player", effect.player},
                       {"source_card_id", effect.source_card_id},
                       {"name", effect.name},
                       {"cards", Value::list(std::move(cards))},
                       {"ambiguous", effect.ambiguous},
                       {"replaced_entities", Value::list(std::move(replaced))},
                       {"description", effect.description}});
}

// One printed secret entry, kept for the checks at the game's end.
struct PrintedEntry {
    // The log line at which the list was printed; a violation found at the game's end reports this
    // line, not the last one.
    std::int64_t line = 0;
    std::int64_t entity = 0;
    std::int64_t player = 0;
    bool own = false;
    // The class as it was when the entry was printed. It can differ from the one in SecretEntity,
    // which follows later lists.
    std::string card_class;
    std::vector<std::string> excluded;
    // No value means that candidates were printed as null, and the check for a missing candidate
    // is skipped. An empty list is a real answer and is checked.
    std::optional<std::vector<std::string>> candidate_names;
};

// A secret as it was last listed. The entity id is its identity; the other fields are overwritten
// each time it is listed again, and the record stays after the secret has left the zone, so that
// finish() can still report it.
struct SecretEntity {
    std::int64_t entity = 0;
    std::int64_t player = 0;
    bool own = false;
    std::string card_class;
};

// Counts over the whole log. The command owns the one instance and passes it by reference to each
// Game, so the numbers survive the change from one game to the next.
struct Totals {
    std::int64_t games = 0;
    std::int64_t secret_lines = 0;
    std::int64_t secret_entities = 0;
    std::int64_t revealed = 0;
    std::int64_t outside_pool = 0;
    std::int64_t class_filtered = 0;
    std::int64_t violations = 0;
    std::int64_t effect_lines = 0;
};

// The state of one game, from the first snapshot with its key to the next key. The command calls
// see() for each line with a snapshot, in log order, and finish() once at the end; a second
// finish() would print the same lines and count them again.
class Game {
public:
    Game(std::int64_t index, std::string key) : index_(index), key_(std::move(key)) {}

    [[nodiscard]] const std::string& key() const noexcept { return key_; }

    void see(std::int64_t line, const std::shared_ptr<const capture::OverlaySnapshot>& snapshot, const Value& metadata,
             const capture::SecretPool& pool, const CaptureSecretsOptions& options, Totals& totals) {
        // Kept even when nothing is printed, because finish() reads the final card ids from the
        // last snapshot.
        last_ = snapshot;
        const capture::OverlaySnapshot& s = *snapshot;
        const std::int64_t local = s.local_player;

        // What the entries rest on; the candidates are only worked out when it changes.
        std::vector<SecretEntity> present;
        for (const auto& card : s.cards) {
            if (card.zone != "SECRET" || card.secret == false || card.player == 0) continue;
            // While the local player is 0 no secret counts as own. The local player is also part
            // of the basis below, so the entries are worked out again as soon as it is known.
            present.push_back(SecretEntity{card.entity_id, card.player, local != 0 && card.player == local, card.card_class});
        }
        Value::Items basis;
        for (const auto& card : s.cards) {
            // This condition must match the one in the loop above. That loop decides which secrets
            // are listed, this one which changes are noticed; a card passing only the first could
            // change without a new list.
            if (card.zone != "SECRET" || card.secret == false || card.player == 0) continue;
            // A secret without an exclusion row gets an empty list, so it compares equal to one
            // whose row has no names.
            Value excluded = capture_secrets_texts({});
            for (const auto& [entity, names] : s.secret_exclusions) {
                if (entity == card.entity_id) excluded = capture_secrets_texts(names);
            }
            basis.push_back(Value::list({card.entity_id, card.player, card.card_id, card.card_class, excluded}));
        }
        // Format and local player belong to the basis because they affect the candidates and the
        // ownership. The turn is left out: a new turn alone prints nothing, although the printed
        // line carries the turn.
        Value basis_value = Value::list({s.format, local, Value::list(std::move(basis))});
        // The stored basis starts as null and never equals a list, so the first snapshot of a game
        // always gets through. Without secrets print_secrets() then finds its empty list equal to
        // the stored one and prints nothing.
        if (!(basis_value == last_basis_)) {
            last_basis_ = basis_value;
            print_secrets(line, s, present, metadata, pool, options, totals);
        }

        // The stored effects start empty, so a game prints its first effects line only once it has
        // an effect, and one more when the last effect goes away.
        if (!(s.effects == last_effects_)) {
            last_effects_ = s.effects;
            Value::Items effects;
            for (const auto& effect : s.effects) effects.push_back(effect_value(effect));
            std::cout << lorvane::write_json(Value::map({{"kind", "effects"},
                                                         {"line", line},
                                                         {"game", index_},
                                                         {"effects", Value::list(std::move(effects))}}),
                                             lorvane::JsonFormat::compact())
                      << '\n';
            ++totals.effect_lines;
        }
    }

    // Resolves each secret ever listed to a card id and a name, prints it, then tests the game's
    // printed entries for that entity against the name. It changes only the totals, not the game.
    void finish(const Value& metadata, const capture::SecretPool& pool, Totals& totals) const {
        const auto format = lorvane::JsonFormat::compact();
        for (const SecretEntity& secret : entities_) {
            std::string card_id;
            bool own = secret.own;
            if (last_) {
                // Ownership is decided anew from the last snapshot, because the local player may
                // have become known after the secret was last listed.
                own = last_->local_player != 0 && secret.player == last_->local_player;
                for (const auto& card : last_->cards) {
                    // An opponent's card id counts only when the card is public, so an id on a
                    // hidden card is not reported as revealed. Own cards count either way. Should
                    // several rows match, the last one stands.
                    if (card.entity_id == secret.entity && (card.public_ || own)) card_id = card.card_id;
                }
                // A secret may have no usable row among the cards at the game's end. The observed
                // rows are then searched, and the last one for the entity gives the id.
                if (card_id.empty()) {
                    for (const auto& seen : last_->observed) {
                        if (seen.entity_id == secret.entity) card_id = seen.card_id;
                    }
                }
            }
            const std::string name = name_of(metadata, card_id);
            std::cout << lorvane::write_json(Value::map({{"kind", "revealed"},
                                                         {"game", index_},
                                                         {"entity", secret.entity},
                                                         {"player", secret.player},
                                                         {"own", own},
                                                         {"card_id", card_id},
                                                         {"name", name}}),
                                             format)
                      << '\n';
            // Counts known ids, not names: a card missing from the metadata is still counted here,
            // but has no name to check and goes no further.
            if (!card_id.empty()) ++totals.revealed;
            if (name.empty()) continue;
            // The pool is searched by name, not by card id, just as the exclusions and the
            // candidate names are compared by name below.
            const auto pooled = std::find_if(pool->begin(), pool->end(), [&](const auto& e) { return e.name == name; });
            // The pool holds the name for a secret of that class (any class when it is not known).
            const auto pool_allows = [&](const std::string& card_class) {
                return pooled != pool->end() &&
                       (card_class.empty() ||
                        std::find(pooled->classes.begin(), pooled->classes.end(), card_class) != pooled->classes.end());
            };
            const bool class_allowed = pool_allows(secret.card_class);
            if (!own) {
                // The two counters exclude each other. A name that the pool lacks raises
                // outside_pool; a name that it holds, but not for the secret's last listed class,
                // raises class_filtered. Own secrets raise neither.
                if (pooled == pool->end()) ++totals.outside_pool;
                if (pooled != pool->end() && !class_allowed) ++totals.class_filtered;
            }
            // Every printed entry is judged on its own. If a secret appeared in three printed
            // lists and each excluded its name, three violations follow, each with its own line
            // number.
            for (const PrintedEntry& entry : printed_) {
                if (entry.entity != secret.entity) continue;
                std::string_view reason;
                const bool excluded = std::find(entry.excluded.begin(), entry.excluded.end(), name) != entry.excluded.end();
                // An exclusion of the true name is reported for own secrets as well. It goes
                // first, so an entry that both excludes the name and lacks it as a candidate gives
                // one violation, not two.
                if (excluded) {
                    reason = "excluded";
                } else if (!entry.own && entry.candidate_names && pool_allows(entry.card_class) &&
                           std::find(entry.candidate_names->begin(), entry.candidate_names->end(), name) ==
                               entry.candidate_names->end()) {
                    reason = "not_a_candidate";
                }
                if (reason.empty()) continue;
                std::cout << lorvane::write_json(Value::map({{"kind", "violation"},
                                                             {"line", entry.line},
                                                             {"game", index_},
                                                             {"entity", entry.entity},
                                                             {"name", name},
                                                             {"reason", reason}}),
                                                 format)
                          << '\n';
                ++totals.violations;
            }
        }
    }

private:
    // Builds the full list for the current snapshot, refreshes the known entities, and prints only
    // when the list differs from the last one printed. Called by see() after a change of the
    // basis.
    void print_secrets(std::int64_t line, const capture::OverlaySnapshot& s, const std::vector<SecretEntity>& present,
                       const Value& metadata, const capture::SecretPool& pool, const CaptureSecretsOptions& options,
                       Totals& totals) {
        std::vector<capture::SecretCandidates> records;
        // Without secrets there is nothing to work out, but the empty list still goes through the
        // comparison below, so that a list becoming empty is printed once.
        if (!present.empty()) {
            if (options.as_standard && s.format != "FT_STANDARD") {
                // Only the copy given to the candidates has the changed format; the printed line
                // below still shows the snapshot's own.
                capture::OverlaySnapshot standard = s;
                standard.format = "FT_STANDARD";
                records = capture::standard_secret_candidates(standard, metadata, {}, pool, options.today);
            } else {
                records = capture::standard_secret_candidates(s, metadata, {}, pool, options.today);
            }
        }
        Value::Items entries;
        std::vector<PrintedEntry> printed_now;
        for (const SecretEntity& secret : present) {
            const capture::TrackedCard* card = nullptr;
            for (const auto& c : s.cards) {
                if (c.entity_id == secret.entity) card = &c;
            }
            std::vector<std::string> excluded;
            for (const auto& [entity, names] : s.secret_exclusions) {
                if (entity == secret.entity) excluded = names;
            }
            // Points into records, which is not changed again after it is filled. It stays null
            // when the candidates gave nothing for this entity.
            const capture::SecretCandidates* record = nullptr;
            for (const auto& r : records) {
                if (r.entity_id == secret.entity) record = &r;
            }
            PrintedEntry printed{line, secret.entity, secret.player, secret.own, secret.card_class, excluded, std::nullopt};
            Value candidates;
            Value note;
            // Own secrets print null for candidates and note even if a record exists for them.
            if (!secret.own && record != nullptr) {
                Value::Items items;
                std::vector<std::string> names;
                // Names and ids stay in the same order. A card without a name adds an empty text,
                // which cannot match in finish(), since that compares only names that are not
                // empty.
                for (const auto& id : record->cards) {
                    names.push_back(name_of(metadata, id));
                    items.push_back(Value::map({{"id", id}, {"name", names.back()}}));
                }
                candidates = Value::list(std::move(items));
                note = record->note;
                printed.candidate_names = std::move(names);
            }
            entries.push_back(Value::map({{"entity", secret.entity},
                                          {"player", secret.player},
                                          {"own", secret.own},
                                          {"card_id", card != nullptr ? card->card_id : std::string()},
                                          {"class", secret.card_class},
                                          {"excluded", capture_secrets_texts(excluded)},
                                          {"candidates", candidates},
                                          {"note", note}}));
            printed_now.push_back(std::move(printed));
            // The entity is recorded before the comparison below can return, so a secret is known
            // and its class up to date even if this list is not printed. A new entity goes to the
            // end, which gives finish() its first-listed order.
            const auto known = std::find_if(entities_.begin(), entities_.end(),
                                            [&](const SecretEntity& e) { return e.entity == secret.entity; });
            if (known == entities_.end()) {
                entities_.push_back(secret);
                ++totals.secret_entities;
            } else {
                *known = secret;
            }
        }
        Value list = Value::list(std::move(entries));
        // A changed basis need not change the list: a new format can leave the same candidates.
        // The entries are then dropped, so violations refer only to lists that were printed.
        if (list == last_printed_) return;
        // Copied before the output below moves list away; the next comparison needs the content
        // intact.
        last_printed_ = list;
        for (auto& entry : printed_now) printed_.push_back(std::move(entry));
        std::cout << lorvane::write_json(Value::map({{"kind", "secrets"},
                                                     {"line", line},
                                                     {"game", index_},
                                                     {"format", s.format},
                                                     {"local_player", s.local_player},
                                                     {"turn", s.turn},
                                                     {"secrets", std::move(list)}}),
                                         lorvane::JsonFormat::compact())
                  << '\n';
        ++totals.secret_lines;
    }

    std::int64_t index_;
    std::string key_;
    // Shared ownership keeps the final snapshot alive until finish(), which runs after the
    // coordinator has gone on to the next game.
    std::shared_ptr<const capture::OverlaySnapshot> last_;
    Value last_basis_;
    // Starts as an empty list, not null, so a game that never has a secret prints no secrets line.
    Value last_printed_ = Value::list({});
    std::vector<capture::TrackedEffect> last_effects_;
    // Grows over the whole game and is not trimmed, since a secret's identity may become known
    // long after its entry was printed.
    std::vector<PrintedEntry> printed_;
    std::vector<SecretEntity> entities_;  // in first-listed order
};

int capture_secrets_command(const lorvane::tool::Args& args) {
    const std::optional<CaptureSecretsOptions> parsed = capture_secrets_parse(args);
    if (!parsed) return lorvane::tool::capture_usage(CAPTURE_SECRETS_USAGE);
    CaptureSecretsOptions options = *parsed;
    if (options.today.empty()) options.today = capture::local_date_today();

    const Value metadata = capture_secrets_metadata_of(options.cards);
    // Built once from the metadata and the date, before any line is read, and used both for the
    // candidates and for the checks at each game's end.
    const capture::SecretPool pool =
        options.policy ? capture::standard_secret_pool(metadata, options.today, *options.policy)
                       : capture::standard_secret_pool(metadata, options.today);
    const auto lines = lorvane::tool::read_log_lines(options.log);

    capture::LogCaptureCoordinator coordinator(capture::CaptureCallbacks{[](const capture::DetectedMatchSnapshot&) {}},
                                               std::nullopt, options.player);
    // Made absolute first, because a log given as a bare file name has no parent path of its own.
    std::filesystem::path folder = options.folder ? std::filesystem::path(*options.folder)
                                                  : std::filesystem::absolute(options.log).parent_path();
    coordinator.set_session_folder(folder);

    Totals totals;
    // Empty until the first snapshot with a key; afterwards it holds exactly one game at a time.
    std::optional<Game> game;
    std::int64_t number = 0;
    for (const auto& line : lines) {
        // Counted before any line is skipped, so the number is the position in the file and ends
        // as the summary's line count.
        ++number;
        coordinator.handle_power_line(line);
        const auto state = capture::capture_status(coordinator);
        // A reference into state, which stays in scope for the rest of this pass and keeps it
        // valid.
        const auto& snapshot = state->overlay;
        // Such a line leaves the current game open. If the same key comes back later, the same
        // Game goes on.
        if (!snapshot || snapshot->key.empty()) continue;
        if (!game || game->key() != snapshot->key) {
            // The old game must report before emplace destroys it together with its printed
            // entries.
            if (game) game->finish(metadata, pool, totals);
            // The count before the increment is the index: the first game gets 0 and leaves the
            // total at 1, the second gets 1 and leaves it at 2.
            game.emplace(totals.games++, snapshot->key);
        }
        game->see(number, snapshot, metadata, pool, options, totals);
    }
    // The log's end closes the last game, finished or not; without this call its secrets would go
    // unreported and be missing from the totals.
    if (game) game->finish(metadata, pool, totals);

    std::cout << lorvane::write_json(Value::map({{"kind", "summary"},
                                                 {"lines", number},
                                                 {"games", totals.games},
                                                 {"secret_lines", totals.secret_lines},
                                                 {"secret_entities", totals.secret_entities},
                                                 {"revealed", totals.revealed},
                                                 {"outside_pool", totals.outside_pool},
                                                 {"class_filtered", totals.class_filtered},
                                                 {"violations", totals.violations},
                                                 {"effect_lines", totals.effect_lines}}),
                                     lorvane::JsonFormat::compact())
              << '\n';
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("secrets", capture_secrets_command);
