// Load Data while the main window acquires: the acquisition stops as by the user's stop, and the
// loop does not start it again, also when no file is then chosen.
#include "shell/main_window.h"

#include "model/notifier.h"
#include "shell/main_menu_widget.h"
#include "shell/record_loading.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace load_data_stop_test {

bool wait_until(const std::function<bool()>& done, int ms = hang_bound::ms) {
    return QTest::qWaitFor(done, ms);
}

TEST(LoadDataStop, LoadDataDuringALoopStopsItForGood) {
    EMULATE_BOARDS("56");
    shell_dialogs::identity();
    notifier::instance().clear();
    const auto scratch = shell_dialogs::scratch("load-data-stop");
    auto window = std::make_unique<Orvane>(nullptr, scratch.settings);
    window->show();
    int asked = 0;
    set_record_file_chooser([&](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString(); // the user cancels the file dialog
    });

    window->main_menu()->loop_button()->click();
    ASSERT_TRUE(wait_until([&] { return window->acquire_state_icon() == "play"; })) << "acquiring in a loop";
    window->on_actionLoad_Records_triggered();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(wait_until([&] { return !window->acquisition_running(); })) << "Load Data stops the acquisition";
    QTest::qWait(300); // a fixed wait on purpose: the loop may not restart within it
    EXPECT_FALSE(window->acquisition_running()) << "the loop does not restart after a stop for Load Data";
    EXPECT_EQ(window->acquire_state_icon(), "stop");
    EXPECT_TRUE(window->main_menu()->loop_button()->isEnabled()) << "the user may start again";

    // Idle, Load Data asks for a file and starts nothing.
    window->on_actionLoad_Records_triggered();
    EXPECT_EQ(asked, 2);
    QTest::qWait(100); // a fixed wait on purpose: nothing may start within it
    EXPECT_FALSE(window->acquisition_running());
    set_record_file_chooser({});
}

} // namespace load_data_stop_test
