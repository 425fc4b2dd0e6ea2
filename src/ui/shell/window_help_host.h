#pragma once

// What the guided tour and the context help reach of the main window: its
// canvas, its pages and controls by attribute path, its navigation, the
// shell's room guide and page-help marker, and its client settings.

#include "ui/help/help_host.h"

namespace lorvane::ui {

class Window;

class WindowHelpHost final : public HelpHost {
public:
    explicit WindowHelpHost(Window& window) noexcept : window_(window) {}

    [[nodiscard]] QWidget& window() override;
    [[nodiscard]] bool closed() const override;
    [[nodiscard]] QWidget* design_canvas() override;
    [[nodiscard]] QGraphicsView* canvas_view() override;
    [[nodiscard]] QGraphicsProxyWidget* canvas_proxy() override;
    [[nodiscard]] QWidget* widget(std::string_view name) override;
    void open_advisor_section(int section) override;
    void open_history_section(int section) override;
    void select_page(int index) override;
    [[nodiscard]] int catalog_index() const override;
    void show_fealt_players() override;
    [[nodiscard]] int current_page() const override;
    [[nodiscard]] int current_section() const override;
    [[nodiscard]] LodgeGuideView* lodge_guide() override;
    [[nodiscard]] HelpButton* page_help() override;
    [[nodiscard]] engine::ClientSettingsRepository client_settings() override;
    [[nodiscard]] std::optional<std::filesystem::path> assets_root() const override;

private:
    Window& window_;
};

}  // namespace lorvane::ui
