#pragma once

// Direct access to the default collection of the test's private Secret
// Service through libsecret, as another program on the desktop has it: items
// planted with any attributes, label, bytes and content type, their listing,
// and the collection's lock.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::test {

struct SecretServiceItem {
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
    std::string content_type = "text/plain";
};

// Creates the item in the default collection (no schema of its own: the
// attributes are stored as given, "xdg:schema" included when named).
void plant_secret_item(const SecretServiceItem& item);
// Every unlocked item of the default collection, with its secret.
[[nodiscard]] std::vector<SecretServiceItem> secret_service_items();
// Locks the default collection (the service asks nobody for that).
void lock_default_collection();

}  // namespace lorvane::test
