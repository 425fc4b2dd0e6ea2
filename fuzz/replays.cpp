// Stream Replays: the same bytes as the VOD cache file
// "orsendi-stream-vods.json" in a profile, and as the answers of the page
// reader's card script for one read. Loading never fails: it gives the empty
// cache or videos that obey every card rule (a digit id with its rebuilt
// watch address, a start from 2010 to a minute after now, a duration of one
// second to seven days, newest first, each id once) with a correction of at
// most ten minutes either way; a loaded cache saved again loads back equal.
// The page reader keeps what the answers list under the same rules, asks to
// scroll while the list grows, and finishes once it stops growing or reaches
// its size, or at the deadline with what it has (or the unreadable text).

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/history/replays/page_read_state.h"
#include "features/history/replays/replay_cache.h"
#include "features/history/replays/replay_metadata.h"
#include "fuzz_input.h"

namespace {

namespace history = lorvane::history;
using lorvane::Value;
using lorvane::fuzz::require;

// 2024-06-01T00:00:00Z: the target's "now".
constexpr double NOW = 1717200000.0;

const history::ReplayServiceConfig& config() { return history::default_replay_service_config(); }

void check_videos(const std::vector<Value>& videos) {
    std::set<std::string> ids;
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const Value& video = videos[i];
        require(video.is_map() && video.size() == 5, "a VOD record has its five fields");
        const Value& id = video["id"];
        require(id.is_string() && !id.as_string().empty() &&
                    id.as_string().find_first_not_of("0123456789") == std::string::npos,
                "a VOD id is digits");
        require(ids.insert(id.as_string()).second, "each VOD once");
        require(video["url"] == Value(history::vod_watch_url(config(), id.as_string())), "the watch address is rebuilt");
        require(video["title"].is_string(), "a VOD has a title");
        const Value& start = video["started_at"];
        const Value& duration = video["duration"];
        require(start.is_int() && start.as_int() >= history::EARLIEST_VOD_START &&
                    static_cast<double>(start.as_int()) <= NOW + 60,
                "a VOD starts from 2010 to a minute after now");
        require(duration.is_int() && duration.as_int() >= 1 && duration.as_int() <= history::LONGEST_VOD_SECONDS,
                "a VOD lasts a second to seven days");
        require(i == 0 || videos[i - 1]["started_at"].as_int() >= start.as_int(), "VODs are newest first");
    }
}

void cache_file(std::string_view bytes) {
    const history::VodMetadataRepository repository(lorvane::fuzz::process_folder(), config());
    lorvane::fuzz::write_file(repository.path(), bytes);
    const history::VodCache cache = repository.load(NOW);
    check_videos(cache.videos);
    require(cache.correction >= -history::MAX_SYNC_CORRECTION && cache.correction <= history::MAX_SYNC_CORRECTION,
            "a correction is at most ten minutes");
    require(std::isfinite(cache.fetched_at), "the read time is finite");
    if (cache == history::VodCache{}) return;
    repository.save(cache);
    require(repository.load(NOW) == cache, "a saved cache loads back equal");
}

void page_answers(std::string_view bytes) {
    history::PageReadState state(config());
    const std::optional<std::int64_t> generation = state.start(0);
    require(generation.has_value(), "an idle reader starts");
    const std::optional<std::string> text{std::string(bytes)};
    std::size_t listed = 0;
    for (int answer = 0; answer < history::STABLE_PAGE_ANSWERS + 1 && state.busy(); ++answer) {
        const history::PageReadOutcome poll = state.poll(1);
        require(poll.step == history::PageReadStep::read_cards, "a busy reader asks for the cards");
        const history::PageReadOutcome outcome = state.answer(poll.generation, text, NOW);
        check_videos(state.videos());
        require(state.videos().size() >= listed, "the listing never shrinks");
        listed = state.videos().size();
        if (outcome.step == history::PageReadStep::finish) {
            require(!state.busy() && outcome.finish.error.empty() && outcome.finish.vods, "a finished read lists");
            check_videos(*outcome.finish.vods);
            return;
        }
        require(outcome.step == history::PageReadStep::nothing || outcome.step == history::PageReadStep::scroll,
                "an answer asks to scroll or to wait");
        require(outcome.step == history::PageReadStep::nothing || !state.videos().empty(), "scroll only with cards");
    }
    if (!state.busy()) return;
    const history::PageReadOutcome late = state.poll(history::PAGE_READ_SECONDS + 1);
    require(late.step == history::PageReadStep::finish && !state.busy(), "the deadline finishes the read");
    if (listed > 0) {
        require(late.finish.vods && late.finish.vods->size() == listed && late.finish.error.empty(),
                "the deadline delivers what was listed");
    } else {
        require(!late.finish.vods && late.finish.error == history::VIDEOS_PAGE_UNREADABLE,
                "nothing listed by the deadline is unreadable");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = lorvane::fuzz::as_text(data, size);
    cache_file(bytes);
    page_answers(bytes);
    return 0;
}
