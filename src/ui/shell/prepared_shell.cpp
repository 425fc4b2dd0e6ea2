/*
 * Builds the shell view from a set of widget factories, either directly or ahead of time through
 * PreparedShell. prepare() builds at most one view and keeps it; take() hands it over only if the
 * server name and the picture folder equal those it was built with. closed_ marks that take() has
 * been called and blocks any later build.
 */
#include "ui/shell/prepared_shell.h"

#include <string_view>
#include <utility>

#include "features/shell/shell_view_model.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/widget_factory.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

std::unique_ptr<ApplicationShellView> make_application_shell(const QString& public_server,
                                                             const std::optional<std::filesystem::path>& assets_root) {
    auto shell = std::make_unique<ApplicationShellView>(application_style_sheet(), nullptr, assets_root);
    // A string_view need not end in a null character, so its length is passed along below.
    constexpr std::string_view initial = shell::ShellViewModelBuilder::INITIAL_STATUS;
    shell->build([](const QString& text, const QString& style) { return label(text, style); },
                 [](const QString& text, std::function<void()> callback, bool primary) {
                     return button(text, std::move(callback), primary);
                 },
                 [](const QString& title, const QString& body) { return new HelpButton(title, body); },
                 [](QWidget* parent) { return new LodgeGuideView(parent); },
                 QString::fromUtf8(initial.data(), static_cast<qsizetype>(initial.size())), public_server);
    return shell;
}

PreparedShell::PreparedShell(QString public_server, std::optional<std::filesystem::path> assets_root)
    : public_server_(std::move(public_server)), assets_root_(std::move(assets_root)) {}

// Defined here, where ApplicationShellView is a complete type, as the unique_ptr needs to delete
// it.
PreparedShell::~PreparedShell() = default;

void PreparedShell::prepare() {
    if (closed_ || view_) return;
    view_ = make_application_shell(public_server_, assets_root_);
}

std::unique_ptr<ApplicationShellView> PreparedShell::take(const QString& public_server,
                                                          const std::optional<std::filesystem::path>& assets_root) {
    closed_ = true;
    if (public_server != public_server_ || assets_root != assets_root_) {
        // A view built from other inputs is destroyed at once, not kept until the owner goes.
        view_.reset();
        return nullptr;
    }
    // The move leaves view_ null, so a second take() returns null even for matching inputs.
    return std::move(view_);
}

}  // namespace lorvane::ui
