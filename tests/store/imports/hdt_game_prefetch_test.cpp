/*
 * Checks that games fetched ahead on another thread, as raw trees or already decoded, match what a
 * plain loop over the HDT XML stream gives on the calling thread. Both ways of reading are
 * flattened to lists of strings plus an ending, so one comparison covers content, order and the
 * final error. The reads are repeated with several depths, since the depth may change timing but
 * not results. A further test covers lifetimes: a prefetch dropped early, games kept after their
 * prefetch is gone, and calls made after the end or the error.
 */
#include "store/imports/hdt/hdt_game_prefetch.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/history_sources.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// What a consumer can see of the games of a file: per game its ordinal,
// deck, source and element tree in brief, then the end or the error's type
// and text.
struct PrefetchSeen {
    std::vector<std::string> games;
    std::string ending;
};

// Recurses depth first, so nesting shows as parentheses: a node X with text t, attribute a=1 and
// an empty child Y becomes "X[t] @a=1 (Y[])". Attributes and children keep their order, so a
// reordering counts as a difference.
std::string prefetch_brief(const HdtNode& node) {
    std::string text = std::string(node.name) + "[" + std::string(node.text) + "]";
    for (const auto& [name, value] : node.attributes) text += " @" + std::string(name) + "=" + std::string(value);
    for (const HdtNode& child : node.children) text += " (" + prefetch_brief(child) + ")";
    return text;
}

// Takes a callable so that the plain stream and the prefetch go through the same loop. Games read
// before an error stay in the list, and catching by reference lets typeid name the thrown type
// itself and not std::exception.
PrefetchSeen prefetch_walk(const std::function<std::optional<RawHdtGame>()>& next) {
    PrefetchSeen seen;
    try {
        while (std::optional<RawHdtGame> game = next()) {
            seen.games.push_back(std::to_string(game->ordinal) + " " + game->deck_name + " " + game->source + " " +
                                 prefetch_brief(*game->node));
        }
        seen.ending = "end";
    } catch (const std::exception& e) {
        seen.ending = std::string(typeid(e).name()) + ": " + e.what();
    }
    return seen;
}

PrefetchSeen plain_games(const fs::path& path) {
    // Opening happens outside the try of prefetch_walk. A missing file therefore has to fail at
    // the first next() to be recorded as an ending; an exception thrown here would leave the
    // helper.
    HdtGameStream stream = HdtXmlStreamReader().games(path);
    return prefetch_walk([&stream] { return stream.next(); });
}

PrefetchSeen prefetched_games(const fs::path& path, std::size_t depth) {
    HdtGamePrefetch games(HdtXmlStreamReader().games(path), depth);
    return prefetch_walk([&games] { return games.next(); });
}

// The fixture's games k times over in one document.
fs::path prefetch_repeated(const fs::path& folder, int copies) {
    const std::string xml = test::read_file(test::shared_fixture("hdt/2017-2018/DefaultDeckStats.xml"));
    // The slice runs from the first opening tag to just past the last closing one, with the markup
    // between games included. Repeating it keeps the document well-formed because the slice begins
    // and ends at the same nesting level.
    const std::size_t first = xml.find("<Game>");
    const std::size_t last = xml.rfind("</Game>") + std::string_view("</Game>").size();
    const fs::path path = folder / "DefaultDeckStats.xml";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << xml.substr(0, first);
    for (int i = 0; i < copies; ++i) out << std::string_view(xml).substr(first, last - first);
    out << xml.substr(last);
    return path;
}

TEST(HdtGamePrefetch, GivesWhatTheStreamGivesInOrderWithItsErrorLast) {
    test::TempDir dir;
    const std::vector<fs::path> files{
        test::shared_fixture("hdt/2014/DeckStats.xml"),
        test::shared_fixture("hdt/2017-2018/DefaultDeckStats.xml"),
        test::shared_fixture("hdt/2017-2018-corrupted/DefaultDeckStats.xml"),
        test::shared_fixture("hdt/2018/DeckStats.xml"),
        test::shared_fixture("hdt/2019-2023/DeckStats.xml"),
        prefetch_repeated(dir.path(), 5),
        dir.path() / "missing" / "DeckStats.xml",
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const PrefetchSeen expected = plain_games(file);
        // Depth 1 leaves the least room to read ahead; the others let the reading thread run
        // further in front of the caller.
        for (const std::size_t depth : {std::size_t{1}, std::size_t{2}, std::size_t{7}, HDT_PREFETCH_GAMES}) {
            SCOPED_TRACE(depth);
            const PrefetchSeen seen = prefetched_games(file, depth);
            EXPECT_EQ(seen.games, expected.games);
            EXPECT_EQ(seen.ending, expected.ending);
        }
    }
    // The cases the walk above must have met.
    EXPECT_EQ(plain_games(files[2]).games.size(), 35U);
    // Equal results alone would also pass if both readers gave nothing, so these checks pin that
    // the corrupted file ends in an error, that the copies give 5 * 141 = 705 games, and that the
    // missing file reports its failure.
    EXPECT_NE(plain_games(files[2]).ending, "end");
    EXPECT_EQ(plain_games(files[5]).games.size(), 5U * 141U);
    EXPECT_NE(plain_games(files[6]).ending.find("Cannot"), std::string::npos);
}

TEST(HdtGamePrefetch, EndsAfterTheEndOrTheErrorAndStopsWhenDroppedEarly) {
    test::TempDir dir;
    // Twenty copies make 20 * 141 = 2820 games, far more than the three taken below, so the source
    // is nowhere near its end when the prefetch is dropped.
    const fs::path big = prefetch_repeated(dir.path(), 20);
    std::vector<RawHdtGame> kept;
    {
        HdtGamePrefetch games(HdtXmlStreamReader().games(big), 2);
        for (int i = 0; i < 3; ++i) {
            std::optional<RawHdtGame> game = games.next();
            ASSERT_TRUE(game.has_value());
            kept.push_back(std::move(*game));
        }
        // Dropped with the thread waiting for room: the destructor stops it.
    }
    // Games outlive their prefetch whole; dropping them afterwards frees them here.
    ASSERT_EQ(kept.size(), 3U);
    // Ordinals count from 1, so the third game kept has ordinal 3. Its tree is read after the
    // prefetch is destroyed, which fails if a game borrows memory that the prefetch owned.
    EXPECT_EQ(kept[2].ordinal, 3);
    EXPECT_EQ(kept[2].node->name, "Game");
    EXPECT_NE(kept[2].node->child("GameId"), nullptr);
    kept.clear();
    {
        HdtGamePrefetch games(HdtXmlStreamReader().games(big));
        // Dropped before the first game.
    }
    HdtGamePrefetch corrupted(
        HdtXmlStreamReader().games(test::shared_fixture("hdt/2017-2018-corrupted/DefaultDeckStats.xml")), 4);
    // Declared outside EXPECT_THROW so that the count survives the exception: 35 whole games must
    // come out before the error does.
    int read = 0;
    EXPECT_THROW(
        {
            while (corrupted.next()) ++read;
        },
        ValueError);
    EXPECT_EQ(read, 35);
    // The error comes once; after it, and after the end, nothing.
    EXPECT_FALSE(corrupted.next().has_value());
    HdtGamePrefetch whole(HdtXmlStreamReader().games(test::shared_fixture("hdt/2014/DeckStats.xml")));
    EXPECT_TRUE(whole.next().has_value());
    EXPECT_FALSE(whole.next().has_value());
    EXPECT_FALSE(whole.next().has_value());
}

// A game's first import steps as text: its ordinal, start time, and the
// cutoff's word, the record or what was thrown.
std::string decoded_brief(const RawHdtGame& raw, const std::optional<UtcTime>& start, bool before_cutoff,
                          const Value& record, const std::exception_ptr& failure) {
    // The start is written before the failure is looked at, so a game whose time could not be read
    // ("no start") differs from one that failed later, in decoding.
    std::string text = std::to_string(raw.ordinal) + " " + (start ? iso_utc_text(*start) : "no start") + " ";
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return text + typeid(e).name() + ": " + e.what();
        }
    }
    return text + (before_cutoff ? "before cutoff" : write_json(record, JsonFormat::compact()));
}

TEST(HdtDecodedGames, DoTheFirstStepsAsTheCallerWouldInOrder) {
    const date::time_zone* utc = date::locate_zone("UTC");
    const HdtGameDecoder decoder(utc);
    for (const std::optional<std::string_view> at :
         {std::optional<std::string_view>(), std::optional<std::string_view>("2019-06-01T00:00:00+00:00")}) {
        const BootstrapCutoffFilter cutoff = BootstrapCutoffFilter::parse(at);
        for (const char* name : {"hdt/2017-2018/DefaultDeckStats.xml", "hdt/2017-2018-corrupted/DefaultDeckStats.xml",
                                 "hdt/2018/DeckStats.xml", "hdt/2019-2023/DeckStats.xml"}) {
            const fs::path file = test::shared_fixture(name);
            SCOPED_TRACE(file.string() + (at ? " from " + std::string(*at) : ""));
            // Here, step by step on this thread.
            std::vector<std::string> expected;
            std::string expected_end = "end";
            HdtGameStream stream = HdtXmlStreamReader().games(file);
            try {
                while (std::optional<RawHdtGame> game = stream.next()) {
                    std::optional<UtcTime> start;
                    Value record;
                    std::exception_ptr failure;
                    bool before = false;
                    // This inner try belongs to one game: its failure is stored and the loop goes
                    // on. The outer try catches what the stream itself throws, and that ends the
                    // file.
                    try {
                        start = decoder.timestamp(*game->node);
                        before = cutoff.before(*start);
                        // A game before the cutoff is not decoded, so its record keeps the default
                        // value and decoded_brief writes "before cutoff" in its place.
                        if (!before) record = decoder.decode(*game->node, game->deck_name, start);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    expected.push_back(decoded_brief(*game, start, before, record, failure));
                }
            } catch (const std::exception& e) {
                expected_end = e.what();
            }
            for (const std::size_t depth : {std::size_t{1}, std::size_t{5}, HDT_PREFETCH_GAMES}) {
                SCOPED_TRACE(depth);
                std::vector<std::string> seen;
                std::string end = "end";
                HdtDecodedGames games(HdtXmlStreamReader().games(file), decoder, cutoff, depth);
                try {
                    while (std::optional<HdtDecodedGame> game = games.next()) {
                        seen.push_back(
                            decoded_brief(game->raw, game->start, game->before_cutoff, game->record, game->failure));
                        // Handing back every second game mixes returned and dropped ones. Its text
                        // is taken first, because the game is moved from here; anything left over
                        // in a reused game would show up as a difference in a later one.
                        if (seen.size() % 2 == 0) games.recycle(std::move(*game));
                    }
                } catch (const std::exception& e) {
                    end = e.what();
                }
                EXPECT_EQ(seen, expected);
                EXPECT_EQ(end, expected_end);
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::store
