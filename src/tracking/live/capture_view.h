#pragma once

// CaptureView: what the rank road reads of the window's capture: the current
// capture bridge's read state and the bridge's identity. The window's
// capture control implements it; without a bridge there is no game, no
// queue, no folder and serial 0.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "capture/session/hearthstone_reader.h"

namespace lorvane::tracking {

class CaptureView {
public:
    virtual ~CaptureView() = default;
    [[nodiscard]] virtual capture::GameReadState current_game() const = 0;
    [[nodiscard]] virtual std::string queue_token() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> log_dir() const = 0;
    // The bridge's never-reused serial, 0 without a bridge.
    [[nodiscard]] virtual std::uint64_t bridge_serial() const = 0;
};

}  // namespace lorvane::tracking
