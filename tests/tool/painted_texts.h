#pragma once

// The texts a widget shows: every text its painting draws (labels, buttons,
// item views, painted captions), caught by rendering it into a paint device
// that keeps the text items instead of pixels, and the texts of its visible
// text controls (line edits, combo boxes, item views' cells) that a player
// reaches by scrolling or opening them.

#include <string>
#include <vector>

class QWidget;

namespace lorvane::tool {

// The texts in the order they were found, each once; line breaks become
// blanks and empty texts are left out.
[[nodiscard]] std::vector<std::string> visible_texts(QWidget& widget);

// Keeps the visible texts of a widget whose picture a page shows in its own
// place (a window of its own drawn into the page), as they are now; the
// screenshot command lists them with the page's own.
void note_shown_texts(QWidget& shown);
// The texts noted so far, in order, each once.
[[nodiscard]] const std::vector<std::string>& noted_texts();

}  // namespace lorvane::tool
