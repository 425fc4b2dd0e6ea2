// JSON text: parse_json either refuses with its own error or gives a value that
// the writer writes and the reader reads back equal, in every writer format.

#include "base/json.h"
#include "fuzz_input.h"

namespace {

void round_trip(const lorvane::Value& value) {
    using lorvane::JsonFormat;
    for (const JsonFormat& format : {JsonFormat{}, JsonFormat::compact(), JsonFormat::canonical(),
                                     JsonFormat{",", ": ", false, false, 2}}) {
        const std::string text = lorvane::write_json(value, format);
        lorvane::fuzz::require(lorvane::parse_json(text) == value, "written JSON reads back equal");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = lorvane::fuzz::as_text(data, size);
    lorvane::Value value;
    try {
        value = lorvane::parse_json(text);
    } catch (const lorvane::Error&) {
        return 0;
    }
    // A value that parsed has a JSON form: the writer may not refuse it.
    round_trip(value);
    return 0;
}
