/*
 * Builds one merged VOD list out of repeated readings of the video page and decides when it is
 * complete. start opens a generation, poll asks for a run of the card script, and answer merges
 * the cards and asks for a scroll, so that the next poll can read what the scroll loaded. A read
 * ends when the list settles or is full, the page reports no videos, loading fails or time runs
 * out. Both finish and stop raise the generation, so callbacks still under way no longer match.
 */
#include "features/history/replays/page_read_state.h"

#include <unordered_map>
#include <utility>

#include "base/json.h"

namespace lorvane::history {

// link.href yields an absolute address even for a relative link, which the later check of scheme
// and host needs. A card without a visible time gets an empty duration, and parse_vod_cards drops
// it.
const std::string_view READ_VODS_JS = R"JS((() => {
  const cards = [];
  for (const link of document.querySelectorAll('a[href*="/videos/"]')) {
    const image = link.querySelector('img');
    if (!image) continue;
    const found = (link.innerText || '').match(/\b(?:\d+:)?\d{1,2}:\d{2}\b/);
    cards.push({
      url: link.href,
      title: image.alt || '',
      thumbnail: image.currentSrc || image.getAttribute('src') || '',
      duration: found ? found[0] : ''
    });
  }
  const text = ((document.body && document.body.innerText) || '').toLowerCase();
  const empty = ['no videos found', 'no past broadcasts', 'has no videos'].some((marker) => text.includes(marker));
  return JSON.stringify({cards: cards, empty: empty});
})())JS";

const std::string_view SCROLL_VODS_JS = R"JS((() => {
  const links = Array.from(document.querySelectorAll('a[href*="/videos/"]')).filter((link) => link.querySelector('img'));
  if (links.length) links[links.length - 1].scrollIntoView({block: 'end'});
})())JS";

PageReadState::PageReadState(ReplayServiceConfig config, PageReadOptions options)
    : config_(std::move(config)), options_(options) {}

std::optional<std::int64_t> PageReadState::start(double monotonic) {
    if (busy_) return std::nullopt;
    ++generation_;
    busy_ = true;
    pending_ = false;
    deadline_ = monotonic + options_.deadline_seconds;
    videos_.clear();
    stable_ = 0;
    return generation_;
}

PageReadFinish PageReadState::finish(std::optional<std::vector<Value>> vods, std::string error) {
    busy_ = false;
    pending_ = false;
    ++generation_;
    return {std::move(vods), std::move(error)};
}

PageReadOutcome PageReadState::finished(std::optional<std::vector<Value>> vods, std::string error) {
    PageReadOutcome outcome;
    outcome.step = PageReadStep::finish;
    outcome.finish = finish(std::move(vods), std::move(error));
    outcome.generation = generation_;
    return outcome;
}

PageReadFinish PageReadState::unavailable(std::string_view reason) {
    return finish(std::nullopt, std::string(BROWSER_UNAVAILABLE_PREFIX) + std::string(reason));
}

std::optional<PageReadFinish> PageReadState::load_finished(std::int64_t generation, bool ok) {
    if (generation != generation_ || ok || !busy_) return std::nullopt;
    return finish(std::nullopt, std::string(VIDEOS_PAGE_NOT_LOADED));
}

PageReadOutcome PageReadState::poll(double monotonic) {
    if (!busy_) return {};
    // The deadline is tested before pending_, so a script call that never answers cannot keep the
    // read open. Videos collected so far still count as a success.
    if (monotonic > deadline_) {
        if (!videos_.empty()) return finished(videos_, std::string());
        return finished(std::nullopt, std::string(VIDEOS_PAGE_UNREADABLE));
    }
    if (pending_) return {};
    pending_ = true;
    return {PageReadStep::read_cards, generation_, {}};
}

PageReadOutcome PageReadState::answer(std::int64_t generation, const std::optional<std::string>& text,
                                      double epoch) {
    if (generation != generation_) return {};
    // Cleared before the answer is judged, so after an unusable one the next poll simply asks
    // again.
    pending_ = false;
    if (!busy_ || !text || text->size() > MAX_PAGE_ANSWER_BYTES) return {};
    Value document;
    try {
        document = parse_json(*text);
    } catch (...) {
        return {};
    }
    if (!document.is_map()) return {};
    std::vector<Value> read = parse_vod_cards(document["cards"], config_, epoch);
    if (!read.empty()) {
        std::vector<Value> merged = videos_;
        std::unordered_map<std::string, std::size_t> positions;
        for (std::size_t index = 0; index < merged.size(); ++index) positions.emplace(merged[index]["id"].as_string(), index);
        for (Value& record : read) {
            // A VOD seen before is replaced in place by its newer reading; a new id gets the index
            // that push_back is about to fill.
            const auto [place, fresh] = positions.try_emplace(record["id"].as_string(), merged.size());
            if (fresh) {
                merged.push_back(std::move(record));
            } else {
                merged[place->second] = std::move(record);
            }
        }
        sort_vods_newest_first(merged);
        // The first cards always differ from the empty list and give 0, so an unchanging page ends
        // the read at its fourth answer (0, 1, 2, 3). A changed title or duration also restarts
        // the count.
        stable_ = merged == videos_ ? stable_ + 1 : 0;
        videos_ = std::move(merged);
        if (stable_ >= STABLE_PAGE_ANSWERS || videos_.size() >= MAX_PAGE_VODS) return finished(videos_, std::string());
        return {PageReadStep::scroll, generation_, {}};
    }
    // Delivers an empty list rather than none, which keeps "no videos" apart from "nothing
    // readable".
    if (document["empty"] == Value(true)) return finished(std::vector<Value>{}, std::string());
    return {};
}

void PageReadState::stop() noexcept {
    ++generation_;
    busy_ = false;
    pending_ = false;
}

}  // namespace lorvane::history
