// Graphs the window does not show rest while the loop button's loop runs: those whose docks are
// not shown neither tick nor present, and the loop, which waits for the pictures of the shown
// graphs, runs on without waiting for them. A graph shown again ticks and presents at once. A
// graph whose dock lies behind another dock's tab rests too, and wakes when its tab is picked.
#include "acquisition/acquisition_manager.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "graphs/buffer_2d_graph_widget.h"
#include "platform/d3d11/faults.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QTabBar>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace assembled_window;

struct resting_noise_t {
    resting_noise_t() { setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1); }
    ~resting_noise_t() { unsetenv("QVXAPI_EMULATED_NOISE_MV"); }
};

// The frames the window's acquisition acquired from now on, counted on its own thread.
std::shared_ptr<const std::atomic<uint64_t>> resting_acquisitions(window_t& w) {
    auto count = std::make_shared<std::atomic<uint64_t>>(0);
    QObject::connect(
        w->acquisition_manager(), &AcquisitionManager::frameAcquired, w->acquisition_manager(),
        [count](const std::vector<std::shared_ptr<Buffer>>&, bool) { ++*count; }, Qt::DirectConnection);
    return count;
}

} // namespace

TEST(WindowRestingGraphs, HiddenGraphsNeitherTickNorPresentAndTheLoopRunsOn) {
    const resting_noise_t noise;
    EMULATE_BOARDS("56");
    window_t w("resting-graphs");
    DisplayManagerWidget* manager = w->display_manager();
    Buffer_1d_graph_widget* td = manager->graph_1d(0);
    Buffer_1d_graph_widget* fd = manager->graph_1d(1);
    ASSERT_TRUE(td && fd);
    // The default window shows the time-domain graph alone: the FFT graph's dock and the 2-D
    // graphs' docks are not shown.
    std::vector<QKDWindow*> hidden{fd};
    for (uint32_t channel : {1u, 2u})
        if (Buffer_2d_graph_widget* image = manager->graph_2d(channel))
            hidden.push_back(image);
    ASSERT_EQ(hidden.size(), 3u);
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return std::all_of(hidden.begin(), hidden.end(), [](QKDWindow* g) { return g->resting(); });
    })) << "a graph whose dock is not shown still ticks";
    EXPECT_FALSE(td->resting());

    const auto acquisitions = resting_acquisitions(w);
    const std::atomic<uint64_t>& acquired = *acquisitions;
    std::vector<uint64_t> presents_before;
    for (QKDWindow* g : hidden)
        presents_before.push_back(g->presents());
    const uint64_t td_flushes = d3d11::testing::flushes_of(td).flushes;

    click(w->main_menu()->loop_button());
    constexpr uint64_t runs = 12;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return acquired >= runs && d3d11::testing::flushes_of(td).flushes >= td_flushes + runs;
    })) << "the loop stopped after "
        << acquired << " runs";
    for (size_t i = 0; i < hidden.size(); ++i)
        EXPECT_EQ(hidden[i]->presents(), presents_before[i]) << "hidden graph " << i << " presented";
    // Stopped, the shown graph presents its last picture; the hidden ones owe none.
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return !w->acquisition_running() && manager->display_ready && !manager->picture_pending();
    })) << "a picture is still owed: the loop would wait for a hidden graph";

    // Configure > Display...: "Show CPU FFT" ticked, Ok: the FFT graph's dock shows, and the graph
    // ticks again and presents the spectrum of the record the window holds.
    const uint64_t fd_presents = fd->presents();
    ASSERT_TRUE(show_cpu_fft(*w));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return !fd->resting() && fd->presents() > fd_presents + 1 && !fd->frame_pending();
    })) << "the FFT graph shown again does not present";
    EXPECT_TRUE(hidden[1]->resting() && hidden[2]->resting());
    // The loop runs on with both graphs shown.
    const uint64_t acquired_then = acquired, fd_flushes = d3d11::testing::flushes_of(fd).flushes;
    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return acquired >= acquired_then + runs && d3d11::testing::flushes_of(fd).flushes >= fd_flushes + runs;
    })) << "the FFT graph does not follow the loop";
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}

namespace {

// The tab of a dock in the tab bar the main window made for a group of tabbed docks.
std::pair<QTabBar*, int> resting_dock_tab(QMainWindow& window, const QDockWidget* dock) {
    for (QTabBar* bar : window.findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isVisible() && bar->tabText(i) == dock->windowTitle())
                return {bar, i};
    return {nullptr, -1};
}

} // namespace

TEST(WindowRestingGraphs, AGraphBehindAnotherDocksTabRestsUntilItsTabIsPicked) {
    const resting_noise_t noise;
    EMULATE_BOARDS("56");
    window_t w("resting-tabs");
    DisplayManagerWidget* manager = w->display_manager();
    Buffer_1d_graph_widget* td = manager->graph_1d(0);
    Buffer_1d_graph_widget* fd = manager->graph_1d(1);
    ASSERT_TRUE(td && fd && manager->td_dock && manager->fd_dock);
    ASSERT_TRUE(show_cpu_fft(*w));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !fd->resting() && !td->resting(); }));
    // The FFT graph's dock dropped onto the time-domain graph's, as a user drags it there: the
    // two share one place, one tab each, the FFT graph's in front.
    auto* main_window = qobject_cast<QMainWindow*>(manager->td_dock->parentWidget());
    ASSERT_TRUE(main_window);
    main_window->tabifyDockWidget(manager->td_dock, manager->fd_dock);
    manager->fd_dock->raise();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return td->resting() && !fd->resting(); }))
        << "the graph behind the FFT graph's tab still ticks";

    const auto acquisitions = resting_acquisitions(w);
    const std::atomic<uint64_t>& acquired = *acquisitions;
    const uint64_t td_presents = td->presents(), fd_flushes = d3d11::testing::flushes_of(fd).flushes;
    click(w->main_menu()->loop_button());
    constexpr uint64_t runs = 12;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return acquired >= runs && d3d11::testing::flushes_of(fd).flushes >= fd_flushes + runs;
    })) << "the loop stopped after "
        << acquired << " runs";
    EXPECT_EQ(td->presents(), td_presents) << "the graph behind a tab presented";

    // Its tab clicked, the time-domain graph comes to the front, ticks and shows the loop's records
    // again, and the FFT graph behind it rests; the loop runs on.
    const auto [bar, tab] = resting_dock_tab(*main_window, manager->td_dock);
    ASSERT_TRUE(bar) << "no tab for the time-domain graph's dock";
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    const uint64_t acquired_then = acquired, td_flushes = d3d11::testing::flushes_of(td).flushes;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return !td->resting() && fd->resting() && acquired >= acquired_then + runs &&
               d3d11::testing::flushes_of(td).flushes >= td_flushes + runs;
    })) << "the time-domain graph picked by its tab: resting "
        << td->resting() << ", the FFT graph resting " << fd->resting() << ", " << acquired - acquired_then << " runs";
    // Stopped, the shown graph presents its last picture; the one behind the tab owes none.
    click(w->main_menu()->stop_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] {
        return !w->acquisition_running() && manager->display_ready && !manager->picture_pending();
    })) << "a picture is still owed: the loop would wait for the graph behind the tab";
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}
