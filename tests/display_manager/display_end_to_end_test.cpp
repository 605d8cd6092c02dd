// End to end: the acquisition manager on its own thread reads the emulated board in free pace and
// hands its frames to the display manager, which draws them on the CPU back end and hands them
// back, as the main window connects the two (queued both ways).
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/display_manager/display_manager_test_support.h"

#include "display_manager/npt_footer_widget.h"
#include "model/frame_footers.h"
#include "platform/d3d11/window.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_trigger.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/support/screenshots.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace dm_test;
using namespace acquisition_test;

class DisplayEndToEnd : public graph_test::graph_fixture {};

// The manager's frames reach the display, and the display's go back.
struct wired_run {
    wired_run(Acquisition_run& run, DisplayManagerWidget& display) {
        QObject::connect(run.manager, &AcquisitionManager::frameAcquired, &display,
                         &DisplayManagerWidget::onFrameAcquired, Qt::QueuedConnection);
        QObject::connect(&display, &DisplayManagerWidget::frameConsumed, run.manager,
                         &AcquisitionManager::onDisplayFrameConsumed, Qt::QueuedConnection);
        QObject::connect(run.manager, &AcquisitionManager::setAcquisitionParameters, &display,
                         [&display](uint64_t rate, uint32_t, Acquisition_mode, qvx::adma_mode_t, qvx::clock_source_t) {
                             display.onSetSampleRate(rate);
                         });
    }
};

Display_configuration shown_channel_1(bool all_records) {
    Display_configuration c;
    c.data.plot_channels = {{1, true}};
    c.data.display_all_records = all_records;
    c.data.display_all_records_delay = 2;
    c.td.show_output = true;
    c.td.config_1d.saturation = 1;
    c.td.config_1d.graph_view.horizontal_scaling = 1e-6;
    return c;
}

// The display steps through every record of each frame while frames keep coming: the busy display
// hands most of them back at once. When the acquisition has stopped, every frame it emitted came
// back exactly once, except the one the display holds, and that is the only frame the
// acquisition still counts as at the display.
TEST_F(DisplayEndToEnd, EveryFrameComesBackWhenTheAcquisitionStops) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56}, 1);
    tree.systems[1].acquire.record_length = 4096;
    tree.systems[1].acquire.records_per_buffer = 4;

    Acquisition_run run;
    run.return_at_once = false;
    std::map<const Buffer*, int> emitted;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& b : frame)
            ++emitted[b.get()];
    };
    managed_display d(configs, shown_channel_1(true), true);
    wired_run wire(run, *d.manager);
    std::map<const Buffer*, int> returned;
    QObject::connect(d.manager, &DisplayManagerWidget::frameConsumed, d.manager,
                     [&](std::vector<std::shared_ptr<Buffer>> frame) {
                         for (const auto& b : frame)
                             ++returned[b.get()];
                     });
    d.manager->acquisition_running = true;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.frames_received >= 40; }, hang_bound::ms));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops.front().code, 512u) << run.stops.front().description.toStdString();
    // The last queued frames and hand-backs settle (a fixed wait on purpose).
    wait_until([] { return false; }, 300);
    d.manager->acquisition_running = false;
    // The stand-in of the test support keeps copies; only the display hands frames back.
    run.held.clear();

    ASSERT_TRUE(d.manager->has_frame());
    std::set<const Buffer*> held;
    for (const auto& b : d.manager->held_frame.buffers)
        held.insert(b.get());
    for (const auto& [buffer, times] : emitted)
        EXPECT_EQ(returned[buffer], held.contains(buffer) ? times - 1 : times);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.display_frame_count(); }), 1u);
    EXPECT_TRUE(d.failures.empty()) << d.failures.front();
    EXPECT_GT(d.lines("td display").size(), 4u) << "frames were drawn record by record";
}

// NPT footers on: the viewer shows the footers of the frame on display, with consecutive record
// numbers and the emulated trigger timestamps (where the trigger the board was programmed with
// puts each record, signal_model.h).
TEST_F(DisplayEndToEnd, TheFooterViewerShowsTheEmulatedFooters) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56}, 1);
    SystemNode& system = tree.systems[1];
    system.acquire.record_length = 1024;
    system.acquire.records_per_buffer = 8;
    system.acquire.npt_footers = true;

    Acquisition_run run;
    managed_display d(configs, shown_channel_1(false), true);
    wired_run wire(run, *d.manager);
    NptFooterWidget& viewer = *d.manager->footer_viewer();
    d.manager->on_timestampButton_clicked();
    ASSERT_TRUE(viewer.isVisible());
    d.manager->acquisition_running = true;
    run.start(tree);
    const auto footers = [&] { return std::get<std::vector<qvx_footer_type_0>>(viewer.footers()); };
    ASSERT_TRUE(wait_until([&] { return footers().size() == 8; }, hang_bound::ms));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    wait_until([] { return false; }, 200);
    d.manager->acquisition_running = false;
    run.held.clear();

    const auto list = footers();
    ASSERT_EQ(list.size(), 8u);
    // Each record triggers where the trigger the board was programmed with puts it in its slot.
    const emulated_trigger::record_starts starts(1, 2, double(system.clock.internal_clock_freq_hz),
                                                 system.acquire.record_length);
    for (size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k].record_number, list[0].record_number + k);
        EXPECT_EQ(list[k].trigger_timestamp,
                  starts.timestamp(list[k].record_number).value());
        EXPECT_EQ(list[k].frame_count, list[k].record_number / 8);
    }
    // What the viewer shows is the record the display shows (record 0 of the held frame).
    EXPECT_EQ(viewer.ui().current.record_number->text().toStdString(), std::to_string(list[0].record_number));
    EXPECT_EQ(viewer.ui().current.timestamp_clocks->text().toStdString(),
              std::to_string(starts.timestamp(list[0].record_number).value()));
    EXPECT_EQ(viewer.ui().recordIndexSpinBox->text().toStdString(), "1/8");
    // The held frame's own footers are the ones shown.
    const auto held = frame_footers<qvx_footer_type_0>(d.manager->held_frame);
    EXPECT_EQ(held, list);
}

} // namespace

namespace {

// The time-domain dock of a main window shows the emulated signals of channels A and B; the
// graph's own screenshot (grab_screenshot_1d) is what the window shows. Under a real X server
// (xvfb-run ... env QT_QPA_PLATFORM=xcb) the X server's picture of the graph is compared too.
// The pictures are kept as td-dock-*.png.
TEST_F(DisplayEndToEnd, TheScreenshotOfTheTimeDomainDockIsWhatTheWindowShows) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56}, 2);
    tree.systems[1].acquire.record_length = 4096;
    tree.systems[1].acquire.records_per_buffer = 1;
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return !run.held.empty(); }));
    const auto frame = run.held.front();

    Display_configuration conf = shown_channel_1(false);
    conf.data.plot_channels = {{1, true}, {2, true}};
    conf.td.config_1d.graph_view.horizontal_scaling = 2e-6;
    conf.td.config_1d.graph_view.horizontal_offset = 1e-6;
    conf.td.config_1d.line_width = 1;
    managed_display d(configs, conf, true);
    d.window.setWindowTitle("Pelorin display manager");
    // The window places the docks the settings show: only the time-domain one here.
    d.window.addDockWidget(Qt::BottomDockWidgetArea, d.manager->td_dock);
    d.manager->fd_dock->hide();
    for (const auto& [channel, dock] : d.manager->docks_2d)
        dock->hide();
    d.window.resize(900, 500);
    d.window.show();
    d.manager->onFrameAcquired(frame, false);
    const auto magenta_in = screenshots::channel_a_pixels;
    // The 33 ms timer paints and presents; the CPU back end paints on its own thread: until the
    // screenshot shows the trace and the window shows the screenshot.
    (void)QTest::qWaitFor(
        [&] {
            int w = 0, h = 0;
            const char* shot = d.manager->grab_screenshot_1d(0, &w, &h);
            if (!shot)
                return false;
            const QImage own = screenshots::decoded(shot, w, h);
            const QImage shown = d3d11::capture_client_area(d.td).convertToFormat(QImage::Format_RGB32);
            return shown.size() == own.size() && screenshots::differing_pixels(own, shown, 0) == 0 &&
                   magenta_in(own) > 50;
        },
        hang_bound::ms);
    struct stop_at_end {
        Acquisition_run& run;
        ~stop_at_end() {
            run.return_all();
            run.stop();
            EXPECT_TRUE(run.wait_stopped());
        }
    } stop{run};

    int width = 0, height = 0;
    const char* text = d.manager->grab_screenshot_1d(0, &width, &height);
    ASSERT_NE(text, nullptr);
    ASSERT_GT(width, 200);
    ASSERT_GT(height, 100);
    const QImage own = screenshots::decoded(text, width, height);
    ASSERT_FALSE(own.isNull());
    const QImage shown = d3d11::capture_client_area(d.td).convertToFormat(QImage::Format_RGB32);
    const auto folder = std::filesystem::path(home.path().toStdString());
    own.save(QString::fromStdString(keep_files::path_for("td-dock-screenshot.png", folder).string()), "PNG");
    shown.save(QString::fromStdString(keep_files::path_for("td-dock-window.png", folder).string()), "PNG");
    ASSERT_EQ(shown.size(), own.size());
    EXPECT_EQ(screenshots::differing_pixels(own, shown, 0), 0);
    // Channel A's magenta is drawn.
    EXPECT_GT(magenta_in(own), 50);

    if (QGuiApplication::platformName() == "xcb") {
        const QImage screen =
            d.window.screen()->grabWindow(d.td->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        screen.save(QString::fromStdString(keep_files::path_for("td-dock-screen.png", folder).string()), "PNG");
        ASSERT_EQ(screen.size(), own.size());
        EXPECT_LT(screenshots::differing_pixels(own, screen, 8), own.width() * own.height() / 1000);
    }
}

// A cursor line the cursor window asks for is drawn on the graph of its kind only, and goes again
// when it is cleared by name.
TEST_F(DisplayEndToEnd, CursorLinesAreDrawnOnTheirGraphAndClearedByName) {
    managed_display d(configs, shown_channel_1(false), true);
    d.window.addDockWidget(Qt::BottomDockWidgetArea, d.manager->td_dock);
    d.window.addDockWidget(Qt::BottomDockWidgetArea, d.manager->fd_dock);
    for (const auto& [channel, dock] : d.manager->docks_2d)
        dock->hide();
    d.window.resize(900, 700);
    d.window.show();
    // Pure red: nothing else of an empty graph has that colour.
    const auto red_pixels = [&](int graph) {
        QTest::qWait(300); // pacing on purpose: the 33 ms timer paints and presents what changed
        int width = 0, height = 0;
        const char* text = d.manager->grab_screenshot_1d(graph, &width, &height);
        if (!text)
            return -1;
        const QImage picture = screenshots::decoded(text, width, height);
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    };
    EXPECT_EQ(red_pixels(0), 0);
    EXPECT_EQ(red_pixels(1), 0);

    // A line three quarters up its scale of 2 about 0, across the whole graph.
    const paintCursor cursor{cursor_axis::horizontal_line, 0.5, 2.0, 0.0, 1.0f, 0.0f, 0.0f, false, true, false,
                             "measurement"};
    d.manager->onAddCursorLine(Graph_type::time_domain, cursor);
    EXPECT_GT(red_pixels(0), 100);
    EXPECT_EQ(red_pixels(1), 0);

    d.manager->onClearCursorLine(Graph_type::frequency_domain, "measurement");
    EXPECT_GT(red_pixels(0), 100) << "cleared on the other graph only";
    d.manager->onClearCursorLine(Graph_type::time_domain, "measurement");
    EXPECT_EQ(red_pixels(0), 0);
}

} // namespace

namespace {

// Two boards of a kind with format-1 footers, one buffer per board and block: the footers of each
// block come from the block's first buffer (board 1), so the records of the frame run on without
// repeating, whatever the footer format.
TEST_F(DisplayEndToEnd, FormatOneFootersOfTwoBoardsRunOnRecordByRecord) {
    EMULATE_FREE_BOARDS("35,35");
    auto tree = valid_config({35, 35}, 1);
    SystemNode& system = tree.systems[1];
    system.acquire.record_length = 1024;
    system.acquire.records_per_buffer = 4;
    system.acquire.npt_footers = true;
    tree.display.data.buffers_per_frame = 3;
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return !run.held.empty(); }));
    const Frame frame(run.held.front());
    run.return_all();
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    ASSERT_EQ(frame.buffers.size(), 6u) << "three blocks of one buffer per board";
    ASSERT_EQ(footer_block_stride(frame), 2u);
    const auto footers = frame_footers<qvx_footer_type_1>(frame);
    ASSERT_EQ(footers.size(), 12u);
    const emulated_trigger::record_starts starts(1, 2, double(system.clock.internal_clock_freq_hz),
                                                 system.acquire.record_length);
    for (size_t k = 0; k < footers.size(); ++k) {
        EXPECT_EQ(footers[k].record_number, footers[0].record_number + k) << k;
        EXPECT_EQ(footers[k].trigger_timestamp,
                  starts.timestamp(footers[k].record_number).value())
            << k;
        EXPECT_EQ(footers[k].analog_value, qvxemu::signal_model::footer_analog_value) << k;
    }
}

} // namespace
