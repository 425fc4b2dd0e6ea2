/*
 * Keeps the latest artifact for the page, replacing anything but a map with an empty map, until
 * closing freezes it.
 */
#include "ui/observer/spy_reports_page.h"

namespace lorvane::ui {

SpyReportsPage::SpyReportsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spyReports"));
    setAccessibleName(QStringLiteral("Spy Reports"));
}

void SpyReportsPage::set_artifact(const Value& artifact) {
    if (closed_) return;
    artifact_ = artifact.is_map() ? artifact : Value::map({});
}

}  // namespace lorvane::ui
