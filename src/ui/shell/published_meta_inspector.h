#pragma once

// The publication inspector as the main window sees it: a page that shows
// the published statistics and classifier, asks for a refresh or a card
// synchronisation, and reports status lines.

#include <QString>
#include <QWidget>

#include "base/value.h"

namespace lorvane::ui {

inline constexpr const char* PUBLISHED_META_TITLE = "Published meta";

class PublishedMetaInspector : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Whether the inspector has been handed a publication once.
    [[nodiscard]] virtual bool loaded() const = 0;
    // Whether it holds published statistics now.
    [[nodiscard]] virtual bool holds_statistics() const = 0;
    virtual void set_loading(bool loading) = 0;
    virtual void show_error(const QString& text) = 0;
    virtual void set_registry(const Value& registry) = 0;
    virtual void set_publication(const Value& stats, const Value& classifier) = 0;

Q_SIGNALS:
    void refreshRequested();
    void cardSyncRequested();
    void statusMessage(QString text);
};

}  // namespace lorvane::ui
