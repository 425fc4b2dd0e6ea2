// The release server: the envelopes of every platform, signed by the
// stand-in's throwaway key, and the installers they name.

#include "devserver/dev_server.h"
#include "devserver/release_signer.h"
#include "devserver/routes/routes.h"

namespace lorvane::devserver {

void add_release_routes(const RouteAdder& add, DevState& state) {
    const DevReleaseSigner* signer = state.signer();
    if (signer == nullptr) return;
    for (auto& [path, release] : signer->releases(state.origin())) {
        add("GET", release.envelope_path, [envelope = release.envelope](const test::LoggedRequest&) {
            return json_answer(200, envelope);
        });
        add("GET", release.installer_path, [installer = release.installer](const test::LoggedRequest&) {
            return test::Answer{.body = installer};
        });
    }
}

}  // namespace lorvane::devserver
