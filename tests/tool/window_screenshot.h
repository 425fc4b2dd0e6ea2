#pragma once

// The sample main window of "main-window", for pictures that show more of it.

#include <functional>
#include <memory>

#include "tool/screenshots.h"

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {
class Window;
}

namespace lorvane::tool {

// The main window signed in against an in-process development server, after
// its first public synchronisation, on the Advisor with the sample data.
// `seed` may store more in the account's file before the window opens it.
[[nodiscard]] std::unique_ptr<ui::Window> make_sample_main_window(
    ScreenshotContext& context, const std::function<void(store::PersistentDataManager&)>& seed = {});

// Runs the loop until the window's Global Stats tab, when it is built, shows
// the view of its last refresh (computed on its channel).
void settle_global_stats(ui::Window& window);

}  // namespace lorvane::tool
