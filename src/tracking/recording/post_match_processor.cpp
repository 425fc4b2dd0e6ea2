#include "tracking/recording/post_match_processor.h"

#include <utility>
#include <vector>

#include "account/published/card_collection_sync.h"
#include "base/error.h"
#include "base/text.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/hero_classes.h"
#include "capture/live/secret_candidates.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "runtime/error_report.h"
#include "store/persistent_data.h"
#include "tracking/rank/verified_game_ranks.h"

namespace lorvane::tracking {

namespace {

// Where a display refresh that failed after the commit is reported.
constexpr std::string_view DISPLAY_REFRESH_REPORT = "post-match display refresh";

std::optional<std::int64_t> processor_optional_int(const Value& value) {
    if (value.is_null()) return std::nullopt;
    return read_int(value);
}

// The verified rank of the game in place of a context that knows no rank and
// no other region.
capture::CaptureContext verified_context(const store::PersistentDataManager& store,
                                         const capture::DetectedMatchSnapshot& game,
                                         capture::CaptureContext context) {
    if (context.rank != capture::DEFAULT_RANK) return context;
    const std::optional<Value> verified = game_rank(store, game.key);
    if (!verified) return context;
    const std::string& region = (*verified)["region"].as_string();
    if (context.region != capture::UNKNOWN_REGION && context.region != region) return context;
    return capture::CaptureContext{(*verified)["rank"].as_string(), processor_optional_int((*verified)["legend_rank"]),
                                   processor_optional_int((*verified)["rank_level"]), region};
}

std::optional<std::string> patch_of(const Value& registry) {
    const Value& patch = registry["patch_id"];
    if (patch.is_string() || patch.is_int()) return text_form(patch);
    return std::nullopt;
}

bool holds_universe(const Value& registry) {
    const Value* universe = registry.find("universe");
    return registry["validated"] == Value(true) && universe != nullptr && !universe->is_null();
}

Value optional_value(const std::optional<std::int64_t>& number) { return number ? Value(*number) : Value(); }

}  // namespace

CaptureReceipt CaptureReceipt::from_outcome(const capture::DetectedMatchSnapshot& game,
                                            const CaptureOutcome& outcome) {
    // Records are frozen Values already: the copy shares the tree.
    return {game.key, outcome.record, outcome.saved};
}

PostMatchProcessor::PostMatchProcessor(std::shared_ptr<store::PersistentDataManager> store,
                                       std::filesystem::path profile_root,
                                       std::shared_ptr<cards::MetadataCatalogRepository> metadata, Today today)
    : store_(std::move(store)),
      profile_root_(std::move(profile_root)),
      metadata_(std::move(metadata)),
      today_(today ? std::move(today) : Today(capture::local_date_today)) {
    // One repository of the profile for every game: its layers are read again
    // only when their files change.
    if (!metadata_) metadata_ = std::make_shared<cards::MetadataCatalogRepository>(profile_root_);
}

std::shared_ptr<const capture::DetectedMatchEncoder> PostMatchProcessor::encoder_for(const Value& registry) {
    const Value& universe = registry["universe"];
    const std::optional<std::string> patch = patch_of(registry);
    if (encoder_ && encoder_patch_ == patch && (encoder_universe_.same(universe) || encoder_universe_ == universe)) {
        return encoder_;
    }
    auto encoder = capture::CaptureEncoder::from_registry(registry);
    encoder_ = encoder;
    encoder_universe_ = universe;
    encoder_patch_ = patch;
    return encoder;
}

CaptureOutcome PostMatchProcessor::process(const capture::DetectedMatchSnapshot& game,
                                           capture::CaptureContext context) {
    // 1. Everything below holds the writer lock; the guard releases it on
    // every path out.
    const auto scope = store_->write_scope();

    // 2.
    context = verified_context(*store_, game, std::move(context));

    // 3.
    Value cached = Value::map({});
    std::shared_ptr<const capture::DetectedMatchEncoder> encoder;
    Value row;
    bool saved = false;
    std::optional<std::string> failure;
    try {
        // A registry of the wrong shape surfaces as a type or missing-key
        // error here; it is refused like any other encoding failure, so the
        // game is not offered again and again at every capture tick.
        try {
            // 3.1
            const Value stored = store_->cache(CARD_UNIVERSE_REGISTRY);
            if (stored.is_map()) cached = stored;
            const Value registry = account::hydrate_capture_registry(cached, profile_root_, metadata_);
            // 3.2
            if (!holds_universe(registry)) throw ValueError(std::string(CAPTURE_NEEDS_UNIVERSE));
            // 3.3
            encoder = encoder_for(registry);
            // 3.4
            MutableValue record = thaw(encoder->record(game, context.rank, context.legend_rank));
            record["rank_level"] = MutableValue(optional_value(context.rank_level));
            record["region"] = MutableValue(Value(context.region));
            row = freeze(std::move(record));
        } catch (const TypeError& error) {
            throw ValueError(error.what());
        } catch (const MissingKeyError& error) {
            throw ValueError(error.what());
        }
        // 3.5
        saved = store_->enqueue_mask(row);
    } catch (const ValueError& error) {
        failure = error.what();
    }

    // 4. A ValueError here (the store refusing the capture-error record
    // itself) leaves process: the game stays first in the capture queue.
    if (failure) {
        row = capture::capture_failure_record(game, context, *failure, encoder.get(), today_(),
                                              &capture::hero_classes());
        saved = store_->save_detected(row);
    }

    // 5. The row is committed by now: a refresh that fails is reported and
    // changes nothing of the outcome, so the game is never offered again for
    // it. The next registry apply classifies the record.
    if (saved || row["source"] == Value(capture::SOURCE_MASK_V2)) {
        try {
            store_->apply_registry_display(cached, std::vector<std::string>{row["id"].as_string()});
        } catch (...) {
            runtime::report_uncaught(DISPLAY_REFRESH_REPORT, std::current_exception());
        }
    }

    // 6.
    return CaptureOutcome{row, saved, encoder};
}

}  // namespace lorvane::tracking
