// The tracked deck: validation, identity, the JSON pass, reading back the
// stored text, and the Advisor page's rules through an in-memory settings
// port.
#include "engine/advisor/tracked_deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "engine/advisor/advisor_test_kit.h"
#include "engine/advisor/deck_preferences.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

using cards::test_support::real_decks;
using namespace advisor_kit;

// The visual is added last, and its key is there even when the value is null.
Value payload(Value visual, std::vector<Value::Entry> fields = {}) {
    fields.emplace_back("visual", std::move(visual));
    return Value::map(std::move(fields));
}

// This visual has "code" with blanks around it instead of "deck_code". The text is trimmed before
// it is stored and hashed, so the identity is that of the bare code.
TEST(TrackedDeck, CodeOnlyVisualAndIdentity) {
    const auto& deck = real_decks().front();
    const Value tracked =
        tracked_deck(payload(Value::map({{"cards", deck_rows(deck)}, {"code", "  " + deck.code + "\n"}})));
    std::vector<std::string> keys;
    for (const auto& [key, value] : tracked.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "archetype", "deck_class", "identity", "visual"}));
    // The archetype falls back to the name, and the name to "Your deck"; with only the name "Mine"
    // given, both become "Mine".
    EXPECT_EQ(tracked["name"], Value("Your deck"));
    EXPECT_EQ(tracked["archetype"], Value("Your deck"));
    EXPECT_EQ(tracked["deck_class"], Value(""));
    EXPECT_EQ(tracked["identity"], Value(sha256_hex(deck.code)));
    EXPECT_EQ(tracked["visual"], Value::map({{"cards", deck_rows(deck)},
                                             {"deck_code", deck.code},
                                             {"mask", nullptr},
                                             {"anchor", nullptr}}));

    // The same code, the same identity; a given identity and names are kept.
    const Value again = tracked_deck(payload(deck_visual(deck), {{"name", "Mine"}}));
    EXPECT_EQ(again["identity"], tracked["identity"]);
    EXPECT_EQ(again["archetype"], Value("Mine"));
    const Value named = tracked_deck(payload(
        test_kit::with_members(deck_visual(deck), {{"mask", "AQ=="}, {"anchor", Value::map({{"player_id", 3}})}}),
        {{"name", "Mine"}, {"archetype", "Big Deck"}, {"deck_class", "MAGE"}, {"identity", "deck:abc"}}));
    EXPECT_EQ(named["identity"], Value("deck:abc"));
    EXPECT_EQ(named["archetype"], Value("Big Deck"));
    EXPECT_EQ(named["deck_class"], Value("MAGE"));
    EXPECT_EQ(named["visual"]["mask"], Value("AQ=="));
    EXPECT_EQ(named["visual"]["anchor"], Value::map({{"player_id", 3}}));
}

TEST(TrackedDeck, Rejections) {
    const auto& deck = real_decks().front();
    const Value rows = deck_rows(deck);
    // The parentheses select the count constructor: 101 copies of one row, one more than the
    // limit.
    Value::Items many(101, rows.at(0));
    struct Case {
        const char* what;
        Value visual;
    };
    // Each fault gives the same message, whether it lies in the list or in the code, so the text
    // does not tell them apart.
    const std::vector<Case> cases{
        {"101 card rows", Value::map({{"cards", Value::list(many)}, {"deck_code", deck.code}})},
        {"no cards", Value::map({{"deck_code", deck.code}})},
        {"an empty list", Value::map({{"cards", Value::list({})}, {"deck_code", deck.code}})},
        {"cards that are no list", Value::map({{"cards", "30 cards"}, {"deck_code", deck.code}})},
        {"a code that is not base64", Value::map({{"cards", rows}, {"deck_code", "InvalidBase64!@#"}})},
        {"no code", Value::map({{"cards", rows}})},
        {"no visual", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lorvane::test::expect_error<ValueError>([&] { (void)tracked_deck(payload(c.visual)); },
                                       "A complete deck list and valid deck code are required");
    }
    // 100 rows are still a list.
    Value::Items hundred(100, rows.at(0));
    // The rows are one card repeated and do not match the code: tracked_deck neither refuses
    // duplicates nor compares the list with the code.
    EXPECT_NO_THROW((void)tracked_deck(payload(Value::map({{"cards", Value::list(hundred)}, {"deck_code", deck.code}}))));

    // The list and the code are well formed, so this gets past the first check and fails in the
    // JSON pass, as NaN has no JSON form.
    const Value nan_row = Value::map({{"card_id", "X"}, {"copies", std::numeric_limits<double>::quiet_NaN()}});
    lorvane::test::expect_error<ValueError>(
        [&] { (void)tracked_deck(payload(Value::map({{"cards", Value::list({nan_row})}, {"deck_code", deck.code}}))); },
        "Out of range float values are not JSON compliant");
    // A set has no JSON form either, and here the error is a TypeError. The bad value sits in the
    // mask, so the JSON pass goes beyond the cards.
    EXPECT_THROW((void)tracked_deck(payload(Value::map(
                     {{"cards", rows}, {"deck_code", deck.code}, {"mask", Value::set({Value(1)})}}))),
                 TypeError);
}

TEST(TrackedDeck, EveryRealDeckRoundTrips) {
    ASSERT_FALSE(real_decks().empty());
    for (const auto& deck : real_decks()) {
        const Value tracked = tracked_deck(payload(deck_visual(deck), {{"name", deck.name}}));
        const std::optional<Value> loaded = load_tracked(tracked_deck_text(tracked));
        ASSERT_TRUE(loaded) << deck.name;
        EXPECT_EQ(*loaded, tracked) << deck.name;
        // Equal values could still be written differently, so the texts are compared too: saving a
        // loaded deck must not change what is stored.
        EXPECT_EQ(tracked_deck_text(*loaded), tracked_deck_text(tracked)) << deck.name;
    }
    // Non-ASCII names are written escaped, with ", " and ": ".
    const Value tracked = tracked_deck(payload(deck_visual(real_decks().front()), {{"name", "\u5723\u5951\u9a91"}}));
    EXPECT_TRUE(tracked_deck_text(tracked).starts_with(R"({"name": "\u5723\u5951\u9a91", "archetype": )"));
}

TEST(TrackedDeck, DamagedStoredValuesReadAsNone) {
    const auto& deck = real_decks().front();
    const std::string good = tracked_deck_text(tracked_deck(payload(deck_visual(deck), {{"name", "Mine"}})));
    // An intact text has to load first, or the refusals below would not show that the damage
    // causes them.
    ASSERT_TRUE(load_tracked(good));
    // The texts run from broken JSON over valid JSON of the wrong type to maps without a usable
    // visual. Each must give an empty optional; an exception would fail the test.
    for (const std::string text : {"null", "", "{", "[1]", "{}", "0", "\"deck\"", R"({"name": "Mine"})",
                                   R"({"visual": {}, "name": "Mine"})", R"({"name": "Mine", "visual": [1]})",
                                   R"({"name": "Mine", "visual": {"cards": [{}], "deck_code": "AAEC"}})"}) {
        EXPECT_FALSE(load_tracked(text)) << text;
    }
}

// The page's settings file and status bar, in memory.
class MemoryPort : public TrackedDeckPort {
public:
    // An empty optional means that the key is not stored, which an empty string could not express.
    std::optional<std::string> read(std::string_view key) override {
        const auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void write(std::string_view key, std::string_view text) override { values[std::string(key)] = text; }
    // Erasing an absent key does nothing, so clear() also works when no deck is stored.
    void remove(std::string_view key) override { values.erase(std::string(key)); }
    void show_status(std::string_view text) override { statuses.emplace_back(text); }

    std::map<std::string, std::string> values;
    std::vector<std::string> statuses;
};

TEST(TrackedDeckController, TrackKeepsTheEarlierDeckOnFailure) {
    const auto& decks = distinct_decks();
    MemoryPort port;
    // With damaged text load() must report no deck, and the controller must still accept a new
    // one.
    port.values["current_deck"] = "{";
    TrackedDeckController controller(port);
    EXPECT_FALSE(controller.load());

    ASSERT_TRUE(controller.track(payload(deck_visual(decks[0]), {{"name", "First"}})));
    EXPECT_EQ(port.statuses.back(), "First is now your current deck.");
    const std::string stored = port.values.at("current_deck");
    EXPECT_EQ(load_tracked(stored), controller.current());

    // The refusal comes back as false with the reason on the status bar, not as an exception. The
    // stored text and the deck in memory stay as they were, so validation has to come before
    // anything is replaced.
    EXPECT_FALSE(controller.track(payload(Value::map({{"cards", deck_rows(decks[1])}, {"deck_code", "InvalidBase64!@#"}}),
                                          {{"name", "Second"}})));
    EXPECT_EQ(port.statuses.back(), "A complete deck list and valid deck code are required");
    EXPECT_EQ(port.values.at("current_deck"), stored);
    EXPECT_EQ((*controller.current())["name"], Value("First"));

    // A second controller on the same port acts like a restart: the two share only the stored
    // text, and load() has to bring the deck back.
    TrackedDeckController reloaded(port);
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.current(), controller.current());
    reloaded.clear();
    EXPECT_FALSE(port.values.contains("current_deck"));
    EXPECT_FALSE(reloaded.current());
    EXPECT_FALSE(reloaded.load());
}

TEST(TrackedDeckController, BudgetFilterAndCalculationNeed) {
    const auto& decks = distinct_decks();
    MemoryPort port;
    TrackedDeckController controller(port);
    EXPECT_EQ(controller.mode(), "all");
    controller.set_mode("dust");
    EXPECT_EQ(controller.mode(), "dust");
    EXPECT_EQ(port.values.at("budget_filter"), "dust");
    // The value changes behind the controller's back and mode() follows, so it reads the port and
    // keeps no copy of its own. An unknown word reads as "all".
    port.values["budget_filter"] = "cheap";
    EXPECT_EQ(controller.mode(), "all");
    // Unknown words are replaced on writing too: "all" is stored, not "cheap".
    controller.set_mode("cheap");
    EXPECT_EQ(port.values.at("budget_filter"), "all");

    const Value rankings = Value::list({Value::map({{"deck", "A"}, {"winrate", 0.5}})});
    const Value visuals = Value::map({{"A", deck_visual(decks[0])}});
    const Value distribution = Value::map({{"B", 1.0}});
    struct Case {
        const char* what;
        std::string mode;
        std::optional<std::size_t> tracked;  // index of the tracked real deck
        Value ticket;
        Value distribution;
        bool needed;
    };
    // In "all" a calculation is needed only for a tracked deck whose row is not at hand, and then
    // only with a ticket and a non-empty distribution. Deck 0 is the visual of "A", so its ranking
    // row serves; deck 1 has to be scored.
    const std::vector<Case> cases{
        {"owned always", "owned", std::nullopt, nullptr, nullptr, true},
        {"dust always", "dust", std::nullopt, nullptr, nullptr, true},
        {"all without a tracked deck", "all", std::nullopt, 7, distribution, false},
        {"all, tracked representative", "all", 0, 7, distribution, false},
        {"all, tracked other deck", "all", 1, 7, distribution, true},
        {"all, no ticket", "all", 1, nullptr, distribution, false},
        {"all, empty distribution", "all", 1, 7, Value::map({}), false},
    };
    for (const Case& c : cases) {
        // One controller serves all cases, so the deck tracked before is dropped first and a
        // result does not depend on the order of the cases.
        controller.clear();
        if (c.tracked) {
            ASSERT_TRUE(controller.track(payload(deck_visual(decks[*c.tracked]), {{"name", "Mine"}})));
        }
        EXPECT_EQ(controller.needs_calculation(c.mode, rankings, visuals, c.ticket, c.distribution), c.needed) << c.what;
    }
}

}  // namespace
}  // namespace lorvane::engine
