// overlay x11-fullscreen [--windowed]: on the X server of DISPLAY, where a
// window manager runs (exit code 3 when none announced itself within 15 s;
// the Qt xcb platform), maps a "game" window of this
// process that asks to be full-screen (with --windowed a 1280 x 720 window),
// waits until the window manager made it the active window, and lets a real
// overlay controller with the platform's window queries find the game
// (the caller starts this program with the game's executable path as its
// argv[0]) and lay the live overlay over it. Then it clicks a group header,
// clicks between the panels (which raises the game), clicks the header again
// and prints one JSON line: whether the game filled the screen, whether the
// overlay's frame lay above the game's after each placement, where each
// click went, whether the overlay asks for no input focus and whether the
// game kept the focus.
#include <QApplication>
#include <QRegion>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/json.h"
#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "cards/decks/deck_tools.h"
#include "support/fixtures.h"
#include "tool/overlay_commands.h"
#include "tool/overlay_x11.h"
#include "ui/overlay/glass_overlay.h"
#include "ui/overlay/overlay_controller.h"

#ifdef LORVANE_TOOL_XCB
#include <xcb/xcb.h>
#endif

namespace lorvane::tool {

namespace {

#ifdef LORVANE_TOOL_XCB

// The child of the root that holds the window (its frame under a
// reparenting window manager, else the window itself).
xcb_window_t full_top_level(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
  xcb_window_t current = window;
  for (int depth = 0; depth < 16; ++depth) {
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
    if (reply == nullptr) return XCB_NONE;
    const xcb_window_t parent = reply->parent;
    std::free(reply);
    if (parent == root || parent == XCB_NONE) return current;
    current = parent;
  }
  return XCB_NONE;
}

// True when the top level of `upper` is stacked above that of `lower`.
bool full_stacked_above(xcb_connection_t* c, xcb_window_t root, xcb_window_t upper, xcb_window_t lower) {
  const xcb_window_t top_upper = full_top_level(c, upper, root);
  const xcb_window_t top_lower = full_top_level(c, lower, root);
  auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (reply == nullptr) return false;
  const xcb_window_t* children = xcb_query_tree_children(reply);
  int at_upper = -1;
  int at_lower = -1;
  for (int i = 0; i < xcb_query_tree_children_length(reply); ++i) {
    if (children[i] == top_upper) at_upper = i;
    if (children[i] == top_lower) at_lower = i;
  }
  std::free(reply);
  // Children come bottom first.
  return at_upper >= 0 && at_lower >= 0 && at_upper > at_lower;
}

// What the controller needs of a main window: a deck resolver with two
// cards, no art and a host widget.
class FullOwner final : public ui::OverlayOwner {
 public:
  explicit FullOwner(std::filesystem::path root) : root_(std::move(root)), resolver_(root_) {
    resolver_.set_metadata(x11::sample_metadata());
  }
  [[nodiscard]] std::filesystem::path overlay_root() const override { return root_; }
  [[nodiscard]] cards::DeckResolver& overlay_deck_resolver() const override { return resolver_; }
  [[nodiscard]] cards::HearthstoneJsonCache* overlay_art_cache() const override { return nullptr; }
  [[nodiscard]] ui::CardDataSignals* overlay_art_signals() const override { return nullptr; }
  [[nodiscard]] QWidget* overlay_host() const override { return &host_; }

 private:
  std::filesystem::path root_;
  mutable cards::DeckResolver resolver_;
  mutable QWidget host_;
};

int run_fullscreen(const Args& args) {
  const bool windowed = args.size() == 1 && args[0] == "--windowed";
  if (!args.empty() && !windowed) return overlay_usage("x11-fullscreen");
  static int argc = 1;
  static char name[] = "lorvane-test-tool";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::cerr << "the Qt xcb platform is needed\n";
    return 1;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::cerr << "cannot connect to the X server\n";
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t root = screen->root;
  const xcb_atom_t active_atom = x11::atom(c, "_NET_ACTIVE_WINDOW");
  // The window manager may still be starting.
  const xcb_atom_t wm_check = x11::atom(c, "_NET_SUPPORTING_WM_CHECK");
  if (!x11::pump_until([&] { return x11::cardinal(c, root, wm_check, XCB_ATOM_WINDOW).has_value(); },
                  std::chrono::milliseconds(15000))) {
    std::cerr << "no window manager runs\n";
    xcb_disconnect(c);
    return 3;
  }

  // The game: a managed window of this process, full-screen from its first map.
  const xcb_window_t game = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, game, root, 100, 80, 1280, 720, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, game, x11::atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  const char title[] = "Hearthstone";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, game, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
  if (!windowed) {
    const xcb_atom_t full = x11::atom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, game, x11::atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &full);
  }
  xcb_map_window(c, game);
  xcb_flush(c);
  // A window mapped while the window manager still starts is managed but not
  // focused: ask for it as a pager would until it is the active window.
  const auto ask_active = [&] {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = game;
    event.type = active_atom;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
  };
  bool game_active = false;
  for (int attempt = 0; attempt < 20 && !game_active; ++attempt) {
    game_active = x11::pump_until(
        [&] { return x11::cardinal(c, root, active_atom, XCB_ATOM_WINDOW) == std::optional<std::uint32_t>(game); },
        std::chrono::milliseconds(500));
    if (!game_active) ask_active();
  }
  x11::pump(std::chrono::milliseconds(300));
  bool game_fills_screen = false;
  {
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, game), nullptr);
    auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, game, root, 0, 0), nullptr);
    game_fills_screen = geometry != nullptr && origin != nullptr && origin->dst_x == 0 && origin->dst_y == 0 &&
                        geometry->width == screen->width_in_pixels && geometry->height == screen->height_in_pixels;
    std::free(geometry);
    std::free(origin);
  }

  // The controller, enabled, with the platform's window queries.
  const test::TempDir root_dir;
  std::ofstream(root_dir.path() / "tracking_overlay.ini") << "[General]\nenabled=true\nscale=1\nsize_version=1\n";
  FullOwner owner(root_dir.path());
  ui::OverlayController controller(nullptr, owner);
  controller.accept(x11::sample_game("fullscreen"));
  ui::GlassOverlay* overlay = controller.overlay();
  const bool shown = x11::pump_until(
      [&] { return overlay->isVisible() && overlay->windowHandle() != nullptr && overlay->windowHandle()->isExposed(); },
      std::chrono::milliseconds(10000));
  // Two placement ticks.
  x11::pump(std::chrono::milliseconds(2 * ui::OVERLAY_PLACEMENT_MS + 200));
  overlay->repaint();
  x11::pump(std::chrono::milliseconds(100));
  const auto window = static_cast<xcb_window_t>(overlay->winId());
  const QRect placed = overlay->geometry();
  const bool above_first = full_stacked_above(c, root, window, game);

  const bool wm_input = x11::accepts_input(c, window);

  int changed = 0;
  QObject::connect(overlay, &ui::GlassOverlay::layout_changed, overlay, [&changed] { ++changed; });
  // One click on the first group header: where it went, and whether it
  // toggled the group.
  struct HeaderClick {
    bool reached_game = false;
    bool toggled = false;
  };
  const auto click_header = [&]() -> HeaderClick {
    HeaderClick click;
    if (overlay->frame().hit_headers.empty()) return click;
    const overlay::HitHeader header = overlay->frame().hit_headers.front();
    const bool before = overlay->display().collapsed.contains(header.key);
    const int changes = changed;
    x11::click(c, root, overlay->global_box(header.box).center());
    click.reached_game = x11::pressed(c, game, std::chrono::milliseconds(1500));
    (void)x11::pump_until([&] { return changed != changes; }, std::chrono::milliseconds(3000));
    x11::pump(std::chrono::milliseconds(100));
    click.toggled = overlay->display().collapsed.contains(header.key) != before;
    return click;
  };
  const HeaderClick first = click_header();

  // A click between the panels reaches the game, which the window manager
  // raises; the next placements keep the overlay above it.
  QRegion panels;
  for (const auto& r : overlay->frame().mask_rects) panels += QRect(r.x, r.y, r.width, r.height);
  const QRegion outside = QRegion(0, 0, placed.width(), placed.height()) - panels;
  QPoint free_spot(placed.width() / 2, placed.height() - 40);
  if (panels.contains(free_spot) && !outside.isEmpty()) free_spot = outside.boundingRect().center();
  x11::click(c, root, placed.topLeft() + free_spot);
  const bool outside_reached_game = x11::pressed(c, game, std::chrono::milliseconds(3000));
  x11::pump(std::chrono::milliseconds(2 * ui::OVERLAY_PLACEMENT_MS + 200));
  const bool above_after_raise = full_stacked_above(c, root, window, game);
  const HeaderClick second = click_header();

  const xcb_window_t focus = x11::input_focus(c);
  const bool active_is_game = x11::cardinal(c, root, active_atom, XCB_ATOM_WINDOW) == std::optional<std::uint32_t>(game);

  const Value out = Value::map({
      {"game_active", game_active},
      {"game_fills_screen", game_fills_screen},
      {"shown", shown},
      {"placed", Value::list({placed.x(), placed.y(), placed.width(), placed.height()})},
      {"wm_hints_input", wm_input},
      {"overlay_above_game", above_first},
      {"first_header_click_reached_game", first.reached_game},
      {"first_header_toggled", first.toggled},
      {"outside_click_reached_game", outside_reached_game},
      {"overlay_above_raised_game", above_after_raise},
      {"second_header_click_reached_game", second.reached_game},
      {"second_header_toggled", second.toggled},
      {"layout_changed", static_cast<std::int64_t>(changed)},
      {"focus_is_game", focus == game},
      {"active_is_game", active_is_game},
  });
  std::cout << write_json(out, JsonFormat::compact()) << '\n';
  controller.close();
  x11::pump(std::chrono::milliseconds(50));
  xcb_disconnect(c);
  return 0;
}

#else

int run_fullscreen(const Args&) {
  std::cerr << "built without xcb and xcb-xtest\n";
  return 1;
}

#endif

}  // namespace

LORVANE_OVERLAY_SUBCOMMAND("x11-fullscreen", run_fullscreen);

}  // namespace lorvane::tool
