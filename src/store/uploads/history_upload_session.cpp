/*
 * Turns the steps of a history import into account server calls. The session client opens and
 * closes an import, and the uploader sends the parts between. The direct flag chooses the route:
 * off, a part travels inside one request; on, it is compressed, uploaded to object storage and
 * confirmed. Neither class keeps progress or retries, so a failing call leaves by its exception.
 */
#include "store/uploads/history_upload_session.h"

#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "net/gzip.h"

namespace lorvane::store {
namespace {

// An answer that is no map, or whose count does not read as an integer, counts as 0 rejected.
std::int64_t rejected(const Value& answer) {
    return answer.is_map() ? read_int(answer["rejected"]).value_or(0) : 0;
}

}  // namespace

std::string history_part_gzip(std::string_view raw) { return net::gzip_member(raw, 6); }

HistoryUploadSessionClient::HistoryUploadSessionClient(account::AccountCall call) : call_(std::move(call)) {}

Value HistoryUploadSessionClient::start() const {
    return call_("POST", HISTORY_START_PATH, Value::map({}));
}

Value HistoryUploadSessionClient::finish(std::string_view import_id, std::int64_t total_batches, bool direct) const {
    return call_("POST", direct ? HISTORY_R2_FINISH_PATH : HISTORY_FINISH_PATH,
                 Value::map({{"import_id", std::string(import_id)}, {"total_batches", total_batches}}));
}

HistoryPartUploader::HistoryPartUploader(account::AccountCall call, net::SignedObjectTransfer transfer)
    : call_(std::move(call)), transfer_(std::move(transfer)) {}

std::int64_t HistoryPartUploader::submit(std::string_view import_id, std::int64_t index,
                                         const std::vector<Value>& part, bool direct) const {
    if (!direct) {
        return rejected(call_("POST", HISTORY_BATCH_PATH,
                              Value::map({{"import_id", std::string(import_id)},
                                          {"batch_index", index},
                                          {"matches", Value::list(part)}})));
    }
    // The object is the bare list of matches; the import id and part index go with the ticket and
    // confirm requests instead.
    const std::string raw = write_json(Value::list(part), JsonFormat::compact());
    const std::string data = history_part_gzip(raw);
    // The base descriptor is made from the compressed bytes, the same ones that are uploaded
    // below. raw_bytes adds the length before compression.
    MutableValue descriptor = thaw(net::SignedObjectTransfer::descriptor(data));
    descriptor["raw_bytes"] = MutableValue(static_cast<std::int64_t>(raw.size()));
    descriptor["match_count"] = MutableValue(static_cast<std::int64_t>(part.size()));
    const Value ticket = call_("POST", HISTORY_R2_TICKET_PATH,
                               Value::map({{"import_id", std::string(import_id)},
                                           {"part_index", index},
                                           {"descriptor", freeze(std::move(descriptor))}}));
    // The order is fixed: the upload needs the ticket, and the confirm is sent only once the
    // upload has returned without throwing. The rejected count comes from the confirm answer.
    transfer_.upload(ticket, data);
    return rejected(call_("POST", HISTORY_R2_CONFIRM_PATH,
                          Value::map({{"import_id", std::string(import_id)}, {"part_index", index}})));
}

}  // namespace lorvane::store
