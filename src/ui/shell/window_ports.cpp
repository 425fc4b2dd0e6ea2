/*
 * Forwards what the job runner, sign-out, domain plans, overlay, capture, recovery and rank
 * controllers ask for to the one Window each adapter refers to. The adapters copy no window state,
 * so an answer is as fresh as the window at the time of the call. Text is turned from UTF-8
 * std::string to QString and back at this border, and widgets that may be absent are tested before
 * use. Work that must wait is put on a timer or the window's refresh queue with a QPointer,
 * because the window may be gone when it runs.
 */
#include "ui/shell/window_ports.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <utility>

#include "account/published/published_artifact_state.h"
#include "account/session/account_state_store.h"
#include "engine/settings/client_settings.h"
#include "store/history/history_snapshot.h"
#include "features/collection/collection_controller.h"
#include "ui/collection/view/collection_view.h"
#include "ui/history/match_history_page.h"
#include "ui/history/match_history_tab.h"
#include "ui/widgets/catalog_select.h"
#include "store/persistent_data.h"
#include "ui/core/jobs.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/overlay_controller.h"
#include "features/shell/refresh_queue.h"
#include "features/shell/shell_presentation.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/published_meta_inspector.h"
#include "ui/shell/window.h"

namespace lorvane::ui {

bool WindowJobRunnerPort::closed() const { return window_.closed(); }

bool WindowJobRunnerPort::session_active() const { return window_.account_state()->snapshot()->active; }

void WindowJobRunnerPort::render_operation(const shell::ShellOperationModel& model) {
    // The model is dropped while there is no shell view to draw it on.
    if (window_.shell_view() != nullptr) window_.shell_presentation().render_operation(model);
}

void WindowJobRunnerPort::show_status(std::string text) {
    if (QLabel* status = window_.status()) status->setText(QString::fromStdString(text));
}

void WindowJobRunnerPort::schedule_refresh_drain() {
    QPointer<Window> window(&window_);
    // A zero timeout runs the drain from the event loop after the current call has returned, not
    // inside it. Having the window as context object cancels the timer if the window is destroyed
    // first.
    QTimer::singleShot(0, &window_, guarded("refresh drain", [window] {
                           if (window) window->_drain_scheduled_refreshes();
                       }));
}

// Blocks in a modal box until the user answers. No is the default button, so pressing Enter at
// once does not sign out, and any result other than Yes counts as a refusal.
bool WindowSignOutPort::confirm() {
    const auto answer = QMessageBox::question(
        &window_, QString::fromUtf8(account::SIGN_OUT_TITLE.data(), static_cast<int>(account::SIGN_OUT_TITLE.size())),
        QString::fromUtf8(account::SIGN_OUT_QUESTION.data(), static_cast<int>(account::SIGN_OUT_QUESTION.size())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void WindowSignOutPort::set_buttons_enabled(bool enabled) {
    const ShellChrome& chrome = window_.chrome();
    if (chrome.sync_button != nullptr) chrome.sync_button->setEnabled(enabled);
    if (chrome.signout_button != nullptr) chrome.signout_button->setEnabled(enabled);
}

void WindowSignOutPort::set_status(const std::string& text) {
    if (QLabel* status = window_.status()) status->setText(QString::fromStdString(text));
}

// Starts the work on the window's job lane itself, not through the job runner. Only an accepted
// start gives true; with any other JobStart value the caller must not wait for the completion.
bool WindowSignOutPort::run(runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) {
    return window_.jobs().start(std::move(operation), std::move(completion)) == runtime::JobStart::accepted;
}

void WindowSignOutPort::retire(account::AccountSnapshotPtr snapshot) { window_.keep_retired_snapshot(std::move(snapshot)); }

// Asks the event loop to end and then returns, so code after this call still runs.
void WindowSignOutPort::quit() { QCoreApplication::quit(); }

namespace {

// Reads one text field of the account's user value. A user that is not a map, a missing key and a
// value of another type all give an empty string: a battle_tag holding the number 7 reads as "".
std::string text_of(const Value& user, std::string_view key) {
    const Value* value = user.is_map() ? user.find(key) : nullptr;
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

std::string WindowCapturePort::capture_path_text() const { return window_.capture_path_text().toStdString(); }

std::string WindowCapturePort::capture_name_text() const { return window_.capture_name_text().toStdString(); }

void WindowCapturePort::set_capture_path_text(const std::string& text) {
    window_.set_capture_path_text(QString::fromStdString(text));
}

void WindowCapturePort::set_capture_fields_enabled(bool enabled) { window_.set_capture_fields_enabled(enabled); }

void WindowCapturePort::set_capture_button(const std::string& text, bool enabled) {
    window_.set_capture_button(QString::fromStdString(text), enabled);
}

void WindowCapturePort::set_capture_status(const std::string& text) {
    const StallNote note("capture status");
    window_.set_capture_status(QString::fromStdString(text));
}

std::optional<std::string> WindowCapturePort::choose_folder(const std::string& title) {
    const QString chosen = QFileDialog::getExistingDirectory(&window_, QString::fromStdString(title));
    // Qt gives an empty path when the dialog is cancelled; it becomes nullopt so the caller can
    // tell a cancel from a chosen folder.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

void WindowCapturePort::save_capture_settings(const std::string& path, const std::string& player) {
    window_.client_settings().save_capture(Value(path), Value(player));
}

void WindowCapturePort::set_status(const std::string& text) {
    const StallNote note("capture status line");
    if (QLabel* status = window_.status()) status->setText(QString::fromStdString(text));
}

bool WindowCapturePort::window_open() const { return !window_.closed(); }

tracking::PersonalStamp WindowCapturePort::personal_stamp() const {
    // Reports the stamps of the history as last rendered, not as stored. When the window has none,
    // the pair -1, -1 stands in, since this port has no optional to return.
    return window_.rendered_history_stamps().value_or(tracking::PersonalStamp{-1, -1});
}

void WindowCapturePort::refresh_local() {
    const StallNote note("capture local refresh");
    window_.refresh_local();
}

void WindowCapturePort::queue_live_upload() {
    QPointer<Window> window(&window_);
    // Queued under its own name instead of calling sync_uploads at once, so the upload starts when
    // the window drains its scheduled refreshes.
    window_._queue_scheduled_refresh("live-upload", [window] {
        if (window) window->sync_uploads();
    });
}

std::string WindowCapturePort::account_battle_tag() const { return text_of(window_.user(), "battle_tag"); }

std::string WindowCapturePort::account_display_name() const { return text_of(window_.user(), "display_name"); }

void WindowCapturePort::request_session_recovery(const std::shared_ptr<const capture::CaptureReadState>& state) {
    const StallNote note("capture session recovery");
    // The state is passed on by reference, so a null pointer must be stopped here; the request is
    // also dropped when the window has no recovery controller.
    if (state && window_.capture_recovery() != nullptr) window_.capture_recovery()->request_session(*state);
}

void WindowRecoveryPort::set_status(const std::string& text) {
    if (QLabel* status = window_.status()) status->setText(QString::fromStdString(text));
}

void WindowRecoveryPort::refresh_local() { window_.refresh_local(); }

bool WindowRecoveryPort::window_open() const { return !window_.closed(); }

bool WindowRankPort::window_open() const { return !window_.closed(); }

void WindowRankPort::set_rank_status(const std::string& text) {
    window_.set_rank_status(QString::fromStdString(text));
}

void WindowRankPort::set_advisor_rank_status(const std::string& text) {
    if (QLabel* label = window_.advisor_rank_status()) label->setText(QString::fromStdString(text));
}

Value WindowRankPort::global_snapshot() const { return window_.global_snapshot(); }

void WindowRankPort::set_global_snapshot(const Value& snapshot) { window_.set_global_snapshot(snapshot); }

void WindowRankPort::reset_global_attempt() { window_.reset_global_attempt(); }

void WindowRankPort::calculate() { window_.calculate(); }

void WindowRankPort::load_global() {
    // A rank is often read while the account lane uploads or syncs; the load
    // then waits for the lane instead of being lost, so the Advisor never
    // keeps the publication of the rank context it had before.
    QPointer<Window> window(&window_);
    // The closed test belongs inside the callback: the window can close between queueing and
    // running, and a QPointer alone stays set for a window that is closed but not yet destroyed.
    window_._queue_scheduled_refresh(std::string(shell::REFRESH_GLOBAL), [window] {
        if (window && !window->closed()) window->load_global();
    });
}

// Makes the Match History page first, as its region box exists only then. The call is for that
// effect, so its result is discarded and the tab is fetched afterwards.
void WindowRankPort::select_timeline_region(const std::string& region) {
    (void)window_.history_made();
    MatchHistoryTab* tab = window_.history_tab();
    if (tab == nullptr || tab->rank_region == nullptr) return;
    // Looks the region up by item data, not by the visible label. With data A and B in the box, B
    // gives index 1, while an unknown C gives -1 and leaves the selection alone; passing -1 on
    // would clear it.
    const int index = tab->rank_region->findData(QString::fromStdString(region));
    if (index >= 0) tab->rank_region->setCurrentIndex(index);
}

// Makes the Cards page if needed and hands the region to its controller; without a page or a
// controller the region is dropped here.
void WindowRankPort::set_collection_region(const std::string& region) {
    CollectionView* page = window_.cards_made();
    if (page != nullptr && page->controller() != nullptr) page->controller()->set_region(region);
}

std::string WindowRankPort::saved_active_region() const { return window_.client_settings().active_region(); }

void WindowRankPort::save_active_region(const std::string& region) {
    window_.client_settings().save_active_region(Value(region));
}

bool WindowDomainPlanPort::closed() const { return window_.closed(); }

// No inspector counts as showing no statistics.
bool WindowDomainPlanPort::inspector_shows_statistics() const {
    const PublishedMetaInspector* inspector = window_.published_meta();
    return inspector != nullptr && inspector->holds_statistics();
}

void WindowDomainPlanPort::show_publication_in_inspector() {
    const account::PublishedArtifactStateStore& state = window_.publication_state();
    window_.show_publication_in_inspector(state.stats(), state.classifier());
}

bool WindowDomainPlanPort::session_active() const { return window_.account_state()->snapshot()->active; }

runtime::HistoryStamps WindowDomainPlanPort::history_stamps() const {
    // Both numbers come from one held snapshot. Two separate snapshot() calls could straddle a
    // store change and pair an old revision with a new exclusion revision.
    const auto snapshot = window_.store()->snapshot();
    return {snapshot->revision, snapshot->exclusion_revision};
}

// Counterpart of history_stamps: what the window last drew, against what the store holds now. An
// empty optional is passed through, where the capture port puts -1, -1.
std::optional<runtime::HistoryStamps> WindowDomainPlanPort::rendered_history_stamps() const {
    return window_.rendered_history_stamps();
}

std::string WindowDomainPlanPort::active_region() const { return window_.active_region(); }

const runtime::CalculationResultGate& WindowDomainPlanPort::gate() const { return window_.calculation_gate(); }

double WindowDomainPlanPort::now() const { return window_.now(); }

// Leads to the same Window::calculate as the rank port's calculate.
void WindowDomainPlanPort::request_advisor() { window_.calculate(); }

void WindowDomainPlanPort::refresh_local_history() { window_.refresh_local(); }

std::filesystem::path WindowOverlayOwner::overlay_root() const { return window_.root(); }

cards::DeckResolver& WindowOverlayOwner::overlay_deck_resolver() const { return window_.deck_resolver(); }

// The interface wants a pointer, but this one is the address of a reference and so is never null.
cards::HearthstoneJsonCache* WindowOverlayOwner::overlay_art_cache() const { return &window_.deck_art_cache(); }

CardDataSignals* WindowOverlayOwner::overlay_art_signals() const { return window_.deck_art_signals(); }

QWidget* WindowOverlayOwner::overlay_host() const { return &window_; }

void WindowCapturePort::show_overlay(std::shared_ptr<const capture::OverlaySnapshot> snapshot) {
    const StallNote note("overlay snapshot");
    // The snapshot is moved to the overlay controller; without one it is simply released.
    if (OverlayController* overlay = window_.tracking_overlay()) overlay->accept(std::move(snapshot));
}

}  // namespace lorvane::ui
