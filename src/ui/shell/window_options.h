#pragma once

// What the main window can be given instead of the real services: each
// member left empty means the real one.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/server/api.h"
#include "base/value.h"

class QObject;

namespace lorvane::cards {
struct CardDataOptions;
}

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

class PreparedShell;
class ReplayPageReader;

struct WindowOptions {
    // The public client's transport and clocks.
    account::ApiOptions api;
    // Deletes the saved session token of a server origin.
    std::function<bool(const std::string& origin)> delete_token;
    // Reads the Standard rank off the GUI thread; the process gateway's read
    // when empty.
    std::function<Value()> rank_reader;
    // Epoch seconds; the system clock when empty.
    std::function<double()> wall_clock;
    // Replace the capture toggle and the rank refresh (a run that must start
    // neither the log capture nor the native reader gives operations that do
    // nothing); the window's own when empty.
    std::function<void()> capture_toggle;
    std::function<void()> rank_refresh;
    // The Cards page's card-data hosts, transport and clock; the real ones when null.
    std::shared_ptr<const cards::CardDataOptions> card_data;
    // The shipped pictures; the package assets when empty.
    std::optional<std::filesystem::path> assets_root;
    // Makes the Stream Replays page's reader as the page's child (the
    // program's web-engine reader); an UnavailablePageReader when empty.
    std::function<ReplayPageReader*(QObject* parent)> replay_reader;
    // The account's match store that start-up opened already (the
    // onboarding's), taken when it is the account's file on the window's
    // registry; the window opens the file itself otherwise.
    std::shared_ptr<store::PersistentDataManager> store;
    // The chrome that start-up made while it waited for the account file,
    // taken when it was made for the window's public server and pictures;
    // the window makes its own otherwise.
    std::shared_ptr<PreparedShell> shell;
    // The card registry that start-up wrote to that store just before (the
    // onboarding's), taken in place of reading it back when the store still
    // holds that universe at that version; the store's otherwise.
    Value registry;
    // Pages not in the first picture (Global Stats, Tournament Lab) are made
    // after the window's first paint, or when first shown if that is
    // earlier, instead of in the constructor.
    bool defer_hidden_pages = false;
};

}  // namespace lorvane::ui
