/*
 * Loads the application's fonts once per process; the flag is set only after loading returns.
 */
#include "ui/collection/collection_fonts.h"

#include "ui/theme/fonts.h"

namespace lorvane::ui {

void ensure_collection_fonts() {
    static bool ensured = false;
    if (ensured) return;
    ensure_system_fonts(application_font_specs());
    ensured = true;
}

}  // namespace lorvane::ui
