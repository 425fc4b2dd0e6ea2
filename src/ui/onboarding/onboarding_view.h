#pragma once

// The welcome dialog's widgets: artwork, captions, the two source buttons,
// the import, skip and enter buttons, the status line and a busy bar. It
// holds no history, server or profile logic; it emits intents and is driven
// by the present_* calls with the onboarding models.

#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <string_view>

#include "features/onboarding/onboarding_view_model.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace lorvane::ui {

class SourceButton;
class WelcomeArt;

inline constexpr std::string_view ONBOARDING_WINDOW_TITLE = "Orsendi \u00b7 Your journey begins";
inline constexpr const char* ONBOARDING_ICON_ASSET = "lorvane_mark.png";
inline constexpr const char* ONBOARDING_CREST_ASSET = "lorvane_crest.png";

class OnboardingView : public QDialog {
    Q_OBJECT

public:
    explicit OnboardingView(const std::optional<std::filesystem::path>& assets_root = std::nullopt,
                            QWidget* parent = nullptr);

    void present_sources(const onboarding::OnboardingChoicesModel& model);
    void present_choice_actions(const onboarding::OnboardingChoicesModel& model);
    void present_selection(std::string_view provider, const QString& caption);
    void present_busy();

    WelcomeArt* art = nullptr;
    QLabel* eyebrow = nullptr;
    QLabel* heading = nullptr;
    QLabel* copy = nullptr;
    QFrame* panel = nullptr;
    SourceButton* hdt = nullptr;
    SourceButton* hearthstone = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* skip = nullptr;
    QPushButton* enter = nullptr;
    QLabel* status = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* notice = nullptr;

Q_SIGNALS:
    void sourceSelected(QString provider);
    void importRequested();
    void skipRequested();
    void enterRequested();

protected:
    // Sets a dynamic property of an action button and polishes it again.
    static void set_action_property(QPushButton* button, const char* name, bool value);
};

}  // namespace lorvane::ui
