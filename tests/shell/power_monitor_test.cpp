// The power monitor of a board on the emulated boards: the table's shape and cells, the labels
// above it, the heading, Clear Int., refreshing only while shown, the multi-board tabs, the
// inactive form, and failures reported instead of thrown.
#include "shell/power_monitor.h"

#include "board/typed_calls.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "tests/shell/board_tools_test_support.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using emulated_boards::power_record;

// The parameters put low before high, but the initializer fills ideal, high, low, the member order
// of the channel type. All five numbers are plain int32_t, so a swap here would compile and turn
// every limit check upside down.
qvx::power_monitor_channel_t pm_channel(int32_t unit, const char* name, int32_t value, int32_t ideal, int32_t low,
                                        int32_t high) {
    return {static_cast<qvx::power_unit_t>(unit), name, value, ideal, high, low};
}

// Calls the slot by name through the meta-object, so renaming updateSlot fails here at run time,
// not when compiling. Dialog and test share a thread, so the refresh is finished when this
// returns. The ASSERT leaves just this helper: a test goes on after it fails.
void pm_refresh(PowerMonitor& monitor) { ASSERT_TRUE(QMetaObject::invokeMethod(&monitor, "updateSlot")); }

// Reads the brush stored in the cell's item, not a drawn pixel. The cell must exist, as item()
// gives null for one that was not set.
QColor pm_colour(const PowerMonitor& monitor, int row, int column) {
    return monitor.table()->item(row, column)->background().color();
}

using pm_messages_t = shell_dialogs::messages_t;

} // namespace

// Units 1 and 4 are the temperatures: 96 000 is yellow for them and green for units 0 and 2. The
// rows put the upper warning edge between 94 000 and 96 000 without fixing it exactly. An input
// without a name is grey even at 100 001, so the name decides before the limits do.
TEST(PowerMonitorCells, ColourByLimitsAndUnit) {
    struct row_t {
        int32_t unit;
        const char* name;
        int32_t value;
        QColor colour;
    };
    // Ideal 50 000, limits 0 and 100 000: the outer tenth of the span is a warning for a
    // temperature only.
    const row_t rows[] = {
        {1, "Temp", 94000, Qt::green},  {1, "Temp", 96000, Qt::yellow},   {1, "Temp", 100001, Qt::red},
        {1, "Temp", 4000, Qt::yellow},  {1, "Temp", -1, Qt::red},         {4, "Temp", 96000, Qt::yellow},
        {0, "Vdd", 96000, Qt::green},   {2, "Current", 99999, Qt::green}, {0, "Vdd", 100001, Qt::red},
        {0, "", 100001, QColor(192, 192, 192)}, {1, "", 96000, QColor(192, 192, 192)},
    };
    for (const auto& r : rows) {
        const auto brush = PowerMonitor::cellBrush(pm_channel(r.unit, r.name, r.value, 50000, 0, 100000));
        EXPECT_EQ(brush.color(), r.colour) << r.unit << " " << r.name << " " << r.value;
        // The style is checked apart from the colour because a brush can carry a colour and still
        // have a style that paints nothing.
        EXPECT_EQ(brush.style(), Qt::SolidPattern);
    }
}

// Units 0 to 2 count thousandths and units 3 to 5 millionths: 3300 and 1250300 become 3.30 V and
// 1.25 V. Unit 1 shows one decimal, the others two. In the tool tip the ideal value keeps more
// digits than the limits: 40123400 reads 40.1234, while the limit 1237500 reads 1.24. The limits
// 3135 and 3465 lie halfway and come out as 3.13 and 3.46, so another way of rounding would show
// up here.
TEST(PowerMonitorCells, TextsAndToolTipsPerUnit) {
    struct row_t {
        int32_t unit;
        int32_t value, ideal, low, high;
        const char* text;
        const char* tip;
    };
    const row_t rows[] = {
        {0, 3300, 3300, 3135, 3465, "3.30 V", "Rail\nIdeal: 3.3 V\nLimit low: 3.13 V\nLimit high: 3.46 V"},
        {1, 42500, 50000, 0, 100000, "42.5 °C", "Rail\nIdeal: 50 °C\nLimit low: 0 °C\nLimit high: 100 °C"},
        {2, 1460, 1500, 0, 2500, "1.46 A", "Rail\nIdeal: 1.5 A\nLimit low: 0 A\nLimit high: 2.5 A"},
        {3, 1250300, 1250000, 1237500, 1262500, "1.25 V", "Rail\nIdeal: 1.25 V\nLimit low: 1.24 V\nLimit high: 1.26 V"},
        {4, 36250000, 40123400, 0, 70000000, "36.25 °C",
         "Rail\nIdeal: 40.1234 °C\nLimit low: 0 °C\nLimit high: 70 °C"},
        {5, 420000, 400000, 300000, 500000, "0.42 A", "Rail\nIdeal: 0.4 A\nLimit low: 0.3 A\nLimit high: 0.5 A"},
    };
    for (const auto& r : rows) {
        const auto c = pm_channel(r.unit, "Rail", r.value, r.ideal, r.low, r.high);
        EXPECT_EQ(PowerMonitor::cellText(c), QString::fromUtf8(r.text)) << r.unit;
        EXPECT_EQ(PowerMonitor::cellToolTip(c), QString::fromUtf8(r.tip)) << r.unit;
    }
    // An unnamed input: no text and no tool tip. The name ends at its first NUL, as the board's
    // 32-character field does.
    const auto unnamed = pm_channel(0, "", 3300, 3300, 3135, 3465);
    // The numbers are those of a valid 3.3 V input, so the missing name alone must empty both
    // texts.
    EXPECT_TRUE(PowerMonitor::cellText(unnamed).isEmpty());
    EXPECT_TRUE(PowerMonitor::cellToolTip(unnamed).isEmpty());
    auto padded = pm_channel(0, "", 3300, 3300, 3135, 3465);
    // This string has a length of 32, so a plain test for an empty string would take it for a
    // name. The text must be cut at the first NUL before it is judged.
    padded.name = std::string(32, '\0');
    EXPECT_TRUE(PowerMonitor::cellText(padded).isEmpty());
}

TEST(PowerMonitor, TableShapeIsTheFirstListsAndLaterListsFillItCellByCell) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    {
        // The inner scope destroys this dialog before the second one is built from the shorter
        // list.
        PowerMonitor monitor(1, 1, nullptr);
        // The inactive form has a null table, so the test must stop here before it uses table().
        ASSERT_FALSE(monitor.inactive());
        ASSERT_EQ(monitor.channels().size(), 30u);
        // 30 inputs fill three columns of ten. The row headers checked below are the names of the
        // first ten inputs.
        ASSERT_EQ(monitor.table()->rowCount(), 10);
        ASSERT_EQ(monitor.table()->columnCount(), 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(monitor.table()->horizontalHeaderItem(c)->text(), QString("Device%1").arg(c + 1));
        EXPECT_EQ(monitor.table()->verticalHeaderItem(0)->text(), "Vdd");
        EXPECT_EQ(monitor.table()->verticalHeaderItem(2)->text(), "AIN1/Ext.Temp");
        EXPECT_EQ(monitor.table()->verticalHeaderItem(9)->text(), "AIN8");
        // Cell (row, column) shows element column × 10 + row.
        EXPECT_EQ(monitor.table()->item(1, 0)->text(), QString::fromUtf8("42.5 °C"));
        // Row 1 of column 1 is element 1 × 10 + 1 = 11.
        EXPECT_EQ(monitor.table()->item(1, 1)->text(), QString::fromUtf8("47.0 °C"));
        EXPECT_EQ(monitor.table()->item(0, 0)->toolTip().section('\n', 0, 0), "Vdd");
        EXPECT_FALSE(monitor.table()->editTriggers() != QAbstractItemView::NoEditTriggers);
        EXPECT_FALSE(monitor.table()->showGrid());

        // A shorter list at a refresh: the cells past its end are emptied, nothing is read past it.
        emulated_boards::set_power_channel_count(1, 1, 25);
        // Showing the dialog makes it read the list again, so no explicit refresh is needed before
        // the checks.
        monitor.show();
        EXPECT_EQ(monitor.channels().size(), 25u);
        EXPECT_EQ(monitor.table()->columnCount(), 3) << "the table keeps its shape";
        // With 25 inputs the last element is 24, at row 4 of column 2. Row 5 is element 25, the
        // first one past the end, so these checks sit on both sides of the boundary.
        EXPECT_TRUE(monitor.table()->item(5, 2)->text().isEmpty());
        // An emptied cell takes the same grey as an unnamed input, so no colour of the old value
        // stays behind.
        EXPECT_EQ(pm_colour(monitor, 5, 2), QColor(192, 192, 192));
        EXPECT_FALSE(monitor.table()->item(4, 2)->text().isEmpty());
    }
    // Built from 25 inputs: two columns, the last five inputs never shown.
    emulated_boards::set_power_channel(1, 1, 24, power_record(0, "Never shown", 1000, 1000, 900, 1100));
    PowerMonitor monitor(1, 1, nullptr);
    // Only full columns of ten are built: 25 / 10 gives 2, which leaves out elements 20 to 24. The
    // input renamed above is element 24, so its name must not turn up in any cell.
    ASSERT_EQ(monitor.table()->columnCount(), 2);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 10; ++r)
            EXPECT_NE(monitor.table()->item(r, c)->toolTip().section('\n', 0, 0), "Never shown");
}

TEST(PowerMonitor, LabelsAndHeading) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    PowerMonitor monitor(1, 1, nullptr);
    const qvx::board_handle_t board = qvx::get_board_by_system_id(1, 1);
    // The serial number is read from the board so that the expected heading follows whatever the
    // emulation reports.
    const std::string serial = qvx::get_serial_number(board);
    EXPECT_EQ(monitor.identification()->title().toStdString(),
              "QX56 - " + serial + " - [6.2.5 6.2.0 52.04] [Gen4 x16] - Orvane 3.1.3");
    EXPECT_EQ(monitor.windowTitle(), "Power Monitor");
    EXPECT_EQ(monitor.objectName(), "PowerMonitorWidget");
    // The emulated board: 42.5 °C from the temperature parameter, its "ADC Temp" input 47 °C, 1.2 A
    // on the 3.3 V input and 1.46 A on the 12 V input.
    EXPECT_EQ(monitor.fpga_temperature_label()->text(), QString::fromUtf8("42.5 °C"));
    EXPECT_TRUE(monitor.fpga_temperature_label()->toolTip().isEmpty());
    EXPECT_EQ(monitor.adc_temperature_label()->text(), QString::fromUtf8("47.0 °C"));
    // Each current is multiplied by the voltage in its input's name: 1.2 × 3.3 + 1.46 × 12 = 3.96
    // + 17.52 = 21.48, shown as 21.5 W.
    EXPECT_EQ(monitor.power_label()->text(), "21.5 W");

    struct row_t {
        const char* what;
        std::vector<power_monitor_record> inputs;
        const char* power;
        const char* adc;
    };
    // Power is worked out from inputs of unit 2 whose name holds 3.3V or 12V. 1 A and 0.5 A give
    // 3.3 + 6 = 9.3 W. A name with both voltages counts its current twice: 3.3 + 12 = 15.3 W. Of
    // two 12V inputs the later one replaces the first: 0.25 × 12 = 3.0 W, not 15.0 W. The ADC
    // value 51260 is 51.26 °C and is rounded to one decimal.
    const std::vector<row_t> rows = {
        {"1 A on 3.3 V and 0.5 A on 12 V",
         {power_record(2, "3.3V current", 1000, 1000, 0, 3000), power_record(2, "12V current", 500, 500, 0, 3000)},
         "9.3 W", "--°C"},
        {"one input named with both", {power_record(2, "3.3V/12V current", 1000, 1000, 0, 3000)}, "15.3 W", "--°C"},
        {"a later match overwrites",
         {power_record(2, "12V a", 1000, 1000, 0, 3000), power_record(2, "12V b", 250, 1000, 0, 3000)}, "3.0 W",
         "--°C"},
        {"no current inputs", {power_record(0, "12V rail", 12000, 12000, 11000, 13000)}, "--W", "--°C"},
        {"a current in another unit does not count", {power_record(5, "12V current", 500000, 0, 0, 900000)}, "--W",
         "--°C"},
        {"the ADC temperature by name", {power_record(1, "ADC Temp 2", 51260, 50000, 0, 100000)}, "--W", "51.3 °C"},
    };
    // A hidden dialog ignores refreshes, so without this the labels would keep their first values
    // through all the rows.
    monitor.show();
    for (const auto& row : rows) {
        // Empties the list before each row. Otherwise the second input of the first row would
        // still be there when the next row sets just one.
        emulated_boards::set_power_channel_count(1, 1, 0);
        for (size_t i = 0; i < row.inputs.size(); ++i)
            emulated_boards::set_power_channel(1, 1, uint32_t(i), row.inputs[i]);
        pm_refresh(monitor);
        EXPECT_EQ(monitor.power_label()->text(), QString::fromUtf8(row.power)) << row.what;
        EXPECT_EQ(monitor.adc_temperature_label()->text(), QString::fromUtf8(row.adc)) << row.what;
    }
    // The last row had no current input, so the power label is still without a value and its tool
    // tip gives the reason.
    EXPECT_EQ(monitor.power_label()->toolTip(), "QX56 does not report power consumption.");
    // The last row did have an ADC temperature. The list has to be emptied and read again before
    // that label can lose its value and gain its tool tip.
    emulated_boards::set_power_channel_count(1, 1, 0);
    pm_refresh(monitor);
    EXPECT_EQ(monitor.adc_temperature_label()->toolTip(), "QX56 does not report ADC temperature.");

    // The temperature parameter cannot be read.
    emulated_boards::set_fault("KorvelGetParameter", 513);
    pm_refresh(monitor);
    // The FPGA temperature comes from a board parameter and not from the input list, so the empty
    // list above does not affect it; the failing parameter read does.
    EXPECT_EQ(monitor.fpga_temperature_label()->text(), QString::fromUtf8("--°C"));
    EXPECT_EQ(monitor.fpga_temperature_label()->toolTip(), "QX56 does not report FPGA temperature.");
}

TEST(PowerMonitor, ClearInterruptsListsTheClearedInputs) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    // Declared before the dialog, so it is destroyed after it and can collect messages for the
    // dialog's whole life.
    pm_messages_t messages;
    PowerMonitor monitor(1, 1, nullptr);
    // Drops earlier messages, clicks, and returns the one message that the click must produce.
    // EXPECT does not stop the test, so the empty case returns a default message instead of
    // calling back() on an empty list.
    const auto press = [&] {
        messages.shown.clear();
        monitor.clear_interrupts_button()->click();
        EXPECT_EQ(messages.shown.size(), 1u);
        return messages.shown.empty() ? ui::message_t{} : messages.shown.back();
    };
    // The dialog is not shown anywhere in this test: unlike the timed refresh, the button works
    // while the dialog is hidden.
    auto m = press();
    EXPECT_EQ(m.text, "No interrupts detected.");
    EXPECT_EQ(m.title, "Orvane");
    EXPECT_EQ(m.kind, ui::message_kind::warning);
    EXPECT_EQ(m.parent, nullptr);

    // Bits 0 and 5 of 30 inputs, and bit 31, past the list, ignored.
    emulated_boards::set_power_interrupts(1, 1, (1u << 0) | (1u << 5) | (1u << 31));
    m = press();
    // Bit i stands for element i of the list, so bits 0 and 5 name Vdd and the 3.3V input current,
    // one line each in rising order.
    EXPECT_EQ(m.text, "The following interrupts were cleared:\n\nVdd value exceeds limits.\n3.3V input current value "
                      "exceeds limits.");
    // The board cleared what it reported.
    EXPECT_EQ(press().text, "No interrupts detected.");
    // The list has elements 0 to 29, so bit 30 is the first one without an input. With no other
    // bit set, the result must read as if nothing had been reported.
    emulated_boards::set_power_interrupts(1, 1, 1u << 30);
    EXPECT_EQ(press().text, "No interrupts detected.") << "a bit past the list only";

    // A board that cannot be asked: a message, no exception.
    emulated_boards::set_fault("KorvelGetPowerMonitorChannels", 513);
    m = press();
    EXPECT_NE(m.text.indexOf("KorvelGetPowerMonitorChannels"), -1) << m.text.toStdString();
}

TEST(PowerMonitor, RefreshesOnlyWhileShownAndReportsFailures) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    pm_messages_t messages;
    PowerMonitor monitor(1, 1, nullptr);
    ASSERT_NE(monitor.refresh_timer(), nullptr);
    // The timer runs while the dialog is hidden too. It is the slot that skips the read, which is
    // why the ticks below call the slot directly.
    EXPECT_TRUE(monitor.refresh_timer()->isActive());
    EXPECT_EQ(monitor.refresh_timer()->interval(), 10000);
    EXPECT_FALSE(monitor.refresh_timer()->isSingleShot());

    const auto reads = [] { return emulated_boards::call_count("KorvelGetPowerMonitorChannels"); };
    // Counts are compared with a baseline because building the dialog has already read the list.
    const uint64_t hidden = reads();
    pm_refresh(monitor);
    EXPECT_EQ(reads(), hidden) << "a hidden dialog reads nothing on a tick";

    emulated_boards::set_power_value(1, 1, 0, 2000); // Vdd below its limit
    monitor.show();
    // Asks for more reads, not for an exact number, so showing may read the list more than once.
    EXPECT_GT(reads(), hidden) << "shown: read before it shows";
    EXPECT_EQ(monitor.table()->item(0, 0)->text(), "2.00 V");
    // 2000 is 2.00 V. The change was made while the dialog was hidden, so text and colour prove
    // that showing it fetched new values.
    EXPECT_EQ(pm_colour(monitor, 0, 0), QColor(Qt::red));
    const uint64_t shown = reads();
    pm_refresh(monitor);
    EXPECT_GT(reads(), shown);

    // A failing refresh is reported once per tick, and the table keeps what it showed.
    emulated_boards::set_fault("KorvelGetPowerMonitorChannels", 513);
    pm_refresh(monitor);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.indexOf("KorvelGetPowerMonitorChannels"), -1);
    EXPECT_EQ(monitor.table()->item(0, 0)->text(), "2.00 V");
    monitor.hide();
    // The fault is still set. The count stays at 1 because a hidden dialog does not read and so
    // has nothing to report.
    pm_refresh(monitor);
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(PowerMonitor, ToolTipsOnlyOverTheBadge) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    PowerMonitor monitor(1, 1, nullptr);
    monitor.show();
    QTableWidgetCustom* table = monitor.table();
    // The header sizes give the top left corner of cell (0, 0) in the table's own coordinates. The
    // cell points below are offsets from it.
    const QPoint corner(table->verticalHeader()->width(), table->horizontalHeader()->height());
    // What the tool tip shows after the cursor rests at the point (a tip already shown stays
    // shown a while: the last one shown is what counts).
    const auto hover = [&](QPoint in_table) {
        // The event goes to the viewport, which excludes the headers, so the point is converted
        // from table to viewport coordinates. The global position is passed as well.
        QHelpEvent event(QEvent::ToolTip, table->viewport()->mapFrom(table, in_table),
                         table->mapToGlobal(in_table));
        // sendEvent delivers at once, so the tool tip text can be read on the next line without
        // running the event loop.
        QApplication::sendEvent(table->viewport(), &event);
        return QToolTip::text();
    };
    const int w = table->columnWidth(0);
    const int h = table->rowHeight(0);
    // The badge spans (8, 5) to (62, 27) of its cell.
    const QPoint cell_11 = corner + QPoint(w, h);
    const QPoint cell_00 = corner;
    const QPoint cell_20 = corner + QPoint(0, 2 * h);
    ASSERT_FALSE(table->item(0, 0)->toolTip().isEmpty());
    // This hover has to come first: it puts up a known tip, and the two misses after it are
    // recognised by that tip staying unchanged.
    EXPECT_EQ(hover(cell_11 + QPoint(30, 15)), table->item(1, 1)->toolTip());
    EXPECT_EQ(hover(cell_00 + QPoint(2, 2)), table->item(1, 1)->toolTip()) << "outside the badge: no new tip";
    EXPECT_EQ(hover(cell_00 + QPoint(66, 30)), table->item(1, 1)->toolTip()) << "outside the badge: no new tip";
    // (9, 6) is just inside the badge's top left corner, and (61, 26) below is just inside the
    // bottom right one. Using another cell for the second makes its tip differ from the one
    // already shown.
    EXPECT_EQ(hover(cell_00 + QPoint(9, 6)), table->item(0, 0)->toolTip());
    EXPECT_EQ(hover(cell_20 + QPoint(61, 26)), table->item(2, 0)->toolTip());
}

TEST(PowerMonitor, BoardWithoutHandleGivesTheInactiveForm) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    pm_messages_t messages;
    // A null name counts the calls to all functions, so the difference at the end covers
    // everything the dialog asked of the boards.
    const uint64_t before = emulated_boards::call_count(nullptr);
    PowerMonitor monitor(1, 2, nullptr); // system 1 has one board
    EXPECT_TRUE(monitor.inactive());
    EXPECT_EQ(monitor.table(), nullptr);
    EXPECT_EQ(monitor.refresh_timer(), nullptr);
    monitor.show();
    // The inactive form still has the button, but a click must neither reach the board nor show a
    // message.
    monitor.clear_interrupts_button()->click();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(emulated_boards::call_count("KorvelGetPowerMonitorChannels"), 0u);
    EXPECT_LE(emulated_boards::call_count(nullptr) - before, 1u) << "only the handle was asked for";
}

TEST(PowerMonitor, MainWindowTabsAndTheToolsAction) {
    // Semicolons separate systems and commas the boards in one: system 1 has two boards, system 2
    // has one.
    EMULATE_BOARDS("56,56;29");
    board_tools::window_t fixture("power-monitor-window");
    Orvane& window = *fixture.window;
    PowerMonitorMultiBoard* multi = window.power_monitor_multi(1);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->tabs()->count(), 2);
    EXPECT_EQ(multi->tabs()->tabText(0), "1 - QX56");
    EXPECT_EQ(multi->tabs()->tabText(1), "2 - QX56");
    // The tab holds the same dialog object that the window hands out for board 2, not a second
    // copy.
    EXPECT_EQ(multi->tabs()->widget(1), window.power_monitor(1, 2));
    EXPECT_EQ(window.power_monitor_multi(2), nullptr) << "a one-board system has none";
    ASSERT_NE(window.power_monitor(2, 1), nullptr);

    window.form()->actionPowerMonitor->trigger();
    EXPECT_TRUE(multi->isVisible());
    // Hidden again so that the next visibility check proves the click on the temperature field
    // opened it, not the action before.
    multi->hide();
    window.onHudLineEditClicked("temperature");
    EXPECT_TRUE(multi->isVisible());
    // The click also selects a tab: the one of board 1.
    EXPECT_EQ(multi->tabs()->currentWidget(), window.power_monitor(1, 1));
}

TEST(PowerMonitor, MainWindowOneBoard) {
    EMULATE_BOARDS("56");
    board_tools::window_t fixture("power-monitor-one");
    Orvane& window = *fixture.window;
    // With a single board there is no tabbed window, so the action and the temperature field both
    // open the board's own dialog.
    EXPECT_EQ(window.power_monitor_multi(1), nullptr);
    PowerMonitor* monitor = window.power_monitor(1, 1);
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->isVisible());
    window.form()->actionPowerMonitor->trigger();
    EXPECT_TRUE(monitor->isVisible());
    monitor->hide();
    window.onHudLineEditClicked("temperature");
    EXPECT_TRUE(monitor->isVisible());
}

TEST(PowerMonitor, SimulatedBoardGivesTheInactiveForm) {
    EMULATE_BOARDS("none");
    board_tools::window_t fixture("power-monitor-none");
    Orvane& window = *fixture.window;
    PowerMonitor* monitor = window.power_monitor(1, 1);
    // Without any board the window still creates a dialog for system 1, board 1. It is the
    // inactive form, and the tools action can show it.
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->inactive());
    window.form()->actionPowerMonitor->trigger();
    EXPECT_TRUE(monitor->isVisible());
}

// A picture of the dialog on the emulated board (kept with PELORIN_TEST_KEEP_FILES), with one
// warning, one input out of its limits and an unnamed input, so that every badge colour shows.
TEST(PowerMonitor, Picture) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    // The values are set before the dialog is built, so its first read finds them. By column × 10
    // + row, elements 11, 3 and 29 are the cells (1, 1), (3, 0) and (9, 2) checked below.
    emulated_boards::set_power_value(1, 1, 11, 97500);                               // ADC Temp: yellow
    emulated_boards::set_power_value(1, 1, 3, 700);                                  // VCCINT: red
    emulated_boards::set_power_channel(1, 1, 29, power_record(0, "", 0, 0, 0, 0)); // unnamed: grey
    PowerMonitor monitor(1, 1, nullptr);
    monitor.show();
    // The wait has an upper bound, so a window that does not appear fails the test instead of
    // blocking it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor, hang_bound::ms));
    const QImage picture = monitor.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(pm_colour(monitor, 1, 1), QColor(Qt::yellow));
    EXPECT_EQ(pm_colour(monitor, 3, 0), QColor(Qt::red));
    EXPECT_EQ(pm_colour(monitor, 9, 2), QColor(192, 192, 192));
    // The badges are drawn: the picture holds their colours.
    bool red = false, yellow = false, green = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // The mask removes the alpha byte, leaving red, green and blue to compare.
            const QRgb c = picture.pixel(x, y) & 0xFFFFFF;
            // Only an exact match counts, so blended pixels at a badge's edge are ignored. One
            // pure pixel of each colour is enough.
            red |= c == 0xFF0000;
            yellow |= c == 0xFFFF00;
            green |= c == 0x00FF00;
        }
    EXPECT_TRUE(red && yellow && green);
    const auto file = keep_files::path_for("power-monitor.png", std::filesystem::temp_directory_path());
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
}
