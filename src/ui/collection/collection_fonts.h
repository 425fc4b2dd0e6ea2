#pragma once

namespace lorvane::ui {

// Makes the families the Cards page's painters name (Bahnschrift, Georgia,
// Segoe UI) available from the system font folder; only the first call
// does the work, and Qt's fallback applies where a family stays missing.
// GUI thread only.
void ensure_collection_fonts();

}  // namespace lorvane::ui
