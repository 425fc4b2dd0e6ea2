// lorvane-devserver: the development stand-in of the servers and its helpers
// for scripts/run.

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "account/session/connection_settings.h"
#include "base/atomic_file.h"
#include "devserver/dev_server.h"
#include "devserver/game_writer.h"
#include "devserver/sample_kit.h"
#include "features/onboarding/onboarding_flow.h"
#include "engine/settings/client_settings.h"
#include "net/https.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"

namespace {

using namespace lorvane;

// The option names stand again in the lists that main passes to read_options, and a name missing
// there is refused, so the two change together.
constexpr const char* DEVSERVER_USAGE =
    "usage: lorvane-devserver serve --state DIR [--port P] [--ready-file F]\n"
    "       lorvane-devserver prepare-profile --root ROOT --origin O --game-folder G\n"
    "       lorvane-devserver game --folder G --root ROOT [--scenario F] [--ready-file F] [--pace N] [--wait S]\n"
    "                              [--gap S]\n"
    "       lorvane-devserver open URL\n"
    "       lorvane-devserver grab-screen --out FILE.png\n";

// Status 2 tells a wrong call apart from status 1, which the commands and main return when the
// work itself fails.
int usage_error() {
    std::cerr << DEVSERVER_USAGE;
    return 2;
}

// "--name value" pairs; false when an argument is not one of `known` or lacks its value.
bool read_options(const std::vector<std::string>& args, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& out) {
    // Names sit at even positions, each with its value right behind it. The value is taken as it
    // is, even if it looks like an option, and when a name is repeated the last value wins.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || std::find(known.begin(), known.end(), args[i]) == known.end()) return false;
        out[args[i]] = args[i + 1];
    }
    return true;
}

volatile std::sig_atomic_t devserver_stop_signal = 0;

int serve(const std::map<std::string, std::string>& options) {
    if (!options.contains("--state")) return usage_error();
    // Text that is no number makes stoi throw, which main turns into a message and status 1.
    const int port = options.contains("--port") ? std::stoi(options.at("--port")) : 0;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before the server's thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    devserver::DevServer server(options.at("--state"), port);
    std::cout << "Lorvane development server at " << server.origin() << std::endl;
    // Written only once the server object exists, so a caller that waits for the file can read the
    // server's origin from it.
    if (options.contains("--ready-file")) write_file_atomically(options.at("--ready-file"), server.origin() + "\n");
    int received = 0;
    // The main thread sleeps here until SIGTERM or SIGINT arrives; both end the server through the
    // same orderly stop.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}

// Fills a profile so that the application starts with its connection, the game folder and the
// onboarding already settled. All three options are required.
int prepare_profile(const std::map<std::string, std::string>& options) {
    if (!options.contains("--root") || !options.contains("--origin") || !options.contains("--game-folder")) {
        return usage_error();
    }
    const std::filesystem::path root = options.at("--root");
    const std::string origin = options.at("--origin");
    (void)account::ConnectionSettingsRepository(root).save({origin, origin});
    // The database belongs to the pair of origin and development user, so the origin given here
    // has to be the one the application will connect to.
    const auto database = runtime::resolve_profile_paths(root).account(origin, Value(devserver::DEV_USER_ID)).database();
    // The folder has to exist before the manager opens the database in it.
    std::filesystem::create_directories(database.parent_path());
    store::PersistentDataManager manager(database);
    const auto cache = engine::settings_cache(manager);
    (void)engine::ClientSettingsRepository(*cache).save_capture(Value(options.at("--game-folder")), Value(""));
    // The development account has been welcomed to the sample universe
    // already: the window opens on its pages after the sign-in.
    if (!onboarding::onboarding_completed(manager, devserver::SAMPLE_UNIVERSE_UID)) {
        // Seconds since the epoch with their fraction. An onboarding that is already completed
        // keeps its first time when the command runs again.
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        onboarding::mark_onboarding_completed(manager, devserver::SAMPLE_UNIVERSE_UID, now);
    }
    return 0;
}

// A whole number of at least `least`, or nothing.
std::optional<int> devserver_count(const std::string& text, int least) {
    // Nine digits at most, so the largest value, 999,999,999, fits an int and stoi cannot
    // overflow. Signs and spaces are refused as non-digits; "0" passes with a least of 0 but gives
    // nothing with a least of 1.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int value = std::stoi(text);
    return value >= least ? std::optional<int>(value) : std::nullopt;
}

int replay_game(const std::map<std::string, std::string>& options) {
    if (!options.contains("--folder") || !options.contains("--root")) return usage_error();
    // A missing option gives the default, while a malformed one gives nothing, so the check below
    // can tell the two apart.
    const auto seconds = [&options](const char* name, std::chrono::seconds fallback) {
        return options.contains(name) ? devserver_count(options.at(name), 0)
                                      : std::optional<int>(static_cast<int>(fallback.count()));
    };
    const auto pace = options.contains("--pace") ? devserver_count(options.at("--pace"), 1)
                                                 : std::optional<int>(devserver::DEFAULT_GAME_PACE);
    const auto wait = seconds("--wait", devserver::DEFAULT_GAME_WAIT);
    const auto gap = seconds("--gap", devserver::DEFAULT_GAME_GAP);
    // Checked before lay_game, which removes the folders of earlier runs; a wrong call therefore
    // leaves them alone.
    if (!pace || !wait || !gap) return usage_error();
    devserver::GameWriteOptions write;
    write.wait = std::chrono::seconds(*wait);
    write.gap = std::chrono::seconds(*gap);
    // Without the option the path stays empty, and then no scenario is written at all.
    if (options.contains("--scenario")) write.scenario = options.at("--scenario");
    write.moved = [](std::size_t game, bool running) {
        // The index counts from zero, the message from one.
        std::cout << "Game " << game + 1 << (running ? " started" : " ended") << std::endl;
    };
    const std::filesystem::path folder = devserver::lay_game(options.at("--folder"), write.scenario);
    // The game client is running from here on: the caller may start Lorvane.
    if (options.contains("--ready-file")) write_file_atomically(options.at("--ready-file"), folder.string() + "\n");
    // Must come after the ready file: this call waits for the application's lock, and a caller
    // that starts the application only once the file is there would otherwise wait until the time
    // runs out.
    if (!devserver::write_game(folder, *pace, devserver::capture_lock_holder(options.at("--root")), write)) {
        std::cerr << "Lorvane did not start match detection within " << *wait << " s" << std::endl;
        return 1;
    }
    std::cout << "Session written into " << folder.string() << std::endl;
    return 0;
}

int open_url(const std::string& url) {
    const char* origin = std::getenv("LORVANE_DEVSERVER_ORIGIN");
    const char* ca_file = std::getenv("LORVANE_DEV_CA_FILE");
    if (origin != nullptr && *origin != '\0' && url.rfind(std::string(origin) + "/", 0) == 0 &&
        url.rfind("https://", 0) == 0 && ca_file != nullptr && *ca_file != '\0') {
        const auto context = net::TlsContext::from_bundle_file(ca_file);
        const net::HttpsTransport transport(net::curl_opener(), [context] { return context; });
        (void)transport.open(net::Request{.url = url}, {.max_body = 1 << 20});
        // The answer's content is not looked at; an exception on the way still reaches main and
        // gives status 1.
        return 0;
    }
    // Any other address goes to the desktop's opener on PATH, passing over
    // the stand-in's own script.
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    std::size_t at = 0;
    while (at < folders.size()) {
        std::size_t colon = folders.find(':', at);
        // The last entry has no colon behind it and runs to the end of the text.
        if (colon == std::string::npos) colon = folders.size();
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(at, colon - at)) / "xdg-open";
        at = colon + 1;
        // An empty entry in PATH, which a shell reads as the current folder, has no parent path
        // here and is skipped.
        if (candidate.parent_path().empty() || ::access(candidate.c_str(), X_OK) != 0) continue;
        std::ifstream script(candidate, std::ios::binary);
        std::string head(4096, '\0');
        script.read(head.data(), static_cast<std::streamsize>(head.size()));
        // Cut to what was read, since a script is often shorter than the buffer.
        head.resize(static_cast<std::size_t>(script.gcount()));
        // A script that names this program would call this command again with the same address,
        // round and round, so the search goes on to the next folder.
        if (head.find("lorvane-devserver") != std::string::npos) continue;
        ::execl(candidate.c_str(), "xdg-open", url.c_str(), static_cast<char*>(nullptr));
        // A successful execl replaces the process and never returns, so this line is reached only
        // when it failed. Later folders are not tried then.
        std::cerr << "Cannot run " << candidate << "\n";
        return 1;
    }
    // No opener was found; printing the address counts as success.
    std::cout << "No browser here; open this address yourself: " << url << std::endl;
    return 0;
}

int grab_screen(const std::map<std::string, std::string>& options, int argc, char** argv) {
    if (!options.contains("--out")) return usage_error();
    // Qt needs the application object before a screen can be asked for, and it keeps a reference
    // to argc, which lives as long as this function.
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen. The null test comes first, as there may be no screen
    // at all, and a failed save gives the same message.
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromStdString(options.at("--out")), "PNG")) {
        std::cerr << "Cannot grab the screen into " << options.at("--out") << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage_error();
    const std::string command = argv[1];
    // The test of argc above guarantees that this range does not start past its end; with a
    // command alone it is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    std::map<std::string, std::string> options;
    // Errors thrown by the commands end here as one line of text and status 1.
    try {
        if (command == "serve") {
            return read_options(args, {"--state", "--port", "--ready-file"}, options) ? serve(options) : usage_error();
        }
        if (command == "prepare-profile") {
            return read_options(args, {"--root", "--origin", "--game-folder"}, options) ? prepare_profile(options)
                                                                                        : usage_error();
        }
        if (command == "game") {
            return read_options(args, {"--folder", "--root", "--scenario", "--ready-file", "--pace", "--wait", "--gap"},
                                options)
                       ? replay_game(options)
                       : usage_error();
        }
        // The only command with a bare argument instead of name and value pairs, so it checks the
        // count itself.
        if (command == "open") return args.size() == 1 ? open_url(args[0]) : usage_error();
        if (command == "grab-screen") {
            return read_options(args, {"--out"}, options) ? grab_screen(options, argc, argv) : usage_error();
        }
    } catch (const std::exception& e) {
        std::cerr << "lorvane-devserver: " << e.what() << "\n";
        return 1;
    }
    // Reached only by a command that none of the tests above knows.
    return usage_error();
}
