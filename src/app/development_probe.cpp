// The development probe: in a development build, and only when
// LORVANE_DEV_PROBE names a socket path, the running program answers a local
// client about what its windows show and acts as a person would (a click, a
// choice in a list, a row of a table, a window command), so that the end-to-end walk of
// scripts/run can drive the real application and check what it shows. A
// packaged build does not contain this file.
//
// Protocol: one compact JSON object per line each way. Requests:
//   {"do": "texts"}: every visible window and, per visible widget, its class,
//     object and accessible names and the texts it shows (labels, buttons,
//     line edits, list choices, tab captions, item view rows);
//   {"do": "state"}: the main window's page, Advisor section, status line
//     (with every text it showed since the probe started, as the probe saw
//     them every 20 ms) and the facts of its pages that are painted rather
//     than written in widgets;
//   {"do": "click", "name": N}: clicks the visible, enabled button whose
//     accessible name or text is N;
//   {"do": "choose", "name": N, "text": T}: picks item T of the visible list
//     whose accessible name is N, as a person picking it;
//   {"do": "select", "name": N, "row": R}: makes row R current in the visible
//     table whose accessible name is N, as a click on the row would;
//   {"do": "command", "name": C, "args": [...]}: the window command C;
//   {"do": "close"}: closes the main window.
// Answers: {"ok": true, ...} or {"ok": false, "error": text}.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "features/history/rank_timeline.h"
#include "net/https.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "ui/advisor/advisor_page.h"
#include "ui/core/command_bridge.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/core/slot_guard.h"
#include "ui/history/match_history_tab.h"
#include "ui/history/rank_timeline/rank_timeline_view.h"
#include "ui/observer/observer_line_timeline.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/widgets/deck_strip.h"

namespace lorvane::app {
namespace {

constexpr const char* PROBE_VARIABLE = "LORVANE_DEV_PROBE";
constexpr int PROBE_MAX_ITEM_ROWS = 60;
constexpr qsizetype PROBE_MAX_REQUEST = 1 << 20;
constexpr int PROBE_STATUS_INTERVAL_MS = 20;
constexpr std::size_t PROBE_MAX_STATUS_HISTORY = 400;

std::string probe_text(const QString& text) { return text.toStdString(); }

ui::Window* probe_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<ui::Window*>(widget)) return window;
    }
    return nullptr;
}

// A widget that a person can see: shown up to its window and not hidden.
bool probe_visible(const QWidget* widget) { return widget->isVisible() && widget->window()->isVisible(); }

// The texts a widget shows in widgets of its own kind.
Value::Items probe_widget_texts(QWidget* widget) {
    Value::Items texts;
    const auto add = [&texts](const QString& text) {
        if (!text.isEmpty()) texts.emplace_back(probe_text(text));
    };
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) add(combo->currentText());
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view != nullptr && view->model() != nullptr) {
        const QAbstractItemModel* model = view->model();
        const int rows = std::min(model->rowCount(view->rootIndex()), PROBE_MAX_ITEM_ROWS);
        for (int row = 0; row < rows; ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                cells << model->index(row, column, view->rootIndex()).data(Qt::DisplayRole).toString();
            }
            add(cells.join(QStringLiteral(" | ")));
        }
    }
    return texts;
}

// The value as plain JSON: sets become lists, objects their kind's name,
// and what lies deeper than a page shows is cut.
Value probe_plain(const Value& value, int depth = 0) {
    if (depth > 12) return Value("…");
    if (value.is_object()) return Value("<object>");
    if (value.is_sequence() || value.is_set()) {
        Value::Items items;
        for (const Value& item : value.items()) items.push_back(probe_plain(item, depth + 1));
        return Value::list(std::move(items));
    }
    if (value.is_map()) {
        std::vector<Value::Entry> entries;
        for (const auto& [key, item] : value.as_map().entries()) entries.emplace_back(key, probe_plain(item, depth + 1));
        return Value::map(std::move(entries));
    }
    return value;
}

Value probe_texts() {
    Value::Items windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        Value::Items widgets;
        std::vector<QWidget*> all{top};
        for (QWidget* child : top->findChildren<QWidget*>()) all.push_back(child);
        for (QWidget* widget : all) {
            if (!probe_visible(widget)) continue;
            Value::Items texts = probe_widget_texts(widget);
            const QString accessible = widget->accessibleName();
            if (texts.empty() && accessible.isEmpty()) continue;
            widgets.push_back(Value::map({{"class", Value(std::string(widget->metaObject()->className()))},
                                          {"object", Value(probe_text(widget->objectName()))},
                                          {"name", Value(probe_text(accessible))},
                                          {"description", Value(probe_text(widget->accessibleDescription()))},
                                          {"texts", Value::list(std::move(texts))}}));
        }
        windows.push_back(Value::map({{"class", Value(std::string(top->metaObject()->className()))},
                                      {"title", Value(probe_text(top->windowTitle()))},
                                      {"widgets", Value::list(std::move(widgets))}}));
    }
    return Value::map({{"ok", Value(true)}, {"windows", Value::list(std::move(windows))}});
}

Value probe_state(const Value::Items& status_history) {
    ui::Window* window = probe_main_window();
    if (window == nullptr) return Value::map({{"ok", Value(true)}, {"main", Value(false)}});
    std::vector<Value::Entry> state{{"ok", Value(true)}, {"main", Value(true)}};
    state.emplace_back("status_history", Value::list(status_history));
    state.emplace_back("closed", Value(window->closed()));
    state.emplace_back("status", Value(window->status() != nullptr ? probe_text(window->status()->text()) : ""));
    state.emplace_back("page", Value(window->tabs() != nullptr ? window->tabs()->currentIndex() : -1));
    state.emplace_back("region", Value(window->active_region()));
    // The Orsendi matches of the downloaded publication, which Stream Replays
    // links to the channel's recorded broadcasts.
    state.emplace_back("orsendi_matches", Value(static_cast<std::int64_t>(window->_orsendi_replay_records().size())));
    if (ui::AdvisorPage* advisor = window->advisor_page()) {
        state.emplace_back("advisor_section",
                           Value(advisor->sections() != nullptr ? advisor->sections()->currentIndex() : -1));
        const Value& result = advisor->result();
        std::vector<Value::Entry> evidence;
        for (const char* key : {"personal_games", "observer_games", "group_games", "contributors"}) {
            const Value* count = result.is_map() ? result.find(key) : nullptr;
            evidence.emplace_back(key, count != nullptr ? probe_plain(*count) : Value());
        }
        state.emplace_back("advisor_evidence", Value::map(std::move(evidence)));
        const Value* distribution = result.is_map() ? result.find("distribution") : nullptr;
        state.emplace_back("advisor_distribution", distribution != nullptr ? probe_plain(*distribution) : Value());
        state.emplace_back("advisor_top", probe_plain(advisor->top()));
        state.emplace_back("advisor_rank", Value(advisor->rank_status() != nullptr
                                                      ? probe_text(advisor->rank_status()->text())
                                                      : ""));
    }
    if (window->matches_subtabs() != nullptr) {
        state.emplace_back("history_section", Value(window->matches_subtabs()->currentIndex()));
    }
    // The painted deck strips (their card counts) and opponent wheels (their
    // segments) that can be seen.
    Value::Items strips;
    Value::Items wheels;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (ui::DeckStripWidget* strip : top->findChildren<ui::DeckStripWidget*>()) {
            if (probe_visible(strip)) strips.emplace_back(static_cast<std::int64_t>(strip->card_count()));
        }
        for (ui::PremiumDonutView* wheel : top->findChildren<ui::PremiumDonutView*>()) {
            if (probe_visible(wheel)) wheels.push_back(probe_plain(wheel->segments()));
        }
    }
    state.emplace_back("strips", Value::list(std::move(strips)));
    state.emplace_back("wheels", Value::list(std::move(wheels)));
    // The observation chart that can be seen: how many curves it draws and
    // whether the picture on screen is that of its current data (the curves
    // are painted off the GUI thread).
    const ui::ObserverLineTimeline* chart = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || chart != nullptr) continue;
        for (const ui::ObserverLineTimeline* candidate : top->findChildren<ui::ObserverLineTimeline*>()) {
            if (probe_visible(candidate)) chart = candidate;
        }
    }
    if (chart != nullptr) {
        state.emplace_back("observation_chart",
                           Value::map({{"curves", Value(static_cast<std::int64_t>(chart->visible_layers().size()))},
                                       {"painted", Value(chart->raster_current() && !chart->showing_message())}}));
    }
    // The rank timeline chart paints its points: their captions and results.
    if (ui::MatchHistoryTab* history = window->history_tab(); history != nullptr && history->rank_timeline != nullptr) {
        Value::Items points;
        for (const history::RankPoint& point : history->rank_timeline->timeline().points) {
            points.push_back(Value::map({{"label", Value(point.label)}, {"result", Value(point.result)}}));
        }
        state.emplace_back("rank_timeline",
                           Value::map({{"league", Value(history->rank_timeline->league())},
                                       {"region", Value(history->rank_timeline->region().value_or(""))},
                                       {"points", Value::list(std::move(points))}}));
    }
    return Value::map(std::move(state));
}

QAbstractButton* probe_button(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
            if (!probe_visible(button) || !button->isEnabled()) continue;
            if (button->accessibleName() == name || button->text() == name) return button;
        }
    }
    return nullptr;
}

QComboBox* probe_list(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QComboBox* combo : top->findChildren<QComboBox*>()) {
            if (probe_visible(combo) && combo->isEnabled() && combo->accessibleName() == name) return combo;
        }
    }
    return nullptr;
}

Value probe_failure(const std::string& error) { return Value::map({{"ok", Value(false)}, {"error", Value(error)}}); }

Value probe_answer(const Value& request, const Value::Items& status_history) {
    const std::string what = request["do"].is_string() ? request["do"].as_string() : std::string();
    if (what == "texts") return probe_texts();
    if (what == "state") return probe_state(status_history);
    if (what == "click") {
        QAbstractButton* button = probe_button(QString::fromStdString(request["name"].as_string()));
        if (button == nullptr) return probe_failure("No visible button " + request["name"].as_string());
        button->click();
        return Value::map({{"ok", Value(true)}});
    }
    if (what == "choose") {
        QComboBox* combo = probe_list(QString::fromStdString(request["name"].as_string()));
        if (combo == nullptr) return probe_failure("No visible list " + request["name"].as_string());
        const int index = combo->findText(QString::fromStdString(request["text"].as_string()));
        if (index < 0) return probe_failure("The list has no item " + request["text"].as_string());
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        Q_EMIT combo->textActivated(combo->itemText(index));
        return Value::map({{"ok", Value(true)}});
    }
    if (what == "select") {
        const QString name = QString::fromStdString(request["name"].as_string());
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QTableWidget* table : top->findChildren<QTableWidget*>()) {
                if (!probe_visible(table) || table->accessibleName() != name) continue;
                const int row = static_cast<int>(request["row"].as_int());
                if (row < 0 || row >= table->rowCount()) return probe_failure("The table has no such row");
                table->setCurrentCell(row, 0);
                return Value::map({{"ok", Value(true)}});
            }
        }
        return probe_failure("No visible table " + request["name"].as_string());
    }
    if (what == "command") {
        ui::Window* window = probe_main_window();
        if (window == nullptr || window->commands().bridge() == nullptr) return probe_failure("No main window");
        std::vector<Value> args;
        if (request["args"].is_list()) args = request["args"].items();
        (void)window->commands().bridge()->invoke(request["name"].as_string(), args);
        return Value::map({{"ok", Value(true)}});
    }
    if (what == "close") {
        ui::Window* window = probe_main_window();
        if (window == nullptr) return probe_failure("No main window");
        window->close();
        return Value::map({{"ok", Value(true)}});
    }
    return probe_failure("Unknown request " + what);
}

class DevelopmentProbe : public QObject {
public:
    explicit DevelopmentProbe(const QString& path) : QObject(QCoreApplication::instance()) {
        QLocalServer::removeServer(path);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(path)) {
            runtime::report_uncaught("development probe",
                                     std::make_exception_ptr(std::runtime_error(probe_text(server_.errorString()))));
            return;
        }
        connect(&server_, &QLocalServer::newConnection, this, ui::guarded("development probe", [this] { accept(); }));
        status_timer_.setInterval(PROBE_STATUS_INTERVAL_MS);
        connect(&status_timer_, &QTimer::timeout, this, ui::guarded("development probe", [this] { watch_status(); }));
        status_timer_.start();
    }

private:
    void accept() {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            QPointer<QLocalSocket> guard(socket);
            connect(socket, &QLocalSocket::readyRead, this,
                    ui::guarded("development probe", [this, guard] { answer(guard); }));
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Keeps each new text of the main window's status line.
    void watch_status() {
        ui::Window* window = probe_main_window();
        if (window == nullptr || window->status() == nullptr) return;
        const std::string text = probe_text(window->status()->text());
        if (!status_history_.empty() && status_history_.back().as_string() == text) return;
        if (status_history_.size() >= PROBE_MAX_STATUS_HISTORY) status_history_.erase(status_history_.begin());
        status_history_.emplace_back(text);
    }

    void answer(const QPointer<QLocalSocket>& socket) {
        while (socket && socket->canReadLine()) {
            const QByteArray line = socket->readLine(PROBE_MAX_REQUEST);
            std::string reply;
            try {
                reply = write_json(
                    probe_answer(parse_json(std::string_view(line.constData(), static_cast<std::size_t>(line.size()))),
                                 status_history_),
                    JsonFormat::compact());
            } catch (...) {
                reply = write_json(probe_failure(runtime::error_text(std::current_exception())), JsonFormat::compact());
            }
            if (!socket) return;
            socket->write(QByteArray::fromStdString(reply + "\n"));
            socket->flush();
        }
    }

    QLocalServer server_;
    QTimer status_timer_;
    Value::Items status_history_;
};

void start_development_probe() {
    const std::optional<std::string> path = net::development_variable(PROBE_VARIABLE);
    if (!path || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    new DevelopmentProbe(QString::fromStdString(*path));
}

}  // namespace
}  // namespace lorvane::app

namespace {

// Runs as the application object is made, before any window.
void lorvane_development_probe_startup() { lorvane::app::start_development_probe(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(lorvane_development_probe_startup)
