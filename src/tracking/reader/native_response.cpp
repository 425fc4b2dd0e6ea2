/*
 * Turns the text and exit status of a finished helper run into a status, a payload and an error
 * message. Both decoders search the output backwards from its last line for a JSON object, so log
 * lines around it do no harm. Where none is found, one decoder throws, while the other answers
 * "invalid". The second also checks the types of "ok" and "error" before it weighs the exit
 * status.
 */
#include "tracking/reader/native_response.h"

#include <array>
#include <exception>
#include <optional>

#include "base/case_fold.h"
#include "base/json.h"

namespace lorvane::tracking {

namespace {

// Error phrases of a helper whose data is not there yet (compared case-folded).
constexpr std::array<std::string_view, 6> UNAVAILABLE_PHRASES = {
    "process not found",  "collection is not ready", "rank is not available",
    "rank is not ready",  "region is not ready",     "matchinfo is not available"};

// For "{}\r\n" the first pass sees an empty line at end 4, the CR LF is stepped over as one break
// to end 2, and the second pass parses "{}". A line such as "5" or "[1]" parses too but is no map,
// so the search moves on upwards.
std::optional<Value> last_object(std::string_view text) {
    std::size_t end = text.size();
    // Walks the lines from the last: each step takes the line that ends at `end`.
    while (true) {
        std::size_t start = end;
        while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) {
            try {
                Value parsed = parse_json(line);
                if (parsed.is_map()) return parsed;
            } catch (const std::exception&) {
                // Not JSON: a log line of the helper.
            }
        }
        if (start == 0) return std::nullopt;
        // Step over one line break: LF, CR or CR LF.
        end = start - 1;
        if (text[end] == '\n' && end > 0 && text[end - 1] == '\r') --end;
    }
}

}  // namespace

Value decode_native_response(std::string_view text) {
    std::optional<Value> found = last_object(text);
    if (!found) throw ValueError(std::string(NATIVE_NO_JSON));
    return *found;
}

NativeReadResponse decode_native_result(const CompletedNativeProcess& process) {
    const int code = process.returncode;
    std::optional<Value> envelope;
    if (!process.output_overflow) {
        try {
            envelope = last_object(process.stdout_text);
        } catch (const std::exception&) {
            envelope.reset();
        }
    }
    if (!envelope) return NativeReadResponse{std::string(NATIVE_STATUS_INVALID), Value::map({}), std::string(NATIVE_NO_JSON), code};
    const Value& payload = *envelope;
    const Value* ok = payload.find("ok");
    if (ok == nullptr || !ok->is_bool()) {
        return NativeReadResponse{std::string(NATIVE_STATUS_INVALID), payload, std::string(NATIVE_INVALID_OK), code};
    }
    const Value* error = payload.find("error");
    if (error != nullptr && !error->is_null() && !error->is_string()) {
        return NativeReadResponse{std::string(NATIVE_STATUS_INVALID), payload, std::string(NATIVE_INVALID_ERROR), code};
    }
    // Both signs of success are needed: an "ok" of true with exit status 3 falls through and ends
    // as "error", since the phrases below are only tried when "ok" is false.
    if (ok->as_bool() && code == 0) return NativeReadResponse{std::string(NATIVE_STATUS_READY), payload, "", code};

    const std::string text = error != nullptr && error->is_string() ? error->as_string() : std::string();
    bool unavailable = false;
    if (!ok->as_bool()) {
        // A refusal without text counts as "not there yet" only on a clean exit; with status 1 and
        // no text, no phrase matches and the result is "error" with NATIVE_FAILED.
        if (text.empty() && code == 0) {
            unavailable = true;
        } else {
            std::string folded;
            try {
                folded = case_fold(text);
            } catch (const std::exception&) {
                // Text that cannot be folded is searched as it stands, which keeps the exception
                // from leaving this function.
                folded = text;
            }
            for (const std::string_view phrase : UNAVAILABLE_PHRASES) {
                unavailable = unavailable || folded.find(phrase) != std::string::npos;
            }
        }
    }
    std::string message = text;
    if (message.empty()) message = std::string(code != 0 ? NATIVE_FAILED : NATIVE_NOT_READY);
    return NativeReadResponse{std::string(unavailable ? NATIVE_STATUS_UNAVAILABLE : NATIVE_STATUS_ERROR), payload,
                              std::move(message), code};
}

}  // namespace lorvane::tracking
