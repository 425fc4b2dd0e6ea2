#pragma once

// A packaged picture read when it is first asked for, in practice when its
// widget is first painted: a page that is never shown reads none of its
// pictures. GUI thread only, as the widgets that hold one.

#include <functional>
#include <utility>

namespace lorvane::ui {

template <class Picture>
class DeferredPicture {
public:
    DeferredPicture() = default;
    explicit DeferredPicture(std::function<Picture()> read) : read_(std::move(read)) {}

    // The picture the reader gave (read on the first call only).
    [[nodiscard]] const Picture& get() const {
        if (read_) picture_ = std::exchange(read_, nullptr)();
        return picture_;
    }
    [[nodiscard]] bool isNull() const { return get().isNull(); }

private:
    mutable std::function<Picture()> read_;
    mutable Picture picture_;
};

}  // namespace lorvane::ui
