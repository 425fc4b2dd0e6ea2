#pragma once

// AdvisorRecipeView: the Evidence Alchemy controls. It renders the recipe
// models (the workshop, the three evidence sources) and builds the Risk
// Acceptance and recency frame `advisor_controls`, which the captain's
// bridge places. Every change is reported as a RecipeDraft in a QVariant;
// composing, saving and recalculating belong to the page controller, which
// reads the public members directly. GUI thread only.

#include <QFrame>
#include <QVariant>

#include <array>
#include <functional>

#include "features/advisor/models/recipe_view_model.h"
#include "ui/core/recipe_draft_metatype.h"

class QLabel;
class QPushButton;
class QSlider;
class QButtonGroup;

namespace lorvane::ui {

class CanvasSelect;
class EngineerWorkshop;
class GlobalVotingInspector;
class SourceControlView;

class AdvisorRecipeView : public QFrame {
    Q_OBJECT

public:
    using InspectorFactory = std::function<GlobalVotingInspector*(QWidget* anchor, QWidget* parent)>;

    // Without a factory the inspector has no calculation inputs.
    explicit AdvisorRecipeView(const advisor::AdvisorRecipeModel& model, QWidget* parent = nullptr,
                               InspectorFactory inspector_factory = {});

    [[nodiscard]] advisor::RecipeDraft read_draft() const;
    void present_availability(const advisor::RecipeAvailabilityModel& model);
    void present_feedback(const advisor::RecipeFeedbackModel& model);
    void present_risk(const advisor::RecipeRiskModel& model);

    // The control of a source key ("global_influence", ...), or null.
    [[nodiscard]] SourceControlView* source(std::string_view key) const;

    [[nodiscard]] const advisor::RecipeRiskModel& risk_model() const noexcept { return risk_model_; }
    [[nodiscard]] const std::optional<advisor::RecipeAvailabilityModel>& availability_model() const noexcept {
        return availability_model_;
    }
    [[nodiscard]] const std::optional<advisor::RecipeFeedbackModel>& feedback_model() const noexcept {
        return feedback_model_;
    }

    EngineerWorkshop* workshop = nullptr;
    // In source order: Global, Fealt, Personal.
    std::array<SourceControlView*, 3> sources{};
    GlobalVotingInspector* global_voting = nullptr;
    QFrame* advisor_controls = nullptr;
    QSlider* risk = nullptr;
    std::array<QPushButton*, 6> risk_buttons{};
    QButtonGroup* risk_group = nullptr;
    QLabel* risk_value = nullptr;
    QLabel* risk_help = nullptr;
    CanvasSelect* recency = nullptr;
    QLabel* feedback = nullptr;
    QLabel* rank_status = nullptr;
    QLabel* hint = nullptr;
    QPushButton* refresh = nullptr;

Q_SIGNALS:
    void recipeCommitted(const QVariant& draft);
    void changed();
    void recipePreview(const QVariant& draft);
    void refreshRequested();

private:
    void build_controls(const advisor::AdvisorRecipeModel& model);
    void commit();
    void commit_risk(int level);
    void preview(advisor::SourceKey key, int level);
    void refresh_workshop();

    advisor::RecipeRiskModel risk_model_;
    std::optional<advisor::RecipeAvailabilityModel> availability_model_;
    std::optional<advisor::RecipeFeedbackModel> feedback_model_;
};

}  // namespace lorvane::ui
