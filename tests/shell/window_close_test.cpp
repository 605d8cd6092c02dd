// Closing the main window ends the program whatever else the user has open: each window the
// program shows (the save dialog, the pages, the monitors, the register editor, the call-log
// viewer, the sync wizard) is opened as a user opens it, the main window is closed by its title
// bar's button or File > Exit, and the program's event loop ends, every window gone, with the
// configuration and the channel settings written by the window's teardown.
#include "tests/shell/assembled_window.h"

#include "config/board_conf_widget.h"
#include "records/save_records_widget.h"
#include "shell/api_log_viewer.h"
#include "shell/power_monitor.h"
#include "tests/shell/sync_wizard_walk.h"
#include "tests/support/emulated_boards.h"

#include <QPointer>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace assembled_window;
namespace fs = std::filesystem;

// How the user closes the main window.
enum class window_close_way_t { title_bar, exit };

void window_close_main(Orvane& window, window_close_way_t way) {
    if (way == window_close_way_t::exit) {
        assembled_window::choose(window, "File", "Exit");
        return;
    }
    // What the window system sends when the user presses the title bar's close button.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window.windowHandle());
}

// The program's loop as `main` runs it (it ends when the last window closes), with the main window
// closed once it runs; the code it ended with, or `went_on` when only the hang bound ended it.
constexpr int window_close_loop_went_on = -78;

int window_close_run_loop(Orvane& window, window_close_way_t way) {
    const bool quit_on_close = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(window_close_loop_went_on); });
    guard.start(hang_bound::ms);
    QTimer::singleShot(0, &window, [&window, way] { window_close_main(window, way); });
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quit_on_close);
    return code;
}

// The window a user opened, found among the top-level windows once it shows.
template <class W> QPointer<QWidget> window_close_shown(const QString& title = {}) {
    QWidget* found = nullptr;
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return (found = shown_window<W>(title)) != nullptr; }))
        << "the window did not open";
    return found;
}

// The key as the user presses it on the main window, which has the focus.
void window_close_key(Orvane& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, hang_bound::ms));
    QTest::keyClick(&window, key, modifiers);
}

struct window_close_case_t {
    const char* name;
    window_close_way_t way;
    // Opens the window as a user does; the windows it showed.
    std::function<std::vector<QPointer<QWidget>>(window_t&)> open;
    // Whether the window has no parent (the ones that kept the program running).
    bool parentless;
};

// Each case on a window of its own: opened, the main window closed, the loop's end, the windows
// gone, then the teardown `main` does and the files it writes.
void window_close_walk(const window_close_case_t& c) {
    SCOPED_TRACE(c.name);
    window_t w(std::string("close-") + c.name);
    const std::vector<QPointer<QWidget>> opened = c.open(w);
    ASSERT_FALSE(opened.empty());
    for (const QPointer<QWidget>& shown : opened) {
        ASSERT_TRUE(shown);
        ASSERT_TRUE(shown->isVisible()) << shown->windowTitle().toStdString();
        EXPECT_EQ(shown->parentWidget() == nullptr, c.parentless) << shown->windowTitle().toStdString();
    }
    const fs::path folder(w.scratch.settings.folder);
    const fs::path configuration = folder / "configuration.json";
    const fs::path channels(w.scratch.settings.channel_configs_file);
    fs::remove(configuration);
    fs::remove(channels);
    const size_t boxes_before = w.boxes().size();

    EXPECT_EQ(window_close_run_loop(*w, c.way), 0) << "the event loop went on after the main window closed";
    EXPECT_FALSE(w->isVisible());
    for (const QPointer<QWidget>& shown : opened)
        if (shown) {
            EXPECT_FALSE(shown->isVisible()) << shown->windowTitle().toStdString() << " stays on the screen";
        }
    EXPECT_FALSE(fs::exists(configuration)) << "written before the teardown";
    // main tears the window down once its loop has ended.
    w.window.reset();
    EXPECT_TRUE(fs::exists(configuration));
    EXPECT_TRUE(fs::exists(channels));
    const std::vector<std::string> boxes = w.boxes();
    for (size_t i = boxes_before; i < boxes.size(); ++i)
        ADD_FAILURE() << "unexpected box " << boxes[i];
}

} // namespace

// On a system of two boards (its power monitors and board properties are windows of their own).
TEST(WindowClose, ClosingTheMainWindowEndsTheProgramWhateverIsOpen) {
    EMULATE_BOARDS("56,56");
    const auto save_data = [](window_t& w) -> std::vector<QPointer<QWidget>> {
        w.acquire_once();
        assembled_window::choose(*w, "File", "Save Data");
        return {window_close_shown<Save_records_widget>()};
    };
    const window_close_case_t cases[] = {
        {"save-data", window_close_way_t::title_bar, save_data, true},
        {"save-data-exit", window_close_way_t::exit, save_data, true},
        {"acquire-page", window_close_way_t::title_bar,
         [](window_t& w) -> std::vector<QPointer<QWidget>> {
             assembled_window::choose(*w, "Configure", "Acquire...");
             return {window_close_shown<QDialog>("Configure Acquire")};
         },
         false},
        {"acquire-and-trigger-pages", window_close_way_t::exit,
         [](window_t& w) -> std::vector<QPointer<QWidget>> {
             assembled_window::choose(*w, "Configure", "Acquire...");
             QPointer<QWidget> acquire = window_close_shown<QDialog>("Configure Acquire");
             assembled_window::choose(*w, "Configure", "Trigger...");
             return {acquire, window_close_shown<QDialog>("Configure Trigger")};
         },
         false},
        {"power-monitor", window_close_way_t::title_bar,
         [](window_t& w) -> std::vector<QPointer<QWidget>> {
             assembled_window::choose(*w, "Tools", "Power monitor");
             return {window_close_shown<PowerMonitorMultiBoard>()};
         },
         true},
        {"board-properties", window_close_way_t::title_bar,
         [](window_t& w) -> std::vector<QPointer<QWidget>> {
             window_close_key(*w, Qt::Key_F4);
             return {window_close_shown<BoardPropertiesMultiBoard>()};
         },
         true},
        {"register-editor", window_close_way_t::title_bar,
         [](window_t& w) -> std::vector<QPointer<QWidget>> {
             window_close_key(*w, Qt::Key_F5, Qt::ControlModifier);
             return {w->chips_editor()};
         },
         true},
        {"api-log", window_close_way_t::title_bar,
         [](window_t& w) -> std::vector<QPointer<QWidget>> {
             assembled_window::choose(*w, "Tools", "View API log file");
             assembled_window::choose(*w, "Tools", "View API log file");
             std::vector<QPointer<QWidget>> viewers;
             for (QWidget* top : QApplication::topLevelWidgets())
                 if (top->isVisible() && qobject_cast<ApiLogWidget*>(top))
                     viewers.emplace_back(top);
             EXPECT_EQ(viewers.size(), 2u);
             return viewers;
         },
         true},
    };
    for (const auto& c : cases)
        window_close_walk(c);
}

// The sync wizard the systems page opens, its cable tests run, and the systems page under it.
TEST(WindowClose, ClosingTheMainWindowWithTheSyncWizardOpenEndsTheProgram) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    const window_close_case_t wizard{"sync-wizard", window_close_way_t::title_bar,
                                     [](window_t& w) -> std::vector<QPointer<QWidget>> {
                                         sync_wizard_walk::walked_t walked;
                                         sync_wizard_walk::to_the_tests(*w, walked);
                                         EXPECT_NE(walked.tests, nullptr);
                                         return {walked.wizard, walked.page};
                                     },
                                     false};
    window_close_walk(wizard);
}
