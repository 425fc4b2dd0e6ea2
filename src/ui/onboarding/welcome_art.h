#pragma once

// The welcome dialog's background: the hall picture scaled to cover the
// widget, its excess cut mostly on the left, under a gradient that darkens
// the text column. Without a picture only the fill and the gradient show.
// The picture is decoded when the widget first gets its size (its first
// show) or is asked for, not when it is made: a dialog that accepts itself
// before it shows never decodes it.

#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace lorvane::ui {

inline constexpr const char* WELCOME_HALL_ASSET = "orsendi_welcome_hall.png";
inline constexpr const char* WELCOME_FALLBACK_ASSET = "login_splash.jpg";

class WelcomeArt : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeArt(const std::optional<std::filesystem::path>& assets_root = std::nullopt,
                        QWidget* parent = nullptr);

    [[nodiscard]] const QPixmap& artwork() const;
    [[nodiscard]] const QPixmap& scaled() const noexcept { return scaled_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> assets_root_;
    mutable std::optional<QPixmap> artwork_;
    QPixmap scaled_;
};

}  // namespace lorvane::ui
