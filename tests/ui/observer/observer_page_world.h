/*
 * Builds the values and the connected stores that page tests run against. The two artifact
 * functions turn the decoded sample into fresh maps, one with known scalars and one with bad
 * series counts. The world struct creates most members by their own initialisers, in declaration
 * order, and its constructor body then adds the settings, the request builder and the gate on top
 * of them. The stores, the lease provider and the gate all hold the same registry, and options()
 * hands these objects to a controller, so a test and its page work on the same state.
 */
#pragma once

// The real stores a Spy Reports page runs on in tests: one version registry
// shared by the publication and account stores, a request builder over
// their lease readers, the gate, buffer, query store, the engine and the
// client settings in a temporary matches.sqlite3; and the sample artifacts.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/published/published_artifact_state.h"
#include "account/session/account_state_store.h"
#include "base/value.h"
#include "contract/timestamps.h"
#include "engine/settings/client_settings.h"
#include "features/observer/observer_query_engine.h"
#include "features/observer/observer_sample.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "ui/observer/observer_controller.h"

namespace lorvane::ui {

// The decoded sample with total 1234 and, with `identity`, patch "31.2" and
// version 7.
inline Value spy_controller_artifact(bool identity = true) {
    // Decoded on the first call and kept; each call builds a new map from it.
    static const Value sample = test::observer_sample();
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : sample.as_map()) {
        // Dropped here so that each key is added once below; without `identity`, patch and version
        // are missing altogether rather than null.
        if (key == "total" || key == "patch" || key == "version") continue;
        entries.emplace_back(key, value);
    }
    entries.emplace_back("total", Value(1234));
    if (identity) {
        entries.emplace_back("patch", Value("31.2"));
        entries.emplace_back("version", Value(7));
    }
    return Value::map(std::move(entries));
}

// The sample with every sample count made negative.
inline Value spy_controller_broken_artifact() {
    const Value artifact = spy_controller_artifact();
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : artifact.as_map()) {
        if (key != "series") {
            entries.emplace_back(key, value);
            continue;
        }
        Value::Items samples = value.items();
        for (Value& sample : samples) {
            Value::Items fields = sample.items();
            // Field 2 is the count. -1 is still an integer, so the entry keeps its shape and just
            // the value is out of range.
            fields[2] = Value(-1);
            sample = Value::list(std::move(fields));
        }
        entries.emplace_back(key, Value::list(std::move(samples)));
    }
    return Value::map(std::move(entries));
}

struct SpyControllerWorld {
    SpyControllerWorld() {
        settings = std::make_shared<engine::ClientSettingsRepository>(*cache);
        // Each dataset is paired with the store that reads it: universe and observer both go
        // through the publication store, account through its own.
        builder = std::make_shared<runtime::CalculationRequestBuilder>(std::make_shared<runtime::SnapshotLeaseProvider>(
            registry, std::map<runtime::DatasetRef, runtime::SourceReader>{
                          {runtime::DatasetRef(std::string("universe")), publication->lease_reader()},
                          {runtime::DatasetRef(std::string("observer")), publication->lease_reader()},
                          {runtime::DatasetRef(std::string("account")), account.lease_reader()}}));
        gate = std::make_shared<runtime::CalculationResultGate>(registry);
    }

    [[nodiscard]] ObserverControllerOptions options() const {
        return {.query_engine = engine,
                .buffer = buffer,
                .publication_state = publication,
                .query_state = query_state,
                .calculation_inputs = builder,
                .calculation_gate = gate,
                .ui_commands = nullptr,
                .preferences = settings};
    }

    [[nodiscard]] std::int64_t observer_stamp() const {
        return registry->stamp(runtime::DatasetRef(std::string("observer")));
    }

    // Members are destroyed in reverse order, so the directory goes last, after the manager whose
    // database file lies in it.
    test::TempDir places;
    store::PersistentDataManager manager{places.path() / "matches.sqlite3"};
    std::unique_ptr<engine::SettingsCache> cache = engine::settings_cache(manager);
    std::shared_ptr<engine::ClientSettingsRepository> settings;
    // Must stay above publication and account: their initialisers pass this pointer on.
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/spy");
    std::shared_ptr<account::PublishedArtifactStateStore> publication =
        std::make_shared<account::PublishedArtifactStateStore>("spy", registry);
    account::AccountStateStore account{"spy", registry};
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;
    std::shared_ptr<runtime::CalculationResultGate> gate;
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    std::shared_ptr<runtime::QueryStateStore> query_state = std::make_shared<runtime::QueryStateStore>();
    // A fixed UTC zone keeps results independent of the machine's time zone.
    std::shared_ptr<observer::ObserverQueryEngine> engine =
        std::make_shared<observer::ObserverQueryEngine>(4, 12, nullptr, contract::time_zone_named("UTC"));
};

}  // namespace lorvane::ui
