/*
 * Connects a rank selector to the core that calculates the voting preview. A new selection goes
 * through the "target" command, whose handler reads the selector and calls the core's calculate();
 * a new publication enters through set_snapshot(), which also renews the text of the automatic
 * item. The core is given the channel at construction, so the channel is made first and destroyed
 * last. After close() the handler and set_snapshot() do nothing.
 */
#include "ui/advisor/recipe/global_voting_inspector.h"

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "engine/estimation/rank_targets.h"
#include "runtime/calculation/result_buffer.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

GlobalVotingInspector::GlobalVotingInspector(QWidget* anchor, QWidget* parent,
                                             std::shared_ptr<runtime::CalculationRequestBuilder> builder,
                                             std::shared_ptr<const runtime::CalculationResultGate> gate,
                                             std::shared_ptr<runtime::ResultBuffer> buffer,
                                             runtime::QueryStateStore* query_state, UiCommandBridge* bridge,
                                             std::shared_ptr<runtime::DerivedResultCache> derived_results)
    : QFrame(parent), anchor_(anchor) {
    setObjectName(QStringLiteral("globalVotingInspector"));
    if (!buffer) buffer = std::make_shared<runtime::ResultBuffer>();
    // The gate is copied here because the core takes it by move below; swapping the two steps
    // would hand the channel a null gate.
    channel_ = std::make_unique<LatestChannel>(this, std::move(buffer), std::string(advisor::GLOBAL_VOTING_SECTION),
                                               gate, advisor::GLOBAL_VOTING_PRIORITY);
    const QPointer<GlobalVotingInspector> self(this);
    core_ = std::make_unique<advisor::VotingInspectorCore>(
        *channel_, std::move(builder), std::move(gate), query_state, std::move(derived_results), [self] {
            if (self) Q_EMIT self->evidenceRefreshRequested();
        });

    target_ = new QComboBox(this);
    target_->setAccessibleName(QStringLiteral("Health reference rank"));
    // This item carries no data, which is how selected_target() tells the automatic choice from a
    // rank.
    target_->addItem(QString::fromUtf8(advisor::AUTO_TARGET_TEXT.data(),
                                       static_cast<int>(advisor::AUTO_TARGET_TEXT.size())));
    for (const std::string_view group : engine::RANKS) {
        const QString text = QString::fromUtf8(group.data(), static_cast<int>(group.size()));
        target_->addItem(text, text);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(target_);

    commands_ = std::make_unique<UiCommandGroup>(
        this, "voting",
        UiCommandGroup::Handlers{{"target",
                                  [self](const runtime::CommandArguments& /*arguments*/) -> Value {
                                      if (!self || self->core_->closed()) return Value();
                                      self->core_->calculate(self->selected_target());
                                      return Value();
                                  }}},
        bridge);
    // Connected after the items are added: the first addItem() moves the current index from -1 to
    // 0, and an earlier connection would start a calculation during construction.
    connect(target_, &QComboBox::currentIndexChanged, this, commands_->callback("target"));
    setVisible(false);
}

GlobalVotingInspector::~GlobalVotingInspector() {
    // The group goes before the core it calls.
    commands_.reset();
    // channel_ is still alive here; it goes with the remaining members after this body.
    core_.reset();
}

std::optional<std::string> GlobalVotingInspector::selected_target() const {
    const QVariant data = target_->currentData();
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toString().toStdString();
}

// Only the text of item 0 changes. Its index and missing data stay, so the selection still means
// the automatic target.
void GlobalVotingInspector::present_auto_text() {
    const std::string text = core_->auto_item_text();
    target_->setItemText(0, QString::fromStdString(text));
}

void GlobalVotingInspector::set_snapshot(const Value& snapshot, const std::optional<std::string>& target_label,
                                         const std::optional<runtime::CalculationContext>& context) {
    if (core_->closed()) return;
    // The core gets the selector's target before the snapshot, so it does not take in new evidence
    // under an older target. The automatic text is read last, once the core has both.
    core_->select(selected_target());
    core_->set_snapshot(snapshot, target_label, context);
    present_auto_text();
}

void GlobalVotingInspector::set_result(const std::optional<Value>& result) { core_->set_result(result); }

// The core closes first, so a command that still arrives finds closed() true and returns. The
// objects stay allocated until destruction, which keeps core() and commands() valid.
// QFrame::close() is qualified because this method hides it; a bare call would recurse.
void GlobalVotingInspector::close() {
    core_->close();
    commands_->close();
    channel_->close();
    QFrame::close();
}

}  // namespace lorvane::ui
