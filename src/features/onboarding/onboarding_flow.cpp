#include "features/onboarding/onboarding_flow.h"

#include <utility>

namespace lorvane::onboarding {

void OnboardingFlow::begin(OnboardingOperation operation, account::AccountScope scope, bool by_restart) {
    scope_ = std::move(scope);
    busy_ = true;
    operation_ = operation;
    restarting_ = by_restart && operation == OnboardingOperation::preparation;
    token_.reset();
}

OnboardingDelivery OnboardingFlow::deliver(bool scope_current, std::string_view error_text) {
    OnboardingDelivery delivery;
    delivery.operation = operation_;
    if (closed_) return delivery;
    busy_ = false;
    if (!scope_current) {
        delivery.kind = OnboardingDelivery::Kind::out_of_scope;
        return delivery;
    }
    const bool restarted = restarting_;
    restarting_ = false;
    if (error_text.empty()) {
        delivery.kind = OnboardingDelivery::Kind::success;
        return delivery;
    }
    delivery.kind = OnboardingDelivery::Kind::failure;
    delivery.error = OnboardingViewModelBuilder::error(error_text, has_registry());
    // One automatic restart in a row: a restarted preparation that fails
    // with a universe change again waits for the player.
    if (restarted && delivery.error.action == ACTION_RESTART_UNIVERSE) {
        delivery.error = {std::string(ACTION_RETRY_CONNECTION), std::string(error_text),
                          std::string(RETRY_CONNECTION_LABEL)};
    }
    return delivery;
}

void OnboardingFlow::take_preparation(const OnboardingPreparation& outcome) {
    registry_ = outcome.registry;
    allowance_ = outcome.allowance;
    reports_ = outcome.reports;
    paths_ = outcome.paths;
}

void OnboardingFlow::forget_universe() {
    registry_ = Value();
    reports_ = Value();
    paths_ = Value();
    allowance_ = Value();
}

std::string OnboardingFlow::universe_uid() const {
    const Value* uid = registry_.find("universe_uid");
    if (uid == nullptr || !uid->is_string()) return {};
    return uid->as_string();
}

std::optional<std::string> OnboardingFlow::path_of(std::string_view provider) const {
    const Value* path = paths_.find(provider);
    if (path == nullptr || !path->is_string() || path->as_string().empty()) return std::nullopt;
    return path->as_string();
}

OnboardingChoicesModel OnboardingFlow::choices(const std::optional<std::string>& remembered) const {
    return OnboardingViewModelBuilder::choices(reports_, allowance_, remembered, selected_);
}

std::string onboarding_failure_text(std::string_view text, std::string_view kind, std::string_view server_code) {
    std::string message(text.empty() ? kind : text);
    if (server_code == UNIVERSE_CHANGED_CODE) message.insert(0, UNIVERSE_CHANGED_PREFIX);
    return message;
}

}  // namespace lorvane::onboarding
