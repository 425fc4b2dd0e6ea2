#pragma once

// The publication inspector as the main window sees it: a page that shows
// the published statistics and classifier, asks for a refresh or a card
// synchronisation, and reports status lines. LeastPublishedMetaPage is the
// empty page the window shows until the inspector itself is built.

#include <QString>
#include <QWidget>

#include "base/value.h"

namespace lorvane::ui {

inline constexpr const char* PUBLISHED_META_TITLE = "Published meta";

class PublishedMetaPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Whether the inspector has loaded a publication once.
    [[nodiscard]] virtual bool loaded() const = 0;
    virtual void set_loading(bool loading) = 0;
    virtual void show_error(const QString& text) = 0;
    virtual void set_registry(const Value& registry) = 0;
    virtual void set_publication(const Value& stats, const Value& classifier) = 0;

Q_SIGNALS:
    void refreshRequested();
    void cardSyncRequested();
    void statusMessage(QString text);
};

// Holds what it is given and shows nothing; never loaded.
class LeastPublishedMetaPage final : public PublishedMetaPage {
    Q_OBJECT

public:
    explicit LeastPublishedMetaPage(QWidget* parent = nullptr);

    [[nodiscard]] bool loaded() const override { return false; }
    void set_loading(bool loading) override { loading_ = loading; }
    void show_error(const QString& text) override { error_ = text; }
    void set_registry(const Value& registry) override { registry_ = registry; }
    void set_publication(const Value& stats, const Value& classifier) override {
        stats_ = stats;
        classifier_ = classifier;
    }

    [[nodiscard]] bool loading() const noexcept { return loading_; }
    [[nodiscard]] const QString& error() const noexcept { return error_; }
    [[nodiscard]] const Value& registry() const noexcept { return registry_; }
    [[nodiscard]] const Value& stats() const noexcept { return stats_; }
    [[nodiscard]] const Value& classifier() const noexcept { return classifier_; }

private:
    bool loading_ = false;
    QString error_;
    Value registry_;
    Value stats_;
    Value classifier_;
};

}  // namespace lorvane::ui
