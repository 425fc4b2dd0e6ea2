#pragma once

// The Advisor's recipe draft as a Qt meta type, for the signals and
// variants that carry it.

#include <QMetaType>

#include "features/advisor/models/recipe_view_model.h"

Q_DECLARE_METATYPE(lorvane::advisor::RecipeDraft)
