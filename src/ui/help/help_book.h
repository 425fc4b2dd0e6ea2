#pragma once

// The help book: one non-modal dialog per host window that shows a topic's
// explanation. Markers and help links open it at their topic.

#include <QString>

class QWidget;

namespace lorvane::ui {

// Opens (making it on first use) the help book of the window that really
// shows the anchor, at the topic, and returns it.
QWidget* open_help_book(QWidget& anchor, const QString& topic, const QString& body = {},
                        const QString& example = {});

}  // namespace lorvane::ui
