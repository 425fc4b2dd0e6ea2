#pragma once

// ShowHold: a start-up dialog that may finish on its own (the sign-in dialog
// trying a saved session, the welcome dialog of a universe already set up)
// stays off the screen while that first step runs, so a returning player
// never sees it flash. The dialog's setVisible(true) asks hold_show(); while
// the hold stands the show is only remembered. release() ends the hold and
// shows the dialog if it was asked to show meanwhile; so does the grace
// period after the first held show, so a slow step still shows its dialog.
// A dialog that finishes first is never shown: its done() abandons the hold
// and hides it, which ends exec()'s loop (QDialog ends it on a hide, and a
// dialog that never showed has no other hide to come).

#include <QObject>

#include <functional>

class QTimer;

namespace lorvane::ui {

// How long a held show may wait for the first step.
inline constexpr int SHOW_HOLD_GRACE_MS = 400;

class ShowHold final : public QObject {
public:
    // `show` makes the dialog visible (its base class's setVisible(true)).
    ShowHold(QObject* parent, std::function<void()> show, int grace_ms = SHOW_HOLD_GRACE_MS);

    // True when the show was held back (and is remembered).
    [[nodiscard]] bool hold_show();
    // Ends the hold for good; shows the dialog when it was asked to.
    void release();
    // Ends the hold without showing anything (the dialog has finished).
    void abandon();
    [[nodiscard]] bool holding() const noexcept { return holding_; }

private:
    std::function<void()> show_;
    QTimer* grace_ = nullptr;
    bool holding_ = true;
    bool wanted_ = false;
};

}  // namespace lorvane::ui
