#pragma once

// The macOS Keychain as an in-memory map of passwords, for the account tests
// that run the credential vault on Linux. Each call is recorded; a refusal
// flag makes that kind of call throw. Safe to call from a job thread while
// the test thread looks at it between calls.

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "account/session/credential_vault.h"

namespace lorvane::account::test_kit {

class MemoryKeychain final : public KeychainModule {
public:
    std::map<std::string, std::string> items;
    std::vector<std::string> calls;
    // Makes every call throw.
    bool refuse = false;
    bool refuse_save = false;
    bool refuse_load = false;
    bool refuse_remove = false;

    bool save(const std::string& item, std::string_view token) override {
        const std::lock_guard hold(mutex_);
        calls.push_back("save " + item);
        if (refuse || refuse_save) throw std::runtime_error("refused");
        items[item] = std::string(token);
        return true;
    }
    std::optional<std::string> load(const std::string& item) override {
        const std::lock_guard hold(mutex_);
        calls.push_back("load " + item);
        if (refuse || refuse_load) throw std::runtime_error("refused");
        const auto found = items.find(item);
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    bool remove(const std::string& item) override {
        const std::lock_guard hold(mutex_);
        calls.push_back("remove " + item);
        if (refuse || refuse_remove) throw std::runtime_error("refused");
        return items.erase(item) > 0;
    }

    // The item's password, or none.
    [[nodiscard]] std::optional<std::string> item(const std::string& name) const {
        const std::lock_guard hold(mutex_);
        const auto found = items.find(name);
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    // The calls of one kind ("save", "load" or "remove").
    [[nodiscard]] std::size_t count(std::string_view kind) const {
        const std::lock_guard hold(mutex_);
        std::size_t n = 0;
        for (const std::string& call : calls) {
            if (call.starts_with(std::string(kind) + " ")) ++n;
        }
        return n;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace lorvane::account::test_kit
