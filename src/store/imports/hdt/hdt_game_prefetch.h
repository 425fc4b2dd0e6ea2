#pragma once

// The games of one HdtGameStream read on a named background thread while
// the caller works on the games already read, so reading a file and
// converting its games overlap on two cores.
//
// HdtGamePrefetch hands over the stream's games as they are. HdtDecodedGames
// also does what an import does first with each game: it reads the start
// time, holds back a game that started before the cutoff, and decodes the
// rest; whatever that throws is handed over with the game. That work is done
// by the reading thread while the caller has games waiting (the caller is the
// slower side), else by the caller as it takes the game: the game is the same
// either way, so the decoder and its clock must be safe to use from both.
//
// The caller sees exactly what the stream gives, in the same order: every
// game, then nothing at the end, or the stream's error (rethrown as it was
// thrown, after every game read before it). At most `depth` games wait at
// once, so memory stays bounded by the stream's own limits times the depth.
// Destroying either early stops the thread and waits for it: the stream (and
// so its snapshot) is closed before the destructor returns. When no thread
// can be started, next() does the work itself.
//
// Memory made on one thread and freed on another makes both threads wait on
// the allocator's locks: a game's tree goes back to the reading thread to be
// freed when the caller drops it, and a decoded game the caller is done with
// is best handed back through recycle().

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

#include "base/iso_time.h"
#include "base/value.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"

namespace lorvane::store {

class BootstrapCutoffFilter;
class HdtGameDecoder;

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

// One game with the first steps of its import done.
struct HdtDecodedGame {
    RawHdtGame raw;
    // decoder.timestamp(*raw.node), when it could be read.
    std::optional<UtcTime> start;
    // The game started before the cutoff: it was not decoded.
    bool before_cutoff = false;
    // decoder.decode(*raw.node, raw.deck_name, start).
    Value record;
    // What reading the start time or decoding threw (then no record).
    std::exception_ptr failure;
};

class HdtDecodedGames {
public:
    // The decoder and the cutoff are used on the thread until the destructor
    // returns: they must outlive this.
    HdtDecodedGames(HdtGameStream stream, const HdtGameDecoder& decoder, const BootstrapCutoffFilter& cutoff,
                    std::size_t depth = HDT_PREFETCH_GAMES);
    ~HdtDecodedGames();
    HdtDecodedGames(const HdtDecodedGames&) = delete;
    HdtDecodedGames& operator=(const HdtDecodedGames&) = delete;

    // As HdtGamePrefetch::next, each game with its first steps done.
    [[nodiscard]] std::optional<HdtDecodedGame> next();
    // A game the caller is done with (its record included), freed by the
    // reading thread while it runs, else here.
    void recycle(HdtDecodedGame&& game);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace lorvane::store
