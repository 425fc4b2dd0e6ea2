#include "ui/advisor/held_ini_writer.h"

#include <QSettings>

#include <utility>

#include "runtime/named_thread.h"

namespace lorvane::ui {

struct HeldIniWriter::State {
    QString path;
    std::string thread_name;
    std::mutex lock;
    std::condition_variable changed;
    std::map<QString, QString> held;
    // The values not yet handed to the file, each key's last.
    std::map<QString, QString> waiting;
    bool started = false;
    bool writing = false;
    bool stopping = false;
    std::vector<std::string> errors;
};

namespace {

void write_batch(const QString& path, const std::map<QString, QString>& values, std::vector<std::string>& errors,
                 std::mutex& lock) {
    QSettings file(path, QSettings::IniFormat);
    for (const auto& [key, value] : values) file.setValue(key, value);
    file.sync();
    if (file.status() != QSettings::NoError) {
        const std::lock_guard held(lock);
        errors.push_back(file.status() == QSettings::AccessError ? "cannot write " + path.toStdString()
                                                                 : "cannot read " + path.toStdString());
    }
}

}  // namespace

HeldIniWriter::HeldIniWriter(QString path, std::string thread_name) : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    state_->thread_name = std::move(thread_name);
}

HeldIniWriter::~HeldIniWriter() {
    flush();
    const std::lock_guard held(state_->lock);
    state_->stopping = true;
    state_->changed.notify_all();
}

void HeldIniWriter::write(const QString& key, const QString& value) {
    std::unique_lock held(state_->lock);
    state_->held[key] = value;
    state_->waiting[key] = value;
    state_->changed.notify_all();
    if (state_->started) return;
    state_->started = true;
    held.unlock();
    try {
        start_writer();
    } catch (...) {
        held.lock();
        state_->started = false;
        throw;
    }
}

void HeldIniWriter::start_writer() {
    runtime::start_named_thread(state_->thread_name, [state = state_] {
        std::unique_lock guard(state->lock);
        for (;;) {
            state->changed.wait(guard, [&] { return state->stopping || !state->waiting.empty(); });
            if (state->waiting.empty()) return;
            std::map<QString, QString> batch = std::exchange(state->waiting, {});
            state->writing = true;
            guard.unlock();
            write_batch(state->path, batch, state->errors, state->lock);
            guard.lock();
            state->writing = false;
            state->changed.notify_all();
        }
    });
}

std::optional<QString> HeldIniWriter::held(const QString& key) const {
    const std::lock_guard held(state_->lock);
    const auto found = state_->held.find(key);
    if (found == state_->held.end()) return std::nullopt;
    return found->second;
}

void HeldIniWriter::flush() {
    std::unique_lock held(state_->lock);
    state_->changed.wait(held, [&] { return !state_->started || (state_->waiting.empty() && !state_->writing); });
}

bool HeldIniWriter::idle() const {
    const std::lock_guard held(state_->lock);
    return state_->waiting.empty() && !state_->writing;
}

std::vector<std::string> HeldIniWriter::errors() const {
    const std::lock_guard held(state_->lock);
    return state_->errors;
}

}  // namespace lorvane::ui
