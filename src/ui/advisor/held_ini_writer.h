#pragma once

// HeldIniWriter: values of an INI settings file that its readers get at once
// and that reach the file later, on a thread of its own. The last value of a
// key wins; values reach the file in the order they were given. The file is
// written through QSettings, which replaces it whole, so after a kill it
// holds the old values or the new ones. The destructor writes what still
// waits.

#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

private:
    struct State;
    void start_writer();
    // Shared with the writer's thread, which may outlive this object by the
    // few steps it takes to end.
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::ui
