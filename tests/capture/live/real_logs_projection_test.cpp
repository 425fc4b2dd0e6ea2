// The live-game projection over every real Power.log of the shared fixtures,
// games split at their creation events and the ground truth's friendly name
// configured. It is checked against facts counted from the log text and
// against a small zone follower written here from the log format alone: what
// each entity's zone, controller, type and last printed card id are, and
// whether its identity was ever shown in public.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "capture/live/projection_driver.h"
#include "capture/logs/log_files.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

using re2::RE2;

// Wraps the same characters without copying them, so the text must outlive the match.
re2::StringPiece piece(std::string_view text) { return {text.data(), text.size()}; }

// Entity records at each game's end: the distinct ids of the game's
// creation, player and game entity lines.
const std::map<std::string, std::vector<std::int64_t>> ENTITY_COUNTS = {
    {"176014_friendly_sideboard.power.log", {135}},
    {"176014_opponent_sideboard.power.log", {137}},
    {"186852_hearthstone_access_eoe.power.log", {108}},
    {"20457_new_format.power.log", {120}},
    {"23576_debugprintgame.power.log", {68, 86, 70}},
    {"54613_shuffle_deck.power.log", {136}},
    {"88998_async_player_name.power.log", {114}},
    {"93227_mercenaries_solo_pvp.power.log", {120}},
    {"upload_u4HUJnBGVpytdFVWgNumfU.power.log", {134}},
};

// Logs in which the local player is never identified.
const std::set<std::string> UNNAMED_LOGS = {"20457_new_format.power.log", "88998_async_player_name.power.log"};

// What the log text says of each entity of one game.
class ZoneFollower {
public:
    // A record is built up line by line and holds the latest state the log gave. The three flags
    // about the entity's past are set and not cleared again, so they still hold after a card goes
    // back into hiding.
    struct Entity {
        std::string zone;
        std::int64_t player = 0;
        std::string type;
        // May become empty again: a SHOW_ENTITY or CHANGE_ENTITY line with nothing after CardID=
        // overwrites it.
        std::string card_id;
        bool physical = false;  // ever in DECK, HAND or SECRET
        bool left_hiding = false;  // ever in a zone other than DECK, HAND, SETASIDE or INVALID
        bool shown = false;        // the target of a SHOW_ENTITY line outside the private steps and blocks
        bool zone_from_tag = false;  // the zone was given by a ZONE tag
    };

    // One line of the game-state stream (other streams are passed over).
    void line(std::string_view text) {
        // The captured payload keeps the indentation that shows nesting, which is why the patterns
        // below begin with optional white space.
        static const RE2 prefix(R"(^[A-Z] \d\d:\d\d:\d\d\.\d+ GameState\.DebugPrintPower\(\)\s+- (.*)$)");
        static const RE2 creating(R"(^\s*FULL_ENTITY - Creating ID=(\d+) CardID=(\S*))");
        static const RE2 updating(R"(^\s*(FULL_ENTITY|SHOW_ENTITY|CHANGE_ENTITY) - Updating (?:Entity=)?(\[.*\]|\d+) CardID=(\S*))");
        static const RE2 hiding(R"(^\s*HIDE_ENTITY - Entity=(\[.*\]|\d+) tag=(\w+) value=(\S+))");
        // The entity may be a bracketed record, a number or a plain name with spaces in it, so it
        // is matched lazily up to " tag=".
        static const RE2 tag_change(R"(^\s*TAG_CHANGE Entity=(.+?) tag=(\w+) value=(\S+))");
        static const RE2 setup_tag(R"(^\s*tag=(\w+) value=(\S+))");
        static const RE2 game_entity(R"(^\s*GameEntity EntityID=(\d+))");
        static const RE2 player_entity(R"(^\s*Player EntityID=(\d+) PlayerID=\d+)");
        static const RE2 override_history(R"(^\s*META_DATA - Meta=OVERRIDE_HISTORY\b)");

        std::string payload_text;
        if (!RE2::FullMatch(piece(text), prefix, &payload_text)) return;
        const std::string_view payload = payload_text;
        // Taken before this line can open, mark or close a block, so the line is judged by the
        // state it was printed in.
        const bool hidden_now = (!blocks_.empty() && blocks_.back()) || step_ == "INVALID" || step_ == "BEGIN_FIRST" ||
                                step_ == "BEGIN_SHUFFLE" || step_ == "BEGIN_DRAW";

        std::string a, b, c;
        std::int64_t id = 0;
        if (RE2::PartialMatch(piece(payload), creating, &id, &a)) {
            current_ = id;
            entities_[id].card_id = a;
        } else if (RE2::PartialMatch(piece(payload), updating, &a, &b, &c)) {
            // The zone and player in the bracket are not applied here. The tag lines printed under
            // this one give them, and current_ directs those to this entity.
            const std::int64_t target = bracket(b, false);
            current_ = target;
            Entity& e = entities_[target];
            // SHOW_ENTITY and CHANGE_ENTITY replace the card id even with an empty one, while a
            // FULL_ENTITY update without an id keeps the one already known.
            if (a == "SHOW_ENTITY") {
                e.card_id = c;
                if (!hidden_now) e.shown = true;
            } else if (a == "CHANGE_ENTITY" || !c.empty()) {
                e.card_id = c;
            }
        } else if (RE2::PartialMatch(piece(payload), hiding, &a, &b, &c)) {
            // The bracket is read first and the tag applied after it, so where the bracket still
            // prints the old zone, the new ZONE value wins. The card id is kept: hiding an entity
            // does not blank it here.
            tag(bracket(a, true), b, c);
        } else if (RE2::PartialMatch(piece(payload), tag_change, &a, &b, &c)) {
            // The step is taken before the entity is looked at, because a line that names its
            // entity in plain words fails the test below and would otherwise lose its STEP.
            if (b == "STEP") step_ = c;
            if (a.starts_with("[") || std::all_of(a.begin(), a.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                tag(bracket(a, true), b, c);
            }
        } else if (RE2::PartialMatch(piece(payload), setup_tag, &a, &b)) {
            // A setup tag line names no entity. It belongs to the one most recently created,
            // updated or declared, and is dropped if there has been none.
            if (a == "STEP") step_ = b;
            if (current_) tag(*current_, a, b);
        } else if (RE2::PartialMatch(piece(payload), game_entity, &id) ||
                   RE2::PartialMatch(piece(payload), player_entity, &id)) {
            current_ = id;
            // Any text outside the playable types would do: an empty type would let zone_counts
            // take a player or the game for a card.
            entities_[id].type = "(player or game)";
        }
        // A nested block starts with its parent's flag, so everything inside a marked block is
        // private too. If the outer block is marked, an inner one starts as true, and closing the
        // inner one leaves the outer true. If just the inner one is marked, closing it returns to
        // false.
        if (payload.find("BLOCK_START") != std::string_view::npos) blocks_.push_back(!blocks_.empty() && blocks_.back());
        if (RE2::PartialMatch(piece(payload), override_history) && !blocks_.empty()) blocks_.back() = true;
        // The emptiness check covers a BLOCK_END with no open block, since pop_back on an empty
        // vector is undefined.
        if (payload.find("BLOCK_END") != std::string_view::npos && !blocks_.empty()) blocks_.pop_back();
    }

    // Gives nullptr for an id the lines read so far have not recorded. The pointer lasts as long
    // as the follower, and what it points to changes with later lines.
    [[nodiscard]] const Entity* find(std::int64_t id) const {
        const auto found = entities_.find(id);
        return found != entities_.end() ? &found->second : nullptr;
    }

    // Cards by zone and player in DECK, HAND, PLAY and SECRET.
    [[nodiscard]] std::map<std::pair<std::string, std::int64_t>, std::int64_t> zone_counts() const {
        static const std::set<std::string> zones = {"DECK", "HAND", "PLAY", "SECRET"};
        // The log may print a card type by name or by number, so both spellings are listed.
        static const std::set<std::string> playable = {"MINION", "SPELL", "WEAPON", "LOCATION", "HERO",
                                                       "4",      "5",     "7",      "39",       "3"};
        std::map<std::pair<std::string, std::int64_t>, std::int64_t> counts;
        for (const auto& [id, e] : entities_) {
            if (!zones.contains(e.zone)) continue;
            // An entity without a type still counts, because a face-down card takes up a place in
            // its zone before the log tells what it is.
            if (!e.type.empty() && !playable.contains(e.type)) continue;
            // A hero counts if it has been in a deck, a hand or the secret zone. One put straight
            // into PLAY at the start is left out, while a hero card that went from HAND to PLAY is
            // counted.
            if ((e.type == "HERO" || e.type == "3" || e.card_id.starts_with("HERO_")) && !e.physical) continue;
            ++counts[{e.zone, e.player}];
        }
        return counts;
    }

private:
    // The id of a bracketed entity or a number. A bracketed entity first
    // gives its zone and player when `apply` is set, and its card id when it
    // has one. Older builds write "[name=…" and keep printing the zone an
    // entity had before (a dead minion's later lines still say zone=PLAY), so
    // of that form only the id is taken. The newer form lags the same way, so
    // its zone is taken only until a ZONE tag has given one.
    std::int64_t bracket(const std::string& text, bool apply) {
        static const RE2 bracketed(R"(^\[entityName=.*? id=(\d+) zone=([A-Z_]+) .*?cardId=(\S*) player=(\d+)\]$)");
        static const RE2 old_form(R"(^\[name=.*? id=(\d+) )");
        std::int64_t id = 0;
        std::int64_t player = 0;
        std::string zone, card_id;
        if (RE2::PartialMatch(piece(text), old_form, &id)) return id;
        // Text that is neither bracket form must be a number; std::stoll throws on anything else,
        // and the test then fails instead of following a wrong entity.
        if (!RE2::FullMatch(piece(text), bracketed, &id, &zone, &card_id, &player)) return std::stoll(text);
        Entity& e = entities_[id];
        if (apply) {
            if (!e.zone_from_tag) set_zone(e, zone);
            e.player = player;
        }
        // Taken whether or not `apply` is set. An empty cardId says nothing new, so the known id
        // stays.
        if (!card_id.empty()) e.card_id = card_id;
        return id;
    }

    void tag(std::int64_t id, const std::string& name, const std::string& value) {
        // The record is created even when the tag is one of those ignored below, so find knows
        // every entity that has had a tag.
        Entity& e = entities_[id];
        if (name == "ZONE") {
            set_zone(e, value);
            // From here on the zone printed in brackets is ignored for this entity, as it may lag
            // behind the tag.
            e.zone_from_tag = true;
        } else if (name == "CONTROLLER") {
            e.player = std::stoll(value);
        } else if (name == "CARDTYPE") {
            e.type = value;
        }
    }

    // Both flags add up over an entity's life: HAND sets physical, PLAY then sets left_hiding, and
    // a return to DECK clears neither. SECRET sets both at once.
    static void set_zone(Entity& e, const std::string& zone) {
        e.zone = zone;
        if (zone == "DECK" || zone == "HAND" || zone == "SECRET") e.physical = true;
        if (zone != "DECK" && zone != "HAND" && zone != "SETASIDE" && zone != "INVALID") e.left_hiding = true;
    }

    std::unordered_map<std::int64_t, Entity> entities_;
    // The entity that setup tag lines apply to; a TAG_CHANGE line does not move it.
    std::optional<std::int64_t> current_;
    // One entry per open block, innermost last, true while inside a block marked by
    // OVERRIDE_HISTORY.
    std::vector<bool> blocks_;
    // The last STEP value printed, in force until the next one.
    std::string step_;
};

// Parsed on the first call and kept for the whole run, so the returned reference and the values
// inside it stay valid.
const Value& ground_truth() {
    static const Value truth =
        parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/ground-truth.json")));
    return truth;
}

// Looks at the log's first game alone, since the driver carries the name on to later games itself.
// A missing entry records a failure and returns an empty name, so the caller still runs on.
std::string friendly_name(const std::string& log) {
    for (const Value& file : ground_truth()["files"].items()) {
        if (file["path"].as_string() != log) continue;
        const Value& first = file["games"].at(0);
        for (const Value& p : first["players"].items()) {
            if (p["player_id"].as_int() == first["friendly_player_id"].as_int()) return p["name"].as_string();
        }
    }
    ADD_FAILURE() << log << " has no friendly player in the ground truth";
    return {};
}

using ZoneCounts = std::map<std::pair<std::string, std::int64_t>, std::int64_t>;

// With `all_zones` false the result covers the same four zones as the follower's zone_counts, so
// the two maps can be compared directly. A zone in which a player has no cards has no entry in
// either.
ZoneCounts snapshot_zones(const OverlaySnapshot& s, bool all_zones) {
    ZoneCounts counts;
    for (const TrackedCard& c : s.cards) {
        if (all_zones || c.zone == "DECK" || c.zone == "HAND" || c.zone == "PLAY" || c.zone == "SECRET") {
            ++counts[{c.zone, c.player}];
        }
    }
    return counts;
}

// Written for failure messages, for example "DECK/1=26 HAND/1=4 ".
std::string describe(const ZoneCounts& counts) {
    std::ostringstream out;
    for (const auto& [key, n] : counts) out << key.first << "/" << key.second << "=" << n << " ";
    return out.str();
}

// Asks for more than a missing card id, because a cost, a stat or a state flag could also give a
// hidden card away. Its entity id, zone and player may still be known.
bool blank(const TrackedCard& c) {
    return c.card_id.empty() && !c.cost && !c.attack && !c.health && c.state_flags.empty();
}

// Passes the same lines to the driver and to the follower and compares them after every line that
// counts, so a card revealed for a moment is caught even if a later line hides it again. Totals
// are compared when a game ends.
TEST(RealLogsProjection, AgreeWithTheLogText) {
    std::size_t games_checked = 0;
    std::size_t hidden_checked = 0;
    std::size_t own_checked = 0;
    for (const auto& log : test::real_power_logs()) {
        SCOPED_TRACE(log.name);
        const auto expected_counts = ENTITY_COUNTS.find(log.name);
        ASSERT_NE(expected_counts, ENTITY_COUNTS.end());
        const bool unnamed = UNNAMED_LOGS.contains(log.name);
        std::vector<std::string> disagreements;

        test::ProjectionDriver driver(friendly_name(log.name));
        std::unique_ptr<ZoneFollower> follower;
        std::size_t line_number = 0;
        // Must run before the next creation event reaches the driver, which then drops the
        // finished game, and once more after the last line. Before the first game it does nothing.
        const auto game_end = [&] {
            if (driver.current() == nullptr) return;
            const std::size_t game = driver.games() - 1;
            ++games_checked;
            // Guards the index used just below. A failure leaves this lambda alone, and the test
            // goes on with the next line.
            ASSERT_LT(game, expected_counts->second.size());
            EXPECT_EQ(driver.current()->overlay.entity_count(), static_cast<std::size_t>(expected_counts->second[game]))
                << "game " << game;
            const auto s = driver.current()->snapshot();
            const ZoneCounts got = snapshot_zones(*s, false);
            const ZoneCounts want = follower->zone_counts();
            EXPECT_EQ(got, want) << "game " << game << "\n tracker:  " << describe(got) << "\n follower: " << describe(want);
            if (unnamed) {
                EXPECT_EQ(s->local_player, 0) << "game " << game;
            } else {
                EXPECT_NE(s->local_player, 0) << "game " << game;
                EXPECT_NE(s->opponent, "") << "game " << game;
            }
        };

        for (const std::string_view line : log.lines) {
            ++line_number;
            const auto event = decode_power_line(line);
            // The creation event goes to the driver but not to the follower, which starts empty
            // and reads from the line after it.
            if (!event->ignored && event->created_game) {
                game_end();
                follower = std::make_unique<ZoneFollower>();
                driver.observe(*event);
                continue;
            }
            driver.observe(*event);
            // Ignored events are skipped for the follower as well, since the driver drops them and
            // the two must see the same lines.
            if (driver.current() == nullptr || event->ignored) continue;
            follower->line(line);

            const auto s = driver.current()->snapshot();
            if (s->local_player == 0) {
                // The Mend: no opponent is named while the local player is unknown.
                if (!s->opponent.empty() || !s->opponent_hero_id.empty() || !s->opponent_evidence.empty() ||
                    !s->local_hero_id.empty()) {
                    disagreements.push_back("line " + std::to_string(line_number) + ": an opponent named");
                }
            }
            for (const TrackedCard& c : s->cards) {
                const ZoneFollower::Entity* e = follower->find(c.entity_id);
                if (e == nullptr) {
                    disagreements.push_back("line " + std::to_string(line_number) + ": entity " +
                                            std::to_string(c.entity_id) + " unknown to the follower");
                    continue;
                }
                // Ownership comes from the follower's controller, not from the card's own player
                // field, so a card the tracker gives to the wrong player is still held to the
                // right rule.
                const bool own = s->local_player != 0 && e->player == s->local_player;
                if (own) {
                    ++own_checked;
                    // Equality is required both ways: an own card must show the last printed id,
                    // and must show none if the log last printed none.
                    if (c.card_id != e->card_id) {
                        disagreements.push_back("line " + std::to_string(line_number) + ": own entity " +
                                                std::to_string(c.entity_id) + " shows \"" + c.card_id +
                                                "\", the log last printed \"" + e->card_id + "\"");
                    }
                } else if ((!e->left_hiding && !e->shown) || (s->local_player == 0 && !c.public_)) {
                    // Two cases come here: a card not known to be the local player's that has
                    // neither left hiding nor been shown, and, while the local player is unknown,
                    // any card not marked public. An opponent's card going from DECK to HAND must
                    // stay blank; once it enters PLAY, the first case no longer applies.
                    ++hidden_checked;
                    if (!blank(c)) {
                        disagreements.push_back("line " + std::to_string(line_number) + ": hidden entity " +
                                                std::to_string(c.entity_id) + " shows \"" + c.card_id + "\"");
                    }
                }
            }
            // Stops this log once the message would grow too long. The checks after the loop then
            // see a partly read log, so their failures may just follow from these.
            if (disagreements.size() > 20) break;
        }
        game_end();
        EXPECT_EQ(driver.games(), expected_counts->second.size());
        std::string all;
        for (const auto& d : disagreements) all += d + "\n";
        EXPECT_TRUE(disagreements.empty()) << all;
    }
    // The sum of the games in ENTITY_COUNTS: eight logs with one game and one log with three.
    EXPECT_EQ(games_checked, 11U);
    // These floors make sure the comparisons above really took place; with no cards in the
    // snapshots the test would otherwise find no disagreement.
    EXPECT_GT(hidden_checked, 100000U);
    EXPECT_GT(own_checked, 100000U);
}

// Entity 116 of this log is created without a card id and moved into PLAY:
// it shows no card id, as the log printed none.
TEST(RealLogsProjection, CardCreatedWithoutIdStaysWithoutOne) {
    for (const auto& log : test::real_power_logs()) {
        if (log.name != "186852_hearthstone_access_eoe.power.log") continue;
        test::ProjectionDriver driver(friendly_name(log.name));
        for (const std::string_view line : log.lines) driver.observe(*decode_power_line(line));
        const auto s = driver.current()->snapshot();
        const auto card = std::find_if(s->cards.begin(), s->cards.end(), [](const TrackedCard& c) { return c.entity_id == 116; });
        ASSERT_NE(card, s->cards.end());
        EXPECT_EQ(card->zone, "PLAY");
        EXPECT_EQ(card->player, s->local_player);
        EXPECT_EQ(card->card_id, "");
        // One log is enough. Leaving the loop without this return means the fixture is missing,
        // which is reported as a failure below.
        return;
    }
    FAIL() << "186852_hearthstone_access_eoe.power.log not found";
}

// The game ends of the in-process driver: entities and the zone counts.
struct GameEnd {
    // Counts entity records, which may include entities that are not among the snapshot's cards.
    std::int64_t entities = 0;
    ZoneCounts zones;
};

// Collects one entry per creation event. As in the test above, the state is taken just before the
// next creation event replaces the game, and again after the last line.
std::vector<GameEnd> game_ends(const test::LogFile& log, const std::string& player) {
    std::vector<GameEnd> ends;
    test::ProjectionDriver driver(player);
    const auto end = [&] {
        if (driver.current() == nullptr) return;
        ends.push_back({static_cast<std::int64_t>(driver.current()->overlay.entity_count()),
                        snapshot_zones(*driver.current()->snapshot(), true)});
    };
    for (const std::string_view line : log.lines) {
        const auto event = decode_power_line(line);
        if (!event->ignored && event->created_game) end();
        driver.observe(*event);
    }
    end();
    return ends;
}

// Runs the tool as a separate process and compares its printed summaries with a driver fed the
// same log here. The tool prints one JSON line per game and a last line with the number of games.
TEST(RealLogsProjection, TestToolAgreesWithTheDriver) {
    // Compared in order, so a field added to, removed from or moved within projection_summary
    // needs the same change here.
    const std::vector<std::string> keys = {"index",  "started_at", "local_player", "opponent",      "turn",
                                           "entities", "cards",    "zones",        "blank",         "public",
                                           "observed", "played",   "dead",         "local_hero_id", "opponent_hero_id",
                                           "opponent_evidence"};
    for (const auto& log : test::real_power_logs()) {
        SCOPED_TRACE(log.name);
        const std::string player = friendly_name(log.name);
        const auto run = lorvane::test::run_test_tool(
            {"capture", "projection", lorvane::test::shared_fixture("power-logs/" + log.name).string(), "--player", player});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines;
        std::istringstream out(run.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        const auto expected = game_ends(log, player);
        // A log with three games must give four lines. This has to hold before lines[g] is read
        // below.
        ASSERT_EQ(lines.size(), expected.size() + 1);
        EXPECT_EQ(lines.back(), "{\"games\":" + std::to_string(expected.size()) + "}");
        for (std::size_t g = 0; g < expected.size(); ++g) {
            const Value summary = parse_json(lines[g]);
            std::vector<std::string> got_keys;
            for (const auto& [key, value] : summary.as_map()) got_keys.push_back(key);
            EXPECT_EQ(got_keys, keys);
            EXPECT_EQ(summary["index"].as_int(), static_cast<std::int64_t>(g));
            EXPECT_EQ(summary["entities"].as_int(), expected[g].entities);
            ZoneCounts zones;
            std::int64_t cards = 0;
            std::vector<std::string> zone_names;
            for (const auto& [zone, players] : summary["zones"].as_map()) {
                zone_names.push_back(zone);
                // Lower than any player number, including 0, so the first player always passes.
                // The numbers are compared as integers, as text order would put 10 before 2.
                std::int64_t previous = -1;
                for (const auto& [number, count] : players.as_map()) {
                    EXPECT_GT(std::stoll(number), previous) << "players in numeric order";
                    previous = std::stoll(number);
                    zones[{zone, std::stoll(number)}] = count.as_int();
                    cards += count.as_int();
                }
            }
            EXPECT_TRUE(std::is_sorted(zone_names.begin(), zone_names.end()));
            EXPECT_EQ(zones, expected[g].zones);
            // The card total must equal the sum over zones and players, so no card is missing from
            // the breakdown or counted twice.
            EXPECT_EQ(summary["cards"].as_int(), cards);
        }
    }

    // The exit codes tell the two failures apart: 2 with a usage text when the log path is left
    // out, 1 when the named file does not exist. In the second case nothing may reach the standard
    // output, where a reader expects summaries.
    const auto usage = lorvane::test::run_test_tool({"capture", "projection"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_TRUE(usage.err.starts_with("usage: lorvane-test-tool capture projection")) << usage.err;
    const auto missing = lorvane::test::run_test_tool({"capture", "projection", "/nonexistent/Power.log"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
}

}  // namespace
}  // namespace lorvane::capture
