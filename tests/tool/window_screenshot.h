#pragma once

// The sample main window of "main-window", for pictures that show more of it.

#include <memory>

#include "tool/screenshots.h"

namespace lorvane::ui {
class Window;
}

namespace lorvane::tool {

// The main window signed in against an in-process development server, after
// its first public synchronisation, on the Advisor with the sample data.
[[nodiscard]] std::unique_ptr<ui::Window> make_sample_main_window(ScreenshotContext& context);

}  // namespace lorvane::tool
