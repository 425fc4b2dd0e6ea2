/*
 * Keeps a card list on disk, refreshes it on a thread of its own, and passes card art requests to
 * a fetcher that uses the same write lifecycle. refresh_metadata decides whether a refresh may
 * start, then the thread runs Shared::refresh, which fetches, decodes and publishes the list and
 * reports through the events port. The thread holds Shared rather than the cache object, so it can
 * finish after the cache is gone. Closing deals with the art fetcher first and then drains the
 * gate for the card-list event.
 */
#include "cards/metadata/card_collection.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/file_signature.h"
#include "base/json.h"
#include "cards/art/callback_gate.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/metadata/card_metadata_fetcher.h"
#include "net/url_parts.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "runtime/profile/clock.h"
#include "runtime/profile/profile_paths.h"

#if !defined(LORVANE_CARD_METADATA_ORIGIN) || !defined(LORVANE_CARD_ART_ORIGIN)
#error "The card-data origins come from the build (src/cards/CMakeLists.txt)"
#endif

namespace lorvane::cards {

namespace {

// Takes the place of a missing events port, so the refresh thread and the art callbacks can call
// it without testing for null.
class NoEvents final : public CardDataEvents {
public:
    void metadata_ready(Value /*cards*/, std::string /*error*/) override {}
    void art_ready(std::string /*card_id*/, std::string /*path*/) override {}
    void art_failed(std::string /*card_id*/, std::string /*error*/) override {}
};

// Only text is folded, so lower must already be lower case. The cast is needed because
// std::tolower is undefined for negative char values.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    }
    return true;
}

// The origin without a trailing "/"; only https with a host and an optional
// port passes, so no path, query, fragment or credentials ride along.
std::string checked_origin(std::string origin) {
    if (origin.ends_with('/')) origin.pop_back();
    const net::UrlParts parts = net::split_url(origin);
    const bool https = parts.scheme && equals_ascii_lower(*parts.scheme, "https") && parts.authority &&
                       !parts.host.empty() && !parts.user_info && parts.path.empty() && !parts.query &&
                       !parts.fragment && net::read_port(parts.port).kind != net::PortReading::Kind::invalid;
    if (!https) throw ValueError(std::string(CARD_DATA_ORIGIN_INVALID));
    return origin;
}

// A folder that already exists is no error; a failure is rethrown as a FileError that names the
// folder.
void create_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw FileError("Creating the folder failed: " + folder.string() + ": " + error.message());
}

}  // namespace

namespace {

// The development stand-in's origin, or nothing.
std::optional<std::string> development_card_data_origin() {
#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
    // The environment is read only in development builds, and a variable set to empty text counts
    // as unset.
    const char* value = std::getenv(DEVELOPMENT_CARD_DATA_VARIABLE.data());
    if (value != nullptr && *value != '\0') return std::string(value);
#endif
    return std::nullopt;
}

}  // namespace

// One development variable replaces both built-in origins, so card list and art then come from the
// same place.
std::string default_card_metadata_origin() {
    return development_card_data_origin().value_or(LORVANE_CARD_METADATA_ORIGIN);
}
std::string default_card_art_origin() { return development_card_data_origin().value_or(LORVANE_CARD_ART_ORIGIN); }

// What a running refresh needs, kept apart from HearthstoneJsonCache so that the thread's
// shared_ptr keeps it alive. Nothing in here may refer back to the cache object.
struct HearthstoneJsonCache::Shared {
    Shared(std::shared_ptr<CardDataEvents> events_port, std::shared_ptr<MetadataCatalogRepository> repo,
           std::shared_ptr<const net::HttpsTransport> transport, std::string address, std::filesystem::path receipt)
        : events(std::move(events_port)),
          repository(std::move(repo)),
          writes(std::make_shared<runtime::WriteLifecycle>()),
          gate(writes),
          fetcher(std::move(transport)),
          card_list_url(std::move(address)),
          receipt_path(std::move(receipt)) {}

    const std::shared_ptr<CardDataEvents> events;
    const std::shared_ptr<MetadataCatalogRepository> repository;
    // Must stay declared before gate, which is built from it: members are initialised in
    // declaration order.
    const std::shared_ptr<runtime::WriteLifecycle> writes;
    // The card-list event's gate; the art events have the fetcher's.
    CallbackGate gate;
    const CardMetadataFetcher fetcher;
    const std::string card_list_url;
    const std::filesystem::path receipt_path;
    // Set on the calling thread, cleared by the refresh thread.
    std::atomic<bool> pending{false};

    // The body of the refresh thread; nothing escapes it.
    void refresh(runtime::WriteTicket& ticket) noexcept {
        // The event carries either the card index with an empty error, or an empty map with the
        // error text.
        Value cards = Value::map({});
        std::string error;
        try {
            const RawCardMetadata raw = fetcher.fetch(MetadataFetchRequest{
                .url = card_list_url, .user_agent = std::string(CARD_DATA_USER_AGENT), .timeout = METADATA_TIMEOUT});
            // Decoded before publishing, so a body that is no valid catalog throws here and is not
            // published.
            const Value rows = decode_public_catalog(raw.body);
            (void)repository->publish_display(raw.body, card_list_url, receipt_path);
            cards = metadata_index(rows);
        } catch (...) {
            cards = Value::map({});
            try {
                // Making the text can itself throw; the inner catch keeps the function noexcept
                // and lets the clean-up below run.
                error = runtime::error_text(std::current_exception());
            } catch (...) {
                error = std::string(runtime::UNKNOWN_ERROR_TYPE);
            }
        }
        // Cleared before the event goes out, so a listener that asks for another refresh from
        // metadata_ready does not find this one still pending.
        pending.store(false);
        repository->end_refresh();
        (void)ticket.finish(error);
        try {
            (void)gate.deliver([&] { events->metadata_ready(std::move(cards), std::move(error)); });
        } catch (...) {
            // An exception from the listener must stop here, because leaving a noexcept function
            // would end the process.
            runtime::report_uncaught(METADATA_THREAD_NAME, std::current_exception());
        }
    }
};

HearthstoneJsonCache::HearthstoneJsonCache(std::filesystem::path root, std::shared_ptr<CardDataEvents> events,
                                           std::shared_ptr<MetadataCatalogRepository> repository,
                                           CardDataOptions options)
    : root_(std::move(root)), wall_clock_(std::move(options.wall_clock)) {
    const runtime::ProfilePaths paths(root_, std::filesystem::path());
    collection_ = paths.collection();
    art_folder_ = paths.card_art();
    display_ = collection_ / DISPLAY_FILE;
    approved_ = collection_ / APPROVED_FILE;
    receipt_ = collection_ / RECEIPT_FILE;
    // Both origins are checked before the create_folder calls, so a refused one throws without
    // creating these folders.
    const std::string metadata_origin = checked_origin(std::move(options.metadata_origin));
    const std::string art_origin = checked_origin(std::move(options.art_origin));
    if (!wall_clock_) wall_clock_ = [] { return runtime::SYSTEM_CLOCK.wall_time(); };
    if (!events) events = std::make_shared<NoEvents>();
    if (!repository) repository = std::make_shared<MetadataCatalogRepository>(root_);
    std::shared_ptr<const net::HttpsTransport> transport =
        options.transport ? std::move(options.transport) : net::shared_transport();

    create_folder(collection_);
    create_folder(art_folder_);

    // The transport is copied here and moved into the art fetcher below, so this has to come
    // first. The art fetcher also receives this object's write lifecycle.
    shared_ = std::make_shared<Shared>(events, std::move(repository), transport,
                                       metadata_origin + std::string(CARD_LIST_PATH), receipt_);
    // The callbacks hold the port, not this object: a download may end after it.
    art_ = std::make_unique<CardArtFetcher>(
        std::make_shared<CardArtDiskCache>(art_folder_), std::move(transport),
        art_origin + std::string(CARD_ART_PATH) + std::string(ART_TEMPLATE_FIELD) + ".png",
        std::string(CARD_DATA_USER_AGENT),
        [events](const std::string& card_id, const std::string& path) { events->art_ready(card_id, path); },
        [events](const std::string& card_id, const std::string& error) { events->art_failed(card_id, error); },
        shared_->writes, options.max_workers);
}

// Closes the cache if the owner did not. An exception leaving a destructor would end the process,
// so it is reported instead.
HearthstoneJsonCache::~HearthstoneJsonCache() {
    try {
        close();
    } catch (...) {
        runtime::report_uncaught("card data cache", std::current_exception());
    }
}

Value HearthstoneJsonCache::load_metadata() {
    const std::vector<std::string> clear{"public"};
    const std::shared_ptr<const CardMetadataSnapshot> snapshot = shared_->repository->reload(false, clear);
    return snapshot->public_->cards;
}

// Seconds since the display file was last modified, or infinity when its origin cannot be
// confirmed. The receipt must name the current card-list URL, so changing the metadata origin
// makes the stored list count as outdated.
double HearthstoneJsonCache::metadata_age() const {
    constexpr double NEVER = std::numeric_limits<double>::infinity();
    const FileContent receipt = read_whole_file(receipt_);
    if (!receipt.ok()) return NEVER;
    try {
        const Value parsed = parse_json(receipt.bytes);
        if (!parsed.is_map()) return NEVER;
        const Value* source = parsed.find("source");
        if (source == nullptr || !source->is_string() || source->as_string() != shared_->card_list_url) return NEVER;
    } catch (const std::exception&) {
        return NEVER;
    }
    const std::optional<FileSignature> display = file_signature(display_);
    if (!display) return NEVER;
    // The file time is in nanoseconds, the clock in seconds: 1000000000000 ns is 1000 s, so a
    // clock at 1600 gives an age of 600.
    const double age = wall_clock_() - static_cast<double>(display->mtime_ns) / 1e9;
    // A file time ahead of the clock counts as age 0, that is, as just written.
    return age > 0 ? age : 0.0;
}

// True means the thread was started, not that the refresh succeeded; the outcome arrives through
// metadata_ready. force skips the age test alone: a closed lifecycle or a pending refresh still
// gives false.
bool HearthstoneJsonCache::refresh_metadata(bool force) {
    if (shared_->writes->closed() || shared_->pending.load()) return false;
    if (!force && metadata_age() < METADATA_MAX_AGE) return false;
    if (!shared_->repository->begin_refresh()) return false;
    std::optional<runtime::WriteTicket> accepted = shared_->writes->accept();
    if (!accepted) {
        // A begun refresh has to be ended again or the repository would go on counting it as
        // running. That happens here without a ticket, in the catch below if no thread starts, and
        // otherwise in Shared::refresh.
        shared_->repository->end_refresh();
        return false;
    }
    // std::function needs a copyable body; the ticket is shared with it.
    const auto ticket = std::make_shared<runtime::WriteTicket>(std::move(*accepted));
    // Set before the thread starts: a fast thread could otherwise clear the flag first, and the
    // late store would leave it set with no refresh running.
    shared_->pending.store(true);
    try {
        runtime::start_named_thread(std::string(METADATA_THREAD_NAME),
                                    [shared = shared_, ticket] { shared->refresh(*ticket); });
    } catch (...) {
        // No thread will run Shared::refresh, so its clean-up is done here: ticket, flag,
        // repository. The exception is kept aside so the caller still gets the original one.
        const std::exception_ptr failure = std::current_exception();
        (void)ticket->finish(runtime::error_text(failure));
        shared_->pending.store(false);
        shared_->repository->end_refresh();
        std::rethrow_exception(failure);
    }
    return true;
}

std::filesystem::path HearthstoneJsonCache::art_path(std::string_view card_id) const {
    return art_->cache()->path(card_id);
}

std::optional<std::filesystem::path> HearthstoneJsonCache::request_art(std::string_view card_id, bool force) {
    return art_->request(card_id, force);
}

std::optional<std::filesystem::path> HearthstoneJsonCache::refresh_art(std::string_view card_id) {
    return art_->refresh(card_id);
}

// The destructor calls this as well, so it must tolerate a second run after an explicit close.
void HearthstoneJsonCache::close() {
    art_->close();
    shared_->gate.drain();
}

// The one lifecycle behind both the refresh tickets and the art fetcher.
const std::shared_ptr<runtime::WriteLifecycle>& HearthstoneJsonCache::writes() const noexcept {
    return shared_->writes;
}

const std::shared_ptr<MetadataCatalogRepository>& HearthstoneJsonCache::repository() const noexcept {
    return shared_->repository;
}

// A momentary reading: it can already be false while metadata_ready is still being delivered.
bool HearthstoneJsonCache::metadata_pending() const noexcept { return shared_->pending.load(); }

// These accessors return references to stored members, so a caller that outlives the cache needs
// its own copy.
const std::string& HearthstoneJsonCache::card_list_url() const noexcept { return shared_->card_list_url; }
const std::filesystem::path& HearthstoneJsonCache::collection_folder() const noexcept { return collection_; }
const std::filesystem::path& HearthstoneJsonCache::art_folder() const noexcept { return art_folder_; }
const std::filesystem::path& HearthstoneJsonCache::display_path() const noexcept { return display_; }
const std::filesystem::path& HearthstoneJsonCache::approved_path() const noexcept { return approved_; }
const std::filesystem::path& HearthstoneJsonCache::receipt_path() const noexcept { return receipt_; }

}  // namespace lorvane::cards
