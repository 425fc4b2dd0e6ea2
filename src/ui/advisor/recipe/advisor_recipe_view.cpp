/*
 * Turns sliders, check boxes, combo boxes and risk buttons into recipe drafts and sends them out
 * as signals. The widgets hold the state, and read_draft collects it afresh for each draft. A
 * settled change runs through commit, which refreshes the workshop and then emits recipeCommitted
 * and changed; a preview request emits recipePreview instead. Results come back through
 * present_risk, present_availability and present_feedback, which update the display without
 * committing. The source controls, the risk slider and the recency box must exist before the first
 * commit, because read_draft reads them all.
 */
#include "ui/advisor/recipe/advisor_recipe_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

#include "ui/advisor/recipe/engineer_workshop.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/advisor/recipe/source_control_view.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

constexpr const char* RECIPE_VIEW_WHERE = "evidence recipe controls";

const QString RISK_HELP_TITLE = QStringLiteral("Risk Acceptance");
const QString RISK_HELP_BODY = QStringLiteral(
    "First average matchup health across every opponent using the wheel weights. Risk is 100% minus that average "
    "health. This slider requires minimum field health: 0 permits any health; 100 requires fully healthy evidence. "
    "Decks below the threshold are excluded; matchup opinions are unchanged.");
const QString RECENCY_HELP_TITLE = QStringLiteral("Opponent recency");
const QString RECENCY_HELP_BODY = QStringLiteral(
    "Personal and available Observer counts share UTC 30-minute intervals. Phi (φ) discounts each older interval. "
    "Weight halves after 3 hours in Adaptiv, 24 hours in Balanced and 3 days in Conservative. Encounters older than "
    "seven days do not affect the wheel; each patch multiplies older interval weights by 0% in Adaptiv, 25% in "
    "Balanced and 50% in Conservative. The Advisor averages opinion and health over the entire wheel.");
const QString FEEDBACK_HELP_BODY = QStringLiteral(
    "Derazaz repairs up to one lowest-health citizen per amplified Personal/Fealt pop. The Advisor averages the "
    "repaired matchup health over all opponents in the wheel. This is evidence health, not win probability.");
const QString REFRESH_HELP_BODY = QStringLiteral(
    "Loads all five rank groups and three time windows from the current community publication. Derazaz builds the "
    "300-citizen pools in the background.");
const QString RISK_BUTTON_STYLE = QStringLiteral(
    "QPushButton{padding:1px 3px;border:1px solid #45546a;border-radius:6px;font-size:11px;} "
    "QPushButton:checked{background:#796440;color:#fff0cd;border-color:#d5bc83;} "
    "QPushButton:disabled{color:#536175;border-color:#263449;}");

// Gives nullopt both when nothing is selected and when the selected item carries no data, so
// callers cannot tell the two apart.
std::optional<std::string> recipe_item_data(const QComboBox& combo) {
    const QVariant data = combo.currentData();
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toString().toStdString();
}

}  // namespace

AdvisorRecipeView::AdvisorRecipeView(const advisor::AdvisorRecipeModel& model, QWidget* parent,
                                     InspectorFactory inspector_factory)
    : QFrame(parent), risk_model_(model.risk) {
    setObjectName(QStringLiteral("panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    workshop = new EngineerWorkshop(this);
    layout->addWidget(workshop);
    auto* row = new QHBoxLayout();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto* control = new SourceControlView(model.sources[i], this);
        control->setFixedHeight(276);
        sources[i] = control;
        row->addWidget(control, 1);
    }
    layout->addLayout(row);
    layout->addStretch(1);

    build_controls(model);

    // This label, the two after it and the refresh button are placed in no layout here. They start
    // hidden, or they would appear over the panel's top left corner.
    feedback = recipe_text({}, true, this);
    feedback->setVisible(false);
    explain(*feedback, QStringLiteral("Total health"), FEEDBACK_HELP_BODY);
    rank_status = recipe_text({}, true, this);
    rank_status->setVisible(false);
    hint = recipe_text({}, true, this);
    hint->setVisible(false);
    refresh = new QPushButton(QStringLiteral("Refresh Global"), this);
    refresh->setVisible(false);
    explain(*refresh, QStringLiteral("Refresh Global"), REFRESH_HELP_BODY);

    refresh_workshop();
    // An empty factory means the standard inspector. A factory passed in may return null; the view
    // then has no target box, and its drafts carry no global target.
    if (!inspector_factory) {
        inspector_factory = [](QWidget* anchor, QWidget* owner) { return new GlobalVotingInspector(anchor, owner); };
    }
    global_voting = inspector_factory(sources[0]->crystal, this);
    if (global_voting != nullptr) {
        QComboBox* target = global_voting->target();
        const std::optional<std::string>& saved = model.configuration.global_target();
        int index = saved ? target->findData(QString::fromStdString(*saved)) : -1;
        // A saved target that is no longer in the list, or none saved, gives -1 and so selects the
        // first item. The commit below then reports that item's data instead of the saved key.
        target->setCurrentIndex(index >= 0 ? index : 0);
        global_voting->setVisible(false);
    }

    // The initial state is committed once before anyone listens.
    present_risk(risk_model_);
    commit();

    // Connected only now, so that restoring the saved values above did not set off commits while
    // controls were still being built.
    for (SourceControlView* control : sources) {
        const advisor::SourceKey key = control->key();
        connect(control, &SourceControlView::changed, this, guarded(RECIPE_VIEW_WHERE, [this] { commit(); }));
        connect(control, &SourceControlView::previewRequested, this,
                guarded(RECIPE_VIEW_WHERE, [this, key](int level) { preview(key, level); }));
    }
    connect(risk, &QSlider::valueChanged, this, guarded(RECIPE_VIEW_WHERE, [this](int level) { commit_risk(level); }));
    connect(recency, &QComboBox::currentIndexChanged, this, guarded(RECIPE_VIEW_WHERE, [this](int) { commit(); }));
    if (global_voting != nullptr) {
        connect(global_voting->target(), &QComboBox::currentIndexChanged, this,
                guarded(RECIPE_VIEW_WHERE, [this](int) { commit(); }));
    }
    connect(refresh, &QPushButton::clicked, this, guarded(RECIPE_VIEW_WHERE, [this] { Q_EMIT refreshRequested(); }));
}

void AdvisorRecipeView::build_controls(const advisor::AdvisorRecipeModel& model) {
    advisor_controls = new QFrame(this);
    advisor_controls->setObjectName(QStringLiteral("toolbar"));
    // The captain's bridge places and shows the frame.
    advisor_controls->setVisible(false);
    auto* layout = new QVBoxLayout(advisor_controls);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->addWidget(recipe_text(QStringLiteral("Risk Acceptance"), false, advisor_controls));
    header->addWidget(new HelpButton(RISK_HELP_TITLE, RISK_HELP_BODY, {}, advisor_controls));
    header->addStretch(1);
    risk_value = recipe_text({}, false, advisor_controls);
    risk_value->setWordWrap(false);
    risk_value->setStyleSheet(QStringLiteral("color:#d5bc83;"));
    header->addWidget(risk_value);
    layout->addLayout(header);

    // The slider stays hidden and outside the frame's layout, yet it holds the risk level: the
    // buttons write to it and read_draft reads it.
    risk = new QSlider(Qt::Horizontal, this);
    risk->setRange(0, 5);
    // With tracking off, a drag reports its value once on release, so it causes one commit and not
    // one for each step.
    risk->setTracking(false);
    risk->setValue(model.risk.level);
    risk->setAccessibleName(QStringLiteral("Risk Acceptance"));
    risk->setVisible(false);
    explain(*risk, RISK_HELP_TITLE, RISK_HELP_BODY);

    auto* buttons = new QHBoxLayout();
    risk_group = new QButtonGroup(advisor_controls);
    // Exclusive, so checking one button in present_risk unchecks the previous one, and a click
    // cannot uncheck the current one.
    risk_group->setExclusive(true);
    for (int level = 0; level <= 5; ++level) {
        // The label is the level times 20, so level 3 reads 60, while the button's id and the
        // slider keep the 3.
        auto* button = new QPushButton(QString::number(level * 20), advisor_controls);
        button->setCheckable(true);
        button->setFixedHeight(23);
        button->setStyleSheet(RISK_BUTTON_STYLE);
        risk_group->addButton(button, level);
        risk_buttons[static_cast<std::size_t>(level)] = button;
        buttons->addWidget(button);
        // Uses clicked and not toggled, because present_risk also checks buttons from code and
        // must not come back here.
        connect(button, &QPushButton::clicked, this, guarded(RECIPE_VIEW_WHERE, [this, level](bool) {
                    // The same level emits nothing: pressing the checked button changes nothing.
                    risk->setValue(level);
                    // A changed level has already run commit_risk inside setValue, so risk_model_
                    // is up to date here. Presenting it again puts the check mark on the level in
                    // force, whatever the click did to the buttons.
                    present_risk(risk_model_);
                }));
    }
    layout->addLayout(buttons);

    auto* recency_row = new QHBoxLayout();
    recency_row->addWidget(recipe_text(QStringLiteral("Opponent recency"), true, advisor_controls));
    recency_row->addWidget(new HelpButton(RECENCY_HELP_TITLE, RECENCY_HELP_BODY, {}, advisor_controls));
    recency_row->addStretch(1);
    recency = new CanvasSelect(advisor_controls);
    for (const auto& [label, key] : model.recency_items) {
        recency->addItem(QString::fromStdString(label), QString::fromStdString(key));
    }
    const int current = recency->findData(QString::fromStdString(model.configuration.recency_profile()));
    // A profile that is not among the items falls back to the first one.
    recency->setCurrentIndex(current >= 0 ? current : 0);
    explain(*recency, RECENCY_HELP_TITLE, RECENCY_HELP_BODY);
    recency_row->addWidget(recency);
    layout->addLayout(recency_row);

    risk_help = recipe_text({}, true, advisor_controls);
    layout->addWidget(risk_help);
}

// Returns null for a name that matches no source.
SourceControlView* AdvisorRecipeView::source(std::string_view key) const {
    for (SourceControlView* control : sources) {
        if (control != nullptr && advisor::source_key_name(control->key()) == key) return control;
    }
    return nullptr;
}

advisor::RecipeDraft AdvisorRecipeView::read_draft() const {
    advisor::RecipeDraft draft;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        draft.source_levels[i] = sources[i]->slider->value();
        draft.enabled_sources[i] = sources[i]->enabled->isChecked();
    }
    draft.risk_level = risk->value();
    draft.global_target = global_voting != nullptr ? recipe_item_data(*global_voting->target()) : std::nullopt;
    // Without item data the draft keeps the profile it was constructed with.
    if (std::optional<std::string> profile = recipe_item_data(*recency)) draft.recency_profile = std::move(*profile);
    return draft;
}

// Updates caption, help and check mark but leaves the slider alone, so a caller that brings a new
// level must see to the slider itself.
void AdvisorRecipeView::present_risk(const advisor::RecipeRiskModel& model) {
    risk_model_ = model;
    risk_value->setText(QString::fromStdString(model.caption));
    risk_help->setText(QString::fromStdString(model.help_text));
    // A level outside the buttons leaves the present check mark in place, though the texts still
    // change.
    if (model.level >= 0 && model.level < static_cast<int>(risk_buttons.size())) {
        risk_buttons[static_cast<std::size_t>(model.level)]->setChecked(true);
    }
}

void AdvisorRecipeView::present_availability(const advisor::RecipeAvailabilityModel& model) {
    availability_model_ = model;
    for (std::size_t i = 0; i < risk_buttons.size(); ++i) {
        risk_buttons[i]->setEnabled(model.enabled[i]);
        risk_buttons[i]->setToolTip(QString::fromStdString(model.tooltips[i]));
    }
    // Set when the level has to move. With the slider at 5 and a clamped level of 3, the slider
    // goes to 3 silently and the button reading 60 is checked. Without it the level stays as it
    // is.
    if (model.clamped) {
        {
            // Unblocked, setValue would run commit_risk and send out another recipe from within a
            // mere display update. The next commit carries the clamped level, since read_draft
            // reads the slider.
            const QSignalBlocker blocker(risk);
            risk->setValue(model.clamped->level);
        }
        present_risk(*model.clamped);
    }
}

void AdvisorRecipeView::present_feedback(const advisor::RecipeFeedbackModel& model) {
    feedback_model_ = model;
    // Only the text changes; whether the label shows is decided elsewhere.
    feedback->setText(QString::fromStdString(model.text));
}

void AdvisorRecipeView::refresh_workshop() {
    workshop->set_recipe({sources.begin(), sources.end()});
}

void AdvisorRecipeView::commit_risk(int level) {
    // Presented before the commit, because a listener may answer the commit at once with
    // present_availability. Presenting afterwards would overwrite the clamped level with the
    // requested one.
    present_risk(advisor::AdvisorRecipeViewModelBuilder::risk(level));
    commit();
}

// The workshop is refreshed before the signals, so listeners find it in step with the controls.
// The draft goes out before the plain changed signal, so whoever handles the first has it by the
// time of the second.
void AdvisorRecipeView::commit() {
    refresh_workshop();
    Q_EMIT recipeCommitted(QVariant::fromValue(read_draft()));
    Q_EMIT changed();
}

void AdvisorRecipeView::preview(advisor::SourceKey key, int level) {
    refresh_workshop();
    advisor::RecipeDraft draft = read_draft();
    // Replaces only this source's level, whatever its slider still says; the widgets themselves
    // are untouched. The key's numeric value serves as the index, so the order of `sources` must
    // match the order of SourceKey.
    draft.source_levels[static_cast<std::size_t>(key)] = level;
    Q_EMIT recipePreview(QVariant::fromValue(draft));
}

}  // namespace lorvane::ui
