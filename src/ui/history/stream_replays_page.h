#pragma once

// StreamReplaysPage: the Stream Replays section of Match History in its plain
// form: an empty page around its (empty) scroll area. It keeps its profile
// root and its records source for the replay list that comes later.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

#include "base/value.h"

class QScrollArea;

namespace lorvane::ui {

class StreamReplaysPage : public QWidget {
    Q_OBJECT

public:
    using Records = std::function<std::vector<Value>()>;

    StreamReplaysPage(std::filesystem::path root, Records records, QWidget* parent = nullptr);

    [[nodiscard]] QScrollArea* table() const noexcept { return table_; }
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    // Nothing is due in this form.
    void activate() {}
    // Stops the page reader; nothing reads yet.
    void stop() noexcept { stopped_ = true; }
    [[nodiscard]] bool stopped() const noexcept { return stopped_; }

Q_SIGNALS:
    void publicationRefreshRequested();

private:
    std::filesystem::path root_;
    Records records_;
    QScrollArea* table_ = nullptr;
    bool stopped_ = false;
};

}  // namespace lorvane::ui
