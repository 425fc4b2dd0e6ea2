/*
 * Drives an update from check through download and preparation to the hand-over for installing, as
 * a state machine whose work is run by callbacks from the options. Each of the three jobs goes
 * through one dispatch step, which numbers it and wraps its completion so that a late, repeated or
 * outdated result is refused. A busy flag keeps clicks and new checks out while a run is under
 * way, and closing ends everything for good. The state is touched without locks, so calls and
 * deliveries must not overlap.
 */
#include "features/update/update_coordinator.h"

#include <utility>

namespace lorvane::update {

std::string_view phase_name(UpdatePhase phase) noexcept {
    switch (phase) {
        case UpdatePhase::idle: return "idle";
        case UpdatePhase::checking: return "checking";
        case UpdatePhase::available: return "available";
        case UpdatePhase::failed: return "failed";
        case UpdatePhase::downloading: return "downloading";
        case UpdatePhase::preparing: return "preparing";
        case UpdatePhase::waiting: return "waiting";
        case UpdatePhase::installing: return "installing";
        case UpdatePhase::closed: return "closed";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new phase is not handled above.
    return "idle";
}

// The operation is copied into the result, which can therefore outlive this object.
Work ProgressWork::bind_progress(ProgressReporter reporter) const {
    return [operation = operation, reporter = std::move(reporter)] { return operation(reporter); };
}

WorkValue ProgressWork::operator()() const {
    return operation([](int) {});
}

// True means the coordinator took the result; false means it was refused or there is nothing to
// complete.
bool UpdateDelivery::operator()(WorkValue value, std::string error) const {
    return complete ? complete(std::move(value), std::move(error)) : false;
}

namespace {

// Empty when there is no release or its version is not text.
std::string release_version(const std::optional<Value>& release) {
    if (!release) return {};
    const Value& version = (*release)["version"];
    return version.is_string() ? version.as_string() : std::string();
}

// Moves the wanted alternative out of the result. A result holding another type gives a default T,
// so completions need no separate case for it.
template <typename T>
T value_of(WorkValue& value) {
    if (auto* held = std::get_if<T>(&value)) return std::move(*held);
    return T{};
}

}  // namespace

// self_ holds a pointer back to this object. Deliveries keep a weak reference to it, which expires
// with the coordinator and tells them that it is gone.
UpdateCoordinator::UpdateCoordinator(UpdateOptions options)
    : options_(std::move(options)), self_(std::make_shared<UpdateCoordinator*>(this)) {
    if (!options_.request_check) options_.request_check = [this] { check(true); };
    if (!options_.can_install) options_.can_install = [] { return true; };
}

UpdateCoordinator::~UpdateCoordinator() = default;

std::string UpdateCoordinator::install_text() const {
    return std::string(TEXT_INSTALL_PREFIX) + release_version(release_);
}

void UpdateCoordinator::present(UpdateDisplay display) const {
    if (!closed_ && options_.present) options_.present(display);
}

// The caller sets phase_ first, because the delivery records it. Raising the generation makes the
// results of earlier jobs outdated.
void UpdateCoordinator::dispatch(ProgressWork work, bool manual, std::function<void(WorkValue, std::string)> completion) {
    if (closed_) return;
    const std::uint64_t generation = ++generation_;
    auto delivered = std::make_shared<bool>(false);
    std::weak_ptr<UpdateCoordinator*> self = self_;
    UpdateDelivery delivery;
    delivery.phase = phase_;
    delivery.manual = manual;
    delivery.complete = [self, generation, delivered, completion = std::move(completion)](WorkValue value,
                                                                                          std::string error) {
        const auto alive = self.lock();
        if (!alive) return false;
        UpdateCoordinator& coordinator = **alive;
        // If job 4 is still running when close() raises the generation to 5, its result is refused
        // here. The delivered flag catches a second delivery of the same job and is set before the
        // completion runs, since that may start the next job.
        if (coordinator.closed_ || coordinator.generation_ != generation || *delivered) return false;
        *delivered = true;
        completion(std::move(value), std::move(error));
        return true;
    };
    if (options_.run) options_.run(std::move(work), std::move(delivery));
}

// release_ is kept, so the next click goes straight to the download again. The tooltip carries the
// error in every case, the dialog just for runs the user started.
void UpdateCoordinator::failure(std::string_view title, const std::string& error) {
    busy_ = false;
    phase_ = UpdatePhase::failed;
    UpdateDisplay display;
    display.status = install_text();
    display.enabled = true;
    display.tooltip = std::string(title) + ". " + error + std::string(TEXT_WILL_RETRY);
    if (!automatic_run_) {
        display.dialog_kind = DIALOG_WARNING;
        display.dialog_title = title;
        display.dialog_text = error;
    }
    present(std::move(display));
}

void UpdateCoordinator::check(bool manual) {
    if (closed_ || !options_.supported) return;
    if (options_.store_managed) {
        // In a store-managed build an automatic check does nothing; a manual one opens the store.
        if (manual && options_.open_store) options_.open_store();
        return;
    }
    if (busy_) return;
    // Remembered beyond the check: the download, preparation and failure steps read it to tell
    // whether the user is waiting for an answer.
    automatic_run_ = !manual;
    busy_ = true;
    phase_ = UpdatePhase::checking;
    present({.status = std::string(TEXT_CHECKING), .enabled = false});
    // The options are captured by value, so the work does not reach into the coordinator while it
    // runs.
    ProgressWork work{[check = options_.check_release, url = options_.manifest_url, key = options_.public_key,
                       version = options_.version, platform = options_.platform,
                       architecture = options_.architecture](const ProgressReporter&) -> WorkValue {
        return check ? check(url, key, version, platform, architecture) : std::optional<Value>();
    }};
    // The plain this is usable because dispatch calls the completion only after finding the
    // coordinator still there.
    dispatch(std::move(work), manual, [this, manual](WorkValue value, std::string error) {
        checked(value_of<std::optional<Value>>(value), error, manual);
    });
}

void UpdateCoordinator::checked(std::optional<Value> release, const std::string& error, bool manual) {
    if (closed_) return;
    busy_ = false;
    // A failed check also drops a release found earlier, so the next click checks again.
    release_ = error.empty() ? std::move(release) : std::nullopt;
    // The click's wish is taken and cleared before the outcome is looked at. It counts for one
    // check, and a failed one does not leave it behind to start a download later.
    const bool wanted = install_after_check_;
    install_after_check_ = false;
    phase_ = !error.empty() ? UpdatePhase::failed : release_ ? UpdatePhase::available : UpdatePhase::idle;
    UpdateDisplay display;
    display.status = release_ ? install_text() : std::string(TEXT_CHECK_UPDATES);
    display.enabled = true;
    if (!error.empty()) {
        display.tooltip = std::string(TEXT_CHECK_FAILED_TOOLTIP);
        if (manual) {
            display.dialog_kind = DIALOG_INFORMATION;
            display.dialog_title = TEXT_DIALOG_TITLE;
            display.dialog_text.assign(TEXT_COULD_NOT_CHECK);
            display.dialog_text.append(1, '\n').append(error);
        }
        present(std::move(display));
        return;
    }
    if (!release_) {
        if (manual) {
            display.dialog_kind = DIALOG_INFORMATION;
            display.dialog_title = TEXT_DIALOG_TITLE;
            display.dialog_text = std::string(TEXT_UP_TO_DATE_PREFIX) + options_.version + std::string(TEXT_UP_TO_DATE_SUFFIX);
        }
        present(std::move(display));
        return;
    }
    display.tooltip = std::string(TEXT_RELEASE_TOOLTIP);
    present(std::move(display));
    // Goes on without another click when one led to this check or when updates are automatic.
    if (wanted || options_.automatic) download();
}

void UpdateCoordinator::click() {
    if (closed_ || !options_.supported || busy_) return;
    automatic_run_ = false;
    if (options_.store_managed) {
        if (options_.open_store) options_.open_store();
        return;
    }
    if (!release_) {
        // Set before the request, since the check may finish inside that call and checked() reads
        // the flag.
        install_after_check_ = true;
        options_.request_check();
        return;
    }
    download();
}

void UpdateCoordinator::download() {
    if (closed_) return;
    busy_ = true;
    phase_ = UpdatePhase::downloading;
    present({.status = std::string(TEXT_DOWNLOADING), .enabled = false});
    // Preparation gets this copy, so it works with the release that was downloaded whatever
    // release_ holds by then.
    const Value release = release_ ? *release_ : Value();
    const std::string platform = options_.platform;
    ProgressWork work = options_.download_job ? options_.download_job(release) : ProgressWork{};
    // Calling an empty std::function would throw, so a missing job is replaced by one with an
    // empty result.
    if (!work.operation) work.operation = [](const ProgressReporter&) -> WorkValue { return {}; };
    dispatch(std::move(work), !automatic_run_, [this, release, platform](WorkValue value, std::string error) {
        downloaded_with(value_of<std::filesystem::path>(value), error, release, platform);
    });
}

void UpdateCoordinator::downloaded(const std::filesystem::path& path, const std::string& error) {
    downloaded_with(path, error, release_ ? *release_ : Value(), options_.platform);
}

void UpdateCoordinator::downloaded_with(const std::filesystem::path& path, const std::string& error,
                                        const Value& release, const std::string& platform) {
    if (closed_ || !options_.supported || options_.store_managed) return;
    if (!error.empty()) {
        failure(TEXT_DOWNLOAD_FAILED, error);
        return;
    }
    phase_ = UpdatePhase::preparing;
    present({.status = std::string(TEXT_PREPARING)});
    // prepare_job is called right here; the Work it returns is what goes through dispatch.
    Work prepare = options_.prepare_job ? options_.prepare_job(path, release, platform) : Work{};
    ProgressWork work{[prepare = std::move(prepare)](const ProgressReporter&) -> WorkValue {
        return prepare ? prepare() : WorkValue{};
    }};
    dispatch(std::move(work), !automatic_run_, [this](WorkValue value, std::string error) {
        prepared(value_of<InstallPlanPtr>(value), error);
    });
}

void UpdateCoordinator::prepared(InstallPlanPtr plan, const std::string& error) {
    if (closed_ || !options_.supported || options_.store_managed) return;
    if (!error.empty()) {
        failure(TEXT_COULD_NOT_START, error);
        return;
    }
    pending_ = std::move(plan);
    resume_install();
}

// Called once a plan is ready, and to be called again when installing becomes possible, because
// nothing here retries by itself.
void UpdateCoordinator::resume_install() {
    if (closed_ || !pending_) return;
    if (!options_.can_install()) {
        phase_ = UpdatePhase::waiting;
        // Staying busy while waiting keeps a click or check from starting a second run beside the
        // pending plan.
        busy_ = true;
        present({.status = std::string(TEXT_WAITING), .enabled = false, .tooltip = std::string(TEXT_WAITING_TOOLTIP)});
        return;
    }
    // The plan leaves pending_ before the callbacks run, so a nested call finds nothing and the
    // plan is handed over once.
    InstallPlanPtr plan = std::move(pending_);
    pending_.reset();
    phase_ = UpdatePhase::installing;
    busy_ = true;
    present({.status = std::string(TEXT_INSTALLING)});
    // The present callback may have closed the coordinator, hence the second look at closed_.
    // busy_ stays set afterwards; launch_failed() clears it.
    if (!closed_ && options_.install_ready) options_.install_ready(std::move(plan));
}

void UpdateCoordinator::launch_failed(const std::string& error) {
    if (closed_) return;
    failure(TEXT_COULD_NOT_START, error);
}

void UpdateCoordinator::close() {
    if (closed_) return;
    closed_ = true;
    phase_ = UpdatePhase::closed;
    // Makes jobs still running outdated, so their results are refused.
    ++generation_;
    install_after_check_ = false;
    pending_.reset();
}

UpdateState UpdateCoordinator::snapshot() const {
    // Filled by position, so the order must follow the members of UpdateState.
    return UpdateState{release_, busy_, install_after_check_, phase_, closed_, generation_};
}

}  // namespace lorvane::update
