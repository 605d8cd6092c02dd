// The window's actions, connected by hand to their slots: each action is connected to its slot
// exactly once (a second connection, or none, fails here), and the commands no other test
// chooses from their menus or tool bar are chosen here and do what their slot does, once.
#include "tests/shell/assembled_window.h"

#include "config/configuration_pages.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/page_tree.h"
#include "config/trigger_conf_widget.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace assembled_window;

using typed_plain_slot_t = void (Orvane::*)();
using typed_modal_slot_t = void (Orvane::*)(bool);

struct typed_action_row_t {
    QAction* Ui_Orvane::*action;
    typed_plain_slot_t plain = nullptr;
    typed_modal_slot_t modal = nullptr;
};

// How many connections from the action's triggered to the slot there were: each disconnect
// drops one.
int typed_connections(QAction* action, Orvane* window, const typed_action_row_t& row) {
    int count = 0;
    const auto drop = [&] {
        return row.plain ? QObject::disconnect(action, &QAction::triggered, window, row.plain)
                         : QObject::disconnect(action, &QAction::triggered, window, row.modal);
    };
    while (count < 4 && drop())
        ++count;
    return count;
}

} // namespace

TEST(WindowTypedConnections, EveryActionIsConnectedToItsSlotOnce) {
    EMULATE_BOARDS("56");
    window_t w("typed-connections-once");
    const typed_action_row_t rows[] = {
        {&Ui_Orvane::actionAcquireOn, &Orvane::on_actionAcquireOn_triggered},
        {&Ui_Orvane::actionAcquireOff, &Orvane::on_actionAcquireOff_triggered},
        {&Ui_Orvane::actionForce_Trigger, &Orvane::on_actionForce_Trigger_triggered},
        {&Ui_Orvane::actionSave, &Orvane::on_actionSave_triggered},
        {&Ui_Orvane::actionLoad, &Orvane::on_actionLoad_triggered},
        {&Ui_Orvane::actionLoadDefault, &Orvane::on_actionLoadDefault_triggered},
        {&Ui_Orvane::actionExit, &Orvane::on_actionExit_triggered},
        {&Ui_Orvane::actionAbout, &Orvane::on_actionAbout_triggered},
        {&Ui_Orvane::actionFeedback, &Orvane::on_actionFeedback_triggered},
        {&Ui_Orvane::actionBusBenchmark, &Orvane::on_actionBusBenchmark_triggered},
        {&Ui_Orvane::actionManagedBuffersBenchmark, &Orvane::on_actionManagedBuffersBenchmark_triggered},
        {&Ui_Orvane::actionDiskBenchmark, &Orvane::on_actionDiskBenchmark_triggered},
        {&Ui_Orvane::actionSpectrumInformation, &Orvane::on_actionSpectrumInformation_triggered},
        {&Ui_Orvane::actionSystem, &Orvane::on_actionSystem_triggered},
        {&Ui_Orvane::actionAuxIO, &Orvane::on_actionAuxIO_triggered},
        {&Ui_Orvane::actionFFT, &Orvane::on_actionFFT_triggered},
        {&Ui_Orvane::actionQVX_GPU, &Orvane::on_actionQVX_GPU_triggered},
        {&Ui_Orvane::actionCPUFFT, &Orvane::on_actionCPUFFT_triggered},
        {&Ui_Orvane::actionChangeLanguage, &Orvane::on_actionChangeLanguage_triggered},
        {&Ui_Orvane::actionConfigureDisplayEngine, &Orvane::on_actionConfigureDisplayEngine_triggered},
        {&Ui_Orvane::actionLoad_Records, &Orvane::on_actionLoad_Records_triggered},
        {&Ui_Orvane::actionSave_Records, &Orvane::on_actionSave_Records_triggered},
        {&Ui_Orvane::actionAcquireToFile, &Orvane::on_actionAcquireToFile_triggered},
        {&Ui_Orvane::actionPowerMonitor, &Orvane::on_actionPowerMonitor_triggered},
        {&Ui_Orvane::actionEnableQVXApiLog, &Orvane::on_actionEnableQVXApiLog_triggered},
        {&Ui_Orvane::actionViewQVXApiLog, &Orvane::on_actionViewQVXApiLog_triggered},
        {&Ui_Orvane::actionClearQVXApiLog, &Orvane::on_actionClearQVXApiLog_triggered},
        {&Ui_Orvane::actionStreamToMemory, &Orvane::on_actionStreamToMemory_triggered},
        {&Ui_Orvane::actionAcquireOptions, nullptr, &Orvane::on_actionAcquireOptions_triggered},
        {&Ui_Orvane::actionDisplay, nullptr, &Orvane::on_actionDisplay_triggered},
        {&Ui_Orvane::actionClock, nullptr, &Orvane::on_actionClock_triggered},
        {&Ui_Orvane::actionTrigger, nullptr, &Orvane::on_actionTrigger_triggered},
    };
    for (const auto& row : rows) {
        QAction* action = w->form()->*row.action;
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(typed_connections(action, w.window.get(), row), 1) << action->objectName().toStdString();
    }
}

// The configuration pages no other test opens from the Configure menu: each menu entry shows its
// page, not modal (GPU FFT... is disabled in the default acquisition mode: its connection is
// proved above only).
TEST(WindowTypedConnections, ConfigureMenuEntriesShowTheirPages) {
    EMULATE_BOARDS("56");
    window_t w("typed-connections-pages");
    struct page_row_t {
        const char* entry;
        std::function<QWidget*(Orvane&)> page;
    };
    const page_row_t rows[] = {
        {"Display...", [](Orvane& o) -> QWidget* { return o.configuration_pages()->pages().display.display; }},
        {"Trigger...", [](Orvane& o) -> QWidget* { return o.configuration_pages()->pages().systems.at(1).trigger; }},
        {"CPU FFT...", [](Orvane& o) -> QWidget* { return o.configuration_pages()->pages().systems.at(1).cpufft; }},
    };
    for (const auto& row : rows) {
        QWidget* page = row.page(*w);
        ASSERT_NE(page, nullptr) << row.entry;
        page->hide();
        choose(*w, "Configure", row.entry);
        EXPECT_TRUE(page->isVisible()) << row.entry;
        EXPECT_FALSE(page->isModal()) << row.entry;
        page->hide();
    }
}

// The tool bar's start and stop: one start request, then one stop request per stop.
TEST(WindowTypedConnections, StartAndStopActionsReachTheAcquisitionOnce) {
    EMULATE_BOARDS("56");
    window_t w("typed-connections-start-stop");
    QSignalSpy starts(w.window.get(), &Orvane::acquisitionStart);
    QSignalSpy stops(w.window.get(), &Orvane::acquisitionStop);
    w->form()->actionAcquireOn->trigger();
    EXPECT_EQ(starts.count(), 1);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquisition_running(); }, hang_bound::ms));
    w->form()->actionAcquireOff->trigger();
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }, hang_bound::ms));
}

// File > Exit closes the window.
TEST(WindowTypedConnections, ExitClosesTheWindow) {
    EMULATE_BOARDS("56");
    window_t w("typed-connections-exit");
    ASSERT_TRUE(w->isVisible());
    choose(*w, "File", "Exit");
    EXPECT_FALSE(w->isVisible());
}
