// The record viewer and Load Data: a viewer of loaded buffers has its own window id, stacks its
// channels, scales its time axis from the records' clock, shows the recorded processing read-only
// and nothing that acquires; Load Data reads a description, asks about mapping large files, shows
// a busy dialog that Escape does not close, and opens a viewer or tells why it could not.
#include "shell/main_window.h"

#include "config/configuration_pages.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/fft_domain.h"
#include "config/page_tree.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display_manager/display_manager_widget.h"
#include "model/frame_description.h"
#include "model/output_layouts.h"
#include "platform/ui/dialogs.h"
#include "records/raw_records.h"
#include "records/record_loading.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/record_loading.h"
#include "shell/settings_files.h"
#include "shell/startup.h"
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/keep_files.h"
#include "tests/support/screenshots.h"
#include "tests/support/steady_picture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// The folder and settings of one test. The window under test is given `settings`, whose paths all
// lie under `root`, so a test can delete, plant or look for a configuration file there without
// touching the user's own.
struct viewer_scratch_t {
    fs::path root;
    window_settings_t settings;
};

// Prepares what a window needs before its constructor runs: a registered CPU back end, the
// application's name and version, and a display engine file. The process id in the folder's name
// keeps test programs running side by side apart, and `name` does the same for the tests of one
// program, so two tests should not share a name.
viewer_scratch_t viewer_scratch(const std::string& name) {
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    QCoreApplication::setApplicationName("Pelorin");
    QCoreApplication::setApplicationVersion("3.1.3");
    viewer_scratch_t scratch;
    scratch.root = fs::temp_directory_path() / ("pelorin-viewer-" + std::to_string(::getpid()) + "-" + name);
    // What an earlier run left would falsify the tests that expect a file to be absent, such as
    // the one that looks for configuration.json after a viewer closed.
    fs::remove_all(scratch.root);
    const auto folder = scratch.root / "Documents/DedezuZuvo/Pelorin";
    fs::create_directories(folder);
    scratch.settings = {folder.string(), (folder / "channel_configs.json").string(),
                        (folder / "DisplayEngine.json").string()};
    // The file has to exist before a window is built from these settings. A failed write is
    // recorded as a test failure, yet the helper still returns and the test goes on.
    EXPECT_TRUE(write_display_engine_file(scratch.settings.display_engine_file, {rendererBackend::CPU, 0}));
    return scratch;
}

// One board of the kind with `enabled` of its channels on (range 7, 0.8 V), internal clock.
SystemNode viewer_node(uint32_t enabled, uint32_t record_length = 256, uint32_t records = 2) {
    SystemNode node;
    node.clock.clock_type = qvx::clock_source_t::internal;
    node.clock.internal_clock_freq_hz = 1000000000;
    node.acquire.mode = Acquisition_mode::time_domain;
    node.acquire.adma_mode = qvx::adma_mode_t::npt;
    node.acquire.record_length = record_length;
    node.acquire.records_per_buffer = records;
    // All four channels get an entry, and those past `enabled` are present but off. A test that
    // needs a channel to be missing altogether must erase its entry.
    for (uint32_t i = 0; i < 4; ++i) {
        Channel_configuration c;
        c.enable = i < enabled;
        c.range = qvx::input_range_t{7};
        c.probe_attenuation = 1;
        // Channels are keyed by a single bit, so the four keys are 1, 2, 4 and 8. These are not
        // the trace ids of the graphs, which run 1, 2, 3, 4: the third channel is key 4 here and
        // trace 3 in a graph view.
        node.boards[1].channels[int32_t(1) << i] = c;
    }
    return node;
}

// The enabled channels of board 1 as the set the layout functions take. With `enabled` at 2 the
// result holds 1 and 2. The node must have a board 1, because `at` throws otherwise.
sqvx::channel_set_t viewer_channels(const SystemNode& node) {
    sqvx::channel_set_t channels;
    for (const auto& [id, c] : node.boards.at(1).channels)
        if (c.enable)
            channels.insert(qvx::channel_t(id));
    return channels;
}

// Builds `count` buffers that agree with the node: the layout comes from its channels, record
// length, record count and packing, and the byte count from that layout. `boards_in_system` is
// handed on as a number alone; the node keeps its single board, so a test can claim thousands of
// boards without building them.
std::vector<std::shared_ptr<Buffer>> viewer_buffers(const SystemNode& node, uint32_t kind = 16, size_t count = 1,
                                                    std::optional<qvx::version_t> datapath = std::nullopt,
                                                    int32_t boards_in_system = 1) {
    const data_layout_t layout =
        sqvx::td_layout(viewer_channels(node), node.acquire.record_length, node.acquire.records_per_buffer,
                        node.acquire.adma_mode, qvx::board_type_t(kind), {1}, node.acquire.pack_mode);
    std::vector<std::shared_ptr<Buffer>> buffers;
    std::vector<uint8_t> bytes(layout.buffer_bytes());
    for (size_t b = 0; b < count; ++b) {
        // A ramp in steps of 5 that wraps at 256 and is shifted by the buffer's index: buffer 0
        // starts 0, 5, 10 and buffer 1 starts 1, 6, 11. Since neighbouring buffers differ in each
        // byte, a comparison also catches buffers that come back in the wrong order.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t((i * 5 + b) & 0xFF);
        buffers.push_back(Buffer::from_bytes(bytes.data(), bytes.size(), node, layout,
                                             Board::simulated(qvx::board_type_t(kind), datapath), boards_in_system));
    }
    return buffers;
}

// A raw pair of the buffers in the folder; returns the description's path.
fs::path write_viewer_pair(const fs::path& folder, const std::string& name,
                           const std::vector<std::shared_ptr<Buffer>>& buffers) {
    // The description is taken from the first buffer, so the list must not be empty and the
    // buffers should share one layout and configuration.
    frame_config frame = describe_buffer(*buffers.front(), name + ".bin");
    // The description was made from a single buffer, so the number of buffers written to the data
    // file is filled in here.
    frame.buffer_count = buffers.size();
    // The stream is a temporary, so the description is flushed and closed at the end of this
    // statement. The data file below is closed when the function returns, which makes both files
    // complete before a caller loads them.
    std::ofstream(folder / (name + ".json"), std::ios::binary) << frame_description_text(frame);
    std::ofstream data(folder / (name + ".bin"), std::ios::binary);
    for (const auto& b : buffers)
        data.write(reinterpret_cast<const char*>(b->data()), std::streamsize(b->data_layout().buffer_bytes()));
    return folder / (name + ".json");
}

// Every message box of a test, answered with `answer` (or the default button).
struct answered_t {
    // The boxes in the order they were shown, so that index 0 is the first one since this answerer
    // was installed.
    std::vector<ui::message_t> messages;
    // NoButton here means no fixed answer: the box's default button is taken, or Ok when the box
    // names none.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
};
// Installs a new answerer with an empty list in place of the previous one, so a loop that calls
// this on each pass sees that pass's boxes alone. The answerer holds a share of the record, which
// lets the caller drop the returned pointer.
std::shared_ptr<answered_t> answer_messages(QMessageBox::StandardButton answer = QMessageBox::NoButton) {
    auto answered = std::make_shared<answered_t>();
    answered->answer = answer;
    // The answer is looked up at each box and not fixed at installation, so changing `answer`
    // through the returned pointer takes effect for the boxes that follow.
    ui::set_answerer([answered](const ui::message_t& m) {
        answered->messages.push_back(m);
        return answered->answer != QMessageBox::NoButton   ? answered->answer
               : m.default_button != QMessageBox::NoButton ? m.default_button
                                                           : QMessageBox::Ok;
    });
    return answered;
}

// Chooses this file for Load Data and records what the chooser was asked.
struct chooser_t {
    QString caption;
    QString filter;
    int calls = 0;
};
// Replaces the chooser with one that returns `file` at once, without a dialog. It stays installed
// for later loads until it is replaced or the fixture's teardown clears it. An empty string plays
// the part of a cancelled chooser. The lambda shares the record, so a caller not interested in it
// may ignore the result.
std::shared_ptr<chooser_t> choose(const QString& file) {
    auto asked = std::make_shared<chooser_t>();
    set_record_file_chooser([asked, file](QWidget*, const QString& caption, const QString& filter) {
        asked->caption = caption;
        asked->filter = filter;
        ++asked->calls;
        return file;
    });
    return asked;
}

// The answerer and the file chooser are set through free functions and outlast a single test, so
// the fixture clears both after each one. Without that a later test would have its boxes answered,
// or its files chosen, by the test before it.
class RecordViewer : public clean_hub_test {
  protected:
    void TearDown() override {
        ui::set_answerer({});
        set_record_file_chooser({});
        clean_hub_test::TearDown();
    }
};

// The viewer opened by a load, or null when none opened within the time.
Orvane* wait_for_viewer(QSignalSpy& opened, int ms = hang_bound::ms) {
    // The spy is looked at first because `wait` waits for a new emission: a viewer that had
    // already opened would otherwise run into the timeout.
    if (opened.isEmpty() && !opened.wait(ms))
        return nullptr;
    // Taking the entry out of the spy leaves it empty again, so one spy serves several loads in a
    // row and a later call cannot return a viewer that is already closed.
    return opened.takeFirst().at(0).value<Orvane*>();
}

// The ids are compared relative to the first viewer's, since other tests of the same process may
// have opened viewers before. If the first is 1, the second must be 2, and the third 3 even though
// 1 has been given up in between.
TEST_F(RecordViewer, WindowIdsCountOnAfterAViewerClosed) {
    const auto scratch = viewer_scratch("ids");
    auto* first = new Orvane(viewer_buffers(viewer_node(2)), "/records/a.json", nullptr, scratch.settings);
    const uint64_t a = first->window_id();
    EXPECT_GE(a, 1u); // the live window is 0
    auto* second = new Orvane(viewer_buffers(viewer_node(2)), "/records/b.json", nullptr, scratch.settings);
    EXPECT_EQ(second->window_id(), a + 1);
    // Closing the first viewer before the third is built is the point of the order: an id that was
    // handed out again would show up as `a` in the check below.
    delete first;
    Orvane third(viewer_buffers(viewer_node(2)), "/records/c.json", nullptr, scratch.settings);
    EXPECT_EQ(third.window_id(), a + 2);
    delete second;
}

// Four channels of 0.8 V ask for 3.2 V over 8 divisions, that is 0.4 V each, which is rounded up
// to 0.5 V and gives a scale of 4 V. Each lane is then 1 V high, with the centres at -1.5, -0.5,
// 0.5 and 1.5 V, evenly about zero.
TEST_F(RecordViewer, FourChannelsStackInFourLanes) {
    const auto scratch = viewer_scratch("lanes");
    Orvane viewer(viewer_buffers(viewer_node(4)), "/records/four.json", nullptr, scratch.settings);
    const auto& view = viewer.applied_configuration().display.td.config_1d.graph_view;
    const double s = nice_scale(4 * 0.8, 8);
    EXPECT_DOUBLE_EQ(s, 4.0);
    const double offsets[] = {-3 * s / 8, -s / 8, s / 8, 3 * s / 8};
    // These keys are trace ids and not the channel bits of the node. The id is streamed as an int
    // because a uint8_t would print as a character.
    for (uint8_t id = 1; id <= 4; ++id) {
        ASSERT_TRUE(view.vertical.count(id)) << int(id);
        EXPECT_DOUBLE_EQ(view.vertical.at(id).scaling, s) << int(id);
        EXPECT_DOUBLE_EQ(view.vertical.at(id).offset, offsets[id - 1]) << int(id);
    }
    // 256 samples at 1 GS/s: 256 ns, raised to 10 divisions of 50 ns.
    EXPECT_DOUBLE_EQ(view.horizontal_scaling, 500e-9);
    // The offset is the middle of the recorded 256 ns and not of the 500 ns the axis spans, so the
    // record lies centred with free room on both sides.
    EXPECT_DOUBLE_EQ(view.horizontal_offset, 128e-9);
}

// The node still carries a frequency of 1 GHz, but without the internal clock the axis counts
// samples. The 1000 samples would fit ten divisions of 100 exactly and are still given the next
// step, 200 per division, hence 2000. The offset of 500 is the middle of the record. An axis in
// seconds would be around a millionth instead.
TEST_F(RecordViewer, AnExternalClockCountsSamples) {
    const auto scratch = viewer_scratch("samples");
    SystemNode node = viewer_node(1, 1000);
    node.clock.clock_type = qvx::clock_source_t{2};
    hub_recorder units(notification_t::horizontal_units_changed, 1, 0);
    Orvane viewer(viewer_buffers(node), "/records/ext.json", nullptr, scratch.settings);
    const auto& view = viewer.applied_configuration().display.td.config_1d.graph_view;
    EXPECT_DOUBLE_EQ(view.horizontal_scaling, 2000);
    EXPECT_DOUBLE_EQ(view.horizontal_offset, 500);
    // The viewer files its system under 0, and the recorded clock must arrive there unchanged.
    EXPECT_EQ(viewer.applied_configuration().systems.at(0).clock, node.clock);
}

// Checks that the window title carries the whole path, spaces included, and that a recording whose
// first channel was off still opens with its lanes scaled.
TEST_F(RecordViewer, TitleNamesTheFullPathAndChannelOneMayBeOff) {
    const auto scratch = viewer_scratch("title");
    SystemNode node = viewer_node(4);
    // The channel is switched off but its entry stays, so its range can still be read. Erasing the
    // entry is a different case, which ends in a refused load.
    node.boards[1].channels[1].enable = false;
    Orvane viewer(viewer_buffers(node), "/some/where/run 7.json", nullptr, scratch.settings);
    EXPECT_EQ(viewer.windowTitle(), QString::fromUtf8("Pelorin®Data viewer - /some/where/run 7.json"));
    EXPECT_TRUE(viewer.is_record_viewer());
    // Three lanes over the span of channel 1's range.
    const auto& view = viewer.applied_configuration().display.td.config_1d.graph_view;
    // A channel that is off takes no lane: three lanes ask for 3 × 0.8 = 2.4 V over the 8
    // divisions, not 3.2 V.
    EXPECT_DOUBLE_EQ(view.vertical.at(1).scaling, nice_scale(3 * 0.8, 8));
}

// Builds a recorded on-board FFT frame by hand: configuration, layout and board must agree on
// format and datapath, since the viewer makes its FFT page from them. The page then has to show
// the recorded values while being disabled, and the CPU FFT and GPU actions must stay hidden
// because this recording used neither.
TEST_F(RecordViewer, OnBoardFftRecordsShowTheirFftPageReadOnly) {
    const auto scratch = viewer_scratch("fft");
    SystemNode node = viewer_node(2, 1024, 2);
    node.acquire.mode = Acquisition_mode::fpga_fft;
    Fft_configuration fft;
    fft.length_samples = 1024;
    // One the page offers for this datapath, other than its first.
    fft.format = FFTDomain(Board::simulated(qvx::board_type_t{29}, qvx::version_t{1, 0})).output_formats().back();
    // The key is the number of the FFT unit; the viewer's page for it is looked up below under the
    // same 0.
    node.ffts[0] = fft;
    // Each record holds 512 points, half of the 1024 samples transformed, and the two records
    // match the node's records per buffer.
    const data_layout_t layout = sqvx::fpga_fft_layout(viewer_channels(node), 512, 2, uint32_t(fft.format.code),
                                                       qvx::board_type_t{29}, {}, 1024, false);
    std::vector<uint8_t> bytes(layout.buffer_bytes(), 3);
    const auto buffer = Buffer::from_bytes(bytes.data(), bytes.size(), node, layout,
                                           Board::simulated(qvx::board_type_t{29}, qvx::version_t{1, 0}), 1);
    Orvane viewer({buffer}, "/records/fft.json", nullptr, scratch.settings);
    viewer.show();
    EXPECT_TRUE(viewer.form()->actionFFT->isVisible());
    EXPECT_FALSE(viewer.form()->actionCPUFFT->isVisible());
    EXPECT_FALSE(viewer.form()->actionQVX_GPU->isVisible());
    ASSERT_TRUE(viewer.viewer_pages());
    const auto& pages = viewer.viewer_pages()->systems.at(0);
    ASSERT_TRUE(pages.ffts.count(0));
    // Read-only is done by disabling the page as a whole; its `get_config` still returns what was
    // recorded.
    EXPECT_FALSE(pages.ffts.at(0)->isEnabled());
    EXPECT_EQ(pages.ffts.at(0)->get_config().length_samples, 1024u);
    EXPECT_EQ(pages.ffts.at(0)->get_config().format, fft.format);
    EXPECT_FALSE(pages.gpu);
    // The sidebar's on-board FFT pages name the processing that made them.
    auto* page = qobject_cast<ChannelVerticalDivTab*>(viewer.main_menu()->fft_tab()->channel_tabs()->widget(0));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title()->text(), "Ch 1 - FPGA FFT");
}

// Goes through the actions that would start or change an acquisition, save or load, and requires
// each to be disabled and to have lost its shortcut, so that neither a click nor a key reaches it.
// Viewing, cursors and the display page must remain.
TEST_F(RecordViewer, NothingInAViewerAcquiresSavesOrLoads) {
    const auto scratch = viewer_scratch("shortcuts");
    Orvane viewer(viewer_buffers(viewer_node(2)), "/records/x.json", nullptr, scratch.settings);
    const Ui_Orvane& ui = *viewer.form();
    // An action added to the window that acquires, saves or loads belongs in this list as well,
    // because the loop checks nothing beyond the names given here.
    for (QAction* action : {ui.actionAcquireOn, ui.actionAcquireOff, ui.actionSave, ui.actionLoad, ui.actionLoadDefault,
                            ui.actionSave_Records, ui.actionLoad_Records, ui.actionAutoRestart, ui.actionForce_Trigger,
                            ui.actionAcquireToFile, ui.actionStreamToMemory}) {
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->objectName().toStdString();
    }
    // A QMenu is itself visible just while it is popped up; whether it appears in the menu bar is
    // told by its menu action.
    for (QMenu* menu : {ui.menuFile, ui.menuTools, ui.menuHelp, ui.menuInput})
        EXPECT_FALSE(menu->menuAction()->isVisible()) << menu->objectName().toStdString();
    EXPECT_TRUE(ui.menuView->menuAction()->isVisible());
    EXPECT_TRUE(ui.menuCursors->menuAction()->isVisible());
    EXPECT_TRUE(ui.actionDisplay->isVisible());
}

// The protected receiver count of a signal: who a page's answers reach.
struct viewer_receivers_t : QObject {
    // `receivers` is protected in QObject. Naming it through this derived type is allowed, and the
    // resulting pointer has the type of a QObject member, so it can be called on an object of
    // another class. Nothing is cast, and no viewer_receivers_t is ever created.
    static int of(const QObject* object, const char* signal) {
        return (object->*(&viewer_receivers_t::receivers))(signal);
    }
};

// The live window making a system's pages again (as a sync-device system's creation does)
// connects only its own pages: a record viewer's pages keep answering the viewer alone.
TEST_F(RecordViewer, TheLiveWindowRebuildingItsPagesLeavesTheViewersPagesAlone) {
    // Compares the number of receivers before and after the rebuild, then sends a real apply. The
    // counts catch an added connection even where its effect would be invisible, and the apply
    // shows that the viewer's answer does not end up in the live window.
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("rebuild");
    Orvane live(nullptr, scratch.settings);
    Orvane viewer(viewer_buffers(viewer_node(2)), "/records/x.json", nullptr, scratch.settings);
    ASSERT_TRUE(viewer.is_record_viewer());
    std::vector<QObject*> pages{viewer.viewer_pages()->display.display};
    const auto& systems = viewer.viewer_pages()->systems;
    // The CPU FFT page is included if the viewer has one; the display page is always checked.
    if (const auto system = systems.find(0); system != systems.end() && system->second.cpufft)
        pages.push_back(system->second.cpufft);
    // One entry per page, holding the receivers of Ok, Apply and Cancel in this order. The
    // comparison below relies on the same order.
    std::vector<std::array<int, 3>> before;
    for (QObject* page : pages)
        before.push_back({viewer_receivers_t::of(page, SIGNAL(configOk())),
                          viewer_receivers_t::of(page, SIGNAL(configApply())),
                          viewer_receivers_t::of(page, SIGNAL(configCancel()))});
    // Makes the pages of system 1 again in the live window while the viewer is open, which is the
    // moment at which a connection made too widely would also take in the viewer's pages.
    live.configuration_pages()->add_system(1, live.board_map().at(1), false);
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::array<int, 3> after{viewer_receivers_t::of(pages[i], SIGNAL(configOk())),
                                       viewer_receivers_t::of(pages[i], SIGNAL(configApply())),
                                       viewer_receivers_t::of(pages[i], SIGNAL(configCancel()))};
        EXPECT_EQ(after, before[i]) << pages[i]->metaObject()->className();
    }
    QSignalSpy live_applied(&live, &Orvane::configApplied);
    // A copy, not a reference: the live window's tree is compared with this state after the
    // viewer's page has applied.
    const HostNode<Config_types> live_tree = live.applied_configuration();
    emit viewer.viewer_pages()->display.display->configApply();
    QTest::qWait(30); // a fixed wait on purpose: a queued apply would have come within it
    EXPECT_EQ(live_applied.count(), 0);
    EXPECT_EQ(live.applied_configuration(), live_tree);
}

// A viewer opened and closed must take nothing of the live window with it. A recorder stands in
// for the live window's hub entry, and after the viewer is gone one notification has to reach it
// exactly once. The folder must hold no configuration either, since a viewer has none of its own
// to save.
TEST_F(RecordViewer, ClosingAViewerKeepsTheLiveWindowsHubEntriesAndWritesNoFile) {
    const auto scratch = viewer_scratch("close");
    // The recorder takes the window id first and the second key after it, while `notify` below
    // takes them the other way round. Both therefore name window 0 and key 1.
    hub_recorder live(notification_t::autoscale_requested, 0, 1);
    {
        // The viewer has to live on the heap, because WA_DeleteOnClose makes Qt delete it after
        // the close.
        auto* viewer = new Orvane(viewer_buffers(viewer_node(2)), "/records/x.json", nullptr, scratch.settings);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer, hang_bound::ms));
        viewer->close();
        // Closing such a window merely posts its deletion. No event loop returns here, so the
        // posted deletion is carried out by hand before the checks look at what the destructor
        // left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    notifier::instance().notify(notification_t::autoscale_requested, QVariant::fromValue(autoscale_channel_t{0, -1}), 1,
                                0);
    EXPECT_EQ(live.size(), 1u);
    EXPECT_FALSE(fs::exists(fs::path(scratch.settings.folder) / "configuration.json"));
    EXPECT_FALSE(fs::exists(scratch.settings.channel_configs_file));
}

// Follows one load from the menu to the picture: the chooser returns a description written here,
// the busy dialog appears, the load ends in a viewer, and the frame it holds equals the three
// buffers byte for byte. The dialog and the load job must both be gone by the time the viewer is
// announced.
TEST_F(RecordViewer, LoadDataOpensAViewerOfTheSavedBytes) {
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("load");
    const auto buffers = viewer_buffers(viewer_node(2), 56, 3);
    const auto description = write_viewer_pair(scratch.root, "run", buffers);
    const auto asked = choose(QString::fromStdString(description.string()));
    const auto answered = answer_messages();
    Orvane window(nullptr, scratch.settings);
    // The spy is connected before the action is triggered, so the announcement cannot be missed.
    QSignalSpy opened(&window, &Orvane::recordViewerOpened);
    QElapsedTimer since;
    // The clock starts before the trigger, so the elapsed time includes the whole wait and the
    // lower bound checked below holds on a slow machine too.
    since.start();
    // The chooser is asked within this call, and the busy dialog is up when it returns; the checks
    // that follow rely on both. The load itself goes on and is awaited later.
    window.form()->actionLoad_Records->trigger();
    EXPECT_EQ(asked->caption, "Load Data file");
    EXPECT_EQ(asked->filter, "JSON (*.json);;QVF (*.qvf)");
    ASSERT_TRUE(window.load_progress_dialog());
    EXPECT_TRUE(window.load_progress_dialog()->isVisible());
    // Escape leaves the busy dialog up.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window.load_progress_dialog(), &escape);
    EXPECT_TRUE(window.load_progress_dialog()->isVisible());

    Orvane* viewer = wait_for_viewer(opened);
    ASSERT_TRUE(viewer) << (answered->messages.empty() ? "" : answered->messages[0].text.toStdString());
    EXPECT_GE(since.elapsed(), 100); // the first poll comes after 100 ms
    EXPECT_TRUE(answered->messages.empty());
    EXPECT_FALSE(window.load_progress_dialog()->isVisible());
    EXPECT_FALSE(window.records_load());
    EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(viewer->windowTitle(),
              QString::fromUtf8("Pelorin®Data viewer - ") + QString::fromStdString(description.string()));
    // A viewer is announced before it necessarily holds a frame, so the frame is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->display_manager()->has_frame(); }, hang_bound::ms));
    // A reference into the viewer, valid just as long as the viewer lives; the comparisons
    // therefore come before the close.
    const auto& shown = viewer->display_manager()->held_frame.buffers;
    ASSERT_EQ(shown.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(shown[b]->config, buffers[b]->config);
        // The fill differs from buffer to buffer, so equal bytes at each index also prove that the
        // order in the file was kept.
        EXPECT_EQ(std::memcmp(shown[b]->data(), buffers[b]->data(), buffers[b]->data_layout().buffer_bytes()), 0) << b;
    }
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Closing the main window with a viewer open (a window without a parent, opened through File >
// Load Data), by File > Exit or by the title bar's close button, closes the viewer too, so that the
// program's event loop ends and the window's teardown writes the configuration at once.
TEST_F(RecordViewer, ClosingTheMainWindowWithAViewerOpenEndsTheProgram) {
    EMULATE_BOARDS("56");
    struct case_t {
        const char* name;
        std::function<void(Orvane&)> close;
    };
    // Two ways to the same end: the menu's Exit, and a close event delivered through the window
    // system interface, which takes the path of a real close and not that of a direct call to
    // `close`.
    const case_t cases[] = {
        {"exit", [](Orvane& window) { window.form()->actionExit->trigger(); }},
        {"close-button",
         [](Orvane& window) {
             // What the window system sends when the user presses the title bar's close button.
             QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                 window.windowHandle());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scratch = viewer_scratch(std::string("close-") + c.name);
        const auto description = write_viewer_pair(scratch.root, "run", viewer_buffers(viewer_node(2), 56, 1));
        const auto asked = choose(QString::fromStdString(description.string()));
        const auto answered = answer_messages();
        const auto configuration = fs::path(scratch.settings.folder) / "configuration.json";
        // Held by pointer so that the window can be destroyed in the middle of the pass, before
        // the configuration file is looked for.
        auto window = std::make_unique<Orvane>(nullptr, scratch.settings);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), hang_bound::ms));
        QSignalSpy opened(window.get(), &Orvane::recordViewerOpened);
        window->form()->actionLoad_Records->trigger();
        // A QPointer turns null when its object is deleted, which lets the test ask about the
        // viewer after the close without touching freed memory.
        QPointer<Orvane> viewer = wait_for_viewer(opened);
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->isVisible());
        // A window without a parent counts for Qt's rule about the last closed window, so a viewer
        // left open would keep the loop running. This is the condition the test depends on.
        ASSERT_EQ(viewer->parent(), nullptr);
        // Whatever wrote the file earlier, it is removed here, so finding it at the end proves
        // that the teardown wrote it.
        fs::remove(configuration);

        // The program's loop, as main runs it: it ends when the last window closes.
        const bool quit_on_close = QApplication::quitOnLastWindowClosed();
        // The setting belongs to the whole application. It is switched on for this loop and put
        // back right after it, before the first check can fail.
        QApplication::setQuitOnLastWindowClosed(true);
        // A code that differs from the 0 of a normal end, so a loop stopped by the guard after 10
        // seconds is told apart from one that ended because the windows closed.
        constexpr int exit_loop_went_on = -78;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(exit_loop_went_on); });
        guard.start(10000);
        // The close is queued so that it runs inside `exec`. A quit requested before the loop has
        // started would have no effect, and the loop would run until the guard ended it.
        QTimer::singleShot(0, window.get(), [&] { c.close(*window); });
        const int code = QApplication::exec();
        QApplication::setQuitOnLastWindowClosed(quit_on_close);
        EXPECT_EQ(code, 0) << "the event loop ends";
        EXPECT_FALSE(window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(viewer.isNull()) << "the viewer is closed and deleted";
        // main tears the window down once its loop has ended.
        window.reset();
        EXPECT_TRUE(fs::exists(configuration));
        EXPECT_TRUE(answered->messages.empty());
    }
}

// A restart of the window (here Configure > Language, accepted) clears the hub the viewers listen
// on and builds a window of another language: the viewers opened from the old window close with
// it, and none stays on screen with dead controls.
TEST_F(RecordViewer, ARestartOfTheWindowClosesItsViewers) {
    // Runs the real startup function, which calls the second lambda once per window. The first
    // turn opens a viewer and accepts the language dialog; the second looks at what is left of it.
    // Failures have their own results: -98 when no viewer opened and -99 when the guard ran out.
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("restart");
    const auto description = write_viewer_pair(scratch.root, "run", viewer_buffers(viewer_node(2), 56, 1));
    const auto asked = choose(QString::fromStdString(description.string()));
    const auto answered = answer_messages();
    set_translations_folder(QCoreApplication::applicationDirPath() + "/test-languages");
    // Fixes the default locale, so that the test does not start from whatever language the machine
    // is set to.
    QLocale::setDefault(QLocale(QLocale::English));
    // Windows close during the restart, and the loop must not end merely because one of them was
    // the last.
    QApplication::setQuitOnLastWindowClosed(false);
    QPointer<Orvane> viewer;
    int turns = 0;
    bool viewer_gone_in_next_window = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    const int result = run_startup(
        nullptr, [&] { return orvane_startup_window(scratch.settings); },
        [&](QMainWindow& main) {
            // A cast to a reference throws if the startup built some other kind of window, so no
            // null check is needed.
            auto& window = dynamic_cast<Orvane&>(main);
            // Starting a running timer begins its time anew, so each window gets its own 30
            // seconds.
            guard.start(30000);
            if (++turns == 1) {
                QSignalSpy opened(&window, &Orvane::recordViewerOpened);
                window.form()->actionLoad_Records->trigger();
                viewer = wait_for_viewer(opened);
                if (!viewer)
                    return -98;
                EXPECT_EQ(window.record_viewers(), std::vector<Orvane*>{viewer.data()});
                // The dialog does not exist yet and will be modal once it does, so a timer looks
                // for it every 10 ms and accepts it from within whatever loop is running then.
                auto* timer = new QTimer(qApp);
                timer->setInterval(10);
                QObject::connect(timer, &QTimer::timeout, [timer] {
                    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!dialog || !dialog->isVisible())
                        return;
                    // Stopped before the accept, so that the timer cannot fire again and accept a
                    // second dialog while the first is still being handled.
                    timer->stop();
                    timer->deleteLater();
                    dialog->accept();
                });
                timer->start();
                // Queued, so that the language change begins inside the loop started on the next
                // line and its restart can end that loop.
                QTimer::singleShot(0, &window, [&window] { window.form()->actionChangeLanguage->trigger(); });
                return QApplication::exec();
            }
            // Noted at the start of the second turn and not after the startup function has
            // returned: by then the windows are gone anyway, and a null pointer would no longer
            // show that the restart itself closed the viewer.
            viewer_gone_in_next_window = viewer.isNull();
            EXPECT_TRUE(window.record_viewers().empty());
            return 0;
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(turns, 2);
    EXPECT_TRUE(viewer_gone_in_next_window) << "the viewer outlived the window it was opened from";
    // Searches the application's top-level windows as well, which would also find a viewer that
    // the pointer above does not follow.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<Orvane*>(top)) {
            EXPECT_FALSE(other->isVisible()) << other->windowTitle().toStdString();
        }
    EXPECT_TRUE(answered->messages.empty()) << answered->messages.front().text.toStdString();
    set_translations_folder({});
}

// Four files that cannot be loaded, each wrong in one respect, followed by a cancelled chooser.
// After each refusal the window must have told the reason in one box and be idle again, with no
// job held and no busy dialog showing. One window serves all cases, so a refusal that left
// something behind would disturb the next.
TEST_F(RecordViewer, LoadDataRefusalsLeaveTheWindowIdle) {
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("refusals");
    const auto buffers = viewer_buffers(viewer_node(2), 56, 2);
    write_viewer_pair(scratch.root, "good", buffers);
    // The same contents as the good description, so the capital letters of the extension are the
    // single difference and the refusal rests on the name alone.
    fs::copy_file(scratch.root / "good.json", scratch.root / "caps.JSON");
    fs::copy_file(scratch.root / "good.json", scratch.root / "short.json");
    fs::copy_file(scratch.root / "good.bin", scratch.root / "short.bin");
    {
        std::ifstream in(scratch.root / "good.json");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Points the description at the shortened copy. The 8 replaced characters are the length
        // of "good.bin"; if the name were not in the text, `find` would return npos and `replace`
        // would throw.
        text.replace(text.find("good.bin"), 8, "short.bin");
        std::ofstream(scratch.root / "short.json", std::ios::trunc) << text;
        // One byte less than the description asks for is the smallest shortage there can be, so
        // this checks the limit itself.
        fs::resize_file(scratch.root / "short.bin", fs::file_size(scratch.root / "good.bin") - 1);
        // The first third of the text ends in the middle of the JSON, which makes it unreadable
        // while the file as such opens normally.
        std::ofstream(scratch.root / "broken.json") << text.substr(0, text.size() / 3);
    }
    struct case_t {
        const char* file;
        const char* title;
        const char* text; // the start of the box's text
    };
    const case_t cases[] = {
        {"missing.json", "Error opening file",
         "Data file cannot be opened. Please make sure that no other process is using it."},
        {"caps.JSON", "Load failed", "This is neither a record description"},
        {"broken.json", "Load failed", "The description cannot be read:\n"},
        {"short.json", "Load failed", "Invalid size for binary data file:\n"},
    };
    Orvane window(nullptr, scratch.settings);
    QSignalSpy opened(&window, &Orvane::recordViewerOpened);
    for (const auto& c : cases) {
        const auto answered = answer_messages();
        choose(QString::fromStdString((scratch.root / c.file).string()));
        window.form()->actionLoad_Records->trigger();
        // Some files are refused before a load begins and others by the running load, so the box
        // is awaited instead of being expected right after the trigger.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answered->messages.empty(); }, hang_bound::ms)) << c.file;
        EXPECT_EQ(answered->messages[0].title, c.title) << c.file;
        // The start alone is compared, since details of the particular file may follow it.
        EXPECT_TRUE(answered->messages[0].text.startsWith(c.text))
            << c.file << ": " << answered->messages[0].text.toStdString();
        EXPECT_FALSE(window.records_load()) << c.file;
        // A file refused before the load started may never have created the dialog, so a null
        // pointer is as good as a hidden one.
        EXPECT_TRUE(!window.load_progress_dialog() || !window.load_progress_dialog()->isVisible()) << c.file;
    }
    // A cancelled chooser does nothing at all.
    const auto answered = answer_messages();
    choose(QString());
    window.form()->actionLoad_Records->trigger();
    QTest::qWait(150); // a fixed wait on purpose: nothing may open or show within it
    EXPECT_TRUE(answered->messages.empty());
    EXPECT_TRUE(opened.isEmpty());
}

// Closing the dialog, unlike pressing Escape, gives the load up. The job must then end without a
// viewer and without a box, and a second load of the same file must still go through.
TEST_F(RecordViewer, ClosingTheBusyDialogAbandonsTheLoad) {
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("abandon");
    // 65536 samples × 8 records × 2 channels × 32 buffers are 33,554,432 samples. The load has to
    // be still under way when the dialog is closed a few lines below, which a small file would not
    // ensure.
    const auto description = write_viewer_pair(scratch.root, "many", viewer_buffers(viewer_node(2, 65536, 8), 56, 32));
    choose(QString::fromStdString(description.string()));
    const auto answered = answer_messages();
    Orvane window(nullptr, scratch.settings);
    QSignalSpy opened(&window, &Orvane::recordViewerOpened);
    window.form()->actionLoad_Records->trigger();
    // A weak pointer watches the job without keeping it alive. It expires when the last owner lets
    // go, which is how the test sees that the abandoned work has really ended and not just been
    // forgotten by the window.
    const std::weak_ptr<record_load_job_t> job = window.records_load();
    ASSERT_FALSE(job.expired());
    window.load_progress_dialog()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.expired() && !window.records_load(); }, hang_bound::ms))
        << "the load ends when its dialog closes";
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(window.records_load());
    EXPECT_TRUE(answered->messages.empty());

    // The next load is not held up by the abandoned one, and opens its viewer.
    window.form()->actionLoad_Records->trigger();
    Orvane* viewer = wait_for_viewer(opened);
    ASSERT_TRUE(viewer);
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Moves one data file across the size at which the question appears: one byte below 1 GiB nothing
// is asked, and at exactly 1 GiB it is. The answer decides whether the shown buffer is backed by a
// mapped file. The bytes must be the same either way.
TEST_F(RecordViewer, LargeDataFilesAskWhetherToMapThem) {
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("map");
    const auto buffers = viewer_buffers(viewer_node(2), 56, 1);
    const auto description = write_viewer_pair(scratch.root, "big", buffers);
    choose(QString::fromStdString(description.string()));
    Orvane window(nullptr, scratch.settings);
    QSignalSpy opened(&window, &Orvane::recordViewerOpened);
    struct case_t {
        uint64_t bytes;
        QMessageBox::StandardButton answer;
        const char* question; // empty: none asked
    };
    // 2^30 = 1,073,741,824 bytes, which the box calls 1 GB; one and a half times that appears as
    // 1.5 GB.
    const uint64_t gib = uint64_t(1) << 30;
    const case_t cases[] = {
        {gib - 1, QMessageBox::Yes, ""},
        {gib, QMessageBox::No, "File size is 1 GB\n\nDo you want to load as memory mapped file?"},
        {gib + gib / 2, QMessageBox::Yes, "File size is 1.5 GB\n\nDo you want to load as memory mapped file?"},
    };
    for (const auto& c : cases) {
        // The description still counts one buffer, so the file is far longer than needed. That is
        // accepted, whereas a file a single byte too short is refused.
        fs::resize_file(scratch.root / "big.bin", c.bytes); // sparse beyond the buffer's bytes
        const auto answered = answer_messages(c.answer);
        window.form()->actionLoad_Records->trigger();
        Orvane* viewer = wait_for_viewer(opened);
        ASSERT_TRUE(viewer) << c.bytes;
        if (*c.question) {
            ASSERT_EQ(answered->messages.size(), 1u) << c.bytes;
            EXPECT_EQ(answered->messages[0].title, "Load as memory mapped file");
            EXPECT_EQ(answered->messages[0].text, c.question);
            EXPECT_EQ(answered->messages[0].default_button, QMessageBox::Yes);
        } else {
            EXPECT_TRUE(answered->messages.empty()) << c.bytes;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->display_manager()->has_frame(); }, hang_bound::ms));
        const auto& shown = viewer->display_manager()->held_frame.buffers.at(0);
        // Yes alone is not enough: the first case would also answer Yes, but is never asked, and
        // so is read into memory.
        const bool mapped = *c.question && c.answer == QMessageBox::Yes;
        EXPECT_EQ(bool(shown->mapped_file), mapped) << c.bytes;
        if (mapped) {
            EXPECT_EQ(shown->mapped_file->flags(), boost::iostreams::mapped_file::readonly);
        }
        EXPECT_EQ(std::memcmp(shown->data(), buffers[0]->data(), buffers[0]->data_layout().buffer_bytes()), 0);
        // The viewer is closed and deleted before the next pass, which resizes the very file this
        // viewer may have mapped.
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    fs::remove(scratch.root / "big.bin");
}

// Both pairs are well formed as files, so the load itself succeeds and the failure comes while the
// viewer is being built. It must be reported like a failed load, with some text, and the
// half-built window must not remain.
TEST_F(RecordViewer, AViewerThatCannotBeBuiltIsReportedAsAFailedLoad) {
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("unbuildable");
    // On-board FFT records of a board without an FFT datapath: no FFT page can show them.
    SystemNode fft_node = viewer_node(2, 1024, 2);
    fft_node.acquire.mode = Acquisition_mode::fpga_fft;
    Fft_configuration fft;
    fft.length_samples = 1024;
    // The format is taken by name here, as this board has no FFT datapath whose formats could be
    // asked.
    fft.format = Fft_output_format::from_name("U16 Amp");
    fft_node.ffts[0] = fft;
    const data_layout_t layout = sqvx::fpga_fft_layout(viewer_channels(fft_node), 512, 2, uint32_t(fft.format.code),
                                                       qvx::board_type_t{29}, {}, 1024, false);
    std::vector<uint8_t> bytes(layout.buffer_bytes(), 1);
    write_viewer_pair(scratch.root, "nofft",
                      {Buffer::from_bytes(bytes.data(), bytes.size(), fft_node, layout,
                                          Board::simulated(qvx::board_type_t{29}, {}), 1)});
    // Time-domain records of a board without channel 1, whose range the lanes are scaled by.
    SystemNode no_a = viewer_node(2);
    // Erased and not just switched off: channel 2 is still recorded, but there is no entry for
    // channel 1 whose range could be read.
    no_a.boards[1].channels.erase(1);
    write_viewer_pair(scratch.root, "no_a", viewer_buffers(no_a, 56));

    Orvane window(nullptr, scratch.settings);
    QSignalSpy opened(&window, &Orvane::recordViewerOpened);
    for (const char* name : {"nofft.json", "no_a.json"}) {
        choose(QString::fromStdString((scratch.root / name).string()));
        const auto answered = answer_messages();
        window.form()->actionLoad_Records->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answered->messages.empty(); }, hang_bound::ms)) << name;
        EXPECT_EQ(answered->messages[0].title, "Load failed") << name;
        EXPECT_GT(answered->messages[0].text.size(), 5) << name << ": " << answered->messages[0].text.toStdString();
        EXPECT_TRUE(opened.isEmpty()) << name;
        EXPECT_FALSE(window.records_load()) << name;
        // Deletions still waiting are carried out first, so that a window already on its way out
        // is not counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int viewers = 0;
        // The pointer of a viewer that failed to open is never announced, so the application's own
        // list of top-level windows is searched for one.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* o = qobject_cast<Orvane*>(w); o && o->is_record_viewer())
                ++viewers;
        EXPECT_EQ(viewers, 0) << name;
    }
}

// The labels in tab order, hidden tabs included, so that a single comparison checks count, order
// and wording.
QStringList viewer_tab_texts(QTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// The sidebar of a viewer: the signal section alone, in the tool bar, with one page per recorded
// channel output (the enabled channels of every board of the system), filed as system 0.
TEST_F(RecordViewer, TheSidebarHoldsThePagesOfTheRecordedOutputsAndNoAcquisitionGroups) {
    const auto scratch = viewer_scratch("sidebar");
    struct case_t {
        uint32_t kind;
        uint32_t enabled;
        int32_t boards;
        QStringList time_domain;
        QStringList fft;
    };
    // The expected labels show the numbering. Two boards with two channels each run on as 1 to 4,
    // and the kind with two outputs per channel names them 1.0 and 1.1. The FFT section lists the
    // same labels twice, the second time with a prime.
    const case_t cases[] = {
        {16, 4, 1, {"1", "2", "3", "4"}, {"1", "2", "3", "4", "1'", "2'", "3'", "4'"}},
        {16, 3, 1, {"1", "2", "3"}, {"1", "2", "3", "1'", "2'", "3'"}},
        {16, 2, 2, {"1", "2", "3", "4"}, {"1", "2", "3", "4", "1'", "2'", "3'", "4'"}},
        {49, 2, 1, {"1.0", "1.1", "2.0", "2.1"}, {"1.0", "1.1", "2.0", "2.1", "1.0'", "1.1'", "2.0'", "2.1'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.enabled << " channels, " << c.boards
                                        << " boards");
        Orvane viewer(viewer_buffers(viewer_node(c.enabled), c.kind, 1, std::nullopt, c.boards), "/records/s.json",
                      nullptr, scratch.settings);
        viewer.show();
        MainMenuWidget* menu = viewer.main_menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->parentWidget(), viewer.form()->configToolBar);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_FALSE(menu->acquire_group()->isVisible());
        EXPECT_FALSE(menu->trigger_group()->isVisible());
        EXPECT_EQ(menu->system_id(), 0u);
        EXPECT_EQ(viewer_tab_texts(menu->time_domain_tab()->channel_tabs()), c.time_domain);
        EXPECT_EQ(viewer_tab_texts(menu->fft_tab()->channel_tabs()), c.fft);
        // Nothing in it opens a page the viewer does not have.
        EXPECT_FALSE(menu->time_domain_tab()->clock_settings_button());
        auto* page = qobject_cast<ChannelVerticalDivTab*>(menu->time_domain_tab()->channel_tabs()->widget(0));
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->disable_box());
        EXPECT_FALSE(page->settings_button());
        // The trace ids run on with the pages: the last page names the last lane.
        auto* last = qobject_cast<ChannelVerticalDivTab*>(
            menu->time_domain_tab()->channel_tabs()->widget(int(c.time_domain.size()) - 1));
        ASSERT_TRUE(last);
        // Trace ids start at 1 and go up by one per page, whatever the label says: for the kind
        // with two outputs per channel the page "2.1" has id 4.
        EXPECT_EQ(last->tab_id(), c.time_domain.size());
        EXPECT_TRUE(viewer.applied_configuration().display.td.config_1d.graph_view.vertical.count(last->tab_id()));
    }
}

// A description may count any number of boards: records with more channel outputs than the
// graphs have trace ids for are refused at once, with the count, instead of building pages for
// them; the largest system that fits opens.
TEST_F(RecordViewer, MoreOutputsThanTheGraphsCanNameAreRefused) {
    const auto scratch = viewer_scratch("too-many");
    struct case_t {
        uint32_t kind;
        int32_t boards;
        bool opens;
    };
    // The limit is 123 outputs. With four per board, 30 boards give 120 and fit, while 31 give 124
    // and do not. For 1 << 30 boards the product is 2^32, which in 32 bits becomes 0 and would
    // pass as a small number.
    const case_t cases[] = {
        {16, 30, true},                                // 4 × 30 = 120 outputs, 240 FFT traces
        {16, 31, false},                               // 124 outputs
        {49, 30, true},                                // 2 channels × 2 outputs × 30
        {49, 31, false},         {16, 1 << 30, false}, // would wrap a 32-bit count
        {16, 2147483647, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.boards << " boards");
        const uint32_t enabled = c.kind == 49 ? 2 : 4;
        const auto buffers = viewer_buffers(viewer_node(enabled), c.kind, 1, std::nullopt, c.boards);
        if (c.opens) {
            Orvane viewer(buffers, "/records/many.json", nullptr, scratch.settings);
            // Both kinds come to 120 pages: 4 channels × 30 boards × 1 output, and 2 × 30 × 2.
            EXPECT_EQ(viewer.main_menu()->time_domain_tab()->channel_tabs()->count(),
                      int(enabled) * 30 * (c.kind == 49 ? 2 : 1));
            continue;
        }
        // The refusal is an exception from the constructor, so no viewer exists afterwards. The
        // text is checked for the limit, because another runtime_error would otherwise pass for
        // the right one.
        try {
            Orvane viewer(buffers, "/records/many.json", nullptr, scratch.settings);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains("a viewer shows at most 123")) << e.what();
        }
    }
}

// The sidebar shows the viewer's own lanes and time axis, its scale lists reach the viewer's
// graphs alone, and the views the graphs answer with come back to it; a view of another window
// changes nothing, and none reaches a viewer that has gone.
TEST_F(RecordViewer, TheSidebarFollowsAndDrivesTheViewersGraphsAlone) {
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("sidebar-views");
    Orvane live(nullptr, scratch.settings);
    live.show();
    // Created with `new` because it is deleted in the middle of the test, to see what a view
    // published after its end does.
    auto* viewer = new Orvane(viewer_buffers(viewer_node(4)), "/records/v.json", nullptr, scratch.settings);
    viewer->show();
    QCoreApplication::processEvents();
    const uint64_t id = viewer->window_id();
    Graph1DSignalTab* td = viewer->main_menu()->time_domain_tab();
    auto* page = qobject_cast<ChannelVerticalDivTab*>(td->channel_tabs()->widget(0));
    ASSERT_TRUE(page);
    // Four lanes over 4 V: 500 mV per division; 500 ns over ten divisions.
    EXPECT_EQ(page->vertical_scale()->currentText(), "500 mV");
    EXPECT_EQ(td->horizontal_scale()->currentText().toStdString(), "50 ns");
    auto* live_page =
        qobject_cast<ChannelVerticalDivTab*>(live.main_menu()->time_domain_tab()->channel_tabs()->widget(0));
    ASSERT_TRUE(live_page);
    const QString live_scale = live_page->vertical_scale()->currentText();

    // Two recorders for the viewer's id and two for the live window's 0. The second pair must stay
    // empty through the whole exchange, which shows that the requests are kept apart by window.
    hub_recorder requests(notification_t::display_scaling_changed, id);
    hub_recorder views(notification_t::graph_view_updated, id);
    hub_recorder live_requests(notification_t::display_scaling_changed, 0);
    hub_recorder live_views(notification_t::graph_view_updated, 0);
    page->vertical_scale()->setCurrentIndex(page->vertical_scale()->findText("1 V"));
    QCoreApplication::processEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.at<update_display_scaling_t>(0).window_id, id);
    // The list gives volts per division and the request carries the whole span: 1 V × 8 divisions
    // = 8.
    EXPECT_DOUBLE_EQ(requests.at<update_display_scaling_t>(0).value, 8.0);
    // The graph may answer more than once, so at least one view is required and the last one is
    // compared.
    ASSERT_GE(views.size(), 1u) << "the viewer's time-domain graph answers with its view";
    EXPECT_DOUBLE_EQ(views.values().back().value<update_graph_view_t>().view.vertical.at(1).scaling, 8.0);
    page->zoom_in_button()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->vertical_scale()->currentText(), "500 mV") << "the graph's zoom step comes back to the list";
    // One request came from the list and one from the zoom button. If setting the list from an
    // incoming view sent a request of its own, list and graph would keep answering each other, and
    // the count would be higher.
    EXPECT_EQ(requests.size(), 2u) << "showing the views asks for nothing";
    EXPECT_EQ(live_requests.size(), 0u);
    EXPECT_EQ(live_views.size(), 0u);
    EXPECT_EQ(live_page->vertical_scale()->currentText(), live_scale);

    // A view published under the viewer's key but of another window is not the viewer's.
    update_graph_view_t other{0, 0, views.values().back().value<update_graph_view_t>().view};
    // 40 V over 8 divisions would read 5 V in the list, a value that differs from the 500 mV
    // shown, so an accepted view cannot go unnoticed.
    other.view.vertical[1].scaling = 40;
    notifier::instance().notify(notification_t::graph_view_updated, QVariant::fromValue(other), 0, id);
    EXPECT_EQ(page->vertical_scale()->currentText(), "500 mV");
    // The same view, now carrying the viewer's id. That it is taken shows that the id inside the
    // view was the reason for ignoring it before, and not its contents.
    other.window_id = id;
    notifier::instance().notify(notification_t::graph_view_updated, QVariant::fromValue(other), 0, id);
    EXPECT_EQ(page->vertical_scale()->currentText(), "5 V");

    delete viewer;
    // Published under the id of a viewer that no longer exists: the call must find no receiver
    // left over from it, and the live window's list must not move.
    notifier::instance().notify(notification_t::graph_view_updated, QVariant::fromValue(other), 0, id);
    EXPECT_EQ(live_page->vertical_scale()->currentText(), live_scale);
}

// A viewer keeps the image views its own 2-D graphs publish, in its own tree only.
TEST_F(RecordViewer, AViewerKeepsItsOwnImageViews) {
    // Publishes one image view with the viewer's id and one with the live window's, both under the
    // viewer's key. The viewer may store the first alone, and the live tree must be the same
    // before and after.
    EMULATE_BOARDS("56");
    const auto scratch = viewer_scratch("image-views");
    Orvane live(nullptr, scratch.settings);
    auto* viewer = new Orvane(viewer_buffers(viewer_node(2)), "/records/i.json", nullptr, scratch.settings);
    const uint64_t id = viewer->window_id();
    image_view_t view;
    view.lowerLimit = -3;
    view.upperLimit = 7;
    view.clim_max = 42;
    // A copy of the live window's image settings, taken before the first view is published.
    const auto live_before = live.applied_configuration().display.dsp2d.configs_2d;
    notifier::instance().notify(notification_t::image_view_updated,
                                QVariant::fromValue(update_image_view_t{id, 2, view}), 0, id);
    EXPECT_EQ(viewer->applied_configuration().display.dsp2d.configs_2d.at(2).image_view, view);
    EXPECT_EQ(live.applied_configuration().display.dsp2d.configs_2d, live_before) << "the live window keeps its own";

    image_view_t other = view;
    // Differs from the stored view in one value, enough to show whether the viewer took it over.
    other.clim_max = 1;
    notifier::instance().notify(notification_t::image_view_updated,
                                QVariant::fromValue(update_image_view_t{live.window_id(), 2, other}), 0, id);
    EXPECT_EQ(viewer->applied_configuration().display.dsp2d.configs_2d.at(2).image_view, view)
        << "a view of another window is not the viewer's";
    delete viewer;
}

// Applying the viewer's display page shows in the sidebar the graphs and references it turned on.
TEST_F(RecordViewer, TheSidebarShowsTheGraphsAndReferencesTheDisplayPageTurnedOn) {
    const auto scratch = viewer_scratch("sidebar-apply");
    Orvane viewer(viewer_buffers(viewer_node(2)), "/records/d.json", nullptr, scratch.settings);
    viewer.show();
    MainMenuWidget* menu = viewer.main_menu();
    const auto& shown = viewer.applied_configuration().display;
    // Tab 0 is the time-domain section and tab 1 the FFT section. Before anything is applied they
    // must already agree with the configuration the viewer started with.
    EXPECT_EQ(menu->signal_tabs()->isTabVisible(0), shown.td.show_output);
    EXPECT_EQ(menu->signal_tabs()->isTabVisible(1), shown.dsp1d.show_dsp_output || shown.dsp1d.show_cpu_dsp_output);

    struct case_t {
        bool td;
        bool fft;
        bool cpu_fft;
        std::map<uint8_t, bool> references;
        int reference_tabs;
    };
    // A reference counts when its value is true, not when it is merely listed: {1 on, 3 on, 4 off}
    // gives two tabs and {1 off} gives none. The on-board and the CPU FFT share one section, so
    // either of them is enough to show it.
    const case_t cases[] = {
        {true, false, false, {{2, true}}, 1},
        {true, false, true, {{1, true}, {3, true}, {4, false}}, 2},
        {false, true, false, {}, 0},
        {true, true, true, {{1, false}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.td << c.fft << c.cpu_fft << " " << c.reference_tabs);
        // Starts from what the page holds now and changes just the fields of the case, so the
        // other display settings go back as they were.
        DisplayNode<Config_types> display = viewer.viewer_pages()->display.get_config();
        display.td.show_output = c.td;
        display.dsp1d.show_dsp_output = c.fft;
        display.dsp1d.show_cpu_dsp_output = c.cpu_fft;
        display.td.show_references = c.references;
        viewer.viewer_pages()->display.set_config(display);
        // Setting the page's values changes nothing by itself; the signal stands for a press of
        // Apply and makes the viewer take them over.
        emit viewer.viewer_pages()->display.display->configApply();
        EXPECT_EQ(menu->signal_tabs()->isTabVisible(0), c.td);
        EXPECT_EQ(menu->signal_tabs()->isTabVisible(1), c.fft || c.cpu_fft);
        EXPECT_EQ(menu->time_domain_tab()->reference_tabs()->count(), c.reference_tabs);
    }
}

// A viewer of an emulated frame draws what the live window draws of the same frame: the two
// time-domain docks' screenshots agree within the renderer's tolerance. The pictures are kept as
// viewer-td.png and live-td.png.
TEST_F(RecordViewer, AViewerDrawsTheSavedTracesAsTheLiveWindowDrewThem) {
    // Takes one frame from an emulated acquisition, saves it and loads it into a viewer, and hands
    // the same frame directly to a live window. Size, visible docks and display configuration are
    // made equal first, so that what remains to differ is the drawing of the data.
    EMULATE_FREE_BOARDS("56");
    const auto scratch = viewer_scratch("screenshot");
    auto tree = acquisition_test::valid_config({56}, 2);
    tree.systems[1].acquire.record_length = 4096;
    tree.systems[1].acquire.records_per_buffer = 1;
    std::vector<std::shared_ptr<Buffer>> frame;
    {
        acquisition_test::Acquisition_run run;
        run.start(tree);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !run.held.empty(); }, hang_bound::ms));
        frame = run.held.front();
        // Copies: the acquisition posts its buffers again once it stops.
        for (auto& buffer : frame)
            buffer = Buffer::from_bytes(buffer->data(), buffer->data_layout().buffer_bytes(), buffer->config,
                                        buffer->data_layout(), buffer->board, buffer->boards_in_system);
        // Done after the copies are made: the held buffers go back to the acquisition, which is
        // then stopped and awaited before its scope ends.
        run.return_all();
        run.stop();
        EXPECT_TRUE(run.wait_stopped());
    }
    save_report_t report;
    save_progress_t progress;
    save_raw_pair(scratch.root.string(), "shown", frame, report, progress);
    ASSERT_TRUE(report.errors.empty());
    const record_load_request_t request = raw_load_request(scratch.root / "shown.json");

    Orvane viewer(load_records(request, nullptr), request.file_name, nullptr, scratch.settings);
    Orvane live(nullptr, scratch.settings);
    // The viewer works out its own lanes and time axis from the recording. The live window is
    // given the same configuration, since different scales would make the pictures incomparable.
    const Display_configuration shown = to_display_configuration(viewer.applied_configuration().display);
    for (Orvane* window : {&viewer, &live}) {
        // The two sidebars differ in width (a viewer's has no acquisition groups): the graphs
        // are compared at one size, without them.
        window->form()->configToolBar->hide();
        window->resize(1000, 640);
        window->show();
        // The hidden docks leave their room to the time-domain dock, which so gets the same size
        // in both windows.
        window->display_manager()->fd_dock->hide();
        for (const auto& [channel, dock] : window->display_manager()->docks_2d)
            dock->hide();
    }
    // The configuration goes in before the frame, so the frame is drawn with the viewer's scales.
    live.display_manager()->onDisplayConfigChanged(shown);
    live.display_manager()->onFrameAcquired(frame, true);
    // The 33 ms timers paint and present; the CPU back end paints on its thread: until each
    // window's picture stays the same.
    const auto picture = [](Orvane& window) {
        int width = 0, height = 0;
        const char* text = window.display_manager()->grab_screenshot_1d(0, &width, &height);
        return text ? screenshots::decoded(text, width, height) : QImage();
    };
    const auto magenta_in = screenshots::channel_a_pixels;
    (void)QTest::qWaitFor([&] { return magenta_in(picture(viewer)) > 50 && magenta_in(picture(live)) > 50; },
                          hang_bound::ms);
    const QImage in_viewer = steady_picture::wait_steady([&] { return picture(viewer); });
    const QImage in_live = steady_picture::wait_steady([&] { return picture(live); });
    // Saved before the assertions, so that both pictures are there to look at when the comparison
    // fails.
    in_viewer.save(QString::fromStdString(keep_files::path_for("viewer-td.png", scratch.root).string()), "PNG");
    in_live.save(QString::fromStdString(keep_files::path_for("live-td.png", scratch.root).string()), "PNG");
    ASSERT_FALSE(in_viewer.isNull());
    ASSERT_EQ(in_viewer.size(), in_live.size());
    // At most one pixel in a thousand may differ: for a picture of 800 × 500, fewer than 400 of
    // its 400,000.
    EXPECT_LT(screenshots::differing_pixels(in_viewer, in_live, 8), in_viewer.width() * in_viewer.height() / 1000);
    // Channel A's magenta trace is there.
    EXPECT_GT(magenta_in(in_viewer), 50);
    // Under a real X server (xvfb-run ... env QT_QPA_PLATFORM=xcb) the whole viewer is kept too.
    if (QGuiApplication::platformName() == "xcb") {
        live.hide(); // both windows lie at the same place
        viewer.form()->configToolBar->show();
        viewer.raise();
        QTest::qWait(500); // pacing on purpose: the X server restacks the windows in its own time
        // The window is grabbed from the screen as it appears there, so it has to be in front and
        // uncovered by then.
        viewer.screen()
            ->grabWindow(viewer.winId())
            .save(QString::fromStdString(keep_files::path_for("viewer-window.png", scratch.root).string()), "PNG");
    }
}

} // namespace
