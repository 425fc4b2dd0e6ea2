// The Advisor page's rendering of an accepted result and its answers to the
// player's choices: the deck-preferences step (collection filter and the
// current deck), opening rows with their exact-list variations, the hero and
// the wheel, copying deck codes, pins, panel sizes and the card layout.
#include <QComboBox>
#include <QLabel>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QVariantList>

#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cards/classes/class_colors.h"
#include "cards/collection/collection_state.h"
#include "cards/decks/deck_classes.h"
#include "cards/decks/deck_clipboard.h"
#include "cards/decks/deck_collection.h"
#include "cards/decks/deck_tools.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/deck_preferences.h"
#include "engine/advisor/tracked_deck.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/voting/exact_deck_estimator.h"
#include "features/advisor/controller/advisor_selection.h"
#include "features/advisor/controller/advisor_ui_settings.h"
#include "features/advisor/controller/deck_preferences.h"
#include "features/advisor/controller/result_checks.h"
#include "features/advisor/controller/variations.h"
#include "features/advisor/models/advisor_view_model.h"
#include "features/advisor/models/opponent_wheel_model.h"
#include "features/advisor/models/recipe_view_model.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/captain_bridge.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/deck_budget_filter.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/collection/cards_page.h"
#include "ui/core/command_bridge.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/widgets/clipboard.h"

namespace lorvane::ui {

namespace {

// The property that carries a group's variation token.
constexpr const char* APR_GROUP_TOKEN = "lorvaneVariationToken";
// Set on a row once its anchor request is connected.
constexpr const char* APR_ANCHOR_WIRED = "lorvaneAnchorWired";

const Value& apr_member(const Value& map, std::string_view key) {
    static const Value none;
    if (!map.is_map()) return none;
    const Value* found = map.find(key);
    return found != nullptr ? *found : none;
}

std::string apr_text(const Value& map, std::string_view key) {
    const Value& value = apr_member(map, key);
    return value.is_string() ? value.as_string() : std::string();
}

QString apr_qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool apr_has_code(const Value& visual) { return !apr_text(visual, "deck_code").empty(); }

// By value: the empty list it makes for anything else is its caller's only
// holder, so a loop keeps the answer in a local (a range-for over
// `apr_rows(x).items()` would walk a list already released).
Value apr_rows(const Value& value) { return value.is_sequence() ? value : Value::list({}); }

std::int64_t apr_risk(const Value& result) {
    const Value& risk = apr_member(result, "risk_acceptance");
    if (risk.is_int()) return risk.as_int();
    if (risk.is_number()) return static_cast<std::int64_t>(risk.as_double());
    return 0;
}

std::string apr_archetype(const Value& row) {
    const std::string archetype = apr_text(row, "archetype");
    return archetype.empty() ? apr_text(row, "deck") : archetype;
}

}  // namespace

// ---------------------------------------------------------------- wiring

void AdvisorPage::wire_results() {
    QPointer<AdvisorPage> self(this);
    connect(variation_calculation_, &LatestCalculation::ready, this,
            guarded("advisor variations calculated", [self](const Value& value, const QString& error) {
                if (self) self->_advisor_variations_calculated(value, error);
            }));
    connect(deck_preferences_calculation_, &LatestCalculation::ready, this,
            guarded("deck preferences ready", [self](const Value& value, const QString& error) {
                if (self) self->_deck_preferences_ready(value, error);
            }));
    connect(deck_preferences_calculation_, &LatestCalculation::outdated, this,
            guarded("deck preferences outdated", [self](const QString&) {
                if (self) self->_deck_preferences_outdated();
            }));
}

// ---------------------------------------------------------------- rendering

void AdvisorPage::_render_advisor_result() {
    if (inactive()) return;
    render_pending_ = false;
    if (!_deck_preferences_view()) return;

    std::vector<Value::Entry> visuals;
    const Value top_rows = apr_rows(top_);
    for (const Value& row : top_rows.items()) {
        const std::string deck = apr_text(row, "deck");
        if (deck.empty()) continue;
        visuals.emplace_back(deck, _advisor_visual(row));
    }
    const advisor::RecipeDraft draft = advisor_tuning_->read_draft();
    const bool sources_enabled = draft.enabled_sources[0] || draft.enabled_sources[1] || draft.enabled_sources[2];
    const std::optional<Value>& current = tracked_deck_->current();
    const advisor::AdvisorPageModel model = advisor::AdvisorViewModelBuilder::page(
        result_, top_, Value::map(std::move(visuals)), current, sources_enabled, advisor_view_->selection_state());
    advisor_view_->set_model(model);
    for (RecommendationGroup* group : advisor_view_->ranking_groups()) (void)group_token(group);
    _update_advisor_collection();
    _refresh_opponent_mix(apr_member(result_, "distribution"));

    if (model.selected_row) {
        const int row = static_cast<int>(*model.selected_row);
        advisor_view_->restore_row(model);
        show_matchups(row, model.expand_selected);
        const auto& groups = advisor_view_->ranking_groups();
        if (model.restore_exact_identity && row >= 0 && row < static_cast<int>(groups.size())) {
            RecommendationGroup* group = groups[static_cast<std::size_t>(row)];
            if (!group->loaded()) _load_advisor_variations(row, group);
            const Value& pair = apr_member(group->advisor_choices, *model.restore_exact_identity);
            if (pair.is_sequence() && pair.size() == 2) _select_advisor_variation(pair.at(0), pair.at(1));
        }
        advisor_view_->restore_scroll(model);
        return;
    }
    captain_bridge_->present_voice(model.empty_hero.voice);
    advisor_view_->present_hero(model.empty_hero, true);
    _set_wheel_selection(model.empty_hero.selection.value_or(Value()));
}

void AdvisorPage::show_matchups(int row, bool expand) {
    if (inactive()) return;
    advisor_view_->highlight_main(row);
    const auto& groups = advisor_view_->ranking_groups();
    const Value scope = groups.empty() ? Value() : _advisor_variation_scope();
    // A load may redraw nothing, but iterate over a copy all the same.
    const std::vector<RecommendationGroup*> copy = groups;
    for (std::size_t index = 0; index < copy.size(); ++index) {
        RecommendationGroup* group = copy[index];
        const bool expanded = expand && static_cast<int>(index) == row;
        if (expanded && (!group->loaded() || !group->affinity_scope || !(*group->affinity_scope == scope))) {
            _load_advisor_variations(static_cast<int>(index), group);
        }
        advisor_view_->expand_group(static_cast<int>(index), expanded);
    }
    if (row < 0 || row >= static_cast<int>(apr_rows(top_).size())) {
        _set_wheel_selection(Value());
        captain_bridge_->present_voice(advisor::AdvisorRecipeViewModelBuilder::voice(std::nullopt));
        return;
    }
    const Value recommendation = top_.at(static_cast<std::size_t>(row));
    _show_advisor_choice(recommendation, _advisor_visual(recommendation));
}

void AdvisorPage::_select_advisor_archetype(int row) {
    if (inactive()) return;
    const auto& groups = advisor_view_->ranking_groups();
    std::optional<bool> group_expanded;
    if (row >= 0 && row < static_cast<int>(groups.size())) {
        group_expanded = groups[static_cast<std::size_t>(row)]->expanded();
    }
    const std::optional<bool> again =
        advisor::inverted_expand(advisor_view_->rankings()->currentRow(), row, group_expanded);
    if (again) {
        show_matchups(row, *again);
        return;
    }
    advisor_view_->rankings()->setCurrentRow(row);
}

void AdvisorPage::_show_advisor_choice(const Value& recommendation, const Value& visual) {
    if (inactive()) return;
    const advisor::AdvisorHeroModel hero = advisor::AdvisorViewModelBuilder::hero(recommendation, visual);
    captain_bridge_->present_voice(hero.voice);
    _update_selected_collection();
    advisor_view_->present_hero(hero);
    _set_wheel_selection(hero.selection.value_or(Value()));
    _update_recipe_tooltip();
}

void AdvisorPage::_refresh_opponent_mix(const Value& distribution) {
    if (inactive()) return;
    std::vector<Value::Entry> classes;
    std::set<std::string> seen;
    for (const Value& row : advisor::AdvisorViewModelBuilder::opponents(distribution)) {
        std::string name = apr_text(row, "opponent");
        if (name.empty()) name = "Unknown";
        if (!seen.insert(name).second) continue;
        const std::string key = _opponent_class(name);
        classes.emplace_back(name, key.empty() ? Value() : Value(key));
    }
    const advisor::OpponentWheelModel wheel = advisor::AdvisorViewModelBuilder::wheel(
        distribution, Value::map(std::move(classes)), advisor_view_->mix_donut()->selected());
    advisor_view_->present_wheel(wheel, advisor::AdvisorViewModelBuilder::legend(wheel.segments),
                                 QStringLiteral("%1%2").arg(apr_rows(top_).size()).arg(QLatin1String(ADVISOR_COUNT_SUFFIX)));
}

void AdvisorPage::_set_wheel_selection(const Value& selected) {
    if (inactive()) return;
    const advisor::OpponentWheelModel model = advisor::opponent_wheel_model(
        advisor_view_->mix_donut()->segments(), selected.is_null() ? Value::map({}) : selected);
    advisor_view_->present_wheel_selection(model);
}

std::string AdvisorPage::_opponent_class(const std::string& name) {
    const Value visual = advisor::representative_visual(window_.deck_resolver().resolve(name));
    const Value& rows = apr_member(visual, "cards");
    if (rows.is_sequence() && rows.size() > 0) {
        if (std::optional<std::string> inferred = cards::infer_deck_class(rows)) {
            if (!inferred->empty()) return *inferred;
        }
    }
    return cards::class_from_label(name);
}

void AdvisorPage::_copy_selected_deck() {
    if (inactive()) return;
    const int row = advisor_view_->rankings()->currentRow();
    if (row < 0 || row >= static_cast<int>(apr_rows(top_).size())) return;
    std::string deck;
    Value visual;
    if (const auto& active = advisor_view_->active_choice()) {
        deck = apr_text(active->first, "deck");
        visual = active->second;
    } else {
        const Value& recommendation = top_.at(static_cast<std::size_t>(row));
        deck = apr_text(recommendation, "deck");
        // The list the row and the hero show: the collection filter's choice,
        // else the representative.
        visual = _advisor_visual(recommendation);
    }
    const std::string code = apr_text(visual, "deck_code");
    QLabel* status = window_.status();
    if (!code.empty()) (void)copy_text(apr_qt(cards::deck_clipboard_text(code, deck)));
    if (status != nullptr) status->setText(apr_qt(advisor::copy_status(deck, !code.empty())));
}

void AdvisorPage::_advisor_code_copied(const std::string& kind, const std::string& name) {
    if (inactive()) return;
    if (QLabel* status = window_.status()) status->setText(apr_qt(advisor::code_copied_status(kind, name)));
}

void AdvisorPage::_resize_mix_panel() {
    if (inactive()) return;
    advisor_view_->resize_mix_panel();
}

void AdvisorPage::_advisor_split_moved() {
    if (inactive()) return;
    _resize_mix_panel();
    QVariantList sizes;
    for (int size : advisor_view_->advisor_split()->sizes()) sizes.push_back(size);
    advisor_ui_->setValue(apr_qt(advisor::MIX_SIZES_KEY), sizes);
    advisor_ui_->sync();
}

void AdvisorPage::_set_advisor_card_layout(const QString& mode) {
    if (inactive()) return;
    advisor_ui_->setValue(apr_qt(advisor::CARD_LAYOUT_KEY), mode);
    advisor_ui_->sync();
    advisor_view_->apply_card_layout(mode);
}

// ---------------------------------------------------------------- variations

std::int64_t AdvisorPage::group_token(RecommendationGroup* group) {
    const QVariant held = group->property(APR_GROUP_TOKEN);
    if (held.isValid()) return held.toLongLong();
    const std::int64_t token = ++next_group_token_;
    group->setProperty(APR_GROUP_TOKEN, QVariant::fromValue<qlonglong>(token));
    return token;
}

RecommendationGroup* AdvisorPage::group_of(std::int64_t token) const {
    for (RecommendationGroup* group : advisor_view_->ranking_groups()) {
        const QVariant held = group->property(APR_GROUP_TOKEN);
        if (held.isValid() && held.toLongLong() == token) return group;
    }
    return nullptr;
}

Value AdvisorPage::_advisor_variation_scope() {
    const Value global = window_.global_snapshot();
    if (!global.same(held_global_)) {
        held_global_ = global;
        ++global_serial_;
    }
    return advisor::scope_value(advisor::variation_scope(window_.calculation_inputs(), global_serial_));
}

void AdvisorPage::_load_advisor_variations(int row, RecommendationGroup* group) {
    if (inactive() || group == nullptr) return;
    const Value ticket = apr_member(result_, "_exact_query_id");
    if (!ticket.is_int()) return;
    if (row < 0 || row >= static_cast<int>(apr_rows(top_).size())) return;
    const std::int64_t token = group_token(group);
    const Value scope = _advisor_variation_scope();
    if (variation_context_ && variation_context_->result.same(result_) && variation_context_->group == token &&
        variation_context_->scope == scope && variation_calculation_->running()) {
        return;
    }
    variation_context_ = VariationContext{result_, token, scope};

    const std::optional<runtime::CalculationContext> provenance = advisor::result_provenance(result_);
    const std::string region = provenance && provenance->input_versions()
                                   ? provenance->input_versions()->scope().region_scope()
                                   : std::string("ALL");
    const runtime::CalculationRequestBuilder& builder = window_.calculation_inputs();
    std::optional<runtime::CalculationRequest> request;
    request.emplace(builder.capture(ADVISOR_VARIATIONS_SECTION,
                                    {std::string("account"), std::string("universe"), std::string("metadata"),
                                     std::string(engine::CATALOG_EDITIONS_DATASET)},
                                    Value(), region));
    if (provenance) {
        try {
            runtime::CalculationRequest joined = builder.inherit(*request, *provenance);
            request.emplace(std::move(joined));
        } catch (const runtime::ProjectionConflict&) {
            variation_context_.reset();
            _request_derived_sources();
            return;
        }
        const auto& versions = request->context().input_versions();
        if (!window_.calculation_gate()
                 .check(versions ? &*versions : nullptr, window_.now(), request->context().valid_until())
                 .accepted) {
            variation_context_.reset();
            _request_derived_sources();
            return;
        }
    }
    const auto editions = request->inputs()
                              ->source(std::string(engine::CATALOG_EDITIONS_DATASET))
                              .object_as<engine::CatalogEditionSnapshot>();
    const Value edition =
        advisor::catalog_edition_for(editions ? editions->editions : Value::list({}),
                                     apr_member(result_, "published_deck_catalog"));
    const Value extended = apr_rows(apr_member(edition, "extended_entries"));
    const std::string archetype = apr_text(top_.at(static_cast<std::size_t>(row)), "deck");
    std::vector<Value> entries =
        engine::archetype_variations(std::span<const Value>(extended.items().data(), extended.size()), archetype);
    const Value distribution = apr_rows(apr_member(result_, "distribution"));
    const std::int64_t risk = apr_risk(result_);
    const std::int64_t held_ticket = ticket.as_int();
    std::shared_ptr<engine::AdvisorCalculator> core = window_.advisor_core_;
    runtime::ChannelOperation work = [core, held_ticket, entries = std::move(entries), distribution, risk]() -> Value {
        return core->variation_choices(held_ticket, entries,
                                       std::span<const Value>(distribution.items().data(), distribution.size()), risk);
    };
    if (provenance) {
        variation_calculation_->submit(std::move(work), request->context().input_versions(),
                                       request->context().valid_until());
    } else {
        variation_calculation_->submit(std::move(work));
    }
}

void AdvisorPage::_advisor_variations_calculated(const Value& choices, const QString& error) {
    if (inactive() || !variation_context_) return;
    if (!variation_context_->result.same(result_)) return;
    RecommendationGroup* group = group_of(variation_context_->group);
    if (group == nullptr) return;
    if (!error.isEmpty()) {
        if (QLabel* status = window_.status()) {
            status->setText(apr_qt(advisor::VARIATIONS_FAILED) + error);
        }
        return;
    }
    group->affinity_scope = variation_context_->scope;
    advisor::AdvisorChoices pairs;
    const Value choice_rows = apr_rows(choices);
    for (const Value& pair : choice_rows.items()) {
        if (pair.is_sequence() && pair.size() == 2) pairs.emplace_back(pair.at(0), pair.at(1));
    }
    const advisor::AdvisorChoices kept = _budget_variations(pairs);
    std::vector<Value::Entry> by_identity;
    Value::Items shown;
    for (const auto& [recommendation, visual] : kept) {
        const Value pair = Value::tuple({recommendation, visual});
        by_identity.emplace_back(apr_text(recommendation, "deck_identity"), pair);
        if (shown.size() < 3) shown.push_back(pair);
    }
    group->advisor_choices = Value::map(std::move(by_identity));
    const QString layout = advisor_view_->card_layout()->currentText();
    group->set_variations(Value::list(std::move(shown)), window_.deck_art_cache(), window_.deck_art_signals(),
                          window_.deck_preview_popup(),
                          layout == QLatin1String(ADVISOR_CARD_LAYOUT_AUTO) ? QStringLiteral("1 row") : layout);
    _update_advisor_collection();
}

void AdvisorPage::_select_advisor_variation(const Value& choice, const Value& visual) {
    if (inactive()) return;
    advisor_view_->set_active_choice(std::make_pair(choice, visual));
    advisor_view_->highlight_exact(apr_text(choice, "deck_identity"));
    _show_advisor_choice(choice, visual);
}

// ---------------------------------------------------------------- deck preferences

Value AdvisorPage::owned_collection() const {
    if (CardsPage* page = window_.card_collection()) {
        const Value snapshot = page->account_snapshot();
        if (snapshot.is_map()) return snapshot;
    }
    const cards::CollectionSnapshotPtr snapshot = window_.collection_state().snapshot();
    if (!snapshot || !snapshot->payload.is_map() || snapshot->payload.size() == 0) return Value();
    return snapshot->payload;
}

Value AdvisorPage::owned_metadata() const {
    const auto& catalog = window_.metadata_catalog();
    if (!catalog || !catalog->store()) return Value::map({});
    const auto snapshot = catalog->store()->snapshot();
    if (!snapshot || !snapshot->advisor) return Value::map({});
    return snapshot->advisor->cards;
}

cards::DeckCollectionStatus AdvisorPage::row_status(const Value& visual) const {
    try {
        return cards::deck_collection_status(apr_rows(apr_member(visual, "cards")), owned_collection(),
                                             owned_metadata(), apr_has_code(visual));
    } catch (const ValueError&) {
        return {};
    }
}

Value AdvisorPage::_advisor_visual(const Value& recommendation) {
    const std::string deck = apr_text(recommendation, "deck");
    for (const auto& [name, visual] : visual_overrides_) {
        if (name == deck) return visual;
    }
    return advisor::representative_visual(window_.deck_resolver().resolve(deck));
}

advisor::AdvisorChoices AdvisorPage::_budget_variations(const advisor::AdvisorChoices& choices) {
    return advisor::budget_variations(choices, tracked_deck_->mode(),
                                      [this](const Value& visual) { return row_status(visual); });
}

bool AdvisorPage::_deck_preferences_view() {
    const std::string stored = tracked_deck_->mode();
    const Value base = apr_member(result_, "top_rankings").is_sequence() ? apr_member(result_, "top_rankings") : top_;
    const std::optional<Value> current = tracked_deck_->current();
    DeckBudgetFilter* filter = advisor_view_->deck_budget_filter();
    QLabel* notice = advisor_view_->deck_budget_empty();

    const auto plain = [&](const Value& snapshot) {
        if (filter != nullptr) {
            filter->set_collection_available(advisor::collection_known(snapshot), advisor::collection_has_dust(snapshot));
        }
        if (deck_view_pending_) {
            deck_view_pending_.reset();
            deck_preferences_calculation_->invalidate();
        }
        advisor_view_->rankings()->setEnabled(true);
        top_ = apr_rows(base);
        visual_overrides_.clear();
        if (notice != nullptr) notice->hide();
        advisor_view_->present_current(Value::map({}), std::nullopt);
        return true;
    };
    if (stored == engine::BUDGET_ALL && !current) return plain(owned_collection());

    // 3-4: one lease of what the filter reads.
    const cards::CollectionSnapshotPtr bound = window_.collection_state().snapshot();
    const std::string region = bound ? bound->scope.region : std::string("ALL");
    const runtime::CalculationRequestBuilder& builder = window_.calculation_inputs();
    std::optional<runtime::CalculationRequest> request;
    request.emplace(builder.capture(DECK_PREFERENCES_SECTION,
                                    {std::string("account"), std::string("universe"),
                                     std::string(runtime::OWNED_COLLECTION), std::string("metadata"),
                                     std::string(engine::CATALOG_EDITIONS_DATASET)},
                                    Value(), region));
    const std::shared_ptr<const runtime::SnapshotLease> leased = request->inputs();
    const runtime::SnapshotLease& lease = *leased;
    const auto owned = lease.source(std::string(runtime::OWNED_COLLECTION), region)
                           .object_as<cards::OwnedCollectionSnapshot>();
    const Value snapshot = owned && owned->payload.is_map() && owned->payload.size() > 0 ? owned->payload : Value();
    if (filter != nullptr) {
        filter->set_collection_available(advisor::collection_known(snapshot), advisor::collection_has_dust(snapshot));
    }
    // 5: an unknown collection or dust balance shows all decks again.
    const std::string mode = advisor::effective_budget_mode(stored, snapshot);
    if (mode != stored) {
        tracked_deck_->set_mode(engine::BUDGET_ALL);
        if (filter != nullptr) {
            const QSignalBlocker quiet(filter);
            const int all = filter->findData(apr_qt(engine::BUDGET_ALL));
            if (all >= 0) filter->setCurrentIndex(all);
        }
    }
    if (mode == engine::BUDGET_ALL && !current) return plain(snapshot);

    // 6.
    const std::optional<runtime::CalculationContext> provenance = advisor::result_provenance(result_);
    const Value parent_region = provenance && provenance->input_versions()
                                    ? Value(provenance->input_versions()->scope().region_scope())
                                    : Value();
    (void)window_.query_state().apply(
        std::string(DECK_PREFERENCES_SECTION),
        runtime::PageQuery::make({{"mode", Value(mode)},
                                  {"preferences_revision", Value(deck_preferences_revision_)},
                                  {"current_identity", current ? apr_member(*current, "identity") : Value()},
                                  {"parent_region", parent_region}}));
    // 7: rows are never computed from inputs other than the result's.
    const auto refuse = [&] {
        deck_view_pending_.reset();
        deck_preferences_calculation_->invalidate();
        _request_derived_sources();
        return false;
    };
    if (provenance) {
        try {
            runtime::CalculationRequest joined = builder.inherit(*request, *provenance);
            request.emplace(std::move(joined));
        } catch (const runtime::ProjectionConflict&) {
            return refuse();
        }
        const auto& versions = request->context().input_versions();
        if (!window_.calculation_gate()
                 .check(versions ? &*versions : nullptr, window_.now(), request->context().valid_until())
                 .accepted) {
            return refuse();
        }
    }
    // 8.
    const advisor::DeckViewKey key =
        advisor::deck_view_key(result_, mode, deck_preferences_revision_, snapshot, request->context().input_versions());
    if (deck_view_result_ && deck_view_result_->first == key) {
        return _apply_deck_preferences_rows(deck_view_result_->second, base, snapshot);
    }
    if (deck_view_pending_ && *deck_view_pending_ == key) return false;
    // 9.
    deck_view_pending_ = key;
    advisor_view_->rankings()->setEnabled(false);

    // 10: the frozen inputs.
    cards::DeckResolver& resolver = window_.deck_resolver();
    std::vector<Value::Entry> visual_entries;
    const Value base_rows = apr_rows(base);
    for (const Value& row : base_rows.items()) {
        const std::string deck = apr_text(row, "deck");
        if (!deck.empty()) visual_entries.emplace_back(deck, advisor::representative_visual(resolver.resolve(deck)));
    }
    const auto metadata = lease.source(std::string("metadata")).object_as<cards::CardMetadataSnapshot>();
    const auto editions = lease.source(std::string(engine::CATALOG_EDITIONS_DATASET))
                              .object_as<engine::CatalogEditionSnapshot>();
    const Value edition = advisor::catalog_edition_for(editions ? editions->editions : Value::list({}),
                                                       apr_member(result_, "published_deck_catalog"));
    auto inputs = std::make_shared<engine::DeckPreferenceInputs>();
    inputs->context = Value(++deck_view_serial_);
    inputs->rankings = apr_rows(base);
    inputs->visuals = Value::map(std::move(visual_entries));
    inputs->entries = apr_rows(apr_member(edition, "extended_entries"));
    inputs->owned = snapshot;
    inputs->metadata = metadata && metadata->advisor ? metadata->advisor->cards : Value::map({});
    inputs->mode = mode;
    inputs->current = current ? *current : Value();
    inputs->distribution = apr_rows(apr_member(result_, "distribution"));
    inputs->ticket = apr_member(result_, "_exact_query_id");
    inputs->risk = static_cast<int>(apr_risk(result_));

    // 11: every deck with a pinned one shows at once.
    std::optional<Value> provisional;
    if (mode == engine::BUDGET_ALL) {
        provisional = advisor::provisional_deck_preferences(inputs->rankings, inputs->visuals, inputs->current);
        deck_view_result_ = std::make_pair(key, *provisional);
        if (!tracked_deck_->needs_calculation(mode, inputs->rankings, inputs->visuals, inputs->ticket,
                                              inputs->distribution)) {
            deck_view_pending_.reset();
            deck_preferences_calculation_->invalidate();
            return _apply_deck_preferences_rows(*provisional, base, snapshot);
        }
    }
    // 12.
    std::shared_ptr<engine::AdvisorCalculator> core = window_.advisor_core_;
    runtime::ChannelOperation work = [core, inputs]() -> Value {
        return engine::calculate_deck_preferences(*inputs, engine::calculator_score(*core));
    };
    if (provenance) {
        deck_preferences_calculation_->submit(std::move(work), request->context().input_versions(),
                                              request->context().valid_until());
    } else {
        deck_preferences_calculation_->submit(std::move(work));
    }
    // 13.
    if (provisional) return _apply_deck_preferences_rows(*provisional, base, snapshot);
    // 14: the previous rows stay, disabled, while the filter is checked.
    const Value& distribution = inputs->distribution;
    _refresh_opponent_mix(distribution);
    _set_wheel_selection(Value());
    const bool something = apr_rows(base).size() > 0 || current.has_value() || distribution.size() > 0;
    advisor_view_->advisor_split()->setVisible(something);
    if (something) advisor_view_->advisor_empty()->hide();
    if (notice != nullptr) {
        notice->setText(apr_qt(advisor::DECK_PREFERENCES_CHECKING));
        notice->show();
    }
    return false;
}

bool AdvisorPage::_apply_deck_preferences_rows(const Value& value, const Value& base, const Value& snapshot) {
    advisor_view_->rankings()->setEnabled(true);
    Value::Items rows;
    visual_overrides_.clear();
    const Value& choices = apr_rows(apr_member(value, "choices"));
    for (const Value& pair : choices.items()) {
        if (!pair.is_sequence() || pair.size() != 2) continue;
        rows.push_back(pair.at(0));
        visual_overrides_.emplace_back(apr_text(pair.at(0), "deck"), pair.at(1));
    }
    const std::size_t chosen = rows.size();
    top_ = Value::list(std::move(rows));
    const std::optional<Value> current = tracked_deck_->current();
    const Value& data = apr_member(value, "current_data");
    advisor_view_->present_current(data.is_map() ? data : Value::map({}),
                                   current ? std::optional<Value>(apr_member(*current, "visual")) : std::nullopt);
    if (QLabel* notice = advisor_view_->deck_budget_empty()) {
        const std::optional<std::string> text = advisor::budget_notice(apr_rows(base).size(), chosen, snapshot);
        if (text) notice->setText(apr_qt(*text));
        notice->setVisible(text.has_value());
    }
    return true;
}

void AdvisorPage::_deck_preferences_ready(const Value& value, const QString& error) {
    if (inactive()) return;
    const std::optional<advisor::DeckViewKey> pending = std::exchange(deck_view_pending_, std::nullopt);
    if (!error.isEmpty()) {
        if (pending && deck_view_result_ && deck_view_result_->first == *pending &&
            pending->mode == engine::BUDGET_ALL) {
            _render_advisor_result();
            if (QLabel* status = window_.status()) status->setText(apr_qt(advisor::CURRENT_SCORE_UNAVAILABLE) + error);
            return;
        }
        advisor_view_->rankings()->setEnabled(true);
        advisor_view_->clear_rows(false);
        top_ = Value::list({});
        visual_overrides_.clear();
        if (QLabel* notice = advisor_view_->deck_budget_empty()) {
            notice->setText(apr_qt(advisor::DECK_PREFERENCES_FAILED));
            notice->show();
        }
        if (QLabel* status = window_.status()) status->setText(apr_qt(advisor::DECK_FILTERS_FAILED) + error);
        return;
    }
    if (!pending || !(apr_member(value, "context") == Value(deck_view_serial_))) return;
    deck_view_result_ = std::make_pair(*pending, value);
    _render_advisor_result();
}

void AdvisorPage::_deck_preferences_outdated() {
    if (inactive()) return;
    deck_view_pending_.reset();
    deck_view_result_.reset();
    const std::optional<runtime::CalculationContext> provenance = advisor::result_provenance(result_);
    if (provenance && provenance->input_versions()) {
        const auto& versions = provenance->input_versions();
        if (!window_.calculation_gate().check(&*versions, window_.now(), provenance->valid_until()).accepted) {
            _request_derived_sources();
            return;
        }
    }
    _render_advisor_result();
}

void AdvisorPage::_set_deck_budget(const std::string& mode) {
    if (inactive()) return;
    tracked_deck_->set_mode(mode);
    ++deck_preferences_revision_;
    deck_view_result_.reset();
    _render_advisor_result();
}

void AdvisorPage::_refresh_deck_preferences() {
    if (inactive()) return;
    ++deck_preferences_revision_;
    deck_view_result_.reset();
    if (advisor_view_->built()) _render_advisor_result();
}

// ---------------------------------------------------------------- the current deck

void AdvisorPage::_track_this_deck(const Value& payload) {
    if (inactive()) return;
    if (!tracked_deck_->track(payload)) return;
    ++deck_preferences_revision_;
    deck_view_result_.reset();
    _render_advisor_result();
    _refresh_track_buttons();
}

void AdvisorPage::_clear_tracked_deck() {
    if (inactive()) return;
    tracked_deck_->clear();
    ++deck_preferences_revision_;
    deck_view_result_.reset();
    _render_advisor_result();
    _refresh_track_buttons();
}

void AdvisorPage::_refresh_track_buttons() {
    QSet<TrackDeckButton*> pins;
    for (TrackDeckButton* pin : window_.findChildren<TrackDeckButton*>()) pins.insert(pin);
    if (AspectCanvas* canvas = window_.canvas_host()) {
        if (QWidget* design = canvas->canvas_widget.data()) {
            for (TrackDeckButton* pin : design->findChildren<TrackDeckButton*>()) pins.insert(pin);
        }
    }
    for (TrackDeckButton* pin : pins) pin->refresh();
}

void AdvisorPage::_select_current_advisor_deck(const Value& recommendation, const Value& visual) {
    if (inactive()) return;
    const std::optional<Value> current = tracked_deck_->current();
    if (!current) return;
    const std::string archetype = apr_archetype(Value::map(
        {{"archetype", apr_member(*current, "archetype")}, {"deck", apr_member(*current, "name")}}));
    const Value rows = apr_rows(top_);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (apr_archetype(rows.at(index)) == archetype) {
            _select_advisor_archetype(static_cast<int>(index));
            break;
        }
    }
    if (!apr_member(recommendation, "winrate").is_null()) {
        advisor_view_->set_active_choice(std::make_pair(recommendation, visual));
        _show_advisor_choice(recommendation, visual);
    }
    advisor_view_->highlight_current();
}

void AdvisorPage::_update_advisor_collection() {
    if (inactive()) return;
    CardsPage* cards_page = window_.card_collection();
    if (cards_page == nullptr) return;
    std::vector<RecommendationRowView*> rows = advisor_view_->ranking_widgets();
    if (RecommendationRowView* current = advisor_view_->current_deck_slot()->row()) rows.push_back(current);
    for (RecommendationGroup* group : advisor_view_->ranking_groups()) {
        for (RecommendationRowView* row : group->variation_rows()) rows.push_back(row);
    }
    const Value snapshot = owned_collection();
    const Value metadata = owned_metadata();
    const Value& anchors = apr_member(window_.deck_resolver().registry(), "deck_anchors");
    UiCommandBridge* bridge = window_.commands().bridge();
    for (RecommendationRowView* row : rows) {
        const Value recommendation = row->recommendation();
        const Value visual = row->deck_visual();
        const std::string key = advisor::row_anchor_key(row->deck_class(), recommendation, visual);
        const Value& anchor = key.empty() ? Value() : apr_member(anchors, key);
        row->present_anchor(advisor::recommendation_anchor_model(anchor.is_map() ? anchor : Value()));
        if (!row->property(APR_ANCHOR_WIRED).toBool() && bridge != nullptr) {
            row->setProperty(APR_ANCHOR_WIRED, true);
            connect(row, &RecommendationRowView::anchorRequested, this,
                    guarded("advisor anchor profile", bridge->forward("app._open_deck_anchor_profile", 1)));
        }
        const bool has_code = apr_has_code(visual);
        cards::DeckCollectionStatus status;
        try {
            status = cards::deck_collection_status(apr_rows(apr_member(visual, "cards")), snapshot, metadata, has_code);
        } catch (const ValueError&) {
            continue;
        }
        std::set<std::string> ids;
        const Value card_rows = apr_rows(apr_member(visual, "cards"));
        for (const Value& card : card_rows.items()) {
            const std::string id = apr_text(card, "card_id");
            if (!id.empty()) ids.insert(id);
        }
        const Value reserve = Value::map({{"combined", Value(cards_page->crafting_reserves(ids))}});
        row->present_collection(advisor::recommendation_collection_model(status, reserve, has_code, true));
    }
    _update_selected_collection();
}

void AdvisorPage::_update_selected_collection() {
    if (inactive()) return;
    std::vector<RecommendationRowView*> rows = advisor_view_->ranking_widgets();
    int index = advisor_view_->rankings()->currentRow();
    if (const auto& active = advisor_view_->active_choice()) {
        const std::string identity = apr_text(active->first, "deck_identity");
        rows.clear();
        for (RecommendationGroup* group : advisor_view_->ranking_groups()) {
            for (RecommendationRowView* row : group->variation_rows()) {
                if (apr_text(row->recommendation(), "deck_identity") == identity) rows.push_back(row);
            }
        }
        index = 0;
    }
    const bool valid = index >= 0 && index < static_cast<int>(rows.size());
    const cards::DeckCollectionStatus* status = nullptr;
    if (valid) {
        const auto& state = rows[static_cast<std::size_t>(index)]->collection_state();
        if (state) status = &*state;
    }
    if (QLabel* line = advisor_view_->hero_collection_summary()) {
        line->setText(apr_qt(advisor::hero_collection_summary(status, valid)));
    }
}

}  // namespace lorvane::ui
