// The shared text rules on arbitrary bytes: strict base64 and hex (with their
// round trips), ISO-8601 times and dates, integer reading, Unicode trimming and
// case folding.

#include <string>

#include "base/base64.h"
#include "base/case_fold.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "base/value.h"
#include "fuzz_input.h"

namespace {

using lorvane::fuzz::refusable;
using lorvane::fuzz::require;

void codecs(std::string_view text) {
    // Each decoder has its own block, so text that base64 refuses still reaches the hex decoder.
    refusable([&] {
        const std::string bytes = lorvane::base64_decode(text);
        // Decoded bytes are compared, not the text, so the input need not be spelled as the
        // encoder would spell it.
        require(lorvane::base64_decode(lorvane::base64_encode(bytes)) == bytes, "base64 round trip");
    });
    refusable([&] {
        const std::string bytes = lorvane::hex_decode(text);
        require(lorvane::hex_decode(lorvane::hex_encode(bytes)) == bytes, "hex round trip");
    });
}

void times(std::string_view text) {
    refusable([&] {
        const lorvane::IsoTime time = lorvane::parse_iso_time(text);
        // A time without an offset names no single instant, so it stops here; the return leaves
        // only this lambda, and the date check below still runs.
        if (!time.aware()) return;
        // The offset can move a time out of range: 0001-01-01T00:00:00+01:00 falls before year 1
        // in UTC.
        const lorvane::UtcTime instant = time.instant();
        // An instant inside the years 1 to 9999 has a UTC text that reads back.
        if (!lorvane::iso_representable(instant)) return;
        const lorvane::IsoTime again = lorvane::parse_iso_time(lorvane::iso_utc_text(instant));
        require(again.instant() == instant, "the UTC text of an instant reads back");
    });
    refusable([&] { (void)lorvane::parse_iso_date(text); });
}

// Nothing here is wrapped in refusable: these functions must take any bytes without throwing.
void words(std::string_view text) {
    (void)lorvane::read_int(lorvane::Value(text));
    const std::string_view trimmed = lorvane::trim(text);
    require(trimmed.size() <= text.size(), "trimming never grows");
    require(lorvane::trim(trimmed) == trimmed, "trimming twice changes nothing");
    const std::string folded = lorvane::case_fold(text);
    // The input may be malformed UTF-8, yet the folded and re-cased texts must still come out well
    // formed.
    require(lorvane::is_valid_utf8(folded), "folded text is UTF-8");
    require(lorvane::case_fold(folded) == folded, "folding twice changes nothing");
    require(lorvane::is_valid_utf8(lorvane::upper_case(text)), "upper case is UTF-8");
    require(lorvane::is_valid_utf8(lorvane::lower_case(text)), "lower case is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = lorvane::fuzz::as_text(data, size);
    codecs(text);
    times(text);
    words(text);
    return 0;
}
