// Compiled into Linux builds with the xcb libraries only; elsewhere this file
// is empty. The game runs there under a compatibility layer in an X11 window:
// the window manager's active window, its process through _NET_WM_PID (else
// the X resource extension), the executable path the compatibility layer
// keeps as the process's argv[0], and the RandR monitor under the window.
#if defined(__linux__) && defined(LORVANE_HAVE_XCB)

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/game_window.h"

namespace lorvane::platform {

namespace {

// Upper bound in bytes on what image_path reads of a command line; anything beyond it is cut off.
constexpr std::size_t X11_CMDLINE_LIMIT = 32768;
// Bound on the parent queries top_level makes, so a window tree that keeps changing cannot hold it
// in the loop.
constexpr int X11_TREE_DEPTH_LIMIT = 16;

// xcb hands out replies as malloc'ed memory that the caller must release with free, not delete.
struct X11FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename T>
using X11Reply = std::unique_ptr<T, X11FreeReply>;

// The area is in root window coordinates; the name stays empty when the server gave none.
struct X11Monitor {
  geometry::Rect area;
  std::string name;
};

// Each query goes through connect(), directly or by way of another method, except image_path,
// which reads /proc. Queries wait for the server's reply, and no lock guards the connection or the
// cached atoms, so calls must not overlap.
class X11ForegroundSource final : public ForegroundWindowSource {
 public:
  X11ForegroundSource() = default;
  ~X11ForegroundSource() override { disconnect(); }
  X11ForegroundSource(const X11ForegroundSource&) = delete;
  X11ForegroundSource& operator=(const X11ForegroundSource&) = delete;

  std::optional<WindowHandle> foreground_window() override {
    if (!connect()) return std::nullopt;
    const auto value = cardinal_property(root_, active_window_, XCB_ATOM_WINDOW);
    // The window manager writes 0 here when no window is active.
    if (!value || *value == 0) return std::nullopt;
    return static_cast<WindowHandle>(*value);
  }

  bool minimised(WindowHandle window) override {
    if (!connect()) return false;
    // The length counts 32-bit units, so up to 1024 state atoms are fetched.
    const auto cookie = xcb_get_property(connection_, 0, id(window), wm_state_, XCB_ATOM_ATOM, 0, 1024);
    X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    // A window without the property answers with type None and format 0, which lands here and
    // counts as not minimised, as does a failed query.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return broken(false);
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: a value of 8 bytes holds 2 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wm_state_hidden_) != atoms + count;
  }

  std::optional<ProcessId> owning_process(WindowHandle window) override {
    if (!connect()) return std::nullopt;
    // The property is set by the client itself and may be absent or 0; then the server is asked
    // for the process at the other end of the client's connection.
    if (const auto pid = cardinal_property(id(window), wm_pid_, XCB_ATOM_CARDINAL); pid && *pid > 0) {
      return static_cast<ProcessId>(*pid);
    }
    if (!resources_) return std::nullopt;
    xcb_res_client_id_spec_t spec{id(window), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto cookie = xcb_res_query_client_ids(connection_, 1, &spec);
    X11Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(connection_, cookie, nullptr));
    if (!reply) return broken(std::optional<ProcessId>());
    // The reply may hold several entries; the first PID entry with a positive value wins, and
    // other kinds or empty values are skipped.
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
      if (pid > 0) return static_cast<ProcessId>(pid);
    }
    return std::nullopt;
  }

  std::optional<std::string> image_path(ProcessId process) override {
    // Linux process ids are positive signed 32-bit numbers, so 0 or a value such as 4294967295
    // names no process and is refused before a path is built from it.
    if (process == 0 || process > static_cast<ProcessId>(std::numeric_limits<std::int32_t>::max())) {
      return std::nullopt;
    }
    std::ifstream in("/proc/" + std::to_string(process) + "/cmdline", std::ios::binary);
    if (!in) return std::nullopt;
    // Files under /proc report no useful size, so a full buffer is offered and then cut to the
    // bytes really read. A short read sets the stream's fail state, which is expected; gcount()
    // still holds the right number.
    std::string content(X11_CMDLINE_LIMIT, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    // Arguments are separated by NUL bytes: "Z:\g\hearthstone.exe", NUL, "-x", NUL yields
    // "Z:\g\hearthstone.exe". Without a NUL, find gives npos and the whole content is taken.
    // Kernel threads and zombies have an empty command line and give nothing.
    const std::string first = content.substr(0, content.find('\0'));
    if (first.empty()) return std::nullopt;
    return first;
  }

  std::optional<ClientArea> client_area(WindowHandle window) override {
    if (!connect()) return std::nullopt;
    // Both requests are sent before either reply is awaited, which costs one round trip instead of
    // two. The origin comes from translating (0, 0) to the root, because the geometry reply's own
    // position is relative to the parent, which may be a window manager's frame.
    const auto translate = xcb_translate_coordinates(connection_, id(window), root_, 0, 0);
    const auto geometry = xcb_get_geometry(connection_, id(window));
    X11Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection_, translate, nullptr));
    X11Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(connection_, geometry, nullptr));
    if (!origin || !size) return broken(std::optional<ClientArea>());
    return ClientArea{origin->dst_x, origin->dst_y, size->width, size->height};
  }

  // A window manager keeps a transient window above the window it is
  // transient for, in that window's layer, so a full-screen game (which a
  // window manager stacks above every "always on top" window while it has
  // the focus) does not cover the overlay; the overlay asks for no focus, so
  // being transient gives it none. The window system of a window that is
  // shown again rewrites the hint, so it is checked on every call. When the
  // overlay still lies below the game (no window manager, or one that stacks
  // transients as it likes), it asks to be restacked right above it: through
  // the window manager when one runs, else directly.
  void keep_above(WindowHandle overlay, WindowHandle game) override {
    if (!connect()) return;
    const xcb_window_t above = id(overlay);
    const xcb_window_t below = id(game);
    // An absent hint compares unequal to the game's window and is written too. Writing just on a
    // difference avoids a property change, and the events it causes, on every call.
    if (cardinal_property(above, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW) != std::optional<std::uint32_t>(below)) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, above, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                          &below);
    }
    if (!stacked_below(above, below)) {
      // A property change has no reply to wait for, so it could sit in xcb's output buffer until
      // something flushes it.
      xcb_flush(connection_);
      return;
    }
    // A window manager that follows the EWMH conventions keeps this property on the root, so its
    // presence selects the message over a direct request.
    if (cardinal_property(root_, wm_check_, XCB_ATOM_WINDOW)) {
      // Zero-initialised, so the data words not set below go out as 0.
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = above;
      event.type = restack_window_;
      event.data.data32[0] = 2;  // from a pager-like tool: honoured as asked
      event.data.data32[1] = below;
      event.data.data32[2] = XCB_STACK_MODE_ABOVE;
      // Sent to the root with the substructure masks, the event reaches the window manager, which
      // selects for them there, and not the overlay, which is merely named in the window field.
      xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    } else {
      // The values must follow the order of the mask bits, sibling before stack mode. The X server
      // accepts a sibling only if both windows share a parent.
      const std::uint32_t values[] = {below, XCB_STACK_MODE_ABOVE};
      xcb_configure_window(connection_, above, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    xcb_flush(connection_);
  }

  std::optional<MonitorInfo> nearest_monitor(WindowHandle window) override {
    const auto area = client_area(window);
    if (!area) return std::nullopt;
    const auto monitors = randr_monitors();
    if (monitors.empty()) return std::nullopt;
    // The window's centre decides, so a window spanning two monitors belongs to the one holding
    // its middle: x 100 with width 1920 gives 1060.
    const long cx = area->x + area->width / 2;
    const long cy = area->y + area->height / 2;
    const X11Monitor* best = nullptr;
    long best_distance = std::numeric_limits<long>::max();
    for (const X11Monitor& monitor : monitors) {
      // Squared distance from the centre to the monitor (0 inside it).
      const geometry::Rect& m = monitor.area;
      // The last column is x + width - 1. For a monitor at x 0, 1920 wide, a centre at 2000 gives
      // max(0, -2000, 81) = 81; with the centre level with the monitor, dy is 0 and the distance
      // is 6561.
      const long dx = std::max({0L, m.x - cx, cx - (m.x + m.width - 1L)});
      const long dy = std::max({0L, m.y - cy, cy - (m.y + m.height - 1L)});
      const long distance = dx * dx + dy * dy;
      // The strict comparison keeps the first monitor on a tie, for instance when two mirrored
      // monitors cover the same area.
      if (distance < best_distance) {
        best = &monitor;
        best_distance = distance;
      }
    }
    return MonitorInfo{best->area.top_left(), best->name};
  }

 private:
  // X window ids are 32 bits wide, so handles that came from foreground_window survive the
  // narrowing unchanged.
  static xcb_window_t id(WindowHandle window) { return static_cast<xcb_window_t>(window); }

  // A failed request: when the connection itself broke, drop it so that the
  // next call connects again.
  template <typename T>
  T broken(T answer) {
    // A refused request, such as one about a window destroyed meanwhile, leaves no connection
    // error, so the connection is kept and just the answer is lost.
    if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) disconnect();
    return answer;
  }

  // Returns at once while the connection is healthy; otherwise it drops the old one and sets up
  // root, atoms and extension flags afresh. Each failure on the way disconnects, so a
  // half-prepared connection is not left for the next call.
  bool connect() {
    if (connection_ != nullptr && xcb_connection_has_error(connection_) == 0) return true;
    disconnect();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    int screen_number = 0;
    connection_ = xcb_connect(display, &screen_number);
    // xcb_connect reports failure through the error state of a non-null connection, which must
    // still be released; hence the disconnect on this path.
    if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0) {
      disconnect();
      return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto screens = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display string: ":0.1" gives 1 and moves one step along the
    // list of roots.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem <= 0) {
      disconnect();
      return false;
    }
    root_ = screens.data->root;
    // The order here must match the index of each assignment from atoms[0] to atoms[5] below.
    const std::array<const char*, 6> names{"_NET_ACTIVE_WINDOW", "_NET_WM_STATE",           "_NET_WM_STATE_HIDDEN",
                                           "_NET_WM_PID",        "_NET_SUPPORTING_WM_CHECK", "_NET_RESTACK_WINDOW"};
    std::array<xcb_intern_atom_cookie_t, 6> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      // All six requests go out before the first reply is read, so the names cost one round trip
      // together. The 0 asks the server to create an unknown atom, so names no program has used
      // yet still get a value.
      cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(names[i])),
                                   names[i]);
    }
    std::array<xcb_atom_t, 6> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      if (!reply) {
        disconnect();
        return false;
      }
      atoms[i] = reply->atom;
    }
    active_window_ = atoms[0];
    wm_state_ = atoms[1];
    wm_state_hidden_ = atoms[2];
    wm_pid_ = atoms[3];
    wm_check_ = atoms[4];
    restack_window_ = atoms[5];
    const auto* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    // Presence must be known before any request of the extension is made, because xcb shuts down a
    // connection on which an absent extension is used.
    randr_ = randr != nullptr && randr->present != 0;
    if (randr_) {
      X11Reply<xcb_randr_query_version_reply_t> version(
          xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 6), nullptr));
      randr_ = version != nullptr;
      // Monitor queries exist from RandR 1.5 on: 1.4 leaves the flag false and the CRTC path in
      // use, while 1.5 and 2.0 set it.
      randr_monitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
    }
    const auto* res = xcb_get_extension_data(connection_, &xcb_res_id);
    // Just the presence is tested; a server too old for the id query refuses it, and
    // owning_process then answers nothing.
    resources_ = res != nullptr && res->present != 0;
    return true;
  }

  // Clearing the pointer keeps a later call, the destructor's included, from releasing the
  // connection twice. The root, atoms and flags keep the values of the ended connection until
  // connect() replaces them.
  void disconnect() noexcept {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
  }

  // Reads the first 32-bit item of a property; despite the name it serves window ids too, as the
  // caller gives the expected type.
  std::optional<std::uint32_t> cardinal_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    const auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 1);
    X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply) return broken(std::optional<std::uint32_t>());
    // An absent property or one of another type is an ordinary answer, so it yields nothing
    // without a look at the connection's state.
    if (reply->format != 32 || reply->type != type || xcb_get_property_value_length(reply.get()) < 4) {
      return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  }

  // The child of the root that holds the window: its frame under a
  // reparenting window manager, else the window itself.
  std::optional<xcb_window_t> top_level(xcb_window_t window) {
    xcb_window_t current = window;
    for (int depth = 0; depth < X11_TREE_DEPTH_LIMIT; ++depth) {
      X11Reply<xcb_query_tree_reply_t> reply(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
      if (!reply) return broken(std::optional<xcb_window_t>());
      // With the game inside a frame, the first reply names the frame as parent and the second
      // names the root, so the frame is returned. A parent of None means the walk began at a root
      // window.
      if (reply->parent == root_ || reply->parent == XCB_NONE) return current;
      current = reply->parent;
    }
    return std::nullopt;
  }

  // True when the top level of `upper` lies below that of `lower` in the
  // root's stacking order; false when either is unknown.
  bool stacked_below(xcb_window_t upper, xcb_window_t lower) {
    const auto top_upper = top_level(upper);
    const auto top_lower = top_level(lower);
    // Windows sharing one top level have no order among the root's children, so they count as not
    // stacked below.
    if (!top_upper || !top_lower || *top_upper == *top_lower) return false;
    X11Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!reply) return broken(false);
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    const int count = xcb_query_tree_children_length(reply.get());
    // Children come bottom first.
    for (int i = 0; i < count; ++i) {
      // Whichever is met first is the lower one: for children {other, overlay, game} the overlay
      // is found at index 1 and the answer is true.
      if (children[i] == *top_upper) return true;
      if (children[i] == *top_lower) return false;
    }
    return false;
  }

  std::string atom_name(xcb_atom_t atom) {
    X11Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    // A failed lookup costs just the name; the monitor is still listed, with an empty one.
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
  }

  // Prefers the server's monitor list and falls back to CRTCs when that is unsupported, fails or
  // comes back empty. An empty result makes nearest_monitor answer nothing.
  std::vector<X11Monitor> randr_monitors() {
    std::vector<X11Monitor> out;
    if (!connect() || !randr_) return out;
    if (randr_monitors_) {
      // The 1 asks for active monitors only.
      X11Reply<xcb_randr_get_monitors_reply_t> reply(
          xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
      if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
          out.push_back(
              X11Monitor{{it.data->x, it.data->y, it.data->width, it.data->height}, atom_name(it.data->name)});
        }
      }
      if (!out.empty()) return out;
    }
    // The CRTCs of the current screen resources, named by their first output.
    X11Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr));
    if (!resources) return broken(out);
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    for (int i = 0; i < count; ++i) {
      X11Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
          connection_, xcb_randr_get_crtc_info(connection_, crtcs[i], resources->config_timestamp), nullptr));
      // A CRTC without a mode is switched off and shows no part of the screen; one whose query
      // failed is skipped so the others still count.
      if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;
      X11Monitor monitor{{crtc->x, crtc->y, crtc->width, crtc->height}, {}};
      if (xcb_randr_get_crtc_info_outputs_length(crtc.get()) > 0) {
        const xcb_randr_output_t output = xcb_randr_get_crtc_info_outputs(crtc.get())[0];
        X11Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            connection_, xcb_randr_get_output_info(connection_, output, resources->config_timestamp), nullptr));
        if (info) {
          // The name in the reply is not NUL-terminated, so its length must be passed along.
          monitor.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                              static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        }
      }
      out.push_back(std::move(monitor));
    }
    return out;
  }

  // Null means not connected; the members below it are filled by connect() and have meaning for
  // that connection alone.
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t active_window_ = 0;
  xcb_atom_t wm_state_ = 0;
  xcb_atom_t wm_state_hidden_ = 0;
  xcb_atom_t wm_pid_ = 0;
  xcb_atom_t wm_check_ = 0;
  xcb_atom_t restack_window_ = 0;
  bool randr_ = false;
  bool randr_monitors_ = false;
  bool resources_ = false;
};

}  // namespace

// Constructing the source contacts no server, so this succeeds even without a display; the queries
// then answer nothing.
std::shared_ptr<ForegroundWindowSource> make_x11_foreground_source() {
  return std::make_shared<X11ForegroundSource>();
}

}  // namespace lorvane::platform

#endif
