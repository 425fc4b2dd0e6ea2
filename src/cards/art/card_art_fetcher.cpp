/*
 * Turns requests for card art into background downloads and reports their outcomes through
 * callbacks. request marks the card as pending and takes a write ticket in one step, submit queues
 * the task and starts a worker if there is room, and work hands each task to download, which
 * fetches, stores, reports and unmarks it. Each way a task can end, be it a finished download, a
 * refused submit or a close, has to both unmark the card and finish its ticket; a card left marked
 * could not be downloaded again. Workers share ownership of the core, so its state outlives the
 * fetcher while they run.
 */
#include "cards/art/card_art_fetcher.h"

#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cards/art/callback_gate.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"

namespace lorvane::cards {

namespace {

bool kept_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '~';
}

// Replaces every occurrence of the field. The search runs over the template and not over the
// output, so inserted text is never scanned for the field again.
std::string replace_field(std::string_view address_template, std::string_view value) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = address_template.find(ART_TEMPLATE_FIELD, at);
        if (found == std::string_view::npos) break;
        out.append(address_template.substr(at, found - at));
        out.append(value);
        at = found + ART_TEMPLATE_FIELD.size();
    }
    out.append(address_template.substr(at));
    return out;
}

}  // namespace

std::string encode_card_id(std::string_view card_id) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(card_id.size());
    for (const char c : card_id) {
        const auto byte = static_cast<unsigned char>(c);
        if (kept_byte(byte)) {
            out += c;
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: byte 0xC3
            // becomes "%C3", a space "%20".
            out += HEX[byte >> 4U];
            out += HEX[byte & 0x0FU];
        }
    }
    return out;
}

// State shared by the fetcher and its workers. It must be owned by a shared_ptr, because submit
// gives each worker thread its own reference through shared_from_this().
struct CardArtFetcher::Core : std::enable_shared_from_this<Core> {
    struct Task {
        std::string card_id;
        runtime::WriteTicket ticket;
    };

    Core(std::shared_ptr<CardArtDiskCache> disk, std::shared_ptr<const net::HttpsTransport> opener,
         std::string address, std::string agent, ReadyCallback ready, ErrorCallback error,
         std::shared_ptr<runtime::WriteLifecycle> lifecycle, int workers_limit)
        : cache(std::move(disk)),
          transport(std::move(opener)),
          address_template(std::move(address)),
          user_agent(std::move(agent)),
          on_ready(std::move(ready)),
          on_error(std::move(error)),
          writes(lifecycle ? std::move(lifecycle) : std::make_shared<runtime::WriteLifecycle>()),
          max_workers(workers_limit),
          gate(writes),
          slots(static_cast<std::size_t>(workers_limit), false) {}

    const std::shared_ptr<CardArtDiskCache> cache;
    const std::shared_ptr<const net::HttpsTransport> transport;
    const std::string address_template;
    const std::string user_agent;
    const ReadyCallback on_ready;
    const ErrorCallback on_error;
    // Declared before gate, which is built from it; members are initialised in declaration order.
    const std::shared_ptr<runtime::WriteLifecycle> writes;
    const int max_workers;
    CallbackGate gate;

    // The fetcher's lock.
    mutable std::mutex lock;
    // A card is added before its task is submitted and removed by unmark. The transparent
    // comparison allows lookups by string_view without building a string.
    std::set<std::string, std::less<>> pending;  // guarded by lock

    // The pool's lock, never held with another of ours.
    std::mutex pool_lock;
    std::deque<Task> queue;   // guarded by pool_lock
    // One entry per allowed worker; the number of true entries equals workers.
    std::vector<bool> slots;  // guarded by pool_lock: slot numbers of live workers
    int workers = 0;          // guarded by pool_lock
    bool shut_down = false;   // guarded by pool_lock

    void unmark(std::string_view card_id) {
        std::lock_guard guard(lock);
        if (auto found = pending.find(card_id); found != pending.end()) pending.erase(found);
    }

    // Queues the task and starts a worker when fewer than max_workers run.
    void submit(Task task) {
        // The outcome is collected under pool_lock and settled after it is released, because
        // unmark takes the fetcher's lock and the two are never held together.
        std::optional<Task> refused;
        std::exception_ptr failure;
        {
            std::lock_guard guard(pool_lock);
            if (shut_down) {
                refused.emplace(std::move(task));
            } else {
                queue.push_back(std::move(task));
                if (workers < max_workers) {
                    // Takes the lowest free number; with workers below max_workers one is sure to
                    // exist. Slots true, false, true give 1.
                    std::size_t slot = 0;
                    while (slots[slot]) ++slot;
                    slots[slot] = true;
                    ++workers;
                    try {
                        // The worker waits for this lock before it looks at the queue.
                        runtime::start_named_thread(std::string(ART_THREAD_PREFIX) + std::to_string(slot),
                                                    [self = shared_from_this(), slot] { self->work(slot); });
                    } catch (...) {
                        failure = std::current_exception();
                        // Gives the claimed slot back so that a later submit can try to start a
                        // thread again.
                        slots[slot] = false;
                        --workers;
                        // Nobody took it: the queue is only read under this lock.
                        refused.emplace(std::move(queue.back()));
                        queue.pop_back();
                    }
                }
            }
        }
        if (!refused) return;
        unmark(refused->card_id);
        (void)refused->ticket.finish(failure ? runtime::error_text(failure) : std::string());
        // Passed on last, when the card is unmarked and its ticket finished, so the caller may
        // request the card again.
        if (failure) std::rethrow_exception(failure);
    }

    // One worker: queued downloads until the queue is empty.
    void work(std::size_t slot) {
        for (;;) {
            std::optional<Task> task;
            {
                std::lock_guard guard(pool_lock);
                // Finding the queue empty and giving up the slot happen under one lock. A submit
                // therefore either queues before this test and is served, or sees the slot free
                // and starts a new worker; no task is left without one.
                if (queue.empty()) {
                    slots[slot] = false;
                    --workers;
                    return;
                }
                task.emplace(std::move(queue.front()));
                queue.pop_front();
            }
            // Runs without pool_lock, so other workers and submit are not held up by a download.
            const std::string error = download(task->card_id);
            (void)task->ticket.finish(error);
        }
    }

    std::string fetch(const std::string& card_id) const {
        net::Request request;
        request.url = replace_field(address_template, encode_card_id(card_id));
        request.headers = net::Headers{{"User-Agent", user_agent}, {"Accept", std::string(ART_ACCEPT)}};
        net::Response response =
            transport->open(request, net::OpenOptions{.timeout = ART_TIMEOUT, .max_body = cache->limit()});
        // The status is not looked at here; a body that is no PNG, such as an error page, is
        // refused by the cache's write.
        if (!response.body_complete || response.body.size() > static_cast<std::uint64_t>(cache->limit())) {
            throw ValueError(std::string(ART_RESPONSE_EXCEEDS_LIMIT));
        }
        return std::move(response.body);
    }

    // Fetches and stores one image and reports the outcome; the error text,
    // empty on success. Never throws.
    std::string download(const std::string& card_id) noexcept {
        std::string error;
        try {
            // A failed request, an oversized body, an invalid image and a failed file write all
            // throw from this line and share the error path below. A throwing ready callback does
            // not get there, because deliver catches it, so one download never calls both
            // callbacks.
            const std::string path = cache->write(card_id, fetch(card_id)).string();
            deliver("card art ready", [&] {
                if (on_ready) on_ready(card_id, path);
            });
        } catch (...) {
            // Making the error text may itself throw, for instance when memory runs out; the fixed
            // text then stands in so that the failure is still reported.
            try {
                error = runtime::error_text(std::current_exception());
            } catch (...) {
                error = std::string(runtime::UNKNOWN_ERROR_TYPE);
            }
            deliver("card art failed", [&] {
                if (on_error) on_error(card_id, error);
            });
        }
        try {
            // Comes after the callback, so the card still counts as pending inside it and a new
            // download of the same card asked for there is not queued.
            unmark(card_id);
        } catch (...) {
            runtime::report_uncaught("card art download", std::current_exception());
        }
        return error;
    }

    // A callback that fails is reported, never taken for a failed download.
    template <class F>
    void deliver(std::string_view where, F&& fn) noexcept {
        try {
            (void)gate.deliver(std::forward<F>(fn));
        } catch (...) {
            runtime::report_uncaught(where, std::current_exception());
        }
    }

    void close() {
        // Has to come first: the gate refuses deliveries only once the lifecycle is closed, and
        // the drain at the end counts on no new ones starting.
        writes->close();
        std::deque<Task> dropped;
        {
            std::lock_guard guard(pool_lock);
            // Catches a request that got its ticket before the close but has not reached submit
            // yet; submit then refuses the task and settles it.
            shut_down = true;
            // The tasks are taken out under the lock and settled outside it, as unmark needs the
            // fetcher's lock.
            dropped.swap(queue);
        }
        for (Task& task : dropped) {
            unmark(task.card_id);
            (void)task.ticket.finish();
        }
        // Called with no lock held, since a running callback may call back into the fetcher and
        // need one.
        gate.drain();
    }
};

CardArtFetcher::CardArtFetcher(std::shared_ptr<CardArtDiskCache> cache,
                               std::shared_ptr<const net::HttpsTransport> transport, std::string address_template,
                               std::string user_agent, ReadyCallback on_ready, ErrorCallback on_error,
                               std::shared_ptr<runtime::WriteLifecycle> writes, int max_workers) {
    // All arguments are checked before the core exists. If a check throws, the destructor does not
    // run, so it never meets an empty core_.
    if (max_workers < 1) throw ValueError(std::string(ART_WORKER_LIMIT_INVALID));
    if (address_template.find(ART_TEMPLATE_FIELD) == std::string::npos) {
        throw ValueError(std::string(ART_TEMPLATE_INVALID));
    }
    if (!cache) throw ValueError(std::string(ART_CACHE_REQUIRED));
    if (!transport) transport = net::shared_transport();
    core_ = std::make_shared<Core>(std::move(cache), std::move(transport), std::move(address_template),
                                   std::move(user_agent), std::move(on_ready), std::move(on_error), std::move(writes),
                                   max_workers);
}

CardArtFetcher::~CardArtFetcher() {
    // An exception leaving a destructor would end the process, so it is reported instead.
    try {
        core_->close();
    } catch (...) {
        runtime::report_uncaught("card art fetcher", std::current_exception());
    }
}

std::optional<std::filesystem::path> CardArtFetcher::request(std::string_view card_id, bool force) {
    if (!force) {
        // Reads and checks the file on the caller's thread, before any lock is taken.
        if (std::optional<std::filesystem::path> cached = core_->cache->cached_path(card_id)) return cached;
    }
    // An early way out only; the ticket taken below under the lock decides.
    if (core_->writes->closed()) return std::nullopt;
    std::optional<runtime::WriteTicket> ticket;
    {
        // The pending test, the ticket and the mark share one hold of the lock, so two threads
        // asking for the same card start one download. Without a ticket the card stays unmarked.
        std::lock_guard guard(core_->lock);
        if (core_->pending.contains(card_id)) return std::nullopt;
        ticket = core_->writes->accept();
        if (!ticket) return std::nullopt;
        core_->pending.emplace(card_id);
    }
    // Called after the lock is released: a refused task is unmarked inside submit, which would
    // lock the same mutex twice on this thread.
    core_->submit(Core::Task{std::string(card_id), std::move(*ticket)});
    return std::nullopt;
}

std::optional<std::filesystem::path> CardArtFetcher::refresh(std::string_view card_id) {
    // Tested before the deletion, so a closed fetcher does not remove a file it could no longer
    // replace.
    if (core_->writes->closed()) return std::nullopt;
    try {
        core_->cache->invalidate(card_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Forced, so the answer is always empty and the image arrives through the ready callback. If a
    // download of the card is already pending, no second one is queued.
    return request(card_id, true);
}

void CardArtFetcher::close() { core_->close(); }

bool CardArtFetcher::pending(std::string_view card_id) const {
    std::lock_guard guard(core_->lock);
    return core_->pending.contains(card_id);
}

const std::shared_ptr<runtime::WriteLifecycle>& CardArtFetcher::writes() const noexcept { return core_->writes; }

const std::shared_ptr<CardArtDiskCache>& CardArtFetcher::cache() const noexcept { return core_->cache; }

int CardArtFetcher::max_workers() const noexcept { return core_->max_workers; }

}  // namespace lorvane::cards
