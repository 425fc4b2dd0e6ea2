#include "features/collection/motion_preference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace lorvane::collection {
namespace {

void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(MotionPreference, OnlyFalseInAnyCaseTurnsMotionOff) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[General]\nmotion=FALSE\n", false}, {"[General]\nmotion=false\n", false},
        {"[General]\r\nmotion = False\r\n", false}, {"[General]\nmotion=\"false\"\n", false},
        {"[General]\nmotion=yes\n", true},    {"[General]\nmotion=true\n", true},
        {"[General]\nother=false\n", true},   {"[Other]\nmotion=false\n", true},
        {"", true},                            {"motion=false\n", false},
    };
    for (const auto& [text, expected] : cases) {
        const test::TempDir root;
        const MotionPreference preference(root.path());
        put(preference.path(), text);
        EXPECT_EQ(preference.read(), expected) << text;
    }
}

TEST(MotionPreference, MissingOrUnreadableFileMeansOn) {
    const test::TempDir root;
    const MotionPreference preference(root.path());
    EXPECT_EQ(preference.path(), root.path() / "card_collection" / "preferences.ini");
    EXPECT_TRUE(preference.read());
    // A folder where the file should be cannot be read as text.
    std::filesystem::create_directories(preference.path());
    EXPECT_TRUE(preference.read());
}

TEST(MotionPreference, WritingKeepsOtherLinesAndAddsTheSection) {
    const test::TempDir root;
    const MotionPreference preference(root.path());
    preference.write(false);
    EXPECT_EQ(test::read_file(preference.path()), "[General]\nmotion=false\n");
    EXPECT_FALSE(preference.read());

    put(preference.path(), "[Window]\ngeometry=1\n");
    preference.write(false);
    EXPECT_EQ(test::read_file(preference.path()), "[General]\nmotion=false\n\n[Window]\ngeometry=1\n");
    EXPECT_FALSE(preference.read());

    put(preference.path(), "[General]\nzoom=2\nmotion=false\n\n[Window]\ngeometry=1\n");
    preference.write(true);
    EXPECT_EQ(test::read_file(preference.path()), "[General]\nzoom=2\nmotion=true\n\n[Window]\ngeometry=1\n");
    EXPECT_TRUE(preference.read());

    put(preference.path(), "[General]\nzoom=2\n\n[Window]\ngeometry=1\n");
    preference.write(false);
    EXPECT_EQ(test::read_file(preference.path()), "[General]\nzoom=2\nmotion=false\n\n[Window]\ngeometry=1\n");
    // The key read() finds is the one replaced: before any header, or under a
    // later General header (a fuzz finding: "motion=false" before the header
    // stayed, so writing true read back false).
    const std::vector<std::pair<std::string, std::string>> placed = {
        {"motion=false\n[General]\n", "motion=true\n[General]\n"},
        {"zoom=1\nmotion=false\n\n[Window]\ngeometry=1\n", "zoom=1\nmotion=true\n\n[Window]\ngeometry=1\n"},
        {"[General]\nzoom=2\n[Window]\nmotion=false\n[General]\nmotion=false\n",
         "[General]\nzoom=2\n[Window]\nmotion=false\n[General]\nmotion=true\n"},
    };
    for (const auto& [before, after] : placed) {
        put(preference.path(), before);
        preference.write(true);
        EXPECT_EQ(test::read_file(preference.path()), after) << before;
        EXPECT_TRUE(preference.read()) << before;
    }
    // Blanks around a key are every white space character, a vertical tab
    // among them, for reading and writing alike: the line read() takes for
    // the key is the one replaced, and the others stay byte for byte (the
    // settings fuzz target's input).
    put(preference.path(), std::string(" \vmotion=fal\xff" "e\n\0\0\0\0af=ls\xff" "e\nal]\n", 31));
    EXPECT_TRUE(preference.read());
    preference.write(false);
    EXPECT_EQ(test::read_file(preference.path()), std::string("motion=false\n\0\0\0\0af=ls\xff" "e\nal]\n", 29));
    EXPECT_FALSE(preference.read());
    put(preference.path(), "zoom=2\n[General]\n");
    preference.write(false);
    EXPECT_EQ(test::read_file(preference.path()), "zoom=2\n[General]\nmotion=false\n");
    EXPECT_FALSE(preference.read());
    // No temporary file is left beside the preferences.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(preference.path().parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1U);
}

}  // namespace
}  // namespace lorvane::collection
