/*
 * Builds a host widget on which the lab's optimizer and saved-field tabs run against real
 * services. Its constructor binds the registry and stamps the evidence, fills the lab state,
 * creates the tabs, and joins their handlers into one command group that it binds back to them.
 * From then on commands reach the tabs through that group, and the tabs call the host's overrides,
 * which change the shared state and store or just record the call for a test to check. Evidence
 * becomes stale through commit_evidence and current again through accept_current_context. The
 * decks and the matrix are built once per process and shared by all hosts.
 */
#pragma once

// A small Tournament Lab page for the tabs' tests and pictures: a real lab
// state, applied-query store, result buffer (with its shared scheduler),
// version registry, request builder and gate, a real SQLite account store,
// the page's "tournament" command group over the tabs' handlers, and real
// labels for the notice line and the verdict. The decks are the 40
// archetypes of the engine tests' real-size meta (one deck each), the matrix
// the Advisor's matchup votes of its real-size inputs.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <array>
#include <initializer_list>
#include <string_view>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "contract/timeline.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "engine/voting/matchup_estimate_index.h"
#include "features/tournament/lab_freshness.h"
#include "features/tournament/lab_value.h"
#include "features/tournament/lineup_search.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "ui/core/command_group.h"
#include "ui/tournament/lineup_optimizer.h"
#include "ui/tournament/saved_field_tab.h"
#include "ui/tournament/tournament_lab_host.h"
#include "ui/tournament/tournament_widgets.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui::lab_test {

// Deck names combine 4 styles with 11 classes, so they stay distinct up to 44 decks; deck 44 would
// be named like deck 0.
inline constexpr int LAB_ARCHETYPES = 40;

// Deck i: archetype i of the real meta ("deck-07", class CLASS_NAMES[i % 11]).
inline const std::vector<tournament::Deck>& lab_decks() {
    // Built on the first call and kept until the process ends, so references to the decks stay
    // valid across tests.
    static const std::vector<tournament::Deck> decks = [] {
        static constexpr std::array<std::string_view, 4> styles{"Aggro", "Midrange", "Control", "Combo"};
        std::vector<tournament::Deck> made;
        for (int i = 0; i < LAB_ARCHETYPES; ++i) {
            // The class changes with each deck and the style after each full round of classes:
            // deck 25 gets class 25 % 11 = 3 and style 25 / 11 = 2, "Control".
            const std::size_t cls = static_cast<std::size_t>(i) % contract::CLASS_NAMES.size();
            const std::string name = std::string(styles[static_cast<std::size_t>(i / 11) % styles.size()]) + " " +
                                     std::string(contract::CLASS_DISPLAY_NAMES[cls].second);
            std::string key = std::to_string(i);
            // Pads to two digits, so 7 becomes "07" and the text order of the keys equals the
            // numeric order. The index must stay below 100: with three digits the unsigned
            // subtraction would wrap round to a huge length.
            key.insert(0, 2 - key.size(), '0');
            made.push_back(tournament::Deck{"deck-" + key, name, std::string(contract::CLASS_NAMES[cls]), name,
                                            "CODE" + key});
        }
        return made;
    }();
    return decks;
}

inline const tournament::MatchupMatrix& lab_matrix() {
    // A full advisor run feeds the matrix, so it is done once, on first use, and the result is
    // shared.
    static const tournament::MatchupMatrix matrix = [] {
        const test::AdvisorRun run = test::run_advisor(test::real_meta_inputs());
        const auto index = run.result["matchup_matrix"].object_as<engine::SparseMatchupEstimateIndex>();
        // If the result holds no index of this type, the matrix is empty and tests see decks
        // without matchups rather than a crash.
        return index ? tournament::MatchupMatrix::from_index(*index) : tournament::MatchupMatrix();
    }();
    return matrix;
}

// Keeps the given order and any repeats. An index outside the deck list throws from at().
inline std::vector<std::string> lab_keys(std::initializer_list<int> indices) {
    std::vector<std::string> keys;
    for (const int i : indices) keys.push_back(lab_decks().at(static_cast<std::size_t>(i)).key);
    return keys;
}

// A count of zero gives an empty list, and one above the number of decks throws.
inline std::vector<std::string> lab_first_keys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(lab_decks().at(static_cast<std::size_t>(i)).key);
    return keys;
}

class LabTestHost : public QWidget, public TournamentLabHost {
public:
    // Without a store, a new one in the folder.
    LabTestHost(const std::filesystem::path& folder, bool with_builder = true,
                std::shared_ptr<store::PersistentDataManager> store = {})
        : store_(store ? std::move(store) : std::make_shared<store::PersistentDataManager>(folder / "matches.sqlite3")) {
        setObjectName(QStringLiteral("tournamentLab"));
        setStyleSheet(lab::style_sheet());
        (void)registry_->bind_scope({.session_epoch = 1,
                                     .account_id = std::optional<std::string>("account-1"),
                                     .session_owner_id = "owner",
                                     .universe_epoch = 1,
                                     .universe_uid = "universe-1",
                                     .universe_owner_id = "owner",
                                     .region_scope = "EU"});
        // The key has to be registered before commit_evidence, which dereferences it. That first
        // publish gives the dataset a stamp before any context is captured.
        key_ = registry_->register_dataset(std::string("universe"), uuid4());
        commit_evidence();
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        // The reader supplies an empty value: the captures made here need the dataset's stamp, not
        // its content.
        readers.emplace(std::string("universe"), [] { return Value(); });
        leases_ = std::make_shared<runtime::SnapshotLeaseProvider>(registry_, std::move(readers));
        // Without a builder, builder() returns null, so tests can cover a page that cannot start
        // calculations. The leases exist either way.
        if (with_builder) {
            builder_ = std::make_shared<runtime::CalculationRequestBuilder>(leases_, [] { return 1'000.0; });
        }
        // Builder and gate read the same fixed clock, so no time passes between a capture and its
        // check. A result can become stale through a new stamp, but not through age.
        gate_ = std::make_shared<const runtime::CalculationResultGate>(registry_, [] { return 1'000.0; });

        // Each deck goes in twice under one key, as a typed deck and as a catalog entry, and the
        // two must agree.
        for (const tournament::Deck& deck : lab_decks()) {
            state_.decks.emplace(deck.key, deck);
            state_.entries.emplace(deck.key, Value::map({{"key", deck.key}, {"name", deck.name}, {"cls", deck.cls},
                                                         {"code", deck.code}}));
        }
        state_.matrix = lab_matrix();
        state_.restored = true;
        // Comes after the first commit, so the page starts with an input context that matches the
        // evidence.
        accept_current_context();

        notice_ = lab::text(QStringLiteral("Check your deck pool, then click Generate tournament."),
                            QString::fromLatin1(lab::MUTED_ROLE), this);
        verdict_ = lab::text({}, QString::fromLatin1(lab::DECK_ROLE), this);
        tabs_ = new QTabWidget(this);
        // The tabs receive the host while its constructor is still running. State, services,
        // notice and verdict are therefore set up before them; the command group and the lock box
        // do not exist yet.
        optimizer_ = new LineupOptimizer(*this, tabs_);
        saved_ = new SavedFieldTab(*this, tabs_);
        // An empty page holds index 0, the place show_ban_planner switches to. Inserting a tab
        // before it would break that.
        tabs_->addTab(new QWidget(tabs_), QStringLiteral("Ban planner"));
        tabs_->addTab(optimizer_, QStringLiteral("Optimize vs opponent"));
        tabs_->addTab(saved_, QStringLiteral("Saved && field"));
        // One group serves both tabs, so their handlers are gathered first. Binding follows in a
        // second step because it needs the finished group.
        UiCommandGroup::Handlers handlers = optimizer_->handlers();
        for (auto& handler : saved_->handlers()) handlers.push_back(std::move(handler));
        commands_ = std::make_unique<UiCommandGroup>(this, "tournament", std::move(handlers));
        optimizer_->bind_commands(*commands_);
        saved_->bind_commands(*commands_);
        lock_box_ = new QCheckBox(QStringLiteral("Lock your selected decks for generation"), this);
        // Both ticking and unticking run "cancel", so a search started under the other lock
        // setting does not go on.
        QObject::connect(lock_box_, &QCheckBox::toggled, this, commands_->callback("cancel", {Value(true)}));

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(10);
        layout->addWidget(verdict_);
        layout->addWidget(lock_box_);
        layout->addWidget(tabs_, 1);
        layout->addWidget(notice_);
    }

    // C++ destroys the members before the QWidget base deletes its children. Left to that order,
    // the tabs would outlive the state, store and buffer they refer to. Calculations are closed
    // first, then the command group goes, then the tabs.
    ~LabTestHost() override {
        optimizer_->close_calculations();
        commands_.reset();
        // The tabs go while the state and services they use still exist.
        delete tabs_;
    }

    // A new stamp of the evidence: contexts captured before are stale.
    void commit_evidence() { (void)registry_->publish({*key_}, [](const std::vector<runtime::DatasetStamp>&) {}); }
    // The current stamps become the page's accepted input context.
    void accept_current_context() {
        if (!leases_) return;
        // Uses a builder of its own, so it also works for a host created without one.
        runtime::CalculationRequestBuilder builder(leases_, [] { return 1'000.0; });
        tournament::accept_input_context(state_, builder.capture("advisor", {std::string("universe")}).context());
    }
    // The page's format switch, as far as these tabs see it.
    void switch_format(const std::string& format) {
        // The running search belongs to the old format and is stopped before the state changes
        // under it.
        cancel_search();
        state_.format_key = format;
        // Cleared first so that nothing of the old format remains when the new one has no saved
        // lineups. The old lists are not written here: only what change_step stored earlier
        // survives the switch.
        state_.yours.clear();
        state_.opponents.clear();
        state_.field.clear();
        tournament::restore_active(tournament::read_lab_value(*store_), state_);
        // The tab does not follow the state by itself here, so both of its views are refreshed
        // after the restore.
        saved_->refresh_saved();
        saved_->refresh_field();
    }

    tournament::LabState& state() override { return state_; }
    UiCommandGroup& commands() override { return *commands_; }
    store::PersistentDataManager& store() override { return *store_; }
    // The label shows just the latest text, while the list keeps the whole sequence for tests that
    // check order or number.
    void notice(const QString& text) override {
        notices.push_back(text);
        notice_->setText(text);
    }
    void change_step() override {
        ++change_steps;
        // The search is stopped before the step is stored. The stored lab value is read back and
        // passed through persist_active, so the write builds on what is already saved.
        cancel_search();
        tournament::write_lab_value(*store_,
                                    tournament::persist_active(tournament::read_lab_value(*store_), state_));
    }
    void show_ban_planner() override {
        ++ban_planner_shown;
        tabs_->setCurrentIndex(0);
    }
    void invalidate_simulator() override { ++simulator_invalidations; }
    void clear_ban_planner(const QString& verdict) override { verdict_->setText(verdict); }
    void cancel_search() override { optimizer_->cancel(true); }
    bool lock_checked() const override { return lock_box_->isChecked(); }
    std::vector<std::string> checked_pool_keys() const override { return pool; }
    std::optional<Value> current_pool_entry() const override { return pool_entry; }
    // Only counts the request. A test that wants fresh evidence accepted must call
    // accept_current_context itself.
    void request_evidence_refresh() override { ++refresh_requests; }
    const runtime::CalculationRequestBuilder* builder() const override { return builder_.get(); }
    std::shared_ptr<const runtime::CalculationResultGate> gate() const override { return gate_; }
    runtime::QueryStateStore& query_state() override { return query_state_; }
    std::shared_ptr<runtime::ResultBuffer> buffer() const override { return buffer_; }

    [[nodiscard]] LineupOptimizer& optimizer() const { return *optimizer_; }
    [[nodiscard]] SavedFieldTab& saved_tab() const { return *saved_; }
    [[nodiscard]] QTabWidget& tabs() const { return *tabs_; }
    [[nodiscard]] QString notice_text() const { return notice_->text(); }
    [[nodiscard]] QString verdict_text() const { return verdict_->text(); }
    [[nodiscard]] runtime::QueryStateStore& queries() { return query_state_; }

    [[nodiscard]] QCheckBox& lock_box() const { return *lock_box_; }

    // Tests fill the pool and the pool entry directly. They stand in for the pool widget's ticked
    // and current decks, and nothing in the host changes them.
    std::vector<std::string> pool;
    std::optional<Value> pool_entry;
    std::vector<QString> notices;
    // The host only raises these counters, so a test that reuses one host should compare with an
    // earlier value.
    int change_steps = 0;
    int ban_planner_shown = 0;
    int simulator_invalidations = 0;
    int refresh_requests = 0;

private:
    // Shared ownership lets a test pass one store to a second host and check what the first one
    // saved.
    std::shared_ptr<store::PersistentDataManager> store_;
    std::shared_ptr<runtime::DatasetVersionRegistry> registry_ =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/lab");
    // Empty until the constructor registers the dataset; commit_evidence relies on it being set.
    std::optional<runtime::DatasetKey> key_;
    std::shared_ptr<runtime::SnapshotLeaseProvider> leases_;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder_;
    std::shared_ptr<const runtime::CalculationResultGate> gate_;
    runtime::QueryStateStore query_state_;
    std::shared_ptr<runtime::ResultBuffer> buffer_ = std::make_shared<runtime::ResultBuffer>();
    tournament::LabState state_;
    // Raw pointers because Qt's parent links own the widgets. Only the tabs are deleted by hand,
    // in the destructor.
    QLabel* notice_ = nullptr;
    QLabel* verdict_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* lock_box_ = nullptr;
    LineupOptimizer* optimizer_ = nullptr;
    SavedFieldTab* saved_ = nullptr;
    std::unique_ptr<UiCommandGroup> commands_;
};

}  // namespace lorvane::ui::lab_test
