/*
 * Holds for each section the latest result, the last one without an error, the revision it waits
 * for and a flag for results not yet taken. invalidate sets the awaited revision; queue, started,
 * reject and publish then act only when they name that same revision, and readers go on with peek,
 * consume, acknowledge or discard. Each step of the work is mirrored in the operation store under
 * the section's name. The buffer's lock is held across those store calls, so slot and token change
 * together.
 */
#include "runtime/calculation/result_buffer.h"

#include <cmath>
#include <utility>

#include "base/error.h"

namespace lorvane::runtime {

ResultSnapshot::ResultSnapshot(Fields fields) : fields_(std::move(fields)) {
    if (fields_.revision < 0) throw ValueError(std::string(EXPECTED_NONNEGATIVE_SECTION_REVISION));
    if (fields_.generated_at && !std::isfinite(*fields_.generated_at)) {
        throw ValueError(std::string(EXPECTED_FINITE_COMPLETION_TIMESTAMP));
    }
}

ResultSnapshotPtr ResultSnapshot::make(Fields fields) {
    return std::make_shared<const ResultSnapshot>(std::move(fields));
}

ResultBuffer::ResultBuffer(std::shared_ptr<OperationStateStore> operations)
    : operations_(operations ? std::move(operations) : std::make_shared<OperationStateStore>()) {}

ResultBuffer::Section* ResultBuffer::find(std::string_view section) {
    auto it = sections_.find(section);
    return it == sections_.end() ? nullptr : &it->second;
}

const ResultBuffer::Section* ResultBuffer::find(std::string_view section) const {
    auto it = sections_.find(section);
    return it == sections_.end() ? nullptr : &it->second;
}

// Null for an unknown section as well as for another revision, which is how late results are
// turned away: after an invalidate to 5, a publish of revision 4 finds no slot. The caller must
// hold lock_.
ResultBuffer::Section* ResultBuffer::at_expected(std::string_view section, std::int64_t revision) {
    Section* slot = find(section);
    return slot != nullptr && slot->expected == revision ? slot : nullptr;
}

// last_good survives, so peek can still serve the older result while the new revision is being
// worked out. The new revision is not compared with the old one; the same number again also drops
// the latest result.
void ResultBuffer::invalidate(std::string_view section, std::int64_t revision) {
    std::lock_guard guard(lock_);
    Section* slot = find(section);
    if (slot == nullptr) slot = &sections_.try_emplace(std::string(section)).first->second;
    if (slot->token) {
        const OperationToken token = std::move(*slot->token);
        // Moving the token out leaves the optional engaged, so it has to be emptied explicitly.
        slot->token.reset();
        (void)operations_->cancel(token);
    }
    slot->expected = revision;
    slot->latest.reset();
    slot->dirty = false;
}

bool ResultBuffer::queue(std::string_view section, std::int64_t revision) {
    std::lock_guard guard(lock_);
    Section* slot = at_expected(section, revision);
    if (slot == nullptr) return false;
    // Queueing the same revision twice starts a second operation, and the first token goes stale
    // in the store.
    slot->token = operations_->start(std::string(section), revision, {}, true);
    return true;
}

bool ResultBuffer::started(std::string_view section, std::int64_t revision) {
    std::lock_guard guard(lock_);
    Section* slot = at_expected(section, revision);
    return slot != nullptr && slot->token && operations_->running(*slot->token);
}

OperationStatus ResultBuffer::operation_state(std::string_view section) const {
    return operations_->snapshot(section);
}

// Ends only the operation. The awaited revision stays, so a later publish of it is still accepted
// and gets a fresh operation.
bool ResultBuffer::reject(std::string_view section, std::int64_t revision) {
    std::lock_guard guard(lock_);
    Section* slot = at_expected(section, revision);
    return slot != nullptr && slot->token && operations_->discard(*slot->token);
}

bool ResultBuffer::publish(std::string_view section, const ResultSnapshotPtr& snapshot) {
    if (!snapshot) return false;
    if (!snapshot->section_id().empty() && snapshot->section_id() != section) {
        throw ValueError(std::string(SNAPSHOT_OF_ANOTHER_SECTION));
    }
    std::lock_guard guard(lock_);
    Section* slot = at_expected(section, snapshot->revision());
    if (slot == nullptr) return false;
    slot->latest = snapshot;
    // A failed result becomes the latest but leaves the older good one in place for peek.
    if (snapshot->error().empty()) slot->last_good = snapshot;

    // The section's operation ends with this publication. When it has ended
    // already, was replaced by another owner of the key or was evicted, the
    // finish is refused and a fresh operation stands for the publication.
    if (!slot->token || !operations_->finish(*slot->token, snapshot->error())) {
        slot->token = operations_->start(std::string(section), snapshot->revision());
        (void)operations_->finish(*slot->token, snapshot->error());
    }
    slot->dirty = true;
    return true;
}

std::set<std::string> ResultBuffer::dirty_sections() const {
    std::lock_guard guard(lock_);
    std::set<std::string> out;
    for (const auto& [name, slot] : sections_) {
        if (slot.dirty) out.insert(name);
    }
    return out;
}

// The awaited revisions stay, so work already under way can still publish; with its token gone,
// that publication starts an operation of its own.
void ResultBuffer::clear() {
    std::lock_guard guard(lock_);
    for (auto& [name, slot] : sections_) {
        if (slot.expected) operations_->clear(std::string_view(name));
        slot.token.reset();
        slot.latest.reset();
        slot.last_good.reset();
        slot.dirty = false;
    }
}

void ResultBuffer::clear_section(std::string_view section) {
    std::lock_guard guard(lock_);
    // Runs before the lookup, so the store forgets the key even when the buffer has no such
    // section.
    operations_->clear(section);
    Section* slot = find(section);
    if (slot == nullptr) return;
    slot->token.reset();
    slot->latest.reset();
    slot->last_good.reset();
    slot->dirty = false;
}

ResultSnapshotPtr ResultBuffer::peek(std::string_view section, bool last_good) const {
    std::lock_guard guard(lock_);
    const Section* slot = find(section);
    if (slot == nullptr) return nullptr;
    return last_good ? slot->last_good : slot->latest;
}

// Compares pointers, not contents. If a reader peeked at A and B was published since,
// acknowledging A answers false and B stays dirty.
bool ResultBuffer::acknowledge(std::string_view section, const ResultSnapshotPtr& snapshot) {
    std::lock_guard guard(lock_);
    Section* slot = find(section);
    if (slot == nullptr || !snapshot || slot->latest != snapshot) return false;
    slot->dirty = false;
    return true;
}

// Each publication is handed out once; a null expected takes whatever is latest. Wherever latest
// is reset, dirty is cleared too, so a dirty slot has a result to return.
ResultSnapshotPtr ResultBuffer::consume(std::string_view section, const ResultSnapshotPtr& expected) {
    std::lock_guard guard(lock_);
    Section* slot = find(section);
    if (slot == nullptr || !slot->dirty || (expected && slot->latest != expected)) return nullptr;
    slot->dirty = false;
    return slot->latest;
}

bool ResultBuffer::discard(std::string_view section, const ResultSnapshotPtr& snapshot) {
    std::lock_guard guard(lock_);
    Section* slot = find(section);
    if (slot == nullptr || !snapshot || slot->latest != snapshot) return false;
    slot->latest.reset();
    slot->dirty = false;
    // A good snapshot replaced its predecessor when it was published, so after this the section
    // has no good result until the next one arrives. An older last_good, kept past a failed
    // snapshot, is left alone.
    if (slot->last_good == snapshot) slot->last_good.reset();
    if (slot->token) (void)operations_->discard(*slot->token);
    return true;
}

}  // namespace lorvane::runtime
