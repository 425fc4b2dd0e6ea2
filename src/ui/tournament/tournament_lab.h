#pragma once

// TournamentLab: the Tournament Lab page in its plain form: an empty page
// that takes no context and runs nothing yet.

#include <QWidget>

#include <memory>
#include <string>

#include "base/value.h"

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

class UiCommandBridge;

class TournamentLab : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        std::shared_ptr<store::PersistentDataManager> store;
        UiCommandBridge* bridge = nullptr;
        std::shared_ptr<runtime::ResultBuffer> results;
        std::shared_ptr<runtime::CalculationRequestBuilder> request_builder;
        std::shared_ptr<const runtime::CalculationResultGate> gate;
        runtime::QueryStateStore* query_state = nullptr;
    };

    explicit TournamentLab(Setup setup, QWidget* parent = nullptr);

    // Ignored in this form (there are no pools to fill).
    void set_context(const Value& entries, const Value& matrix, const Value& version, const std::string& caption,
                     const Value& context);
    void close_calculations() noexcept { closed_ = true; }
    [[nodiscard]] bool calculations_closed() const noexcept { return closed_; }

Q_SIGNALS:
    void evidenceRefreshRequested();

private:
    Setup setup_;
    bool closed_ = false;
};

}  // namespace lorvane::ui
