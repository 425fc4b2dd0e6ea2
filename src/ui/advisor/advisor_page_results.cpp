// The Advisor page's rendering of an accepted result and its answers to the
// player's choices: the deck-preferences step (collection filter and the
// current deck), opening rows with their exact-list variations, the hero and
// the wheel, copying deck codes, pins, panel sizes and the card layout.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QVariantList>

#include <set>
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
// The most list statuses kept for one collection.
constexpr std::size_t APR_STATUS_CACHE_LIMIT = 256;

// The returned reference points into the map itself, or at one shared null when the argument is no
// map or lacks the key. It must not outlive the map it was read from.
const Value& apr_member(const Value& map, std::string_view key) {
    static const Value none;
    if (!map.is_map()) return none;
    const Value* found = map.find(key);
    return found != nullptr ? *found : none;
}

// A missing key, a null and a value of another type all read as an empty string, so callers test
// for empty where they mean absent.
std::string apr_text(const Value& map, std::string_view key) {
    const Value& value = apr_member(map, key);
    return value.is_string() ? value.as_string() : std::string();
}

// The length is passed along with the pointer, so the view need not end in a zero byte.
QString apr_qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool apr_has_code(const Value& visual) { return !apr_text(visual, "deck_code").empty(); }

// By value: the empty list it makes for anything else is its caller's only
// holder, so a loop keeps the answer in a local (a range-for over
// `apr_rows(x).items()` would walk a list already released).
Value apr_rows(const Value& value) { return value.is_sequence() ? value : Value::list({}); }

// A row without a usable archetype stands under its deck name, which lets rows with and without
// the key be compared with each other.
std::string apr_archetype(const Value& row) {
    const std::string archetype = apr_text(row, "archetype");
    return archetype.empty() ? apr_text(row, "deck") : archetype;
}

}  // namespace

// ---------------------------------------------------------------- wiring

void AdvisorPage::wire_results() {
    // The deck-preferences channel answers its controller (LatestChannel);
    // the variations channel reaches _advisor_variations_calculated.
}

// ---------------------------------------------------------------- rendering

void AdvisorPage::_render_advisor_result() {
    if (inactive()) return;
    // The flag drops before the preferences step, so it is false even when that step ends the
    // rendering early.
    render_pending_ = false;
    {
        const StallNote note("advisor preferences view");
        // A ready view replaces top_, so everything below has to read top_ after this step. When
        // the view is not ready, the rows, hero and wheel stay as they were.
        if (!_deck_preferences_view()) return;
    }

    std::vector<Value::Entry> visuals;
    // A local copy holds the list for the whole loop.
    const Value top_rows = apr_rows(top_);
    for (const Value& row : top_rows.items()) {
        const std::string deck = apr_text(row, "deck");
        // The visuals are keyed by deck name, so a row without one gets no entry and the map can
        // be smaller than the list.
        if (deck.empty()) continue;
        visuals.emplace_back(deck, _advisor_visual(row));
    }
    // The switches are read from the recipe controls as they stand now, not from the applied
    // recipe in the slot.
    const advisor::RecipeDraft draft = advisor_tuning_->read_draft();
    const bool sources_enabled = draft.enabled_sources[0] || draft.enabled_sources[1] || draft.enabled_sources[2];
    const std::optional<Value>& current = tracked_deck_->current();
    const advisor::AdvisorPageModel model = advisor::AdvisorViewModelBuilder::page(
        result_, top_, Value::map(std::move(visuals)), current, sources_enabled, advisor_view_->selection_state());
    {
        const StallNote note("advisor rows");
        advisor_view_->set_model(model);
    }
    // Tokens are handed out as soon as the groups exist. group_of only compares tokens and never
    // makes one, so a group without a token could not be found for an answer.
    for (RecommendationGroup* group : advisor_view_->ranking_groups()) (void)group_token(group);
    {
        const StallNote note("advisor rows collection");
        // This walks the row widgets, so it has to follow set_model.
        _update_advisor_collection();
    }
    {
        const StallNote note("advisor opponent mix");
        _refresh_opponent_mix(apr_member(result_, "distribution"));
    }

    if (model.selected_row) {
        const int row = static_cast<int>(*model.selected_row);
        const StallNote note("advisor selected row");
        // The order matters: the row is restored first, then its group is opened and the hero
        // shown, then an exact list may replace that hero, and the scroll position comes last,
        // once the groups have been opened or closed.
        advisor_view_->restore_row(model);
        show_matchups(row, model.expand_selected);
        const auto& groups = advisor_view_->ranking_groups();
        if (model.restore_exact_identity && row >= 0 && row < static_cast<int>(groups.size())) {
            RecommendationGroup* group = groups[static_cast<std::size_t>(row)];
            if (!group->loaded()) _load_advisor_variations(row, group);
            // The choices are looked up straight after the load is asked for. If they are not on
            // the group yet, the lookup gives null and the hero that show_matchups put up stays.
            const Value& pair = apr_member(group->advisor_choices, *model.restore_exact_identity);
            if (pair.is_sequence() && pair.size() == 2) _select_advisor_variation(pair.at(0), pair.at(1));
        }
        advisor_view_->restore_scroll(model);
        return;
    }
    // With no row to select, the voice, the hero and the wheel all come from the model's empty
    // hero; a missing selection there clears the wheel.
    captain_bridge_->present_voice(model.empty_hero.voice);
    advisor_view_->present_hero(model.empty_hero, true);
    _set_wheel_selection(model.empty_hero.selection.value_or(Value()));
}

// Walks all groups, opening at most one and closing the others, then shows the row's own deck.
// With five groups, row 2 and expand true, group 2 opens and 0, 1, 3 and 4 close; with expand
// false all five close, yet the hero still shows row 2.
void AdvisorPage::show_matchups(int row, bool expand) {
    if (inactive()) return;
    advisor_view_->highlight_main(row);
    const auto& groups = advisor_view_->ranking_groups();
    // The scope is worked out once, so each group in the loop is compared with the same value.
    const Value scope = groups.empty() ? Value() : _advisor_variation_scope();
    // A load may redraw nothing, but iterate over a copy all the same.
    const std::vector<RecommendationGroup*> copy = groups;
    for (std::size_t index = 0; index < copy.size(); ++index) {
        RecommendationGroup* group = copy[index];
        const bool expanded = expand && static_cast<int>(index) == row;
        // A group loads again when it was never loaded, when no scope was recorded on it, or when
        // its scope differs from the present one. _advisor_variations_calculated records the scope
        // of the answer it shows.
        if (expanded && (!group->loaded() || !group->affinity_scope || !(*group->affinity_scope == scope))) {
            _load_advisor_variations(static_cast<int>(index), group);
        }
        advisor_view_->expand_group(static_cast<int>(index), expanded);
    }
    // The groups were already closed above, so a row outside the list only has to clear the wheel
    // and reset the captain's voice.
    if (row < 0 || row >= static_cast<int>(apr_rows(top_).size())) {
        _set_wheel_selection(Value());
        captain_bridge_->present_voice(advisor::AdvisorRecipeViewModelBuilder::voice(std::nullopt));
        return;
    }
    const Value recommendation = top_.at(static_cast<std::size_t>(row));
    _show_advisor_choice(recommendation, _advisor_visual(recommendation));
}

// A choice takes one of two paths: when inverted_expand gives a value, show_matchups is called
// directly with it; otherwise only the list's current row changes. The comparison needs the old
// current row, so it runs before setCurrentRow.
void AdvisorPage::_select_advisor_archetype(int row) {
    if (inactive()) return;
    const auto& groups = advisor_view_->ranking_groups();
    // Stays empty when the row has no group, which is a different answer from a group that is
    // closed.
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

// The common end of selecting a row, an exact list or the current deck. For an exact list the
// caller sets the active choice first, because _update_selected_collection reads it to find the
// widget whose status goes in the hero's summary line.
void AdvisorPage::_show_advisor_choice(const Value& recommendation, const Value& visual) {
    if (inactive()) return;
    const advisor::AdvisorHeroModel hero = advisor::AdvisorViewModelBuilder::hero(recommendation, visual);
    captain_bridge_->present_voice(hero.voice);
    _update_selected_collection();
    advisor_view_->present_hero(hero);
    _set_wheel_selection(hero.selection.value_or(Value()));
    _update_recipe_tooltip();
}

// Builds a map from opponent name to class for the wheel. Rows without a name share the entry
// "Unknown", and a repeated name is resolved only once: rows A, A and two nameless ones give the
// two entries A and Unknown.
void AdvisorPage::_refresh_opponent_mix(const Value& distribution) {
    if (inactive()) return;
    std::vector<Value::Entry> classes;
    std::set<std::string> seen;
    for (const Value& row : advisor::AdvisorViewModelBuilder::opponents(distribution)) {
        std::string name = apr_text(row, "opponent");
        if (name.empty()) name = "Unknown";
        if (!seen.insert(name).second) continue;
        const std::string key = _opponent_class(name);
        // An opponent whose class cannot be told keeps its entry, with null in place of the key.
        classes.emplace_back(name, key.empty() ? Value() : Value(key));
    }
    // The donut's present selection goes into the new model, so the builder knows what was
    // selected before the segments are replaced.
    const advisor::OpponentWheelModel wheel = advisor::AdvisorViewModelBuilder::wheel(
        distribution, Value::map(std::move(classes)), advisor_view_->mix_donut()->selected());
    // The count is of the recommendations in top_, not of the opponents: 12 rows give "12
    // recommendations".
    advisor_view_->present_wheel(wheel, advisor::AdvisorViewModelBuilder::legend(wheel.segments),
                                 QStringLiteral("%1%2").arg(apr_rows(top_).size()).arg(QLatin1String(ADVISOR_COUNT_SUFFIX)));
}

// Works on the segments the donut already holds, so in a render _refresh_opponent_mix has to come
// first. A null selection is passed on as an empty map.
void AdvisorPage::_set_wheel_selection(const Value& selected) {
    if (inactive()) return;
    const advisor::OpponentWheelModel model = advisor::opponent_wheel_model(
        advisor_view_->mix_donut()->segments(), selected.is_null() ? Value::map({}) : selected);
    advisor_view_->present_wheel_selection(model);
}

// The cards of the representative list decide the class first. The label is used when there are no
// cards, when nothing can be inferred from them, or when the inferred key is empty.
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
    // An exact list chosen by the player wins over the list's current row. Without one, the code
    // is taken from the representative list of the row's deck. Either way a valid current row is
    // required.
    if (const auto& active = advisor_view_->active_choice()) {
        deck = apr_text(active->first, "deck");
        visual = active->second;
    } else {
        deck = apr_text(top_.at(static_cast<std::size_t>(row)), "deck");
        visual = advisor::representative_visual(window_.deck_resolver().resolve(deck));
    }
    const std::string code = apr_text(visual, "deck_code");
    QLabel* status = window_.status();
    if (!code.empty()) (void)copy_text(apr_qt(cards::deck_clipboard_text(code, deck)));
    // The status line is written even when there was no code to copy; the second argument tells
    // the two outcomes apart.
    if (status != nullptr) status->setText(apr_qt(advisor::copy_status(deck, !code.empty())));
}

// Only reports a copy in the status line; the clipboard is not touched here.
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
    // The mix panel is fitted before the sizes are read, so the sizes stored are those after the
    // fitting.
    _resize_mix_panel();
    QVariantList sizes;
    for (int size : advisor_view_->advisor_split()->sizes()) sizes.push_back(size);
    advisor_ui_->setValue(apr_qt(advisor::MIX_SIZES_KEY), sizes);
    // sync() writes the sizes out now instead of leaving them to a later flush by QSettings.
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
    // The token lives on the widget as a dynamic property, so asking again for the same group
    // gives the same number.
    const QVariant held = group->property(APR_GROUP_TOKEN);
    if (held.isValid()) return held.toLongLong();
    // The first token is 1, and the counter only goes up. A calculation can therefore carry a
    // number instead of a widget pointer, and a late answer for a group that is gone matches no
    // newer group.
    const std::int64_t token = ++next_group_token_;
    group->setProperty(APR_GROUP_TOKEN, QVariant::fromValue<qlonglong>(token));
    return token;
}

// Searches only the groups now in the view, so the token of a group that has since been replaced
// gives null.
RecommendationGroup* AdvisorPage::group_of(std::int64_t token) const {
    for (RecommendationGroup* group : advisor_view_->ranking_groups()) {
        const QVariant held = group->property(APR_GROUP_TOKEN);
        if (held.isValid() && held.toLongLong() == token) return group;
    }
    return nullptr;
}

Value AdvisorPage::_advisor_variation_scope() { return variations_->scope(window_.global_snapshot()); }

// The request carries the group's token, not the group, because the groups may be rebuilt before
// the answer arrives. A row outside the list asks for nothing.
void AdvisorPage::_load_advisor_variations(int row, RecommendationGroup* group) {
    if (inactive() || group == nullptr) return;
    if (row < 0 || row >= static_cast<int>(apr_rows(top_).size())) return;
    variations_->load(result_, group_token(group), apr_text(top_.at(static_cast<std::size_t>(row)), "deck"),
                      window_.global_snapshot());
}

void AdvisorPage::_advisor_variations_calculated(const Value& choices, const QString& error) {
    if (inactive()) return;
    // The controller checks the answer against the result now held and sorts it into ignored,
    // failed or usable. A failure reaches only the status line; the group keeps what it had.
    const advisor::VariationAnswer answer = variations_->answer(choices, error.toStdString(), result_);
    if (answer.kind == advisor::VariationAnswer::Kind::ignored) return;
    if (answer.kind == advisor::VariationAnswer::Kind::failed) {
        if (QLabel* status = window_.status()) status->setText(apr_qt(answer.status));
        return;
    }
    RecommendationGroup* group = group_of(answer.token);
    if (group == nullptr) return;
    // show_matchups compares this with the present scope to decide whether the group must load
    // again.
    group->affinity_scope = answer.scope;
    advisor::AdvisorChoices pairs;
    for (const Value& pair : answer.choices.items()) {
        if (pair.is_sequence() && pair.size() == 2) pairs.emplace_back(pair.at(0), pair.at(1));
    }
    // The collection filter runs before the limit of three below, so the three rows shown are
    // taken from the lists that passed it.
    const advisor::AdvisorChoices kept = _budget_variations(pairs);
    std::vector<Value::Entry> by_identity;
    Value::Items shown;
    for (const auto& [recommendation, visual] : kept) {
        // All kept lists go into the map by identity, but only the first three become rows. If
        // five are kept, the fourth and fifth can still be found by _render_advisor_result when it
        // restores an exact list.
        const Value pair = Value::tuple({recommendation, visual});
        by_identity.emplace_back(apr_text(recommendation, "deck_identity"), pair);
        if (shown.size() < 3) shown.push_back(pair);
    }
    group->advisor_choices = Value::map(std::move(by_identity));
    const QString layout = advisor_view_->card_layout()->currentText();
    // The automatic layout has no fixed row count, so the variation rows are given "1 row" for it;
    // other layouts pass through unchanged.
    group->set_variations(Value::list(std::move(shown)), window_.deck_art_cache(), window_.deck_art_signals(),
                          window_.deck_preview_popup(),
                          layout == QLatin1String(ADVISOR_CARD_LAYOUT_AUTO) ? QStringLiteral("1 row") : layout);
    // The variation rows just set need their anchors and collection status, which are given out
    // there.
    _update_advisor_collection();
}

void AdvisorPage::_select_advisor_variation(const Value& choice, const Value& visual) {
    if (inactive()) return;
    // The active choice is set before _show_advisor_choice, which reads it through
    // _update_selected_collection; in the other order the summary would describe the earlier
    // choice.
    advisor_view_->set_active_choice(std::make_pair(choice, visual));
    advisor_view_->highlight_exact(apr_text(choice, "deck_identity"));
    _show_advisor_choice(choice, visual);
}

// ---------------------------------------------------------------- deck preferences

Value AdvisorPage::owned_collection() const {
    // The Cards page's account snapshot comes first and counts even when it is an empty map. The
    // shared collection state is the fallback, and there an empty payload counts as no known
    // collection.
    if (CardsPage* page = window_.cards_made()) {
        const Value snapshot = page->account_snapshot();
        if (snapshot.is_map()) return snapshot;
    }
    const cards::CollectionSnapshotPtr snapshot = window_.collection_state().snapshot();
    if (!snapshot || !snapshot->payload.is_map() || snapshot->payload.size() == 0) return Value();
    return snapshot->payload;
}

// Gives an empty map, not null, while the catalog, its store, its snapshot or the advisor part is
// absent.
Value AdvisorPage::owned_metadata() const {
    const auto& catalog = window_.metadata_catalog();
    if (!catalog || !catalog->store()) return Value::map({});
    const auto snapshot = catalog->store()->snapshot();
    if (!snapshot || !snapshot->advisor) return Value::map({});
    return snapshot->advisor->cards;
}

// The reference points into status_cache_ and holds only until the next call, which may clear the
// vector or make it grow. Both callers copy the status at once.
const cards::DeckCollectionStatus& AdvisorPage::collection_status(const Value& visual, const Value& snapshot,
                                                                 const Value& metadata) {
    // A list's status depends only on its cards, whether it has a code, the
    // collection and the metadata: kept while the last two stay the same.
    if (!snapshot.same(status_snapshot_) || !metadata.same(status_metadata_) ||
        status_cache_.size() >= APR_STATUS_CACHE_LIMIT) {
        // Snapshot and metadata are replaced together with the entries, so no entry outlives the
        // pair it was computed for. The size is tested before the search: with 256 entries held,
        // the next call starts afresh even for a list that was kept.
        status_snapshot_ = snapshot;
        status_metadata_ = metadata;
        status_cache_.clear();
    }
    const Value cards = apr_rows(apr_member(visual, "cards"));
    const bool has_code = apr_has_code(visual);
    for (const StatusEntry& entry : status_cache_) {
        // The cheap flag is compared first; the card lists are compared by content, so equal lists
        // from different decks share one entry.
        if (entry.has_code == has_code && entry.cards == cards) return entry.status;
    }
    // A list whose copy counts cannot be read throws ValueError; nothing kept.
    cards::DeckCollectionStatus status = cards::deck_collection_status(cards, snapshot, metadata, has_code);
    status_cache_.push_back(StatusEntry{cards, has_code, std::move(status)});
    return status_cache_.back().status;
}

cards::DeckCollectionStatus AdvisorPage::row_status(const Value& visual) {
    try {
        return collection_status(visual, owned_collection(), owned_metadata());
    } catch (const ValueError&) {
        // A list that cannot be read gets a default status, so the collection filter still has an
        // answer for it and the other lists are not lost to the exception.
        return {};
    }
}

Value AdvisorPage::_advisor_visual(const Value& recommendation) {
    const std::string deck = apr_text(recommendation, "deck");
    // A list chosen by the deck preferences takes the place of the deck's representative one, so
    // the hero and the row show the same list.
    if (const Value* chosen = deck_preferences_->override_for(deck)) return *chosen;
    return advisor::representative_visual(window_.deck_resolver().resolve(deck));
}

advisor::AdvisorChoices AdvisorPage::_budget_variations(const advisor::AdvisorChoices& choices) {
    return advisor::budget_variations(choices, tracked_deck_->mode(),
                                      [this](const Value& visual) { return row_status(visual); });
}

bool AdvisorPage::_deck_preferences_view() {
    advisor::DeckPreferencesInput input;
    input.result = result_;
    input.top = top_;
    input.mode = tracked_deck_->mode();
    input.current = tracked_deck_->current();
    input.has_cards_page = window_.cards_made() != nullptr;
    // Without a Cards page the collection is passed as null, even if the shared collection state
    // holds one.
    input.owned = input.has_cards_page ? owned_collection() : Value();
    const cards::CollectionSnapshotPtr bound = window_.collection_state().snapshot();
    // Before any collection is bound the region is "ALL".
    input.region = bound ? bound->scope.region : std::string("ALL");
    cards::DeckResolver& resolver = window_.deck_resolver();
    input.visual_of = [&resolver](const std::string& deck) {
        return advisor::representative_visual(resolver.resolve(deck));
    };
    advisor::DeckPreferencesView view = deck_preferences_->view(input);
    // top_ changes only when the view is ready; otherwise the earlier rows stay in place.
    if (view.ready) top_ = std::move(view.top);
    return view.ready;
}

void AdvisorPage::_deck_preferences_ready(const Value& value, const QString& error) {
    if (inactive()) return;
    deck_preferences_->ready(value, error.toStdString());
}

void AdvisorPage::_deck_preferences_outdated() {
    if (inactive()) return;
    deck_preferences_->outdated();
}

void AdvisorPage::_set_deck_budget(const std::string& mode) {
    if (inactive()) return;
    tracked_deck_->set_mode(mode);
    // The controller is told of the change after the new mode is stored and before the render,
    // because the render asks it for a view with that mode.
    deck_preferences_->changed();
    _render_advisor_result();
}

void AdvisorPage::_refresh_deck_preferences() {
    if (inactive()) return;
    deck_preferences_->changed();
    // The controller hears of the change in either case, but rendering waits until the view has
    // been built.
    if (advisor_view_->built()) _render_advisor_result();
}

// ---------------------------------------------------------------- the current deck

void AdvisorPage::_track_this_deck(const Value& payload) {
    if (inactive()) return;
    // When the controller does not take the payload, nothing is marked as changed and nothing is
    // drawn again.
    if (!tracked_deck_->track(payload)) return;
    deck_preferences_->changed();
    _render_advisor_result();
    _refresh_track_buttons();
}

void AdvisorPage::_clear_tracked_deck() {
    if (inactive()) return;
    tracked_deck_->clear();
    deck_preferences_->changed();
    _render_advisor_result();
    _refresh_track_buttons();
}

// Pins are gathered from the window and from the canvas's design widget, which may hold widgets
// the window's own search does not reach. The set keeps a pin found by both searches from being
// refreshed twice.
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
    // The tracked deck holds its name under "name", where rows use "deck", so it is put into the
    // shape of a row first. A deck without an archetype is then matched by its name.
    const std::string archetype = apr_archetype(Value::map(
        {{"archetype", apr_member(*current, "archetype")}, {"deck", apr_member(*current, "name")}}));
    const Value rows = apr_rows(top_);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (apr_archetype(rows.at(index)) == archetype) {
            // Only the first matching row is selected. If none matches, the selection stays and
            // the steps below still run.
            _select_advisor_archetype(static_cast<int>(index));
            break;
        }
    }
    // The tracked list replaces the hero only when it has a win rate. This comes after the row
    // selection, which may put up the archetype's own list.
    if (!apr_member(recommendation, "winrate").is_null()) {
        advisor_view_->set_active_choice(std::make_pair(recommendation, visual));
        _show_advisor_choice(recommendation, visual);
    }
    advisor_view_->highlight_current();
}

void AdvisorPage::_update_advisor_collection() {
    if (inactive()) return;
    CardsPage* cards_page = window_.cards_made();
    // Without the Cards page nothing here is updated, neither the anchors nor the hero's summary
    // line.
    if (cards_page == nullptr) return;
    std::vector<RecommendationRowView*> rows = advisor_view_->ranking_widgets();
    if (RecommendationRowView* current = advisor_view_->current_deck_slot()->row()) rows.push_back(current);
    for (RecommendationGroup* group : advisor_view_->ranking_groups()) {
        for (RecommendationRowView* row : group->variation_rows()) rows.push_back(row);
    }
    // Both are read once before the loop, so all rows are measured against the same collection and
    // collection_status need not drop its entries between rows.
    const Value snapshot = owned_collection();
    const Value metadata = owned_metadata();
    const Value& anchors = apr_member(window_.deck_resolver().registry(), "deck_anchors");
    UiCommandBridge* bridge = window_.commands().bridge();
    // The rows animate by the Cards page's motion switch.
    const bool motion = cards_page->motion_toggle == nullptr || cards_page->motion_toggle->isChecked();
    for (RecommendationRowView* row : rows) {
        const Value recommendation = row->recommendation();
        const Value visual = row->deck_visual();
        const std::string key = advisor::row_anchor_key(row->deck_class(), recommendation, visual);
        // The conditional makes a copy, and binding it to the reference keeps that copy alive to
        // the end of the loop body. An entry that is not a map is passed on as null.
        const Value& anchor = key.empty() ? Value() : apr_member(anchors, key);
        row->present_anchor(advisor::recommendation_anchor_model(anchor.is_map() ? anchor : Value()));
        if (bridge != nullptr) {
            // Once per row: a row the list takes again has lost its listeners.
            disconnect(row, &RecommendationRowView::anchorRequested, this, nullptr);
            connect(row, &RecommendationRowView::anchorRequested, this,
                    guarded("advisor anchor profile", bridge->forward("app._open_deck_anchor_profile", 1)));
        }
        const bool has_code = apr_has_code(visual);
        cards::DeckCollectionStatus status;
        try {
            status = collection_status(visual, snapshot, metadata);
        } catch (const ValueError&) {
            // The row has its anchor and listener by now; only its collection display is left as
            // it was.
            continue;
        }
        // A set, so a card listed more than once is asked for once in the crafting reserves.
        std::set<std::string> ids;
        const Value card_rows = apr_rows(apr_member(visual, "cards"));
        for (const Value& card : card_rows.items()) {
            const std::string id = apr_text(card, "card_id");
            if (!id.empty()) ids.insert(id);
        }
        const Value reserve = Value::map({{"combined", Value(cards_page->crafting_reserves(ids))}});
        row->present_collection(advisor::recommendation_collection_model(status, reserve, has_code, motion));
    }
    // This comes last because the summary reads the collection state from the row widgets handled
    // above.
    _update_selected_collection();
}

// Finds the one widget the hero stands for: the variation row with the active choice's identity,
// or else the ranking row at the list's current index.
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
        // The list now holds only matching rows, so the first is taken. When the chosen list has
        // no row on screen it is empty, and the range check below fails.
        index = 0;
    }
    const bool valid = index >= 0 && index < static_cast<int>(rows.size());
    // Null with valid true means the row exists but has no status yet; null with valid false means
    // there is no row. The summary text is given both, so it can tell these cases apart.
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
