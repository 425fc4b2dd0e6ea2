#pragma once

// Reads the Observer artifact from the account server: inline, or as a
// ticket for presigned object storage whose object must carry the identity
// the answer announces. Stateless.

#include <string_view>

#include "account/public/artifact_fetch_ports.h"
#include "account/server/account_call.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view OBSERVER_PATH = "/observer";
inline constexpr std::string_view OBSERVER_TRANSPORT_R2 = "r2";

struct ObserverPorts {
    AccountCall call;
    ObjectDownload download;
};

class ObserverArtifactFetcher {
public:
    explicit ObserverArtifactFetcher(ObserverPorts ports);

    // GET "/observer". An answer whose "transport" is "r2" names the object
    // of its "download" ticket, read bounded by "active" "uncompressed_bytes";
    // the object's "version" and "universe_id" must equal the active ones as
    // stored (else ApiError OBSERVER_IDENTITY_MISMATCH, before decoding) and
    // it is decoded with "active" as the expected identity. Any other answer
    // is the artifact itself, decoded without one. A ValueError of the
    // decoder becomes an ApiError with its text and no status. The result is
    // frozen: a caller that edits it thaws it.
    [[nodiscard]] Value get_observer() const;

private:
    ObserverPorts ports_;
};

}  // namespace lorvane::account
