#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/https.h"
#include "support/test_pki.h"

namespace lorvane::test {

// A transport that trusts CA "A" of the PKI only and reaches the given host
// names (for example "bucket.r2.test") on 127.0.0.1 instead of asking DNS.
[[nodiscard]] std::shared_ptr<const net::HttpsTransport> test_transport(const TestPki& pki,
                                                                        const std::vector<std::string>& resolve_names = {});

}  // namespace lorvane::test
