#pragma once

// HearthstoneJsonCache: a profile's adapter to the outside card-data service.
// It refreshes the card list at most once every 7 days (or when forced) on a
// background thread and publishes it through the metadata catalog repository,
// and it serves card art from the art cache, downloading what is missing
// through a bounded pool. No caller blocks on the network: a valid file on
// disk is answered at once, anything else arrives later through the events
// port, called from worker threads (the Qt side turns the calls into queued
// signals).
//
// Every public operation is called on one thread (the GUI thread). One write
// lifecycle covers the card-list refresh and the art downloads; once it is
// closed nothing new starts and no event is delivered, while running work
// finishes its tickets.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "cards/art/card_art_fetcher.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "net/https.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::cards {

inline constexpr std::string_view CARD_DATA_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/153.0.0.0 "
    "Safari/537.36 Lorvane/1.0";
inline constexpr std::string_view CARD_LIST_PATH = "/v1/latest/enUS/cards.json";
inline constexpr std::string_view CARD_ART_PATH = "/v1/render/latest/enUS/256x/";
// Seconds a downloaded card list stays fresh (7 days).
inline constexpr double METADATA_MAX_AGE = 604800;
inline constexpr std::string_view METADATA_THREAD_NAME = "lorvane-card-metadata";
inline constexpr std::string_view CARD_DATA_ORIGIN_INVALID = "Card-data service origin must be an https origin";

// The environment variable that points a development build's card-data
// service (both hosts) at a stand-in origin.
inline constexpr std::string_view DEVELOPMENT_CARD_DATA_VARIABLE = "LORVANE_DEV_CARD_DATA_ORIGIN";

// The origins the build was configured with (CMake cache variables
// LORVANE_CARD_METADATA_ORIGIN and LORVANE_CARD_ART_ORIGIN). A development
// build answers LORVANE_DEV_CARD_DATA_ORIGIN for both instead when it is set
// and not empty; a packaged build never reads the variable.
[[nodiscard]] std::string default_card_metadata_origin();
[[nodiscard]] std::string default_card_art_origin();

// What a card-data cache reports, called from worker threads.
class CardDataEvents {
public:
    virtual ~CardDataEvents() = default;
    // A card-list refresh ended: the card map (card id → row) and "", or an
    // empty map and the error text.
    virtual void metadata_ready(Value cards, std::string error) = 0;
    // A downloaded image was stored at the path.
    virtual void art_ready(std::string card_id, std::string path) = 0;
    // A download failed with the error text.
    virtual void art_failed(std::string card_id, std::string error) = 0;
};

struct CardDataOptions {
    // https origins (scheme, host, optional port) of the metadata and art hosts.
    std::string metadata_origin = default_card_metadata_origin();
    std::string art_origin = default_card_art_origin();
    // Null: net::shared_transport().
    std::shared_ptr<const net::HttpsTransport> transport;
    // Epoch seconds; empty: the system clock.
    std::function<double()> wall_clock;
    int max_workers = DEFAULT_ART_WORKERS;
};

class HearthstoneJsonCache {
public:
    // Creates card_collection and card_art/enUS/256x below the root. Without a
    // repository a private one is made for the root; null events are ignored.
    // An origin that is not https (scheme, host and optional port only) is a
    // ValueError CARD_DATA_ORIGIN_INVALID.
    HearthstoneJsonCache(std::filesystem::path root, std::shared_ptr<CardDataEvents> events,
                         std::shared_ptr<MetadataCatalogRepository> repository = {}, CardDataOptions options = {});
    // Closes; a running refresh or download finishes on its own.
    ~HearthstoneJsonCache();
    HearthstoneJsonCache(const HearthstoneJsonCache&) = delete;
    HearthstoneJsonCache& operator=(const HearthstoneJsonCache&) = delete;

    // The public view's cards after a reload without the related layer that
    // drops the manual "public" override.
    [[nodiscard]] Value load_metadata();
    // Seconds since the display list was stored: infinity unless the receipt
    // is a map whose "source" is exactly the card-list address and the display
    // file exists; otherwise now minus the file's modification time, at least 0.
    [[nodiscard]] double metadata_age() const;
    // Starts a card-list refresh thread; true when one was started. False when
    // closed, while this cache's refresh is pending, when the list is younger
    // than METADATA_MAX_AGE (unless forced), while another refresh of the
    // repository runs, or when the lifecycle refuses a ticket. A thread that
    // cannot start passes its error (ticket, flag and refresh lock released).
    bool refresh_metadata(bool force = false);

    // The art file of the card, whether or not it exists.
    [[nodiscard]] std::filesystem::path art_path(std::string_view card_id) const;
    // The path of a valid cached file, or nothing when a download was queued
    // or refused.
    std::optional<std::filesystem::path> request_art(std::string_view card_id, bool force = false);
    // Drops the cached file and queues a forced download.
    std::optional<std::filesystem::path> refresh_art(std::string_view card_id);
    // Stops everything new and every further event; does not wait for work.
    void close();

    // The lifecycle of the refresh and the downloads, for the shutdown report.
    [[nodiscard]] const std::shared_ptr<runtime::WriteLifecycle>& writes() const noexcept;
    [[nodiscard]] const std::shared_ptr<MetadataCatalogRepository>& repository() const noexcept;
    [[nodiscard]] bool metadata_pending() const noexcept;
    [[nodiscard]] const std::string& card_list_url() const noexcept;
    [[nodiscard]] const std::filesystem::path& collection_folder() const noexcept;
    [[nodiscard]] const std::filesystem::path& art_folder() const noexcept;
    [[nodiscard]] const std::filesystem::path& display_path() const noexcept;
    [[nodiscard]] const std::filesystem::path& approved_path() const noexcept;
    [[nodiscard]] const std::filesystem::path& receipt_path() const noexcept;
    [[nodiscard]] const CardArtFetcher& art_fetcher() const noexcept { return *art_; }

private:
    struct Shared;

    std::filesystem::path root_;
    std::filesystem::path collection_;
    std::filesystem::path art_folder_;
    std::filesystem::path display_;
    std::filesystem::path approved_;
    std::filesystem::path receipt_;
    std::function<double()> wall_clock_;
    // What the refresh thread holds: it may outlive this object.
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<CardArtFetcher> art_;
};

}  // namespace lorvane::cards
