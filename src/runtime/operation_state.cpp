/*
 * Keeps the latest status per operation key and refuses changes from callers whose token is out of
 * date. A start issues a token under a fresh counter; later steps look the key up, compare tokens,
 * copy the stored status, alter the copy and hand it to one writer, which files it as active or
 * inactive and trims the inactive ones. One lock guards the index, both lists and the counters. A
 * guard object owns a started operation and cancels it unless it was finished or released first.
 */
#include "runtime/operation_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/error.h"

namespace lorvane::runtime {

std::string_view phase_name(OperationPhase phase) noexcept {
    switch (phase) {
        case OperationPhase::queued: return "queued";
        case OperationPhase::running: return "running";
        case OperationPhase::completed: return "completed";
        case OperationPhase::failed: return "failed";
        case OperationPhase::cancelled: return "cancelled";
    }
    return "cancelled";
}

OperationStateStore::OperationStateStore(std::int64_t max_states) : max_states_(max_states) {
    if (max_states < 1) throw ValueError(std::string(OPERATION_STATE_LIMIT_POSITIVE));
}

// An older token of a restarted key counts as not found, so a superseded operation cannot
// overwrite the status of its successor. The caller holds lock_.
OperationStateStore::Index::iterator OperationStateStore::find_current(const OperationToken& token) {
    auto it = index_.find(std::string_view(token.key));
    if (it == index_.end() || it->second.entry->status->token != token) return index_.end();
    return it;
}

// The caller holds lock_. A status is replaced as a whole, so a reader with an earlier snapshot
// keeps seeing it unchanged. Each write puts the entry at the end of its list with the next
// number, which keeps both lists sorted by written.
void OperationStateStore::write(OperationStatusSnapshot status) {
    const bool active = status.active();
    auto shared = std::make_shared<const OperationStatusSnapshot>(std::move(status));
    Order& target = active ? active_ : inactive_;
    auto it = index_.find(std::string_view(shared->key()));
    if (it == index_.end()) {
        target.push_back(Entry{shared, ++written_});
        index_.emplace(shared->key(), Slot{std::prev(target.end()), active});
    } else {
        Slot& slot = it->second;
        Order& source = slot.active ? active_ : inactive_;
        // Splicing moves the list node itself, so the iterator kept in the slot stays valid, also
        // when source and target are the same list.
        target.splice(target.end(), source, slot.entry);
        slot.entry->status = std::move(shared);
        slot.entry->written = ++written_;
        slot.active = active;
    }
    evict();
}

// Only inactive states are dropped, oldest write first, so active ones may exceed the limit. With
// a limit of 2 and A, B and C active, nothing goes; when A finishes, it is the sole inactive entry
// among 3 and is dropped by its own write.
void OperationStateStore::evict() {
    while (std::cmp_greater(index_.size(), max_states_) && !inactive_.empty()) {
        index_.erase(index_.find(std::string_view(inactive_.front().status->key())));
        inactive_.pop_front();
    }
}

OperationToken OperationStateStore::start(std::string key, std::optional<std::int64_t> revision, std::string message,
                                          bool queued) {
    std::lock_guard guard(lock_);
    OperationToken token{std::move(key), ++counter_};
    // Carried over so that a restart does not lose it: after revision 7 completed, a start for 8
    // still shows 7 until 8 completes.
    std::optional<std::int64_t> last_good;
    if (auto it = index_.find(std::string_view(token.key)); it != index_.end()) {
        last_good = it->second.entry->status->last_good_revision;
    }
    write({.token = token,
           .phase = queued ? OperationPhase::queued : OperationPhase::running,
           .source_revision = revision,
           .message = std::move(message),
           .last_good_revision = last_good});
    return token;
}

bool OperationStateStore::running(const OperationToken& token) {
    std::lock_guard guard(lock_);
    auto it = find_current(token);
    if (it == index_.end() || !it->second.active) return false;
    OperationStatusSnapshot next = *it->second.entry->status;
    next.phase = OperationPhase::running;
    write(std::move(next));
    return true;
}

bool OperationStateStore::report(const OperationToken& token, std::optional<double> progress,
                                 std::optional<std::string> message) {
    if (progress) {
        // Tested before clamping because clamp passes NaN through. A refused progress drops the
        // message too; of finite values, 250 becomes 100 and -5 becomes 0.
        if (!std::isfinite(*progress)) return false;
        progress = std::clamp(*progress, 0.0, 100.0);
    }
    std::lock_guard guard(lock_);
    auto it = find_current(token);
    if (it == index_.end() || !it->second.active) return false;
    OperationStatusSnapshot next = *it->second.entry->status;
    if (progress) next.progress = progress;
    if (message) next.message = std::move(*message);
    write(std::move(next));
    return true;
}

bool OperationStateStore::finish(const OperationToken& token, std::string error, std::optional<std::string> message,
                                 bool failed) {
    std::lock_guard guard(lock_);
    auto it = find_current(token);
    if (it == index_.end() || !it->second.active) return false;
    OperationStatusSnapshot next = *it->second.entry->status;
    failed = failed || !error.empty();
    if (failed) {
        next.phase = OperationPhase::failed;
        next.error = error.empty() ? std::string(OPERATION_FAILED) : std::move(error);
    } else {
        next.phase = OperationPhase::completed;
        next.error.clear();
        next.last_good_revision = next.revision();
    }
    if (message) next.message = std::move(*message);
    write(std::move(next));
    return true;
}

bool OperationStateStore::cancel(const OperationToken& token) {
    std::lock_guard guard(lock_);
    auto it = find_current(token);
    if (it == index_.end() || !it->second.active) return false;
    OperationStatusSnapshot next = *it->second.entry->status;
    next.phase = OperationPhase::cancelled;
    write(std::move(next));
    return true;
}

// Unlike cancel, this also takes back an operation that has already ended. If revision 8 had
// completed, last_good_revision is 8 and is emptied here; the 7 it had replaced does not return.
bool OperationStateStore::discard(const OperationToken& token) {
    std::lock_guard guard(lock_);
    auto it = find_current(token);
    if (it == index_.end()) return false;
    OperationStatusSnapshot next = *it->second.entry->status;
    next.phase = OperationPhase::cancelled;
    if (next.last_good_revision == next.revision()) next.last_good_revision.reset();
    write(std::move(next));
    return true;
}

OperationStatus OperationStateStore::snapshot(std::string_view key) const {
    std::lock_guard guard(lock_);
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second.entry->status;
}

std::vector<OperationStatus> OperationStateStore::snapshots() const {
    std::lock_guard guard(lock_);
    std::vector<OperationStatus> out;
    out.reserve(index_.size());
    auto a = active_.begin();
    auto b = inactive_.begin();
    while (a != active_.end() || b != inactive_.end()) {
        // Both lists are sorted by written, so a merge gives the overall write order: active 2 and
        // 5 with inactive 3 come out as 2, 3, 5.
        if (b == inactive_.end() || (a != active_.end() && a->written < b->written)) {
            out.push_back((a++)->status);
        } else {
            out.push_back((b++)->status);
        }
    }
    return out;
}

// The counters are kept, so a token issued before the clear matches no later start of its key.
void OperationStateStore::clear(std::optional<std::string_view> key) {
    std::lock_guard guard(lock_);
    if (!key) {
        index_.clear();
        active_.clear();
        inactive_.clear();
        return;
    }
    auto it = index_.find(*key);
    if (it == index_.end()) return;
    (it->second.active ? active_ : inactive_).erase(it->second.entry);
    index_.erase(it);
}

OperationGuard::OperationGuard(std::shared_ptr<OperationStateStore> store, OperationToken token)
    : store_(std::move(store)), token_(std::move(token)) {}

OperationGuard::~OperationGuard() { cancel_now(); }

OperationGuard::OperationGuard(OperationGuard&& other) noexcept
    : store_(std::move(other.store_)), token_(std::move(other.token_)) {
    other.store_.reset();
}

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
    if (this != &other) {
        cancel_now();
        store_ = std::move(other.store_);
        token_ = std::move(other.token_);
        other.store_.reset();
    }
    return *this;
}

// The store pointer is taken out first, so the destructor cancels nothing afterwards, even if the
// call throws, and a second finish answers false.
bool OperationGuard::finish(std::string error, std::optional<std::string> message, bool failed) {
    auto store = std::move(store_);
    store_.reset();
    return store ? store->finish(token_, std::move(error), std::move(message), failed) : false;
}

OperationToken OperationGuard::release() {
    store_.reset();
    return token_;
}

void OperationGuard::cancel_now() noexcept {
    if (!store_) return;
    try {
        (void)store_->cancel(token_);
    } catch (...) {
        // Only a failed lock or allocation can land here; the status then
        // stays as it was, which a later start of the key replaces.
    }
    store_.reset();
}

}  // namespace lorvane::runtime
