// "advisor-recommendations": the recommendations section at 1560 x 760 over
// the page model of the real-size meta's Advisor result, with real deck
// visuals and card art generated into the profile: the opponent wheel and
// its legend on the left, the five ranked rows on the right, row 0 selected
// with its group open on three exact lists that carry best-against badges.
// "advisor-journal": the empty-state journal for a result that the risk
// acceptance blocked, with its "VISIT ALCHEMY" button.
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/value.h"
#include "cards/metadata/card_collection.h"
#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/advisor_view_model.h"
#include "features/advisor/models/model_values.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/rows/deck_budget_filter.h"
#include "ui/collection/card_data_signals.h"
#include "ui/theme/style.h"

namespace {

namespace fs = std::filesystem;
using lorvane::Value;
namespace advisor = lorvane::advisor;
namespace samples = lorvane::advisor::samples;
namespace ui = lorvane::ui;

// The card art of every card of the visuals, written into the profile.
void list_shot_write_art(const ui::CardDataCache& art, const Value& visuals) {
    for (const auto& [deck, visual] : visuals.as_map()) {
        for (const Value& card : visual["cards"].items()) {
            const fs::path file = art.cache->art_path(card["card_id"].as_string());
            if (fs::exists(file)) continue;
            lorvane::test::write_card_picture(file, card["card_id"].as_string());
        }
    }
}

// Three exact lists of the first recommendation: its fields and cards, an
// identity, and badges for its three best matchups.
Value list_shot_exact_lists(const Value& first, const Value& visuals, const Value& classes) {
    struct Best {
        std::string opponent;
        double rate;
    };
    std::vector<Best> best;
    for (const Value& row : advisor::detail::items(first["matchups"])) {
        const std::string name = advisor::detail::text(row["opponent"]);
        const auto rate = advisor::detail::number(row["winrate"]);
        if (name.empty() || name == "Other" || !rate) continue;
        best.push_back({name, *rate});
    }
    std::sort(best.begin(), best.end(), [](const Best& a, const Best& b) { return a.rate > b.rate; });
    if (best.size() > 3) best.resize(3);

    // Exact lists of the same archetype: the representative list's cards.
    const Value& visual = visuals[advisor::detail::text(first["deck"])];
    Value::Items lists;
    const double shifts[] = {0.012, 0.004, -0.006};
    for (std::size_t i = 0; i < 3; ++i) {
        Value::Items badges;
        std::int64_t games = 48 - static_cast<std::int64_t>(i) * 9;
        for (const Best& entry : best) {
            const double rate = std::min(0.95, entry.rate + shifts[i]);
            const auto wins = static_cast<std::int64_t>(rate * static_cast<double>(games) + 0.5);
            badges.push_back(Value::map({{"opponent", entry.opponent},
                                         {"class_name", classes[entry.opponent].is_string() ? classes[entry.opponent]
                                                                                             : Value("")},
                                         {"winrate", rate},
                                         {"games", games},
                                         {"wins", wins},
                                         {"losses", games - wins}}));
        }
        std::vector<Value::Entry> entries(first.as_map().begin(), first.as_map().end());
        std::erase_if(entries, [](const Value::Entry& entry) {
            return entry.first == "best_against" || entry.first == "winrate" || entry.first == "deck_identity";
        });
        entries.emplace_back("best_against", Value::list(std::move(badges)));
        entries.emplace_back("deck_identity", "exact-" + std::to_string(i + 1));
        const double base = advisor::detail::number(first["winrate"]).value_or(0.55);
        entries.emplace_back("winrate", base + shifts[i]);
        lists.push_back(Value::list({Value::map(std::move(entries)), visual}));
    }
    return Value::list(std::move(lists));
}

class RecommendationsShot : public QWidget {
public:
    explicit RecommendationsShot(const lorvane::tool::ScreenshotContext& context) {
        setObjectName(QStringLiteral("recsShotHost"));
        setStyleSheet(ui::application_style_sheet() + QStringLiteral("QWidget#recsShotHost{background:#0b1420;}"));
        setAttribute(Qt::WA_StyledBackground);
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        art_ = ui::make_card_data_cache(context.profile_root, this, {}, options);
        popup_ = new ui::CardPreviewPopup(this);

        const Value& result = samples::sample_result();
        const Value visuals = samples::sample_visuals(result);
        const Value classes = samples::sample_classes(result);
        list_shot_write_art(art_, visuals);
        // The five best rankings.
        Value::Items five;
        for (const Value& row : result["top_rankings"].items()) {
            if (five.size() < 5) five.push_back(row);
        }
        const Value top = Value::list(std::move(five));

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        view_ = new ui::AdvisorRecommendationsView(*art_.cache, art_.carrier, popup_, {}, {}, this);
        view_->setFixedSize(1560, 760);
        layout->addWidget(view_, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch();
        view_->build_body(QStringLiteral("Auto"), {520, 1040});
        // The page controller moves the collection filter into Evidence Alchemy.
        view_->deck_budget_filter()->hide();

        const advisor::AdvisorPageModel model = advisor::AdvisorViewModelBuilder::page(result, top, visuals);
        view_->set_model(model);
        view_->restore_row(model);
        const Value& first = top.at(0);
        const advisor::OpponentWheelModel wheel =
            advisor::AdvisorViewModelBuilder::wheel(result["distribution"], classes, first);
        const std::size_t count = model.groups.size();
        view_->present_wheel(wheel, advisor::AdvisorViewModelBuilder::legend(wheel.segments),
                             QStringLiteral("%1 recommendations").arg(count));
        view_->present_hero(advisor::AdvisorViewModelBuilder::hero(first, visuals[advisor::detail::text(first["deck"])]));
        if (!view_->ranking_groups().empty()) {
            view_->ranking_groups().front()->set_variations(list_shot_exact_lists(first, visuals, classes), *art_.cache,
                                                            art_.carrier, popup_, QStringLiteral("1 row"));
        }
        view_->highlight_main(0);
        view_->expand_group(0, true);
    }

private:
    ui::CardDataCache art_;
    ui::CardPreviewPopup* popup_ = nullptr;
    ui::AdvisorRecommendationsView* view_ = nullptr;
};

std::unique_ptr<QWidget> make_advisor_recommendations_shot(lorvane::tool::ScreenshotContext& context) {
    return std::make_unique<RecommendationsShot>(context);
}

std::unique_ptr<QWidget> make_advisor_journal_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("journalShotHost"));
    host->setStyleSheet(ui::application_style_sheet() + QStringLiteral("QWidget#journalShotHost{background:#0b1420;}"));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(40, 40, 40, 40);
    auto* journal = new ui::AdvisorEmptyJournal(host.get());
    journal->set_context(true, true, true);
    layout->addWidget(journal);
    layout->addStretch();
    return host;
}

// Registered under a name of this file's own: the registration macro's
// line-numbered names would meet another picture file's in a unity batch.
[[maybe_unused]] const bool advisor_list_shots_registered =
    lorvane::tool::register_screenshot("advisor-recommendations", make_advisor_recommendations_shot) &&
    lorvane::tool::register_screenshot("advisor-journal", make_advisor_journal_shot);

}  // namespace
