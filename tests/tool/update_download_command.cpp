// update download --release FILE --folder DIR [--ca PEM] [--progress yes]:
// downloads the installer of the release (a JSON mapping) into the folder over
// a transport that trusts the CA file (the shipped bundle without it) and
// prints the target path; with --progress first a line "progress N" for every
// new percentage.
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "base/json.h"
#include "features/update/installer_download.h"
#include "net/https.h"
#include "tool/update_commands.h"

namespace lorvane::tool {

namespace {

int download(const Args& args) {
    const auto flags = update_flags(args, {"release", "folder", "ca", "progress"});
    if (!flags || !flags->contains("release") || !flags->contains("folder")) {
        return update_usage("download --release FILE --folder DIR [--ca PEM]");
    }
    std::ifstream in(flags->at("release"), std::ios::binary);
    if (!in) throw Error("Cannot read " + flags->at("release"));
    std::ostringstream text;
    text << in.rdbuf();
    const Value release = parse_json(text.str());
    std::shared_ptr<const net::HttpsTransport> transport;
    if (flags->contains("ca")) {
        const auto context = net::TlsContext::from_bundle_file(flags->at("ca"));
        transport = std::make_shared<const net::HttpsTransport>(net::curl_opener(), [context] { return context; });
    }
    std::function<void(int)> progress;
    if (flags->contains("progress")) {
        progress = [last = -1](int percent) mutable {
            if (percent == last) return;
            last = percent;
            std::cout << "progress " << percent << std::endl;
        };
    }
    const auto target = update::download_installer(release, flags->at("folder"), transport.get(), progress);
    std::cout << target.string() << '\n';
    return 0;
}

}  // namespace

}  // namespace lorvane::tool

LORVANE_UPDATE_SUBCOMMAND("download", lorvane::tool::download);
