// upload history ACCOUNT-DIR --server ORIGIN --ca PEM --registry FILE --account ID
//   runs the one-time history upload of ACCOUNT-DIR/matches.sqlite3 against
//   the account server at ORIGIN, trusting only the CA file, with the card
//   registry read from FILE instead of the public fetch; plans live under
//   ACCOUNT-DIR. Prints {"progress":TEXT} per progress text and
//   {"report":REPORT} at the end, one compact JSON line each, flushed.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "account/server/api.h"
#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/json.h"
#include "net/https.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
namespace store = lorvane::store;

int upload_usage() {
    std::cerr << "usage: upload history ACCOUNT-DIR --server ORIGIN --ca PEM --registry FILE --account ID\n";
    return 2;
}

Value upload_read_json_file(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::FileError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

void print_line(const Value& line) {
    std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact()) << '\n' << std::flush;
}

int run_history(const lorvane::tool::Args& args) {
    if (args.size() < 2) return upload_usage();
    const std::filesystem::path account_dir = args[1];
    std::string server;
    std::string ca;
    std::string registry_file;
    std::string account_id;
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--server") server = args[i + 1];
        else if (args[i] == "--ca") ca = args[i + 1];
        else if (args[i] == "--registry") registry_file = args[i + 1];
        else if (args[i] == "--account") account_id = args[i + 1];
        else return upload_usage();
    }
    if (server.empty() || ca.empty() || registry_file.empty()) return upload_usage();
    try {
        const auto context = lorvane::net::TlsContext::from_bundle_file(ca);
        lorvane::account::ApiOptions options;
        options.transport = std::make_shared<const lorvane::net::HttpsTransport>(
            lorvane::net::curl_opener(), [context] { return context; });
        const auto api = lorvane::account::Api::create(server, "tool-token", options);
        const auto data = std::make_shared<store::PersistentDataManager>(account_dir / "matches.sqlite3");
        const Value registry = upload_read_json_file(registry_file);
        const auto coordinator = store::create_history_upload_coordinator(api, data, account_dir);
        coordinator->steps().load_registry = [registry] { return registry; };
        const Value report = coordinator->run(account_id, [](const std::string& text) {
            print_line(Value::map({{"progress", text}}));
        });
        print_line(Value::map({{"report", report}}));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n' << std::flush;
        return 1;
    }
}

int upload_command(const lorvane::tool::Args& args) {
    if (args.empty()) return upload_usage();
    if (args[0] == "history") return run_history(args);
    return upload_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("upload", upload_command);
