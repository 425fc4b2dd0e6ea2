/*
 * Turns what preparation found, meaning the source reports and the upload allowance, into the
 * models, captions and outcome names the welcome dialog acts on. Nothing here keeps state: results
 * follow from the arguments and two constant tables. Source choices and the preparation outcome
 * both rest on the same two readers, one for allowance flags and one for record counts, which take
 * missing or mistyped data as "no" or zero. OnboardingFlow passes its stored findings to the
 * choices and its failure texts to the error model.
 */
#include "features/onboarding/onboarding_view_model.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "runtime/calculation/operation_state.h"

namespace lorvane::onboarding {

namespace {

struct OnboardingProviderName {
    std::string_view provider;
    std::string_view display;
};

// The order is behaviour: sources are listed in it, and the first enabled one becomes the default
// selection, so HDT comes before Hearthstone logs when both are enabled.
constexpr std::array<OnboardingProviderName, 2> ONBOARDING_PROVIDERS = {
    OnboardingProviderName{PROVIDER_HDT, "HDT"},
    OnboardingProviderName{PROVIDER_HEARTHSTONE, "Hearthstone logs"},
};

// The size is written out, so a new stage needs it raised; a size above the number of rows would
// leave an empty key that an empty stage name matches.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ONBOARDING_STAGES = {{
    {"finding", "Finding your recent matches\u2026"},
    {"connecting", "Step 1 of 2 \u00b7 Connecting and searching for your history\u2026"},
    {"local_history", "Reading your local Hearthstone battle history\u2026"},
    {"importing", "Preparing your personal battle history\u2026"},
    {"uploading", "Connecting your matches to Orsendi\u2026"},
    {"recognizing", "Recognizing your decks and preparing your advisor\u2026"},
}};

}  // namespace

// Accepts a bool or a number, so 1 and true both count as set, while a missing field, null or a
// text such as "true" counts as not set.
bool allowance_flag(const Value& allowance, std::string_view field) noexcept {
    const Value* value = allowance.find(field);
    if (value == nullptr) return false;
    if (value->is_bool()) return value->as_bool();
    if (value->is_int()) return value->as_int() != 0;
    if (value->is_double()) return value->as_double() != 0.0;
    return false;
}

// A source that was not found or failed to read carries an empty records list from
// prepare_universe, so both count as 0 here.
std::int64_t report_record_count(const Value& reports, std::string_view provider) noexcept {
    const Value* report = reports.find(provider);
    if (report == nullptr) return 0;
    const Value* records = report->find("records");
    if (records == nullptr || !records->is_sequence()) return 0;
    return static_cast<std::int64_t>(records->size());
}

std::string OnboardingViewModelBuilder::stage(std::string_view name) {
    for (const auto& [key, text] : ONBOARDING_STAGES) {
        if (key == name) return std::string(text);
    }
    std::string message(UNKNOWN_STAGE_PREFIX);
    message.append(name);
    throw ValueError(message);
}

OnboardingChoicesModel OnboardingViewModelBuilder::choices(const Value& reports, const Value& allowance,
                                                           const std::optional<std::string>& remembered,
                                                           const std::optional<std::string>& selected) {
    const bool can_start = allowance_flag(allowance, "can_start");
    const bool can_resume = allowance_flag(allowance, "can_resume");
    OnboardingChoicesModel model;
    std::vector<std::string> enabled;
    for (const OnboardingProviderName& name : ONBOARDING_PROVIDERS) {
        const std::int64_t count = report_record_count(reports, name.provider);
        // An upload may be resumed only from the remembered source; with none remembered, either
        // source may resume it.
        const bool may_resume = can_resume && (!remembered || *remembered == name.provider);
        OnboardingSourceModel source;
        source.provider = std::string(name.provider);
        // With can_start off, can_resume on and HDT remembered, 12 HDT records enable HDT, but 30
        // Hearthstone records leave that source disabled.
        source.enabled = count > 0 && (can_start || may_resume);
        source.count = thousands(count);
        source.count.append(count == 1 ? " match ready" : " matches ready");
        source.detail = may_resume ? "Current period \u00b7 Upload to resume" : "Current period \u00b7 Ready to import";
        source.accessible_name = std::string(name.display);
        source.accessible_name.append(": ").append(source.count).append(". ").append(source.detail);
        source.tooltip = std::string(SOURCE_TOOLTIP);
        if (source.enabled) enabled.push_back(source.provider);
        model.sources.push_back(std::move(source));
    }
    model.multiple = enabled.size() > 1;
    // An earlier selection survives only while its source is still enabled; with no source
    // enabled, the model's selection stays unset.
    if (selected && std::find(enabled.begin(), enabled.end(), *selected) != enabled.end()) {
        model.selected = selected;
    } else if (!enabled.empty()) {
        model.selected = enabled.front();
    }
    model.source_height = model.multiple ? 96 : 108;
    model.status = model.multiple ? std::string(CHOOSE_ONE_SOURCE) : std::string();
    return model;
}

// Resuming takes precedence when both allowance flags are set. With can_resume, multiple sources
// and HDT the caption is "Resume import HDT && open advisor".
std::string OnboardingViewModelBuilder::selection(std::string_view provider, const Value& allowance, bool multiple) {
    std::string caption = allowance_flag(allowance, "can_resume") ? "Resume import" : "Import";
    if (multiple) caption.append(provider == PROVIDER_HDT ? " HDT" : " Hearthstone");
    caption.append(" && open advisor");
    return caption;
}

OnboardingErrorModel OnboardingViewModelBuilder::error(std::string_view text, bool connected) {
    // Tested before the connection, since a changed universe calls for a restart even when a
    // registry is held. The match relies on the wording of UNIVERSE_CHANGED_PREFIX, which
    // onboarding_failure_text puts before the server's message; change both together.
    if (case_fold(text).find("universe changed") != std::string::npos) {
        return {std::string(ACTION_RESTART_UNIVERSE), std::string(text), {}};
    }
    if (connected) return {std::string(ACTION_SOURCES), std::string(text), {}};
    return {std::string(ACTION_RETRY_CONNECTION), std::string(text), std::string(RETRY_CONNECTION_LABEL)};
}

std::optional<std::string> OnboardingViewModelBuilder::progress(const runtime::OperationStatusSnapshot* snapshot) {
    // A finished operation yields nothing, so its last message is not offered as current progress.
    if (snapshot == nullptr || !snapshot->active()) return std::nullopt;
    return snapshot->message;
}

std::string OnboardingViewModelBuilder::preparation(const OnboardingPreparation& outcome) {
    // Must come first: prepare_universe returns early for a completed universe, leaving reports
    // and allowance unfilled, which would otherwise be judged empty.
    if (outcome.returning) return std::string(OUTCOME_RETURNING);
    bool any_records = false;
    for (const OnboardingProviderName& name : ONBOARDING_PROVIDERS) {
        if (report_record_count(outcome.reports, name.provider) > 0) any_records = true;
    }
    if (!any_records) return std::string(OUTCOME_EMPTY);
    if (allowance_flag(outcome.allowance, "can_start") || allowance_flag(outcome.allowance, "can_resume")) {
        return std::string(OUTCOME_CHOICES);
    }
    // Records exist, but the allowance permits neither starting nor resuming an upload.
    return std::string(OUTCOME_READY);
}

}  // namespace lorvane::onboarding
