#pragma once

// HelpHost: what the guided tour and the context help need of the main
// window. The window implements it; tests implement it over a small window
// of their own with the real scaled canvas.

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/settings/client_settings.h"

class QGraphicsProxyWidget;
class QGraphicsView;
class QWidget;

namespace lorvane::ui {

class HelpButton;
class LodgeGuideView;

class HelpHost {
public:
    virtual ~HelpHost() = default;

    // The top-level window the tour covers.
    [[nodiscard]] virtual QWidget& window() = 0;
    // True once the window has begun closing.
    [[nodiscard]] virtual bool closed() const = 0;
    // The fixed-size design canvas, the view that shows it scaled and the
    // canvas's proxy in the view's scene.
    [[nodiscard]] virtual QWidget* design_canvas() = 0;
    [[nodiscard]] virtual QGraphicsView* canvas_view() = 0;
    [[nodiscard]] virtual QGraphicsProxyWidget* canvas_proxy() = 0;
    // A widget by its attribute path ("mix_donut", "observer_page.rank_map",
    // "card_collection.filters.race"); null when the window lacks it.
    [[nodiscard]] virtual QWidget* widget(std::string_view name) = 0;

    virtual void open_advisor_section(int section) = 0;
    virtual void open_history_section(int section) = 0;
    virtual void select_page(int index) = 0;
    [[nodiscard]] virtual int catalog_index() const = 0;
    // Closes an open player profile and shows the Fealt Circle page.
    virtual void show_fealt_players() = 0;
    [[nodiscard]] virtual int current_page() const = 0;
    // The current Advisor section.
    [[nodiscard]] virtual int current_section() const = 0;

    [[nodiscard]] virtual LodgeGuideView* lodge_guide() = 0;
    // The page-title help marker.
    [[nodiscard]] virtual HelpButton* page_help() = 0;
    // A fresh repository over the window store's settings cache.
    [[nodiscard]] virtual engine::ClientSettingsRepository client_settings() = 0;
    // The assets folder the window's pictures come from; none for the
    // package's own.
    [[nodiscard]] virtual std::optional<std::filesystem::path> assets_root() const { return std::nullopt; }
};

}  // namespace lorvane::ui
