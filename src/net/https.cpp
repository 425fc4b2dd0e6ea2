#include "net/https.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <utility>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "net/signed_object_transfer.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::net {

namespace {

bool same_name(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

// ---------------------------------------------------------------------------
// Headers

Headers::Headers(std::initializer_list<Field> fields) : fields_(fields) {}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : fields_) {
        if (same_name(n, name)) return v;
    }
    return std::nullopt;
}

bool Headers::contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return same_name(f.first, name); });
}

HttpStatusError::HttpStatusError(int status, Headers headers, std::string body, bool body_complete)
    : Error(std::string(HTTP_ERROR_PREFIX) + std::to_string(status)),
      status_(status),
      headers_(std::move(headers)),
      body_(std::move(body)),
      body_complete_(body_complete) {}

// ---------------------------------------------------------------------------
// Trust

namespace {

struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using CertificateStore = std::unique_ptr<X509_STORE, StoreDeleter>;

// The verification stores of the contexts made last, by their certificates'
// PEM: every connection that trusts the same certificates shares one store,
// since reading the whole bundle into a store for each connection costs more
// than the rest of a loopback request. A store holds exactly the
// certificates, with the flags libcurl gives the stores it makes itself
// (trusted certificates first, a chain may end at any trusted certificate).
class CertificateStores {
public:
    static CertificateStores& instance() {
        // Never destroyed, as the process's context.
        static auto& stores = *new CertificateStores();
        return stores;
    }

    void keep(const std::string& pem, CertificateStore store) {
        if (!store || X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST) != 1) {
            return;
        }
        std::lock_guard lock(mutex_);
        const auto found = find(pem);
        if (found != kept_.end()) kept_.erase(found);
        if (kept_.size() == KEPT) kept_.erase(kept_.begin());
        kept_.emplace_back(pem, std::move(store));
    }

    // The caller's own reference to the store of the PEM; none when no
    // context of it was made lately.
    CertificateStore find_store(const std::string& pem) {
        std::lock_guard lock(mutex_);
        const auto found = find(pem);
        if (found == kept_.end() || X509_STORE_up_ref(found->second.get()) != 1) return nullptr;
        return CertificateStore(found->second.get());
    }

private:
    static constexpr std::size_t KEPT = 4;
    std::vector<std::pair<std::string, CertificateStore>>::iterator find(const std::string& pem) {
        return std::find_if(kept_.begin(), kept_.end(), [&pem](const auto& entry) { return entry.first == pem; });
    }
    std::mutex mutex_;
    std::vector<std::pair<std::string, CertificateStore>> kept_;
};

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::from_pem(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!in || !out || pem.size() > static_cast<std::size_t>(INT32_MAX)) throw TransportError(std::string(CA_BUNDLE_UNREADABLE));
    std::size_t count = 0;
    // The connections' store is made of the same certificates as they are read.
    CertificateStore store(X509_STORE_new());
    // Reads every certificate block; other PEM blocks are skipped.
    while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        const int written = PEM_write_bio_X509(out.get(), cert);
        if (store && X509_STORE_add_cert(store.get(), cert) != 1) store.reset();
        X509_free(cert);
        if (written != 1) throw TransportError(std::string(CA_BUNDLE_UNREADABLE));
        ++count;
    }
    ERR_clear_error();
    if (count == 0) throw TransportError(std::string(CA_BUNDLE_EMPTY));
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    std::string certificates(data, static_cast<std::size_t>(length));
    CertificateStores::instance().keep(certificates, std::move(store));
    return std::shared_ptr<const TlsContext>(new TlsContext(std::move(certificates), count));
}


namespace {

// The bytes of a PEM file; CA_BUNDLE_UNREADABLE when it cannot be read.
std::string read_bundle_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TransportError(std::string(CA_BUNDLE_UNREADABLE));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw TransportError(std::string(CA_BUNDLE_UNREADABLE));
    return std::move(bytes).str();
}

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::from_bundle_file(const std::filesystem::path& path) {
    return from_pem(read_bundle_bytes(path));
}

std::shared_ptr<const TlsContext> certificate_context_from(const std::filesystem::path& shipped_bundle,
                                                           const std::optional<std::filesystem::path>& development_ca) {
    if (!development_ca) return TlsContext::from_bundle_file(shipped_bundle);
    // The development file must hold certificates of its own: a bad file
    // fails every connection instead of leaving the shipped bundle alone.
    const auto development = TlsContext::from_pem(read_bundle_bytes(*development_ca));
    // The shipped bundle is read once, together with them; it must add
    // certificates of its own too.
    auto both = TlsContext::from_pem(read_bundle_bytes(shipped_bundle) + "\n" + development->pem());
    if (both->certificate_count() <= development->certificate_count()) {
        throw TransportError(std::string(CA_BUNDLE_EMPTY));
    }
    return both;
}

bool development_build() noexcept {
#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

std::optional<std::string> development_variable(std::string_view name) {
#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value != nullptr && *value != '\0') return std::string(value);
#else
    (void)name;
#endif
    return std::nullopt;
}

std::optional<std::filesystem::path> development_ca_file() {
    if (auto value = development_variable(DEVELOPMENT_CA_VARIABLE)) return std::filesystem::path(std::move(*value));
    return std::nullopt;
}

std::map<std::string, std::string> development_resolve() {
    const std::optional<std::string> host = development_variable(DEVELOPMENT_OBJECT_STORE_VARIABLE);
    if (!host) return {};
    const std::string name = ascii_lower(*host);
    const std::string suffix = ascii_lower(OBJECT_STORAGE_HOST_SUFFIX);
    const bool host_name = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!host_name || suffix.empty() || name.size() <= suffix.size() || !name.ends_with(suffix)) return {};
    return {{name, std::string(DEVELOPMENT_OBJECT_STORE_ADDRESS)}};
}


std::shared_ptr<const TlsContext> certificate_context() {
    // Never destroyed: a job's request may still copy it while the process
    // ends through exit() (Qt calls it when the display connection breaks).
    static const auto& context = *new std::shared_ptr<const TlsContext>(
        certificate_context_from(runtime::asset_path("ca-bundle.pem"), development_ca_file()));
    return context;
}

// ---------------------------------------------------------------------------
// URLs

namespace {

// libcurl is set up once, before its first use.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw TransportError(std::string(CLIENT_UNAVAILABLE));
    });
}

struct UrlHandle {
    UrlHandle() : url((global_init(), curl_url())) {
        if (url == nullptr) throw TransportError(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    ~UrlHandle() { curl_url_cleanup(url); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;

    // The part, or nullopt when the URL has none.
    [[nodiscard]] std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string result(text);
        curl_free(text);
        return result;
    }

    CURLU* url;
};

// What the rules about a URL look at.
struct UrlFacts {
    std::string scheme;
    std::string host;  // lower case, IPv6 without brackets
    int port = 0;
    bool credentials = false;
    std::string text;  // the whole URL as libcurl will send it, without fragment
};

// A URL as libcurl reads it (the fragment dropped), with its facts; null when
// libcurl cannot read it.
struct ParsedUrl {
    UrlHandle handle;
    UrlFacts facts;
};

// How a URL is read: a request's own URL keeps its path byte for byte ("."
// and ".." segments included, so no request reaches another endpoint than the
// one its caller named); a redirect target is a resolved reference already.
enum class PathForm { as_given, resolved };

std::unique_ptr<ParsedUrl> parse_url(const std::string& text, PathForm form) {
    auto url = std::make_unique<ParsedUrl>();
    const UrlHandle& h = url->handle;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (form == PathForm::as_given ? CURLU_PATH_AS_IS : 0U);
    if (curl_url_set(h.url, CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
    curl_url_set(h.url, CURLUPART_FRAGMENT, nullptr, 0);
    auto scheme = h.part(CURLUPART_SCHEME);
    auto host = h.part(CURLUPART_HOST);
    auto port = h.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto whole = h.part(CURLUPART_URL);
    if (!scheme || !host || host->empty() || !whole) return nullptr;
    UrlFacts& facts = url->facts;
    facts.scheme = ascii_lower(*scheme);
    facts.host = ascii_lower(*host);
    if (facts.host.size() >= 2 && facts.host.front() == '[' && facts.host.back() == ']') {
        facts.host = facts.host.substr(1, facts.host.size() - 2);
    }
    facts.port = port ? std::atoi(port->c_str()) : 0;
    facts.credentials = h.part(CURLUPART_USER).has_value() || h.part(CURLUPART_PASSWORD).has_value() ||
                        h.part(CURLUPART_OPTIONS).has_value();
    facts.text = std::move(*whole);
    return url;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

bool is_secure(const UrlFacts& url) { return url.scheme == "https"; }
bool is_loopback_http(const UrlFacts& url) { return url.scheme == "http" && is_loopback_host(url.host); }

// A URL the client may open at all: https anywhere, http only on loopback,
// never with user information (libcurl would turn it into Basic credentials).
bool url_allowed(const UrlFacts& url) { return !url.credentials && (is_secure(url) || is_loopback_http(url)); }

// The Location resolved against the current URL, without its fragment.
std::optional<std::string> resolve_location(const std::string& current, const std::string& location) {
    UrlHandle handle;
    if (curl_url_set(handle.url, CURLUPART_URL, current.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(handle.url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    curl_url_set(handle.url, CURLUPART_FRAGMENT, nullptr, 0);
    return handle.part(CURLUPART_URL);
}

// ---------------------------------------------------------------------------
// One transfer

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

bool is_field_value(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) throw TransportError(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    (void)list.release();
    list.reset(grown);
}

// The header lines libcurl sends: exactly the caller's fields (Host and
// Content-Length come from libcurl) and blank entries that keep libcurl's own
// Accept, Expect and form Content-Type away.
Slist header_lines(const Headers& headers, const Headers* unredirected, bool has_body) {
    Slist list;
    std::vector<const Headers::Field*> all;
    for (const auto& f : headers) all.push_back(&f);
    if (unredirected != nullptr) {
        for (const auto& f : *unredirected) all.push_back(&f);
    }
    auto has = [&](std::string_view name) {
        return std::any_of(all.begin(), all.end(), [&](const Headers::Field* f) { return same_name(f->first, name); });
    };
    for (const Headers::Field* f : all) {
        if (!is_token(f->first) || !is_field_value(f->second)) throw TransportError(std::string(REQUEST_REFUSED));
        // "Name:" would delete the field; "Name;" sends it with an empty value.
        append(list, f->second.empty() ? f->first + ";" : f->first + ": " + f->second);
    }
    if (!has("Accept")) append(list, "Accept:");
    if (!has("Expect")) append(list, "Expect:");
    if (has_body && !has("Content-Type")) append(list, "Content-Type:");
    return list;
}

struct Exchange {
    int status = 0;
    Headers headers;
    std::string body;
    bool body_complete = true;
};

struct Sink {
    std::int64_t success_limit = 0;
    int status = 0;
    std::vector<Headers::Field> fields;
    std::string body;
    bool cut = false;
    // Streaming of the 2xx body.
    const OpenOptions* options = nullptr;
    const std::string* url = nullptr;
    bool answered = false;
    std::uint64_t delivered = 0;
    std::exception_ptr failure;

    [[nodiscard]] bool success() const { return status >= 200 && status < 300; }

    // The answer check, once, for a final 2xx answer.
    void answer() {
        if (answered || !success()) return;
        answered = true;
        if (!options->on_answer) return;
        Headers headers;
        for (const auto& [name, value] : fields) headers.add(name, value);
        options->on_answer(*url, status, headers);
    }

    [[nodiscard]] std::uint64_t keep() const {
        const std::int64_t limit = status >= 200 && status < 300 ? success_limit : ERROR_BODY_LIMIT;
        return static_cast<std::uint64_t>(limit) + 1;
    }
};

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t total = size * count;
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: the fields of interim and earlier answers are dropped.
        sink.status = 0;
        const auto blank = line.find(' ');
        for (std::size_t i = blank + 1; blank != std::string_view::npos && i < line.size() && i < blank + 4; ++i) {
            if (line[i] < '0' || line[i] > '9') break;
            sink.status = sink.status * 10 + (line[i] - '0');
        }
        sink.fields.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // An obsolete folded continuation of the previous field.
        if (!sink.fields.empty()) sink.fields.back().second += " " + std::string(trim_blanks(line));
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        sink.fields.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
    }
    return total;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t total = size * count;
    if (sink.success() && (sink.options->on_answer || sink.options->body_sink)) {
        try {
            sink.answer();
            if (sink.options->body_sink) {
                const std::uint64_t keep = static_cast<std::uint64_t>(sink.success_limit) + 1;
                const std::uint64_t room = keep > sink.delivered ? keep - sink.delivered : 0;
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(total, room));
                sink.delivered += take;
                if (take > 0) sink.options->body_sink(std::string_view(data, take));
                if (sink.delivered >= keep) {
                    sink.cut = true;
                    return 0;
                }
                return total;
            }
        } catch (...) {
            // Thrown through libcurl it would be lost: kept for after the transfer.
            sink.failure = std::current_exception();
            return 0;
        }
    }
    const std::uint64_t keep = sink.keep();
    const std::uint64_t room = keep > sink.body.size() ? keep - sink.body.size() : 0;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(total, room));
    sink.body.append(data, take);
    if (sink.body.size() >= keep) {
        // More than the bound arrived: stop here on purpose.
        sink.cut = true;
        return 0;
    }
    return total;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Gives a connection's TLS set-up the shared store (libcurl calls this once
// its own set-up of the context is done).
CURLcode use_certificate_store(CURL*, void* ssl_context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

template <typename T>
void setopt(CURL* easy, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK) throw TransportError(curl_easy_strerror(rc));
}

Exchange transfer(const Request& request, const std::string& method, const UrlHandle& url, const UrlFacts& facts,
                  bool first_hop, const OpenOptions& options, const std::map<std::string, std::string>& resolve) {
    global_init();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw TransportError(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* easy = handle.get();

    const bool head = method == "HEAD";
    // Redirect hops are plain GETs without a body.
    static const std::string no_body;
    const std::string* body = first_hop && request.body ? &*request.body : nullptr;
    const bool send_body = body != nullptr || method == "POST" || method == "PUT" || method == "PATCH";
    Slist headers = header_lines(request.headers, first_hop ? &request.unredirected_headers : nullptr, send_body);

    Slist resolve_lines;
    for (const auto& [name, address] : resolve) {
        if (ascii_lower(name) == facts.host) {
            append(resolve_lines, facts.host + ":" + std::to_string(facts.port) + ":" + address);
        }
    }

    std::array<char, CURL_ERROR_SIZE> error{};
    Sink sink;
    sink.success_limit = options.max_body.value;
    sink.options = &options;
    sink.url = &facts.text;

    const auto timeout_ms = std::max<std::int64_t>(1, options.timeout.count());
    const long idle_seconds = static_cast<long>(std::max<std::int64_t>(1, (timeout_ms + 999) / 1000));
    const curl_blob ca{const_cast<char*>(options.tls->pem().data()), options.tls->pem().size(), CURL_BLOB_NOCOPY};
    CertificateStore store = CertificateStores::instance().find_store(options.tls->pem());
    if (!store) {
        // A context made before four others: its store is made again and kept.
        try {
            (void)TlsContext::from_pem(options.tls->pem());
        } catch (const TransportError&) {
            // The connection reads the PEM itself and says what is wrong.
        }
        store = CertificateStores::instance().find_store(options.tls->pem());
    }

    setopt(easy, CURLOPT_CURLU, url.url);
    // The handle's path goes out as it stands.
    setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(easy, CURLOPT_NOPROXY, std::string(LOOPBACK_HOSTS).c_str());
    setopt(easy, CURLOPT_NOSIGNAL, 1L);
    setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setopt(easy, CURLOPT_ERRORBUFFER, error.data());
    // Trust: exactly the context's certificates, never the system store;
    // through the shared store of them, else read from the PEM for this
    // connection alone.
    setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (store) {
        setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_certificate_store);
        setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store.get()));
    } else {
        setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
    }
    setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Idle time-out: connecting (TLS handshake included), then no byte for as long.
    setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(timeout_ms, INT32_MAX)));
    setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setopt(easy, CURLOPT_LOW_SPEED_TIME, idle_seconds);
    setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    if (resolve_lines) setopt(easy, CURLOPT_RESOLVE, resolve_lines.get());
    setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    setopt(easy, CURLOPT_HEADERDATA, &sink);
    setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (head) {
        setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (send_body) {
        const std::string& bytes = body != nullptr ? *body : no_body;
        setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        setopt(easy, CURLOPT_POSTFIELDS, bytes.data());
        if (method != "POST") setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode rc = curl_easy_perform(easy);
    if (sink.failure) std::rethrow_exception(sink.failure);
    // A streamed answer that the server ends early just ends the body.
    const bool streamed_end = options.body_sink && sink.success() && rc == CURLE_PARTIAL_FILE;
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.cut) && !streamed_end) {
        std::string text(error.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        throw TransportError(text.empty() ? std::string(curl_easy_strerror(rc)) : text);
    }
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0) sink.status = static_cast<int>(code);
    // An empty 2xx body still gets its answer check.
    if (!sink.answered && sink.success() && options.on_answer) sink.answer();
    Exchange exchange;
    exchange.status = code != 0 ? static_cast<int>(code) : sink.status;
    for (auto& [name, value] : sink.fields) exchange.headers.add(std::move(name), std::move(value));
    exchange.body = std::move(sink.body);
    exchange.body_complete = !sink.cut;
    return exchange;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Response curl_open(const Request& request, const OpenOptions& options, const std::map<std::string, std::string>& resolve) {
    if (!is_token(request.method)) throw TransportError(std::string(REQUEST_REFUSED));
    auto url = parse_url(request.url, PathForm::as_given);
    if (!url || !url_allowed(url->facts)) throw TransportError(std::string(URL_REFUSED));
    for (int hops = 0;; ++hops) {
        const bool first = hops == 0;
        Exchange answer = transfer(request, first ? request.method : "GET", url->handle, url->facts, first, options, resolve);
        if (answer.status >= 200 && answer.status < 300) {
            return Response{answer.status, std::move(answer.headers), std::move(answer.body), answer.body_complete};
        }
        const auto location = answer.headers.get("Location");
        if (!is_redirect(answer.status) || request.method != "GET" || !location) {
            std::string body = std::move(answer.body);
            const bool complete = answer.body_complete && body.size() <= static_cast<std::size_t>(ERROR_BODY_LIMIT);
            if (!complete) body.resize(std::min<std::size_t>(body.size(), ERROR_BODY_LIMIT));
            throw HttpStatusError(answer.status, std::move(answer.headers), std::move(body), complete);
        }
        if (hops == MAX_REDIRECTS) throw TransportError(std::string(TOO_MANY_REDIRECTS));

        const auto target_text = resolve_location(url->facts.text, *location);
        auto target = target_text ? parse_url(*target_text, PathForm::resolved) : nullptr;
        // https anywhere, plain http only from loopback to loopback, never
        // credentials, and only where the caller's check agrees.
        const bool allowed = target && !target->facts.credentials &&
                             (is_secure(target->facts) || (is_loopback_http(url->facts) && is_loopback_http(target->facts)));
        if (!allowed) throw TransportError(std::string(REDIRECT_REFUSED));
        if (options.hop_check && !options.hop_check(target->facts.text)) throw TransportError(std::string(REDIRECT_REFUSED));
        url = std::move(target);
    }
}

}  // namespace

Opener curl_opener(std::map<std::string, std::string> resolve) {
    return [resolve = std::move(resolve)](const Request& request, const OpenOptions& options) {
        return curl_open(request, options, resolve);
    };
}

// ---------------------------------------------------------------------------
// Transport

HttpsTransport::HttpsTransport(Opener opener, ContextProvider context_provider)
    : opener_(opener ? std::move(opener) : curl_opener(development_resolve())),
      context_provider_(context_provider ? std::move(context_provider) : ContextProvider(&certificate_context)) {}

Response HttpsTransport::open(const Request& request, OpenOptions options) const {
    if (options.max_body.value < 0) throw ValueError(std::string(INVALID_RESPONSE_LIMIT));
    if (!options.tls) options.tls = context_provider_();
    if (!options.tls) throw TransportError(std::string(CA_BUNDLE_EMPTY));
    return opener_(request, options);
}

std::string HttpsTransport::read_bounded(const Response& response, ByteLimit maximum) {
    if (maximum.value < 0) throw ValueError(std::string(INVALID_RESPONSE_LIMIT));
    if (!response.body_complete || response.body.size() > static_cast<std::uint64_t>(maximum.value)) {
        throw ResponseLimitError(std::string(RESPONSE_EXCEEDS_LIMIT));
    }
    return response.body;
}

namespace {

std::mutex& transport_override_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The live override; null while none is installed. Never destroyed, like the
// shared transport below: a job may still read it while the process ends
// through exit().
std::shared_ptr<const HttpsTransport>& transport_override_slot() {
    static auto& slot = *new std::shared_ptr<const HttpsTransport>();
    return slot;
}

}  // namespace

std::shared_ptr<const HttpsTransport> shared_transport() {
    {
        const std::lock_guard lock(transport_override_mutex());
        if (const auto& installed = transport_override_slot()) return installed;
    }
    // Never destroyed: a job may still copy it while the process ends through
    // exit() (Qt calls it when the display connection breaks).
    static const auto& transport = *new std::shared_ptr<const HttpsTransport>(std::make_shared<const HttpsTransport>());
    return transport;
}

ScopedTransportOverride::ScopedTransportOverride(std::shared_ptr<const HttpsTransport> transport) {
    const std::lock_guard lock(transport_override_mutex());
    previous_ = std::exchange(transport_override_slot(), std::move(transport));
}

ScopedTransportOverride::~ScopedTransportOverride() {
    const std::lock_guard lock(transport_override_mutex());
    transport_override_slot() = std::move(previous_);
}

Response urlopen(const Request& request, OpenOptions options) { return shared_transport()->open(request, std::move(options)); }

std::string redact_url(std::string_view url) {
    UrlHandle handle;
    if (curl_url_set(handle.url, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::string(URL_REDACTED_UNPARSABLE);
    }
    const auto scheme = handle.part(CURLUPART_SCHEME);
    const auto host = handle.part(CURLUPART_HOST);
    if (!scheme || !host) return std::string(URL_REDACTED_UNPARSABLE);
    std::string text = *scheme + "://" + *host;
    if (const auto port = handle.part(CURLUPART_PORT)) text += ":" + *port;
    text += handle.part(CURLUPART_PATH).value_or("/");
    return text;
}

}  // namespace lorvane::net
