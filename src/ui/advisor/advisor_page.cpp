#include "ui/advisor/advisor_page.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "engine/estimation/recipe_state_store.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui {

namespace {

QScrollArea* advisor_section_scroll(const char* name, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QString::fromLatin1(name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

}  // namespace

runtime::SourceReader recipe_lease_reader(std::shared_ptr<const RecipeSlot> slot) {
    return [slot = std::move(slot)]() -> Value {
        const auto store = slot->store.load();
        return store ? Value::of(store->snapshot()) : Value();
    };
}

AdvisorPage::AdvisorPage(Setup setup, QWidget* parent)
    : QWidget(parent),
      saved_recipe_(std::move(setup.saved_recipe)),
      versions_(std::move(setup.versions)),
      recipe_slot_(setup.recipe_slot ? std::move(setup.recipe_slot) : std::make_shared<RecipeSlot>()) {
    setObjectName(QStringLiteral("advisorPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rank_status_ = new QLabel(this);
    rank_status_->setObjectName(QStringLiteral("advisorRankStatus"));
    rank_status_->setAccessibleName(QStringLiteral("Advisor rank status"));
    rank_status_->setTextFormat(Qt::PlainText);
    layout->addWidget(rank_status_);

    sections_ = new QTabWidget(this);
    sections_->setObjectName(QStringLiteral("advisorSections"));
    sections_->setAccessibleName(QStringLiteral("Advisor sections"));
    sections_->tabBar()->hide();
    layout->addWidget(sections_, 1);

    recommendations_scroll_ = advisor_section_scroll("advisorRecommendationsScroll", sections_);
    recommendations_scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:0;}"));
    auto* recommendations = new QWidget(recommendations_scroll_);
    recommendations->setObjectName(QStringLiteral("advisorRecommendations"));
    auto* recommendations_layout = new QVBoxLayout(recommendations);
    recommendations_layout->setContentsMargins(0, 0, 0, 0);
    rankings_ = advisor_section_scroll("rankings", recommendations);
    rankings_->setAccessibleName(QStringLiteral("Recommended decks"));
    rankings_->setWidget(new QWidget(rankings_));
    recommendations_layout->addWidget(rankings_, 1);
    recommendations_scroll_->setWidget(recommendations);
    sections_->addTab(recommendations_scroll_, QStringLiteral("Recommendations"));

    auto* alchemy = new QWidget(sections_);
    alchemy->setObjectName(QStringLiteral("advisorEvidenceAlchemy"));
    auto* alchemy_layout = new QVBoxLayout(alchemy);
    alchemy_layout->setContentsMargins(0, 0, 0, 0);
    tuning_scroll_ = advisor_section_scroll("advisorTuningScroll", alchemy);
    tuning_scroll_->setWidget(new QWidget(tuning_scroll_));
    alchemy_layout->addWidget(tuning_scroll_, 1);
    sections_->addTab(alchemy, QStringLiteral("Evidence Alchemy"));

    // The saved recipe through the blend settings: the first write makes the store.
    set_blend_settings(saved_recipe_.settings());

    estimation_save_timer_ = new QTimer(this);
    estimation_save_timer_->setObjectName(QStringLiteral("estimationSaveTimer"));
    estimation_save_timer_->setSingleShot(true);
    estimation_save_timer_->setInterval(ESTIMATION_SAVE_DELAY_MS);

    advisor_calculation_ = new LatestCalculation(this, setup.results, ADVISOR_SECTION, setup.gate);
    variation_calculation_ = new LatestCalculation(this, setup.results, ADVISOR_VARIATIONS_SECTION, setup.gate);
    deck_preferences_calculation_ = new LatestCalculation(this, setup.results, DECK_PREFERENCES_SECTION, setup.gate);
}

AdvisorPage::~AdvisorPage() = default;

std::optional<engine::StatsBlendSettings> AdvisorPage::blend_settings() const {
    const auto store = recipe_state();
    if (!store) return std::nullopt;
    return store->snapshot()->configuration.settings();
}

void AdvisorPage::set_blend_settings(const engine::StatsBlendSettings& settings) {
    if (const auto store = recipe_state()) {
        (void)store->set_settings(settings);
        return;
    }
    recipe_slot_->store.store(
        std::make_shared<engine::RecipeStateStore>(saved_recipe_.with_settings(settings), versions_));
}

void AdvisorPage::close_calculations() {
    if (closed_) return;
    closed_ = true;
    estimation_save_timer_->stop();
    for (LatestCalculation* channel : {advisor_calculation_, variation_calculation_, deck_preferences_calculation_}) {
        channel->close();
    }
}

}  // namespace lorvane::ui
