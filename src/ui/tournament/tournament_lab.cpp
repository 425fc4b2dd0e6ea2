#include "ui/tournament/tournament_lab.h"

#include <utility>

#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "store/persistent_data.h"

namespace lorvane::ui {

TournamentLab::TournamentLab(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("tournamentLab"));
    setAccessibleName(QStringLiteral("Tournament Lab"));
}

void TournamentLab::set_context(const Value& /*entries*/, const Value& /*matrix*/, const Value& /*version*/,
                                const std::string& /*caption*/, const Value& /*context*/) {}

}  // namespace lorvane::ui
