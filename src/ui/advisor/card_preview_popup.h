#pragma once

// CardPreviewPopup: the one large card preview of a main window. A
// frameless, input-transparent tool-tip window that shows a card's artwork
// (or its loading text) beside the pointer and keeps itself on the screen.
// Every deck strip and card list of the window shows, moves and hides the
// same instance. GUI thread only.

#include <QFrame>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ui/widgets/card_preview.h"

class QLabel;

namespace lorvane::ui {

inline constexpr const char* CARD_PREVIEW_POPUP_NAME = "cardHoverPopup";
inline constexpr int CARD_PREVIEW_WIDTH = 210;
inline constexpr int CARD_PREVIEW_HEIGHT = 315;
inline constexpr const char* CARD_PREVIEW_LOADING = "Loading card artwork…";

class CardPreviewPopup final : public QFrame, public CardPreview {
    Q_OBJECT

public:
    explicit CardPreviewPopup(QWidget* parent = nullptr);

    void show_card(const Value& card, std::optional<std::filesystem::path> art,
                   std::optional<QPoint> global_position) override;
    void hide_preview() override;
    void refresh_if_current(const Value& card, const std::filesystem::path& art) override;

    [[nodiscard]] const std::string& current_card_id() const noexcept { return current_id_; }
    [[nodiscard]] const QLabel& image_label() const noexcept { return *image_; }
    // How many times the content was built anew.
    [[nodiscard]] int render_count() const noexcept { return renders_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Render {
        std::string id;
        std::string name;
        std::string cost;
        std::string copies;
        std::int64_t art = 0;
        friend bool operator==(const Render&, const Render&) = default;
    };

    void present(const Value& card, const std::optional<std::filesystem::path>& art,
                 std::optional<QPoint> global_position);

    QLabel* image_;
    std::string current_id_;
    std::optional<Render> last_;
    int renders_ = 0;
};

}  // namespace lorvane::ui
