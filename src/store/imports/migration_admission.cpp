/*
 * Pairs a recursive mutex with a flag: the mutex holds off other threads, and the flag catches a
 * second entry by the thread that already owns it.
 */
#include "store/imports/migration_admission.h"

#include <string>
#include <utility>

#include "base/error.h"

namespace lorvane::store {

MigrationAdmission::Scope::Scope(MigrationAdmission& admission, std::unique_lock<std::recursive_mutex> lock) noexcept
    : admission_(&admission), lock_(std::move(lock)) {}

MigrationAdmission::Scope::Scope(Scope&& other) noexcept
    : admission_(std::exchange(other.admission_, nullptr)), lock_(std::move(other.lock_)) {}

MigrationAdmission::Scope::~Scope() {
    // Runs before lock_ is destroyed, so the flag is cleared while the mutex is still held. A
    // moved-from scope skips it.
    if (admission_ != nullptr) admission_->active_ = false;
}

MigrationAdmission::Scope MigrationAdmission::enter() {
    std::unique_lock lock(mutex_);
    if (active_) throw StateError(std::string(MIGRATION_ALREADY_RUNNING));
    active_ = true;
    return Scope(*this, std::move(lock));
}

}  // namespace lorvane::store
