/*
 * Drives HearthstoneWindow through a scripted source and a hand-set clock, so its foreground
 * answers can be checked without a real desktop. Test and locator share one source, so a field
 * changed between two foreground() calls shapes the next answer. Time moves only when a test adds
 * to now, which makes the lifetime of the process verdict exact. The count of image queries shows
 * whether a call checked the process again or reused what it knew.
 */
#include "platform/game_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace lorvane::platform {
namespace {

// A scripted desktop: one foreground window whose answers the test sets.
class ScriptedSource final : public ForegroundWindowSource {
 public:
  std::optional<WindowHandle> window = 7;
  bool iconic = false;
  std::optional<ProcessId> pid = 100;
  std::optional<std::string> path = std::string("C:\\Program Files\\Hearthstone\\Hearthstone.exe");
  std::optional<ClientArea> client = ClientArea{-1910, 40, 1600, 900};
  std::optional<MonitorInfo> monitor = MonitorInfo{{-1920, 0}, "\\\\.\\DISPLAY2"};
  // Counts failed lookups too, since it rises before path is returned.
  int image_queries = 0;

  std::optional<WindowHandle> foreground_window() override { return window; }
  bool minimised(WindowHandle) override { return iconic; }
  std::optional<ProcessId> owning_process(WindowHandle) override { return pid; }
  std::optional<std::string> image_path(ProcessId) override {
    ++image_queries;
    return path;
  }
  std::optional<ClientArea> client_area(WindowHandle) override { return client; }
  std::optional<MonitorInfo> nearest_monitor(WindowHandle) override { return monitor; }
};

struct Desk {
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  double now = 1000.0;
  // Declared last because it is built from source; the clock lambda holds this, so it reads the
  // now of the Desk it was created in.
  HearthstoneWindow locator{source, [this] { return now; }};
};

TEST(GameWindow, GameImageIsTheLastComponentCaseFolded) {
  struct Case {
    const char* path;
    bool game;
  };
  // Both slash kinds separate components, and the whole last one must match: MyHearthstone.exe
  // fails although it ends in the name, and a folder called Hearthstone.exe does not count.
  for (const Case& c : {Case{"C:\\Program Files\\Hearthstone\\Hearthstone.exe", true},
                        Case{"D:/HEARTHSTONE.EXE", true}, Case{"hearthstone.exe", true},
                        Case{"C:\\x\\Hearthstone.exe.old", false}, Case{"C:\\x\\MyHearthstone.exe", false},
                        Case{"C:\\Hearthstone.exe\\Other.exe", false}, Case{"", false}}) {
    EXPECT_EQ(is_game_image(c.path), c.game) << c.path;
  }
}

TEST(GameWindow, AnswersClientAreaAndMonitorLeftOfThePrimary) {
  Desk desk;
  // Coordinates pass through unchanged: x stays -1910 and is not turned into 10, its offset from
  // the monitor's left edge at -1920.
  EXPECT_EQ(desk.locator.foreground(), (GameWindowGeometry{{-1910, 40, 1600, 900}, {-1920, 0}, "\\\\.\\DISPLAY2", 7}));
}

TEST(GameWindow, ProcessVerdictRenewsOnlyAfterMoreThanFiveSecondsOrForANewProcess) {
  Desk desk;
  ASSERT_TRUE(desk.locator.foreground());
  // At 1005.0 the verdict is exactly five seconds old and still holds; at 1005.01 it is renewed.
  desk.now += 5.0;
  EXPECT_TRUE(desk.locator.foreground());
  EXPECT_EQ(desk.source->image_queries, 1);
  desk.now += 0.01;
  EXPECT_TRUE(desk.locator.foreground());
  EXPECT_EQ(desk.source->image_queries, 2);

  // Another application in front answers nothing at once; back to the game checks again at once.
  desk.source->pid = 200;
  desk.source->path = "C:\\Windows\\explorer.exe";
  EXPECT_FALSE(desk.locator.foreground());
  desk.source->pid = 100;
  desk.source->path = "C:\\Games\\Hearthstone.exe";
  EXPECT_TRUE(desk.locator.foreground());
  // Query three was for process 200 and query four for 100, with the clock still at 1005.01.
  EXPECT_EQ(desk.source->image_queries, 4);
}

TEST(GameWindow, MinimisedAnswersNothingWithoutQueryAndRestoresFromTheCachedVerdict) {
  Desk desk;
  desk.source->iconic = true;
  EXPECT_FALSE(desk.locator.foreground());
  EXPECT_EQ(desk.source->image_queries, 0);
  desk.source->iconic = false;
  ASSERT_TRUE(desk.locator.foreground());
  desk.source->iconic = true;
  // Three seconds keep the verdict fresh, so the restored window needs no second query.
  desk.now += 3.0;
  EXPECT_FALSE(desk.locator.foreground());
  desk.source->iconic = false;
  EXPECT_TRUE(desk.locator.foreground());
  EXPECT_EQ(desk.source->image_queries, 1);
}

TEST(GameWindow, FailedQueriesAnswerNothing) {
  Desk desk;
  desk.source->monitor.reset();
  EXPECT_FALSE(desk.locator.foreground());
  desk.source->monitor = MonitorInfo{{0, 0}, "HDMI-1"};
  EXPECT_TRUE(desk.locator.foreground());
  desk.source->client.reset();
  EXPECT_FALSE(desk.locator.foreground());

  // An image query that fails counts as not the game until the next check.
  Desk denied;
  denied.source->path.reset();
  EXPECT_FALSE(denied.locator.foreground());
  denied.source->path = "C:\\Hearthstone\\Hearthstone.exe";
  // The path is right by now, but the failed lookup's verdict still holds because the clock has
  // not moved.
  EXPECT_FALSE(denied.locator.foreground());
  denied.now += 5.5;
  EXPECT_TRUE(denied.locator.foreground());

  Desk empty;
  empty.source->window.reset();
  EXPECT_FALSE(empty.locator.foreground());
  empty.source->window = 7;
  empty.source->pid.reset();
  EXPECT_FALSE(empty.locator.foreground());
  EXPECT_EQ(empty.source->image_queries, 0);
}

TEST(GameWindow, DefaultSourceAnswersNothingHere) {
  HearthstoneWindow locator;
  EXPECT_FALSE(locator.foreground());
}

}  // namespace
}  // namespace lorvane::platform
