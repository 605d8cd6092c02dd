// The configuration page base: the button row, the four signals for each way a page is left,
// and the set of live pages through which the main window reaches them all.

#include "config/configuration_section_widget.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A page as the derived pages build theirs: a form with the button row as its last item.
class Sample_page : public ConfigurationSectionWidget {
  public:
    // The base class supplies buttonsLayout but does not place it; a derived page adds it to its
    // own layout. With false the row stays out of the page, and findChild does not find its
    // buttons.
    explicit Sample_page(bool place_buttons = true) {
        auto* top = new QVBoxLayout(this);
        top->addWidget(new QPushButton("a control"));
        if (place_buttons)
            top->addLayout(buttonsLayout);
    }
};

// A missing button is recorded as a failure but the null pointer is still returned, so a caller
// that uses it further has to assert first.
QPushButton* button(QWidget& page, const char* name) {
    auto* b = page.findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << "no button " << name;
    return b;
}

// The order in which the four signals came.
struct Signal_log {
    // The lambdas hold this and the connections name no context object. The log must therefore
    // stay where it was built and must not be copied or moved, and the page must not emit once the
    // log is gone.
    explicit Signal_log(ConfigurationSectionWidget& page) {
        QObject::connect(&page, &ConfigurationSectionWidget::configChanged, [this] { order.push_back("changed"); });
        QObject::connect(&page, &ConfigurationSectionWidget::configOk, [this] { order.push_back("ok"); });
        QObject::connect(&page, &ConfigurationSectionWidget::configApply, [this] { order.push_back("apply"); });
        QObject::connect(&page, &ConfigurationSectionWidget::configCancel, [this] { order.push_back("cancel"); });
    }
    std::vector<std::string> order;
};

} // namespace

TEST(ConfigurationPage, ButtonRowReadsOkCancelApplyOnTheRight) {
    Sample_page page;
    page.resize(400, 120);
    page.show();
    // Positions and widths are settled by the layout when the window is shown, so the geometry
    // checks below have to wait for the exposed window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, hang_bound::ms));
    QPushButton* ok = button(page, "okButton");
    QPushButton* cancel = button(page, "cancelButton");
    QPushButton* apply = button(page, "applyButton");
    ASSERT_TRUE(ok && cancel && apply);
    EXPECT_EQ(ok->text(), "Ok");
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(apply->text(), "Apply");
    for (QPushButton* b : {ok, cancel, apply})
        EXPECT_EQ(b->width(), 60);
    EXPECT_LT(ok->x(), cancel->x());
    EXPECT_LT(cancel->x(), apply->x());
    // At a width of 400 the Ok button has to start right of 133, which a row aligned to the left
    // would not reach.
    EXPECT_GT(ok->x(), page.width() / 3) << "the row is pushed to the right edge";
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->autoDefault());
    EXPECT_FALSE(apply->autoDefault());
    // In a QDialog a focused push button with autoDefault on takes over as the default button.
    // With it off, Ok keeps that role and Enter still means Ok while Cancel has the focus.
    cancel->setFocus();
    EXPECT_FALSE(cancel->isDefault());
}

TEST(ConfigurationPage, EachWayOutEmitsItsSignals) {
    // Each case leaves the page in one way and lists the signals in the order they must come. Ok
    // and Apply emit their own signal before "changed", and close() called from code emits
    // nothing, unlike a close by the user, which counts as a cancel.
    struct case_t {
        const char* name;
        std::function<void(Sample_page&)> act;
        std::vector<std::string> expected;
        bool stays_visible;
    };
    const std::vector<case_t> cases = {
        {"Ok", [](Sample_page& p) { button(p, "okButton")->click(); }, {"ok", "changed"}, false},
        {"Apply", [](Sample_page& p) { button(p, "applyButton")->click(); }, {"apply", "changed"}, true},
        {"Cancel", [](Sample_page& p) { button(p, "cancelButton")->click(); }, {"cancel"}, false},
        {"close() from code", [](Sample_page& p) { p.close(); }, {}, false},
        {"title-bar close",
         [](Sample_page& p) {
             // Synchronous delivery handles the close event before this call returns. A queued
             // event would arrive after the log had been compared.
             QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(p.windowHandle());
         },
         {"cancel"},
         false},
        {"Escape", [](Sample_page& p) { QTest::keyClick(&p, Qt::Key_Escape); }, {"cancel"}, false},
    };
    for (const case_t& c : cases) {
        Sample_page page;
        // The log is connected before the page is shown, so a signal sent during showing would
        // also be caught and spoil the expected order.
        Signal_log log(page);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, hang_bound::ms)) << c.name;
        c.act(page);
        EXPECT_EQ(log.order, c.expected) << c.name;
        EXPECT_EQ(page.isVisible(), c.stays_visible) << c.name;
    }
}

TEST(ConfigurationPage, OkAcceptsAModalPageAndCancelAndEscapeRejectIt) {
    for (const char* name : {"okButton", "cancelButton", "escape"}) {
        Sample_page page;
        // exec() blocks, so the action is queued first and runs once the dialog's own event loop
        // has started. The page is the timer's context object, so the lambda cannot run after the
        // page is destroyed.
        QTimer::singleShot(0, &page, [&page, name] {
            if (std::string(name) == "escape")
                QTest::keyClick(&page, Qt::Key_Escape);
            else
                button(page, name)->click();
        });
        const int result = page.exec();
        EXPECT_EQ(result, std::string(name) == "okButton" ? QDialog::Accepted : QDialog::Rejected) << name;
    }
}

TEST(ConfigurationPage, APageWithoutTheRowShowsNoButtonsAndItsSlotsStillWork) {
    Sample_page page(false);
    Signal_log log(page);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, hang_bound::ms));
    EXPECT_EQ(page.findChild<QPushButton*>("okButton"), nullptr);
    // The slots are called directly, since there is no button to click. Apply still gives its two
    // signals in order and Cancel its one.
    page.onApplyConfig();
    page.onCancelConfig();
    EXPECT_EQ(log.order, (std::vector<std::string>{"apply", "changed", "cancel"}));
}

TEST(ConfigurationPage, InstancesHoldExactlyTheLivePages) {
    // The set is shared by the whole process, so pages that were alive before the test are noted
    // and counted into each expected set.
    const std::set<ConfigurationSectionWidget*> before = ConfigurationSectionWidget::instances();
    // The fixed seed repeats the same sequence on every run, so the step number in a failure
    // message is enough to find it again.
    std::mt19937 random(27);
    std::vector<std::unique_ptr<Sample_page>> pages;
    for (int step = 0; step < 400; ++step) {
        // About two draws in three add a page, so the list grows while pages keep leaving from
        // random places. The empty check comes first, which also keeps the modulo in the other
        // branch from dividing by zero.
        if (pages.empty() || random() % 3 != 0) {
            pages.push_back(std::make_unique<Sample_page>(random() % 2 == 0));
        } else {
            pages.erase(pages.begin() + std::ptrdiff_t(random() % pages.size()));
        }
        std::set<ConfigurationSectionWidget*> expected = before;
        for (const auto& p : pages)
            expected.insert(p.get());
        ASSERT_EQ(ConfigurationSectionWidget::instances(), expected) << "step " << step;
    }
    // A page deleted by its parent window leaves the set too.
    auto* window = new QWidget;
    auto* child = new Sample_page;
    // Qt::Dialog keeps the page a window of its own although it now has a parent. The parent owns
    // it from here on, so the test must not delete it itself.
    child->setParent(window, Qt::Dialog);
    EXPECT_TRUE(ConfigurationSectionWidget::instances().count(child));
    delete window;
    // The page is gone by now; its pointer serves as a key to look up and must not be
    // dereferenced.
    EXPECT_FALSE(ConfigurationSectionWidget::instances().count(child));
}
