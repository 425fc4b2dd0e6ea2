#pragma once

// Looks at every visible standard control of a drawn window and reports the
// ones that show Qt's own look instead of the theme's: a light combo box,
// spin box or check box on a dark page, a drop-down or spin arrow that is
// missing or not the theme's gold, a check box whose ticked and unticked
// states look alike, scroll bar arrow buttons, a dotted splitter grip, and
// item views whose selected cell is Qt's default blue.
//
// Used by the screenshot command (`--controls FILE`) on every registered
// picture and by the tests of the check itself.

#include <QImage>
#include <QRect>

#include <string>
#include <vector>

class QWidget;

namespace lorvane::test {

struct ControlFinding {
    std::string kind;     // "combo box", "spin box", "check box", ...
    std::string name;     // the control's object name, accessible name or text
    QRect rect;           // in the picture's coordinates
    std::string problem;  // what is wrong, in words

    [[nodiscard]] std::string line() const;
};

// `picture` is `top`'s grab (top-left at `top`'s origin, one pixel per
// pixel). Controls hidden, outside the picture or fully covered are skipped.
[[nodiscard]] std::vector<ControlFinding> check_control_styles(QWidget& top, const QImage& picture);

}  // namespace lorvane::test
