#pragma once

// SpyReportsPage: the Spy Reports page in its plain form. It keeps the
// Observer artifact it is handed (until it is closed) and shows nothing yet.

#include <QWidget>

#include "base/value.h"

namespace lorvane::ui {

class SpyReportsPage : public QWidget {
    Q_OBJECT

public:
    explicit SpyReportsPage(QWidget* parent = nullptr);

    // Takes the artifact (an empty one allowed); nothing once closed.
    void set_artifact(const Value& artifact);
    [[nodiscard]] const Value& artifact() const noexcept { return artifact_; }
    void close_calculations() noexcept { closed_ = true; }
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }

private:
    Value artifact_ = Value::map({});
    bool closed_ = false;
};

}  // namespace lorvane::ui
