#pragma once

// TrackDeckButton: the pin of every deck row, which makes the row's exact
// list the current deck. The pin asks its owner (the main window, found
// among its ancestors or, inside the design canvas, above the canvas's host
// window) whether its list is the current one, and sends the track intent
// through the owner's command bridge. GUI thread only.

#include <QPixmap>
#include <QPushButton>
#include <QVariant>

#include <functional>
#include <optional>

#include "base/value.h"

namespace lorvane::ui {

class DesktopCommandHost;

inline constexpr const char* TRACK_DECK_TEXT = "Track this deck";
inline constexpr const char* TRACK_DECK_TOOLTIP = "Track this exact list · pin it in Current deck";
inline constexpr const char* TRACK_DECK_CURRENT_TOOLTIP = "Your current deck";
inline constexpr const char* TRACK_DECK_REMOVE = "Remove current deck";
inline constexpr const char* TRACK_DECK_COMMAND = "app._track_this_deck";

// What the pin needs of the window that owns the current deck.
class TrackDeckOwner {
public:
    virtual ~TrackDeckOwner() = default;
    // The tracked-deck payload of the current deck, if there is one.
    [[nodiscard]] virtual std::optional<Value> current_tracked_deck() const = 0;
    // The host whose command bridge receives the track intent.
    [[nodiscard]] virtual DesktopCommandHost& track_command_host() = 0;
};

// The target icon of the pin: a 40 x 40 pixmap.
[[nodiscard]] QPixmap track_target_pixmap();

class TrackDeckButton : public QPushButton {
    Q_OBJECT

public:
    // Answers the row's tracked-deck payload, or nothing.
    using Payload = std::function<std::optional<Value>()>;

    TrackDeckButton(Payload payload, QWidget* parent = nullptr, bool compact = false);

    // Enabled, checked, tool tip and accessible name from the payload and the
    // owner's current deck.
    void refresh();
    // A remove pin emits clearRequested on a click instead of tracking.
    void set_remove_current(bool remove);
    [[nodiscard]] bool remove_current() const noexcept { return remove_current_; }
    // The nearest owner, or null.
    [[nodiscard]] TrackDeckOwner* owner() const;

Q_SIGNALS:
    void requested(QVariant payload);
    void clearRequested();

private:
    void track();

    Payload payload_;
    bool remove_current_ = false;
};

}  // namespace lorvane::ui
