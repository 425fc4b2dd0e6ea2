#pragma once

// What the overlay's X11 commands share: running Qt's events while waiting,
// atoms and properties of their own xcb connection, XTest clicks and the
// button presses that reach a window, the overlay's input hint and the
// input focus, and the small fixed game both show.

#ifdef LORVANE_TOOL_XCB

#include <xcb/xcb.h>

#include <QPoint>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "capture/live/overlay_snapshot.h"
#include "base/value.h"

namespace lorvane::tool::x11 {

// Runs Qt's events for that long.
void pump(std::chrono::milliseconds span);
// Runs Qt's events until the condition holds (true) or the time is up.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

[[nodiscard]] xcb_atom_t atom(xcb_connection_t* c, const char* name);
// The first 32-bit item of the property of that type, if it has one.
[[nodiscard]] std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                                    xcb_atom_t type);
// True when a button press reached `window` within `limit` (Qt's events run).
bool pressed(xcb_connection_t* c, xcb_window_t window, std::chrono::milliseconds limit);
// Moves the pointer to `at` on the root and clicks the first button there.
void click(xcb_connection_t* c, xcb_window_t root, QPoint at);
// Whether WM_HINTS lets the window take the input focus (no hint: it may).
[[nodiscard]] bool accepts_input(xcb_connection_t* c, xcb_window_t window);
[[nodiscard]] xcb_window_t input_focus(xcb_connection_t* c);

// Two cards CT_1 ("Ghoul", twice) and CT_2 ("Wraith") in the local player's
// deck, in a ranked Standard game on turn 3, and their metadata.
[[nodiscard]] std::shared_ptr<const capture::OverlaySnapshot> sample_game(std::string key);
[[nodiscard]] Value sample_metadata();

}  // namespace lorvane::tool::x11

#endif
