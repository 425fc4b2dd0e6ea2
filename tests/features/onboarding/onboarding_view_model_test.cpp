// The welcome dialog's models: source choices over the reports and the
// allowance, captions, errors, progress and the preparation's outcome.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/onboarding/onboarding_view_model.h"
#include "runtime/calculation/operation_state.h"

namespace lorvane::onboarding {
namespace {

using Builder = OnboardingViewModelBuilder;

// Checks the builder that turns reports, an allowance and operation states into the texts and
// models the dialog shows. The small helpers make reports with a given number of records and
// allowances with given rights, and the tests feed them straight to the builder's static
// functions. No dialog, store or server is involved. Most checks are tables of inputs with the
// full expected text, so a changed wording fails here.
Value onboarding_records(int count) {
    Value::Items items;
    for (int i = 0; i < count; ++i) items.push_back(Value::map({{"match_id", Value(i)}}));
    return Value::map({{"records", Value::list(std::move(items))}});
}

Value onboarding_reports(int hdt, int hearthstone) {
    return Value::map({{"hdt", onboarding_records(hdt)}, {"hearthstone", onboarding_records(hearthstone)}});
}

Value onboarding_allowance(bool start, bool resume) {
    return Value::map({{"can_start", Value(start)}, {"can_resume", Value(resume)}, {"universe_uid", Value("u-1")}});
}

// Each known stage name must give a text that ends in the single ellipsis character, not in three
// dots. An unknown name raises a ValueError that quotes it.
TEST(OnboardingViewModel, StagesEndInAnEllipsis) {
    for (const char* name : {"finding", "connecting", "local_history", "importing", "uploading", "recognizing"}) {
        const std::string text = Builder::stage(name);
        EXPECT_TRUE(text.ends_with("\u2026")) << name;
    }
    EXPECT_EQ(Builder::stage("connecting"), "Step 1 of 2 \u00b7 Connecting and searching for your history\u2026");
    try {
        (void)Builder::stage("waiting");
        FAIL() << "no error";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "Unknown onboarding stage: waiting");
    }
}

TEST(OnboardingViewModel, SourceChoices) {
    struct Case {
        const char* name;
        Value reports;
        Value allowance;
        // The provider whose upload was begun earlier, if known. It matters when the allowance can
        // only resume.
        std::optional<std::string> remembered;
        // The provider the player picked last; it is kept only while that source is enabled.
        std::optional<std::string> selected;
        bool hdt_enabled;
        bool hearthstone_enabled;
        std::optional<std::string> expect_selected;
        int height;
        std::string status;
        std::string hdt_detail;
        std::string hearthstone_detail;
        std::string caption;
    };
    const std::string ready = "Current period \u00b7 Ready to import";
    const std::string resume = "Current period \u00b7 Upload to resume";
    // With can_start, a source needs records: in "only hearthstone" the missing HDT report
    // disables HDT, and the selection moves from hdt to hearthstone. With can_resume alone, a
    // remembered provider is the only one enabled, and without one both are. With neither right
    // nothing is enabled or selected. Height 96 and the status line go with two enabled sources,
    // height 108 and an empty status with fewer.
    const std::vector<Case> cases = {
        {"both can start", onboarding_reports(3, 4), onboarding_allowance(true, false), {}, {}, true, true, "hdt", 96,
         "Choose one source to import.", ready, ready, "Import HDT && open advisor"},
        {"both, hearthstone selected", onboarding_reports(3, 4), onboarding_allowance(true, false), {}, "hearthstone",
         true, true, "hearthstone", 96, "Choose one source to import.", ready, ready,
         "Import Hearthstone && open advisor"},
        {"only hearthstone", Value::map({{"hearthstone", onboarding_records(12)}}), onboarding_allowance(true, false),
         {}, "hdt", false, true, "hearthstone", 108, "", ready, ready, "Import && open advisor"},
        {"resume remembered", onboarding_reports(3, 4), onboarding_allowance(false, true), "hearthstone", {}, false,
         true, "hearthstone", 108, "", ready, resume, "Resume import && open advisor"},
        {"resume unremembered", onboarding_reports(3, 4), onboarding_allowance(false, true), {}, {}, true, true, "hdt",
         96, "Choose one source to import.", resume, resume, "Resume import HDT && open advisor"},
        {"absent fields", onboarding_reports(3, 4), Value::map({}), {}, {}, false, false, std::nullopt, 108, "", ready,
         ready, "Import && open advisor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OnboardingChoicesModel model = Builder::choices(c.reports, c.allowance, c.remembered, c.selected);
        // Stops the case before the indexing below if the list has another size. Both sources are
        // always listed, HDT first, even when disabled.
        ASSERT_EQ(model.sources.size(), 2u);
        EXPECT_EQ(model.sources[0].provider, "hdt");
        EXPECT_EQ(model.sources[1].provider, "hearthstone");
        EXPECT_EQ(model.sources[0].enabled, c.hdt_enabled);
        EXPECT_EQ(model.sources[1].enabled, c.hearthstone_enabled);
        EXPECT_EQ(model.multiple, c.hdt_enabled && c.hearthstone_enabled);
        EXPECT_EQ(model.selected, c.expect_selected);
        EXPECT_EQ(model.source_height, c.height);
        EXPECT_EQ(model.status, c.status);
        EXPECT_EQ(model.sources[0].detail, c.hdt_detail);
        EXPECT_EQ(model.sources[1].detail, c.hearthstone_detail);
        EXPECT_EQ(model.sources[1].tooltip,
                  "Only history from the current universe is included. Older matches are left out.");
        // With nothing selected, hdt stands in. The caption is unaffected, because the source is
        // named only when both are enabled.
        EXPECT_EQ(Builder::selection(model.selected.value_or("hdt"), c.allowance, model.multiple), c.caption);
        // Building twice gives equal models.
        EXPECT_EQ(model, Builder::choices(c.reports, c.allowance, c.remembered, c.selected));
    }
}

TEST(OnboardingViewModel, CountCaptions) {
    struct Case {
        int records;
        const char* count;
    };
    // Only 1 takes the singular, 0 takes the plural, and thousands are grouped with a comma.
    for (const Case& c : std::vector<Case>{{0, "0 matches ready"}, {1, "1 match ready"}, {12, "12 matches ready"},
                                           {1234, "1,234 matches ready"}}) {
        // The varying count goes to HDT alone; the second source stays at zero, so a mix-up of the
        // two reports would show.
        const OnboardingChoicesModel model =
            Builder::choices(onboarding_reports(c.records, 0), onboarding_allowance(true, false), {}, {});
        EXPECT_EQ(model.sources[0].count, c.count);
        EXPECT_EQ(model.sources[1].count, "0 matches ready");
    }
    const OnboardingChoicesModel twelve =
        Builder::choices(onboarding_reports(12, 0), onboarding_allowance(true, false), {}, {});
    // The accessible name joins the source's label, its count and its detail into one sentence for
    // assistive technology.
    EXPECT_EQ(twelve.sources[0].accessible_name, "HDT: 12 matches ready. Current period \u00b7 Ready to import");
    EXPECT_EQ(twelve.sources[1].accessible_name,
              "Hearthstone logs: 0 matches ready. Current period \u00b7 Ready to import");
}

TEST(OnboardingViewModel, Errors) {
    struct Case {
        const char* text;
        bool connected;
        OnboardingErrorModel expected;
    };
    // The universe wording is matched without regard to letter case and is tested before the
    // connection, so it gives a restart whether connected or not. For other texts the connection
    // decides between sources and retry. Only the retry carries a button label.
    const std::vector<Case> cases = {
        {"The Universe CHANGED. x", true, {"restart_universe", "The Universe CHANGED. x", ""}},
        {"The Universe CHANGED. x", false, {"restart_universe", "The Universe CHANGED. x", ""}},
        {"Upload refused", true, {"sources", "Upload refused", ""}},
        {"Connection refused", false, {"retry_connection", "Connection refused", "RETRY CONNECTION"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Builder::error(c.text, c.connected), c.expected) << c.text;
    }
}

TEST(OnboardingViewModel, ProgressOnlyWhileActive) {
    // Without a snapshot there is no operation to report on, and a null pointer is accepted.
    EXPECT_EQ(Builder::progress(nullptr), std::nullopt);
    runtime::OperationStatusSnapshot snapshot;
    snapshot.message = "Discovering your HDT battle history\u2026";
    for (const runtime::OperationPhase phase : {runtime::OperationPhase::queued, runtime::OperationPhase::running}) {
        snapshot.phase = phase;
        EXPECT_EQ(Builder::progress(&snapshot), snapshot.message);
    }
    // The message is still set in these phases, so it is the phase that hides the progress text.
    for (const runtime::OperationPhase phase :
         {runtime::OperationPhase::completed, runtime::OperationPhase::failed}) {
        snapshot.phase = phase;
        EXPECT_EQ(Builder::progress(&snapshot), std::nullopt);
    }
}

TEST(OnboardingViewModel, PreparationOutcomes) {
    OnboardingPreparation outcome;
    // Returning is decided first: reports and allowance are still unset at this point.
    outcome.returning = true;
    EXPECT_EQ(Builder::preparation(outcome), "returning");
    outcome.returning = false;
    outcome.reports = onboarding_reports(0, 0);
    // Both rights are granted, yet without records the outcome stays empty, so the record check
    // comes before the allowance.
    outcome.allowance = onboarding_allowance(true, true);
    EXPECT_EQ(Builder::preparation(outcome), "empty");
    // Records in one source are enough: 0 and 2 give choices.
    outcome.reports = onboarding_reports(0, 2);
    EXPECT_EQ(Builder::preparation(outcome), "choices");
    outcome.allowance = onboarding_allowance(false, true);
    EXPECT_EQ(Builder::preparation(outcome), "choices");
    // The 2 records are still there, but they can be neither started nor resumed, so the dialog
    // gets "ready" instead of choices.
    outcome.allowance = onboarding_allowance(false, false);
    EXPECT_EQ(Builder::preparation(outcome), "ready");
}

}  // namespace
}  // namespace lorvane::onboarding
