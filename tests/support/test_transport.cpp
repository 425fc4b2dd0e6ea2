/*
 * Fills a name-to-loopback map and pairs it with one TLS context, which the transport's callback
 * returns each time it is asked.
 */
#include "support/test_transport.h"

#include <map>

namespace lorvane::test {

std::shared_ptr<const net::HttpsTransport> test_transport(const TestPki& pki,
                                                          const std::vector<std::string>& resolve_names) {
    std::map<std::string, std::string> resolve;
    // A name listed twice just writes the same entry again.
    for (const std::string& name : resolve_names) resolve[name] = "127.0.0.1";
    auto context = net::TlsContext::from_pem(pki.ca_a().cert_pem);
    return std::make_shared<const net::HttpsTransport>(net::curl_opener(std::move(resolve)),
                                                       [context] { return context; });
}

}  // namespace lorvane::test
