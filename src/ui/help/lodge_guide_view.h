#pragma once

// LodgeGuideView: the room guide strip above the pages. It names the room
// the player is in, its guide and what the page is for, and offers
// "How it works", which opens the help book at that room.

#include <QFrame>
#include <QPointer>
#include <QString>

#include <string>
#include <string_view>

#include "features/help/lodge_content.h"

class QLabel;
class QPushButton;

namespace lorvane::ui {

class HelpBook;

inline constexpr const char* LODGE_GUIDE_START_ROOM = "advisor";
inline constexpr const char* LODGE_GUIDE_BUTTON = "How it works";

class LodgeGuideView : public QFrame {
    Q_OBJECT

public:
    explicit LodgeGuideView(QWidget* parent = nullptr);

    // The current room key ("advisor" at first).
    [[nodiscard]] const std::string& key() const noexcept { return model_.key; }
    [[nodiscard]] const help::lodge::LodgeGuideModel& model() const noexcept { return model_; }
    // Shows the room; an unknown key is a ValueError and changes nothing.
    void set_room(std::string_view key);
    void set_model(const help::lodge::LodgeGuideModel& model);
    // Opens the help book at the current room, anchored on the strip.
    void open_story();

    [[nodiscard]] QLabel* speaker() const noexcept { return speaker_; }
    [[nodiscard]] QLabel* purpose() const noexcept { return purpose_; }
    [[nodiscard]] QPushButton* help_button() const noexcept { return help_button_; }
    // The book the last "How it works" opened, while it exists.
    [[nodiscard]] HelpBook* book() const noexcept;

private:
    help::lodge::LodgeGuideModel model_;
    QLabel* speaker_ = nullptr;
    QLabel* purpose_ = nullptr;
    QPushButton* help_button_ = nullptr;
    QPointer<QWidget> book_;
};

using LodgeGuide = LodgeGuideView;

}  // namespace lorvane::ui
