#pragma once

// A drop-down of game patches by readable titles whose value stays the
// canonical patch code.

#include <QComboBox>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace lorvane::ui {

class PatchSelector : public QComboBox {
    Q_OBJECT

public:
    explicit PatchSelector(QWidget* parent = nullptr, std::optional<QString> all_label = std::nullopt);

    // The current item's code; empty for none and for the all item.
    [[nodiscard]] QString text() const;
    // Selects the code's item, adding a recorded-patch item for an unknown
    // code; the empty code selects the first item.
    void setText(const QString& code);
    // Rebuilds the list without textChanged, keeping the code when listed.
    void reload(const Value& catalog, const std::vector<std::string>& observed = {});

Q_SIGNALS:
    void textChanged(const QString& code);

private:
    std::optional<QString> all_label_;
};

}  // namespace lorvane::ui
