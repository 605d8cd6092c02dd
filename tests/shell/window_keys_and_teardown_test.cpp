// The main window's keys outside the menus (Delete clears the held frame when idle, Return does
// nothing) and its teardown during an acquisition, which ends the capture before the window goes.
#include "shell/main_window.h"

#include "acquisition/acquire_to_file.h"
#include "acquisition/acquisition_manager.h"
#include "display_manager/display_manager_widget.h"
#include "model/buffer.h"
#include "records/record_common.h"
#include "records/record_loading.h"
#include "shell/main_menu_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QPushButton>

#include <filesystem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace window_keys_and_teardown_test {

void hold_a_frame(Orvane& window) {
    window.display_manager()->held_frame.buffers = {std::make_shared<Buffer>(
        64, window.applied_configuration(), window.board_map().at(1).at(1), data_layout_t{})};
}

TEST(WindowKeys, DeleteClearsTheHeldFrameOnlyWhenIdleAndReturnDoesNothing) {
    EMULATE_BOARDS("56");
    assembled_window::live_window_t fixture("window-keys", true);
    Orvane& window = *fixture.window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, hang_bound::ms));
    DisplayManagerWidget* display = window.display_manager();
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    QSignalSpy applied(&window, &Orvane::configApplied);

    hold_a_frame(window);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(display->has_frame()) << "Return clears nothing";
    EXPECT_EQ(starts.count(), 0) << "Return starts nothing";
    EXPECT_EQ(applied.count(), 0) << "Return applies nothing";

    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_FALSE(display->has_frame()) << "idle, Delete clears the held frame";

    window.main_menu()->loop_button()->click();
    ASSERT_TRUE(window.acquisition_running());
    hold_a_frame(window);
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_TRUE(display->has_frame()) << "while acquiring, the next frame would come anyway: Delete keeps it";
}

TEST(WindowTeardown, ClosingWhileAcquiringEndsTheCaptureFirst) {
    EMULATE_BOARDS("56");
    assembled_window::live_window_t fixture("window-teardown", false);
    Orvane& window = *fixture.window;
    window.show();
    std::atomic<int> stops{0};
    // Direct: counted on the manager's thread, also while the window's destructor waits.
    QObject::connect(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped,
                     [&stops](QString, RETURN_CODE) { ++stops; });
    window.main_menu()->loop_button()->click();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return window.acquire_state_icon() == "play"; }))
        << "buffers arrive";
    fixture.window.reset();
    const uint64_t starts = emulated_boards::call_count("KorvelStartCapture");
    EXPECT_GE(starts, 1u);
    // The last pass of the loop may have ended on its own just before the window went; then no
    // other starts (a loop's end met by the window's teardown is a user's stop).
    EXPECT_EQ(uint64_t(stops.load()), starts) << "every capture started ended before the window went";
    EXPECT_GE(emulated_boards::call_count("KorvelAbortAsyncRead"), starts) << "every capture started was ended";
    QTest::qWait(100); // a fixed wait on purpose: nothing may start within it
    EXPECT_EQ(emulated_boards::call_count("KorvelStartCapture"), starts) << "nothing starts again";
}

// Closing the window while an acquisition writes to a file ends the capture first, so that the
// writer is released on the acquisition thread and completes its description before the thread
// goes.
TEST(WindowTeardown, ClosingWhileWritingToAFileCompletesItsDescription) {
    EMULATE_BOARDS("56");
    assembled_window::live_window_t fixture("window-teardown-file", false);
    Orvane& window = *fixture.window;
    window.show();
    HostNode<Config_types> tree = window.applied_configuration();
    tree.systems.at(1).acquire.infinite_acquisition = true; // only the teardown ends it
    window.set_and_apply_config(tree);
    const std::filesystem::path folder = fixture.scratch.root / "acquired";
    std::filesystem::create_directories(folder);
    AcquisitionManager* manager = window.acquisition_manager();
    QMetaObject::invokeMethod(
        manager,
        [manager, folder] {
            manager->onSetAcquireToFileManager(std::make_shared<acquire_to_file_manager_t>(folder.string(), "teardown"));
        },
        Qt::BlockingQueuedConnection);
    window.on_actionAcquireOn_triggered();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return window.acquire_state_icon() == "play"; }))
        << "buffers arrive";
    QTest::qWait(50); // pacing on purpose: the window goes while buffers keep arriving
    ASSERT_TRUE(window.acquisition_running());
    fixture.window.reset();
    ASSERT_TRUE(std::filesystem::exists(folder / "teardown.json"));
    ASSERT_TRUE(std::filesystem::exists(folder / "teardown.bin"));
    EXPECT_GT(std::filesystem::file_size(folder / "teardown.bin"), 0u);
    // The description names every buffer written: loaded back they are the whole data file.
    const auto loaded = load_records(raw_load_request(folder / "teardown.json"), nullptr);
    ASSERT_FALSE(loaded.empty());
    uint64_t bytes = 0;
    for (const auto& buffer : loaded)
        bytes += buffer_data_bytes(*buffer);
    EXPECT_EQ(bytes, std::filesystem::file_size(folder / "teardown.bin"));
}

} // namespace window_keys_and_teardown_test
