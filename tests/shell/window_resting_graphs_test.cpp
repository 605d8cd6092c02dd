// Graphs the window does not show rest while the loop button's loop runs: a graph behind another
// dock's tab, and those whose docks are not shown, neither tick nor present, and the loop, which
// waits for the pictures of the shown graphs, runs on without waiting for them. A graph shown
// again presents at once the newest record the loop handed it while it was hidden.
#include "acquisition/acquisition_manager.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "graphs/buffer_2d_graph_widget.h"
#include "platform/d3d11/faults.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QDockWidget>
#include <QTabBar>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace assembled_window;

struct resting_noise_t {
    resting_noise_t() { setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1); }
    ~resting_noise_t() { unsetenv("QVXAPI_EMULATED_NOISE_MV"); }
};

// The tab of the main window's dock area that carries the title, with its bar.
struct resting_tab_t {
    QTabBar* bar = nullptr;
    int index = -1;
};
resting_tab_t resting_dock_tab(QMainWindow& window, const QString& title) {
    for (QTabBar* bar : window.findChildren<QTabBar*>())
        for (int i = 0; bar->isVisible() && i < bar->count(); ++i)
            if (bar->tabText(i).trimmed() == title)
                return {bar, i};
    return {};
}

// A click on the dock's tab, as a user switches between docks that share a place.
bool resting_click_tab(QMainWindow& window, const QString& title) {
    const resting_tab_t tab = resting_dock_tab(window, title);
    if (!tab.bar)
        return false;
    QTest::mouseClick(tab.bar, Qt::LeftButton, {}, tab.bar->tabRect(tab.index).center());
    return tab.bar->currentIndex() == tab.index;
}

// The graph's picture as the display composed it last.
std::vector<uint8_t> resting_picture(DisplayManagerWidget& manager, int graph) {
    int width = 0, height = 0;
    const char* bytes = manager.grab_screenshot_1d(graph, &width, &height);
    if (!bytes || width <= 0 || height <= 0)
        return {};
    const auto* first = reinterpret_cast<const uint8_t*>(bytes);
    return {first, first + size_t(width) * size_t(height) * 4};
}

} // namespace

TEST(WindowRestingGraphs, HiddenGraphsNeitherTickNorPresentAndTheLoopRunsOn) {
    const resting_noise_t noise;
    EMULATE_BOARDS("56");
    window_t w("resting-graphs");
    DisplayManagerWidget* manager = w->display_manager();
    // Configure > Display...: "Show CPU FFT" ticked, Ok: the FFT graph's dock shows.
    ASSERT_TRUE(show_cpu_fft(*w));
    Buffer_1d_graph_widget* td = manager->graph_1d(0);
    Buffer_1d_graph_widget* fd = manager->graph_1d(1);
    ASSERT_TRUE(td && fd);
    // The user drags the FFT graph's dock onto the time-domain graph's: the two share the place as
    // tabs. Then a click on the FFT tab puts the time-domain graph behind it.
    w->tabifyDockWidget(manager->td_dock, manager->fd_dock);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return resting_dock_tab(*w, "Frequency Domain").bar != nullptr; }));
    ASSERT_TRUE(resting_click_tab(*w, "Frequency Domain"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return td->resting() && !fd->resting(); }))
        << "the time-domain graph behind the tab still ticks";
    // The 2-D graphs' docks were never shown.
    std::vector<QKDWindow*> never_shown;
    for (uint32_t channel : {1u, 2u})
        if (Buffer_2d_graph_widget* image = manager->graph_2d(channel))
            never_shown.push_back(image);
    ASSERT_FALSE(never_shown.empty());
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return std::all_of(never_shown.begin(), never_shown.end(), [](QKDWindow* g) { return g->resting(); });
    })) << "a graph whose dock is not shown still ticks";

    std::atomic<uint64_t> acquired{0};
    QObject::connect(
        w->acquisition_manager(), &AcquisitionManager::frameAcquired, w->acquisition_manager(),
        [&acquired](const std::vector<std::shared_ptr<Buffer>>&, bool) { ++acquired; }, Qt::DirectConnection);
    const std::vector<uint8_t> before_hiding = resting_picture(*manager, 0);
    const uint64_t td_presents = td->presents(), td_flushes = d3d11::testing::flushes_of(td).flushes;
    std::vector<uint64_t> image_presents;
    for (QKDWindow* g : never_shown)
        image_presents.push_back(g->presents());

    click(w->main_menu()->loop_button());
    const uint64_t fd_flushes = d3d11::testing::flushes_of(fd).flushes;
    constexpr uint64_t runs = 12;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return acquired >= runs && d3d11::testing::flushes_of(fd).flushes >= fd_flushes + runs;
    })) << "the loop stopped after " << acquired << " runs";
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running() && manager->display_ready; }));
    EXPECT_EQ(td->presents(), td_presents) << "the graph behind the tab presented";
    EXPECT_EQ(d3d11::testing::flushes_of(td).flushes, td_flushes);
    for (size_t i = 0; i < never_shown.size(); ++i)
        EXPECT_EQ(never_shown[i]->presents(), image_presents[i]) << "2-D graph " << i + 1 << " presented";
    EXPECT_FALSE(manager->picture_pending()) << "the loop would wait for a hidden graph";

    // Shown again, the time-domain graph presents the last record the loop handed it: the picture
    // it shows is the one the held frame draws when it is drawn once more.
    ASSERT_TRUE(resting_click_tab(*w, "Time Domain"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return !td->resting() && td->presents() > td_presents + 1 && !td->frame_pending();
    })) << "the time-domain graph shown again does not present";
    const std::vector<uint8_t> shown_again = resting_picture(*manager, 0);
    ASSERT_FALSE(shown_again.empty());
    EXPECT_NE(shown_again, before_hiding) << "the graph shows the picture it had before it was hidden";
    manager->refresh_display();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return manager->display_ready && !td->frame_pending(); }));
    const uint64_t redrawn_at = td->presents();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return td->presents() > redrawn_at + 1; }));
    EXPECT_EQ(resting_picture(*manager, 0), shown_again) << "the graph did not show the newest record";
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}
