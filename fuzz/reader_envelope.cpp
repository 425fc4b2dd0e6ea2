// The reader helper's standard output: the last line that holds a JSON object
// becomes the response, and a completed run is classified without throwing.

#include <string>

#include "fuzz_input.h"
#include "tracking/reader/native_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tracking = lorvane::tracking;
    const std::string_view text = lorvane::fuzz::as_text(data, size);
    lorvane::fuzz::refusable([&] {
        const lorvane::Value envelope = tracking::decode_native_response(text);
        lorvane::fuzz::require(envelope.is_map(), "the envelope is an object");
    });
    // The first byte picks the exit status and whether the output hit its cap.
    const int returncode = size > 0 ? static_cast<int>(data[0] % 4) - 1 : 0;
    const bool overflow = size > 0 && (data[0] & 0x80) != 0;
    const tracking::NativeReadResponse response =
        tracking::decode_native_result({returncode, std::string(text), std::string(text.substr(0, 64)), overflow});
    lorvane::fuzz::require(response.status == tracking::NATIVE_STATUS_READY ||
                               response.status == tracking::NATIVE_STATUS_UNAVAILABLE ||
                               response.status == tracking::NATIVE_STATUS_ERROR ||
                               response.status == tracking::NATIVE_STATUS_INVALID,
                           "the status is one of the four");
    return 0;
}
