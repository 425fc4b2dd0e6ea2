// Power.log and Decks.log lines: both decoders read the same bytes. Both accept
// any bytes, so not even the library's own errors may escape here.

#include "capture/logs/decks_log.h"
#include "capture/logs/power_log.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = lorvane::fuzz::as_text(data, size);
    lorvane::fuzz::require(lorvane::capture::decode_power_line(line) != nullptr, "a Power.log line gives an event");
    lorvane::fuzz::require(lorvane::capture::decode_deck_line(line) != nullptr, "a Decks.log line gives an event");
    return 0;
}
