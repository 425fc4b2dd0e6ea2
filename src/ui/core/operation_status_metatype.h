#pragma once

// runtime::OperationStatus as a Qt meta type, declared once for every Qt
// signal that carries an operation's status.

#include <QMetaType>

#include <memory>

#include "runtime/calculation/operation_state.h"

Q_DECLARE_METATYPE(std::shared_ptr<const lorvane::runtime::OperationStatusSnapshot>)
