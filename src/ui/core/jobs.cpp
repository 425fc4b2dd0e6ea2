#include "ui/core/jobs.h"

#include <utility>

namespace lorvane::ui {

Jobs::Jobs(QObject* parent, bool durable, std::shared_ptr<runtime::OperationStateStore> operations,
           std::string operation_key, runtime::JobLane::ScopeCapture scope_owner)
    : QObject(parent),
      operations_(std::move(operations)),
      loop_(std::make_shared<QtEventLoop>(this)),
      lane_(loop_, operations_, std::move(operation_key), durable, std::move(scope_owner)) {}

Jobs::~Jobs() { lane_.close(); }

bool Jobs::run(Operation operation, Completion completion) {
    return lane_.run(std::move(operation), std::move(completion));
}

bool Jobs::busy() const { return lane_.busy(); }

void Jobs::close() { lane_.close(); }

bool Jobs::closed() const { return lane_.closed(); }

bool Jobs::running() const noexcept { return lane_.running(); }

bool Jobs::durable() const noexcept { return lane_.durable(); }

const std::string& Jobs::operation_key() const noexcept { return lane_.operation_key(); }

}  // namespace lorvane::ui
