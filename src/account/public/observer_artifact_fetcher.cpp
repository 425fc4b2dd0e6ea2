/*
 * Asks the account server for the Observer artifact and follows one of two paths to the same
 * decoder. An inline answer is decoded as it is; a ticket answer is replaced by the downloaded
 * object, whose version and universe must match before decoding.
 */
#include "account/public/observer_artifact_fetcher.h"

#include <optional>
#include <string>
#include <utility>

#include "account/published/observer_artifact_decoder.h"
#include "account/server/api_error.h"
#include "base/error.h"
#include "base/text.h"

namespace lorvane::account {

ObserverArtifactFetcher::ObserverArtifactFetcher(ObserverPorts ports) : ports_(std::move(ports)) {}

Value ObserverArtifactFetcher::get_observer() const {
    const Value answer = ports_.call("GET", OBSERVER_PATH, {});
    Value artifact = answer;
    std::optional<Value> expected;
    if (answer["transport"] == Value(OBSERVER_TRANSPORT_R2)) {
        const Value& active = answer["active"];
        artifact = ports_.download(answer["download"], read_int(active["uncompressed_bytes"]).value_or(0));
        if (!(artifact["version"] == active["version"]) || !(artifact["universe_id"] == active["universe_id"])) {
            throw ApiError(std::string(OBSERVER_IDENTITY_MISMATCH));
        }
        expected = active;
    }
    // Only the decoder's ValueError is translated here; errors from the call or the download pass
    // through unchanged.
    try {
        return ObserverArtifactDecoder::decode(artifact, expected);
    } catch (const ValueError& error) {
        throw ApiError(error.what());
    }
}

}  // namespace lorvane::account
