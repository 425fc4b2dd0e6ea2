/*
 * Keeps the latest value of each key in memory for readers and passes the same values to a worker
 * that stores them in the file. write() updates both under lock_, held() reads only the memory,
 * and the remaining calls go to the worker.
 */
#include "ui/advisor/held_ini_writer.h"

#include <QSettings>

#include <utility>

namespace lorvane::ui {

namespace {

// sync() forces the write now, so that status() tells its outcome. An empty text means success.
std::string write_entry(const QString& path, const HeldIniWriter::Entry& entry) {
    QSettings file(path, QSettings::IniFormat);
    file.setValue(entry.key, entry.value);
    file.sync();
    if (file.status() == QSettings::NoError) return {};
    return file.status() == QSettings::AccessError ? "cannot write " + path.toStdString()
                                                   : "cannot read " + path.toStdString();
}

}  // namespace

// The worker's function captures its own copy of the path, taken from path_ because the parameter
// has already been moved from.
HeldIniWriter::HeldIniWriter(QString path, std::string thread_name)
    : path_(std::move(path)),
      worker_(std::move(thread_name), [path = path_](const Entry& entry) { return write_entry(path, entry); }) {}

HeldIniWriter::~HeldIniWriter() { worker_.stop(); }

void HeldIniWriter::write(const QString& key, const QString& value) {
    // Held and handed over under one lock, so the file gets the values of
    // a key in the order readers were answered them.
    const std::lock_guard guard(lock_);
    held_[key] = value;
    // If "a"=1 still waits when "a"=2 arrives, the predicate matches the waiting entry by its key.
    worker_.submit(Entry{key, value}, [&key](const Entry& waiting) { return waiting.key == key; });
}

std::optional<QString> HeldIniWriter::held(const QString& key) const {
    const std::lock_guard guard(lock_);
    const auto found = held_.find(key);
    if (found == held_.end()) return std::nullopt;
    return found->second;
}

void HeldIniWriter::flush() { worker_.flush(); }

bool HeldIniWriter::idle() const { return worker_.idle(); }

std::vector<std::string> HeldIniWriter::errors() const { return worker_.errors(); }

}  // namespace lorvane::ui
