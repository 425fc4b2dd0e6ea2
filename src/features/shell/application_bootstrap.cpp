/*
 * Runs the client's start-up through the supplied ports and keeps the latest record of what they
 * made. run() takes the application, the profile root and the optional profile lock, then hands
 * over to run_desktop() for the dialogs, the window and the event loop. A phase is set before its
 * ports are called, so an exception leaves phase_ at the step that failed. Records are replaced
 * through step() and not altered, so a pointer handed out earlier keeps its contents.
 */
#include "features/shell/application_bootstrap.h"

#include <exception>
#include <utility>

#include "account/session/account_state_store.h"
#include "base/error.h"

namespace lorvane::shell {

std::string_view startup_phase_name(StartupPhase phase) noexcept {
    switch (phase) {
        case StartupPhase::fresh: return "new";
        case StartupPhase::application: return "application";
        case StartupPhase::instance: return "instance";
        case StartupPhase::already_running: return "already_running";
        case StartupPhase::login: return "login";
        case StartupPhase::login_cancelled: return "login_cancelled";
        case StartupPhase::onboarding: return "onboarding";
        case StartupPhase::onboarding_cancelled: return "onboarding_cancelled";
        case StartupPhase::window: return "window";
        case StartupPhase::running: return "running";
        case StartupPhase::finished: return "finished";
    }
    // Reached only by a value outside the enumerators; having no default lets compilers warn when
    // a new phase has no name here.
    return "new";
}

namespace {

// An empty std::function tests false, so a missing port fails at construction with its name, not
// midway through start-up.
template <class Port>
void require(const Port& port, std::string_view name) {
    if (!port) throw TypeError(std::string(EXPECTED_STARTUP_PORT) + std::string(name));
}

}  // namespace

ApplicationBootstrap::ApplicationBootstrap(StartupPorts ports) : ports_(std::move(ports)) {
    require(ports_.application_factory, "application_factory");
    require(ports_.profile_root, "profile_root");
    require(ports_.login_factory, "login_factory");
    require(ports_.accept_dialog, "accept_dialog");
    require(ports_.account_factory, "account_factory");
    require(ports_.public_server, "public_server");
    require(ports_.onboarding_factory, "onboarding_factory");
    require(ports_.window_factory, "window_factory");
    require(ports_.show_window, "show_window");
    require(ports_.queue_guide, "queue_guide");
    require(ports_.run_loop, "run_loop");
}

void ApplicationBootstrap::step(ClientRuntime next) {
    runtime_ = std::make_shared<const ClientRuntime>(std::move(next));
}

ClientRuntimePtr ApplicationBootstrap::run() {
    // The phase leaves fresh before any port runs, so a run that threw or was cancelled cannot be
    // repeated on the same object.
    if (phase_ != StartupPhase::fresh) throw StateError(std::string(STARTUP_ALREADY_BEGUN));
    phase_ = StartupPhase::application;
    auto application = ports_.application_factory();
    auto root = ports_.profile_root();

    phase_ = StartupPhase::instance;
    std::optional<InstanceAdmission> instance;
    // Without this port no lock is taken and start-up goes on with no lease to give back.
    if (ports_.acquire_instance) {
        instance = ports_.acquire_instance(root);
        const auto* lease = instance ? std::get_if<std::shared_ptr<runtime::InstanceLease>>(&*instance) : nullptr;
        // A port that is present must give an answer: an empty optional or a null lease is an
        // error, so a lease used below is never null.
        if (!instance || (lease != nullptr && !*lease)) throw TypeError(std::string(EXPECTED_INSTANCE_ADMISSION));
    }
    // The admission is copied, not moved, because it is still inspected below. The record thus
    // shares the lease, which is why it is released explicitly and not left to the last pointer.
    step(ClientRuntime{.application = std::move(application), .root = std::move(root), .instance = instance});

    if (instance) {
        if (const auto* holder = std::get_if<runtime::AlreadyRunning>(&*instance)) {
            phase_ = StartupPhase::already_running;
            if (ports_.already_running) ports_.already_running(*holder);
            return runtime_;
        }
    }
    std::shared_ptr<runtime::InstanceLease> lease;
    if (instance) lease = std::get<std::shared_ptr<runtime::InstanceLease>>(*instance);
    const auto give_back = [&] {
        if (!lease) return;
        if (ports_.release_instance) {
            ports_.release_instance(lease);
        } else {
            lease->release();
        }
    };
    try {
        run_desktop();
    } catch (...) {
        // The lease goes back before the exception travels on; a cancelled dialog returns normally
        // and reaches the call after the block.
        give_back();
        throw;
    }
    give_back();
    return runtime_;
}

void ApplicationBootstrap::run_desktop() {
    // A copy, because step() replaces runtime_ and a reference into the old record could dangle.
    const std::filesystem::path root = runtime_->root;
    phase_ = StartupPhase::login;
    auto login = ports_.login_factory(root);
    {
        // Recorded before the dialog is shown, so a cancelled login still appears in the answer of
        // run().
        ClientRuntime next = *runtime_;
        next.login = login;
        step(std::move(next));
    }
    if (!ports_.accept_dialog(*login)) {
        phase_ = StartupPhase::login_cancelled;
        return;
    }
    auto account = ports_.account_factory(root);
    // The session must start before the snapshot below is read, since onboarding and the window
    // get their user from it.
    account->start_session(login->user());

    phase_ = StartupPhase::onboarding;
    const std::string origin = ports_.public_server(root);
    const Value user = account->snapshot()->user;
    auto welcome = ports_.onboarding_factory(login->api(), user, root, origin, account);
    {
        ClientRuntime next = *runtime_;
        next.account = account;
        next.welcome = welcome;
        step(std::move(next));
    }
    if (!ports_.accept_dialog(*welcome)) {
        phase_ = StartupPhase::onboarding_cancelled;
        return;
    }

    phase_ = StartupPhase::window;
    auto window = ports_.window_factory(login->api(), user, root, account, welcome->metadata_catalog());
    {
        ClientRuntime next = *runtime_;
        next.window = window;
        step(std::move(next));
    }
    ports_.show_window(*window);
    ports_.queue_guide(*window);

    phase_ = StartupPhase::running;
    ports_.run_loop(*runtime_->application);
    // Reached only when the event loop returns; if it throws, the phase stays at running.
    phase_ = StartupPhase::finished;
}

}  // namespace lorvane::shell
