#pragma once

// Exact-list variations: the scope a group's lists were loaded in and the
// catalog edition that the accepted result's published catalog names.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/calculation/calculation.h"

namespace lorvane::engine {
class AdvisorCalculator;
}

namespace lorvane::runtime {
class CalculationResultGate;
}

namespace lorvane::advisor {

class CalculationChannel;

inline constexpr std::string_view ADVISOR_VARIATIONS_KEY = "advisor-variations";

// (Global snapshot serial, metadata revision, catalog_editions revision): the
// serial is raised whenever the window's Global snapshot value is not the
// very one seen before.
struct VariationScope {
    std::int64_t global_serial = 0;
    std::int64_t metadata_revision = 0;
    std::int64_t editions_revision = 0;
    friend bool operator==(const VariationScope&, const VariationScope&) = default;
};

// The scope now: a "variation-scope" lease of metadata and catalog_editions
// over every region.
[[nodiscard]] VariationScope variation_scope(const runtime::CalculationRequestBuilder& builder,
                                             std::int64_t global_serial);

// The scope as a value a group keeps, and back.
[[nodiscard]] Value scope_value(const VariationScope& scope);

// The first edition whose "version" as text equals the catalog's
// "classifier_version" as text; the empty map when none does.
[[nodiscard]] Value catalog_edition_for(const Value& editions, const Value& published_deck_catalog);

// What the variations ask of the page: whether a group the view built is
// still one of its groups, and a fresh result when the provenance failed.
class VariationPort {
public:
    virtual ~VariationPort() = default;
    [[nodiscard]] virtual bool has_group(std::int64_t token) const = 0;
    virtual void request_derived_sources() = 0;
};

// An answer of the channel as the page takes it.
struct VariationAnswer {
    enum class Kind { ignored, failed, choices };
    Kind kind = Kind::ignored;
    // With failed: the status text.
    std::string status;
    // With choices: the group, the scope its lists were loaded in and the
    // engine's (choice, visual) pairs.
    std::int64_t token = 0;
    Value scope;
    Value choices = Value::list({});
};

// Loading a group's exact lists in the background. Groups are named by the
// token the page gives each group when the view builds it (never a pointer,
// which a group built after a redraw may reuse).
//
// Owner's thread only. Everything the services name must outlive the
// controller; the page routes the channel's answers to `answer`.
class VariationController {
public:
    struct Services {
        const runtime::CalculationRequestBuilder& builder;
        const runtime::CalculationResultGate& gate;
        std::function<double()> now;
        CalculationChannel& channel;
        std::shared_ptr<engine::AdvisorCalculator> calculator;
        VariationPort& port;
    };

    explicit VariationController(Services services);
    VariationController(const VariationController&) = delete;
    VariationController& operator=(const VariationController&) = delete;

    // The scope now; a Global snapshot that is not the very one seen before
    // raises the serial.
    [[nodiscard]] Value scope(const Value& global_snapshot);
    // Loads the lists of the archetype `deck` of the result for the group.
    // Nothing without the result's ticket, or while the same result, group
    // and scope run; a failed provenance asks for derived sources.
    void load(const Value& result, std::int64_t token, const std::string& deck, const Value& global_snapshot);
    // The channel's answer against the result on screen now.
    [[nodiscard]] VariationAnswer answer(const Value& choices, const std::string& error, const Value& current_result);
    void close() noexcept { closed_ = true; }
    [[nodiscard]] bool in_flight() const noexcept { return context_.has_value(); }

private:
    struct Context {
        Value result;
        std::int64_t token = 0;
        Value scope;
    };

    Services services_;
    std::optional<Context> context_;
    Value held_global_;
    std::int64_t global_serial_ = 0;
    bool closed_ = false;
};

}  // namespace lorvane::advisor
