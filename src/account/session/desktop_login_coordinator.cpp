/*
 * restore, start and poll each hand one request to dispatch, and its completion carries on in
 * restored, started or polled. The state kept between steps lives in a shared Core: login_id and
 * poll_secret come from started, so poll does nothing until a start has been answered. A saved
 * session and a completed ticket meet in finish_sign_in, which presents the accepted display. The
 * coordinator class itself just forwards to Core. Completions hold Core weakly, so a request still
 * under way does not keep it alive.
 */
#include "account/session/desktop_login_coordinator.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "account/server/api.h"
#include "account/session/credential_vault.h"
#include "account/session/session_inputs.h"
#include "base/text.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"

namespace lorvane::account {

namespace {

// Where a failure that escapes a completion's handler is reported.
constexpr std::string_view COMPLETION_WHERE = "desktop login completion";

// A poll secret or a saved token held by the coordinator: wiped when it goes.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    // The user-written copy operations suppress the implicit moves, so an rvalue is copied as well
    // and each object wipes its own text. This covers the copies that arise when poll's lambdas
    // capture the secret and are copied in turn.
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText& operator=(const SecretText& other) {
        if (this != &other) {
            // Wiped before the assignment, which may switch to another buffer and leave the old
            // bytes behind. The self check above keeps this from destroying the very text to be
            // copied.
            wipe(text_);
            text_ = other.text_;
        }
        return *this;
    }
    ~SecretText() { wipe(text_); }

    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Must be called inside a catch block; elsewhere std::current_exception() is null.
std::string current_error_text() { return runtime::error_text(std::current_exception()); }

bool contains_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A field of the start answer that must be non-empty text.
std::optional<std::string> text_field(const Value& answer, std::string_view name) {
    const Value* field = answer.find(name);
    if (field == nullptr || !field->is_string() || field->as_string().empty()) return std::nullopt;
    return field->as_string();
}

// The "/api/me" user: a map that holds more than the display name the
// session protocol fills in, so an empty record is no usable user.
bool usable_account_user(const Value* user) {
    if (user == nullptr || !user->is_map()) return false;
    // An empty user {} arrives from the decoder as {"display_name": "Battle.net user"}, so a plain
    // size test would accept it. A record with, say, a battle_tag beside the name passes.
    return std::any_of(user->as_map().begin(), user->as_map().end(),
                       [](const Value::Entry& entry) { return entry.first != "display_name"; });
}

// The server's hint, read as a whole number; 2500 without one.
std::int64_t retry_hint(const Value& answer) {
    const std::optional<std::int64_t> hint = read_int(answer["retry_after_ms"]);
    // A zero hint counts as no hint. Other numbers are clamped: 200 becomes 1000, 4000 stays, and
    // 60000 becomes 10000.
    if (!hint || *hint == 0) return RETRY_HINT_DEFAULT_MS;
    return std::clamp(*hint, RETRY_HINT_MIN_MS, RETRY_HINT_MAX_MS);
}

// Twice the interval, kept between 2500 and 15000 ms.
std::int64_t failure_delay(std::int64_t interval) {
    // The comparison comes before the doubling so that a huge interval cannot overflow. An
    // interval of 1000 doubles to 2000 and is raised to 2500, 4000 gives 8000, and 8000 gives
    // 16000, which is cut to 15000.
    const std::int64_t doubled = interval >= POLL_FAILURE_MAX_MS ? POLL_FAILURE_MAX_MS : 2 * interval;
    return std::clamp(doubled, POLL_FAILURE_MIN_MS, POLL_FAILURE_MAX_MS);
}

void print_line(std::string_view prefix, const std::string& text) {
    std::cout << prefix << text << '\n' << std::flush;
}

LoginDisplay message_display(std::string message, std::optional<bool> enabled = std::nullopt,
                             std::string poll_action = {}) {
    LoginDisplay display;
    display.message = std::move(message);
    display.enabled = enabled;
    display.poll_action = std::move(poll_action);
    return display;
}

}  // namespace

class DesktopLoginCoordinator::Core : public std::enable_shared_from_this<Core> {
public:
    explicit Core(DesktopLoginPorts ports_) : ports(std::move(ports_)) {}

    void restore(const std::string& server);
    void start(const std::string& server);
    void poll(std::int64_t interval);
    // Nothing sets closed back to false, so a further sign-in needs a new coordinator.
    void close() {
        closed = true;
        ++generation;
    }

    DesktopLoginPorts ports;
    std::shared_ptr<Api> api;
    // Carries a filled-in display_name when set by restored, but is the server's own record when
    // set by completed, so readers must allow for a missing name.
    std::optional<Value> user;
    // poll needs this and poll_secret together. forget_ticket drops both, after which further poll
    // ticks return at the guard without a request.
    std::optional<std::string> login_id;
    std::optional<SecretText> poll_secret;
    bool closed = false;
    // Number of the newest request: dispatch and close raise it, and a completion that carries an
    // older number is dropped.
    std::uint64_t generation = 0;

private:
    // Runs on the owner's thread with the request's (value, error text).
    using Handler = std::function<void(Core&, const Value&, const std::string&)>;

    void dispatch(runtime::JobLane::Operation operation, Handler handler);
    void present(const LoginDisplay& display) {
        if (!closed) ports.present(display);
    }
    void forget_ticket() {
        login_id.reset();
        poll_secret.reset();
    }

    void restored(const std::shared_ptr<Api>& client, const Value& answer, const std::string& error);
    void started(const std::shared_ptr<Api>& client, const Value& answer, const std::string& error);
    void polled(std::int64_t interval, const Value& answer, const std::string& error);
    void completed(const Value& answer);
    void finish_sign_in();
};

// weak_from_this needs a Core owned by a shared_ptr, which the coordinator's make_shared provides.
void DesktopLoginCoordinator::Core::dispatch(runtime::JobLane::Operation operation, Handler handler) {
    const std::uint64_t mine = ++generation;
    // Shared rather than captured by value, so that copies of the completion and the check after
    // ports.run see the same flag.
    auto delivered = std::make_shared<bool>(false);
    auto completion = [weak = weak_from_this(), mine, delivered, handler = std::move(handler)](
                          Value value, std::string error) {
        const std::shared_ptr<Core> core = weak.lock();
        if (!core || core->closed || core->generation != mine || *delivered) return;
        *delivered = true;
        // The delivered flag is already set here, so a handler that throws is not run a second
        // time for this request; its exception is reported instead of reaching whoever called the
        // completion.
        try {
            handler(*core, value, error);
        } catch (...) {
            runtime::report_uncaught(COMPLETION_WHERE, std::current_exception());
        }
    };
    // A refused request still has to give the controls back, since restore and start disabled them
    // just before. If the completion already ran inside run, its own display stands and the busy
    // text is not shown over it.
    if (!ports.run(std::move(operation), std::move(completion)) && !*delivered) {
        present(message_display(std::string(LOGIN_BUSY), true));
    }
}

void DesktopLoginCoordinator::Core::restore(const std::string& server) {
    if (closed || ports.busy()) return;
    std::shared_ptr<Api> client;
    try {
        client = ports.api_factory(server);
        // The key is the client's base(), not the server text passed in. completed saves and
        // restored deletes under base() too, so the three agree on one entry.
        const std::optional<std::string> loaded = ports.load_token(client->base());
        const SecretText stored(loaded.value_or(std::string()));
        // Nothing saved is no failure: the view is left untouched, ready for a browser sign-in.
        if (stored.text().empty()) return;
        client->restore_session(stored.text(), ports.save_token);
    } catch (...) {
        // Leaves the controls alone, because they are disabled only further down, once a request
        // is about to be made.
        present(message_display(std::string(SAVED_SESSION_UNAVAILABLE) + current_error_text()));
        return;
    }
    present(message_display(std::string(RESTORING_SESSION), false));
    dispatch([client] { return client->call("GET", ACCOUNT_ME_PATH); },
             [client](Core& core, const Value& answer, const std::string& error) {
                 core.restored(client, answer, error);
             });
}

void DesktopLoginCoordinator::Core::restored(const std::shared_ptr<Api>& client, const Value& answer,
                                             const std::string& error) {
    if (!error.empty()) {
        // Only a refusal deletes the saved token. Another failure, such as a lost connection,
        // keeps it so that a later restore can try again. The text is lowered first, so
        // "Unauthorized" matches as well.
        if (contains_text(ascii_lower(error), "unauthorized")) {
            try {
                (void)ports.delete_token(client->base());
            } catch (...) {
                // A saved session the server refused is gone either way.
            }
            present(message_display(std::string(SAVED_SESSION_EXPIRED), true));
        } else {
            present(message_display(std::string(SESSION_VALIDATION_FAILED) + error, true));
        }
        return;
    }
    const Value* account_user = answer.find("user");
    if (!usable_account_user(account_user)) {
        present(message_display(std::string(INVALID_ACCOUNT_RESPONSE), true));
        return;
    }
    // The client becomes current only after its session has been confirmed; until then api() still
    // returns the earlier one, which is why the code above works on client.
    api = client;
    user = *account_user;
    finish_sign_in();
}

void DesktopLoginCoordinator::Core::start(const std::string& server) {
    if (closed || ports.busy()) return;
    std::shared_ptr<Api> client;
    try {
        // The client is built before the view changes, so a refused server text shows its error
        // while the controls stay as they were.
        client = ports.api_factory(server);
    } catch (...) {
        present(message_display(current_error_text()));
        return;
    }
    present(message_display(std::string(STARTING_LOGIN), false));
    dispatch([client] { return client->call("POST", DESKTOP_START_PATH, RequestData(Value::map({}))); },
             [client](Core& core, const Value& answer, const std::string& error) {
                 core.started(client, answer, error);
             });
}

void DesktopLoginCoordinator::Core::started(const std::shared_ptr<Api>& client, const Value& answer,
                                            const std::string& error) {
    if (!error.empty()) {
        present(message_display(error, true));
        return;
    }
    if (!answer.is_map()) {
        present(message_display(std::string(INVALID_ACCOUNT_RESPONSE), true, "stop"));
        return;
    }
    // A failed request or an answer that is not a map returns above and leaves the previous client
    // in place.
    api = client;
    client->set_save_function(ports.save_token);
    // A missing field is named between single quotes ('login_url').
    const auto missing = [this](std::string_view name) {
        present(message_display("'" + std::string(name) + "'", true));
    };
    std::optional<std::string> ticket = text_field(answer, "ticket_id");
    if (!ticket) return missing("ticket_id");
    login_id = std::move(ticket);
    const std::optional<std::string> secret = text_field(answer, "poll_secret");
    if (!secret) return missing("poll_secret");
    poll_secret = SecretText(*secret);
    const std::optional<std::string> url = text_field(answer, "login_url");
    if (!url) return missing("login_url");
    bool opened = false;
    try {
        // A throw and a false result differ: a throw ends the attempt with its error text, while
        // false still starts polling, because the user can open the address by hand.
        opened = ports.open_login_url(*url);
    } catch (...) {
        present(message_display(current_error_text(), true));
        return;
    }
    LoginDisplay display = message_display(std::string(opened ? FINISH_IN_BROWSER : OPEN_LOGIN_URL), std::nullopt,
                                           "start");
    if (!opened) display.login_url = *url;
    present(display);
}

void DesktopLoginCoordinator::Core::poll(std::int64_t interval) {
    // A tick that finds the lane busy is skipped without a message; the next tick tries again.
    if (closed || !api || !login_id || !poll_secret || ports.busy()) return;
    const std::shared_ptr<Api> client = api;
    // Copies, because the operation runs on the lane's thread and must not read Core's members,
    // which belong to the owner's thread.
    const std::string ticket = *login_id;
    const SecretText secret = *poll_secret;
    // The completion compares client, ticket and secret with Core's present ones. A login_id that
    // has been reset compares unequal to the ticket, so a forgotten ticket is dropped as well.
    dispatch([client, ticket, secret] { return client->poll_desktop_login(ticket, secret.text()); },
             [client, ticket, secret, interval](Core& core, const Value& answer, const std::string& error) {
                 // A new ticket or client since the poll started: not ours any more.
                 if (core.api != client || core.login_id != ticket || !core.poll_secret ||
                     core.poll_secret->text() != secret.text()) {
                     return;
                 }
                 core.polled(interval, answer, error);
             });
}

void DesktopLoginCoordinator::Core::polled(std::int64_t interval, const Value& answer, const std::string& error) {
    if (!error.empty()) {
        // If the view passes each new interval back, failures from 2500 give 5000, 10000 and then
        // 15000. Rate limiting goes straight to 60000, and an ordinary failure after that returns
        // to 15000.
        const std::int64_t delay =
            contains_text(error, POLL_RATE_LIMITED_CODE) ? POLL_RATE_LIMITED_MS : failure_delay(interval);
        const bool terminal = std::any_of(std::begin(TERMINAL_POLL_CODES), std::end(TERMINAL_POLL_CODES),
                                          [&](std::string_view code) { return contains_text(error, code); });
        if (terminal) {
            // The server will not accept this ticket again, so it is dropped along with the
            // timer's stop.
            forget_ticket();
            LoginDisplay display = message_display(error + std::string(START_AGAIN_AFTER_ISSUE), true, "stop");
            display.poll_interval = delay;
            present(display);
        } else {
            // The ticket is kept and no poll action is set, so the timer runs on at the slower
            // delay.
            LoginDisplay display = message_display(std::string(WAITING_AFTER_FAILURE) + error);
            display.poll_interval = delay;
            present(display);
        }
        return;
    }
    if (!answer.is_map()) {
        present(message_display(std::string(INVALID_ACCOUNT_RESPONSE), true, "stop"));
        return;
    }
    const Value& status = answer["status"];
    if (status.is_string()) {
        const std::string& word = status.as_string();
        if (word == "pending" || word == "consuming") {
            LoginDisplay display = message_display(std::string(WAITING_FOR_LOGIN));
            display.poll_interval = retry_hint(answer);
            present(display);
            return;
        }
        if (word == "expired") {
            forget_ticket();
            present(message_display(std::string(LOGIN_EXPIRED), true, "stop"));
            return;
        }
        if (word == "complete") {
            completed(answer);
            return;
        }
    }
    // Also reached when status is missing or not text. Neither an action nor an interval is set,
    // so polling goes on as before.
    present(message_display(std::string(UNEXPECTED_LOGIN_STATUS) + text_form(status)));
}

void DesktopLoginCoordinator::Core::completed(const Value& answer) {
    const Value& token = answer["session_token"];
    const Value& account_user = answer["user"];
    // The token and the user must both be present before any state changes; half an answer signs
    // nobody in.
    if (!token.is_string() || token.as_string().empty() || !account_user.is_map() || account_user.size() == 0) {
        present(message_display(std::string(LOGIN_CONSUMED), true, "stop"));
        return;
    }
    // Stops the timer before the saving starts. It has no message, so the view keeps its text
    // until finish_sign_in.
    LoginDisplay stop;
    stop.poll_action = "stop";
    present(stop);
    api->set_token(token.as_string());
    // The record exactly as the server sent it.
    user = account_user;
    // From here on failures are only printed: the client already has its token, so the sign-in
    // holds for this run even when nothing can be stored.
    const std::string origin = api->base();
    try {
        ports.save_server(origin);
    } catch (...) {
        print_line(SAVE_SERVER_FAILED, current_error_text());
    }
    try {
        (void)ports.save_token(origin, token.as_string());
    } catch (...) {
        // The session works for this run; the next start asks to sign in again.
        print_line(PERSIST_SESSION_FAILED, current_error_text());
    }
    finish_sign_in();
}

void DesktopLoginCoordinator::Core::finish_sign_in() {
    // A record from completed may have no display_name, and then the default name is shown.
    const Value* name = user ? user->find("display_name") : nullptr;
    LoginDisplay display = message_display(
        std::string(SIGNED_IN_AS) + (is_empty_value(name) ? std::string(DEFAULT_DISPLAY_NAME) : text_form(*name)));
    display.accepted = true;
    present(display);
}

DesktopLoginCoordinator::DesktopLoginCoordinator(DesktopLoginPorts ports)
    : core_(std::make_shared<Core>(std::move(ports))) {}

// A completion locks Core while its handler runs, so Core can outlive the coordinator for that
// moment; closing it silences what the handler still presents.
DesktopLoginCoordinator::~DesktopLoginCoordinator() { core_->close(); }

void DesktopLoginCoordinator::restore(const std::string& server) { core_->restore(server); }

void DesktopLoginCoordinator::start(const std::string& server) { core_->start(server); }

void DesktopLoginCoordinator::poll(std::int64_t interval_ms) { core_->poll(interval_ms); }

void DesktopLoginCoordinator::close() { core_->close(); }

std::shared_ptr<Api> DesktopLoginCoordinator::api() const { return core_->api; }

std::optional<Value> DesktopLoginCoordinator::user() const { return core_->user; }

std::optional<std::string> DesktopLoginCoordinator::login_id() const { return core_->login_id; }

std::optional<std::string> DesktopLoginCoordinator::poll_secret() const {
    if (!core_->poll_secret) return std::nullopt;
    return core_->poll_secret->text();
}

bool DesktopLoginCoordinator::closed() const { return core_->closed; }

}  // namespace lorvane::account
