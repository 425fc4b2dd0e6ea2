// overlay x11-click-through: on the X server of DISPLAY (with the Qt xcb
// platform), maps a 1280 x 720 "game" window that selects button presses and
// holds the input focus, shows a live overlay over it with a fixed snapshot
// and prints one JSON line: whether the overlay asks for no input focus,
// stays above, is shaped exactly to its mask, lets a click outside every
// panel reach the game, takes a click on a group header (which toggles the
// group and fires layout_changed once), and leaves the focus with the game.
#include <QApplication>
#include <QRegion>
#include <QThread>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "tool/overlay_commands.h"
#include "tool/overlay_x11.h"
#include "ui/overlay/glass_overlay.h"

#ifdef LORVANE_TOOL_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace lorvane::tool {

namespace {

#ifdef LORVANE_TOOL_XCB

using ClickClock = std::chrono::steady_clock;

int run_click_through(const Args& args) {
  if (!args.empty()) return overlay_usage("x11-click-through");
  // QApplication keeps references to argc and argv, which must stay valid for as long as it
  // exists, hence the static storage. The name is a writable array because argv holds char
  // pointers.
  static int argc = 1;
  static char name[] = "lorvane-test-tool";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  // The checks below use winId() as an X window id, which holds just on the xcb platform.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::cerr << "the Qt xcb platform is needed\n";
    return 1;
  }
  int screen_number = 0;
  // A connection separate from Qt's, so the game window acts as another client and its button
  // presses arrive here and not in Qt's event loop. xcb_connect does not return null on failure,
  // so the error state has to be asked for.
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) {
    std::cerr << "cannot connect to the X server\n";
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t game = xcb_generate_id(c);
  // The values must follow the order of the bits in the mask: the background pixel first, then the
  // event mask.
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, game, screen->root, 0, 0, 1280, 720, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, game);
  xcb_flush(c);
  // Gives the server time to map the window, since X refuses the input focus to a window that is
  // not viewable.
  x11::pump(std::chrono::milliseconds(100));
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, game, XCB_CURRENT_TIME);
  xcb_flush(c);

  const Value metadata = x11::sample_metadata();
  ui::GlassOverlay overlay(metadata, std::filesystem::temp_directory_path());
  overlay.display().zoom = 1.0;
  overlay.display().snapshot = x11::sample_game("click-through");
  overlay.setGeometry(0, 0, 1280, 720);
  overlay.show();
  bool exposed = false;
  // Polls every 20 ms for at most 5 seconds. Running out of time does not end the run; it shows as
  // "exposed": false.
  for (const auto until = ClickClock::now() + std::chrono::seconds(5); !exposed && ClickClock::now() < until;) {
    x11::pump(std::chrono::milliseconds(20));
    exposed = overlay.windowHandle() != nullptr && overlay.windowHandle()->isExposed();
  }
  // Paints at once instead of waiting for the event loop, then allows another 100 ms before the
  // window's properties and shape are read.
  overlay.repaint();
  QApplication::processEvents();
  x11::pump(std::chrono::milliseconds(100));
  const auto window = static_cast<xcb_window_t>(overlay.winId());

  const bool wm_input = x11::accepts_input(c, window);
  bool above = false;
  {
    const xcb_atom_t state = x11::atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted = x11::atom(c, "_NET_WM_STATE_ABOVE");
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply != nullptr) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      // The length is in bytes and an atom takes four, so a 12-byte value holds three atoms.
      for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) above = above || atoms[i] == wanted;
    }
    std::free(reply);
  }
  // Both regions are gathered before any click, because toggling a group may change the layout.
  // Comparing QRegions compares the covered area, so the server may split it into other rectangles
  // than mask_rects.
  QRegion expected;
  for (const auto& r : overlay.frame().mask_rects) expected += QRect(r.x, r.y, r.width, r.height);
  QRegion shaped;
  {
    auto* reply = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING),
                                                 nullptr);
    if (reply != nullptr) {
      const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
      for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i) {
        shaped += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
      }
    }
    std::free(reply);
  }

  // A click between the panels reaches the game.
  const QRegion outside = QRegion(0, 0, 1280, 720) - expected;
  const QPoint free_point = outside.isEmpty() ? QPoint(640, 400) : outside.boundingRect().center();
  QPoint free_spot(640, 400);
  // The fixed point (640, 400) is preferred; the other one is used when a panel covers it.
  if (expected.contains(free_spot)) free_spot = free_point;
  // Clicks are given in root coordinates, while the mask is in the overlay's own. The two agree
  // because the overlay is placed at 0, 0.
  x11::click(c, screen->root, free_spot);
  const bool outside_reached_game = x11::pressed(c, game, std::chrono::milliseconds(3000));

  // A click on the first group header reaches the overlay.
  int changed = 0;
  // Connected after the first click, so the counter covers signals from the header click alone.
  QObject::connect(&overlay, &ui::GlassOverlay::layout_changed, &overlay, [&changed] { ++changed; });
  bool header_toggled = false;
  bool header_reached_game = false;
  std::string header_key;
  if (!overlay.frame().hit_headers.empty()) {
    // Copied, not referenced, because the frame may be rebuilt by the toggle while the key is
    // still needed afterwards.
    const overlay::HitHeader header = overlay.frame().hit_headers.front();
    header_key = header.key;
    // The state is remembered so that a toggle is recognised in either direction, opening or
    // collapsing.
    const bool before = overlay.display().collapsed.contains(header.key);
    const QRect box = overlay.global_box(header.box);
    x11::click(c, screen->root, box.center());
    header_reached_game = x11::pressed(c, game, std::chrono::milliseconds(1500));
    const auto until = ClickClock::now() + std::chrono::milliseconds(3000);
    while (ClickClock::now() < until && changed == 0) x11::pump(std::chrono::milliseconds(20));
    // Keeps pumping after the first signal so that a second layout_changed would be counted too.
    x11::pump(std::chrono::milliseconds(100));
    header_toggled = overlay.display().collapsed.contains(header.key) != before;
  }

  // Read after both clicks, to show whether they moved the focus, and before disconnecting, since
  // closing the connection also destroys the game window.
  const xcb_window_t focus = x11::input_focus(c);
  xcb_disconnect(c);

  // An empty expected mask counts as no match, since two empty regions would compare equal. The
  // "mask_rects" count is read here, after the header click, so it describes the layout at that
  // moment.
  const Value out = Value::map({
      {"exposed", exposed},
      {"wm_hints_input", wm_input},
      {"net_wm_state_above", above},
      {"shape_matches_mask", !expected.isEmpty() && shaped == expected},
      {"mask_rects", static_cast<std::int64_t>(overlay.frame().mask_rects.size())},
      {"outside_click_reached_game", outside_reached_game},
      {"header_click_reached_game", header_reached_game},
      {"header", header_key},
      {"header_toggled", header_toggled},
      {"layout_changed", static_cast<std::int64_t>(changed)},
      {"focus_is_game", focus == game},
  });
  std::cout << write_json(out, JsonFormat::compact()) << '\n';
  overlay.close();
  // Returns 0 whatever the checks found, so the caller has to judge the printed values and not the
  // exit code.
  return 0;
}

#else

// Keeps the subcommand registered in builds without the X libraries, where it fails with a reason.
int run_click_through(const Args&) {
  std::cerr << "built without xcb, xcb-shape and xcb-xtest\n";
  return 1;
}

#endif

}  // namespace

LORVANE_OVERLAY_SUBCOMMAND("x11-click-through", run_click_through);

}  // namespace lorvane::tool
