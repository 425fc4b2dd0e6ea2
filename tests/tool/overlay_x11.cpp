/*
 * Lets X11 checks wait on a window system while Qt's own events keep running in the same thread.
 * The waiting helpers alternate short bursts of Qt events with short sleeps until a deadline, and
 * the click and press helpers work on an xcb connection the caller passes in. A typical path is to
 * inject a click on the root and then poll that connection until the press arrives or time runs
 * out. The property and focus readers each block for one reply, free it, and fall back to a
 * neutral value when none comes. No state is kept between calls.
 */
#include "tool/overlay_x11.h"

#ifdef LORVANE_TOOL_XCB

#include <xcb/xtest.h>

#include <QApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/json.h"

namespace lorvane::tool::x11 {

namespace {

using X11Clock = std::chrono::steady_clock;

capture::TrackedCard x11_sample_card(std::int64_t entity, std::string id) {
  capture::TrackedCard card;
  card.entity_id = entity;
  card.player = 1;
  card.card_id = std::move(id);
  card.zone = "DECK";
  card.public_ = true;
  card.original = true;
  return card;
}

}  // namespace

void pump(std::chrono::milliseconds span) {
  const auto until = X11Clock::now() + span;
  while (X11Clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = X11Clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once even with a zero limit, and
  // one that turns true during the last pump still counts.
  while (!condition()) {
    if (X11Clock::now() >= until) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  // The 0 is only_if_exists: the server creates an unknown name instead of answering none, so
  // XCB_ATOM_NONE here means the request failed.
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return found;
}

std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) {
  // The final 1 is a length in 32-bit units, so at most four bytes of the value are fetched.
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr);
  std::optional<std::uint32_t> value;
  // A missing property is answered with format 0, and one of another type with no value bytes, so
  // both tests are needed before the read.
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return value;
}

bool pressed(xcb_connection_t* c, xcb_window_t window, std::chrono::milliseconds limit) {
  const auto until = X11Clock::now() + limit;
  bool reached = false;
  while (X11Clock::now() < until && !reached) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Empties the queue on every round; events other than the wanted press are taken off the
    // connection and dropped.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      // The top bit of response_type marks events sent by another client, so it is masked off
      // before the comparison.
      if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS &&
          reinterpret_cast<xcb_button_press_event_t*>(event)->event == window) {
        reached = true;
      }
      std::free(event);
    }
    QThread::msleep(10);
  }
  return reached;
}

void click(xcb_connection_t* c, xcb_window_t root, QPoint at) {
  // Detail 0 makes the motion absolute. It goes first because the press and release carry no
  // position and act where the pointer is.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(at.x()),
                      static_cast<std::int16_t>(at.y()), 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // xcb buffers requests, so without the flush the click could stay in this process while the
  // caller waits for it.
  xcb_flush(c);
}

bool accepts_input(xcb_connection_t* c, xcb_window_t window) {
  // WM_HINTS: flags, input, ...; the input hint is flag 1.
  bool input = true;
  auto* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
  // Eight bytes cover the flags and input words, the two read below. Flags 1 with input 0 gives
  // false; flags 2 gives true whatever the input word holds.
  if (reply != nullptr && xcb_get_property_value_length(reply) >= 8) {
    const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    input = (hints[0] & 1U) == 0 || hints[1] != 0;
  }
  std::free(reply);
  return input;
}

xcb_window_t input_focus(xcb_connection_t* c) {
  xcb_window_t focus = XCB_NONE;
  auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (reply != nullptr) focus = reply->focus;
  std::free(reply);
  return focus;
}

std::shared_ptr<const capture::OverlaySnapshot> sample_game(std::string key) {
  auto s = std::make_shared<capture::OverlaySnapshot>();
  s->key = std::move(key);
  s->format = "FT_STANDARD";
  s->game_type = "GT_RANKED";
  s->local_player = 1;
  s->turn = 3;
  s->cards = {x11_sample_card(10, "CT_1"), x11_sample_card(11, "CT_1"), x11_sample_card(12, "CT_2")};
  return s;
}

Value sample_metadata() {
  return parse_json(R"({"CT_1": {"name": "Ghoul", "type": "MINION", "cost": 2},
                        "CT_2": {"name": "Wraith", "type": "MINION", "cost": 4}})");
}

}  // namespace lorvane::tool::x11

#endif
