#pragma once

// FealtPageHost: the Fealt page of the main window. It builds the page (the
// directory view, the hidden remove button and the season timer), wires the
// view's requests to the window's commands, and answers the Fealt page
// controller's needs from the window's stores, lane and pages. Owned by the
// window (as its Qt child). GUI thread only.

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "features/fealt/page/fealt_page_controller.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace lorvane::ui {

class FealtDirectoryView;
class Jobs;
class Window;

class FealtPageHost : public QObject, public fealt::FealtWindowPort {
    Q_OBJECT

public:
    explicit FealtPageHost(Window& window);
    ~FealtPageHost() override;

    // Builds the page in parent; the window puts it in the tab "Fealt".
    QWidget* build(QWidget* parent);

    [[nodiscard]] fealt::FealtPageController& controller() const noexcept { return *controller_; }
    [[nodiscard]] FealtDirectoryView* view() const noexcept { return view_; }
    [[nodiscard]] QWidget* page() const noexcept { return page_; }
    [[nodiscard]] QTimer* season_timer() const noexcept { return season_timer_; }

    // The view's controls under the window's names.
    QLineEdit* friend_input = nullptr;
    QPushButton* follow_button = nullptr;
    QTableWidget* friends_table = nullptr;
    QLabel* fealt_empty = nullptr;
    QLabel* friend_code = nullptr;
    QPushButton* remove_follow_button = nullptr;

    // FealtWindowPort.
    [[nodiscard]] Value user() const override;
    [[nodiscard]] std::string active_region() const override;
    [[nodiscard]] bool closed() const override;
    [[nodiscard]] double now() const override;
    [[nodiscard]] std::shared_ptr<store::PersistentDataManager> store() const override;
    [[nodiscard]] std::shared_ptr<fealt::FealtStateStore> fealt_state() const override;
    [[nodiscard]] std::shared_ptr<fealt::FealtCircleRefreshCoordinator> fealt_refresh() const override;
    [[nodiscard]] std::shared_ptr<account::Api> api() const override;
    [[nodiscard]] Value personal_records() const override;
    [[nodiscard]] Value deck_registry() const override;
    [[nodiscard]] Value deck_metadata() const override;
    [[nodiscard]] Value deck_heroes() const override;
    [[nodiscard]] bool has_directory() const override;
    void set_directory_model(const fealt::FealtDirectoryModel& model) override;
    void filter_directory() override;
    void open_player(const Value& player) override;
    void show_profile(const Value& profile) override;
    void close_profile() override;
    void select_fealt_page() override;
    void set_status(const std::string& text) override;
    bool run_account_job(Work work, Completion completion) override;
    bool run_directory_job(Work work, Completion completion) override;
    void queue_refresh(const std::string& key, std::function<void()> action) override;
    void calculate() override;
    void refresh_local() override;
    [[nodiscard]] std::string search_text() const override;
    void clear_search() override;
    [[nodiscard]] std::optional<Value> current_table_player() const override;
    fealt::FealtArchetypeOpening open_archetype(const std::string& class_key, const std::string& name) override;
    void ledger_set_players(const Value& user, const Value& personal, const Value& records,
                            const Value& entries) override;
    void set_stream_replays_status(const std::string& text) override;
    void render_stream_replays() override;

private:
    Window& window_;
    std::unique_ptr<fealt::FealtPageController> controller_;
    QWidget* page_ = nullptr;
    FealtDirectoryView* view_ = nullptr;
    QTimer* season_timer_ = nullptr;
    // The directory's rebuilds off the GUI thread, one at a time.
    Jobs* directory_jobs_ = nullptr;
};

}  // namespace lorvane::ui
