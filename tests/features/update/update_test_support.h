/*
 * Builds release JSON as plain text, so that a test controls the member order, the spacing and
 * each literal. A payload starts as a member list, can be changed with with(), becomes text in
 * object_text() and is wrapped with its signature by signed_envelope(). The signature is made over
 * the parsed payload, so the text must parse before it can be signed.
 */
#pragma once

// Signed release envelopes made in the test, for the updater's tests.

#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "features/update/release.h"
#include "features/update/release_json.h"
#include "support/ed25519_keys.h"

namespace lorvane::update::testing {

// Payload members as (name, JSON literal), in writing order.
using Members = std::vector<std::pair<std::string, std::string>>;

// Nothing is escaped, so the text must hold no quote, backslash or control character.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The indent goes before each member and before the closing brace. Without one, a = 1 and b = 2
// give {"a": 1,"b": 2}.
inline std::string object_text(const Members& members, const std::string& indent = "") {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ",";
        text += indent + quoted(members[i].first) + ": " + members[i].second;
    }
    return text + indent + "}";
}

// A Windows payload of the version for an installer under the origin.
inline Members windows_payload(const std::string& origin, const std::string& version, long long size,
                               const std::string& sha256) {
    return {{"schema_version", "1"},
            {"product", quoted("Lorvane")},
            {"channel", quoted("stable")},
            {"version", quoted(version)},
            {"platform", quoted("win32")},
            {"url", quoted(origin + "/releases/windows/Lorvane-Setup-" + version + ".exe")},
            {"size", std::to_string(size)},
            {"sha256", quoted(sha256)}};
}

// Replaces (or appends) a member; an empty literal removes it.
inline Members with(Members members, const std::string& name, const std::string& literal) {
    // Works on its own copy and changes the first match in place, keeping the order. It returns
    // right after the erase, which invalidates the iterator.
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first == name) {
            if (literal.empty()) {
                members.erase(it);
            } else {
                it->second = literal;
            }
            return members;
        }
    }
    if (!literal.empty()) members.emplace_back(name, literal);
    return members;
}

inline std::string sign_text(const test::Ed25519Key& key, const std::string& payload_text) {
    return base64_encode(key.sign(signing_bytes(parse_release_json(payload_text))));
}

inline std::string envelope(const std::string& payload_text, const std::string& signature) {
    return "{\"payload\": " + payload_text + ", \"signature\": " + quoted(signature) + "}";
}

inline std::string signed_envelope(const test::Ed25519Key& key, const std::string& payload_text) {
    return envelope(payload_text, sign_text(key, payload_text));
}

}  // namespace lorvane::update::testing
