#include "store/persistent_data.h"

#include <utility>

#include "base/error.h"

namespace lorvane::store {
namespace {

Value positional(Value args) {
    if (args.is_tuple()) return args;
    if (args.is_list()) return Value::tuple(args.items());
    throw TypeError("Expected positional request arguments");
}

Value named_arguments(Value named) {
    if (named.is_map()) return named;
    if (named.is_null()) return Value::map({});
    throw TypeError("Expected named request arguments");
}

[[noreturn]] void undeclared(std::string_view operation) {
    throw ValueError(std::string(UNDECLARED_PERSISTENCE_OPERATION) + std::string(operation));
}

}  // namespace

DataQuery::DataQuery(std::string operation, Value args, Value named) : operation_(std::move(operation)) {
    if (!is_declared_read(operation_)) undeclared(operation_);
    args_ = positional(std::move(args));
    named_ = named_arguments(std::move(named));
}

DataCommand::DataCommand(std::string operation, Value args, Value named) : operation_(std::move(operation)) {
    if (!is_declared_write(operation_)) undeclared(operation_);
    args_ = positional(std::move(args));
    named_ = named_arguments(std::move(named));
    if (operation_ == "cache" && args_.size() < 2 && !named_.contains("value")) {
        throw ValueError(std::string(CACHE_COMMAND_REQUIRES_VALUE));
    }
}

}  // namespace lorvane::store
