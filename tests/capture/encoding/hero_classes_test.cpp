// The shipped hero class table and its reader.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "capture/encoding/game_record_id.h"
#include "capture/encoding/hero_classes.h"
#include "capture/session/starting_class.h"
#include "runtime/profile/artwork_assets.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

// Checks the hero class table and its reader, then the record id made from a game key. The shipped
// table may hold only known class keys and has to agree with hero_family_class for the heroes
// named in real logs. The failure cases write small files into a temporary directory and compare
// the full path inside each error message.
TEST(HeroClasses, ShippedTableAgreesWithTheHeroFamilies) {
    const Value& table = hero_classes();
    ASSERT_TRUE(table.is_map());
    EXPECT_GT(table.size(), 100u);
    // Read once: every call answers the very same table.
    EXPECT_TRUE(hero_classes().same(table));
    // A fresh read of the asset must equal the cached table in content, which ties hero_classes()
    // to the shipped file.
    EXPECT_EQ(read_hero_classes(runtime::asset_path(HERO_CLASSES_FILE)), table);
    const std::set<std::string> classes(HERO_FAMILY_CLASSES.begin(), HERO_FAMILY_CLASSES.end());
    for (const auto& [card_id, class_key] : table.as_map()) {
        ASSERT_TRUE(class_key.is_string()) << card_id;
        EXPECT_TRUE(classes.contains(class_key.as_string())) << card_id << " " << class_key.as_string();
    }
    EXPECT_EQ(table["HERO_01a"], Value("WARRIOR"));

    // Every hero of the real logs that the table names has its family's class.
    const Value truth = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/ground-truth.json")));
    int checked = 0;
    for (const Value& file : truth["files"].items()) {
        for (const Value& game : file["games"].items()) {
            for (const Value& player : game["players"].items()) {
                const Value& hero = player["hero_card_id"];
                // The table need not cover every hero in the logs: an absent or unlisted id is
                // skipped, not failed.
                if (!hero.is_string() || !table.contains(hero.as_string())) continue;
                const auto family = hero_family_class(hero.as_string());
                // Stops the test before the optional is dereferenced below.
                ASSERT_TRUE(family.has_value()) << hero.as_string();
                EXPECT_EQ(table[hero.as_string()], Value(*family)) << hero.as_string();
                ++checked;
            }
        }
    }
    // Without this, a run in which every hero was skipped would pass with nothing compared.
    EXPECT_GT(checked, 0);
}

TEST(HeroClasses, UnreadableTables) {
    lorvane::test::TempDir dir;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of this
        // statement, so the file is complete before it is read.
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    };
    const auto missing = dir.path() / "missing.json";
    lorvane::test::expect_error<ValueError>([&] { static_cast<void>(read_hero_classes(missing)); },
                                   "Cannot read hero class table: " + missing.string() + ": No such file or directory");
    const auto list = write("list.json", "[\"HERO_01\"]");
    lorvane::test::expect_error<ValueError>([&] { static_cast<void>(read_hero_classes(list)); },
                                   std::string(CANNOT_READ_HERO_CLASSES) + list.string() + ": expected an object");
    // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the text is
    // invalid.
    const auto latin1 = write("latin1.json", "{\"HERO_01\": \"WARRIOR\xe9\"}");
    lorvane::test::expect_error<ValueError>([&] { static_cast<void>(read_hero_classes(latin1)); },
                                   std::string(CANNOT_READ_HERO_CLASSES) + latin1.string() + ": " +
                                       std::string(TEXT_NOT_UTF8));
    // The JSON ends after the colon. Only the prefix with the path is compared, so the parser's
    // own wording stays free to change.
    const auto broken = write("broken.json", "{\"HERO_01\": ");
    try {
        static_cast<void>(read_hero_classes(broken));
        ADD_FAILURE() << "no error";
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(std::string(CANNOT_READ_HERO_CLASSES) + broken.string() + ": ", 0),
                  0u)
            << error.what();
    }
    const auto good = write("good.json", "{\"X_1\":\"MAGE\"}");
    EXPECT_EQ(read_hero_classes(good), Value::map({{"X_1", Value("MAGE")}}));
}

// The 5 that opens the third group marks a version 5 UUID, which is computed from a name, so the
// same key gives the same id each time.
TEST(GameRecordId, NameBasedUuidOfTheGameKey) {
    EXPECT_EQ(hearthstone_record_id("Hearthstone_2025_03_01_19_00_00|01:30:00"),
              "3a6b0f25-7a9c-5925-b2e0-116f2fd60344");
    EXPECT_EQ(HEARTHSTONE_ID_PREFIX, "hearthstone-real-history:");
}

}  // namespace
}  // namespace lorvane::capture
