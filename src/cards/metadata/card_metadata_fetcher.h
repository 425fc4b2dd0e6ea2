#pragma once

// CardMetadataFetcher: the card-list request to the card-data service. One
// GET with the given user agent and "Accept: application/json"; any failure of
// the transport (connection, TLS, time-out, an answer that is not success
// after redirects) reaches the caller.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/https.h"

namespace lorvane::cards {

// The card list is far below this (a full list is tens of MB); a longer body
// fails with net::RESPONSE_EXCEEDS_LIMIT instead of filling memory.
inline constexpr std::int64_t CARD_LIST_LIMIT = 134217728;
inline constexpr std::string_view METADATA_ACCEPT = "application/json";
inline constexpr std::chrono::milliseconds METADATA_TIMEOUT{25000};

struct MetadataFetchRequest {
    std::string url;
    std::string user_agent;
    std::chrono::milliseconds timeout = METADATA_TIMEOUT;

    friend bool operator==(const MetadataFetchRequest&, const MetadataFetchRequest&) = default;
};

// The response body exactly as received.
struct RawCardMetadata {
    std::string url;
    std::string body;

    friend bool operator==(const RawCardMetadata&, const RawCardMetadata&) = default;
};

class CardMetadataFetcher {
public:
    // A null transport means net::shared_transport().
    explicit CardMetadataFetcher(std::shared_ptr<const net::HttpsTransport> transport = {});

    [[nodiscard]] RawCardMetadata fetch(const MetadataFetchRequest& request) const;

private:
    std::shared_ptr<const net::HttpsTransport> transport_;
};

}  // namespace lorvane::cards
