#pragma once

// PreparedShell: the main window's chrome made ahead of the window, while
// start-up waits for the account file, and taken by the window instead of
// making its own. The chrome needs neither the account store nor the window:
// it is made from the public server's shown name and the shipped pictures
// alone. Until the window takes it, it is a hidden top level that nothing
// shows; dropped untaken (a cancelled start), it goes with its owner.

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

namespace lorvane::ui {

class ApplicationShellView;

// The chrome built with the window's own factories, its status line at the
// shell's first text and `public_server` (a shown name, see
// public_server_display_name) ending the sync tool tip.
[[nodiscard]] std::unique_ptr<ApplicationShellView> make_application_shell(
    const QString& public_server, const std::optional<std::filesystem::path>& assets_root);

class PreparedShell {
public:
    PreparedShell(QString public_server, std::optional<std::filesystem::path> assets_root);
    ~PreparedShell();
    PreparedShell(const PreparedShell&) = delete;
    PreparedShell& operator=(const PreparedShell&) = delete;

    // Makes the chrome unless it is made already or was taken; a call after
    // take() makes nothing.
    void prepare();
    // The chrome when one was prepared for this server name and these
    // pictures; none otherwise (the caller makes its own). Either way later
    // calls to prepare() make nothing.
    [[nodiscard]] std::unique_ptr<ApplicationShellView> take(const QString& public_server,
                                                             const std::optional<std::filesystem::path>& assets_root);
    [[nodiscard]] bool prepared() const noexcept { return view_ != nullptr; }
    // The chrome made and not yet taken; null otherwise.
    [[nodiscard]] const ApplicationShellView* view() const noexcept { return view_.get(); }

private:
    QString public_server_;
    std::optional<std::filesystem::path> assets_root_;
    std::unique_ptr<ApplicationShellView> view_;
    bool closed_ = false;
};

}  // namespace lorvane::ui
