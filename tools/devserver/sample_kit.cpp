/*
 * Builds the published world the server's routes read from, in one pass of the constructor. The
 * card list gives the runtime, the runtime the card registry, and the registry the encoder that
 * reads the recorded games. Those decks and the card pool give the archetypes, from which the
 * statistics, Observer and Fealt data are made. The results are then put back into the runtime as
 * its timeline, statistics, classifier and artifacts. The moment passed in sets the dates and
 * version numbers, so the parts agree with each other.
 */
#include "devserver/sample_kit.h"

#include <ctime>
#include <string>

#include "account/published/card_collection_sync.h"
#include "account/published/publication_kit.h"
#include "capture/encoding/capture_encoder.h"
#include "cards/universe/universe_validation.h"
#include "devserver/world/dev_observer.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

namespace {

constexpr std::uint64_t SAMPLE_OBSERVER_SEED = 20260501;
constexpr std::uint64_t SAMPLE_FEALT_SEED = 20260502;
constexpr std::int64_t SAMPLE_BUCKET_SECONDS = 1800;

// "YYYY-MM-DDTHH:MM:SSZ" of a moment.
std::string sample_kit_utc_text(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Wraps the runtime's universe, patch and collection in the form of a server answer, so the
// registry is built through the same validation call as a received collection.
Value sample_kit_card_registry(const test::PublishedRuntime& runtime) {
    const Value latest = Value::map({{"ok", true},
                                     {"active_universe", runtime.active_universe()},
                                     {"active_patch", runtime.active_patch()},
                                     {"collection", runtime.collection()}});
    return account::build_card_registry(cards::validate_patch_collection(latest), Value(),
                                        account::capture_metadata_index(std::nullopt));
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here.
// pool_ is not listed but is declared before recorded_ and archetypes_, so it is ready when
// dev_archetypes uses it. Moving a declaration in the header could make an initialiser read a
// member that does not exist yet.
DevSampleKit::DevSampleKit(std::chrono::system_clock::time_point made)
    : runtime_(test::PublishedRuntime::from_card_list(test::shared_fixture(account::test_kit::CARDS_240397),
                                                      SAMPLE_UNIVERSE_ID, SAMPLE_UNIVERSE_UID, SAMPLE_PATCH)),
      made_at_(std::chrono::duration_cast<std::chrono::seconds>(made.time_since_epoch()).count()),
      card_registry_(sample_kit_card_registry(runtime_)),
      recorded_(recorded_game_decks(*capture::CaptureEncoder::from_registry(card_registry_))),
      archetypes_(dev_archetypes(pool_, recorded_)),
      publication_(dev_publication(pool_, archetypes_,
                                   {.universe_id = SAMPLE_UNIVERSE_ID,
                                    .stats_version = SAMPLE_STATS_VERSION,
                                    .classifier_version = SAMPLE_CLASSIFIER_VERSION})) {
    timeline_ = Value::map({
        {"universe_id", SAMPLE_UNIVERSE_ID},
        {"collection_hash", runtime_.collection_hash()},
        {"bootstrap", Value::map({{"patch_number", SAMPLE_PATCH},
                                  {"effective_at", sample_kit_utc_text(made - std::chrono::hours(24 * 30))}})},
        {"patches", Value::list({})},
    });
    runtime_.set_timeline(timeline_);
    // stats() is only the public component; the other three are handed out by the statistics
    // routes, which ask for a session.
    runtime_.set_stats(SAMPLE_STATS_VERSION, stats());
    runtime_.add_classifier(SAMPLE_CLASSIFIER_VERSION, classifier());

    // Integer division numbers the half hours since the epoch: 1777778000 / 1800 gives 987654.
    // Kits made within the same half hour share the number, which also becomes part of the Orsendi
    // key.
    const std::int64_t bucket_number = made_at_ / SAMPLE_BUCKET_SECONDS;
    observer_ = dev_observer(archetypes_, {.universe_id = SAMPLE_UNIVERSE_ID, .version = bucket_number,
                                           .patch = SAMPLE_PATCH},
                             made_at_, SAMPLE_OBSERVER_SEED);
    fealt_ = dev_fealt_world(pool_, archetypes_,
                             {.universe_id = SAMPLE_UNIVERSE_ID, .version = bucket_number,
                              .orsendi_version = bucket_number},
                             made_at_, SAMPLE_FEALT_SEED);

    // The Orsendi publication is an artifact of the public runtime.
    const std::string key = "universes/" + std::to_string(SAMPLE_UNIVERSE_ID) + "/orsendi/versions/" +
                            std::to_string(bucket_number) + ".json.gz";
    const test::GzipObject orsendi = test::gzip_json(fealt_.orsendi_snapshot);
    // The artifact and the pointer below must use the same key and the same compressed object, or
    // the pointer's sizes would not fit what is served.
    runtime_.put_artifact(key, orsendi.bytes);
    orsendi_active_ = Value::map({{"active", Value::map({
                                                 {"type", "orsendi-publication"},
                                                 {"universe_id", SAMPLE_UNIVERSE_ID},
                                                 {"version", bucket_number},
                                                 {"key", key},
                                                 {"compressed_bytes", orsendi.compressed},
                                                 {"uncompressed_bytes", orsendi.uncompressed},
                                                 {"player_id", DEV_ORSENDI_ID},
                                             })}});
}

}  // namespace lorvane::devserver
