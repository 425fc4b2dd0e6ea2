/*
 * Finds controls in a window that cannot be read on the dark theme or still carry Qt's default
 * look, judging by pixels. check_control_styles runs a Checker over the widget tree under one top
 * widget and a picture of that widget. Each shown descendant is sorted by kind and measured,
 * either in the picture or in small images that its own style, render call or delegate draws
 * again. The colour helpers turn those pixels into a dominant colour or a count, and a failed
 * threshold appends a ControlFinding. Widget positions are used directly as picture coordinates,
 * so the picture must show the top widget from its origin at one pixel per unit.
 */
#include "ui/support/control_styles.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QRadioButton>
#include <QRegion>
#include <QScrollBar>
#include <QSplitter>
#include <QSpinBox>
#include <QSplitterHandle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

namespace lorvane::test {

namespace {

// The theme's gold, which draws every drop-down and spin arrow.
const QColor THEME_ARROW(0xd5, 0xbc, 0x83);

// Drop-downs whose arrow the page paints in a colour of its own instead of
// the theme's gold (class name, colour).
struct OwnArrow {
    // Compared whole with the meta-object's class name, so the namespace belongs to it and a
    // subclass with its own Q_OBJECT does not match.
    const char* class_name;
    // Written without an alpha byte; QColor built from a QRgb ignores alpha, so the colour is
    // opaque all the same.
    QRgb colour;
};
// The journal's session filters paint a grey-blue chevron.
constexpr OwnArrow OWN_ARROWS[] = {{"lorvane::ui::SessionSelect", 0xa5b5c5}};
// How far a pixel may lie from the gold and still count as drawn in it
// (antialiased edges of a thin stroke over navy).
constexpr double ARROW_TOLERANCE = 80;

// Straight-line distance in RGB, from 0 to about 441 (black to white), with alpha left out. The
// distance thresholds in the checks below are in this unit.
double colour_distance(const QColor& a, const QColor& b) {
    const double red = a.red() - b.red();
    const double green = a.green() - b.green();
    const double blue = a.blue() - b.blue();
    return std::sqrt(red * red + green * green + blue * blue);
}

// The most common colour of an area (pixels binned by their top four bits
// per channel; the mean of the fullest bin).
QColor dominant_colour(const QImage& image, const QRect& wanted) {
    // Pixels outside an image cannot be read, so the area is clipped first. Nothing left gives an
    // invalid colour, which a caller can tell by isValid().
    const QRect area = wanted.intersected(image.rect());
    if (area.isEmpty()) return {};
    struct Bin {
        long count = 0;
        long red = 0;
        long green = 0;
        long blue = 0;
    };
    // Keyed by 12 bits, so slightly different shades of one face share a bin instead of splitting
    // its count.
    std::map<int, Bin> bins;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The theme's gold d5 bc 83 lands in bin 0xdb8. The full channel values are summed
            // beside the count, so the result is finer than the bin.
            Bin& bin = bins[((qRed(pixel) >> 4) << 8) | ((qGreen(pixel) >> 4) << 4) | (qBlue(pixel) >> 4)];
            ++bin.count;
            bin.red += qRed(pixel);
            bin.green += qGreen(pixel);
            bin.blue += qBlue(pixel);
        }
    }
    // The area is not empty here, so there is at least one bin to dereference. On a tie the lowest
    // key wins, because max_element keeps the first of equals and the map is sorted.
    const auto fullest = std::max_element(bins.begin(), bins.end(),
                                          [](const auto& a, const auto& b) { return a.second.count < b.second.count; });
    const Bin& bin = fullest->second;
    return QColor(static_cast<int>(bin.red / bin.count), static_cast<int>(bin.green / bin.count),
                  static_cast<int>(bin.blue / bin.count));
}

// The colour of the page around a control: the most common colour of a band
// a few pixels wide outside its rectangle.
QColor surround_colour(const QImage& image, const QRect& rect) {
    // The band is six pixels wide and gets narrower where the control lies near the picture's
    // edge.
    const QRect outer = rect.adjusted(-6, -6, 6, 6).intersected(image.rect());
    std::map<int, long> bins;
    std::map<int, QRgb> sample;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (rect.contains(x, y)) continue;
            const QRgb pixel = image.pixel(x, y);
            const int key = ((qRed(pixel) >> 4) << 8) | ((qGreen(pixel) >> 4) << 4) | (qBlue(pixel) >> 4);
            ++bins[key];
            // Keeps the last pixel seen in each bin, so the answer is a colour that really occurs
            // in the band, not a mean as in dominant_colour.
            sample[key] = pixel;
        }
    }
    // A control that fills the picture leaves no band around it; its own main colour then stands
    // in for the page.
    if (bins.empty()) return dominant_colour(image, rect);
    const auto fullest = std::max_element(bins.begin(), bins.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    return QColor(sample[fullest->first]);
}

// Pixels of the theme's gold: near it and clearly warmer than grey (a light
// grey face lies as near the gold as a thin stroke's blended edge).
int gold_pixels(const QImage& image, const QRect& wanted) {
    const QRect area = wanted.intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            // Both tests are needed. Grey (200, 200, 200) lies about 71 from the gold, inside the
            // tolerance of 80, but its red minus blue is 0; the gold itself has 213 - 131 = 82.
            if (colour_distance(pixel, THEME_ARROW) < ARROW_TOLERANCE && pixel.red() - pixel.blue() > 45) ++count;
        }
    }
    return count;
}

// Counts the pixels that stand out from a colour by more than the threshold. Given the area's own
// dominant colour, it tells whether any mark is drawn there, whatever the mark's colour.
int pixels_apart(const QImage& image, const QRect& wanted, const QColor& colour, double threshold) {
    const QRect area = wanted.intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (colour_distance(QColor(image.pixel(x, y)), colour) > threshold) ++count;
        }
    }
    return count;
}

// Distance of the one pixel farthest from the colour; 0 means the image is filled with exactly
// that colour.
double max_distance(const QImage& image, const QColor& colour) {
    double most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) most = std::max(most, colour_distance(QColor(image.pixel(x, y)), colour));
    }
    return most;
}

// HSL lightness, halfway between the strongest and weakest channel: (20, 30, 60) gives 40 / 255,
// about 0.16, and is dark.
bool dark(const QColor& colour) { return colour.lightnessF() < 0.4; }

// Takes the first name that is not empty, from the most specific to the least. The class name
// comes last, so a finding can still be traced when the control has no name or text.
std::string control_name(const QWidget& widget, const QString& text) {
    if (!widget.objectName().isEmpty()) return widget.objectName().toStdString();
    if (!widget.accessibleName().isEmpty()) return widget.accessibleName().toStdString();
    if (!text.isEmpty()) return text.toStdString();
    return widget.metaObject()->className();
}

// Names the kinds that must be drawn through a style sheet; null exempts a widget from that rule.
// Header views are item views by inheritance and are left out on purpose.
const char* control_kind(const QWidget& widget) {
    if (qobject_cast<const QComboBox*>(&widget) != nullptr) return "combo box";
    if (qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr) return "spin box";
    if (qobject_cast<const QCheckBox*>(&widget) != nullptr) return "check box";
    if (qobject_cast<const QRadioButton*>(&widget) != nullptr) return "radio button";
    if (qobject_cast<const QScrollBar*>(&widget) != nullptr) return "scroll bar";
    if (qobject_cast<const QSplitterHandle*>(&widget) != nullptr) return "splitter handle";
    if (qobject_cast<const QAbstractItemView*>(&widget) != nullptr && qobject_cast<const QHeaderView*>(&widget) == nullptr) {
        return "item view";
    }
    return nullptr;
}

// Holds references to the widget tree and the picture, so both must outlive it.
class Checker {
public:
    Checker(QWidget& top, const QImage& picture) : top_(top), picture_(picture) {}

    void run() {
        // The search is recursive but does not include the top widget itself.
        for (QWidget* widget : top_.findChildren<QWidget*>()) {
            if (!shown(*widget)) continue;
            // Qt wraps a widget's style in QStyleSheetStyle once a style sheet applies to it. That
            // class is private to Qt, so it can only be recognised by name. A control without it
            // gets this one finding and skips the detailed checks, which would mostly repeat the
            // same cause.
            if (const char* kind = control_kind(*widget);
                kind != nullptr && !widget->style()->inherits("QStyleSheetStyle")) {
                report(*widget, kind, {}, "drawn in Qt's own style, without a style sheet");
                continue;
            }
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                check_combo(*combo);
            } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
                check_spin(*spin);
            } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
                check_indicator(*check, "check box", QStyle::PE_IndicatorCheckBox, QStyle::SE_CheckBoxIndicator);
            } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
                check_indicator(*radio, "radio button", QStyle::PE_IndicatorRadioButton,
                                QStyle::SE_RadioButtonIndicator);
            } else if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
                check_scroll_bar(*bar);
            } else if (auto* handle = qobject_cast<QSplitterHandle*>(widget)) {
                check_splitter(*handle);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
                check_selection(*view);
            }
        }
    }

    std::vector<ControlFinding> findings;

private:
    // isVisibleTo asks about the chain up to the top widget, while the visible region also drops
    // widgets that are clipped away, such as those scrolled out of a viewport. Measuring those
    // would read pixels of something else.
    [[nodiscard]] bool shown(const QWidget& widget) const {
        if (!widget.isVisibleTo(&top_) || widget.visibleRegion().isEmpty()) return false;
        return !in_picture(widget).isEmpty();
    }

    // Style rectangles are relative to the control; adding this origin moves them into the
    // picture.
    [[nodiscard]] QPoint origin(const QWidget& widget) const { return widget.mapTo(&top_, QPoint(0, 0)); }

    // Clipped to the picture, so a control that is partly outside is measured and reported by the
    // part that can be seen.
    [[nodiscard]] QRect in_picture(const QWidget& widget) const {
        return QRect(origin(widget), widget.size()).intersected(picture_.rect());
    }

    // The text serves only as a fallback name for a control that has neither an object name nor an
    // accessible name.
    void report(const QWidget& widget, const char* kind, const QString& text, std::string problem) {
        findings.push_back({kind, control_name(widget, text), in_picture(widget), std::move(problem)});
    }

    // A light face on a dark page, and an arrow drawn in the theme's gold in
    // each arrow area (any contrasting mark for a disabled control).
    // An arrow at its limit (a spin box at its minimum or maximum) is drawn
    // dimmed: any mark counts.
    struct Arrow {
        // In picture coordinates, already translated by the control's origin.
        QRect rect;
        bool at_limit = false;
    };

    void check_face_and_arrows(QWidget& widget, const char* kind, const QString& text, const QRect& face,
                               const std::vector<Arrow>& arrows) {
        const QRect whole = in_picture(widget);
        const QColor page = surround_colour(picture_, whole);
        const QColor face_colour = dominant_colour(picture_, face);
        // A light face counts only on a dark page; on a light page it is left alone. The colour is
        // invalid when the face lies outside the picture, and the test is then skipped.
        if (face_colour.isValid() && face_colour.lightnessF() > 0.62 && dark(page)) {
            report(widget, kind, text, "light face " + face_colour.name().toStdString() + " on a dark page");
        }
        for (const auto& [arrow, at_limit] : arrows) {
            // Each arrow is judged by itself, so one spin box can yield a finding for its up arrow
            // and another for its down arrow.
            if (arrow.isEmpty()) {
                report(widget, kind, text, "no arrow area");
                continue;
            }
            if (widget.isEnabled() && !at_limit) {
                // Three pixels are enough, since an arrow is a thin stroke. A page's own arrow
                // colour is looked for only when the gold is missing.
                if (gold_pixels(picture_, arrow) < 3 && !own_arrow(widget, arrow)) {
                    report(widget, kind, text, "no gold arrow");
                }
            } else if (pixels_apart(picture_, arrow, dominant_colour(picture_, arrow), 45) < 3) {
                report(widget, kind, text, "no arrow");
            }
        }
    }

    // Accepts an arrow in the colour listed for exactly this class, within a distance of 50,
    // tighter than for the gold. Classes not in the list have no exception.
    [[nodiscard]] bool own_arrow(const QWidget& widget, const QRect& arrow) const {
        for (const OwnArrow& own : OWN_ARROWS) {
            if (std::string_view(widget.metaObject()->className()) != own.class_name) continue;
            const QRect area = arrow.intersected(picture_.rect());
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (colour_distance(QColor(picture_.pixel(x, y)), QColor(own.colour)) < 50) ++count;
                }
            }
            return count >= 3;
        }
        return false;
    }

    void check_combo(QComboBox& combo) {
        // The style option is filled by hand because QComboBox keeps initStyleOption protected.
        // The editable and frame flags matter, since a style may place the arrow by them.
        QStyleOptionComboBox option;
        option.initFrom(&combo);
        option.editable = combo.isEditable();
        option.frame = combo.hasFrame();
        option.subControls = QStyle::SC_All;
        option.currentText = combo.currentText();
        const QPoint at = origin(combo);
        const QRect whole(at, combo.size());
        QRect arrow =
            combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo).translated(at);
        // A face painted by the page itself keeps no arrow area: its arrow is
        // looked for at the right end.
        if (arrow.isEmpty()) arrow = QRect(whole.right() - 29, whole.top() + 2, 28, whole.height() - 4);
        // The face stops just before the arrow so that the arrow's area does not sway its colour.
        // With the fallback area, a combo from x 100 to 299 has its arrow at 270 to 297 and its
        // face at 103 to 269. A control four pixels high or less has no arrow area even then.
        const int face_right = arrow.isEmpty() ? whole.right() - 3 : arrow.left() - 1;
        const QRect face(QPoint(whole.left() + 3, whole.top() + 3), QPoint(face_right, whole.bottom() - 3));
        check_face_and_arrows(combo, "combo box", combo.currentText(), face, {{arrow}});
    }

    void check_spin(QAbstractSpinBox& spin) {
        // Without buttons there are no arrows to look for, and the face is not checked either.
        if (spin.buttonSymbols() == QAbstractSpinBox::NoButtons) return;
        QStyleOptionSpinBox option;
        option.initFrom(&spin);
        option.buttonSymbols = spin.buttonSymbols();
        option.frame = spin.hasFrame();
        option.subControls = QStyle::SC_All;
        // Both steps are enabled only for measuring the areas; whether an arrow may be dimmed is
        // worked out from the value and range below.
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QPoint at = origin(spin);
        QStyle* style = spin.style();
        const QRect up = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin).translated(at);
        const QRect down =
            style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, &spin).translated(at);
        const QRect field =
            style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, &spin).translated(at);
        bool at_top = false;
        bool at_bottom = false;
        // A wrapping spin box can step past either end, so neither arrow is at a limit and both
        // must be gold. The same holds for spin boxes that are neither QSpinBox nor
        // QDoubleSpinBox, since the flags stay false. With a range of 0 to 10 and value 0, only
        // the down arrow may be dim.
        if (!spin.wrapping()) {
            if (const auto* whole = qobject_cast<const QSpinBox*>(&spin)) {
                at_top = whole->value() >= whole->maximum();
                at_bottom = whole->value() <= whole->minimum();
            } else if (const auto* fraction = qobject_cast<const QDoubleSpinBox*>(&spin)) {
                at_top = fraction->value() >= fraction->maximum();
                at_bottom = fraction->value() <= fraction->minimum();
            }
        }
        check_face_and_arrows(spin, "spin box", spin.text(), field, {{up, at_top}, {down, at_bottom}});
    }

    // The indicator drawn by the control's own style in both states over the
    // colour of the page behind it.
    void check_indicator(QAbstractButton& button, const char* kind, QStyle::PrimitiveElement element,
                         QStyle::SubElement sub) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        QStyle* style = button.style();
        const QRect indicator = style->subElementRect(sub, &option, &button);
        // An indicator this small could not show a mark, and the three-pixel border cut off
        // further down would leave nothing of it.
        if (indicator.width() < 4 || indicator.height() < 4) {
            report(button, kind, button.text(), "no indicator");
            return;
        }
        // Read from inside the button's own rectangle, on the footing that the background covers
        // more of it than the text or the indicator does.
        const QColor page = dominant_colour(picture_, in_picture(button));
        const auto draw = [&](QStyle::StateFlag state) {
            QImage image(indicator.size(), QImage::Format_ARGB32);
            image.fill(page);
            QPainter painter(&image);
            // The style draws at the indicator's place within the button; this shift brings it to
            // the corner of the small image.
            painter.translate(-indicator.topLeft());
            QStyleOptionButton drawn = option;
            drawn.rect = indicator;
            // Hover, focus and the old tick state are removed so that the two images differ only
            // by the tick. The enabled state stays as the button has it.
            drawn.state = (option.state & ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange) &
                           ~QStyle::State_MouseOver & ~QStyle::State_HasFocus) |
                          state;
            style->drawPrimitive(element, &drawn, &painter, &button);
            return image;
        };
        const QImage off = draw(QStyle::State_Off);
        const QImage on = draw(QStyle::State_On);
        // One pixel at a distance of 45 or more, usually in the outline, is enough for the empty
        // box to be seen.
        if (max_distance(off, page) < 45) report(button, kind, button.text(), "unticked state is invisible");
        // Leaves out a three-pixel border, so that the outline is not taken for the box's fill or
        // for a tick.
        const QRect inner = off.rect().adjusted(3, 3, -3, -3);
        const QColor off_inner = dominant_colour(off, inner);
        if (off_inner.lightnessF() > 0.7 && dark(page)) {
            report(button, kind, button.text(), "light box " + off_inner.name().toStdString() + " on a dark page");
        }
        int changed = 0;
        for (int y = 0; y < on.height(); ++y) {
            for (int x = 0; x < on.width(); ++x) {
                if (colour_distance(QColor(on.pixel(x, y)), QColor(off.pixel(x, y))) > 60) ++changed;
            }
        }
        // At least 12 percent of the pixels must change, in whole numbers: a 16 by 16 indicator
        // has 256 pixels, so 30 changed pixels are too few and 31 pass.
        if (changed * 100 < on.width() * on.height() * 12) {
            report(button, kind, button.text(), "ticked state looks like the unticked one");
        }
        // A box that merely changes its fill passes the test above but has no tick or dot. Here at
        // least four inner pixels must stand out from that fill.
        if (pixels_apart(on, inner, dominant_colour(on, inner), 70) < 4) {
            report(button, kind, button.text(), "ticked state shows no mark");
        }
    }

    void check_scroll_bar(QScrollBar& bar) {
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = bar.orientation();
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.singleStep = bar.singleStep();
        option.pageStep = bar.pageStep();
        option.subControls = QStyle::SC_All;
        // Only the button at the add end is measured; it stands for both.
        const QRect add = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar);
        const bool vertical = bar.orientation() == Qt::Vertical;
        const int extent = vertical ? add.height() : add.width();
        const int length = vertical ? bar.height() : bar.width();
        // A style sheet that takes the buttons away leaves a button area of
        // no length, or (with a length of 0 written) the whole groove.
        if (extent > 2 && extent * 3 < length) report(bar, "scroll bar", {}, "arrow buttons");
    }

    // A grip is a short run of marks across the middle of the handle; a
    // line along the whole handle (the theme's look) is no grip.
    void check_splitter(QSplitterHandle& handle) {
        // The surrounding page is sampled from the picture, but the handle is rendered again by
        // itself, so the panes beside it cannot add marks.
        const QRect whole = in_picture(handle);
        const QColor page = surround_colour(picture_, whole);
        QImage image(handle.size(), QImage::Format_ARGB32);
        image.fill(page);
        handle.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QColor main = dominant_colour(image, image.rect());
        // The handle has its splitter's orientation: side-by-side panes have an upright handle,
        // whose length runs along y.
        const bool across = handle.orientation() == Qt::Horizontal;  // a handle between side-by-side panes
        const int length = across ? image.height() : image.width();
        // Starts as an empty range, so a handle without marks ends with last below first and is
        // not reported.
        int first = length;
        int last = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (colour_distance(QColor(image.pixel(x, y)), main) <= 30) continue;
                const int along = across ? y : x;
                first = std::min(first, along);
                last = std::max(last, along);
            }
        }
        // The marks' span must be under half the length to count as a grip. On a handle 200 long,
        // marks from 90 to 110 span 21 and are reported; a line from 0 to 199 is not.
        if (last >= first && (last - first + 1) * 2 < length) report(handle, "splitter handle", {}, "grip marks");
    }

    // The first item drawn selected by the view's own delegate: Qt's
    // default highlight must not fill it.
    void check_selection(QAbstractItemView& view) {
        if (view.selectionMode() == QAbstractItemView::NoSelection || qobject_cast<QHeaderView*>(&view) != nullptr) {
            return;
        }
        QAbstractItemModel* model = view.model();
        // An empty view has no item for the delegate to paint, so nothing can be judged.
        if (model == nullptr || model->rowCount(view.rootIndex()) == 0 || model->columnCount(view.rootIndex()) == 0) {
            return;
        }
        int column = 0;
        if (auto* table = qobject_cast<QTableView*>(&view)) {
            while (column < model->columnCount(view.rootIndex()) && table->isColumnHidden(column)) ++column;
            // With every column hidden there is no cell that a user could see selected.
            if (column >= model->columnCount(view.rootIndex())) return;
        }
        const QModelIndex index = model->index(0, column, view.rootIndex());
        QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
        if (delegate == nullptr) return;
        QRect cell = view.visualRect(index);
        if (cell.isEmpty()) cell = QRect(0, 0, std::min(160, std::max(24, view.width())), 28);
        cell.moveTo(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.widget = &view;
        option.font = view.font();
        option.rect = cell;
        // Active and enabled are forced because the palette may hold another highlight for an
        // inactive window, and the result would then depend on focus.
        option.state |= QStyle::State_Selected | QStyle::State_Active | QStyle::State_Enabled;
        option.state &= ~QStyle::State_MouseOver;
        option.palette = view.palette();
        option.palette.setCurrentColorGroup(QPalette::Active);
        option.showDecorationSelected = view.style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &view) != 0;
        // Draws the same cell twice over the view's base colour, with only the selected flag
        // differing, so that the comparison below isolates the highlight.
        const auto draw = [&](bool selected) {
            QImage image(cell.size(), QImage::Format_ARGB32);
            image.fill(view.palette().color(QPalette::Base));
            QStyleOptionViewItem drawn = option;
            if (!selected) drawn.state &= ~QStyle::State_Selected;
            QPainter painter(&image);
            delegate->paint(&painter, drawn, index);
            return image;
        };
        const QImage plain = draw(false);
        const QImage selected = draw(true);
        // The factory returns null for a style it cannot create; only the fixed blue is then
        // tested.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        std::vector<QColor> defaults{QColor(48, 140, 198)};
        if (fusion) defaults.push_back(fusion->standardPalette().color(QPalette::Active, QPalette::Highlight));
        for (const QColor& blue : defaults) {
            // Only what the selection changes counts (an item's own art may be blue).
            int near = 0;
            for (int y = 0; y < selected.height(); ++y) {
                for (int x = 0; x < selected.width(); ++x) {
                    const QColor now(selected.pixel(x, y));
                    // A pixel counts when the selection changed it and its new colour is near the
                    // default blue.
                    if (colour_distance(now, QColor(plain.pixel(x, y))) > 30 && colour_distance(now, blue) < 50) ++near;
                }
            }
            // More than 15 percent of the cell must match: in a 160 by 28 cell of 4480 pixels,
            // over 672. The return keeps a view to one finding even if both blues match.
            if (near * 100 > selected.width() * selected.height() * 15) {
                report(view, "item view", {}, "selection drawn in Qt's default " + blue.name().toStdString());
                return;
            }
        }
    }

    QWidget& top_;
    const QImage& picture_;
};

}  // namespace

// Gives one line such as: combo box "mode" at 12,40 200x28: no gold arrow. The rectangle is the
// part inside the picture.
std::string ControlFinding::line() const {
    std::ostringstream out;
    out << kind << " \"" << name << "\" at " << rect.x() << "," << rect.y() << " " << rect.width() << "x"
        << rect.height() << ": " << problem;
    return out.str();
}

std::vector<ControlFinding> check_control_styles(QWidget& top, const QImage& picture) {
    Checker checker(top, picture);
    checker.run();
    // A member of a local object is not moved by a plain return, so the move is spelled out to
    // avoid copying the list.
    return std::move(checker.findings);
}

}  // namespace lorvane::test
