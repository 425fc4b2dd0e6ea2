#pragma once

// HdtGamePrefetch reads the games of one HdtGameStream on a named background
// thread while the caller works on the games already read, so reading a file
// and converting its games overlap on two cores. The caller sees exactly what
// the stream gives, in the same order: every game, then nothing at the end,
// or the stream's error (rethrown as it was thrown, after every game read
// before it). At most `depth` games wait at once, so memory stays bounded by
// the stream's own limits times the depth.
//
// Destroying the prefetch early stops the thread and waits for it: the
// stream (and so its snapshot) is closed before the destructor returns. When
// no thread can be started, next() reads the stream itself.

#include <cstddef>
#include <memory>
#include <optional>

#include "store/imports/hdt/hdt_xml_stream_reader.h"

namespace lorvane::store {

inline constexpr std::size_t HDT_PREFETCH_GAMES = 64;

class HdtGamePrefetch {
public:
    explicit HdtGamePrefetch(HdtGameStream stream, std::size_t depth = HDT_PREFETCH_GAMES);
    ~HdtGamePrefetch();
    HdtGamePrefetch(const HdtGamePrefetch&) = delete;
    HdtGamePrefetch& operator=(const HdtGamePrefetch&) = delete;

    // The stream's next game, or nothing at the end; the stream's error once,
    // then nothing.
    [[nodiscard]] std::optional<RawHdtGame> next();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace lorvane::store
