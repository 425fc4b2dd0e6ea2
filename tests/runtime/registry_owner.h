#pragma once

// A small dataset owner for the registry tests: it holds its published value
// in a PublishedValue, registers under a random identity and publishes by the
// owner protocol (prepare outside, install in the apply step).

#include <gtest/gtest.h>

#include "support/expect_error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"

namespace lorvane::runtime::test {

struct TestOwner {
    TestOwner(std::shared_ptr<DatasetVersionRegistry> registry_, const std::string& dataset,
              std::optional<std::string> partition = {}, std::int64_t initial = 0)
        : registry(std::move(registry_)), key(registry->register_dataset(dataset, id, partition, initial)) {}

    // Publishes a value that carries its own revision: {"revision": r, "payload": p}.
    VersionCommitReceipt publish(Value payload = {}, const ScopeUpdates& updates = {}) {
        return registry
            ->publish({key},
                      [&](const std::vector<DatasetStamp>& stamps) {
                          value.install(std::make_shared<const Value>(
                              Value::map({{"revision", stamps.front().revision()}, {"payload", payload}})));
                      },
                      updates)
            .receipt;
    }

    std::shared_ptr<DatasetVersionRegistry> registry;
    const std::string id = uuid4();
    DatasetKey key;
    PublishedValue<Value> value;
};

using ::lorvane::test::expect_error;

}  // namespace lorvane::runtime::test
