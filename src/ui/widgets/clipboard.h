#pragma once

// Copying a text (a deck code, a share link) to the system clipboard.

class QClipboard;
class QString;

namespace lorvane::ui {

// Puts the text on the given clipboard, else the application's; true.
bool copy_text(const QString& text, QClipboard* clipboard = nullptr);

}  // namespace lorvane::ui
