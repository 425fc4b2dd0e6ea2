/*
 * Builds account requests and decides which of them carry a credential. request lays the caller's
 * headers over the defaults, adds URL and body, and passes the result to decorate. That step takes
 * out every Authorization field and puts back at most one, only for the authenticated scope and a
 * URL on the API's origin. Both work on copies and share no state.
 */
#include "account/server/authenticated_request.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "net/url_parts.h"

namespace lorvane::account {

namespace {

bool same_name(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Sets the field in the place of an earlier one of the same name, else at the end.
void put(std::vector<net::Headers::Field>& fields, std::string name, std::string value) {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const net::Headers::Field& f) { return same_name(f.first, name); });
    if (found != fields.end()) {
        *found = {std::move(name), std::move(value)};
    } else {
        fields.emplace_back(std::move(name), std::move(value));
    }
}

// The fields without Authorization; the first Authorization value goes to `removed`.
net::Headers without_authorization(const net::Headers& headers, std::optional<std::string>& removed) {
    net::Headers kept;
    for (const auto& [name, value] : headers) {
        // Repeated fields are all dropped, whatever their letter case, but only the first value is
        // remembered.
        if (same_name(name, AUTHORIZATION)) {
            if (!removed) removed = value;
        } else {
            kept.add(name, value);
        }
    }
    return kept;
}

struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
    friend bool operator==(const Origin&, const Origin&) = default;
};

// None when scheme, authority or host is missing or the port is invalid. Scheme and host are
// lowercased and an absent port is filled in, so an https URL without a port equals the same one
// with port 443.
std::optional<Origin> origin_of(std::string_view url) {
    const net::UrlParts parts = net::split_url(url);
    if (!parts.scheme || !parts.authority || parts.host.empty()) return std::nullopt;
    Origin origin{ascii_lower(*parts.scheme), ascii_lower(parts.host), 0};
    const net::PortReading port = net::read_port(parts.port);
    switch (port.kind) {
        case net::PortReading::Kind::invalid: return std::nullopt;
        case net::PortReading::Kind::number: origin.port = port.number; break;
        case net::PortReading::Kind::absent: origin.port = origin.scheme == "https" ? 443 : 80; break;
    }
    return origin;
}

struct BodyOf {
    // No data means no body at all, whereas empty RawBytes still give a body, of zero length.
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const RawBytes& raw) const { return raw.bytes; }
    std::optional<std::string> operator()(const Value& value) const {
        return write_json(value, JsonFormat::compact_ascii());
    }
};

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
    const auto left = origin_of(a);
    const auto right = origin_of(b);
    // Two unreadable URLs do not match, even when their texts are identical, so decorate adds no
    // credential for them.
    return left && right && *left == *right;
}

net::Request AuthenticatedRequestDecorator::request(std::string_view origin, std::string_view token,
                                                    std::string method, std::string_view path,
                                                    const RequestData& data, const net::Headers& headers) {
    std::vector<net::Headers::Field> fields{
        {"Accept", std::string(ACCOUNT_ACCEPT)},
        {"Content-Type", std::string(ACCOUNT_CONTENT_TYPE)},
        {"User-Agent", std::string(ACCOUNT_USER_AGENT)},
        {"Accept-Language", std::string(ACCOUNT_ACCEPT_LANGUAGE)},
    };
    // A caller's field replaces the default of the same name in its place; when the caller repeats
    // a name, the last value wins.
    for (const auto& [name, value] : headers) put(fields, name, value);

    net::Request request;
    request.method = std::move(method);
    // Joined without a separator, so the path must bring its own leading slash.
    request.url = std::string(origin) + std::string(path);
    for (auto& [name, value] : fields) request.headers.add(std::move(name), std::move(value));
    request.body = std::visit(BodyOf{}, data);
    return decorate(request, token, origin);
}

net::Request AuthenticatedRequestDecorator::decorate(const net::Request& request, std::string_view token,
                                                     std::string_view api_origin, std::string_view endpoint_scope) {
    std::optional<std::string> supplied;
    net::Request copy;
    copy.method = request.method;
    copy.url = request.url;
    copy.body = request.body;
    copy.headers = without_authorization(request.headers, supplied);
    // Shares `supplied` with the call above, so a value among the ordinary headers takes
    // precedence over one found here.
    copy.unredirected_headers = without_authorization(request.unredirected_headers, supplied);
    // Returns after the stripping, so an Authorization the caller supplied is withheld from other
    // origins and scopes too.
    if (endpoint_scope != AUTHENTICATED_SCOPE || !same_origin(request.url, api_origin)) return copy;
    if (!token.empty()) {
        copy.unredirected_headers.add(std::string(AUTHORIZATION), std::string(BEARER_PREFIX) + std::string(token));
    } else if (supplied && !supplied->empty()) {
        // Without a token the caller's own value is passed on as it stands, with no bearer prefix
        // added. Like the token, it goes only into the unredirected headers, even if it came in an
        // ordinary one.
        copy.unredirected_headers.add(std::string(AUTHORIZATION), std::move(*supplied));
    }
    return copy;
}

}  // namespace lorvane::account
