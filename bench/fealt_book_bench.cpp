// The player book: one warm paint of a 1586 x 992 book of three qualified
// decks of different classes (BM_FealtBookPaint; target at most 6 x the
// baseline: four blits, one gradient and the live texts) against the same-run
// baseline of one drawImage of a 1586 x 992 image into the same device
// (BM_FealtBookBlitBaseline). Painting uses the shipped book artwork.
// The deck roster: a render whose signature is unchanged
// (BM_FealtRosterRenderUnchanged; target at least 50 x faster) against one
// that rebuilds 30 archetypes with 5 exact lists each, all open
// (BM_FealtRosterRenderRebuild).

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/value.h"
#include "qt_application.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/collection/card_data_signals.h"
#include "ui/fealt/deck_roster.h"
#include "ui/fealt/player_book.h"

namespace {

using lorvane::Value;

std::unique_ptr<lorvane::ui::FealtPlayerProfile> book_bench_book() {
    // Qt allows no widget before the application object exists, so this has to come ahead of the
    // book.
    lorvane::bench::ensure_widget_application();
    auto book = std::make_unique<lorvane::ui::FealtPlayerProfile>();
    book->resize(1586, 992);
    // Only the first deck has matchups. The rates agree with the records: 24 of 40 is 0.6, 21 of
    // 30 is 0.7 and 14 of 25 is 0.56.
    const Value profile = Value::map({{"player", lorvane::parse_json(R"({"id": "7", "status": "accepted"})")},
                                      {"decks", lorvane::parse_json(R"([
      {"name": "Zoo Warlock", "class_name": "WARLOCK", "games": 40, "winrate": 0.6, "wins": 24, "losses": 16,
       "matchups": [{"name": "Big Priest", "class_name": "PRIEST", "wins": 6, "losses": 1, "games": 7, "winrate": 0.857},
                    {"name": "Aggro Hunter", "class_name": "HUNTER", "wins": 4, "losses": 1, "games": 5, "winrate": 0.8},
                    {"name": "Control Warrior", "class_name": "WARRIOR", "wins": 3, "losses": 1, "games": 4, "winrate": 0.75}]},
      {"name": "Big Mage", "class_name": "MAGE", "games": 30, "winrate": 0.7, "wins": 21, "losses": 9, "matchups": []},
      {"name": "Odd Paladin", "class_name": "PALADIN", "games": 25, "winrate": 0.56, "wins": 14, "losses": 11, "matchups": []}
    ])")},
                                      {"available", Value(true)},
                                      {"is_self", Value(false)},
                                      {"data_source", Value("publication")},
                                      {"games", Value(0)},
                                      {"wins", Value(0)},
                                      {"losses", Value(0)}});
    // This call hands the book its content; the render calls in the benchmark, which take an
    // image, paint that content.
    book->render(profile, QStringLiteral("Captain#1234"), QStringLiteral("Legend 12"));
    return book;
}

void BM_FealtBookPaint(benchmark::State& state) {
    auto book = book_bench_book();
    // Same size and pixel format as the baseline's device, so that the two times can be compared.
    QImage device(1586, 992, QImage::Format_ARGB32_Premultiplied);
    book->render(&device);  // warm: atlases, zones and pictures made once
    for (auto _ : state) {
        book->render(&device);
        benchmark::DoNotOptimize(device.constBits());
    }
}
BENCHMARK(BM_FealtBookPaint)->Unit(benchmark::kMillisecond);

void BM_FealtBookBlitBaseline(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    // Source and device share one size and format, so the baseline pays for neither scaling nor
    // pixel conversion.
    QImage source(1586, 992, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(40, 60, 80));
    QImage device(1586, 992, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter is made and ended inside the loop, so its setup is part of the baseline's
        // time.
        QPainter painter(&device);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(device.constBits());
    }
}
BENCHMARK(BM_FealtBookBlitBaseline)->Unit(benchmark::kMillisecond);

// 30 archetypes (20 qualified) of 5 exact lists; `wins` shifts every record.
Value roster_bench_profile(int wins) {
    Value::Items decks;
    for (int d = 0; d < 30; ++d) {
        const std::string name = "Deck " + std::to_string(d);
        // The archetype and its five lists share this matchup. It carries `wins` unclamped, so
        // profiles made with different values differ in every archetype and every list.
        const Value matchups = Value::list({Value::map({{"name", Value("Big Priest")}, {"class_name", Value("PRIEST")},
                                                        {"wins", Value(wins)}, {"losses", Value(3)}})});
        Value::Items variants;
        for (int v = 0; v < 5; ++v) {
            // A list's own record stays at 5 to 3 whatever `wins` is; only its matchup changes.
            variants.push_back(Value::map({{"name", Value(name)}, {"class_name", Value("MAGE")}, {"games", Value(8)},
                                           {"winrate", Value(0.6)}, {"wins", Value(5)}, {"losses", Value(3)},
                                           {"own_mask", Value(name + "/" + std::to_string(v))},
                                           {"matchups", matchups}}));
        }
        // The first 20 archetypes get 40 to 59 games, the other ten get 10.
        const int games = d < 20 ? 40 + d : 10;
        // Leaves at least one loss. With 24 wins, deck 0 stands at 24 to 16 and a ten-game deck at
        // 9 to 1; with 25, deck 0 moves to 25 to 15 while the ten-game deck stays at 9 to 1 and
        // differs only in its matchup.
        const int deck_wins = std::min(wins, games - 1);
        decks.push_back(Value::map({{"name", Value(name)}, {"class_name", Value("MAGE")}, {"games", Value(games)},
                                    {"winrate", Value(0.6)}, {"wins", Value(deck_wins)}, {"losses", Value(games - deck_wins)},
                                    {"own_mask", Value(name + "/0")}, {"matchups", matchups},
                                    {"variants", Value::list(std::move(variants))}}));
    }
    return Value::map({{"player", lorvane::parse_json(R"({"id": "7", "status": "accepted"})")},
                       {"decks", Value::list(std::move(decks))},
                       {"available", Value(true)},
                       {"is_self", Value(false)},
                       {"data_source", Value("publication")}});
}

// The member order matters, because members are destroyed in reverse. The roster holds a raw
// pointer into `art` and so must go first; `art` in turn goes before the owner object and the
// temporary directory it was made with.
struct RosterBench {
    QTemporaryDir dir;
    QObject owner;
    lorvane::ui::CardDataCache art;
    lorvane::ui::FealtPlayerDeckList roster;

    RosterBench() {
        lorvane::cards::CardDataOptions options;
        // Both origins point at the loopback interface, so requests made to them do not leave the
        // machine.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        art = lorvane::ui::make_card_data_cache(dir.path().toStdString(), &owner, {}, options);
        // The resources are set before the first render. The callback captures nothing and builds
        // each code from the deck's own_mask, so the lists get distinct codes, such as "AAEDeck
        // 3/2" for the third list of Deck 3.
        roster.set_resources(art.cache.get(), art.carrier, nullptr, [](const Value& deck) {
            return Value::map({{"cards", Value::list({})}, {"deck_code", Value("AAE" + deck["own_mask"].as_string())}});
        });
        roster.resize(1300, 800);
        // Must precede the clicks below, which act on what this render made. Its profile, made
        // with 24, is also the starting state both roster benchmarks rely on.
        roster.render(roster_bench_profile(24), QStringLiteral("Captain#1234"));
        // Show the other decks and open every archetype, so that rebuilds remake every exact list.
        roster.more_button()->click();
        // Emits the signal directly, so no mouse event or visible window is needed to open a
        // group.
        for (lorvane::ui::PlayerDeckGroup* group : roster.groups()) Q_EMIT group->main()->clicked();
    }
};

void BM_FealtRosterRenderUnchanged(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    RosterBench bench;
    // Equal in content to the profile the constructor rendered but built separately, so even the
    // first timed call repeats what is already shown.
    const Value profile = roster_bench_profile(24);
    for (auto _ : state) {
        bench.roster.render(profile, QStringLiteral("Captain#1234"));
        benchmark::DoNotOptimize(bench.roster.groups().data());
    }
}
BENCHMARK(BM_FealtRosterRenderUnchanged)->Unit(benchmark::kMillisecond);

void BM_FealtRosterRenderRebuild(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    RosterBench bench;
    // The constructor left the profile of 24 on show, so 25 comes first; the other way round, the
    // first iteration would time the unchanged case. Alternating makes each render differ from the
    // one before, and building both here keeps that cost out of the timing.
    const Value profiles[2] = {roster_bench_profile(25), roster_bench_profile(24)};
    std::size_t turn = 0;
    for (auto _ : state) {
        bench.roster.render(profiles[turn++ % 2], QStringLiteral("Captain#1234"));
        benchmark::DoNotOptimize(bench.roster.groups().data());
        state.PauseTiming();
        // Objects released with deleteLater are freed only when their DeferredDelete events are
        // delivered, and no event loop runs here to do it. Without this call they would pile up
        // from one iteration to the next. The null receiver covers all objects, and the paused
        // timer keeps the cleanup out of the result.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FealtRosterRenderRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
