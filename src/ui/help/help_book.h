#pragma once

// The help book: the illustrated field guide that shows one topic on three
// book pages, each with a picture, a story page by Mira and Derazaz and, under
// "In the app ▸", the plain explanation of the control. One non-modal book
// per top-level window, reused for every later topic; closing only hides it.
// Every help entry (the "?" markers, the page help, the room guide) opens it
// through open_help_book.

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

#include "features/help/help_content.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace lorvane::ui {

// The picture of a story page: the package asset "story_" + scene + ".png",
// fitted and centred; nothing when the picture is missing.
class StoryIllustration : public QWidget {
    Q_OBJECT

public:
    explicit StoryIllustration(QWidget* parent = nullptr);

    void set_scene(const QString& scene);
    [[nodiscard]] const QString& scene() const noexcept { return scene_; }
    [[nodiscard]] const QPixmap& picture() const noexcept { return picture_; }
    [[nodiscard]] QSize sizeHint() const override { return {600, 400}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString scene_;
    QPixmap picture_;
};

// The book's paper: picture and words side by side from 760 px wide, the
// picture above the words below that, and a fold between them when wide.
class BookPaper : public QFrame {
    Q_OBJECT

public:
    static constexpr int SIDE_BY_SIDE_WIDTH = 760;

    explicit BookPaper(QWidget* parent = nullptr);

    // The fold's centre at the current width; nothing on a narrow paper.
    [[nodiscard]] std::optional<int> fold_x() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class HelpBook : public QDialog {
    Q_OBJECT

public:
    explicit HelpBook(QWidget* parent = nullptr);

    // Opens the topic at page 0; a non-empty body is remembered with the
    // example under the topic text and used again when the topic is reopened
    // without one.
    void open_topic(const QString& topic, const QString& body = {}, const QString& example = {});
    void show_page(int page);
    void present_page(const help::book::HelpBookPageModel& model);
    // The next page, or closes the book on the last one.
    void advance();

    [[nodiscard]] const std::string& topic() const noexcept { return topic_; }
    [[nodiscard]] const help::book::Chapter& chapter() const noexcept { return chapter_; }
    [[nodiscard]] int page() const noexcept { return page_; }
    [[nodiscard]] const help::book::HelpBookPageModel& model() const noexcept { return model_; }

    [[nodiscard]] QComboBox* contents() const noexcept { return contents_; }
    [[nodiscard]] QLabel* chapter_line() const noexcept { return chapter_line_; }
    [[nodiscard]] QLabel* page_caption() const noexcept { return page_caption_; }
    [[nodiscard]] QLabel* headline() const noexcept { return headline_; }
    [[nodiscard]] QLabel* body() const noexcept { return body_; }
    [[nodiscard]] QPushButton* reference_toggle() const noexcept { return reference_toggle_; }
    [[nodiscard]] QLabel* reference() const noexcept { return reference_; }
    [[nodiscard]] StoryIllustration* illustration() const noexcept { return illustration_; }
    [[nodiscard]] BookPaper* paper() const noexcept { return paper_; }
    [[nodiscard]] QScrollArea* scroll_area() const noexcept { return scroll_; }
    [[nodiscard]] QPushButton* previous_button() const noexcept { return previous_; }
    [[nodiscard]] QPushButton* close_button() const noexcept { return close_; }
    [[nodiscard]] QPushButton* next_button() const noexcept { return next_; }

private:
    void build_contents();

    QHash<QString, std::pair<QString, QString>> contexts_;
    std::string topic_;
    help::book::Chapter chapter_;
    int page_ = 0;
    help::book::HelpBookPageModel model_;

    QComboBox* contents_ = nullptr;
    QLabel* chapter_line_ = nullptr;
    QLabel* page_caption_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* body_ = nullptr;
    QPushButton* reference_toggle_ = nullptr;
    QLabel* reference_ = nullptr;
    StoryIllustration* illustration_ = nullptr;
    BookPaper* paper_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* next_ = nullptr;
};

// Opens the book of the window that really shows the anchor (the window of
// the canvas view for a widget on the scaled canvas), making it on first
// use, at the topic; sizes and centres it on that window's screen, shows,
// raises and activates it, and returns it.
HelpBook* open_help_book(QWidget* anchor, const QString& topic, const QString& body = {},
                         const QString& example = {});

inline HelpBook* open_help_book(QWidget& anchor, const QString& topic, const QString& body = {},
                                const QString& example = {}) {
    return open_help_book(&anchor, topic, body, example);
}

}  // namespace lorvane::ui
