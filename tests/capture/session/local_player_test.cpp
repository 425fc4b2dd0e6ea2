/*
 * Feeds decoded player-name lines to a resolver and checks which player it takes for the local
 * one. A table test covers the rules: a folded match with the configured name, a sole shown name
 * among two players, and an explicit confirmation after the lines. A second test follows the order
 * of players through later renames and hands the learnt name to a fresh resolver. Each resolver
 * keeps its state across lines, so the order of the lines is part of every case.
 */
#include "capture/session/local_player.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/logs/power_log.h"

namespace lorvane::capture {
namespace {

// Feeds a player-name line of the game's log to the resolver.
void name_line(LocalPlayerResolver& resolver, int player, const std::string& name) {
    // The two trailing blanks are part of the input on purpose: the cases expect plain names such
    // as "Alice#1234", so they have to be gone by the time the name is stored.
    const auto event =
        decode_power_line("D 10:48:03.7428683 GameState.DebugPrintGame() - PlayerID=" + std::to_string(player) +
                          ", PlayerName=" + name + "  ");
    // A failed assertion returns from this helper only, before the empty optional is read; the
    // calling test goes on.
    ASSERT_TRUE(event->player.has_value()) << name;
    resolver.observe(event->player->id, event->player->name);
}

TEST(LocalPlayerResolver, Rules) {
    // Without a name, the confirmation falls back to the name recorded for that player, or to an
    // empty one if there is none.
    struct Confirm {
        std::int64_t player;
        std::optional<std::string> name;
    };
    struct Case {
        std::string name;
        std::string configured;
        std::vector<std::pair<int, std::string>> lines;
        std::optional<Confirm> confirm;  // after the lines
        // Empty when nobody is identified; it doubles as the expected value of the confirmed flag.
        std::optional<std::int64_t> player_id;
        std::string local_name;
        // Identifying a player by a shown name replaces the configured name with the log's
        // spelling, so "alice#1234" becomes "Alice#1234".
        std::string configured_after;
    };
    // "STRASSE#1" finds "straße#1" only under full case folding, which turns ß into ss; plain
    // lower-casing would leave the two different.
    const std::vector<Case> cases = {
        {"one shown name among two", "", {{1, "Alice#1234"}, {2, "UNKNOWN HUMAN PLAYER"}}, {}, 1, "Alice#1234", "Alice#1234"},
        {"the hidden one first", "", {{1, "UNKNOWN HUMAN PLAYER"}, {2, "Alice#1234"}}, {}, 2, "Alice#1234", "Alice#1234"},
        {"one player only", "", {{1, "Alice#1234"}}, {}, std::nullopt, "", ""},
        {"configured name in other case", "alice#1234", {{1, "Bob#1"}, {2, "Alice#1234"}}, {}, 2, "Alice#1234", "Alice#1234"},
        {"full case folding", "DÁSCHMITZI#2433", {{1, "Epix#2966"}, {2, "dáSchmitzi#2433"}}, {}, 2, "dáSchmitzi#2433",
         "dáSchmitzi#2433"},
        {"folding beyond lower case", "STRASSE#1", {{2, "straße#1"}}, {}, 2, "straße#1", "straße#1"},
        {"configured name trimmed", "  Alice#1234 ", {{1, "Alice#1234"}}, {}, 1, "Alice#1234", "Alice#1234"},
        {"two shown names", "", {{1, "Epix#2966"}, {2, "The Innkeeper"}}, {}, std::nullopt, "", ""},
        {"both hidden", "", {{1, "UNKNOWN HUMAN PLAYER"}, {2, "UNKNOWN HUMAN PLAYER"}}, {}, std::nullopt, "", ""},
        {"a configured name that matches nobody turns the last rule off",
         "Nobody#1",
         {{1, "Alice#1234"}, {2, "UNKNOWN HUMAN PLAYER"}},
         {},
         std::nullopt,
         "",
         "Nobody#1"},
        {"the confirmed player's later name",
         "",
         {{1, "Alice#1234"}, {2, "UNKNOWN HUMAN PLAYER"}, {1, "Alicia#1234"}, {2, "Bob#99"}},
         {},
         1,
         "Alicia#1234",
         "Alicia#1234"},
        {"confirm with the hidden name keeps the configured name",
         "Alice#1234",
         {{2, "UNKNOWN HUMAN PLAYER"}},
         Confirm{2, "UNKNOWN HUMAN PLAYER"},
         2,
         "UNKNOWN HUMAN PLAYER",
         "Alice#1234"},
        {"confirm without a name takes the recorded one", "", {{3, "Carol#7"}}, Confirm{3, std::nullopt}, 3, "Carol#7",
         "Carol#7"},
        {"confirm trims the name", "", {}, Confirm{4, "  Dave#5 "}, 4, "Dave#5", "Dave#5"},
        {"confirm of an unseen player without a name", "Alice#1234", {}, Confirm{9, std::nullopt}, 9, "", "Alice#1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalPlayerResolver resolver(c.configured);
        for (const auto& [player, name] : c.lines) name_line(resolver, player, name);
        if (c.confirm) resolver.confirm(c.confirm->player, c.confirm->name);
        const auto identity = resolver.snapshot();
        EXPECT_EQ(identity.player_id, c.player_id);
        EXPECT_EQ(identity.confirmed, c.player_id.has_value());
        EXPECT_EQ(identity.name, c.local_name);
        EXPECT_EQ(resolver.configured_name(), c.configured_after);
    }
}

TEST(LocalPlayerResolver, PlayersInTheOrderFirstSeenWithTheirLastNames) {
    LocalPlayerResolver resolver;
    name_line(resolver, 2, "UNKNOWN HUMAN PLAYER");
    name_line(resolver, 1, "Alice#1234");
    name_line(resolver, 2, "Bob#42");
    const auto identity = resolver.snapshot();
    // A rename replaces the name in place: player 2 stays first although "Bob#42" arrived last.
    EXPECT_EQ(identity.players, (std::vector<std::pair<std::int64_t, std::string>>{{2, "Bob#42"}, {1, "Alice#1234"}}));
    // Alice was the one shown name when the second player came; Bob's later
    // name does not move the confirmation.
    EXPECT_EQ(identity.player_id, 1);

    // The name learnt here identifies the player in the next game.
    LocalPlayerResolver next(resolver.configured_name());
    // Both names are shown here, so the sole-shown-name rule cannot decide; only the configured
    // "Alice#1234", matched without regard to case, points to player 2.
    name_line(next, 1, "Bob#42");
    name_line(next, 2, "ALICE#1234");
    EXPECT_EQ(next.snapshot().player_id, 2);
}

}  // namespace
}  // namespace lorvane::capture
