// "update-button": the update button under its controller in the three
// settings the window can meet: this platform (unavailable), a packaged
// Store run and an installed macOS run waiting for its first check, each
// with the tooltip its controller set.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

#include "tool/screenshots.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"
#include "ui/update/update_controller.h"

namespace {

using namespace lorvane::ui;

// Lays out one row per update setting: a title, a button run by a real UpdateController, and the
// tooltip that controller left on the button. The sheet is itself the host of all three
// controllers, answering their questions with fixed values: everything is idle and a request to
// quit does nothing. It keeps the controllers in a list so that its destructor can close them.
class UpdateButtonSheet final : public QWidget, public UpdateHost {
public:
    explicit UpdateButtonSheet(std::filesystem::path root) : root_(std::move(root)) {
        setAccessibleName(QStringLiteral("Update button states"));
        setObjectName(QStringLiteral("updateButtonSheet"));
        setAttribute(Qt::WA_StyledBackground, true);
        // The object name in the selector limits the background to the sheet, so labels and
        // buttons do not inherit it. A plain QWidget subclass paints a style sheet background only
        // with WA_StyledBackground set.
        setStyleSheet(application_style_sheet() + QStringLiteral("\nQWidget#updateButtonSheet { background: %1; }")
                                                      .arg(qApp->palette().color(QPalette::Window).name()));
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 20, 24, 20);
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(14);
        int row = 0;
        const auto add = [&](const QString& title, UpdateControllerOptions options) {
            auto* button = new QToolButton(this);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setText(QStringLiteral("Check for updates"));
            button->setAccessibleName(QStringLiteral("Check for updates"));
            // The controller must exist before the tip label is made, because the label copies the
            // button's tooltip once and does not follow later changes.
            auto* controller = new UpdateController(*this, button, {}, nullptr, std::move(options));
            controllers_.push_back(controller);
            auto* heading = new QLabel(title, this);
            auto* tip = new QLabel(button->toolTip().isEmpty() ? QStringLiteral("Updates are not offered here")
                                                               : button->toolTip(),
                                   this);
            tip->setWordWrap(true);
            grid->addWidget(heading, row, 0);
            grid->addWidget(button, row, 1);
            grid->addWidget(tip, row, 2);
            ++row;
        };
        // Default options leave the platform and machine choice to the controller, so this row can
        // differ between systems.
        add(QStringLiteral("This platform"), {});
        UpdateControllerOptions store;
        store.platform = "win32";
        store.machine = "amd64";
        store.package_identity = true;
        add(QStringLiteral("Microsoft Store"), std::move(store));
        UpdateControllerOptions mac;
        mac.platform = "darwin";
        mac.machine = "arm64";
        mac.installed_application = true;
        // A local host address keeps this row from contacting an outside server.
        mac.manifest_url = "https://127.0.0.1:9/releases/stable.json";
        add(QStringLiteral("Installed macOS"), std::move(mac));
        grid->setColumnStretch(2, 1);
        // After three rows row is 3, an empty row that takes the spare height and keeps the others
        // together at the top.
        grid->setRowStretch(row, 1);
    }
    ~UpdateButtonSheet() override {
        // Closing happens here, while the sheet is still a complete host and its buttons still
        // exist; QWidget's destructor deletes the child widgets afterwards.
        for (auto* controller : controllers_) controller->close();
    }

    QWidget* update_window() override { return this; }
    [[nodiscard]] std::filesystem::path update_profile_root() const override { return root_; }
    [[nodiscard]] bool update_capture_idle() const override { return true; }
    [[nodiscard]] bool update_account_idle() const override { return true; }
    [[nodiscard]] bool update_collection_idle() const override { return true; }
    void close_and_quit() override {}

private:
    std::filesystem::path root_;
    std::vector<UpdateController*> controllers_;
};

std::unique_ptr<QWidget> make_update_button(lorvane::tool::ScreenshotContext& context) {
    // The palette has to be set first, since the sheet's constructor copies the window colour into
    // its style sheet.
    configure_application_palette(*qApp);
    auto sheet = std::make_unique<UpdateButtonSheet>(context.profile_root);
    sheet->setFixedSize(900, 220);
    return sheet;
}

}  // namespace

LORVANE_SCREENSHOT("update-button", make_update_button);
