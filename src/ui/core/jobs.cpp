/*
 * Wraps a job lane as a QObject, so that windows can start work and follow its status by signal.
 * start() hands the operation to the lane with a completion that first emits statusChanged and
 * then calls the caller's own; run() is the same call with a failed start turned into an
 * exception. The remaining methods read the lane or the status store and keep no state of their
 * own.
 */
#include "ui/core/jobs.h"

#include <QPointer>

#include <utility>

#include "base/error.h"

namespace lorvane::ui {

namespace {

void register_status_type() {
    static const bool registered = [] {
        qRegisterMetaType<std::shared_ptr<const runtime::OperationStatusSnapshot>>(
            "std::shared_ptr<const lorvane::runtime::OperationStatusSnapshot>");
        return true;
    }();
    (void)registered;
}

}  // namespace

// The members are declared as operations_, loop_, lane_, and the lane is built from the other two,
// so that order must stay. operations_ is passed on as a copy because operation_status() reads it
// later.
Jobs::Jobs(QObject* parent, bool durable, std::shared_ptr<runtime::OperationStateStore> operations,
           std::string operation_key, runtime::JobLane::ScopeCapture scope_owner,
           runtime::JobLane::ThreadStarter thread_starter)
    : QObject(parent),
      operations_(std::move(operations)),
      loop_(std::make_shared<QtEventLoop>(this)),
      lane_(loop_, operations_, std::move(operation_key), durable, std::move(scope_owner),
            std::move(thread_starter)) {
    register_status_type();
}

// Closes the lane while the loop and the QObject base it delivers through still exist.
Jobs::~Jobs() { lane_.close(); }

bool Jobs::run(Operation operation, Completion completion) {
    switch (start(std::move(operation), std::move(completion))) {
        case runtime::JobStart::accepted:
            return true;
        case runtime::JobStart::refused:
            return false;
        case runtime::JobStart::failed:
            break;
    }
    // Reached only for a failed start; a refusal has already returned false, so callers can tell a
    // busy or closed lane from a thread that did not start.
    throw StateError(lane_.last_error());
}

runtime::JobStart Jobs::start(Operation operation, Completion completion) {
    // The lane calls the completion only for a current delivery on this
    // object's loop, so the object is alive then; the pointer is a guard all
    // the same.
    Completion announced = [self = QPointer<Jobs>(this), completion = std::move(completion)](
                               Value value, std::string error) {
        if (self) Q_EMIT self->statusChanged(self->operation_status());
        if (completion) completion(std::move(value), std::move(error));
    };
    const runtime::JobStart outcome = lane_.start(std::move(operation), std::move(announced));
    // The status as start() left it: the job may already have finished on its
    // thread, and its own announcement comes with the delivery.
    if (outcome != runtime::JobStart::refused) Q_EMIT statusChanged(lane_.accepted_status());
    return outcome;
}

bool Jobs::busy() const { return lane_.busy(); }

void Jobs::close() { lane_.close(); }

bool Jobs::closed() const { return lane_.closed(); }

bool Jobs::running() const noexcept { return lane_.running(); }

std::string Jobs::last_error() const { return lane_.last_error(); }

bool Jobs::write_finished() const noexcept { return lane_.write_finished(); }

std::vector<std::string> Jobs::errors() const {
    // The lane keeps one error text, so the list holds one entry at most, and an empty text means
    // no failure.
    std::string error = lane_.last_error();
    if (error.empty()) return {};
    return {std::move(error)};
}

runtime::OperationStatus Jobs::operation_status() const {
    return operations_ ? operations_->snapshot(lane_.operation_key()) : nullptr;
}

bool Jobs::durable() const noexcept { return lane_.durable(); }

const std::string& Jobs::operation_key() const noexcept { return lane_.operation_key(); }

}  // namespace lorvane::ui
