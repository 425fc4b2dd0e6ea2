/*
 * Turns symbol names into icons. navigation_icon looks in a small memo first and draws only on a
 * miss, by wrapping the symbol's elements in an SVG document once per state colour and rendering
 * each to a pixmap. The memo and the draw counter are shared without a lock, and QPixmap belongs
 * to the GUI thread, so call it from there.
 */
#include "ui/widgets/navigation_icons.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QSvgRenderer>

#include <list>
#include <string>

namespace lorvane::ui {

namespace {

constexpr std::size_t MEMO_SIZE = 24;
constexpr int PIXMAP_SIZE = 64;

struct IconState {
    QIcon::Mode mode;
    QIcon::State state;
    const char* colour;
};

constexpr std::array<IconState, 3> STATES{{
    {QIcon::Normal, QIcon::Off, "#a9b9c9"},
    {QIcon::Normal, QIcon::On, "#e8d3a3"},
    {QIcon::Disabled, QIcon::Off, "#5d6c7d"},
}};

std::size_t draw_count = 0;

std::string_view elements_of(std::string_view name) {
    for (const auto& drawing : DRAWINGS) {
        if (drawing.name == name) return drawing.elements;
    }
    // The fallback is whichever drawing stands last, so "puzzle" must stay at the end of DRAWINGS.
    return DRAWINGS.back().elements;
}

QIcon draw(std::string_view name) {
    // Counts icons, not pixmaps: one call adds one, though it renders three.
    ++draw_count;
    const std::string_view elements = elements_of(name);
    QIcon icon;
    for (const auto& [mode, state, colour] : STATES) {
        QByteArray document(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)");
        document += R"(<g fill="none" stroke=")";
        document += colour;
        document += R"(" stroke-width="1.65" stroke-linecap="round" stroke-linejoin="round">)";
        document += QByteArray(elements.data(), static_cast<qsizetype>(elements.size()));
        document += "</g></svg>";
        QSvgRenderer renderer(document);
        QPixmap pixmap(PIXMAP_SIZE, PIXMAP_SIZE);
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the icon.
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(0, 0, PIXMAP_SIZE, PIXMAP_SIZE));
        }
        icon.addPixmap(pixmap, mode, state);
    }
    return icon;
}

}  // namespace

std::string_view page_symbol(int index) noexcept {
    for (const auto& [page, symbol] : PAGE_SYMBOLS) {
        if (page == index) return symbol;
    }
    // Pages 4, 7 and 9, for example, have no entry and end up here.
    return "puzzle";
}

QIcon navigation_icon(std::string_view name) {
    // Most recently used last.
    static std::list<std::pair<std::string, QIcon>> memo;
    for (auto it = memo.begin(); it != memo.end(); ++it) {
        if (it->first == name) {
            // Splicing moves the node to the back without copying the icon.
            memo.splice(memo.end(), memo, it);
            return memo.back().second;
        }
    }
    // An unknown name is kept under its own spelling, so it takes up a place in the memo too.
    memo.emplace_back(std::string(name), draw(name));
    // Trimmed after the append, so the entry dropped is the least recently used and not the new
    // one.
    if (memo.size() > MEMO_SIZE) memo.pop_front();
    return memo.back().second;
}

void apply_navigation_icon(QAbstractButton& button, std::string_view name) {
    button.setIcon(navigation_icon(name));
    button.setIconSize(QSize(19, 19));
}

std::size_t navigation_icon_draw_count() noexcept { return draw_count; }

}  // namespace lorvane::ui
