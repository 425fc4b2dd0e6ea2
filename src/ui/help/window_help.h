#pragma once

// The main window's help: its one guided tour (shown once per account
// store, then only on request), the explanations and "?" markers of its
// controls, and the page help that opens the help book on the page showing.
// Everything goes through the window's HelpHost, so it runs against any host.

#include <vector>

#include "ui/help/application_tour.h"

namespace lorvane::ui {

class HelpHost;

// The ten steps over the host's pages and controls.
[[nodiscard]] std::vector<TourStep> application_tour_steps(HelpHost& host);
// The window's tour, or null before the first one was made.
[[nodiscard]] ApplicationTour* app_tour(HelpHost& host);
// Makes the window's one tour on first use (reused afterwards) and starts it.
ApplicationTour* show_app_guide(HelpHost& host);
// Starts the tour unless the window has closed or the tour was seen.
void show_first_use_guide(HelpHost& host);
// Every ending marks the tour seen; a completed one opens the Advisor's
// recommendations.
void app_tour_finished(HelpHost& host, bool completed);
// Ends a running tour as not completed (the window's stop step).
void stop_app_tour(HelpHost& host);
// Explains the window's controls and places their markers; controls the
// window lacks are skipped.
void install_context_help(HelpHost& host);
// The same for the controls inside one page made later.
void install_context_help(HelpHost& host, const QWidget& within);
// Opens the help book on the current page's topic from the page-help marker.
void open_page_help(HelpHost& host);

}  // namespace lorvane::ui
