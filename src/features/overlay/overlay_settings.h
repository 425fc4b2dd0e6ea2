#pragma once

// The overlay's settings file, read and written without Qt: the keys of
// tracking_overlay.ini, their defaults and the rules that retire older
// layouts. The window side hands the stored texts in through a
// SettingsReader and writes the entries back in their order.
//
// A key that is absent, or whose text does not read as its kind, gives the
// default: numbers must be finite decimal text, booleans exactly "true" or
// "false".

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/live/tracker_insights.h"
#include "features/overlay/panel_geometry.h"
#include "features/overlay/panel_layout.h"

namespace lorvane::overlay {

inline constexpr std::string_view OVERLAY_SETTINGS_FILE = "tracking_overlay.ini";

inline constexpr std::string_view KEY_ENABLED = "enabled";
inline constexpr std::string_view KEY_NOTIFY_TURN = "notify_turn";
inline constexpr std::string_view KEY_OPACITY = "opacity";
inline constexpr std::string_view KEY_SCALE = "scale";
inline constexpr std::string_view KEY_SIZE_VERSION = "size_version";
inline constexpr std::string_view KEY_LOCKED = "locked";
inline constexpr std::string_view KEY_COLLAPSED = "collapsed";
inline constexpr std::string_view KEY_LAYOUT_VERSION = "layout_version";
inline constexpr std::string_view KEY_COUNTER_PREFERENCES = "counter_preferences";
// Followed by a section kind.
inline constexpr std::string_view KEY_SHOW_PREFIX = "show_";
// A panel kind followed by one of these.
inline constexpr std::string_view KEY_X_SUFFIX = "_x";
inline constexpr std::string_view KEY_Y_SUFFIX = "_y";

// The versions every save writes; older files lose their scale above the
// default, their positions and their collapsed groups.
inline constexpr int CURRENT_SIZE_VERSION = 1;
inline constexpr int CURRENT_LAYOUT_VERSION = 3;

inline constexpr double DEFAULT_OVERLAY_OPACITY = 0.9;
inline constexpr std::array<std::string_view, 2> DEFAULT_COLLAPSED{"other", "opp_estimated"};
inline constexpr std::array<std::string_view, 3> PREFERENCE_WORDS{"auto", "always", "never"};

struct OverlaySettings {
  bool enabled = false;
  bool notify_turn = false;
  double opacity = DEFAULT_OVERLAY_OPACITY;
  // The panels' zoom.
  double scale = DEFAULT_PANEL_SCALE;
  bool locked = false;
  std::set<std::string, std::less<>> collapsed{std::string(DEFAULT_COLLAPSED[0]), std::string(DEFAULT_COLLAPSED[1])};
  capture::InsightPreferences counter_preferences;
  PanelSections sections;
  std::array<PanelPosition, 4> positions = DEFAULT_POSITIONS;
  friend bool operator==(const OverlaySettings&, const OverlaySettings&) = default;
};

// What the settings file holds: a key's stored text, or nothing when the key
// is absent; list() the stored string list of a key.
class SettingsReader {
 public:
  virtual ~SettingsReader() = default;
  [[nodiscard]] virtual std::optional<std::string> text(std::string_view key) const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> list(std::string_view key) const = 0;
};

[[nodiscard]] OverlaySettings read_overlay_settings(const SettingsReader& reader);

// A stored value: text, or a string list.
struct SettingsEntry {
  std::string key;
  std::variant<std::string, std::vector<std::string>> value;
  friend bool operator==(const SettingsEntry&, const SettingsEntry&) = default;
};

// Every key in the order it is saved: enabled, notify_turn, opacity, scale,
// size_version, locked, collapsed (sorted), layout_version,
// counter_preferences (JSON with sorted keys), the six "show_" keys and the
// panel corners. Booleans as "true" or "false", numbers as float text.
[[nodiscard]] std::vector<SettingsEntry> settings_entries(const OverlaySettings& settings);

// The settings as one JSON object (for the test tool and diagnostics).
[[nodiscard]] Value settings_value(const OverlaySettings& settings);

}  // namespace lorvane::overlay
