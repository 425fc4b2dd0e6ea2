/*
 * Keeps match records, their upload outbox, exclusions, import audits and cached values in one
 * SQLite database and tells an observer about changes to records and exclusions. Record writes are
 * normalized first, applied in a transaction and reported after it returns. The repositories share
 * one PersistentStore, and handing them a Connection makes them join the caller's transaction.
 * Bulk edits such as patch invalidation and label refresh take their input from records(), which
 * may be served from memory, and write back through delete_record_ids or save_batch. A separate
 * queue object mirrors the outbox and has to be kept in step by the methods that change it.
 */
#include "store/local_store.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "cards/catalog/catalog.h"
#include "cards/classifier/classification_display.h"
#include "cards/classifier/classification_labels.h"
#include "cards/classifier/classifier_model.h"
#include "contract/evidence.h"
#include "contract/timeline.h"
#include "contract/timestamps.h"
#include "runtime/error_report.h"
#include "store/database/backup.h"
#include "store/database/cache_table.h"
#include "store/database/sqlite.h"
#include "store/records/domain.h"
#include "store/records/fealt_evidence_rules.h"
#include "store/records/live_upload_admission.h"
#include "store/records/record_codec.h"
#include "store/records/record_identity.h"

namespace lorvane::store {

namespace {

constexpr std::string_view LIVE_CAPTURE_SOURCE = "mask-v2";
// Where a display model that cannot be built is reported.
constexpr std::string_view DISPLAY_MODEL_REPORT = "local store display classification";

// The six registry fields whose canonical JSON makes the publication fingerprint.
constexpr std::array<std::string_view, 6> FINGERPRINT_FIELDS{
    "publication_id",           "classifier_display",         "archetype_names",
    "archetype_names_by_class", "archetype_catalog_revision", "provisional_seed_catalog_revision"};

std::string id_of(const Value& record) {
    const Value& id = record["id"];
    return id.is_string() ? id.as_string() : text_form(id);
}

// A universe number (version or id); empty values count as 0. A value that
// is no integer is the conversion error of the record rules.
std::int64_t universe_number(const Value* value) {
    if (is_empty_value(value)) return 0;
    const std::optional<std::int64_t> number = read_int(*value);
    if (!number) throw ValueError(std::string(INVALID_CARD_UNIVERSE_VERSION));
    return *number;
}

// A record's evidence time: played_at_utc, else played_at.
const Value& played_time(const Value& record) {
    const Value* stamp = record.find("played_at_utc");
    return is_empty_value(stamp) ? record["played_at"] : *stamp;
}

std::string compact_body(const Value& value) { return write_json(value, JsonFormat::compact_ascii()); }

// Counts a table's rows in the caller's transaction.
std::int64_t count_rows(Connection& connection, std::string_view sql) {
    Statement statement = connection.prepare(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

// Leaves the cache table alone, because the two callers drop different keys from it. Both run this
// inside a transaction of their own, so the tables are emptied together or not at all.
void delete_local_tables(Connection& connection) {
    connection.exec(
        "DELETE FROM mask_outbox; DELETE FROM records; DELETE FROM imports; DELETE FROM history_audit; "
        "DELETE FROM local_match_exclusions");
}

// The stored records of the ids in the caller's transaction, in the order
// of the ids (duplicates once).
std::vector<Value> read_back(const HistoryRecordRepository& history, Connection& connection,
                             const std::vector<std::string>& ids) {
    return history.by_ids(ids, &connection);
}

// Cleaned archetype labels: id above 0 → the trimmed, non-empty name.
std::map<std::int64_t, std::string> clean_labels(const Value& labels) {
    std::map<std::int64_t, std::string> out;
    if (!labels.is_map()) return out;
    for (const auto& [key, value] : labels.as_map()) {
        const std::optional<std::int64_t> id = read_int(Value(key));
        // Keys are text and must read as a positive integer: "12" is kept as 12, while "0" and
        // "abc" are dropped without an error.
        if (!id || *id <= 0 || value.is_null()) continue;
        const std::string text = value.is_string() ? value.as_string() : text_form(value);
        const std::string_view name = trim(text);
        if (name.empty()) continue;
        // emplace keeps the first entry if two keys read as the same id.
        out.emplace(*id, std::string(name));
    }
    return out;
}

// A class name upper-cased with every blank removed.
std::string store_class_key(const Value& value) {
    if (value.is_null()) return {};
    std::string key = ascii_upper(value.is_string() ? value.as_string() : text_form(value));
    // "Demon Hunter" becomes "DEMONHUNTER", so labels and records find each other even if one side
    // writes the class with blanks or in small letters.
    std::erase_if(key, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
    return key;
}

std::optional<std::int64_t> archetype_id(const Value& value) {
    if (value.is_null()) return std::nullopt;
    return read_int(value);
}

}  // namespace

// The initializers depend on the order in which the members are declared: persistence_ takes its
// busy timeout from options_, not from the parameter, which has been moved from by then, and the
// repositories take the finished persistence_.
LocalStore::LocalStore(std::filesystem::path path, Options options)
    : options_(std::move(options)),
      persistence_(std::make_shared<PersistentStore>(std::move(path),
                                                     PersistentStoreOptions{.busy_timeout = options_.busy_timeout})),
      history_(persistence_),
      exclusions_(persistence_),
      snapshots_(persistence_),
      import_audits_(persistence_),
      import_checkpoints_(persistence_) {}

LocalStore::~LocalStore() = default;

Value LocalStore::normalize(const Value& raw) const { return normalize_record(raw, options_.clock, options_.zone); }

std::vector<Value> LocalStore::normalize_all(std::span<const Value> rows) const {
    std::vector<Value> records;
    if (rows.empty()) return records;
    records.reserve(rows.size());
    // The host's zone is found once for the whole batch (finding it reads
    // the system's zone setting).
    const date::time_zone* zone = options_.zone != nullptr ? options_.zone : contract::local_time_zone();
    for (const Value& row : rows) records.push_back(normalize_record(row, options_.clock, zone));
    return records;
}

// Does nothing without an observer. The callers invoke it after their transaction has ended, so a
// write that was rolled back is not announced.
void LocalStore::report(const HistoryChange& change) const {
    if (observer_) observer_(change);
}

// --- record writes ---------------------------------------------------------

Value LocalStore::save(const Value& raw) {
    Value record = normalize(raw);
    const std::vector<Value> records{record};
    persistence_->transaction([&](Connection& c) { history_.put_many(records, PutMode::replace, &c); });
    report(HistoryChange{.records = records});
    return record;
}

// Adds only rows whose id is not stored yet and returns how many were new; an id already present
// keeps its stored body. The reported change covers both kinds, with kept ids in their stored
// version. If nothing was inserted, nothing is reported.
std::int64_t LocalStore::save_imported_many(std::span<const Value> rows) {
    const std::vector<Value> records = normalize_all(rows);
    if (records.empty()) return 0;
    std::vector<std::pair<std::string, std::string>> bodies;
    bodies.reserve(records.size());
    // Encoded ahead of the transaction, so an encoding error is raised before anything is written
    // and the work does not lengthen the write.
    for (const Value& record : records) bodies.emplace_back(id_of(record), HistoryRecordCodec::encode(record));
    // The stored version of a row this call inserted is the row itself; only
    // the ids that were kept are read back.
    std::vector<Value> stored;
    const std::int64_t inserted = persistence_->transaction([&](Connection& c) {
        std::int64_t count = 0;
        std::vector<std::string> kept;
        std::unordered_set<std::string_view> seen;
        Statement insert = c.prepare("INSERT OR IGNORE INTO records (id, body) VALUES (?, ?)");
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            insert.bind(1, bodies[i].first).bind(2, bodies[i].second).run();
            // Tells the two outcomes of INSERT OR IGNORE apart: 1 for a new row, 0 for an id that
            // was already there. It has to be read before another statement changes the count.
            const bool added = c.changes() > 0;
            insert.reset();
            // For rows A, A, B with B already stored, the first A is inserted, the second is
            // neither added nor first and drops out, and B goes to kept. The report then holds A
            // and B once each, and the result is 1. The views in the set point into bodies, which
            // must not change during the loop.
            const bool first = seen.insert(bodies[i].first).second;
            if (added) {
                ++count;
                stored.push_back(records[i]);
            } else if (first) {
                kept.push_back(bodies[i].first);
            }
        }
        if (count > 0 && !kept.empty()) {
            std::vector<Value> old = read_back(history_, c, kept);
            stored.insert(stored.end(), std::make_move_iterator(old.begin()), std::make_move_iterator(old.end()));
        }
        return count;
    });
    if (inserted > 0) report(HistoryChange{.records = std::move(stored)});
    return inserted;
}

std::int64_t LocalStore::update_existing_many(std::span<const Value> rows) {
    const std::vector<Value> records = normalize_all(rows);
    if (records.empty()) return 0;
    // The stored version of a rewritten row is the record written to it last
    // (its body is that record's encoding), so nothing is read back: each
    // rewritten id once, at its first place, with its last record.
    std::vector<bool> changed;
    persistence_->transaction([&](Connection& c) { history_.update_many(records, &c, &changed); });
    std::vector<Value> stored;
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // changed is read by the same index as records. For rows A1, B, A2 that are all rewritten,
        // A takes place 0 and B place 1; A2 then overwrites place 0, so the report holds A2 and B.
        if (!changed[i]) continue;
        const auto [it, added] = place.try_emplace(id_of(records[i]), stored.size());
        if (added) {
            stored.push_back(records[i]);
        } else {
            stored[it->second] = records[i];
        }
    }
    if (!stored.empty()) report(HistoryChange{.records = std::move(stored)});
    // Counts the rows handed in, including those whose id is not stored. The report above lists
    // only the rewritten ones.
    return static_cast<std::int64_t>(rows.size());
}

// Deleting here only marks the record: it stays stored with its flag, and the same method restores
// it. The whole body is replaced by save(), so the argument has to be the complete record and not
// just an id and a flag.
Value LocalStore::set_deleted(const Value& record, bool deleted) {
    MutableValue copy = thaw(record);
    if (!copy.is_map()) throw ValueError(std::string(MATCH_ROW_NOT_OBJECT));
    const Value* revision = record.find("state_revision");
    std::int64_t current = 0;
    // A missing or null revision counts as 0, so the first change writes 1, and a stored 4 becomes
    // 5. Text that is no integer is an error and not a restart from 0.
    if (revision != nullptr && !revision->is_null()) {
        const std::optional<std::int64_t> number = read_int(*revision);
        if (!number) throw ValueError(std::string(INVALID_VALUE_FOR) + "state_revision");
        current = *number;
    }
    copy["deleted"] = MutableValue(deleted);
    copy["state_revision"] = MutableValue(current + 1);
    return save(freeze(std::move(copy)));
}

// The first write wins: a second detection of the same id returns false, and the stored record
// stays untouched. The existence check and the write share one transaction, so no other writer can
// add the id between them.
bool LocalStore::save_detected(const Value& raw) {
    const Value record = normalize(raw);
    const std::string id = id_of(record);
    const std::vector<Value> records{record};
    const bool written = persistence_->transaction([&](Connection& c) {
        if (history_.exists(id, &c)) return false;
        history_.put_many(records, PutMode::replace, &c);
        return true;
    });
    if (written) report(HistoryChange{.records = records});
    return written;
}

bool LocalStore::enqueue_mask(const Value& raw) {
    // 1. The consent stamp, written when the stored value differs from it
    //    (it stays even when the record is then refused).
    const Value stored = [&] {
        // Reads the cache row directly because cache() answers an absent key with an empty list,
        // while the snapshotter is given null in that case.
        const std::vector<std::string> keys{std::string(FEALT_PARTICIPATION)};
        const std::map<std::string, std::string> bodies =
            persistence_->read([&](Connection& c) { return read_cache_bodies(c, keys); });
        const auto found = bodies.find(std::string(FEALT_PARTICIPATION));
        return found == bodies.end() ? Value() : decode_cache_body(FEALT_PARTICIPATION, found->second);
    }();
    const Value stamp = CaptureConsentSnapshotter::snapshot(stored, options_.clock.wall_time());
    if (!(stored == stamp)) {
        const std::string body = compact_body(stamp);
        persistence_->transaction([&](Connection& c) { put_cache_body(c, FEALT_PARTICIPATION, body); });
    }

    // 2. Normalise with that stamp.
    Value row = raw;
    // A row that is not a map cannot take the stamp and goes to normalize() unchanged.
    if (raw.is_map()) {
        MutableValue edited = thaw(raw);
        edited["fealt_participation"] = MutableValue(stamp);
        row = freeze(std::move(edited));
    }
    const Value record = normalize(row);

    // 3–4. The admission; its check failures pass to the caller.
    if (!LiveUploadAdmissionPolicy::decide(record, true, stamp).queue) return save_detected(record);

    // 5. Record and outbox row in one transaction, from one encoding.
    const std::string id = id_of(record);
    // The same text goes into the record row, the outbox row and the queue, so the three hold
    // identical bytes. It is not const because the queue takes it over by move after the commit.
    std::string body = HistoryRecordCodec::encode(record);
    const bool written = persistence_->transaction([&](Connection& c) {
        // An id already in the history ends the call without an outbox row, a queue entry or a
        // report, so a repeated capture does not queue the same game again.
        if (history_.exists(id, &c)) return false;
        Statement insert_record = c.prepare("INSERT INTO records (id, body) VALUES (?, ?)");
        insert_record.bind(1, id).bind(2, body).run();
        Statement insert_outbox = c.prepare("INSERT INTO mask_outbox (id, body, acknowledged) VALUES (?, ?, 0)");
        insert_outbox.bind(1, id).bind(2, body).run();
        return true;
    });
    if (!written) return false;

    // 6. After the commit.
    queue_.admit(id, std::move(body));
    report(HistoryChange{.records = {record}});
    return true;
}

// Removes the rows for good, unlike set_deleted. Records, outbox rows and exclusions go in one
// transaction. The queue in memory is not touched here, so a caller that needs it updated does
// this itself, as invalidate_patches does.
std::int64_t LocalStore::delete_record_ids(std::span<const std::string> ids) {
    std::vector<std::string> unique;
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : ids) {
        // The views refer to the caller's strings and not to those in unique, whose short strings
        // change address when the vector grows.
        if (id.empty() || !seen.insert(id).second) continue;
        unique.push_back(id);
    }
    if (unique.empty()) return 0;
    const std::int64_t removed = persistence_->transaction([&](Connection& c) {
        std::int64_t changed = 0;
        // Long lists are split to respect the limit of ids per statement: two and a half times the
        // limit takes three turns, and the last one covers the remaining half. All turns belong to
        // the same transaction.
        for (std::size_t start = 0; start < unique.size(); start += MAX_IDS_PER_STATEMENT) {
            const std::size_t count = std::min(MAX_IDS_PER_STATEMENT, unique.size() - start);
            const std::span<const std::string> chunk(unique.data() + start, count);
            changed += run_with_id_chunks(c, "DELETE FROM records WHERE id IN ", chunk);
            changed += run_with_id_chunks(c, "DELETE FROM mask_outbox WHERE id IN ", chunk);
        }
        exclusions_.delete_ids(unique, &c);
        // Adds up the results for both tables, so a record that also has an outbox row can count
        // twice. Callers that want the number of records have to count the ids, as
        // invalidate_patches does.
        return changed;
    });
    report(HistoryChange{.removed = std::move(unique)});
    return removed;
}

void LocalStore::set_record_excluded(std::string_view id, bool excluded) {
    const std::string key(id);
    try {
        persistence_->transaction([&](Connection& c) { exclusions_.set(key, excluded, &c); });
    } catch (const ValueError& error) {
        // The error type alone does not tell the cause, so the text is compared. Only this message
        // means that the record is gone from the file; other value errors pass on without a
        // report.
        if (std::string_view(error.what()) != MATCH_NOT_IN_HISTORY) throw;
        // The file no longer holds the record (another writer removed it):
        // the history in memory follows the file before the error goes on.
        report(HistoryChange{.removed = std::vector<std::string>{key}});
        throw;
    }
    report(HistoryChange{.exclusions = std::map<std::string, bool>{{key, excluded}}});
}

// Removes the records of the registry's universe whose evidence the patch timeline has made void,
// then brings the places that hold related data into line: audit rows, upload queue and two cached
// values. Each step commits on its own, so an error midway leaves the earlier steps in place. The
// result counts the records found invalid and not the rows dropped from the caches.
std::int64_t LocalStore::invalidate_patches(const Value& registry) {
    // 1.
    const Value& timeline = registry["patch_timeline"];
    // Without a timeline there is nothing to judge by, and the cached values are left alone too.
    if (is_empty_value(timeline)) return 0;
    const std::int64_t universe = universe_number(registry.find("universe_id"));

    // 2.
    std::vector<std::string> invalid;
    // Includes records marked as deleted, so that their evidence does not outlive the patch
    // either.
    for (const Value& record : records(true)) {
        // Missing numbers count as 0 on both sides: a registry without universe_id matches records
        // without a version, and a registry of universe 3 passes over them.
        if (universe_number(record.find("card_universe_version")) != universe) continue;
        if (contract::patch_invalidates(played_time(record), record["own_mask"], record["opponent_mask"], timeline,
                                        contract::HEX_ENCODING)) {
            invalid.push_back(id_of(record));
        }
    }

    // 3 to 5.
    if (!invalid.empty()) {
        delete_record_ids(invalid);
        persistence_->transaction([&](Connection& c) {
            return import_audits_.mark_invalid(invalid, contract::INVALIDATED_BY_PATCHES, RETROACTIVE_PATCH_REASON, &c);
        });
        // delete_record_ids has removed the outbox rows but not the entries in memory; without
        // this call the queue would go on offering masks of records that no longer exist.
        queue_.acknowledge(invalid);
    }

    // 6. The Fealt circle's rows.
    const Value circle = cache(FEALT_CIRCLE_RECORDS);
    if (circle.is_sequence()) {
        const std::vector<Value> kept = FealtEvidenceRules::after_patch(circle.items(), registry);
        // The lengths are enough to see whether rows were dropped, and an unchanged length saves
        // the write.
        if (kept.size() != circle.items().size()) cache(FEALT_CIRCLE_RECORDS, Value::list(kept));
    }

    // 7. The Orsendi account's matches.
    const Value orsendi = [&] {
        Value value = cache(ORSENDI_FEALT);
        // cache() gives a list for an absent key. The empty map in its place lets the field
        // lookups below run and end in the is_map() test.
        return value.is_map() ? value : Value::map({});
    }();
    const Value& snapshot = orsendi["snapshot"];
    const Value* matches = snapshot["player"].find("matches");
    if (snapshot.is_map() && matches != nullptr && matches->is_sequence() &&
        universe_number(snapshot.find("universe_id")) == universe) {
        Value::Items kept;
        for (const Value& match : matches->items()) {
            // No encoding is named here, so these masks are read in the default of
            // patch_invalidates, whereas the stored records above are read as hex.
            if (!contract::patch_invalidates(match["played_at"], match["player_deck_mask"],
                                             match["opponent_observed_mask"], timeline)) {
                kept.push_back(match);
            }
        }
        // Unlike the circle rows, this value is written back even if no match was dropped. The
        // other fields of the snapshot are carried over from the copy.
        MutableValue edited = thaw(orsendi);
        edited["snapshot"]["player"]["matches"] = MutableValue(Value::list(std::move(kept)));
        cache(ORSENDI_FEALT, freeze(std::move(edited)));
    }

    // 8.
    return static_cast<std::int64_t>(invalid.size());
}

// The common end of the bulk edits: the records are normalized again, replace their stored bodies
// in one transaction and go out in a single report. An empty list costs neither a transaction nor
// a report.
void LocalStore::save_batch(const std::vector<Value>& records) {
    const std::vector<Value> normalized = normalize_all(records);
    if (normalized.empty()) return;
    persistence_->transaction([&](Connection& c) { history_.put_many(normalized, PutMode::replace, &c); });
    report(HistoryChange{.records = normalized});
}

// Brings the deck and opponent names of records classified by the server up to the current labels.
// Names for a class win over the global ones, and an id without a label keeps its present name.
// Only records with a differing name are rewritten, and their number is the result.
std::int64_t LocalStore::apply_archetype_labels(const Value& labels, const Value& labels_by_class) {
    // 1–3.
    const std::map<std::int64_t, std::string> global = clean_labels(labels);
    std::map<std::string, std::map<std::int64_t, std::string>> by_class;
    if (labels_by_class.is_map()) {
        for (const auto& [name, value] : labels_by_class.as_map()) {
            const std::string key = store_class_key(Value(name));
            if (key.empty() || !value.is_map()) continue;
            std::map<std::int64_t, std::string> cleaned = clean_labels(value);
            // A class whose labels were all dropped by the cleaning gets no entry, so the test for
            // "nothing to apply" below sees only usable names.
            if (!cleaned.empty()) by_class[key] = std::move(cleaned);
        }
    }
    if (global.empty() && by_class.empty()) return 0;

    const auto name_of = [&](const Value& class_value, const Value& id_value) -> std::optional<std::string> {
        const std::optional<std::int64_t> id = archetype_id(id_value);
        if (!id) return std::nullopt;
        // If MAGE maps 7 to "Tempo" and the global labels map 7 to "Other" and 9 to "Big", a mage
        // with id 7 becomes "Tempo". With id 9 the class lookup fails and the global "Big" is
        // used.
        if (const auto found = by_class.find(store_class_key(class_value)); found != by_class.end()) {
            if (const auto name = found->second.find(*id); name != found->second.end()) return name->second;
        }
        if (const auto name = global.find(*id); name != global.end()) return name->second;
        return std::nullopt;
    };

    // 4–5.
    std::vector<Value> changed;
    for (const Value& record : records(true)) {
        // Records the server has not classified are passed over here. apply_registry_display
        // handles only such records, so the two methods do not overwrite each other's names.
        if (is_empty_value(record.find("server_classified"))) continue;
        const std::optional<std::string> own = name_of(record["own_class"], record["own_archetype_id"]);
        const std::optional<std::string> opponent = name_of(record["opponent_class"], record["opponent_archetype_id"]);
        const bool own_differs = own && !(record["deck"] == Value(*own));
        const bool opponent_differs = opponent && !(record["opponent"] == Value(*opponent));
        if (!own_differs && !opponent_differs) continue;
        MutableValue edited = thaw(record);
        if (own_differs) edited["deck"] = MutableValue(*own);
        if (opponent_differs) edited["opponent"] = MutableValue(*opponent);
        changed.push_back(freeze(std::move(edited)));
    }

    // 6.
    save_batch(changed);
    return static_cast<std::int64_t>(changed.size());
}

// Opened on first need and then kept for the life of the store, since only records with an unknown
// class require it. Callers must expect null.
const cards::Catalog* LocalStore::catalog() {
    if (!catalog_) {
        try {
            catalog_ = std::make_unique<cards::Catalog>(options_.catalog_path);
        } catch (const Error&) {
            // Tried again at the next call; until then the class stays unknown.
            return nullptr;
        }
    }
    return catalog_.get();
}

// Refreshes the locally computed classification of live captures that the server has not
// classified, either for the given ids or for the whole history. A stamp over the model and the
// record's inputs decides whether the stored result can be reused. What changed is saved as one
// batch, and the result is its size.
std::int64_t LocalStore::apply_registry_display(const Value& registry,
                                                const std::optional<std::vector<std::string>>& ids) {
    // 1.
    const Value* model = registry.find("classifier_display");
    if (model == nullptr || model->is_null()) return 0;

    // 2.
    std::vector<Value::Entry> fields;
    // The fields are hashed as canonical JSON, so equal content gives an equal fingerprint. It
    // enters each record's stamp below, which means that a change in one of the six fields makes
    // the stored classifications out of date.
    for (const std::string_view field : FINGERPRINT_FIELDS) fields.emplace_back(std::string(field), registry[field]);
    const std::string fingerprint = sha256_hex(std::string(DISPLAY_FINGERPRINT_PREFIX) +
                                               write_json(Value::map(std::move(fields)), JsonFormat::canonical()));

    // 3.
    const std::vector<Value> candidates = ids ? history_.by_ids(*ids) : records(true);

    const Value& classifier_version = (*model)["classifier_version"];
    std::unique_ptr<cards::ClassifierModelIndex> index;
    bool model_refused = false;
    const cards::ClassificationLabelProjector projector(registry);
    // The model, built on first need; null when it cannot be built. Its
    // error is reported once, and every record that needs it is skipped.
    const auto model_index = [&]() -> const cards::ClassifierModelIndex* {
        if (!index && !model_refused) {
            try {
                // The model's own mask width comes first, then the registry's. If neither reads as
                // an integer, 0 is passed on.
                std::optional<std::int64_t> width = read_int((*model)["mask_bits"]);
                if (!width) width = read_int(registry["mask_bits"]);
                index = std::make_unique<cards::ClassifierModelIndex>(*model, width.value_or(0));
            } catch (const Error&) {
                model_refused = true;
                runtime::report_uncaught(DISPLAY_MODEL_REPORT, std::current_exception());
            }
        }
        return index.get();
    };

    std::vector<Value> changed;
    for (const Value& stored : candidates) {
        // 4.
        if (!(stored["source"] == Value(LIVE_CAPTURE_SOURCE)) || !is_empty_value(stored.find("server_classified"))) {
            continue;
        }
        // 5.
        Value record = stored;
        bool recovered = false;
        const Value& own_class = stored["own_class"];
        if (is_empty_value(own_class) || own_class == Value(UNKNOWN_CLASS)) {
            if (const cards::Catalog* cards = catalog()) {
                const std::string recovered_class = recover_record_class(stored, registry, *cards);
                // A class that stays unknown leaves the record as it is, so a later call can try
                // again.
                if (recovered_class != UNKNOWN_CLASS) {
                    MutableValue edited = thaw(stored);
                    edited["own_class"] = MutableValue(recovered_class);
                    record = freeze(std::move(edited));
                    recovered = true;
                }
            }
        }
        // 6.
        const std::string stamp = sha256_hex(write_json(
            Value::list({Value(fingerprint), record["own_mask"], record["opponent_mask"], record["mask_bits"],
                         record["server_display"], record["own_class"], record["opponent_class"]}),
            JsonFormat::canonical()));
        // 7.
        Value classification;
        const Value& local = record["local_classification"];
        // Equal stamps mean that the model fields, both masks, their width, the server display and
        // both classes are the ones the stored result came from, so it is reused without building
        // the model. A class recovered just now was not part of that result, so the record is
        // classified anew.
        if (!recovered && local.is_map() && local["cache_stamp"] == Value(stamp)) {
            classification = Value::map({{"own", local["own"]}, {"opponent", local["opponent"]}});
        } else {
            const cards::ClassifierModelIndex* compiled = model_index();
            // The record stays as stored, and a class recovered above is dropped with it, because
            // only what reaches the end of the loop is saved.
            if (compiled == nullptr) continue;
            try {
                classification = cards::display_classification(record, registry, compiled, &projector);
            } catch (const ValueError&) {
                // A record whose data the classifier refuses is passed over, so it does not stop
                // the refresh of the others.
                continue;
            } catch (const TypeError&) {
                continue;
            }
        }
        // 8–9.
        const Value delta = projector.local_delta(record, classification, classifier_version, stamp);
        // An empty delta means there is no field to change. A recovered class is not part of the
        // delta and has to be saved even then.
        if (delta.size() == 0 && !recovered) continue;
        MutableValue edited = thaw(record);
        for (const auto& [field, value] : delta.as_map()) edited[field] = MutableValue(value);
        changed.push_back(freeze(std::move(edited)));
    }

    // 10.
    save_batch(changed);
    return static_cast<std::int64_t>(changed.size());
}

std::int64_t LocalStore::clear_local_history() {
    const std::int64_t count = persistence_->transaction([&](Connection& c) {
        // Counted before the delete in the same transaction, so the result is exactly the number
        // of records removed.
        const std::int64_t stored = count_rows(c, "SELECT COUNT(*) FROM records");
        delete_local_tables(c);
        Statement keys = c.prepare("DELETE FROM cache WHERE key IN (?, ?, ?, ?)");
        // SQLite numbers parameters from 1, so entry 0 goes to the first placeholder. The
        // statement has four of them; if the key array changes its length, the statement must
        // change with it.
        for (std::size_t i = 0; i < LOCAL_HISTORY_CACHE_KEYS.size(); ++i) {
            keys.bind(static_cast<int>(i) + 1, LOCAL_HISTORY_CACHE_KEYS[i]);
        }
        keys.run();
        return stored;
    });
    // Emptied only after the commit, so a failed transaction leaves the queue matching the outbox
    // that is still there.
    queue_.clear();
    report(HistoryChange{.clear = true});
    return count;
}

// Backs up the database, counts what is there and empties it, all under one write transaction. If
// the copy fails, its exception leaves the transaction before a row has been deleted. The returned
// counts describe the state before the reset.
Value LocalStore::reset_for_new_universe(const std::filesystem::path& backup) {
    Value counts = persistence_->transaction([&](Connection& c) {
        // The writer lock is held from BEGIN IMMEDIATE on: the copy reads
        // through its own connection and sees exactly what is removed below.
        backup_database(*persistence_, backup);
        Value result = Value::map({
            {"records", count_rows(c, "SELECT COUNT(*) FROM records")},
            {"outbox", count_rows(c, "SELECT COUNT(*) FROM mask_outbox")},
            {"imports", count_rows(c, "SELECT COUNT(*) FROM imports")},
            {"history_audit", count_rows(c, "SELECT COUNT(*) FROM history_audit")},
        });
        delete_local_tables(c);
        // The reverse of clear_local_history, which names the keys to drop: here the four listed
        // keys survive, and the rest of the cache goes.
        Statement keys = c.prepare("DELETE FROM cache WHERE key NOT IN (?, ?, ?, ?)");
        for (std::size_t i = 0; i < UNIVERSE_RESET_KEPT_KEYS.size(); ++i) {
            keys.bind(static_cast<int>(i) + 1, UNIVERSE_RESET_KEPT_KEYS[i]);
        }
        keys.run();
        return result;
    });
    queue_.clear();
    report(HistoryChange{.clear = true});
    return counts;
}

// --- record reads ----------------------------------------------------------

std::vector<Value> LocalStore::records(bool include_deleted) const {
    // An installed reader answers in place of the database. read_persisted_records goes to the
    // stored rows regardless of it.
    if (memory_reader_) return memory_reader_(include_deleted);
    return history_.all(include_deleted);
}

std::vector<Value> LocalStore::read_persisted_records(bool include_deleted) const {
    return history_.all(include_deleted);
}

void LocalStore::read_persisted_records(StoredRecordSink& sink) const { history_.read_each(sink); }

std::vector<Value> LocalStore::records_by_ids(std::span<const std::string> ids) const { return history_.by_ids(ids); }

std::set<std::string> LocalStore::excluded_record_ids() const { return exclusions_.read(); }

std::vector<Value> LocalStore::history_audit(std::optional<bool> valid) const { return import_audits_.read(valid); }

// Deleted records are not eligible for the upload.
std::int64_t LocalStore::eligible_history_count() const { return history_.count(true, true); }

std::int64_t LocalStore::imported_history_count() const { return history_.count(false, true); }

EligibleRecordCursor LocalStore::iter_eligible_history(std::int64_t chunk) const {
    return history_.iter_eligible(chunk);
}

CsvExportReport LocalStore::export_csv(const std::filesystem::path& path) const {
    // Records marked as deleted are left out of the export.
    const std::vector<Value> committed = records(false);
    return CsvHistoryWriter::write(committed, path);
}

// --- live upload queue -----------------------------------------------------

std::vector<Value> LocalStore::pending_masks(std::int64_t limit, const std::optional<std::set<std::string>>& ids) const {
    return queue_.pending(limit, ids);
}

void LocalStore::discard_pending_mask(std::string_view id) { queue_.discard(id); }

void LocalStore::acknowledge_mask(std::string_view id) {
    const std::vector<std::string> ids{std::string(id)};
    (void)acknowledge_masks(ids);
}

std::int64_t LocalStore::acknowledge_masks(std::span<const std::string> ids) {
    // The queue in memory is updated first, then the file. The outbox rows are not removed but get
    // their acknowledged flag set, and the result is what the update returns for them.
    queue_.acknowledge(ids);
    if (ids.empty()) return 0;
    return persistence_->transaction([&](Connection& c) {
        return run_with_id_chunks(c, "UPDATE mask_outbox SET acknowledged = 1 WHERE id IN ", ids);
    });
}

// --- cache -----------------------------------------------------------------

Value LocalStore::cache(std::string_view key) const {
    // Keys known to the snapshot repository are read through it, and others straight from the
    // cache table. An absent key gives an empty list either way, so callers test for a map or look
    // at the size instead of testing for null.
    if (const std::optional<SnapshotKey> snapshot_key = SnapshotRepository::key(key)) {
        std::optional<StoredSnapshot> stored = snapshots_.read(*snapshot_key);
        return stored ? stored->payload : Value::list({});
    }
    const std::vector<std::string> keys{std::string(key)};
    const std::map<std::string, std::string> bodies =
        persistence_->read([&](Connection& c) { return read_cache_bodies(c, keys); });
    const auto found = bodies.find(keys.front());
    return found == bodies.end() ? Value::list({}) : decode_cache_body(key, found->second);
}

Value LocalStore::cache_member(std::string_view key, std::string_view member) const {
    const auto whole = [&] {
        const Value value = cache(key);
        const Value* found = value.is_map() ? value.find(member) : nullptr;
        return found != nullptr ? *found : Value();
    };
    std::optional<Value> found;
    try {
        // Asks the database for one member, so a large body need not be decoded here. An absent
        // key or member gives null, in contrast to the empty list of cache().
        found = persistence_->read([&](Connection& c) { return read_cache_member(c, key, member); });
    } catch (const DatabaseError&) {
        // A body the database cannot read: the decoder names the damage.
        return whole();
    }
    return found ? *found : Value();
}

Value LocalStore::cache(std::string_view key, const Value& value) {
    if (value.is_null()) throw ValueError(std::string(CACHE_WITHOUT_VALUE));
    if (const std::optional<SnapshotKey> snapshot_key = SnapshotRepository::key(key)) {
        // The body is made before the transaction starts, here and in the plain case below, so a
        // value that cannot be encoded fails before the write begins.
        const SnapshotWrite write = SnapshotRepository::prepare({*snapshot_key, value});
        persistence_->transaction([&](Connection& c) { snapshots_.put_prepared(write, &c); });
        return value;
    }
    const std::string body = compact_body(value);
    persistence_->transaction([&](Connection& c) { put_cache_body(c, key, body); });
    return value;
}

std::map<std::string, Value> LocalStore::cache_values(std::span<const std::string> keys) const {
    std::map<std::string, Value> out;
    if (keys.empty()) return out;
    std::vector<SnapshotKey> snapshot_keys;
    for (const std::string& key : keys) {
        if (std::optional<SnapshotKey> snapshot_key = SnapshotRepository::key(key)) {
            snapshot_keys.push_back(std::move(*snapshot_key));
        }
    }
    // One batch read serves the request if each key is a snapshot key. A single other key sends
    // the whole set through the cache table, which holds snapshot bodies too, as cache_many shows.
    // Absent keys are missing from the result and do not appear as empty lists.
    if (snapshot_keys.size() == keys.size()) {
        for (auto& [name, snapshot] : snapshots_.read_many(snapshot_keys)) out.emplace(name, snapshot.payload);
        return out;
    }
    const std::map<std::string, std::string> bodies =
        persistence_->read([&](Connection& c) { return read_cache_bodies(c, keys); });
    for (const auto& [key, body] : bodies) out.emplace(key, decode_cache_body(key, body));
    return out;
}

Value LocalStore::cache_many(const Value& values) {
    if (!values.is_map()) throw TypeError("Expected a map of cache values");
    std::vector<std::pair<std::string, std::string>> bodies;
    // The whole map is checked and encoded before the transaction opens: a null in the last entry
    // refuses the call with nothing written, and the bodies that pass are stored together.
    for (const auto& [key, value] : values.as_map()) {
        if (value.is_null()) throw ValueError(std::string(CACHE_WITHOUT_VALUE));
        if (const std::optional<SnapshotKey> snapshot_key = SnapshotRepository::key(key)) {
            bodies.emplace_back(key, SnapshotRepository::prepare({*snapshot_key, value}).body);
        } else {
            bodies.emplace_back(key, compact_body(value));
        }
    }
    if (bodies.empty()) return values;
    persistence_->transaction([&](Connection& c) {
        for (const auto& [key, body] : bodies) put_cache_body(c, key, body);
    });
    return values;
}

// --- tracker imports ---------------------------------------------------------

Value LocalStore::read_import_checkpoint(std::string_view key) const {
    std::optional<MigrationCheckpoint> checkpoint = import_checkpoints_.read(key);
    // An unknown key gives an empty list, which an is_map() test tells apart from a checkpoint
    // stored as a map.
    return checkpoint ? checkpoint->payload : Value::list({});
}

MigrationImportCounts LocalStore::apply_history_import_batches(const ImportBatchSource& batches,
                                                               const MigrationCheckpointSource& checkpoint) {
    // The writer lives for this one call. Batches and checkpoint are handed over as functions and
    // not evaluated here, so the writer decides when records are judged and when the checkpoint is
    // made.
    return MigrationImportWriter(*this).commit(batches, checkpoint);
}

}  // namespace lorvane::store
