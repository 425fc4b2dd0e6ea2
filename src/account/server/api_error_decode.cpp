/*
 * Maps a failed HTTP exchange to an ApiError. exchange catches what the transport throws,
 * status_error has error_payload unwrap and parse the body, and error_fields picks message, code,
 * details and wait out of the result. A body that cannot be read becomes an empty map, so the
 * caller still gets an error with the status and a generic message.
 */
#include "account/server/api_error_decode.h"

#include <algorithm>
#include <limits>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "net/artifact_decode.h"

namespace lorvane::account {

namespace {

// A missing code and a JSON null both give none; a code of another type, such as a number, is kept
// as text.
std::optional<std::string> code_text(const Value* code) {
    if (code == nullptr || code->is_null()) return std::nullopt;
    return text_form(*code);
}

std::string server_error(int status) { return std::string(SERVER_ERROR_PREFIX) + std::to_string(status); }

// Bytes as UTF-8 text, each maximal ill-formed piece replaced by U+FFFD.
std::string decode_replacing(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const utf8::Decoded decoded = utf8::decode(bytes, at);
        if (decoded.length > 0) {
            out.append(bytes.substr(at, decoded.length));
            at += decoded.length;
            continue;
        }
        // The longest start of a well-formed sequence counts as one bad piece.
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // Lead bytes outside these ranges keep need at 0 and are replaced alone. The narrowed
        // bounds apply to the second byte only: they shut out overlong forms (E0, F0), surrogates
        // (ED) and values above U+10FFFF (F4).
        std::size_t need = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // Starts at 1 so that the outer loop moves on even for a lone bad byte. For E2 82 41, need
        // is 2, 82 is taken and 41 stops the loop: one U+FFFD replaces two bytes, and the 41 is
        // then read as "A".
        std::size_t taken = 1;
        for (std::size_t i = 0; i < need && at + taken < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[at + taken]);
            if (c < low || c > high) break;
            low = 0x80;
            high = 0xBF;
            ++taken;
        }
        utf8::append(out, U'\uFFFD');
        at += taken;
    }
    return out;
}

}  // namespace

std::int64_t retry_after_seconds(const std::optional<std::string>& header) {
    if (!header) return 0;
    if (const auto seconds = read_int(Value(*header))) return std::max<std::int64_t>(0, *seconds);
    // Digits that read_int refuses only for their size.
    std::string_view text = trim(*header);
    // The sign is noted before it is stripped, because an oversized negative number must end as 0,
    // not as the maximum.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    // The empty test is needed since all_of accepts an empty range: a lone "+" would otherwise
    // saturate. "1.5" fails at the dot and gives 0.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return negative ? 0 : std::numeric_limits<std::int64_t>::max();
}

ApiErrorInfo error_fields(const Value& payload, int status, const net::Headers& headers) {
    ApiErrorInfo info;
    info.status = status;
    info.details = Value::map({});
    const Value* error = payload.is_map() ? payload.find("error") : nullptr;
    if (error != nullptr && error->is_map()) {
        const Value* message = error->find("message");
        info.message = is_empty_value(message) ? server_error(status) : text_form(*message);
        const Value* code = error->find("code");
        info.code = code_text(code);
        // Reading *info.code relies on is_empty_value counting a missing or null code as empty,
        // the cases where code_text gives none. With status 503, no message and code "busy", the
        // text becomes "Server error 503 [busy]".
        if (!is_empty_value(code)) info.message += " [" + *info.code + "]";
        const Value* details = error->find("details");
        if (details != nullptr && details->is_map() && details->size() > 0) info.details = *details;
    } else {
        info.message = is_empty_value(error) ? server_error(status) : text_form(*error);
        info.code = payload.is_map() ? code_text(payload.find("code")) : std::nullopt;
    }
    info.retry_after = retry_after_seconds(headers.get("Retry-After"));
    return info;
}

ApiError decode_api_error(const Value& payload, int status, const net::Headers& headers) {
    return error_fields(payload, status, headers).as_error();
}

Value error_payload(const net::HttpStatusError& error) {
    // Never destroyed, like an ApiError's empty details (a job may still
    // fail while the process ends through exit()).
    static const Value& empty = *new Value(Value::map({}));
    if (!error.body_complete() || error.body().empty()) return empty;
    try {
        const net::BoundedArtifactDecoder decoder;
        const std::string bytes = decoder.unwrap_public(error.body(), ERROR_BODY_LAYER_BOUND);
        // Replacement comes after unwrapping, as compressed bytes are not text; a stray bad byte
        // inside a message then need not cost the whole payload.
        return parse_json(decode_replacing(bytes));
    } catch (const std::exception&) {
        return empty;
    }
}

ApiError status_error(const net::HttpStatusError& error) {
    return decode_api_error(error_payload(error), error.status(), error.headers());
}

ApiError unreachable_error(const net::TransportError& error) {
    return ApiError(std::string(CANNOT_REACH_SERVER_PREFIX) + error.what());
}

net::Response exchange(const net::HttpsTransport& transport, const net::Request& request,
                       const net::OpenOptions& options, std::initializer_list<int> answered) {
    try {
        return transport.open(request, options);
    } catch (const net::HttpStatusError& error) {
        if (std::find(answered.begin(), answered.end(), error.status()) != answered.end()) {
            // The transport reports this status by throwing, so the response is rebuilt from the
            // exception; body_complete goes along to let the caller recognise a cut body.
            return net::Response{error.status(), error.headers(), error.body(), error.body_complete()};
        }
        throw status_error(error);
    } catch (const net::TransportError& error) {
        throw unreachable_error(error);
    }
}

}  // namespace lorvane::account
