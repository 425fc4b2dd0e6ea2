// The overlay settings file's rules over stored texts, and where the live
// overlay is laid over the game: the settings dialog's sizes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/overlay/overlay_placement.h"
#include "features/overlay/overlay_settings.h"

namespace lorvane::overlay {
namespace {

// Stored texts by key, as a settings file holds them.
class StoredSettings final : public SettingsReader {
 public:
  // The transparent comparator std::less<> lets find take the string_view key directly, without
  // building a std::string for each lookup.
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, std::vector<std::string>, std::less<>> lists;

  // A key that is absent gives nullopt, while a key stored with bad text gives that text
  // unchanged. Judging the text is therefore left to read_overlay_settings, which is what these
  // tests exercise.
  [[nodiscard]] std::optional<std::string> text(std::string_view key) const override {
    const auto found = texts.find(key);
    if (found == texts.end()) return std::nullopt;
    return found->second;
  }
  [[nodiscard]] std::optional<std::vector<std::string>> list(std::string_view key) const override {
    const auto found = lists.find(key);
    if (found == lists.end()) return std::nullopt;
    return found->second;
  }
};

// What a save writes, read back.
StoredSettings stored_from_entries(const std::vector<SettingsEntry>& entries) {
  // Each entry holds either one text or a list of texts, so it goes into one of the two maps by
  // the type it holds. A key that occurred twice would keep just its later value, because the
  // assignment overwrites the earlier one.
  StoredSettings stored;
  for (const SettingsEntry& entry : entries) {
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
      stored.texts[entry.key] = *text;
    } else {
      stored.lists[entry.key] = std::get<std::vector<std::string>>(entry.value);
    }
  }
  return stored;
}

TEST(OverlaySettings, MalformedTextsGiveEachKeyItsDefault) {
  StoredSettings stored;
  // The two version entries hold the same values a save writes, 3 and 1, so the other texts are
  // judged as current ones. Most are near misses: "nan" and "inf" are numbers to many parsers,
  // "True" differs from "true" by its case alone, and "0.5x" begins with a valid number.
  stored.texts = {{"layout_version", "3"}, {"size_version", "1"}, {"opacity", "abc"},     {"scale", "nan"},
                  {"locked", "perhaps"},   {"enabled", "1"},      {"notify_turn", "True"}, {"own_x", "inf"},
                  {"own_y", " 0.25 "},    {"show_hand", "true"}, {"show_own", "yes"},     {"timer_x", "0.5x"}};
  const OverlaySettings read = read_overlay_settings(stored);
  const OverlaySettings defaults;
  EXPECT_DOUBLE_EQ(read.opacity, 0.9);
  EXPECT_DOUBLE_EQ(read.scale, 0.72);
  EXPECT_FALSE(read.locked);
  EXPECT_FALSE(read.enabled);
  EXPECT_FALSE(read.notify_turn);
  // Each coordinate falls back on its own: own_x is refused for "inf", while own_y keeps 0.25
  // although its text has spaces around it. Index 0 is the own panel and index 2 the timer, the
  // order in which a save lists the corners.
  EXPECT_DOUBLE_EQ(read.positions[0].corner.x, defaults.positions[0].corner.x);
  EXPECT_DOUBLE_EQ(read.positions[0].corner.y, 0.25);
  EXPECT_DOUBLE_EQ(read.positions[2].corner.x, defaults.positions[2].corner.x);
  EXPECT_TRUE(read.sections.hand);
  EXPECT_TRUE(read.sections.own);
}

TEST(OverlaySettings, EntriesComeInSaveOrderAndReadBackUnchanged) {
  OverlaySettings settings;
  settings.enabled = true;
  settings.opacity = 0.57;
  settings.scale = 1.1;
  settings.locked = true;
  // The names are out of order on purpose, because the saved list is expected sorted: alpha,
  // other, zeta.
  settings.collapsed = {"zeta", "alpha", "other"};
  settings.counter_preferences = {{"opponent:y", "never"}, {"own:x", "always"}};
  settings.sections.timer = false;
  settings.positions[1].corner.x = 0.125;
  const std::vector<SettingsEntry> entries = settings_entries(settings);
  std::vector<std::string> keys;
  for (const SettingsEntry& entry : entries) keys.push_back(entry.key);
  // The complete key order is compared first because the checks below pick entries by position,
  // such as 2 for opacity and 8 for counter_preferences. A key inserted in the middle shifts those
  // positions, so the indices must change with this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "notify_turn", "opacity", "scale", "size_version", "locked",
                                            "collapsed", "layout_version", "counter_preferences", "show_own",
                                            "show_opponent", "show_timer", "show_secrets", "show_session",
                                            "show_hand", "own_x", "own_y", "opponent_x", "opponent_y", "timer_x",
                                            "timer_y", "session_x", "session_y"}));
  // Spelling out the variant type makes the comparison cover the kind of value held as well as its
  // text: a switch is saved as the text true, not as a list.
  EXPECT_EQ(entries[0].value, (std::variant<std::string, std::vector<std::string>>(std::string("true"))));
  EXPECT_EQ(std::get<std::string>(entries[2].value), "0.57");
  EXPECT_EQ(std::get<std::string>(entries[4].value), "1");
  EXPECT_EQ(std::get<std::vector<std::string>>(entries[6].value), (std::vector<std::string>{"alpha", "other", "zeta"}));
  EXPECT_EQ(std::get<std::string>(entries[7].value), "3");
  EXPECT_EQ(std::get<std::string>(entries[8].value), R"({"opponent:y": "never", "own:x": "always"})");
  // Values such as 0.57 and 1.1 have no exact binary form, so equality holds only if the saved
  // text reads back to the very same double.
  EXPECT_EQ(read_overlay_settings(stored_from_entries(entries)), settings);
  // The defaults as well, down to the float text of the default corners.
  EXPECT_EQ(read_overlay_settings(stored_from_entries(settings_entries(OverlaySettings{}))), OverlaySettings{});
}

TEST(OverlayPlacement, ClientAreaMapsOntoItsScreenHalvesToEven) {
  // The second screen starts at -1280 in the overlay's coordinates, while the game reports the
  // same monitor at -1920 in its own pixels. The ratio of 1.5 connects the two.
  const std::vector<ScreenInfo> screens{{"primary", {0, 0}, 1.0}, {"display2", {-1280, 0}, 1.5}};
  struct Case {
    GameArea area;
    PixelRect wanted;
  };
  // In the first case the area lies 10 and 20 pixels from its monitor's corner. Divided by 1.5
  // these give 6.67 and 13.33, rounded to 7 and 13, and adding the screen's origin gives -1273 and
  // 13. The size becomes 1066.67 by 600, so 1067 by 600. The name DISPLAY2 finds display2, so case
  // does not matter.
  const std::vector<Case> cases{
      {{{-1910, 20, 1600, 900}, {-1920, 0}, "DISPLAY2"}, {-1273, 13, 1067, 600}},
      // An unknown monitor name uses the primary screen.
      {{{-1910, 20, 1600, 900}, {-1920, 0}, "DISPLAY9"}, {10, 20, 1600, 900}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlay_geometry(c.area, screens, 0), c.wanted) << c.area.monitor_name;
  }
  // Offsets of 5 and 7 at ratio 2: 2.5 and 3.5 go to 2 and 4.
  const std::vector<ScreenInfo> retina{{"built-in", {100, 50}, 2.0}};
  EXPECT_EQ(overlay_geometry({{5, 7, 3, 5}, {0, 0}, "Built-In"}, retina, 0), (PixelRect{102, 54, 2, 2}));
  // With no screens there is nothing to map onto, so the answer is nullopt even though the call
  // passes index 0.
  EXPECT_EQ(overlay_geometry({{0, 0, 10, 10}, {0, 0}, "x"}, std::span<const ScreenInfo>(), 0), std::nullopt);
}

TEST(OverlayPlacement, SettingsDialogSizesFollowTheScreen) {
  // Both sizes fit on this screen and stay whole. On 1280 by 720 the second height drops to 720 -
  // 48 = 672. On 1024 by 600 the second size becomes 1024 - 32 = 992 by 600 - 48 = 552, and the
  // first height 600 - 40 = 560.
  EXPECT_EQ(overlay_dialog_sizes(1920, 1080), (DialogSizes{{720, 590}, {1120, 850}}));
  EXPECT_EQ(overlay_dialog_sizes(1280, 720), (DialogSizes{{720, 590}, {1120, 672}}));
  EXPECT_EQ(overlay_dialog_sizes(1024, 600), (DialogSizes{{720, 560}, {992, 552}}));
}

}  // namespace
}  // namespace lorvane::overlay
