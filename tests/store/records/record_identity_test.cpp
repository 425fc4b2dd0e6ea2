/*
 * Pins down three things about stored match records: the id a game gets, the sharing stamp kept
 * with it, and the class recovered for a record that has none. Ids are checked against fixed
 * texts, against the general UUID reader, and against Python over a whole tracker history file,
 * both by direct calls and through the shell tool. The class tests start from a complete record
 * built from a real deck and spoil one input at a time, so an "Unknown" can be traced to that one
 * change. Fixture files, the card registry and a python3 on the path must be present.
 */
#include "store/records/record_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/uuid.h"
#include "base/value.h"
#include "cards/catalog/catalog.h"
#include "cards/masks/copy_mask.h"
#include "cards/real_card_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

using cards::test_support::REAL_MASK_BITS;
using cards::test_support::real_decks;
using cards::test_support::real_registry;

// The game ids of a real tracker history file, in file order.
std::vector<std::string> hdt_game_ids() {
    const std::string xml = test::read_file(test::shared_fixture("hdt/2018/DeckStats.xml"));
    std::vector<std::string> ids;
    constexpr std::string_view open = "<GameId>";
    // The search restarts after the opening tag just read, so the loop moves forward on each pass.
    // The id runs up to the next '<', which is the start of the closing tag.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        ids.push_back(xml.substr(at, xml.find('<', at) - at));
    }
    return ids;
}

TEST(MatchIdentityResolver, GameKeysOfTheGameLogs) {
    // Expected ids from Python's uuid.uuid5(uuid.NAMESPACE_URL, "hearthstone-real-history:" + key).
    const MatchIdentity first = MatchIdentityResolver::hearthstone("Hearthstone_2026_04_23_08_43_35|08:51:09");
    EXPECT_EQ(first, (MatchIdentity{"3e8f48df-8cae-5121-89dd-c487350d3971", "Hearthstone_2026_04_23_08_43_35|08:51:09",
                                    "Hearthstone_2026_04_23_08_43_35|08:51:09", "hearthstone"}));
    // One second more in the key gives an unrelated id, since the whole key text is hashed.
    EXPECT_EQ(MatchIdentityResolver::hearthstone("Hearthstone_2026_04_23_08_43_35|08:51:10").record_id,
              "72d2f62c-4f84-5909-96a1-a3b7ba62dff2");
    // A second call gives the same identity: the id depends on the key alone, not on a counter or
    // a random part.
    EXPECT_EQ(MatchIdentityResolver::hearthstone("Hearthstone_2026_04_23_08_43_35|08:51:09"), first);
}

// The four spellings are reduced to the lower-case dashed form before anything is derived, so they
// share one record id. The game key is that form behind "hdt:", while the source identity is the
// bare form.
TEST(MatchIdentityResolver, TrackerGameIdsInAnyUuidForm) {
    const MatchIdentity expected{"02fd723e-78eb-5fe0-b11b-f328b22de743", "hdt:67b6d81c-0f27-4d35-b153-3ec6cac453b1",
                                 "67b6d81c-0f27-4d35-b153-3ec6cac453b1", "hdt"};
    for (const char* game_id : {"67b6d81c-0f27-4d35-b153-3ec6cac453b1", "67B6D81C0F274D35B1533EC6CAC453B1",
                                "urn:uuid:67b6d81c-0f27-4d35-b153-3ec6cac453b1",
                                "{67b6d81c-0f27-4d35-b153-3ec6cac453b1}"}) {
        EXPECT_EQ(MatchIdentityResolver::hdt(game_id), expected) << game_id;
    }
    // Ties the literal used above to the fixture: it is the first game of the real history file.
    EXPECT_EQ(hdt_game_ids().front(), "67b6d81c-0f27-4d35-b153-3ec6cac453b1");
    // A plain word, an empty text, a last group one digit short, and 32 good digits behind a
    // space. The last one shows that blanks are not trimmed away.
    for (const char* bad : {"not-a-uuid", "", "67b6d81c-0f27-4d35-b153-3ec6cac453b", " 67b6d81c0f274d35b1533ec6cac453b1"}) {
        test::expect_error<ValueError>([&] { (void)MatchIdentityResolver::hdt(bad); }, GAME_ID_NOT_UUID);
    }
    // Spells the message out, so a change to the wording of the constant is noticed here as well.
    test::expect_error<ValueError>([] { (void)MatchIdentityResolver::hdt("not-a-uuid"); }, "Game ID must be a UUID");
}

TEST(MatchIdentityResolver, WrittenFormIdsReadAsEveryOtherForm) {
    // Texts of the written form's length with its dashes in place, read in
    // place, against the general reader: same bytes, same refusals.
    const std::string written = "67b6d81c-0f27-4d35-b153-3ec6cac453b1";
    std::vector<std::string> texts{written, "67B6D81C-0F27-4D35-B153-3EC6CAC453B1", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                                   "00000000-0000-0000-0000-000000000000"};
    // 36 positions times 9 characters give 324 variants beside the 4 whole texts. Some stay valid,
    // such as 'A' or '9' over a digit or '-' over a dash; others break a group or remove a dash.
    // The NUL is a real character inside the string and does not end it.
    for (std::size_t at = 0; at < written.size(); ++at) {
        for (const char c : {'-', 'g', 'G', '{', ' ', ':', '\0', 'A', '9'}) {
            std::string text = written;
            text[at] = c;
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The general reader decides which branch a text belongs to, so no list of good and bad
        // variants has to be kept here.
        const std::optional<UuidBytes> bytes = parse_uuid(text);
        if (bytes) {
            // The tracker id comes back in the canonical text of the same bytes, while a local id
            // comes back exactly as it was given.
            EXPECT_EQ(MatchIdentityResolver::hdt(text).source_identity, uuid_text(*bytes));
            EXPECT_EQ(MatchIdentityResolver::validate_local(text), text);
        } else {
            test::expect_error<ValueError>([&] { (void)MatchIdentityResolver::hdt(text); }, GAME_ID_NOT_UUID);
            test::expect_error<ValueError>([&] { (void)MatchIdentityResolver::validate_local(text); },
                                           "Record ID must be a UUID");
        }
    }
}

TEST(MatchIdentityResolver, LocalIdsStayAsGiven) {
    // Checking a local id does not rewrite it: braces, upper case and missing dashes survive,
    // unlike for a tracker id, which is brought to one form.
    EXPECT_EQ(MatchIdentityResolver::validate_local("{3E8F48DF8CAE512189DDC487350D3971}"),
              "{3E8F48DF8CAE512189DDC487350D3971}");
    test::expect_error<ValueError>([] { (void)MatchIdentityResolver::validate_local("abc"); },
                                   "Record ID must be a UUID");
}

// Every game of a real history file keeps its own record id, and the shell
// command gives the ids Python's uuid module computes.
TEST(MatchIdentityResolver, RealTrackerHistoryAgainstPython) {
    const std::vector<std::string> game_ids = hdt_game_ids();
    // Without this guard an empty or cut fixture would let the comparisons below pass on little or
    // nothing.
    ASSERT_GT(game_ids.size(), 50u);
    std::set<std::string> record_ids;
    std::string expected_lines;
    for (const std::string& game_id : game_ids) {
        const std::string id = MatchIdentityResolver::hdt(game_id).record_id;
        record_ids.insert(id);
        expected_lines += id + "\n";
    }
    // A set drops repeats, so equal sizes mean that no two games share a record id.
    EXPECT_EQ(record_ids.size(), game_ids.size());

    // The ids go in as arguments of one run, and the tool must answer with one line for each, in
    // the same order.
    std::vector<std::string> tool_args{"record", "id", "hdt"};
    tool_args.insert(tool_args.end(), game_ids.begin(), game_ids.end());
    const test::ProcessResult tool = test::run_test_tool(tool_args);
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_EQ(tool.out, expected_lines);

    // Python first brings the id to its canonical text with str(uuid.UUID(g)) and then hashes it
    // behind 'lorvane:hdt:'. The prefix is part of the record id: changing it would give existing
    // games new ids.
    std::vector<std::string> python{test::program_on_path("python3"), "-c",
                                    "import sys, uuid\n"
                                    "for g in sys.argv[1:]:\n"
                                    "    print(uuid.uuid5(uuid.NAMESPACE_URL, 'lorvane:hdt:' + str(uuid.UUID(g))))\n"};
    python.insert(python.end(), game_ids.begin(), game_ids.end());
    const test::ProcessResult reference = test::run_process(python);
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    EXPECT_EQ(tool.out, reference.out);

    // The two log keys of the first test, now through the command line; the '|' inside a key must
    // arrive unchanged.
    const test::ProcessResult hearthstone =
        test::run_test_tool({"record", "id", "hearthstone", "Hearthstone_2026_04_23_08_43_35|08:51:09",
                             "Hearthstone_2026_04_23_08_43_35|08:51:10"});
    EXPECT_EQ(hearthstone.out, "3e8f48df-8cae-5121-89dd-c487350d3971\n72d2f62c-4f84-5909-96a1-a3b7ba62dff2\n");

    // A good id stands before the bad one, yet standard output stays empty: one refused id means
    // that no ids are printed for the run.
    const test::ProcessResult refused = test::run_test_tool({"record", "id", "hdt", game_ids.front(), "not-a-uuid"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Game ID must be a UUID\n");
}

TEST(CaptureConsentSnapshotter, OnlyAValidSharingStampIsKept) {
    // The stamp is older than the time passed in and still comes back unchanged, so a snapshot
    // does not refresh the date of a valid stamp.
    const Value valid = parse_json(R"({"sharing": true, "changed_at": 1714000000, "consent_version": "fealt-network-v1"})");
    EXPECT_TRUE(CaptureConsentSnapshotter::snapshot(valid, 1717200000.5).same(valid));

    // With nothing stored, a new stamp is made that carries the given time, including its half
    // second.
    const Value fresh = CaptureConsentSnapshotter::snapshot(Value(), 1717200000.5);
    EXPECT_EQ(write_json(fresh), R"({"sharing": true, "changed_at": 1717200000.5, "consent_version": "fealt-network-v1"})");
    // Each entry spoils one condition: sharing must be the boolean true and not a text or a 1,
    // changed_at must be present and neither blank nor zero, the version must be the current one,
    // and the whole must be a map.
    const char* replaced[] = {
        R"({"sharing": "true", "changed_at": 1714000000, "consent_version": "fealt-network-v1"})",
        R"({"sharing": 1, "changed_at": 1714000000, "consent_version": "fealt-network-v1"})",
        R"({"sharing": false, "changed_at": 1714000000, "consent_version": "fealt-network-v1"})",
        R"({"sharing": true, "changed_at": "", "consent_version": "fealt-network-v1"})",
        R"({"sharing": true, "changed_at": 0, "consent_version": "fealt-network-v1"})",
        R"({"sharing": true, "consent_version": "fealt-network-v1"})",
        R"({"sharing": true, "changed_at": 1714000000, "consent_version": "fealt-network-v0"})",
        R"([true, 1714000000, "fealt-network-v1"])",
        R"("sharing")",
    };
    for (const char* stored : replaced) {
        // Equality with the fresh stamp shows that nothing of the old one is carried over, not
        // even a usable changed_at.
        EXPECT_EQ(CaptureConsentSnapshotter::snapshot(parse_json(stored), 1717200000.5), fresh) << stored;
    }
    EXPECT_EQ(CONSENT_VERSION, "fealt-network-v1");
}

// Real decks of the real card list, as captured records whose class is unknown.
class RecoverRecordClass : public ::testing::Test {
protected:
    // Built on the first call and then shared by the tests of this fixture.
    static const cards::Catalog& catalog() {
        static const cards::Catalog shipped;
        return shipped;
    }

    // The real decks of the fixture's real deck codes, in file order.
    static std::vector<cards::test_support::RealDeck> real_code_decks() {
        // The fixture file supplies only the codes; cards, names and classes come from
        // real_decks(), whose order the result keeps.
        const Value fixture = parse_json(test::read_file(test::shared_fixture("deckstrings/deckstrings.json")));
        std::set<std::string> codes;
        for (const Value& entry : fixture["real_deck_codes"].items()) codes.insert(entry["deckstring"].as_string());
        std::vector<cards::test_support::RealDeck> decks;
        for (const auto& deck : real_decks()) {
            if (codes.count(deck.code) != 0) decks.push_back(deck);
        }
        return decks;
    }

    // A record that can be recovered: the mapping hash and the mask width agree with the registry,
    // and the copy count is the 30 cards of a full deck. Tests change single fields of it
    // afterwards.
    static MutableValue record_of(const std::vector<std::string>& card_ids) {
        MutableValue record = MutableValue::map();
        record["source"] = "mask-v2";
        record["own_class"] = "Unknown";
        record["own_mask"] = cards::CopyMaskCodec(REAL_MASK_BITS).encode_cards(card_ids, cards::test_support::real_card_positions());
        record["mask_index"] = "";
        record["mapping_sha256"] = real_registry()["mapping_sha256"];
        record["mask_bits"] = REAL_MASK_BITS;
        record["player_deck_copies"] = 30;
        return record;
    }

    static std::string recover(const MutableValue& record, const Value& registry = real_registry()) {
        return recover_record_class(freeze(record), registry, catalog());
    }
};

TEST_F(RecoverRecordClass, RealDecksGetTheirHeroClass) {
    const auto decks = real_code_decks();
    std::set<std::string> classes;
    for (const auto& deck : decks) {
        EXPECT_EQ(recover(record_of(deck.cards)), deck.class_name) << deck.name;
        classes.insert(deck.class_name);
    }
    // Besides naming the classes, this fails when no deck was found, in which case the loop above
    // would have checked nothing.
    EXPECT_EQ(classes, (std::set<std::string>{"PALADIN", "WARRIOR", "DEATHKNIGHT", "MAGE"}));
}

TEST_F(RecoverRecordClass, AnythingAmissGivesUnknown) {
    const auto decks = real_code_decks();
    ASSERT_FALSE(decks.empty());
    const std::vector<std::string>& cards = decks.front().cards;
    // The untouched record must succeed first; otherwise each "Unknown" below could have some
    // other cause.
    ASSERT_NE(recover(record_of(cards)), "Unknown");

    // One card less leaves 29 copies in the mask. Without a stated count the record is refused,
    // and also with a count that matches the mask.
    std::vector<std::string> short_deck(cards.begin(), cards.end() - 1);
    MutableValue twenty_nine = record_of(short_deck);
    twenty_nine.erase("player_deck_copies");
    EXPECT_EQ(recover(twenty_nine), "Unknown");
    twenty_nine["player_deck_copies"] = 29;  // 29 cards are no legal deck either
    EXPECT_EQ(recover(twenty_nine), "Unknown");

    MutableValue copies_differ = record_of(cards);
    // The mask still holds 30 copies, so the stated 40 contradicts it.
    copies_differ["player_deck_copies"] = 40;
    EXPECT_EQ(recover(copies_differ), "Unknown");

    MutableValue other_mapping = record_of(cards);
    // Has the length of a SHA-256 in hex but names another card mapping, under which the mask
    // positions could mean other cards.
    other_mapping["mapping_sha256"] = std::string(64, 'a');
    EXPECT_EQ(recover(other_mapping), "Unknown");

    MutableValue by_index = record_of(cards);  // an empty mapping falls back to mask_index
    by_index["mask_index"] = real_registry()["mapping_sha256"];
    by_index["mapping_sha256"] = "";
    EXPECT_EQ(recover(by_index), decks.front().class_name);

    MutableValue other_width = record_of(cards);
    other_width["mask_bits"] = REAL_MASK_BITS + 2;
    EXPECT_EQ(recover(other_width), "Unknown");

    MutableValue odd_mask = record_of(cards);
    // One extra character makes the mask text longer than the encoder wrote it.
    odd_mask["own_mask"] = odd_mask["own_mask"].leaf().as_string() + "0";
    EXPECT_EQ(recover(odd_mask), "Unknown");

    MutableValue no_mask = record_of(cards);
    no_mask["own_mask"] = 7;
    EXPECT_EQ(recover(no_mask), "Unknown");

    // The registry is thawed into a copy, so the shared one stays intact. Its validated flag must
    // be the boolean true: false and the number 1 both fail.
    MutableValue unvalidated = thaw(real_registry());
    unvalidated["validated"] = false;
    EXPECT_EQ(recover(record_of(cards), freeze(unvalidated)), "Unknown");
    unvalidated["validated"] = 1;
    EXPECT_EQ(recover(record_of(cards), freeze(unvalidated)), "Unknown");
    // The top-level hash is still right here; the one inside the universe must agree with it too.
    MutableValue broken_universe = thaw(real_registry());
    broken_universe["universe"]["mapping_sha256"] = std::string(64, 'a');
    EXPECT_EQ(recover(record_of(cards), freeze(broken_universe)), "Unknown");
    EXPECT_EQ(recover(record_of(cards), Value()), "Unknown");
    EXPECT_EQ(recover_record_class(Value("not a record"), real_registry(), catalog()), "Unknown");

    // A class already known is returned as it is. Neither the unreadable mask nor, in the second
    // call, the empty registry matters then.
    MutableValue known = record_of(cards);
    known["own_class"] = "MAGE";
    known["own_mask"] = "zz";
    EXPECT_EQ(recover(known), "MAGE");
    EXPECT_EQ(recover(known, Value()), "MAGE");
}

}  // namespace
}  // namespace lorvane::store
