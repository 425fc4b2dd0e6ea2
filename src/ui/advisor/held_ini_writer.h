#pragma once

// HeldIniWriter: values of an INI settings file that its readers get at once
// and that reach the file later, on a thread of its own (store::OrderedWorker).
// The last value of a key wins: one still waiting gives way to it. The file is
// written through QSettings, which replaces it whole, so after a kill it
// holds the old values or the new ones. The destructor writes what still
// waits.

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/ordered_worker.h"

namespace lorvane::ui {

class HeldIniWriter {
public:
    HeldIniWriter(QString path, std::string thread_name);
    ~HeldIniWriter();
    HeldIniWriter(const HeldIniWriter&) = delete;
    HeldIniWriter& operator=(const HeldIniWriter&) = delete;

    // Any thread: held(key) answers the value from now on; the file gets it
    // after every value written here before it.
    void write(const QString& key, const QString& value);
    // The value last written for the key, nothing when none was.
    [[nodiscard]] std::optional<QString> held(const QString& key) const;
    // Any thread but the writer's: waits until every value written so far is
    // in the file (or failed).
    void flush();

    // Nothing waits and nothing is being written.
    [[nodiscard]] bool idle() const;
    // The error texts of the writes that failed, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const;

    struct Entry {
        QString key;
        QString value;
    };

private:
    const QString path_;
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::map<QString, QString> held_;
    store::OrderedWorker<Entry> worker_;
};

}  // namespace lorvane::ui
