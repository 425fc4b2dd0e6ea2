/*
 * Sends one GET for the card list and returns the requested address with the body unparsed.
 */
#include "cards/metadata/card_metadata_fetcher.h"

#include <utility>

namespace lorvane::cards {

CardMetadataFetcher::CardMetadataFetcher(std::shared_ptr<const net::HttpsTransport> transport)
    : transport_(transport ? std::move(transport) : net::shared_transport()) {}

RawCardMetadata CardMetadataFetcher::fetch(const MetadataFetchRequest& request) const {
    net::Request get;
    get.url = request.url;
    get.headers = net::Headers{{"User-Agent", request.user_agent}, {"Accept", std::string(METADATA_ACCEPT)}};
    const net::Response response =
        transport_->open(get, net::OpenOptions{.timeout = request.timeout, .max_body = CARD_LIST_LIMIT});
    // The limit applies twice: the transport gets it as max_body, and it bounds the reading of the
    // body here.
    return RawCardMetadata{request.url, net::read_bounded(response, CARD_LIST_LIMIT)};
}

}  // namespace lorvane::cards
