#pragma once

// lorvane::Value as a Qt meta type, declared once for every Qt signal and
// variant that carries it.

#include <QMetaType>

#include "base/value.h"

Q_DECLARE_METATYPE(lorvane::Value)
