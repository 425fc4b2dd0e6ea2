// What the account and public servers and the profile hand the session: the
// public manifest, connection.json, the saved credential text, the "/api/me"
// answer and error answers.

#include <string>

#include "account/public/public_manifest_decode.h"
#include "account/server/api_error_decode.h"
#include "account/session/connection_settings.h"
#include "account/session/session_inputs.h"
#include "base/json.h"
#include "fuzz_input.h"

namespace {

using lorvane::Value;
using lorvane::fuzz::refusable;
using lorvane::fuzz::require;
namespace account = lorvane::account;

void connection_file(std::string_view bytes) {
    const account::ConnectionSettingsRepository repository(lorvane::fuzz::process_folder());
    lorvane::fuzz::write_file(repository.path(), bytes);
    // Loading never fails: each origin is the file's when valid, else the default.
    const account::ConnectionSettings settings = repository.load();
    require(!settings.server.empty() && !settings.public_server.empty(), "both origins are set");
    require(account::normalize_server_origin(settings.server) == settings.server, "a loaded origin is normal");
}

void server_answers(std::string_view bytes) {
    Value payload;
    try {
        payload = lorvane::parse_json(bytes);
    } catch (const lorvane::Error&) {
        return;
    }
    (void)account::AccountResponseDecoder::decode(payload);
    refusable([&] { (void)account::decode_api_error(payload, 400, {}); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = lorvane::fuzz::as_text(data, size);
    refusable([&] { (void)account::PublicManifestDecoder::decode(bytes); });
    refusable([&] { (void)account::normalize_server_origin(bytes); });
    refusable([&] { (void)account::SavedCredentialDecoder::decode(bytes); });
    (void)account::retry_after_seconds(std::string(bytes));
    server_answers(bytes);
    connection_file(bytes);
    return 0;
}
