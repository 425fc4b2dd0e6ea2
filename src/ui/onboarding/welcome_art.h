#pragma once

// The welcome dialog's background: the hall picture scaled to cover the
// widget, its excess cut mostly on the left, under a gradient that darkens
// the text column. Without a picture only the fill and the gradient show.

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

    [[nodiscard]] const QPixmap& artwork() const noexcept { return artwork_; }
    [[nodiscard]] const QPixmap& scaled() const noexcept { return scaled_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap artwork_;
    QPixmap scaled_;
};

}  // namespace lorvane::ui
