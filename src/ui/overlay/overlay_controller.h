#pragma once

// OverlayController: the window's tracking overlay in its plain form. It has
// no overlay window and no settings yet: it takes live snapshots and drops
// them, and its settings open nothing. close() acts once; afterwards nothing
// is taken.

#include <QObject>

#include <cstdint>
#include <memory>

namespace lorvane::capture {
struct OverlaySnapshot;
}

namespace lorvane::ui {

class Window;

class OverlayController : public QObject {
    Q_OBJECT

public:
    // A child of the window.
    explicit OverlayController(Window& window);

    // The live-game projection; dropped in this form.
    void show_snapshot(const std::shared_ptr<const capture::OverlaySnapshot>& snapshot);
    // The overlay settings; there are none to open yet.
    void show_settings() {}
    void close();
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    // How many snapshots arrived while open (none are shown).
    [[nodiscard]] std::int64_t snapshots_seen() const noexcept { return snapshots_seen_; }

private:
    bool closed_ = false;
    std::int64_t snapshots_seen_ = 0;
};

}  // namespace lorvane::ui
