#pragma once

// LineupOptimizer: the Tournament Lab's tab "Optimize vs opponent". It ranks
// every valid lineup of the checked pool against the current opponent
// lineup or the weighted field, on the page's latest-only search channel
// (section "tournament.search"), with progress, cancellation and a result
// table from which the player takes a lineup; and it holds the page's
// freshness handling: outdated evidence clears the page and asks once for
// fresh Advisor evidence. GUI thread; the search runs on a worker over
// values captured before submission.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

#include "base/value.h"
#include "ui/core/command_group.h"
#include "ui/core/value_metatype.h"

class QPushButton;
class QTableWidget;

namespace lorvane::ui {

class CanvasSelect;
class LatestCalculation;
class QtEventLoop;
class TournamentLabHost;

using SearchCancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr const char* TARGET_TOOLTIP =
    "Rank every valid lineup in your checked pool against this target. Field results are weighted by the counts in "
    "Saved & field.";

class LineupOptimizer : public QWidget {
    Q_OBJECT

public:
    explicit LineupOptimizer(TournamentLabHost& host, QWidget* parent = nullptr);
    ~LineupOptimizer() override;

    // The page's commands "generate", "cancel" (a first value true: silent)
    // and "use".
    [[nodiscard]] UiCommandGroup::Handlers handlers();
    // Connects the buttons, the result table and the target selector to the
    // page's group.
    void bind_commands(UiCommandGroup& commands);

    void generate();
    void cancel(bool silent = false);
    void generated(const Value& value, const QString& error);
    void use_generated();
    void progress(const SearchCancelFlag& flag, qint64 done, qint64 total);
    void source_outdated(bool request_refresh = true);
    // The page's show event: outdated handling when it shows rows or an
    // analysis over inputs that are no longer current.
    void on_show(bool has_analysis = false);
    // Ends the search for good.
    void close_calculations();

    [[nodiscard]] CanvasSelect* target() const noexcept { return target_; }
    [[nodiscard]] QPushButton* generate_button() const noexcept { return generate_button_; }
    [[nodiscard]] QPushButton* cancel_button() const noexcept { return cancel_button_; }
    [[nodiscard]] QPushButton* use_button() const noexcept { return use_button_; }
    [[nodiscard]] QTableWidget* results() const noexcept { return results_; }
    [[nodiscard]] LatestCalculation* calculation() const noexcept { return calculation_; }
    [[nodiscard]] const SearchCancelFlag& cancel_flag() const noexcept { return cancel_; }

private:
    // The worker's way back to this object, emptied by the destructor. The
    // progress goes through this object's own event loop, so it passes
    // between the threads under that loop's lock, never inside Qt's event
    // queue; the loop drops what is still waiting once this object is gone.
    struct ProgressRelay {
        std::mutex lock;
        LineupOptimizer* target = nullptr;
        std::shared_ptr<QtEventLoop> loop;  // made with the target, on its thread
    };

    [[nodiscard]] bool context_current() const;
    void fill_rows();

    TournamentLabHost& host_;
    std::shared_ptr<ProgressRelay> relay_;
    SearchCancelFlag cancel_;
    LatestCalculation* calculation_ = nullptr;
    CanvasSelect* target_ = nullptr;
    QPushButton* generate_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QTableWidget* results_ = nullptr;
    QPushButton* use_button_ = nullptr;
};

}  // namespace lorvane::ui
