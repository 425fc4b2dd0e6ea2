// The sample extension: "SamplePage" counts what the window calls in dynamic
// properties of its widget; "Throwing" refuses to be made.

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <stdexcept>
#include <string>

#include "ui/shell/source_page.h"

namespace {

// Undeclared property names become dynamic properties, so a test can read them through QObject
// without knowing this class, which is local to the file.
class SamplePage final : public QWidget, public lorvane::ui::SourcePage {
public:
    explicit SamplePage(const lorvane::ui::SourcePageArgs& args) : QWidget(args.parent) {
        setObjectName(QStringLiteral("samplePage"));
        setProperty("data_folder", QString::fromStdString(args.data_folder.string()));
        setProperty("identifier", QString::fromStdString(args.location.identifier()));
        setProperty("has_results", args.result_buffer != nullptr);
        // Starting at 0 lets a reader tell "never called" from a property that does not exist.
        for (const char* counter : {"update_advisor_calls", "game_started_calls", "match_finished_calls",
                                    "close_plugin_calls"}) {
            setProperty(counter, 0);
        }
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QString::fromStdString(args.location.title()), this));
    }

    QWidget* widget() override { return this; }
    void update_advisor(const lorvane::Value& result, const lorvane::Value& registry) override {
        count("update_advisor_calls");
        setProperty("last_result_is_map", result.is_map());
        // The address of the result's map, which copies share.
        setProperty("last_result_identity", QVariant::fromValue(reinterpret_cast<quintptr>(result.identity())));
        setProperty("last_registry_is_map", registry.is_map());
    }
    void game_started(const lorvane::Value& details) override {
        count("game_started_calls");
        setProperty("last_details_is_map", details.is_map());
    }
    void match_finished(const std::string& key, const lorvane::Value& record) override {
        count("match_finished_calls");
        setProperty("last_match_key", QString::fromStdString(key));
        setProperty("last_record_is_map", record.is_map());
    }
    void close_plugin() override { count("close_plugin_calls"); }

private:
    // A property that was never set reads as 0, so the first call would give 1 in any case.
    void count(const char* name) { setProperty(name, property(name).toInt() + 1); }
};

}  // namespace

// C linkage keeps the symbol name unmangled for a lookup by name, and default visibility exports
// it even when the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) lorvane::ui::SourcePage* lorvane_create_source_page(
    const char* page_class, const lorvane::ui::SourcePageArgs& args) {
    // The name must not be null, since a std::string is built from it. An unknown name gives a
    // null page, while "Throwing" lets an exception out to the caller: two different ways to fail.
    const std::string name(page_class);
    if (name == "SamplePage") return new SamplePage(args);
    if (name == "Throwing") throw std::runtime_error("Sample page refused to start");
    return nullptr;
}
