/*
 * Fetches the edition before the open one while making sure that a late answer cannot land on a
 * book that has moved on. A call to request makes a ticket and marks it active, load runs the
 * fetch for it, and complete hands the result over if the ticket still matches what is open. The
 * active ticket, generation counter and closed flag are shared under one lock, which is not held
 * during the fetch.
 */
#include "features/catalog/book/previous_catalog_loader.h"

#include <exception>

#include "base/error.h"
#include "base/text.h"
#include "runtime/error_text.h"

namespace lorvane::catalog {

UniverseScope universe_scope(const Value& registry) {
    UniverseScope scope;
    const Value& id = registry["universe_id"];
    // The card universe version stands in when the registry has no universe id.
    scope.universe = is_empty_value(id) ? registry["card_universe_version"] : id;
    const Value& uid = registry["universe_uid"];
    scope.uid = uid.is_null() ? std::string() : text_form(uid);
    return scope;
}

bool has_preceding_version(const Value& edition) {
    const Value& version = edition["version"];
    // The type test guards as_int, and version 1 has nothing before it.
    return version.is_int() && version.as_int() > 1;
}

PreviousCatalogLoader::PreviousCatalogLoader(LoadFunction load) : load_(std::move(load)) {}

std::shared_ptr<PreviousCatalogLoader> PreviousCatalogLoader::of_version_function(VersionFunction function) {
    return std::make_shared<PreviousCatalogLoader>(
        [function = std::move(function)](const PreviousEditionRequest& request) {
            // An empty function yields an empty value, which load reports as a result with neither
            // edition nor error.
            return function ? function(request->version) : Value();
        });
}

PreviousEditionRequest PreviousCatalogLoader::request(const Value& open_edition, const Value& registry) {
    if (!has_preceding_version(open_edition)) throw ValueError(std::string(NO_PRECEDING_CATALOG_VERSION));
    auto made = std::make_shared<PreviousEditionRequestData>();
    // With version 5 open, version 4 is requested; the check above keeps this at 1 or more.
    made->version = open_edition["version"].as_int() - 1;
    made->anchor = open_edition["identity"];
    made->scope = universe_scope(registry);
    made->registry = registry;
    std::lock_guard guard(lock_);
    if (closed_) throw StateError(std::string(PREVIOUS_LOADER_CLOSED));
    made->generation = ++generation_;
    // Replacing the active ticket makes any earlier one obsolete, even if its fetch is still
    // running.
    active_ = made;
    return made;
}

PreviousEditionResult PreviousCatalogLoader::load(const PreviousEditionRequest& request) const noexcept {
    try {
        auto result = std::make_shared<PreviousEditionResultData>();
        result->request = request;
        {
            std::lock_guard guard(lock_);
            // This spares a fetch for a ticket already replaced. It can still become obsolete once
            // the lock is released, so complete tests it again.
            if (closed_ || !request || request != active_) {
                result->error = std::string(CATALOG_REQUEST_OBSOLETE);
                return result;
            }
        }
        try {
            Value edition = load_ ? load_(request) : Value();
            if (!is_empty_value(edition)) {
                // An edition of another version or universe is turned into an error, so it is
                // never passed on as the predecessor.
                if (!(edition["version"] == Value(request->version))) {
                    throw ValueError(std::string(PREVIOUS_VERSION_MISMATCH));
                }
                if (!(edition["universe"] == request->scope.universe)) {
                    throw ValueError(std::string(PREVIOUS_UNIVERSE_MISMATCH));
                }
                result->edition = std::move(edition);
            }
        } catch (...) {
            // Failures travel as text in the result because load is noexcept; the edition is
            // cleared so that an error never comes with one.
            result->edition = Value();
            result->error = runtime::error_text(std::current_exception());
        }
        return result;
    } catch (...) {
        // Only an allocation can fail here; the book then sees no result.
        return nullptr;
    }
}

PreviousEditionResult PreviousCatalogLoader::complete(const PreviousEditionResult& result, const Value& open_edition,
                                                      const Value& registry) {
    if (!result || !result->request) return nullptr;
    const UniverseScope scope = universe_scope(registry);
    std::lock_guard guard(lock_);
    const PreviousEditionRequest& request = result->request;
    // Tickets are compared by pointer, so an equal copy does not count as the active one.
    if (closed_ || request != active_ || request->generation != generation_) return nullptr;
    // The open edition or registry may have changed since the request. A mismatch drops this
    // result but leaves the ticket active.
    if (!(request->anchor == open_edition["identity"]) || !(request->scope == scope)) return nullptr;
    // Clearing the ticket lets a result be accepted only once; a second call with it returns null.
    active_.reset();
    return result;
}

void PreviousCatalogLoader::invalidate() {
    std::lock_guard guard(lock_);
    // A running fetch is not stopped; its result is refused later by complete.
    ++generation_;
    active_.reset();
}

void PreviousCatalogLoader::close() {
    std::lock_guard guard(lock_);
    // Nothing here reopens the loader: request then throws, load reports an obsolete request and
    // complete returns null.
    closed_ = true;
    ++generation_;
    active_.reset();
}

bool PreviousCatalogLoader::closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

std::int64_t PreviousCatalogLoader::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

}  // namespace lorvane::catalog
