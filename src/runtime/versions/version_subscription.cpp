/*
 * Gathers commit receipts that concern the declared sources or scope fields and merges them into
 * one pending receipt. offer() filters without the lock, merges under it and wakes the consumer
 * when the pending state was empty; take() hands over the merged receipt and empties the state,
 * which arms the next wake. The first header, the last header and the event map change together
 * under lock_, and a set first header means something is pending.
 */
#include "runtime/versions/version_subscription.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "base/error.h"

namespace lorvane::runtime {

namespace {

// The event with the higher sequence gives every field (the stored one on a
// tie); the stamps span both; the hints unite, the stored ones first.
CommittedDomainEvent merged_event(const CommittedDomainEvent& stored, const CommittedDomainEvent& incoming) {
    CommittedDomainEvent::Fields out = incoming.sequence() > stored.sequence() ? incoming.fields() : stored.fields();
    // Stamps 3 to 4 followed by 4 to 6 become 3 to 6. Taking minimum and maximum makes the span
    // independent of the order in which the events arrive.
    out.old_stamp = std::min(stored.old_stamp(), incoming.old_stamp());
    out.new_stamp = std::max(stored.new_stamp(), incoming.new_stamp());
    out.affects_all = stored.affects_all() || incoming.affects_all();
    // Single hints say nothing more once the whole dataset is affected, so they are dropped
    // instead of united.
    if (out.affects_all) {
        out.changed_ids.clear();
        out.changed_pairs.clear();
        out.time_buckets.clear();
    } else {
        unite_event_hints(out, stored.fields(), incoming.fields());
    }
    return CommittedDomainEvent(std::move(out));
}

// An event carrying too many hints widens to the whole dataset.
CommittedDomainEvent bounded(CommittedDomainEvent event) {
    // A count equal to MAX_EVENT_HINTS is still kept in detail; one more widens the event. This
    // bounds what a long series of merges can store.
    if (event_hint_count(event.fields()) <= MAX_EVENT_HINTS) return event;
    CommittedDomainEvent::Fields fields = event.fields();
    fields.affects_all = true;
    fields.changed_ids.clear();
    fields.changed_pairs.clear();
    fields.time_buckets.clear();
    return CommittedDomainEvent(std::move(fields));
}

void report_failed_wake(const char* what) {
    std::string line(NOTIFICATION_FAILED);
    line += ": ";
    line += what;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace

VersionSubscription::VersionSubscription(std::function<void()> wake, std::vector<DatasetDependency> sources,
                                         std::vector<std::string> scope_fields)
    : wake_(std::move(wake)) {
    if (!wake_) throw TypeError(std::string(EXPECTED_THREAD_NOTIFICATION));
    for (auto& source : sources) {
        if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(std::move(source));
    }
    for (auto& name : scope_fields) {
        const auto field = parse_scope_field(name);
        if (!field) throw ValueError(std::string(UNKNOWN_SUBSCRIBED_SCOPE_FIELD));
        // Repeats are found by parsed id. The name is added in the same step, so both lists keep
        // the same order and length.
        if (std::find(scope_field_ids_.begin(), scope_field_ids_.end(), *field) != scope_field_ids_.end()) continue;
        scope_field_ids_.push_back(*field);
        scope_fields_.push_back(std::move(name));
    }
}

void VersionSubscription::offer(const VersionCommitReceipt& receipt) {
    const std::string& active_region = receipt.scope().region_scope();
    // Points into the receipt, which outlives this call; events are copied when they enter the
    // map.
    std::vector<const CommittedDomainEvent*> kept;
    for (const CommittedDomainEvent& event : receipt.events()) {
        if (event.old_stamp() == event.new_stamp()) continue;
        const bool wanted = std::any_of(sources_.begin(), sources_.end(), [&](const DatasetDependency& source) {
            return source.matches(event.key(), active_region);
        });
        if (wanted) kept.push_back(&event);
    }
    const bool boundary = std::any_of(scope_field_ids_.begin(), scope_field_ids_.end(), [&](ScopeField field) {
        return scope_field_differs(receipt.previous_scope(), receipt.scope(), field);
    });
    // A change of a subscribed scope field is enough on its own, so the pending receipt may carry
    // no events.
    if (kept.empty() && !boundary) return;

    std::function<void()> wake;
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        const bool was_empty = !first_.has_value();
        // Receipts may arrive out of order. If sequence 7 comes before 5, the header of 5 becomes
        // the first and supplies the previous scope, while 7 stays the last and supplies the
        // current one.
        if (!first_ || receipt.sequence() < first_->sequence) {
            first_.emplace(Header{receipt.sequence(), receipt.previous_scope(), receipt.scope()});
        }
        if (!last_ || receipt.sequence() > last_->sequence) {
            last_.emplace(Header{receipt.sequence(), receipt.previous_scope(), receipt.scope()});
        }
        for (const CommittedDomainEvent* event : kept) {
            auto stored = events_.find(event->key());
            if (stored == events_.end()) {
                events_.emplace(event->key(), bounded(*event));
            } else {
                stored->second = bounded(merged_event(stored->second, *event));
            }
        }
        // One wake covers all receipts merged until the next take(). The callback is copied
        // because close() may clear wake_ once the lock is released.
        if (was_empty) wake = wake_;
    }
    if (!wake) return;
    // Runs after the lock is released, so the callback may call take() or close() directly without
    // deadlock. An exception is reported and goes no further; the pending receipt stays available.
    try {
        wake();
    } catch (const std::exception& error) {
        report_failed_wake(error.what());
    } catch (...) {
        report_failed_wake("unknown error");
    }
}

std::optional<VersionCommitReceipt> VersionSubscription::take() {
    std::lock_guard guard(lock_);
    if (closed_ || !first_) return std::nullopt;
    std::vector<CommittedDomainEvent> events;
    events.reserve(events_.size());
    for (auto& [key, event] : events_) events.push_back(std::move(event));
    // The map is ordered by key already; order by sequence, keeping that.
    std::stable_sort(events.begin(), events.end(), [](const CommittedDomainEvent& a, const CommittedDomainEvent& b) {
        return a.sequence() < b.sequence();
    });
    // Spans the whole batch: the scope before its lowest sequence, and the scope and number of its
    // highest.
    VersionCommitReceipt merged(last_->sequence, first_->previous_scope, last_->scope, std::move(events));
    events_.clear();
    first_.reset();
    last_.reset();
    return merged;
}

void VersionSubscription::close() {
    // Declared outside the locked block so that the callback, and whatever it captured, is
    // destroyed after the lock is released. An offer() that has already copied the callback can
    // still run it after close() returns.
    std::function<void()> dropped;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        events_.clear();
        first_.reset();
        last_.reset();
        dropped = std::move(wake_);
        wake_ = nullptr;
    }
}

bool VersionSubscription::closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

}  // namespace lorvane::runtime
