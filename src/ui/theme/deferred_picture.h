#pragma once

// A packaged picture read when it is first asked for, in practice when its
// widget is first painted: a page that is never shown reads none of its
// pictures. A widget that is sure to be shown can have its pictures read
// ahead on a thread of their own when it is made, so that its first paint
// finds them decoded. GUI thread only, as the widgets that hold one (the read
// ahead runs the reader on its thread; the reader must not touch widgets).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "runtime/named_thread.h"

namespace lorvane::ui {

template <class Picture>
class DeferredPicture {
public:
    DeferredPicture() = default;
    explicit DeferredPicture(std::function<Picture()> read) : read_(std::move(read)) {}

    // Starts the read on a thread of its own, once, unless the picture was
    // read already (for pictures that may be made off the GUI thread, such as
    // QImage; never QPixmap). get() takes that thread's picture when it is in; before
    // then it reads the picture itself, so that nothing waits on the thread,
    // and the thread's picture is dropped when it comes.
    void read_ahead(std::string thread_name = "Lorvane picture") {
        if (!read_ || ahead_) return;
        auto ahead = std::make_shared<Ahead>();
        try {
            runtime::start_named_thread(std::move(thread_name), [ahead, read = read_] {
                std::optional<Picture> picture;
                try {
                    picture = read();
                } catch (...) {
                    // The first get() reads it again where the fault is seen.
                    return;
                }
                const std::lock_guard guard(ahead->lock);
                ahead->picture = std::move(picture);
            });
        } catch (const std::system_error&) {
            return;  // read when it is first asked for
        }
        ahead_ = std::move(ahead);
    }

    // The picture the reader gave (read on the first call only, or taken from
    // the read ahead).
    [[nodiscard]] const Picture& get() const {
        if (read_) {
            std::optional<Picture> ready;
            if (ahead_) {
                const std::lock_guard guard(ahead_->lock);
                ready = std::exchange(ahead_->picture, std::nullopt);
            }
            ahead_.reset();
            if (ready) {
                picture_ = std::move(*ready);
                read_ = nullptr;
            } else {
                picture_ = std::exchange(read_, nullptr)();
            }
        }
        return picture_;
    }
    [[nodiscard]] bool isNull() const { return get().isNull(); }
    // The read ahead's picture is in and get() has not taken it yet.
    [[nodiscard]] bool read_ahead_ready() const {
        if (!ahead_) return false;
        const std::lock_guard guard(ahead_->lock);
        return ahead_->picture.has_value();
    }

private:
    struct Ahead {
        std::mutex lock;
        std::optional<Picture> picture;
    };

    mutable std::function<Picture()> read_;
    mutable Picture picture_;
    mutable std::shared_ptr<Ahead> ahead_;
};

}  // namespace lorvane::ui
