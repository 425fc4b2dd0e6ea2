/*
 * Connects the help features to a HelpHost without keeping state of its own. The tour is looked
 * for among the direct children of the host's window: show_app_guide makes one when app_tour finds
 * none, and its finished signal leads to app_tour_finished, which records it as seen. The lambdas
 * in the steps and in that connection hold the host by reference, so the host must outlive the
 * tour.
 */
#include "ui/help/window_help.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <string>

#include "features/help/context_help.h"
#include "features/help/tour_content.h"
#include "ui/core/slot_guard.h"
#include "ui/help/help_book.h"
#include "ui/help/help_host.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

constexpr int kTourCardsPage = 2;

QString window_help_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The host's widget by name, looked up on every call.
std::function<QWidget*()> window_help_widget(HelpHost& host, const char* name) {
    // Captures the raw name pointer, so callers must pass text that lives as long as the step,
    // such as the literals below.
    return [&host, name] { return host.widget(name); };
}

}  // namespace

// Texts, targets and enter actions are three lists joined by index: step 3 takes TOUR_STEPS[3],
// the rank map target and advisor(2). A new or moved tour text needs the same change in both
// arrays, which have ten places and are indexed without a check.
std::vector<TourStep> application_tour_steps(HelpHost& host) {
    const auto advisor = [&host](int section) { return [&host, section] { host.open_advisor_section(section); }; };
    const std::function<QWidget*()> empty_journal = window_help_widget(host, "advisor_empty");
    const std::array<std::function<QWidget*()>, 10> targets{
        window_help_widget(host, "mix_donut"),
        window_help_widget(host, "rankings"),
        window_help_widget(host, "advisor_spy_reports"),
        window_help_widget(host, "observer_page.rank_map"),
        window_help_widget(host, "observer_page.catalog"),
        window_help_widget(host, "advisor_tuning.sources.global_influence"),
        window_help_widget(host, "history_journal"),
        window_help_widget(host, "card_collection.refresh_account_button"),
        window_help_widget(host, "catalog_library"),
        window_help_widget(host, "fealt_catalog"),
    };
    const std::array<std::function<void()>, 10> enters{
        advisor(0),
        advisor(0),
        advisor(0),
        advisor(2),
        advisor(2),
        advisor(1),
        [&host] { host.open_history_section(0); },
        [&host] { host.select_page(kTourCardsPage); },
        [&host] { host.select_page(host.catalog_index()); },
        [&host] { host.show_fealt_players(); },
    };
    std::vector<TourStep> steps;
    for (std::size_t i = 0; i < help::tour::TOUR_STEPS.size(); ++i) {
        const help::tour::TourStepText& text = help::tour::TOUR_STEPS[i];
        TourStep step;
        step.key = std::string(text.key);
        step.title = window_help_text(text.title);
        step.body = window_help_text(text.body);
        step.target = targets[i];
        step.enter = enters[i];
        // Steps 0 and 1, the donut and the rankings, get the empty-journal widget as a fallback;
        // the later steps are given none.
        if (i < 2) step.fallback = empty_journal;
        step.empty_body = window_help_text(text.empty_body);
        steps.push_back(std::move(step));
    }
    return steps;
}

ApplicationTour* app_tour(HelpHost& host) {
    return host.window().findChild<ApplicationTour*>(QString(), Qt::FindDirectChildrenOnly);
}

ApplicationTour* show_app_guide(HelpHost& host) {
    ApplicationTour* tour = app_tour(host);
    if (tour == nullptr) {
        tour = new ApplicationTour(host, application_tour_steps(host));
        // Connected at creation and not on reuse, so a tour started several times still reports
        // each ending once.
        QObject::connect(tour, &ApplicationTour::finished, tour,
                         guarded("app tour finished", [&host](bool completed) { app_tour_finished(host, completed); }));
    }
    tour->start();
    return tour;
}

void show_first_use_guide(HelpHost& host) {
    // The closed check comes first, so the settings of a closing window are not read.
    if (host.closed() || host.client_settings().guide_seen(engine::GUIDED_TOUR_SEEN_KEY)) return;
    (void)show_app_guide(host);
}

void app_tour_finished(HelpHost& host, bool completed) {
    // The seen mark is written even when the window is closing; the jump to the Advisor also needs
    // a completed tour and an open window.
    host.client_settings().mark_guide_seen(engine::GUIDED_TOUR_SEEN_KEY);
    if (completed && !host.closed()) host.open_advisor_section(0);
}

void stop_app_tour(HelpHost& host) {
    if (ApplicationTour* tour = app_tour(host)) tour->finish(false);
}

namespace {

void install_help_actions(HelpHost& host, const QWidget* within) {
    for (const help::context::HelpAction& action : help::context::install_actions()) {
        QWidget* control = host.widget(action.control);
        if (control == nullptr) continue;
        // isAncestorOf is false for the widget itself, hence the separate comparison with within.
        // A null within lets every control through.
        if (within != nullptr && control != within && !within->isAncestorOf(control)) continue;
        if (action.kind == help::context::HelpActionKind::explain) {
            explain(*control, QString::fromStdString(action.title), QString::fromStdString(action.text));
        } else {
            (void)add_help_marker(*control);
        }
    }
}

}  // namespace

void install_context_help(HelpHost& host) { install_help_actions(host, nullptr); }

void install_context_help(HelpHost& host, const QWidget& within) { install_help_actions(host, &within); }

void open_page_help(HelpHost& host) {
    LodgeGuideView* guide = host.lodge_guide();
    HelpButton* marker = host.page_help();
    if (marker == nullptr) return;
    // Without a guide strip the topic lookup gets an empty room together with the page and
    // section.
    const std::string room = guide ? guide->key() : std::string();
    const std::string topic = help::context::page_help_topic(room, host.current_page(), host.current_section());
    marker->dismiss();
    (void)open_help_book(marker, QString::fromStdString(topic));
}

}  // namespace lorvane::ui
