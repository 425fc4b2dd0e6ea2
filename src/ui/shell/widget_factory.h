#pragma once

// The shell's small widget factories: every plain text label and push button
// of the dialogs and pages is made here, so they look and behave alike.

#include <functional>

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace lorvane::ui {

// The object name of a button in the primary style.
inline constexpr const char* PRIMARY_BUTTON_NAME = "primary";

// A word-wrapped label that shows the text as plain text (outside text never
// becomes markup); its object name is the style name.
[[nodiscard]] QLabel* label(const QString& text, const QString& style, QWidget* parent = nullptr);

// A push button with a pointing-hand cursor that calls `callback` on every
// click (through the slot guard); object name "primary" when primary.
[[nodiscard]] QPushButton* button(const QString& text, std::function<void()> callback, bool primary = false,
                                  QWidget* parent = nullptr);

}  // namespace lorvane::ui
