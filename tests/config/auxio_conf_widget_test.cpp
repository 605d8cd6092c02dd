// The AUX I/O page: its defaults, what it shows and gives back for each mode, the trigger-enable
// group, and the Force button.

#include "config/auxio_conf_widget.h"

#include "tests/config/page_test_support.h"
#include "tests/support/keep_files.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// Kind 35 takes the board-wide AUX-input parameter, kind 56 does not.
constexpr uint32_t kind_with_parameter = 35;
// On this kind the buffers-per-trigger-enable count is locked at 1.
constexpr uint32_t kind_without_parameter = 56;

// Takes the mode as a plain int so that rows can also hold modes the page has no option for, such
// as 8 or 99. The fields follow in the order mode, parameter, software trigger enable, buffers per
// trigger enable.
Auxio_configuration aux(int mode, uint32_t parameter, bool software = false, uint32_t buffers = 1) {
    return {static_cast<qvx::aux_io_mode_t>(mode), parameter, software, buffers};
}

} // namespace

TEST(AuxioPage, Defaults) {
    AuxioConfWidget page(AcquireDomain(board_of(kind_with_parameter)));
    EXPECT_EQ(page.get_config(), aux(0, 0, false, 1));
    EXPECT_FALSE(control<QGroupBox>(page, "trigEnableGroupBox")->isEnabled());
    EXPECT_EQ(items(control<QComboBox>(page, "inTrigEnableEdgeComboBox")), (QStringList{"Positive", "Negative"}));
    // The divider box shows 2 although the configuration's parameter is 0: the parameter is taken
    // from the box only in the pacer mode.
    EXPECT_EQ(control<QSpinBox>(page, "outPacerDividerSpinBox")->value(), 2);
    EXPECT_FALSE(control<QGroupBox>(page, "inputSignalGroupBox")->isEnabled());
    // These options cannot be picked by hand, but a stored configuration can still select the busy
    // and serial-in ones, as the next test shows.
    for (const char* fixed : {"outBusyRadioButton", "inGateRadioButton", "inSerialInRadioButton"})
        EXPECT_FALSE(control<QRadioButton>(page, fixed)->isEnabled()) << fixed;
}

TEST(AuxioPage, ShowsAndGivesBack) {
    struct row {
        Auxio_configuration stored;
        const char* option;
        bool output;
        Auxio_configuration back;
    };
    // The parameter's meaning depends on the mode: a divider for mode 2, an edge for mode 1. The
    // software flag is kept in the output modes 0 and 4 but comes back false in mode 1, and that
    // does not count as a problem.
    const row rows[] = {
        {aux(2, 10), "outPacerRadioButton", true, aux(2, 10)},
        {aux(1, 2, true), "inTrigEnableRadioButton", false, aux(1, 2, false)},
        {aux(1, 1), "inTrigEnableRadioButton", false, aux(1, 1)},
        {aux(4, 0, true), "outBusyRadioButton", true, aux(4, 0, true)},
        {aux(14, 0), "outSerialOutRadioButton", true, aux(14, 0)},
        {aux(13, 0), "inAuxInRadioButton", false, aux(13, 0)},
        {aux(15, 0), "inSerialInRadioButton", false, aux(15, 0)},
        {aux(0, 0, true, 500), "outTriggerRadioButton", true, aux(0, 0, true, 500)},
    };
    // A new page for each row, so no option or reported problem carries over from the row before.
    for (const row& r : rows) {
        AuxioConfWidget page(AcquireDomain(board_of(kind_with_parameter)));
        page.set_config(r.stored);
        EXPECT_TRUE(control<QRadioButton>(page, r.option)->isChecked()) << r.option;
        EXPECT_EQ(control<QRadioButton>(page, "outputRadioButton")->isChecked(), r.output) << r.option;
        EXPECT_EQ(page.get_config(), r.back) << r.option;
        EXPECT_TRUE(control<QLabel>(page, "problemLabel")->isHidden()) << r.option;
    }
}

TEST(AuxioPage, ValuesThePageCannotHoldAreReported) {
    struct row {
        Auxio_configuration stored;
        Auxio_configuration back;
    };
    // Mode 8 has no option: the input direction with its (default) trigger-enable option.
    const row rows[] = {
        {aux(8, 0), aux(1, 1)},       {aux(99, 0), aux(1, 1)}, {aux(2, 1), aux(2, 2)},
        {aux(2, 5000), aux(2, 1000)}, {aux(1, 7), aux(1, 1)},  {aux(0, 0, false, 20000), aux(0, 0, false, 9999)},
    };
    // Divider 1 is raised to 2 and 5000 is cut to 1000, edge 7 falls back to 1, and 20000 buffers
    // become 9999. Each replacement must also show the problem label.
    for (const row& r : rows) {
        AuxioConfWidget page(AcquireDomain(board_of(kind_with_parameter)));
        page.set_config(r.stored);
        EXPECT_EQ(page.get_config(), r.back) << static_cast<int>(r.stored.mode) << " " << r.stored.parameter;
        EXPECT_FALSE(control<QLabel>(page, "problemLabel")->isHidden()) << static_cast<int>(r.stored.mode);
    }
}

// Walks one page through both directions. In the output direction the software check box controls
// the group, in the input direction the selected option does.
TEST(AuxioPage, TriggerEnableGroupFollowsTheDirection) {
    AuxioConfWidget page(AcquireDomain(board_of(kind_with_parameter)));
    auto* group = control<QGroupBox>(page, "trigEnableGroupBox");
    auto* software = control<QCheckBox>(page, "softwareTriggerEnableCheckBox");
    software->setChecked(true);
    EXPECT_TRUE(group->isEnabled());
    software->setChecked(false);
    EXPECT_FALSE(group->isEnabled());
    // Left checked on purpose: the group must still go off when the AUX-in option is chosen below,
    // which shows that the check box has no say in the input direction.
    software->setChecked(true);
    // In the input direction the group follows the trigger-enable option instead.
    page.on_inputRadioButton_clicked();
    EXPECT_TRUE(group->isEnabled());
    control<QRadioButton>(page, "inAuxInRadioButton")->setChecked(true);
    EXPECT_FALSE(group->isEnabled());
    control<QRadioButton>(page, "inTrigEnableRadioButton")->setChecked(true);
    EXPECT_TRUE(group->isEnabled());
    // The slot is called directly because setChecked on a radio button does not emit clicked. The
    // software box is still checked, so the group stays on after the return to output, and the
    // mode is 0 again.
    page.on_outputRadioButton_clicked();
    EXPECT_TRUE(group->isEnabled());
    EXPECT_EQ(page.get_config().mode, qvx::aux_io_mode_t{0});
}

TEST(AuxioPage, BuffersWithoutTheParameter) {
    AuxioConfWidget page(AcquireDomain(board_of(kind_without_parameter)));
    auto* buffers = control<QSpinBox>(page, "buffersPerTriggerEnableSpinBox");
    EXPECT_FALSE(buffers->isEnabled());
    // A stored count of 40 must not get through: the box stays locked and the configuration gives
    // 1.
    page.set_config(aux(1, 1, false, 40));
    EXPECT_EQ(buffers->value(), 1);
    EXPECT_FALSE(buffers->isEnabled());
    EXPECT_EQ(page.get_config().buffers_per_trigger_enable, 1u);
}

TEST(AuxioPage, ForceEmitsOncePerClick) {
    AuxioConfWidget page(AcquireDomain(board_of(kind_with_parameter)));
    // Mode 1 turns the trigger-enable group on first, since a disabled button would ignore the
    // simulated clicks.
    page.set_config(aux(1, 1));
    const Auxio_configuration before = page.get_config();
    QSignalSpy force(&page, &AuxioConfWidget::force_trigger_enable);
    auto* button = control<QPushButton>(page, "forceButton");
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one signal per click: a button connected twice would already give 2 here. Forcing is
    // a momentary action, so the configuration must be the same afterwards.
    EXPECT_EQ(force.count(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(force.count(), 2);
    EXPECT_EQ(page.get_config(), before);
}

TEST(AuxioPage, Picture) {
    AuxioConfWidget page(AcquireDomain(board_of(kind_with_parameter)));
    page.set_config(aux(2, 10, true, 4));
    page.show();
    page.adjustSize();
    // Without a folder for kept files the test still builds, fills and shows the page, but saves
    // nothing.
    if (const auto dir = keep_files::folder()) {
        EXPECT_TRUE(page.grab().save(QString::fromStdString((*dir / "auxio_page.png").string())));
    }
}
