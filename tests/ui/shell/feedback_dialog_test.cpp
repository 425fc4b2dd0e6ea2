// The feedback form with the real account client against a loopback HTTPS
// server of the throwaway CA, on real named threads, and on the real window.
#include "ui/shell/feedback_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "account/server/api.h"
#include "base/json.h"
#include "features/shell/release_version.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/calculation/result_buffer.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "ui/core/command_group.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

// Takes FeedbackDialog through opening, sending, failing, retrying, shutdown and destruction. A
// filled form goes through its Submit function on a worker thread, in most tests to the real
// client and on to the loopback server, whose current answer decides the outcome. The result
// returns to the GUI thread and settles the message, the operation record and the write tracking,
// which the tests compare with each other. Waiting is done with qWaitFor, which keeps the event
// loop running so that the result can be delivered. The last two tests add the main window, its
// command bridge and its shared operation store.
constexpr int FEEDBACK_WAIT_MS = 30000;
constexpr const char* FEEDBACK_SUBJECT_TEXT = "Cards page froze";
constexpr const char* FEEDBACK_DESCRIPTION_TEXT = "The Cards page stopped answering after a sync.";

std::string feedback_std(const QString& text) { return text.toStdString(); }

test::Answer feedback_json(int status, const std::string& body) {
    return test::Answer{.status = status, .body = body, .content_type = "application/json"};
}

// Keeps the map's own order, so a comparison with a list checks the order of the keys as well as
// their names. A value that is no map gives an empty list, which fails the comparison instead of
// throwing.
std::vector<std::string> feedback_keys(const Value& map) {
    std::vector<std::string> keys;
    if (!map.is_map()) return keys;
    for (const auto& [key, value] : map.as_map()) keys.push_back(key);
    return keys;
}

// The account server: POST /api/feedback answered by the current handler.
struct FeedbackServerWorld {
    // Members are initialised in this order and depend on it: the keys are written into the
    // directory, and the server needs a certificate issued from them. The client follows in the
    // constructor, when the server has an address.
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::shared_ptr<account::Api> api;
    // Guards the answer, which the test replaces while the server may be reading it for a request.
    std::mutex lock;
    std::function<test::Answer(const Value& payload)> answer;

    FeedbackServerWorld() {
        account::ApiOptions options;
        options.transport = test::test_transport(pki);
        api = account::Api::create(server.url(""), "token-1", options);
        // Sets a default answer before the route is registered, so a request cannot meet an empty
        // function.
        echo();
        // The handler holds a pointer to this object, which therefore must stay where it is; the
        // mutex member already rules out copying and moving.
        server.handle("POST", "/api/feedback", [this](const test::LoggedRequest& request) {
            std::function<test::Answer(const Value&)> current;
            {
                // The answer is copied under the lock and called after the lock is released. Some
                // answers block until the test lets them go, and calling them here would make
                // respond() wait as long.
                std::lock_guard guard(lock);
                current = answer;
            }
            return current(parse_json(request.body));
        });
    }
    void respond(std::function<test::Answer(const Value& payload)> next) {
        std::lock_guard guard(lock);
        answer = std::move(next);
    }
    // Confirms with the request's own id.
    void echo() {
        // The dialog accepts a reply as confirmation when it names the id of the request, so the
        // id has to be taken from the payload.
        respond([](const Value& payload) {
            return feedback_json(200, R"({"ok": true, "id": ")" + payload["id"].as_string() + "\"}");
        });
    }
    // The closure holds its own shared pointer to the client, so a send still running on a worker
    // keeps the client alive by itself.
    [[nodiscard]] FeedbackDialog::Submit submit() const {
        return [api = api](const Value& payload) { return api->submit_feedback(payload); };
    }
    // The ids of the feedback requests so far, in order.
    [[nodiscard]] std::vector<std::string> sent_ids() const {
        std::vector<std::string> ids;
        // Lists requests, not clicks. Tests that want the latest attempt take back(), which stays
        // right however many requests one click has logged.
        for (const test::LoggedRequest& request : server.requests()) {
            if (request.target == "/api/feedback") ids.push_back(parse_json(request.body)["id"].as_string());
        }
        return ids;
    }
};

// Goes through the widgets' own setters, so their change signals fire and the form updates its
// counter and the Send button. The default texts are long enough to enable Send.
void fill_feedback(FeedbackDialog& dialog, const char* subject = FEEDBACK_SUBJECT_TEXT,
                   const char* description = FEEDBACK_DESCRIPTION_TEXT) {
    dialog.subject()->setText(QString::fromUtf8(subject));
    dialog.description()->setPlainText(QString::fromUtf8(description));
}

// Clicks "Send feedback" and waits until the send is no longer in flight.
void send_feedback_and_wait(FeedbackDialog& dialog) {
    // click() does nothing on a disabled button. In that case both waits pass at once, and the
    // caller's checks on message or requests have to reveal it.
    dialog.send_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.busy(); }, FEEDBACK_WAIT_MS));
    // The form being free and the tracked write having ended are separate states, so both are
    // awaited before anything is compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.writes().idle(); }, FEEDBACK_WAIT_MS));
}

// Gives "none" while no send has been recorded, so a missing status appears as a plain mismatch
// instead of a null access.
std::string feedback_phase(const FeedbackDialog& dialog) {
    const runtime::OperationStatus status = dialog.operation_status();
    return status ? std::string(runtime::phase_name(status->phase)) : std::string("none");
}

// The state shared by all failed sends: the fields and categories are open again, and the send
// button offers the retry under another text.
void expect_feedback_editable(const FeedbackDialog& dialog) {
    EXPECT_FALSE(dialog.subject()->isReadOnly());
    EXPECT_FALSE(dialog.description()->isReadOnly());
    for (int id = 0; id < 3; ++id) EXPECT_TRUE(dialog.category_button(id)->isEnabled());
    EXPECT_TRUE(dialog.cancel_button()->isEnabled());
    EXPECT_EQ(feedback_std(dialog.send_button()->text()), "Try again");
    EXPECT_TRUE(dialog.send_button()->isEnabled());
}

// The submit function is a stub, since this test does not send. It checks the form as it opens and
// then how the limits react to input.
TEST(FeedbackDialog, OpensAsTheBugFormWithItsTextsSizesAndLimits) {
    FeedbackDialog dialog([](const Value&) { return Value(); }, shell::release_version(), "Matchup Advisor");
    EXPECT_EQ(feedback_std(dialog.windowTitle()), "Feedback · Lorvane");
    EXPECT_EQ(dialog.minimumSize(), QSize(580, 540));
    EXPECT_EQ(dialog.size(), QSize(620, 590));
    EXPECT_FALSE(dialog.isModal());
    ASSERT_NE(dialog.findChild<QLabel*>(QStringLiteral("heading")), nullptr);
    EXPECT_EQ(feedback_std(dialog.findChild<QLabel*>(QStringLiteral("heading"))->text()), "Help shape Lorvane");
    EXPECT_EQ(dialog.send_button()->objectName(), QStringLiteral("send"));
    EXPECT_EQ(feedback_std(dialog.send_button()->text()), "Send feedback");
    EXPECT_EQ(feedback_std(dialog.cancel_button()->text()), "Cancel");
    // A push button inside a dialog is autoDefault unless told otherwise, and Enter in the subject
    // line would then press it.
    EXPECT_FALSE(dialog.send_button()->autoDefault());
    EXPECT_FALSE(dialog.cancel_button()->autoDefault());

    const std::vector<std::string> buttons{"Report a bug", "Request a feature", "Give feedback"};
    const std::vector<std::string> kinds{"bug", "feature", "feedback"};
    EXPECT_TRUE(dialog.categories()->exclusive());
    // The category ids 0 to 2 index both lists, so button text and the kind that is sent must stay
    // in the same order.
    for (int id = 0; id < 3; ++id) {
        QAbstractButton* button = dialog.category_button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(feedback_std(button->text()), buttons[static_cast<std::size_t>(id)]);
        EXPECT_EQ(button->property("kind").toString().toStdString(), kinds[static_cast<std::size_t>(id)]);
    }
    EXPECT_TRUE(dialog.category_button(0)->isChecked());
    EXPECT_EQ(feedback_std(dialog.description()->placeholderText()),
              "What happened? What did you expect?\n\nTell us the steps to reproduce it.");
    EXPECT_EQ(feedback_std(dialog.subject()->placeholderText()), "A short summary");
    EXPECT_EQ(feedback_std(dialog.counter()->text()), "0 / 5,000");
    EXPECT_FALSE(dialog.send_button()->isEnabled());
    EXPECT_EQ(feedback_std(dialog.context_label()->text()),
              "Included: Lorvane " + shell::release_version() +
                  " · Matchup Advisor\nSent with your BattleTag. Logs and credentials are not attached.");
    EXPECT_EQ(dialog.context_label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.context_label()->wordWrap());
    EXPECT_EQ(dialog.message()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.message()->text().isEmpty());
    EXPECT_EQ(feedback_std(dialog.subject()->accessibleName()), "Subject");
    EXPECT_EQ(feedback_std(dialog.description()->accessibleName()), "Description");
    // The labels are found by their text. The buddy ties each one to its field, so a label's
    // shortcut and assistive tools lead to the right input.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Subject")) {
            EXPECT_EQ(label->buddy(), dialog.subject());
        }
        if (label->text() == QStringLiteral("Description")) {
            EXPECT_EQ(label->buddy(), dialog.description());
        }
    }

    QTest::mouseClick(dialog.category_button(2), Qt::LeftButton);
    EXPECT_TRUE(dialog.category_button(2)->isChecked());
    EXPECT_FALSE(dialog.category_button(0)->isChecked());
    // The description's hint follows the category, so a click on another one must replace it.
    EXPECT_EQ(feedback_std(dialog.description()->placeholderText()),
              "What works well? What could feel better?\n\nWe would love to hear your experience.");

    // Types 125 characters; the last five are refused and 120 remain.
    QTest::keyClicks(dialog.subject(), QString(125, QLatin1Char('s')));
    EXPECT_EQ(dialog.subject()->text().size(), 120);
    // Exactly ten characters, spaces and punctuation included, which is enough to enable Send.
    dialog.description()->setPlainText(QStringLiteral("Ten chars!"));
    EXPECT_EQ(feedback_std(dialog.counter()->text()), "10 / 5,000");
    EXPECT_TRUE(dialog.send_button()->isEnabled());
    // Six characters with the spaces but two without them. The padding does not help a subject
    // that is too short, and Send goes off although the description is still valid.
    dialog.subject()->setText(QStringLiteral("  ab  "));
    EXPECT_FALSE(dialog.send_button()->isEnabled());
}

TEST(FeedbackDialog, AConfirmedSendThanksAndLocksTheForm) {
    FeedbackServerWorld world;
    auto operations = std::make_shared<runtime::OperationStateStore>();
    // The request runs on the form's own named thread.
    std::mutex names_lock;
    std::vector<std::string> thread_names;
    // Wraps the real submit to note the name of the thread it runs on. It is called on the worker,
    // so the shared list needs its lock.
    FeedbackDialog::Submit submit = [&, inner = world.submit()](const Value& payload) {
        char name[32] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof(name));
        {
            std::lock_guard guard(names_lock);
            thread_names.emplace_back(name);
        }
        return inner(payload);
    };
    FeedbackDialog dialog(submit, "1.2.18", "Cards", nullptr, operations);
    fill_feedback(dialog);
    // The focus is placed in the subject line for two checks: Enter must not send from there, and
    // after the send the focus must have moved away from it.
    dialog.subject()->setFocus(Qt::OtherFocusReason);
    // Enter in the subject line sends nothing.
    QTest::keyClick(dialog.subject(), Qt::Key_Return);
    EXPECT_TRUE(world.sent_ids().empty());
    send_feedback_and_wait(dialog);

    // Exactly one request also covers a late effect of the Enter key, which the immediate check
    // above could have missed.
    const std::vector<test::LoggedRequest> requests = world.server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string>("Bearer token-1"));
    const Value body = parse_json(requests[0].body);
    EXPECT_EQ(feedback_keys(body), (std::vector<std::string>{"kind", "title", "description", "context", "id"}));
    EXPECT_EQ(feedback_keys(body["context"]), (std::vector<std::string>{"app_version", "section"}));
    EXPECT_EQ(body["kind"], Value("bug"));
    EXPECT_EQ(body["title"], Value(FEEDBACK_SUBJECT_TEXT));
    EXPECT_EQ(body["context"]["section"], Value("Cards"));
    // The attempt stays readable after the send, and its id is the one that went over the wire.
    EXPECT_EQ(body["id"], Value(dialog.attempt()->id));

    EXPECT_TRUE(dialog.sent());
    EXPECT_EQ(feedback_std(dialog.message()->text()), "Thank you! Your message is in our feedback inbox.");
    EXPECT_TRUE(dialog.message()->styleSheet().contains(QStringLiteral("#82dbb5")));
    EXPECT_EQ(feedback_std(dialog.send_button()->text()), "Sent ✓");
    EXPECT_EQ(feedback_std(dialog.cancel_button()->text()), "Done");
    EXPECT_TRUE(dialog.cancel_button()->isEnabled());
    // The keyboard leaves the locked subject line for Done.
    EXPECT_EQ(dialog.focusWidget(), dialog.cancel_button());
    EXPECT_FALSE(dialog.send_button()->isEnabled());
    EXPECT_TRUE(dialog.subject()->isReadOnly());
    EXPECT_TRUE(dialog.description()->isReadOnly());
    for (int id = 0; id < 3; ++id) EXPECT_FALSE(dialog.category_button(id)->isEnabled());
    // Success closes the command group, which makes the lock final; a failed send leaves the form
    // usable instead.
    EXPECT_TRUE(dialog.commands().closed());
    EXPECT_EQ(feedback_phase(dialog), "completed");
    // The store handed to the constructor is the one the dialog reports to, under the key
    // "feedback", so outsiders see the same status.
    EXPECT_EQ(operations->snapshot("feedback"), dialog.operation_status());
    EXPECT_TRUE(dialog.writes().idle());
    EXPECT_TRUE(dialog.writes().errors().empty());
    std::lock_guard guard(names_lock);
    // A Linux thread name holds 15 characters and a terminator. "Lorvane feedback" has 16, so the
    // last letter is missing here.
    EXPECT_EQ(thread_names, (std::vector<std::string>{"Lorvane feedbac"}));
}

// The id stands for one message and not for one click: an unchanged retry repeats it, and an edit
// or another category replaces it. That lets a receiver recognise a repeated message.
TEST(FeedbackDialog, AFailedSendStaysEditableAndRetriesWithTheSameIdUntilEdited) {
    FeedbackServerWorld world;
    world.respond([](const Value&) {
        return feedback_json(500, R"({"error": {"code": "FEEDBACK_DOWN", "message": "Inbox closed"}})");
    });
    FeedbackDialog dialog(world.submit(), "1.2.18", "Cards");
    fill_feedback(dialog);
    send_feedback_and_wait(dialog);
    // The player reads the server's message; the record keeps its code.
    EXPECT_EQ(feedback_std(dialog.message()->text()), "Inbox closed");
    EXPECT_TRUE(dialog.message()->styleSheet().contains(QString::fromLatin1(FEEDBACK_FAILURE_COLOUR)));
    expect_feedback_editable(dialog);
    EXPECT_FALSE(dialog.sent());
    EXPECT_EQ(feedback_phase(dialog), "failed");
    // The record joins message and code as "Inbox closed [FEEDBACK_DOWN]", while the label above
    // shows the message alone.
    EXPECT_EQ(dialog.operation_status()->error, "Inbox closed [FEEDBACK_DOWN]");
    EXPECT_EQ(dialog.writes().errors(), (std::vector<std::string>{"Inbox closed [FEEDBACK_DOWN]"}));
    // Fatal because back() on an empty list is undefined.
    ASSERT_FALSE(world.sent_ids().empty());
    const std::string first = world.sent_ids().back();

    // Unchanged: the same id again.
    send_feedback_and_wait(dialog);
    EXPECT_EQ(world.sent_ids().back(), first);
    // An edited subject, then another category: a new id each time.
    dialog.subject()->setText(QStringLiteral("Cards page froze twice"));
    send_feedback_and_wait(dialog);
    const std::string edited = world.sent_ids().back();
    EXPECT_NE(edited, first);
    QTest::mouseClick(dialog.category_button(1), Qt::LeftButton);
    send_feedback_and_wait(dialog);
    // Compared with both earlier ids, so a category change can neither keep the current id nor
    // fall back to the first one.
    EXPECT_NE(world.sent_ids().back(), edited);
    EXPECT_NE(world.sent_ids().back(), first);
    EXPECT_EQ(parse_json(world.server.requests().back().body)["kind"], Value("feature"));

    // Nothing is lost: the text stays for the retry that succeeds.
    world.echo();
    send_feedback_and_wait(dialog);
    EXPECT_TRUE(dialog.sent());
    EXPECT_EQ(feedback_std(dialog.subject()->text()), "Cards page froze twice");
}

// Both answers arrive with status 200, so the HTTP result alone is not taken as delivery. One
// names another id and one carries nothing.
TEST(FeedbackDialog, AnswersWithoutTheConfirmationAreUnconfirmed) {
    FeedbackServerWorld world;
    for (const std::string& answer : {std::string(R"({"ok": true, "id": "another-id"})"), std::string("{}")}) {
        SCOPED_TRACE(answer);
        // The text is captured by value because the handler stays installed in the world after
        // this round of the loop.
        world.respond([answer](const Value&) { return feedback_json(200, answer); });
        FeedbackDialog dialog(world.submit(), "1.2.18", "Cards");
        fill_feedback(dialog);
        send_feedback_and_wait(dialog);
        EXPECT_EQ(feedback_std(dialog.message()->text()), "We could not confirm delivery. Please try again.");
        expect_feedback_editable(dialog);
        EXPECT_EQ(feedback_phase(dialog), "failed");
    }
}

TEST(FeedbackDialog, InFlightItStaysOpenAndAShutdownHidesItWithoutShowingTheResult) {
    FeedbackServerWorld world;
    std::promise<void> release;
    // Shared because the answer is stored in a std::function, which needs a copyable callable; a
    // plain future cannot be copied.
    std::shared_future<void> released = release.get_future().share();
    world.respond([released](const Value& payload) {
        // Bounded, so a failing test never hangs the server.
        (void)released.wait_for(std::chrono::seconds(60));
        return feedback_json(200, R"({"ok": true, "id": ")" + payload["id"].as_string() + "\"}");
    });
    FeedbackDialog dialog(world.submit(), "1.2.18", "Cards");
    dialog.show();
    fill_feedback(dialog);
    dialog.send_button()->click();
    // True as soon as click() returns: the form locks itself before the worker's result can come
    // in, so a second click has nothing to press.
    ASSERT_TRUE(dialog.busy());
    EXPECT_EQ(feedback_std(dialog.message()->text()), "Sending your message…");
    EXPECT_EQ(feedback_std(dialog.send_button()->text()), "Sending…");
    EXPECT_FALSE(dialog.send_button()->isEnabled());
    EXPECT_FALSE(dialog.cancel_button()->isEnabled());
    EXPECT_TRUE(dialog.subject()->isReadOnly());
    EXPECT_EQ(feedback_phase(dialog), "running");

    // Escape, close() and reject() are separate ways out of a dialog, and each must be refused
    // while a send is running.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());

    // The one way to hide the form during a send. It stops new work at once but does not abandon
    // the running request, so writes() is closed and yet not idle.
    dialog.close_for_shutdown();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.writes().closed());
    EXPECT_TRUE(dialog.commands().closed());
    EXPECT_FALSE(dialog.writes().idle());
    // Waits until the server has the request. From then on the worker is held by the unreleased
    // answer, which makes the second idle check meaningful.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.server.request_count() == 1; }, FEEDBACK_WAIT_MS));
    EXPECT_FALSE(dialog.writes().idle());
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.writes().idle(); }, FEEDBACK_WAIT_MS));
    // The record is completed although the form shows nothing of it: the operation's outcome is
    // kept apart from its display.
    EXPECT_EQ(feedback_phase(dialog), "completed");
    // Whatever the worker could still post has been handled by now.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    // Still the text from before the shutdown, which proves that the success was not drawn on the
    // hidden form.
    EXPECT_EQ(feedback_std(dialog.message()->text()), "Sending your message…");
    EXPECT_FALSE(dialog.sent());

    // A closed lifecycle admits no further send, and nothing shows.
    dialog.send();
    EXPECT_EQ(world.server.request_count(), 1U);
}

TEST(FeedbackDialog, ACompletionNeverReachesADestroyedDialog) {
    FeedbackServerWorld world;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    world.respond([released](const Value& payload) {
        (void)released.wait_for(std::chrono::seconds(60));
        return feedback_json(200, R"({"ok": true, "id": ")" + payload["id"].as_string() + "\"}");
    });
    // The store is owned outside the dialog, so it can still tell how the send ended once the
    // dialog is gone.
    auto operations = std::make_shared<runtime::OperationStateStore>();
    auto dialog = std::make_unique<FeedbackDialog>(world.submit(), "1.2.18", "Cards", nullptr, operations);
    fill_feedback(*dialog);
    dialog->send_button()->click();
    // The dialog must be destroyed in the middle of a request, so the test waits until the server
    // has received it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.server.request_count() == 1; }, FEEDBACK_WAIT_MS));
    // The answer is released after this line, so the destructor must not wait for the worker. If
    // it did, it would stall until the handler's 60 second bound.
    dialog.reset();
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto status = operations->snapshot("feedback");
            // Checks the status for null before asking whether it is active; the wait ends when a
            // recorded operation is over.
            return status && !status->active();
        },
        FEEDBACK_WAIT_MS));
    QCoreApplication::processEvents();
    EXPECT_EQ(std::string(runtime::phase_name(operations->snapshot("feedback")->phase)), "completed");
}

TEST(FeedbackDialog, AThreadThatCannotStartFailsTheSendThroughTheWindowsBridge) {
    WindowWorld world;
    auto window = world.make();
    const std::system_error refused(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::vector<std::string> thread_names;
    // Declared after the window, so it is destroyed first. That matters for a stack object with a
    // parent, which would otherwise try to delete it.
    FeedbackDialog dialog(
        [](const Value&) { return Value(); }, "1.2.18", "Matchup Advisor", window.get(),
        window->ui_results()->operations(), window->commands().bridge(),
        [&](std::string name, std::function<void()>) {
            thread_names.push_back(std::move(name));
            throw refused;
        });
    fill_feedback(dialog);
    dialog.send_button()->click();
    // The full 16 characters, because the name is seen here before the system's limit applies.
    EXPECT_EQ(thread_names, (std::vector<std::string>{"Lorvane feedback"}));
    // No waiting is needed: the failure is raised inside the click and has been settled by the
    // time it returns.
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(feedback_std(dialog.message()->text()), refused.what());
    expect_feedback_editable(dialog);
    EXPECT_EQ(feedback_phase(dialog), "failed");
    EXPECT_EQ(window->ui_results()->operations()->snapshot("feedback"), dialog.operation_status());
    EXPECT_TRUE(dialog.writes().idle());
    EXPECT_EQ(dialog.writes().errors(), (std::vector<std::string>{refused.what()}));
    // The bridge reports the same failure in the window's status line with a prefix, while the
    // form shows the bare text.
    EXPECT_EQ(feedback_std(window->status()->text()), std::string("Unable to complete action: ") + refused.what());
}

TEST(FeedbackDialog, TheWindowKeepsAnUnsentFormAndMakesANewOneAfterASend) {
    FeedbackServerWorld server;
    WindowWorld world;
    // Gives the window the client of the loopback server, so its form sends to the server that
    // this test inspects.
    world.api = server.api;
    auto window = world.make();
    UiCommandBridge* bridge = window->commands().bridge();

    (void)bridge->invoke("app.open_feedback");
    FeedbackDialog* first = window->feedback_dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parent(), window.get());
    // The section is taken from the page that is open when the form is made.
    EXPECT_EQ(first->context()["section"], Value("Matchup Advisor"));
    EXPECT_EQ(first->operations(), window->ui_results()->operations());
    fill_feedback(*first);
    QTest::mouseClick(first->category_button(1), Qt::LeftButton);
    // With no send running, close() is accepted and hides the form; the object and its contents
    // stay with the window.
    first->close();
    EXPECT_FALSE(first->isVisible());

    // Switches to the Cards page. The kept form must still name Matchup Advisor, where it was
    // made; the new form after the send picks up Cards.
    window->tabs()->setCurrentIndex(2);
    (void)bridge->invoke("app.open_feedback");
    // The same pointer means the form was reused, which is why subject, description and category
    // are still filled in.
    ASSERT_EQ(window->feedback_dialog(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(feedback_std(first->subject()->text()), FEEDBACK_SUBJECT_TEXT);
    EXPECT_EQ(feedback_std(first->description()->toPlainText()), FEEDBACK_DESCRIPTION_TEXT);
    EXPECT_TRUE(first->category_button(1)->isChecked());
    EXPECT_TRUE(first->context_label()->text().contains(QStringLiteral("· Matchup Advisor")));

    send_feedback_and_wait(*first);
    ASSERT_TRUE(first->sent());
    EXPECT_EQ(server.sent_ids().size(), 1U);

    (void)bridge->invoke("app.open_feedback");
    FeedbackDialog* second = window->feedback_dialog();
    ASSERT_NE(second, nullptr);
    // From here the old pointer serves for comparison only, as the window now holds another form.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->subject()->text().isEmpty());
    EXPECT_TRUE(second->description()->toPlainText().isEmpty());
    EXPECT_TRUE(second->category_button(0)->isChecked());
    EXPECT_EQ(second->context()["section"], Value("Cards"));
    EXPECT_FALSE(second->sent());

    // The window's stop closes the kept form for good.
    window->close();
    // Closing the window ends the form's lifecycle too. Its writes are closed, so it admits no
    // further send.
    EXPECT_TRUE(second->closed_for_shutdown());
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(second->writes().closed());
}

}  // namespace
}  // namespace lorvane::ui
