#pragma once

// LodgeGuideView: the room guide strip above the pages. It names the room
// the player is in and offers "How it works", which opens the help book at
// that room.

#include <QFrame>
#include <QString>

#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace lorvane::ui {

inline constexpr const char* LODGE_GUIDE_START_ROOM = "advisor";
inline constexpr const char* LODGE_GUIDE_BUTTON = "How it works";

class LodgeGuideView : public QFrame {
    Q_OBJECT

public:
    explicit LodgeGuideView(QWidget* parent = nullptr);

    // The current room key ("advisor" at first).
    [[nodiscard]] const std::string& key() const noexcept { return key_; }
    // Shows the room and remembers its key.
    void set_room(std::string_view key);
    // Opens the help book at the current room.
    void open_help();

    [[nodiscard]] QLabel* speaker() const noexcept { return speaker_; }
    [[nodiscard]] QLabel* purpose() const noexcept { return purpose_; }
    [[nodiscard]] QPushButton* help_button() const noexcept { return help_button_; }

private:
    std::string key_;
    QLabel* speaker_ = nullptr;
    QLabel* purpose_ = nullptr;
    QPushButton* help_button_ = nullptr;
};

}  // namespace lorvane::ui
