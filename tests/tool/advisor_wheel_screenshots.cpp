// "advisor-wheel": the glass opponent wheel of the real-size meta's opponent
// mix with the first recommendation selected and its second slice lifted.
// "record-wheel": the record wheel of one deck against three real opponents
// and an uncharted remainder. "best-against": a strip of three badges and the
// first one's popover, hanging below the strip.
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/advisor_view_model.h"
#include "features/advisor/models/model_values.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "ui/advisor/wheel/best_against.h"
#include "ui/advisor/wheel/player_record_wheel.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/theme/style.h"

namespace {

using lorvane::Value;
namespace advisor = lorvane::advisor;
namespace ui = lorvane::ui;

std::unique_ptr<QWidget> wheel_shot_host() {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("wheelShotHost"));
    host->setStyleSheet(QStringLiteral("QWidget#wheelShotHost{background:#0b1420;}"));
    return host;
}

// The first recommendation of the sample result: the wheel's selected deck.
const Value& wheel_shot_selected(const Value& result) {
    const Value& top = result["top_rankings"];
    if (top.is_sequence() && top.size() > 0) return top.at(0);
    return result["rankings"].at(0);
}

// Hovers a slice before the wheel is shown: the lift settles at once.
void wheel_shot_hover(ui::PremiumDonutView& wheel, int index) {
    const advisor::WheelArc& arc = wheel.model().arcs.at(static_cast<std::size_t>(index));
    const advisor::WheelGeometry g = wheel.wheel_geometry();
    const double radius = (g.outer.width + g.inner.width) / 4.0;
    const double a = arc.middle * std::acos(-1.0) / 180.0;
    const QPointF at(g.outer.centre().x + radius * std::cos(a), g.outer.centre().y - radius * std::sin(a));
    QMouseEvent move(QEvent::MouseMove, at, wheel.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&wheel, &move);
}

std::unique_ptr<QWidget> make_advisor_wheel_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = wheel_shot_host();
    const Value& result = advisor::samples::sample_result();
    auto* wheel = new ui::PremiumDonutView(ui::package_asset("opponent_mix_glass.png", context.assets_root), host.get());
    wheel->setGeometry(40, 40, 400, 400);
    wheel->set_model(advisor::AdvisorViewModelBuilder::wheel(
        result["distribution"], advisor::samples::sample_classes(result), wheel_shot_selected(result)));
    if (wheel->model().arcs.size() > 1) wheel_shot_hover(*wheel, 1);
    return host;
}

// A deck record of the first recommendation against the three most
// frequent named opponents of its matchups, with recorded games at its
// matchup win rates, and a remainder of games without a named opponent.
Value record_shot_deck(const Value& result) {
    const Value& selected = wheel_shot_selected(result);
    const Value classes = advisor::samples::sample_classes(result);
    Value::Items matchups;
    std::int64_t games = 0;
    std::int64_t wins = 0;
    const std::int64_t sizes[] = {14, 9, 6};
    for (const Value& row : advisor::detail::items(selected["matchups"])) {
        if (matchups.size() == 3) break;
        const std::string name = advisor::detail::text(row["opponent"]);
        const auto rate = advisor::detail::number(row["winrate"]);
        if (name.empty() || name == "Other" || !rate) continue;
        const std::int64_t played = sizes[matchups.size()];
        const auto won = static_cast<std::int64_t>(std::nearbyint(*rate * static_cast<double>(played)));
        games += played;
        wins += won;
        matchups.push_back(Value::map({{"name", Value(name)},
                                       {"class_name", classes[name].is_string() ? classes[name] : Value("")},
                                       {"wins", Value(won)},
                                       {"losses", Value(played - won)}}));
    }
    // Five games whose opponents went unnamed: three won.
    games += 5;
    wins += 3;
    std::string deck = advisor::detail::text(selected["deck"]);
    return Value::map({{"name", Value(deck)},
                       {"class_name", Value(lorvane::cards::class_from_label(deck))},
                       {"games", Value(games)},
                       {"wins", Value(wins)},
                       {"losses", Value(games - wins)},
                       {"winrate", Value(static_cast<double>(wins) / static_cast<double>(games))},
                       {"matchups", Value::list(std::move(matchups))}});
}

std::unique_ptr<QWidget> make_record_wheel_shot(lorvane::tool::ScreenshotContext&) {
    auto host = wheel_shot_host();
    const Value& result = advisor::samples::sample_result();
    auto* wheel = new ui::PlayerRecordWheel(host.get());
    wheel->setGeometry(40, 40, 290, 290);
    wheel->set_opponents(record_shot_deck(result));
    // The resting centre beside it, and the same wheel with nothing recorded.
    auto* empty = new ui::PlayerRecordWheel(host.get());
    empty->setGeometry(360, 40, 290, 290);
    empty->set_opponents(Value::map({}));
    if (wheel->model().arcs.size() > 0) wheel_shot_hover(*wheel, 0);
    return host;
}

// The best-against badges of the sample result's rows, else badges made from
// the first recommendation's best matchups.
Value best_shot_records(const Value& result) {
    for (const char* list : {"top_rankings", "rankings"}) {
        for (const Value& row : advisor::detail::items(result[list])) {
            if (row["best_against"].is_sequence() && row["best_against"].size() >= 3) return row["best_against"];
        }
    }
    const Value classes = advisor::samples::sample_classes(result);
    Value::Items records;
    for (const Value& row : advisor::detail::items(wheel_shot_selected(result)["matchups"])) {
        if (records.size() == 3) break;
        const std::string name = advisor::detail::text(row["opponent"]);
        const auto rate = advisor::detail::number(row["winrate"]);
        if (name.empty() || name == "Other" || !rate || *rate <= 0.5) continue;
        const std::int64_t games = 16;
        const auto wins = static_cast<std::int64_t>(std::nearbyint(*rate * 16.0));
        records.push_back(Value::map({{"opponent", Value(name)},
                                      {"class_name", classes[name].is_string() ? classes[name] : Value("")},
                                      {"winrate", Value(*rate)},
                                      {"games", Value(games)},
                                      {"wins", Value(wins)},
                                      {"losses", Value(games - wins)}}));
    }
    return Value::list(std::move(records));
}

std::unique_ptr<QWidget> make_best_against_shot(lorvane::tool::ScreenshotContext&) {
    auto host = wheel_shot_host();
    const Value& result = advisor::samples::sample_result();
    auto* strip = new ui::BestAgainstStrip(best_shot_records(result), host.get());
    strip->move(40, 24);
    // The popover is a window of its own: its picture is shown where it
    // hangs, below the strip.
    auto* picture = new QLabel(host.get());
    if (!strip->badges().empty()) {
        ui::BestAgainstBadge* first = strip->badges().front();
        first->show_details();
        ui::BestAgainstPopup* popup = first->popup();
        picture->setPixmap(popup->grab());
        lorvane::tool::note_shown_texts(*popup);
        picture->setGeometry(40 + first->x() + 17 - popup->arrow_x(), 24 + first->height() + 3, popup->width(),
                             popup->height());
        first->hide_details();
    }
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("advisor-wheel", make_advisor_wheel_shot);
LORVANE_SCREENSHOT("record-wheel", make_record_wheel_shot);
LORVANE_SCREENSHOT("best-against", make_best_against_shot);
