// The live overlay on a real X server: a private Xvfb, an xcb "game" window,
// XTest clicks and the Qt xcb platform, driven by the test tool's
// `overlay x11-click-through` command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/process.h"
#include "support/xvfb.h"


namespace lorvane::ui {
namespace {

TEST(OverlayX11, ClicksOutsideThePanelsReachTheGameAndTheFocusStaysThere) {
  if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
  test::Xvfb server;
  ASSERT_FALSE(server.display().empty());
  test::ProcessOptions options;
  options.env = test::xcb_client_environment(server.display());
  options.timeout = std::chrono::milliseconds(60000);
  const test::ProcessResult result = test::run_test_tool({"overlay", "x11-click-through"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const Value report = parse_json(result.out);
  EXPECT_TRUE(report["exposed"].as_bool());
  EXPECT_FALSE(report["wm_hints_input"].as_bool());
  EXPECT_TRUE(report["net_wm_state_above"].as_bool());
  EXPECT_TRUE(report["shape_matches_mask"].as_bool());
  EXPECT_EQ(report["mask_rects"].as_int(), 4);
  EXPECT_TRUE(report["outside_click_reached_game"].as_bool());
  EXPECT_FALSE(report["header_click_reached_game"].as_bool());
  EXPECT_EQ(report["header"].as_string(), "deck");
  EXPECT_TRUE(report["header_toggled"].as_bool());
  EXPECT_EQ(report["layout_changed"].as_int(), 1);
  EXPECT_TRUE(report["focus_is_game"].as_bool());
}

}  // namespace
}  // namespace lorvane::ui
