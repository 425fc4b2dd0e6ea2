/*
 * Loads the overlay's settings from stored text and turns them back into entries for storage or
 * into a structured value. Reading is tolerant: each missing or unusable text falls back to a
 * default on its own, so one bad entry does not cost the others. Two stored version numbers decide
 * whether an older scale or panel layout is still accepted. settings_entries writes the current
 * versions beside the values, so what it saves is taken as up to date on the next read.
 */
#include "features/overlay/overlay_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"

namespace lorvane::overlay {

namespace {

// Joins in the order given, which serves both key shapes: prefix then section kind, and panel kind
// then coordinate suffix.
std::string settings_key(std::string_view a, std::string_view b) {
  std::string key(a);
  key.append(b);
  return key;
}

// Finite decimal text, white space around it allowed.
std::optional<double> settings_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  double value = 0.0;
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  // from_chars does not accept a leading plus sign, so it is skipped here. The text " +0.5 "
  // therefore reads as 0.5.
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // Reaching the end of the text is required, otherwise "1.5x" would pass as 1.5. The finite check
  // is needed because from_chars also accepts "inf" and "nan".
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> settings_integer(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  long long value = 0;
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // Text such as "3.0" stops at the point and is refused, and a number outside the range of long
  // long reports an error; both count as absent.
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Only the exact lower-case words count. "True", "1" or an empty text gives the fallback, not
// false.
bool settings_flag(const std::optional<std::string>& text, bool fallback) {
  if (!text) return fallback;
  if (*text == "true") return true;
  if (*text == "false") return false;
  return fallback;
}

capture::InsightPreferences settings_preferences(const std::optional<std::string>& text) {
  capture::InsightPreferences preferences;
  if (!text) return preferences;
  Value parsed;
  try {
    parsed = parse_json(*text);
  } catch (const Error&) {
    // Text that cannot be parsed gives empty preferences, so a damaged entry does not stop the
    // other settings from loading.
    return preferences;
  }
  if (!parsed.is_map()) return preferences;
  for (const auto& [key, value] : parsed.as_map()) {
    if (!value.is_string()) continue;
    const std::string& word = value.as_string();
    // Entries are judged one by one: an unknown word or a non-text value drops that key and keeps
    // the rest.
    if (std::find(PREFERENCE_WORDS.begin(), PREFERENCE_WORDS.end(), word) != PREFERENCE_WORDS.end()) {
      preferences[key] = word;
    }
  }
  return preferences;
}

std::string settings_flag_text(bool value) { return value ? "true" : "false"; }

}  // namespace

OverlaySettings read_overlay_settings(const SettingsReader& reader) {
  OverlaySettings settings;
  settings.enabled = settings_flag(reader.text(KEY_ENABLED), false);
  settings.notify_turn = settings_flag(reader.text(KEY_NOTIFY_TURN), false);

  settings.opacity = settings_number(reader.text(KEY_OPACITY)).value_or(DEFAULT_OVERLAY_OPACITY);
  settings.scale = settings_number(reader.text(KEY_SCALE)).value_or(DEFAULT_PANEL_SCALE);
  // A missing or unreadable version counts as 0. For an older version the stored scale is capped
  // at the default, so a larger one is reduced while a smaller one is kept.
  if (settings_integer(reader.text(KEY_SIZE_VERSION)).value_or(0) < CURRENT_SIZE_VERSION) {
    settings.scale = std::min(settings.scale, DEFAULT_PANEL_SCALE);
  }
  settings.locked = settings_flag(reader.text(KEY_LOCKED), false);

  settings.counter_preferences = settings_preferences(reader.text(KEY_COUNTER_PREFERENCES));

  // An absent list keeps the default groups, whereas a stored empty list replaces them and leaves
  // nothing collapsed.
  if (const auto collapsed = reader.list(KEY_COLLAPSED)) {
    settings.collapsed = std::set<std::string, std::less<>>(collapsed->begin(), collapsed->end());
  }

  for (const std::string_view kind : SECTION_KINDS) {
    // The fallback is taken from the default-built settings before the value is overwritten, so
    // each section keeps its own default.
    const bool fallback = settings.sections.shown(kind);
    settings.sections.set(kind, settings_flag(reader.text(settings_key(KEY_SHOW_PREFIX, kind)), fallback));
  }

  // The positions start as the defaults, which supply the panel kinds and the fallback for each
  // coordinate. A stored x with an unreadable y still takes effect.
  for (PanelPosition& position : settings.positions) {
    position.corner.x =
        settings_number(reader.text(settings_key(position.kind, KEY_X_SUFFIX))).value_or(position.corner.x);
    position.corner.y =
        settings_number(reader.text(settings_key(position.kind, KEY_Y_SUFFIX))).value_or(position.corner.y);
  }

  // This must follow the reading of the collapsed groups and positions, because it discards both
  // for an older layout. Opacity, locking, sections and the other settings are kept.
  if (settings_integer(reader.text(KEY_LAYOUT_VERSION)).value_or(0) < CURRENT_LAYOUT_VERSION) {
    const OverlaySettings defaults;
    settings.positions = defaults.positions;
    settings.collapsed = defaults.collapsed;
  }
  return settings;
}

// The keys match those used by read_overlay_settings; a setting added to one function has to be
// added to the other to survive a restart.
std::vector<SettingsEntry> settings_entries(const OverlaySettings& settings) {
  std::vector<SettingsEntry> entries;
  const auto text = [&entries](std::string key, std::string value) {
    entries.push_back(SettingsEntry{std::move(key), std::move(value)});
  };
  text(std::string(KEY_ENABLED), settings_flag_text(settings.enabled));
  text(std::string(KEY_NOTIFY_TURN), settings_flag_text(settings.notify_turn));
  text(std::string(KEY_OPACITY), float_text(settings.opacity));
  text(std::string(KEY_SCALE), float_text(settings.scale));
  // The version comes from the constant, not from what was read, so a scale already capped on
  // loading is not capped again once saved.
  text(std::string(KEY_SIZE_VERSION), std::to_string(CURRENT_SIZE_VERSION));
  text(std::string(KEY_LOCKED), settings_flag_text(settings.locked));
  // A set keeps its members sorted.
  entries.push_back(SettingsEntry{std::string(KEY_COLLAPSED),
                                  std::vector<std::string>(settings.collapsed.begin(), settings.collapsed.end())});
  text(std::string(KEY_LAYOUT_VERSION), std::to_string(CURRENT_LAYOUT_VERSION));
  std::vector<Value::Entry> preferences;
  for (const auto& [key, word] : settings.counter_preferences) preferences.emplace_back(key, Value(word));
  // Sorted keys make equal preferences produce identical text. It is stored as one JSON string,
  // which settings_preferences parses again.
  JsonFormat sorted;
  sorted.sort_keys = true;
  text(std::string(KEY_COUNTER_PREFERENCES), write_json(Value::map(std::move(preferences)), sorted));
  for (const std::string_view kind : SECTION_KINDS) {
    text(settings_key(KEY_SHOW_PREFIX, kind), settings_flag_text(settings.sections.shown(kind)));
  }
  // Each corner becomes two separate entries, matching the way the reader looks up x and y on
  // their own.
  for (const PanelPosition& position : settings.positions) {
    text(settings_key(position.kind, KEY_X_SUFFIX), float_text(position.corner.x));
    text(settings_key(position.kind, KEY_Y_SUFFIX), float_text(position.corner.y));
  }
  return entries;
}

// Unlike the stored entries, this form keeps booleans and numbers as such, nests sections and
// positions by kind, and leaves out the two version numbers.
Value settings_value(const OverlaySettings& settings) {
  Value::Items collapsed;
  for (const std::string& key : settings.collapsed) collapsed.emplace_back(key);
  std::vector<Value::Entry> preferences;
  for (const auto& [key, word] : settings.counter_preferences) preferences.emplace_back(key, Value(word));
  std::vector<Value::Entry> sections;
  for (const std::string_view kind : SECTION_KINDS) sections.emplace_back(std::string(kind), Value(settings.sections.shown(kind)));
  std::vector<Value::Entry> positions;
  // A position becomes a two-element list in the order x, y, keyed by its panel kind.
  for (const PanelPosition& position : settings.positions) {
    positions.emplace_back(std::string(position.kind),
                           Value::list({Value(position.corner.x), Value(position.corner.y)}));
  }
  return Value::map({
      {"enabled", Value(settings.enabled)},
      {"notify_turn", Value(settings.notify_turn)},
      {"opacity", Value(settings.opacity)},
      {"scale", Value(settings.scale)},
      {"locked", Value(settings.locked)},
      {"collapsed", Value::list(std::move(collapsed))},
      {"counter_preferences", Value::map(std::move(preferences))},
      {"sections", Value::map(std::move(sections))},
      {"positions", Value::map(std::move(positions))},
  });
}

}  // namespace lorvane::overlay
