#pragma once

// The shared drawing rules of the Spy Reports timelines: the smooth path
// through a run's samples, the colour of an archetype's series and the class
// icon slug of the legends and hover cards.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "features/observer/observer_query.h"

namespace lorvane::ui {

inline constexpr const char* SERIES_COLOR_WITHOUT_KEY = "#697885";

// Cubic segments with controls (a.x + d, a.y) and (b.x - d, b.y),
// d = (b.x - a.x) / 3: every segment stays between its end heights and has
// a horizontal tangent at both ends. No points give an empty path.
[[nodiscard]] QPainterPath curved_path(std::span<const QPointF> points);

// "('MAGE', 17, 'active')".
[[nodiscard]] std::string series_key_text(const observer::ArchetypeKey& key);
// 94 + (n mod 13), n the first four hexadecimal digits of the SHA-1 of the
// key's text.
[[nodiscard]] int series_lightening_factor(const observer::ArchetypeKey& key);
// The class accent with its saturation x 0.72 and value x 0.43, lightened by
// the key's factor, as "#rrggbb"; SERIES_COLOR_WITHOUT_KEY without a key.
[[nodiscard]] QString series_color(const std::optional<observer::ArchetypeKey>& key);

// "death-knight", "demon-hunter", else the class key in lower case.
[[nodiscard]] std::string observer_class_slug(std::string_view card_class);

// The class accent of a class key as a colour.
[[nodiscard]] QColor observer_class_accent(std::string_view card_class);

}  // namespace lorvane::ui
