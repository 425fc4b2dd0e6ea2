#include "features/shell/shell_view_model.h"

#include "runtime/error_text.h"

namespace lorvane::shell {

ShellOperationModel ShellViewModelBuilder::operation(bool running, std::string_view error) {
    if (running) return {false, std::string(SHELL_WORKING)};
    if (error.empty()) return {true, std::nullopt};
    return {true, std::string(error)};
}

std::string ShellViewModelBuilder::view_error(std::exception_ptr error) {
    return std::string(UNABLE_TO_REFRESH_VIEW) + runtime::error_text(std::move(error));
}

}  // namespace lorvane::shell
