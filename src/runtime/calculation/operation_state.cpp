/*
 * Keeps the latest status of each operation key and lets only the key's current token change it.
 * start issues a numbered token; running, report, finish, cancel and discard look it up, copy the
 * held snapshot, alter the copy and store it through write. Entries live in two lists, active and
 * inactive, each in order of writing, and an open-addressing hash table points into them. Only
 * inactive entries are evicted, so active ones can push the store above its limit. One lock guards
 * all of this, and OperationGuard cancels its operation on destruction unless it was finished or
 * released.
 */
#include "runtime/calculation/operation_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "runtime/error_report.h"

namespace lorvane::runtime {

std::string_view phase_name(OperationPhase phase) noexcept {
    switch (phase) {
        case OperationPhase::queued: return "queued";
        case OperationPhase::running: return "running";
        case OperationPhase::completed: return "completed";
        case OperationPhase::failed: return "failed";
        case OperationPhase::cancelled: return "cancelled";
    }
    // Reached only by a value outside the enumerators.
    return "cancelled";
}

OperationStateStore::OperationStateStore(std::int64_t max_states) : max_states_(max_states) {
    if (max_states < 1) throw ValueError(std::string(OPERATION_STATE_LIMIT_POSITIVE));
}

// Linear probing: answers the key's cell, or the free cell where it would go. The table must be
// non-empty with a power-of-two size and a free cell, or the mask is wrong or the loop never ends.
// With 16 cells, hash 37 starts at 37 & 15 = 5; if 5 and 6 hold other keys, the answer is 7.
std::size_t OperationStateStore::locate(std::string_view key, std::size_t hash) const noexcept {
    const std::size_t mask = cells_.size() - 1;
    std::size_t i = hash & mask;
    while (cells_[i].used && (cells_[i].hash != hash || cells_[i].entry->status->key() != key)) i = (i + 1) & mask;
    return i;
}

// Compares the whole token and not just its key, so a token from before a restart of the key finds
// nothing. The used_ check also keeps locate away from a table that has no cells yet.
std::size_t OperationStateStore::find_current(const OperationToken& token) const noexcept {
    if (used_ == 0) return NO_CELL;
    const std::size_t cell = locate(token.key, hash_of(token.key));
    if (!cells_[cell].used || cells_[cell].entry->status->token != token) return NO_CELL;
    return cell;
}

// The cell and its entry point at each other; eviction relies on the back reference to find the
// cell without probing.
void OperationStateStore::place(std::size_t cell, std::size_t hash, Order::iterator entry) noexcept {
    cells_[cell] = Cell{hash, entry, true};
    entry->cell = cell;
    ++used_;
}

// Frees a cell by shifting later ones back instead of leaving a marker, because locate stops at
// the first free cell and would miss keys stored beyond a gap. The entry stays in its list; the
// caller removes or reuses it.
void OperationStateStore::unplace(std::size_t cell) noexcept {
    const std::size_t mask = cells_.size() - 1;
    std::size_t hole = cell;
    for (std::size_t next = (hole + 1) & mask; cells_[next].used; next = (next + 1) & mask) {
        // A cell whose home lies cyclically in (hole, next] stays where it is;
        // any other moves back into the hole, which then moves on.
        const std::size_t home = cells_[next].hash & mask;
        // With hole 3 and next 5, a home of 4 stays, while a home of 3 moves back. The second form
        // handles wrapping: with hole 14 and next 1, a home of 15 stays and a home of 14 moves.
        const bool stays = hole < next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        cells_[hole] = cells_[next];
        cells_[hole].entry->cell = hole;
        hole = next;
    }
    cells_[hole] = Cell{};
    --used_;
}

// Keeps the table at most half full: 16 cells take 8 entries, and the ninth (9 * 2 = 18) grows it
// to 32. The new table is allocated before anything changes, so a failed allocation leaves the old
// one intact.
void OperationStateStore::reserve_one() {
    if ((used_ + 1) * 2 <= cells_.size()) return;
    std::vector<Cell> grown(std::max<std::size_t>(16, cells_.size() * 2));
    cells_.swap(grown);
    used_ = 0;
    // Growing changes the mask and thus every home cell, so all entries are placed anew using
    // their stored hashes. The list nodes do not move.
    for (Order* list : {&active_, &inactive_}) {
        for (auto entry = list->begin(); entry != list->end(); ++entry) {
            place(locate(entry->status->key(), entry->hash), entry->hash, entry);
        }
    }
}

// Expects lock_ held, and either the key's present cell or NO_CELL for a new key. A cell index
// must not be reused after this call, since eviction can shift cells.
void OperationStateStore::write(std::size_t cell, std::size_t hash, OperationStatusSnapshot status) {
    const bool active = status.active();
    // Allocated before the lists and the table are touched, so a failure here changes nothing.
    auto shared = std::make_shared<const OperationStatusSnapshot>(std::move(status));
    Order& target = active ? active_ : inactive_;
    Order::iterator entry;
    if (cell != NO_CELL) {
        entry = cells_[cell].entry;
        // Splicing relinks the node at the newest end without allocating, and the cell's iterator
        // stays valid even when the entry changes lists.
        target.splice(target.end(), entry->active ? active_ : inactive_, entry);
    } else if (active && std::cmp_greater_equal(used_, max_states_) && !inactive_.empty()) {
        // The write would evict the oldest inactive key right away: the new
        // key takes over its entry.
        entry = inactive_.begin();
        unplace(entry->cell);
        target.splice(target.end(), inactive_, entry);
        // Located only after unplace, which may have shifted cells. The table needs no growth
        // because the number of entries stays the same.
        place(locate(shared->key(), hash), hash, entry);
    } else {
        reserve_one();
        target.push_back(Entry{});
        entry = std::prev(target.end());
        place(locate(shared->key(), hash), hash, entry);
    }
    // Replaces the pointer and not the snapshot, so readers holding the earlier status keep it
    // unchanged.
    entry->status = std::move(shared);
    // One counter numbers the writes of both lists, which lets snapshots merge them into a single
    // order.
    entry->written = ++written_;
    entry->hash = hash;
    entry->active = active;
    evict();
}

// With a limit of 2 and three active entries nothing is dropped; when one of them becomes
// inactive, it is the oldest inactive entry and is evicted by that same write.
void OperationStateStore::evict() noexcept {
    while (std::cmp_greater(used_, max_states_) && !inactive_.empty()) {
        unplace(inactive_.front().cell);
        inactive_.pop_front();
    }
}

// Starting a key again replaces its status and makes the earlier token ineffective, but carries
// over the last good revision.
OperationToken OperationStateStore::start(std::string key, std::optional<std::int64_t> revision, std::string message,
                                          bool queued) {
    const std::size_t hash = hash_of(key);
    std::lock_guard guard(lock_);
    OperationToken token{std::move(key), ++counter_};
    std::size_t cell = used_ == 0 ? NO_CELL : locate(token.key, hash);
    std::optional<std::int64_t> last_good;
    if (cell != NO_CELL && cells_[cell].used) {
        last_good = cells_[cell].entry->status->last_good_revision;
    } else {
        // The free cell found is not passed on, because write may grow the table first and has to
        // locate the key again.
        cell = NO_CELL;
    }
    write(cell, hash,
          {.token = token,
           .phase = queued ? OperationPhase::queued : OperationPhase::running,
           .source_revision = revision,
           .message = std::move(message),
           .last_good_revision = last_good});
    return token;
}

// Refuses an entry that is no longer active, so a late call cannot revive an ended operation.
bool OperationStateStore::running(const OperationToken& token) {
    std::lock_guard guard(lock_);
    const std::size_t cell = find_current(token);
    if (cell == NO_CELL || !cells_[cell].entry->active) return false;
    OperationStatusSnapshot next = *cells_[cell].entry->status;
    next.phase = OperationPhase::running;
    write(cell, cells_[cell].hash, std::move(next));
    return true;
}

bool OperationStateStore::report(const OperationToken& token, std::optional<double> progress,
                                 std::optional<std::string> message) {
    if (progress) {
        // A NaN or infinite progress refuses the whole report, message included. Finite values are
        // clamped: 130 becomes 100 and -5 becomes 0.
        if (!std::isfinite(*progress)) return false;
        progress = std::clamp(*progress, 0.0, 100.0);
    }
    std::lock_guard guard(lock_);
    const std::size_t cell = find_current(token);
    if (cell == NO_CELL || !cells_[cell].entry->active) return false;
    OperationStatusSnapshot next = *cells_[cell].entry->status;
    if (progress) next.progress = progress;
    if (message) next.message = std::move(*message);
    write(cell, cells_[cell].hash, std::move(next));
    return true;
}

bool OperationStateStore::finish(const OperationToken& token, std::string error, std::optional<std::string> message,
                                 bool failed) {
    std::lock_guard guard(lock_);
    const std::size_t cell = find_current(token);
    if (cell == NO_CELL || !cells_[cell].entry->active) return false;
    OperationStatusSnapshot next = *cells_[cell].entry->status;
    // A non-empty error means failure even when failed is false, and a failure without text gets
    // the general one. The last good revision changes only on success.
    if (failed || !error.empty()) {
        next.phase = OperationPhase::failed;
        next.error = error.empty() ? std::string(OPERATION_FAILED) : std::move(error);
    } else {
        next.phase = OperationPhase::completed;
        next.error.clear();
        next.last_good_revision = next.revision();
    }
    if (message) next.message = std::move(*message);
    write(cell, cells_[cell].hash, std::move(next));
    return true;
}

bool OperationStateStore::cancel(const OperationToken& token) {
    std::lock_guard guard(lock_);
    const std::size_t cell = find_current(token);
    if (cell == NO_CELL || !cells_[cell].entry->active) return false;
    OperationStatusSnapshot next = *cells_[cell].entry->status;
    next.phase = OperationPhase::cancelled;
    write(cell, cells_[cell].hash, std::move(next));
    return true;
}

// Unlike cancel, this also applies to an operation that has already ended, so a completed result
// can be withdrawn.
bool OperationStateStore::discard(const OperationToken& token) {
    std::lock_guard guard(lock_);
    const std::size_t cell = find_current(token);
    if (cell == NO_CELL) return false;
    OperationStatusSnapshot next = *cells_[cell].entry->status;
    next.phase = OperationPhase::cancelled;
    // Withdraws the last good revision only when it is this operation's own. A carried-over 3
    // stays when the operation's revision is 5.
    if (next.last_good_revision == next.revision()) next.last_good_revision.reset();
    write(cell, cells_[cell].hash, std::move(next));
    return true;
}

// Null when the key is not held, whether it was never started, cleared or evicted.
OperationStatus OperationStateStore::snapshot(std::string_view key) const {
    const std::size_t hash = hash_of(key);
    std::lock_guard guard(lock_);
    if (used_ == 0) return nullptr;
    const Cell& cell = cells_[locate(key, hash)];
    return cell.used ? cell.entry->status : nullptr;
}

std::vector<OperationStatus> OperationStateStore::snapshots() const {
    std::lock_guard guard(lock_);
    std::vector<OperationStatus> out;
    out.reserve(used_);
    auto a = active_.begin();
    auto b = inactive_.begin();
    // Merges two lists that are already sorted by write number: active 2 and 5 with inactive 3 and
    // 4 gives 2, 3, 4, 5, oldest write first.
    while (a != active_.end() || b != inactive_.end()) {
        if (b == inactive_.end() || (a != active_.end() && a->written < b->written)) {
            out.push_back((a++)->status);
        } else {
            out.push_back((b++)->status);
        }
    }
    return out;
}

void OperationStateStore::clear(std::optional<std::string_view> key) {
    const std::size_t hash = key ? hash_of(*key) : 0;
    std::lock_guard guard(lock_);
    if (!key) {
        // The token counter is not reset, so a token issued before the clear cannot equal one
        // issued later for the same key.
        active_.clear();
        inactive_.clear();
        std::fill(cells_.begin(), cells_.end(), Cell{});
        used_ = 0;
        return;
    }
    if (used_ == 0) return;
    const std::size_t cell = locate(*key, hash);
    if (!cells_[cell].used) return;
    // Read before unplace, which may move another key's entry into this cell.
    const Order::iterator entry = cells_[cell].entry;
    unplace(cell);
    (entry->active ? active_ : inactive_).erase(entry);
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
        // The operation guarded so far is cancelled before the other one is taken over.
        cancel_now();
        store_ = std::move(other.store_);
        token_ = std::move(other.token_);
        other.store_.reset();
    }
    return *this;
}

bool OperationGuard::finish(std::string error, std::optional<std::string> message, bool failed) {
    // The store is let go first, so the destructor no longer cancels even if this finish is
    // refused or throws. A second finish answers false.
    auto store = std::move(store_);
    store_.reset();
    return store ? store->finish(token_, std::move(error), std::move(message), failed) : false;
}

// Ends the guarding without changing the status; whoever takes the token now has to end the
// operation.
OperationToken OperationGuard::release() {
    store_.reset();
    return token_;
}

// noexcept because the destructor and move assignment call it. After a finish the store is empty,
// and this does nothing.
void OperationGuard::cancel_now() noexcept {
    if (!store_) return;
    try {
        (void)store_->cancel(token_);
    } catch (...) {
        // Only a failed lock or allocation can land here; the status then
        // stays as it was until a later start of the key replaces it.
        report_uncaught("operation guard", std::current_exception());
    }
    store_.reset();
}

}  // namespace lorvane::runtime
