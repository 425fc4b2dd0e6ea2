/*
 * Drives the setup dialog as a chain of background operations, one at a time. Each goes through
 * run_operation, whose worker thread computes a result and posts it back to the GUI thread, where
 * deliver_result hands it to the stored completion or turns a failure into a restart, a retry
 * button or the source choices. Preparation comes first, since the later steps need the registry
 * and store it brings. flow_ holds the state that admits or refuses each step, while services_
 * holds the clients and stores that are copied into the worker bodies.
 */
#include "ui/onboarding/onboarding.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "account/server/api.h"
#include "account/server/api_error.h"
#include "account/session/account_state_store.h"
#include "base/error.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "contract/clock.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_availability.h"
#include "ui/core/command_group.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/show_hold.h"
#include "ui/core/slot_guard.h"
#include "ui/onboarding/source_button.h"

namespace lorvane::ui {

namespace {

using onboarding::OnboardingOperation;
using onboarding::OnboardingPreparation;
using onboarding::OnboardingViewModelBuilder;

constexpr std::string_view ONBOARDING_WHERE = "onboarding";

// A string_view need not end in a zero byte, so the length is passed along.
QString onboarding_qtext(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The failure text of whatever the worker's body threw.
std::string onboarding_worker_failure(const std::exception_ptr& error) {
    // Rethrowing is the way to sort a stored exception by type: an ApiError adds its code to the
    // text, and anything else gets the general error text.
    try {
        std::rethrow_exception(error);
    } catch (const account::ApiError& failure) {
        return onboarding::onboarding_failure_text(failure.what(), runtime::error_type_name(error),
                                                   failure.code().value_or(""));
    } catch (...) {
        return runtime::error_text(error);
    }
}

}  // namespace

// Opens the account's store on the account registry, with its allowance
// store, the first time it is asked and hands both out afterwards. A failed
// open is tried again by the next ask.
class Onboarding::StoreOpener {
public:
    using Open = std::function<std::shared_ptr<store::PersistentDataManager>()>;

    // elsewhere_ is computed from the member opened_elsewhere_, because the parameter of nearly
    // the same name has been moved from by then. Members are initialised in declaration order, so
    // elsewhere_ has to stay declared after it.
    StoreOpener(std::filesystem::path folder, std::shared_ptr<runtime::DatasetVersionRegistry> versions,
                std::shared_ptr<store::HistoryUploadQuotaStore> quota_store, Open opened_elsewhere)
        : folder_(std::move(folder)),
          versions_(std::move(versions)),
          quota_store_(std::move(quota_store)),
          opened_elsewhere_(std::move(opened_elsewhere)),
          elsewhere_(static_cast<bool>(opened_elsewhere_)) {}

    // Whether the file is read by someone else already.
    [[nodiscard]] bool opened_elsewhere() const noexcept { return elsewhere_; }

    // The lock is held for the whole open, so when two threads ask at once the second waits and
    // then shares the first one's store instead of opening the file twice.
    void fill(onboarding::OnboardingServices& services) {
        const std::lock_guard lock(mutex_);
        if (!store_ && opened_elsewhere_) {
            // Asked once: a later ask after a failure opens the file here.
            auto elsewhere = std::exchange(opened_elsewhere_, nullptr);
            std::shared_ptr<store::PersistentDataManager> given = elsewhere();
            // A store on another version registry is turned down, and the file is opened below on
            // the right one.
            if (given && given->versions() == versions_) {
                store_ = std::move(given);
                if (!quota_store_) quota_store_ = std::make_shared<store::HistoryUploadQuotaStore>(store_);
            }
        }
        if (!store_) {
            // The folder has to exist before a database file can be created in it; an existing
            // folder is left as it is.
            std::filesystem::create_directories(folder_);
            store_ = std::make_shared<store::PersistentDataManager>(folder_ / "matches.sqlite3", nullptr, versions_);
            if (!quota_store_) quota_store_ = std::make_shared<store::HistoryUploadQuotaStore>(store_);
        }
        services.store = store_;
        services.quota_store = quota_store_;
    }

    // Hands out what is open already; never opens.
    void adopt(onboarding::OnboardingServices& services) {
        const std::lock_guard lock(mutex_);
        // Nothing is open yet or the open failed, so services keeps what it had.
        if (!store_) return;
        services.store = store_;
        services.quota_store = quota_store_;
    }

private:
    std::mutex mutex_;
    std::filesystem::path folder_;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    std::shared_ptr<store::PersistentDataManager> store_;
    std::shared_ptr<store::HistoryUploadQuotaStore> quota_store_;
    Open opened_elsewhere_;
    // Fixed at construction, so opened_elsewhere() can read it without the lock, while fill
    // empties opened_elsewhere_ under the lock.
    const bool elsewhere_;
};

// Sets up the session, clients and commands on the GUI thread but leaves the account store closed
// unless one was given. The first preparation is only queued here, so a throw from the checks
// below comes before any background work.
Onboarding::Onboarding(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root,
                       std::string public_origin, std::shared_ptr<account::AccountStateStore> account_state,
                       OnboardingOptions options, QWidget* parent)
    : OnboardingView(options.assets_root, parent),
      account_state_(account_state ? std::move(account_state)
                                   : std::make_shared<account::AccountStateStore>(root.string())),
      writes_(std::make_shared<runtime::WriteLifecycle>()),
      closed_flag_(std::make_shared<std::atomic<bool>>(false)),
      enter_command_("finish") {
    setModal(true);
    if (!api) throw TypeError("Onboarding requires an account client");

    // The session: the given user replaces the active one (same account), or
    // starts one.
    if (account_state_->snapshot()->active) {
        (void)account_state_->replace(user);
    } else {
        (void)account_state_->start_session(user);
    }

    services_.catalog = options.metadata_catalog;
    // A catalog built here takes the account state's registry, so only a given one has to be
    // compared with it.
    if (!services_.catalog) {
        services_.catalog = std::make_shared<cards::MetadataCatalogRepository>(
            root, nullptr, std::nullopt, std::nullopt, account_state_->versions());
    } else if (services_.catalog->store()->versions() != account_state_->versions()) {
        throw ValueError(std::string(ONE_VERSION_AUTHORITY_TEXT));
    }

    account::ApiOptions public_options;
    public_options.transport = options.transport;
    services_.public_client = account::Api::create(public_origin, {}, public_options);
    services_.public_client->enable_public_cache(root);
    // Has to come before the next line, which moves api away and leaves it null.
    api->set_public_runtime_source(services_.public_client);
    services_.api = std::move(api);
    services_.root = root;
    services_.account_folder =
        runtime::resolve_profile_paths(root).account(services_.api->base(), user["id"]).root();
    services_.store = options.store;
    services_.quota_store = options.quota_store;
    // With a given store, store_opener_ stays null, and that is how prepare and deliver_result
    // know there is nothing to open. Without one, services_.store stays null until a delivery
    // adopts what the opener has opened.
    if (services_.store) {
        if (!services_.quota_store) services_.quota_store = std::make_shared<store::HistoryUploadQuotaStore>(services_.store);
    } else {
        store_opener_ = std::make_shared<StoreOpener>(services_.account_folder, account_state_->versions(),
                                                      services_.quota_store, std::move(options.open_store));
    }
    services_.locator = options.locator ? *options.locator : store::HistorySourceLocator::from_environment();
    services_.clock = options.clock ? options.clock : std::function<double()>([] { return contract::SYSTEM_CLOCK.wall_time(); });
    operations_ = options.operations ? options.operations : std::make_shared<runtime::OperationStateStore>();
    loop_ = std::make_shared<QtEventLoop>(this);
    // The callback calls the base class directly, because going through the setVisible override
    // would ask the hold again.
    show_hold_ = new ShowHold(this, [this] { OnboardingView::setVisible(true); }, options.show_hold_grace_ms);

    // Wraps a step without arguments as a command handler. The inner lambda copies the member
    // pointer because it outlives this call, whose parameter is gone by the time the command runs.
    auto handler = [this](void (Onboarding::*step)()) {
        return [this, step](const runtime::CommandArguments&) {
            (this->*step)();
            return Value();
        };
    };
    commands_ = std::make_unique<UiCommandGroup>(
        this, ONBOARDING_COMMANDS,
        UiCommandGroup::Handlers{
            {"source",
             [this](const runtime::CommandArguments& arguments) {
                 select_source(arguments.positional.at(0).as_string());
                 return Value();
             }},
            {"import", handler(&Onboarding::import_selected)},
            {"skip", handler(&Onboarding::begin_without_tracker)},
            {"finish", handler(&Onboarding::finish)},
            {"prepare",
             [this](const runtime::CommandArguments&) {
                 // Written out by hand because prepare has a parameter, even if a defaulted one,
                 // and so does not fit the member pointer type handler takes.
                 prepare();
                 return Value();
             }},
        },
        options.ui_commands, [this] { return !flow_.closed(); });

    connect(this, &OnboardingView::sourceSelected, this, guarded("onboarding source", commands_->forward("source", 1)));
    connect(this, &OnboardingView::importRequested, this, guarded("onboarding import", commands_->callback("import")));
    connect(this, &OnboardingView::skipRequested, this, guarded("onboarding skip", commands_->callback("skip")));
    // Both senders are made once, and enter_command_ is read at each press, so rebind_enter can
    // switch the button without reconnecting its signal.
    auto send_finish = commands_->callback("finish");
    auto send_prepare = commands_->callback("prepare");
    connect(this, &OnboardingView::enterRequested, this,
            guarded("onboarding enter", [this, send_finish, send_prepare] {
                if (enter_command_ == "prepare") {
                    (void)send_prepare();
                } else {
                    (void)send_finish();
                }
            }));
    connect(this, &QDialog::finished, this, guarded(ONBOARDING_WHERE, [this] { close_for_shutdown(); }));

    // A zero timer fires from the event loop, so the constructor has returned and the caller can
    // connect signals or ask for a show before preparation starts.
    QTimer::singleShot(0, this, guarded("onboarding prepare", [this] { prepare(); }));
}

// Covers a dialog deleted without having been closed. The flag is set first, so a worker that ends
// meanwhile skips its post.
Onboarding::~Onboarding() {
    closed_flag_->store(true);
    flow_.close();
    if (commands_) commands_->close();
    writes_->close();
}

Value Onboarding::user() const { return account_state_->snapshot()->user; }

std::shared_ptr<const runtime::OperationStatusSnapshot> Onboarding::operation_status() const {
    return operations_->snapshot(onboarding::HISTORY_SETUP_OPERATION);
}

std::string Onboarding::account_id() const { return account_state_->snapshot()->account_id().value_or(""); }

// The key ends in the universe's uid, so the choice is remembered for each universe separately.
// import_source writes it; with no store open, or a value that is not text, nothing is remembered.
std::optional<std::string> Onboarding::remembered_source() const {
    std::string key(onboarding::ONBOARDING_SOURCE_PREFIX);
    key.append(flow_.universe_uid());
    if (!services_.store) return std::nullopt;
    const Value remembered = services_.store->cache(key);
    if (!remembered.is_string()) return std::nullopt;
    return remembered.as_string();
}

// The flag is set first so that a worker ending during the steps below posts nothing more. Hiding
// a shown dialog also ends a running exec().
void Onboarding::close_for_shutdown() {
    closed_flag_->store(true);
    flow_.close();
    commands_->close();
    writes_->close();
    hide();
}

// Closing comes before the base class sees the event, so the flow and command group are already
// shut when it acts.
void Onboarding::closeEvent(QCloseEvent* event) {
    auto stop = [this] { close_for_shutdown(); };
    run_guarded(ONBOARDING_WHERE, stop);
    OnboardingView::closeEvent(event);
}

// Command and caption change together so that the label matches what the button sends; the
// accessible name follows for screen readers.
void Onboarding::rebind_enter(std::string command, const QString& text) {
    enter_command_ = std::move(command);
    enter->setText(text);
    enter->setAccessibleName(text);
}

// ---- background operations ----

bool Onboarding::run_operation(OnboardingOperation operation, Body body, Completion completion, bool by_restart) {
    // The scope, the flow and the write lifecycle must each agree before anything starts. A
    // refusal returns before completion_, the busy display or the operation status is touched, so
    // a running operation is not disturbed.
    const std::optional<account::AccountScope> scope = account_state_->capture_scope();
    if (!flow_.may_start(scope)) return false;
    auto ticket = writes_->accept();
    if (!ticket) return false;
    flow_.begin(operation, *scope, by_restart);
    completion_ = std::move(completion);
    present_busy();
    // The status label's text becomes the operation's first message, which is why callers set the
    // label before they call run_operation.
    const runtime::OperationToken token =
        operations_->start(std::string(onboarding::HISTORY_SETUP_OPERATION), std::nullopt, status->text().toStdString());
    flow_.started(token);

    // Shared because either the thread or the failed-start handler below has to finish the ticket.
    auto held_ticket = std::make_shared<runtime::WriteTicket>(std::move(*ticket));
    // Shared with the thread: the thread never reads the dialog itself.
    std::shared_ptr<QtEventLoop> loop = loop_;
    std::shared_ptr<runtime::OperationStateStore> operations = operations_;
    std::shared_ptr<account::AccountStateStore> account_state = account_state_;
    std::shared_ptr<std::atomic<bool>> closed = closed_flag_;
    QPointer<Onboarding> self(this);
    const account::AccountScope delivery_scope = *scope;
    // A message passes the account scope, then the operation token, then the closed flag. The text
    // itself goes into the operation store and the post carries none, so show_progress reads
    // whatever is newest when it runs.
    onboarding::OnboardingProgress progress = [=](const std::string& message) {
        if (!account_state->is_current(delivery_scope)) return;
        if (!operations->report(token, std::nullopt, message)) return;
        if (closed->load()) return;
        loop->post([self] {
            if (self) self->show_progress();
        });
    };
    try {
        // Name only locals in this lambda. Using a member such as operations_ would make [=]
        // capture this, and the thread may outlive the dialog.
        runtime::start_named_thread(ONBOARDING_THREAD, [=, body = std::move(body)] {
            std::any value;
            std::string error;
            try {
                value = body(progress);
            } catch (...) {
                // error stays empty unless the body throws; the operation store, the ticket and
                // deliver all receive this same text.
                error = onboarding_worker_failure(std::current_exception());
            }
            (void)operations->finish(token, error);
            // The operation and the ticket end before the closed check, so both are finished even
            // when the dialog is gone. Returning earlier would leave the write open.
            held_ticket->finish(error);
            if (closed->load()) return;
            loop->post([self, value = std::move(value), error]() mutable {
                if (self) self->deliver(std::move(value), error);
            });
        });
    } catch (const std::system_error& failure) {
        // Without a thread no result will ever be delivered, so the operation, the ticket and the
        // flow are wound up here before the error goes on to the caller.
        const std::string text = runtime::error_text(std::current_exception());
        (void)operations_->finish(token, text);
        held_ticket->finish(text);
        flow_.abandon();
        throw;
    }
    return true;
}

void Onboarding::done(int result) {
    // Read before abandon(), which gives up the hold and with it the answer.
    const bool never_shown = show_hold_ != nullptr && show_hold_->holding();
    if (show_hold_ != nullptr) show_hold_->abandon();
    OnboardingView::done(result);
    // A dialog that never showed ends exec()'s loop by this hide.
    if (never_shown) OnboardingView::setVisible(false);
}

void Onboarding::setVisible(bool visible) {
    // The null check lets a show through when the hold has not been made yet. When hold_show()
    // takes the request, the dialog appears later through the hold's callback.
    if (visible && show_hold_ != nullptr && show_hold_->hold_show()) return;
    OnboardingView::setVisible(visible);
}

// After a restart the flow is busy again with a second preparation, so the hold stays and the
// dialog does not flash up between the two.
void Onboarding::deliver(std::any value, const std::string& error) {
    deliver_result(std::move(value), error);
    // Whatever did not finish the dialog needs the player now.
    if (!flow_.busy() && result() != QDialog::Accepted) show_hold_->release();
}

void Onboarding::deliver_result(std::any value, const std::string& error) {
    // The worker filled only its own copy of the services, so the store has to be taken over
    // before a completion such as finish() uses services_.store. This also happens on failure,
    // since the file may have been opened before the operation failed.
    if (store_opener_) store_opener_->adopt(services_);
    const onboarding::OnboardingDelivery delivery =
        flow_.deliver(account_state_->is_current(flow_.delivery_scope()), error);
    using Kind = onboarding::OnboardingDelivery::Kind;
    if (delivery.kind == Kind::dropped || delivery.kind == Kind::out_of_scope) return;
    bar->setVisible(false);
    // Taken out and cleared before the branches below, because the restart branch calls
    // prepare(true), which stores a new completion_. Clearing it afterwards would lose that one.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (delivery.kind == Kind::success) {
        if (completion) completion(std::move(value));
        return;
    }
    const onboarding::OnboardingErrorModel& model = delivery.error;
    if (model.action == onboarding::ACTION_RESTART_UNIVERSE) {
        flow_.forget_universe();
        // The flag travels through run_operation to flow_.begin, so the flow knows that this
        // preparation came from a restart.
        prepare(true);
        return;
    }
    if (model.action == onboarding::ACTION_RETRY_CONNECTION) {
        status->setText(QString::fromStdString(model.status));
        status->setVisible(true);
        // The enter button now sends "prepare" instead of "finish"; a later successful preparation
        // that gets as far as the choices binds it back.
        rebind_enter("prepare", QString::fromStdString(model.retry_label));
        enter->setVisible(true);
        enter->setEnabled(true);
        return;
    }
    // Back to the choices, with the allowance as the store now keeps it.
    if (services_.quota_store) {
        const Value stored = services_.quota_store->snapshot(account_id(), flow_.universe_uid()).payload;
        // A missing or empty stored allowance leaves the flow's present one in place.
        if (stored.is_map() && stored.size() > 0) flow_.take_allowance(stored);
    }
    // The choices are rebuilt first, so the failure text is the last thing written to the status
    // label.
    show_choices();
    status->setText(QString::fromStdString(model.status));
    status->setVisible(true);
}

void Onboarding::show_progress() {
    // Checked again here because the dialog can close or the account change between the post and
    // this call.
    if (flow_.closed() || !account_state_->is_current(flow_.delivery_scope())) return;
    const auto snapshot = operation_status();
    if (const std::optional<std::string> message = OnboardingViewModelBuilder::progress(snapshot.get())) {
        status->setText(QString::fromStdString(*message));
    }
}

// ---- preparation ----

void Onboarding::prepare(bool by_restart) {
    if (flow_.closed() || flow_.busy()) return;
    const Value current = user();
    status->setText(QString::fromStdString(OnboardingViewModelBuilder::stage("connecting")));
    enter->setVisible(false);
    // The worker gets its own copy, into which the opener can put the store while the GUI thread
    // goes on using services_.
    onboarding::OnboardingServices services = services_;
    (void)run_operation(
        OnboardingOperation::preparation,
        [services, current, opener = store_opener_](const onboarding::OnboardingProgress& progress) mutable {
            // The account file is read off the GUI thread too, on a thread of
            // its own beside the server's card collection request; the
            // preparation takes it once the request has answered (the
            // opener's lock holds it back until the file is open).
            if (!opener) return std::any(onboarding::prepare_universe(services, current, progress));
            // A file that start-up reads already needs no thread of its own.
            if (!opener->opened_elsewhere()) {
                try {
                    // early is a separate copy that is thrown away; what counts is the store kept
                    // inside the opener. The two threads thus do not write to the same services.
                    runtime::start_named_thread("Lorvane account file", [opener, early = services]() mutable {
                        try {
                            opener->fill(early);
                        } catch (...) {
                            // The preparation opens it again and reports what failed.
                        }
                    });
                } catch (const std::exception&) {
                    // The preparation opens it itself.
                }
            }
            return std::any(onboarding::prepare_universe(services, current, progress,
                                                         [&services, &opener] { opener->fill(services); }));
        },
        [this](std::any value) { prepared(std::any_cast<const OnboardingPreparation&>(value)); }, by_restart);
}

// Sorts the outcome four ways: a returning universe is accepted as it is, an empty or ready one
// goes through finish(), which also marks it completed, and anything else shows the choices.
void Onboarding::prepared(const OnboardingPreparation& outcome) {
    const std::string kind = OnboardingViewModelBuilder::preparation(outcome);
    // Has to come before the branches, because finish() does nothing while the flow has no
    // registry.
    flow_.take_registry(outcome.registry);
    if (kind == onboarding::OUTCOME_RETURNING) {
        accept();
        return;
    }
    flow_.take_preparation(outcome);
    (void)account_state_->patch(Value::map({{"history_import", outcome.allowance}}), {}, flow_.delivery_scope());
    if (kind == onboarding::OUTCOME_EMPTY) {
        finish();
        return;
    }
    // Undoes the "prepare" binding that an earlier failed connection may have left on the button.
    rebind_enter("finish", onboarding_qtext(onboarding::OPEN_ADVISOR));
    if (kind == onboarding::OUTCOME_READY) {
        flow_.clear_reports();
        finish();
        return;
    }
    show_choices();
}

// ---- the choices ----

void Onboarding::show_choices() {
    // The buttons are set up before the preselection, because select_source ignores a hidden or
    // disabled button.
    const onboarding::OnboardingChoicesModel model = flow_.choices(remembered_source());
    present_sources(model);
    if (model.selected) select_source(*model.selected);
    present_choice_actions(model);
}

void Onboarding::select_source(const std::string& provider) {
    if (flow_.closed() || flow_.busy()) return;
    // Any provider other than PROVIDER_HDT is taken as the hearthstone button.
    SourceButton* button = provider == onboarding::PROVIDER_HDT ? hdt : hearthstone;
    // isHidden() asks about the button itself. isVisible() would be false while the dialog is held
    // back, and the preselection would be lost.
    if (button->isHidden() || !button->isEnabled()) return;
    flow_.select(provider);
    const std::string caption = OnboardingViewModelBuilder::selection(provider, flow_.allowance(), button->multiple());
    present_selection(provider, QString::fromStdString(caption));
}

void Onboarding::import_selected() {
    if (flow_.busy() || !flow_.selected()) return;
    import_source(*flow_.selected());
}

void Onboarding::import_source(const std::string& provider) {
    if (flow_.closed() || flow_.busy() || !services_.store) return;
    const Value current = user();
    // The choice is stored before the import runs, so if it fails, show_choices can offer the same
    // source selected again.
    std::string key(onboarding::ONBOARDING_SOURCE_PREFIX);
    key.append(flow_.universe_uid());
    (void)services_.store->cache(key, Value(provider));
    status->setText(QString::fromStdString(OnboardingViewModelBuilder::stage("importing")));
    // Everything the worker needs is gathered here on the GUI thread, so its body does not read
    // flow_ or the dialog.
    const onboarding::OnboardingServices services = services_;
    const std::optional<std::string> path = flow_.path_of(provider);
    const Value report = flow_.reports()[provider];
    const Value registry = flow_.registry();
    (void)run_operation(
        OnboardingOperation::import,
        [services, current, provider, path, report, registry](const onboarding::OnboardingProgress& progress) {
            return std::any(
                onboarding::import_source_body(services, current, provider, path, report, registry, progress));
        },
        [this](std::any value) {
            const Value uploaded = std::any_cast<const Value&>(value);
            const Value* import_id = uploaded.find("import_id");
            // The upload is used up, so neither a start nor a resume is offered any more. The flow
            // and the account state get the same allowance, and import_id is a default Value when
            // the result has none.
            Value allowance = Value::map({{"can_start", false},
                                          {"can_resume", false},
                                          {"universe_uid", flow_.universe_uid()},
                                          {"import_id", import_id != nullptr ? *import_id : Value()}});
            flow_.take_allowance(allowance);
            (void)account_state_->patch(Value::map({{"history_import", allowance}}), {}, flow_.delivery_scope());
            flow_.clear_reports();
            finish();
        });
}

void Onboarding::begin_without_tracker() {
    if (flow_.closed() || flow_.busy()) return;
    // With no saved-log records, a count of 0, there is nothing to process and the dialog finishes
    // at once. Otherwise the local history operation runs first and finishes on delivery.
    if (onboarding::report_record_count(flow_.reports(), onboarding::PROVIDER_HEARTHSTONE) <= 0) {
        finish();
        return;
    }
    status->setText(QString::fromStdString(OnboardingViewModelBuilder::stage("local_history")));
    const onboarding::OnboardingServices services = services_;
    const std::optional<std::string> path = flow_.path_of(onboarding::PROVIDER_HEARTHSTONE);
    const Value report = flow_.reports()[std::string(onboarding::PROVIDER_HEARTHSTONE)];
    const Value registry = flow_.registry();
    (void)run_operation(
        OnboardingOperation::local_history,
        [services, path, report, registry](const onboarding::OnboardingProgress& progress) {
            return std::any(onboarding::local_history_body(services, path, report, registry, progress));
        },
        [this](std::any) { finish(); });
}

// The registry arrives through prepared(), which deliver_result runs after adopting the store used
// here. The mark is written before accept(), so if writing throws, the dialog is not accepted with
// the universe unmarked.
void Onboarding::finish() {
    if (flow_.busy() || !flow_.has_registry()) return;
    onboarding::mark_onboarding_completed(*services_.store, flow_.universe_uid(), services_.clock());
    accept();
}

}  // namespace lorvane::ui
