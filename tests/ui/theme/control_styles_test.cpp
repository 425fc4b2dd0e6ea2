// The check of the screenshot suite that finds controls drawn in Qt's own
// look: a dark page of real controls, once with Qt's defaults (every control
// is reported with its defect), once under the application style sheet
// (nothing is reported), and once under the theme with a local sheet that
// takes one mark away.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/support/control_styles.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

using test::ControlFinding;

// One of each control the check looks at, on a navy page.
class ControlPage : public QWidget {
public:
    // The sheet under test is appended to the page's own rule, which is bound to the object name
    // so that the navy background does not spread to the controls. A plain QWidget paints a style
    // sheet background only with WA_StyledBackground set. The controls are children of the page
    // and are destroyed with it.
    explicit ControlPage(const QString& sheet) {
        setObjectName(QStringLiteral("controlPage"));
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QStringLiteral("QWidget#controlPage { background: #080d15; }") + sheet);
        resize(900, 420);
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItems({QStringLiteral("Standard"), QStringLiteral("Wild")});
        combo->setGeometry(20, 20, 200, 40);
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QStringLiteral("spin"));
        spin->setRange(0, 10);
        // Halfway between the limits, so that stepping up and stepping down are both possible and
        // neither arrow is drawn disabled.
        spin->setValue(5);
        spin->setGeometry(240, 20, 120, 40);
        auto* check = new QCheckBox(QStringLiteral("Lock decks"), this);
        check->setObjectName(QStringLiteral("check"));
        check->setGeometry(20, 80, 200, 24);
        auto* radio = new QRadioButton(QStringLiteral("Best of three"), this);
        radio->setObjectName(QStringLiteral("radio"));
        radio->setGeometry(240, 80, 200, 24);
        auto* table = new QTableWidget(2, 2, this);
        table->setObjectName(QStringLiteral("table"));
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                table->setItem(row, column, new QTableWidgetItem(QStringLiteral("48.0%")));
            }
        }
        table->setGeometry(20, 120, 340, 140);
        auto* bar = new QScrollBar(Qt::Vertical, this);
        bar->setObjectName(QStringLiteral("bar"));
        // A range above zero leaves the handle room to move; with an empty range there would be
        // nothing to scroll.
        bar->setRange(0, 100);
        bar->setGeometry(380, 20, 14, 240);
        auto* splitter = new QSplitter(this);
        splitter->setObjectName(QStringLiteral("splitter"));
        // Two panes are needed, because a splitter shows a handle only between neighbouring
        // widgets.
        splitter->addWidget(new QLabel(QStringLiteral("Pool"), splitter));
        splitter->addWidget(new QLabel(QStringLiteral("Lineups"), splitter));
        splitter->setHandleWidth(6);
        splitter->setGeometry(420, 20, 400, 240);
    }
};

// Shows the page first, so that its controls are polished and laid out, then renders it with its
// children. The check gets the live widgets together with a picture of the same state.
std::vector<ControlFinding> findings_of(ControlPage& page) {
    page.show();
    const QImage picture = page.grab().toImage();
    return test::check_control_styles(page, picture);
}

// The kind must be equal, but the problem need only contain the given words, so a test can name
// the telling part of a message, such as "light box". Other findings in the list do not matter.
bool reported(const std::vector<ControlFinding>& findings, const std::string& kind, const std::string& problem) {
    return std::any_of(findings.begin(), findings.end(), [&](const ControlFinding& finding) {
        return finding.kind == kind && finding.problem.find(problem) != std::string::npos;
    });
}

// Joined into the failure messages, so that a failed expectation shows what the check did report.
std::string all_lines(const std::vector<ControlFinding>& findings) {
    std::string text;
    for (const auto& finding : findings) text += finding.line() + "\n";
    return text;
}

// The empty sheet still leaves the page's own background rule in force, so the controls live under
// a style sheet that says nothing about them. One control may owe several findings: the combo box
// must be reported both for its face and for its arrow.
TEST(ControlStyles, QtDefaultsOnADarkPageAreReported) {
    ControlPage page{QString()};
    const std::vector<ControlFinding> findings = findings_of(page);
    struct Expected {
        const char* kind;
        const char* problem;
    };
    for (const Expected& expected : {Expected{"combo box", "light face"}, Expected{"combo box", "no gold arrow"},
                                     Expected{"spin box", "no gold arrow"}, Expected{"check box", "light box"},
                                     Expected{"radio button", "light box"}, Expected{"scroll bar", "arrow buttons"},
                                     Expected{"item view", "selection drawn in Qt's default"},
                                     Expected{"splitter handle", "grip marks"}}) {
        EXPECT_TRUE(reported(findings, expected.kind, expected.problem))
            << expected.kind << ": " << expected.problem << "\n" << all_lines(findings);
    }
}

// Clearing the sheet after construction removes the page's background rule as well, which is the
// difference from the test above. The expected message is then the missing sheet itself, and the
// splitter handle is not among the kinds expected here.
TEST(ControlStyles, ControlsWithoutAnyStyleSheetAreReported) {
    ControlPage page{QString()};
    page.setStyleSheet(QString());
    const std::vector<ControlFinding> findings = findings_of(page);
    for (const char* kind : {"combo box", "spin box", "check box", "radio button", "scroll bar", "item view"}) {
        EXPECT_TRUE(reported(findings, kind, "without a style sheet")) << kind << "\n" << all_lines(findings);
    }
}

// The counterpart of the tests that look for one finding among many: here a single finding of
// whatever kind fails the test, and its line is printed.
TEST(ControlStyles, TheApplicationStyleSheetPassesEveryControl) {
    ControlPage page{application_style_sheet()};
    const std::vector<ControlFinding> findings = findings_of(page);
    EXPECT_TRUE(findings.empty()) << all_lines(findings);
}

// Each local sheet follows the application's in one string, so where selectors are equally
// specific the later rule wins, and only the properties it names change. That takes away one mark
// while the rest of the theme stays.
TEST(ControlStyles, ALocalSheetThatTakesAMarkAwayIsReported) {
    struct Case {
        const char* sheet;
        const char* kind;
        const char* problem;
    };
    for (const Case& local : {
             // Several cases work on the same control in different ways. Hiding the tick image
             // alone must give "shows no mark"; hiding it and also setting the ticked box's
             // background and border colour must give "looks like the unticked one".
             Case{"QComboBox::down-arrow { image: none; }", "combo box", "no gold arrow"},
             Case{"QComboBox { background: #f4f4f4; }", "combo box", "light face"},
             Case{"QSpinBox::up-arrow { image: none; }", "spin box", "no gold arrow"},
             Case{"QCheckBox::indicator:checked { image: none; }", "check box", "shows no mark"},
             Case{"QCheckBox::indicator { border: 0; background: transparent; }", "check box", "unticked state"},
             Case{"QRadioButton::indicator:checked { image: none; }", "radio button", "shows no mark"},
             Case{"QCheckBox::indicator:checked { image: none; background: #0d1420; border-color: #536079; }",
                  "check box", "looks like the unticked one"},
             Case{"QTableWidget::item:selected { background: #308cc6; }", "item view", "selection drawn"},
             Case{"QScrollBar:vertical { width: 14px; } QScrollBar::add-line:vertical, "
                  "QScrollBar::sub-line:vertical { height: 14px; subcontrol-origin: margin; }",
                  "scroll bar", "arrow buttons"},
         }) {
        // All cases share one expectation, so the trace is what names the failing sheet.
        SCOPED_TRACE(local.sheet);
        // A new page for each case, so that no rule or widget state carries over from the one
        // before.
        ControlPage page{application_style_sheet() + QString::fromLatin1(local.sheet)};
        const std::vector<ControlFinding> findings = findings_of(page);
        // Asks only that the expected finding is present, since one local rule may cause further
        // findings.
        EXPECT_TRUE(reported(findings, local.kind, local.problem)) << all_lines(findings);
    }
}

}  // namespace
}  // namespace lorvane::ui
