#pragma once

// What the welcome dialog shows of its prepared state: the two history
// sources as buttons, the import caption, the status line and what an error
// leads to. Pure functions of their arguments; no input or output.
//
// A source report is a map whose "records" is a list; the allowance is the
// account server's history-upload answer ("can_start", "can_resume", ...),
// an absent field reading as false.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {
struct OperationStatusSnapshot;
}  // namespace lorvane::runtime

namespace lorvane::onboarding {

inline constexpr std::string_view PROVIDER_HDT = "hdt";
inline constexpr std::string_view PROVIDER_HEARTHSTONE = "hearthstone";

inline constexpr std::string_view ACTION_RESTART_UNIVERSE = "restart_universe";
inline constexpr std::string_view ACTION_SOURCES = "sources";
inline constexpr std::string_view ACTION_RETRY_CONNECTION = "retry_connection";
inline constexpr std::string_view RETRY_CONNECTION_LABEL = "RETRY CONNECTION";

inline constexpr std::string_view OUTCOME_RETURNING = "returning";
inline constexpr std::string_view OUTCOME_EMPTY = "empty";
inline constexpr std::string_view OUTCOME_CHOICES = "choices";
inline constexpr std::string_view OUTCOME_READY = "ready";

inline constexpr std::string_view SOURCE_TOOLTIP =
    "Only history from the current universe is included. Older matches are left out.";
inline constexpr std::string_view CHOOSE_ONE_SOURCE = "Choose one source to import.";
inline constexpr std::string_view UNKNOWN_STAGE_PREFIX = "Unknown onboarding stage: ";

struct OnboardingSourceModel {
    std::string provider;
    bool enabled = false;
    std::string count;
    std::string detail;
    std::string accessible_name;
    std::string tooltip;
    friend bool operator==(const OnboardingSourceModel&, const OnboardingSourceModel&) = default;
};

struct OnboardingChoicesModel {
    // Always two: "hdt" first, then "hearthstone".
    std::vector<OnboardingSourceModel> sources;
    std::optional<std::string> selected;
    bool multiple = false;
    int source_height = 108;
    std::string status;
    friend bool operator==(const OnboardingChoicesModel&, const OnboardingChoicesModel&) = default;
};

struct OnboardingErrorModel {
    std::string action;
    std::string status;
    std::string retry_label;
    friend bool operator==(const OnboardingErrorModel&, const OnboardingErrorModel&) = default;
};

// What a preparation ended with.
struct OnboardingPreparation {
    // Onboarding of the universe was completed before.
    bool returning = false;
    Value registry;
    Value allowance;
    // Source reports and detected paths (text or null) by provider.
    Value reports;
    Value paths;
};

// True when the allowance's field is set (an absent field is false).
[[nodiscard]] bool allowance_flag(const Value& allowance, std::string_view field) noexcept;
// The length of the provider's "records" list; 0 without one.
[[nodiscard]] std::int64_t report_record_count(const Value& reports, std::string_view provider) noexcept;

class OnboardingViewModelBuilder {
public:
    // The text of a stage: "finding", "connecting", "local_history",
    // "importing", "uploading", "recognizing"; ValueError for any other name.
    [[nodiscard]] static std::string stage(std::string_view name);
    [[nodiscard]] static OnboardingChoicesModel choices(const Value& reports, const Value& allowance,
                                                        const std::optional<std::string>& remembered,
                                                        const std::optional<std::string>& selected);
    // The import button's caption, with Qt's escaped ampersand.
    [[nodiscard]] static std::string selection(std::string_view provider, const Value& allowance, bool multiple);
    [[nodiscard]] static OnboardingErrorModel error(std::string_view text, bool connected);
    // The running operation's message; nothing once it is no longer active.
    [[nodiscard]] static std::optional<std::string> progress(const runtime::OperationStatusSnapshot* snapshot);
    [[nodiscard]] static std::string preparation(const OnboardingPreparation& outcome);
};

}  // namespace lorvane::onboarding
