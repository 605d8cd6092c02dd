/*
 * Tests of the display layout arithmetic and of the main window as a whole, run on emulated
 * boards. The layout tests call free functions on a hand-built configuration tree and need no
 * window. The MainWindow tests share one order: the boards are emulated, the CPU back end and
 * application name are registered, the process-wide notifier is cleared, and a scratch folder is
 * prepared before an Orvane is constructed on that folder's settings. They then drive the window
 * through its slots, widgets and event loop, and read the outcome from its widgets, from recorded
 * notifications and signals, or from the files it leaves behind.
 */
#include "shell/main_window.h"
#include "chips_editor/views/chips_editor.h"

#include "config/configuration_pages.h"
#include "config/page_tree.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display_manager/display_manager_widget.h"
#include "model/config_values.h"
#include "platform/ui/dialogs.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/settings_files.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/json_checks.h"
#include "tests/support/screenshots.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QDialog>
#include <QSignalSpy>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <fstream>

namespace {

// A test's own directory and the settings that point into it. The test keeps it outside the
// window's scope, so the paths can still be examined after the window has been destroyed.
struct window_scratch_t {
    std::filesystem::path root;
    window_settings_t settings;
};

// The windows draw on the CPU back end, asked for by name: probing for GPU devices loads the
// host's OpenCL drivers, whose thread-local storage the leak checker of sanitized runs cannot
// walk at exit. `engine_file` false leaves DisplayEngine.json out.
window_scratch_t window_scratch(const std::string& name, bool engine_file = true) {
    window_scratch_t scratch;
    // The process id keeps test processes running side by side apart. Within one process the name
    // alone separates the tests, so it must be unique: a second call with the same name wipes the
    // first one's folder.
    scratch.root = std::filesystem::temp_directory_path() /
                   ("pelorin-main-window-" + std::to_string(::getpid()) + "-" + name);
    // Clears what an earlier run with the same process id may have left. A stored
    // configuration.json would otherwise be loaded by a test that expects to start without one.
    std::filesystem::remove_all(scratch.root);
    std::filesystem::create_directories(scratch.root);
    // Only the path is composed here. The folder itself is made further down, and only together
    // with the engine file, so with `engine_file` false the window starts on a folder that does
    // not exist yet.
    const auto folder = scratch.root / "Documents/DedezuZuvo/Pelorin";
    scratch.settings = {folder.string(), (folder / "channel_configs.json").string(),
                        (folder / "DisplayEngine.json").string()};
    if (engine_file) {
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(write_display_engine_file(scratch.settings.display_engine_file, {rendererBackend::CPU, 0}));
    }
    return scratch;
}

// Must run before a window is constructed: the window needs a back end to draw on, and the title
// tests expect the name and version set here at the end of the window title ("Pelorin® 3.1.3").
void window_identity() {
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    QCoreApplication::setApplicationName("Pelorin");
    QCoreApplication::setApplicationVersion("3.1.3");
}

// Parses a saved file into a tree with the program's own reader, so that a test can compare it by
// `==` with the tree a window had applied.
HostNode<Config_types> window_read_tree(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    HostNode<Config_types> tree;
    read_configuration(in, tree);
    return tree;
}

} // namespace

// The span is divided by the divisions, raised to the next step of the 1-2-5 series and multiplied
// back. A value already on the series still moves up: 8 over 8 is 1 per division, becomes 2 and
// gives 16. Likewise 1.6 over 8 is 0.2, becomes 0.5 and gives 4. A zero span or zero divisions
// gives 1 instead of dividing.
TEST(NiceScale, RaisesToWholeNiceDivisions) {
    struct row_t {
        double span;
        int divisions;
        double expected;
    };
    const std::vector<row_t> rows = {
        {8, 8, 16}, {1.6, 8, 4}, {0, 8, 1}, {3, 0, 1}, {1e-5, 10, 2e-5}, {0.3, 10, 0.5}, {7, 10, 10}, {250, 10, 500},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.span << " / " << row.divisions);
        // The tolerance is relative to the expected value, because the rows run from 2e-5 to 500
        // and a fixed one would be too loose for the smallest or too strict for the largest.
        EXPECT_NEAR(nice_scale(row.span, row.divisions), row.expected, row.expected * 1e-12);
    }
}

// Two shown channels share a vertical span of 4, so each lane is 2 high and the lane centres lie 2
// apart, at -1 and 1. Only channel 1 is given a range here, yet both channels must end up with the
// same scaling.
TEST(DefaultDisplayLayout, StacksTwoChannelsInLanes) {
    HostNode<Config_types> tree;
    tree.display.data.plot_channels = {{1, true}, {2, true}};
    tree.systems[1].boards[1].channels[1].range = sqvx::to_input_range(800);
    tree.systems[1].acquire.record_length = 1000;
    // The layout also takes the map of boards, so the test enters a board under system 1, board 1,
    // the same keys the configuration tree uses.
    systems_map_t systems;
    systems[1][1].kind = qvx::board_type_t{56};
    apply_default_display_layout(tree, systems, 1);
    const auto& view = tree.display.td.config_1d.graph_view;
    ASSERT_EQ(view.vertical.size(), 2u);
    EXPECT_DOUBLE_EQ(view.vertical.at(1).scaling, 4);
    EXPECT_DOUBLE_EQ(view.vertical.at(1).offset, -1);
    EXPECT_DOUBLE_EQ(view.vertical.at(2).scaling, 4);
    EXPECT_DOUBLE_EQ(view.vertical.at(2).offset, 1);
    // Without a known sample rate the record spans its samples.
    EXPECT_DOUBLE_EQ(view.horizontal_scaling, 2000);
    // Half of the 1000 samples, which puts the middle of the record in the middle of the graph.
    // The scaling above is 1000 over ten divisions, 100 each, raised to 200 and multiplied back to
    // 2000.
    EXPECT_DOUBLE_EQ(view.horizontal_offset, 500);
}

// The record spans its duration at the rate the boards sample at: the internal clock's, or for
// the 10 MHz references the rate made from the reference (a sync system's clock page offers no
// internal rate); with any other clock the axis counts samples.
TEST(DefaultDisplayLayout, TheRecordSpansItsTimeAtTheRateTheBoardsSampleAt) {
    // One clock setup with the layout it must lead to. The expected values are seconds where a
    // rate is known and samples where none applies.
    struct clock_case {
        const char* name;
        uint32_t clock_type;
        uint64_t internal_hz, external_hz;
        double horizontal_scaling, horizontal_offset; // for a record of 1000 samples
    };
    // At 500 MHz, 1000 samples last 2 µs: 0.2 µs for each of ten divisions is raised to 0.5 µs,
    // giving a scaling of 5e-6 and an offset of half the record, 1e-6. At 1 GHz the record lasts 1
    // µs, so 0.1 µs is raised to 0.2 µs, giving 2e-6 and 0.5e-6. The last case sets both rates and
    // must ignore them, ending at 2000 and 500 samples.
    const clock_case cases[] = {
        {"internal at 500 MHz", 1, 500'000'000, 0, 5e-6, 1e-6},
        {"external 10 MHz reference at 1 GHz", 7, 0, 1'000'000'000, 2e-6, 0.5e-6},
        {"internal 10 MHz reference at 1 GHz", 8, 0, 1'000'000'000, 2e-6, 0.5e-6},
        {"a reference without its rate keeps the internal one", 7, 500'000'000, 0, 5e-6, 1e-6},
        {"external clock", 2, 500'000'000, 1'000'000'000, 2000, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostNode<Config_types> tree;
        tree.display.data.plot_channels = {{1, true}, {2, true}};
        tree.systems[1].boards[1].channels[1].range = sqvx::to_input_range(800);
        tree.systems[1].acquire.record_length = 1000;
        tree.systems[1].clock.clock_type = qvx::clock_source_t{c.clock_type};
        tree.systems[1].clock.internal_clock_freq_hz = c.internal_hz;
        tree.systems[1].clock.external_clock_freq_hz = c.external_hz;
        systems_map_t systems;
        systems[1][1].kind = qvx::board_type_t{56};
        apply_default_display_layout(tree, systems, 1);
        const auto& view = tree.display.td.config_1d.graph_view;
        EXPECT_NEAR(view.horizontal_scaling, c.horizontal_scaling, c.horizontal_scaling * 1e-9);
        EXPECT_NEAR(view.horizontal_offset, c.horizontal_offset, c.horizontal_offset * 1e-9);
        // The axes count samples exactly where the layout spans samples.
        EXPECT_EQ(horizontal_units_in_samples(tree.systems[1].clock), c.horizontal_scaling == 2000);
    }
    // Only the clock type is set. In the table a reference without its own rate could fall back on
    // the internal one; here there is none to fall back on, so the axis must count samples.
    Clock_configuration no_rate;
    no_rate.clock_type = qvx::clock_source_t::external_10mhz_ref;
    EXPECT_TRUE(horizontal_units_in_samples(no_rate)) << "a reference without any rate";
}

// First start on a machine without any settings folder, with a single board. The title then
// carries that board's serial number and driver version, and the Input menu lists the auxiliary
// page first and the channels after it.
TEST(MainWindow, OneBoardTitleAndInputMenu) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("one-board", false); // no folder before the window
    Orvane window(nullptr, scratch.settings);
    ASSERT_FALSE(window.configuration_rejected());
    // Made at start-up, so that saving and the settings dialogs work on the first run.
    EXPECT_TRUE(std::filesystem::is_directory(scratch.settings.folder));
    // Systems and boards are both keyed from 1, and `at` throws if the emulated board was not
    // found. The expected title is built from this board's own data, so the test does not depend
    // on the serial number the emulation hands out.
    const Board& board = window.board_map().at(1).at(1);
    const QString title = window.windowTitle();
    EXPECT_TRUE(title.startsWith(QString::fromStdString("QX56 - " + board.serial_number + " - [ "))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QString::fromUtf8(" ] - Pelorin® 3.1.3"))) << title.toStdString();
    EXPECT_TRUE(title.contains(QString::fromStdString(board.driver_version)));
    QStringList inputs;
    for (auto* action : window.form()->menuInput->actions())
        inputs << action->text();
    // The channel count is taken from the window, so the check on the last entry holds for
    // whatever number of channels the emulated kind has.
    const int channels = int(window.form()->channel_actions.size());
    ASSERT_GE(channels, 1);
    EXPECT_EQ(inputs.front(), "Aux I/O...");
    EXPECT_EQ(inputs.back(), QString("Ch %1...").arg(channels));
    EXPECT_EQ(window.size(), QSize(906, 583));
}

// With two boards of one kind the title gives the count and kind ("2x QX16") and no serial number.
// The channel entries are numbered on across the boards: 2 boards of 4 channels make Ch 1 to Ch 8.
TEST(MainWindow, TwoBoardsOfFourChannels) {
    EMULATE_BOARDS("16,16"); // kind 16: four channels
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("two-boards");
    Orvane window(nullptr, scratch.settings);
    const Board& board = window.board_map().at(1).at(1);
    const QString title = window.windowTitle();
    EXPECT_TRUE(title.startsWith(QString::fromStdString("2x QX16 [ " + board.driver_version + " ")))
        << title.toStdString();
    EXPECT_TRUE(title.endsWith(QString::fromUtf8("] - Pelorin® 3.1.3"))) << title.toStdString();
    QStringList inputs;
    for (auto* action : window.form()->menuInput->actions())
        inputs << action->text();
    const QStringList expected = {"Aux I/O...", "Ch 1...", "Ch 2...", "Ch 3...", "Ch 4...",
                                  "Ch 5...",    "Ch 6...", "Ch 7...", "Ch 8..."};
    EXPECT_EQ(inputs, expected);
}

// Looks the actions and menus up by object name, so renaming one breaks this test even when its
// visible text stays the same.
TEST(MainWindow, MenusByObjectName) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("menus");
    Orvane window(nullptr, scratch.settings);
    EXPECT_EQ(window.display_backend(), rendererBackend::CPU) << "DisplayEngine.json is read";
    // A null tip means that the tooltip is not compared, while an empty shortcut is compared and
    // demands that the action has none.
    struct row_t {
        const char* name;
        const char* text;
        const char* tip;
        const char* shortcut;
    };
    const std::vector<row_t> rows = {
        {"actionSave_Records", "Save Data", nullptr, ""},
        {"actionLoad_Records", "Load Data", nullptr, ""},
        {"actionExit", "Exit", nullptr, "Ctrl+Q"},
        {"actionHideSidebar", "Hide settings sidebar", nullptr, ""},
        {"actionSystem", "System...", nullptr, ""},
        {"actionAcquireOptions", "Acquire...", nullptr, ""},
        {"actionTrigger", "Trigger...", nullptr, ""},
        {"actionClock", "Clock...", nullptr, ""},
        {"actionAuxIO", "Aux I/O...", nullptr, ""},
        {"actionFFT", "On-FPGA FFT...", nullptr, ""},
        {"actionQVX_GPU", "GPU FFT...", nullptr, ""},
        {"actionCPUFFT", "CPU FFT...", nullptr, ""},
        {"actionDisplay", "Display...", nullptr, ""},
        {"actionSave", "SaveConfig", "Save Configuration", "Ctrl+S"},
        {"actionLoad", "LoadConfig", "Load Configuration", "Ctrl+O"},
        {"actionLoadDefault", "LoadDefault", "Load Default Configuration", ""},
        {"actionChangeLanguage", "Language", nullptr, "Ctrl+F10"},
        {"actionConfigureDisplayEngine", "Display Engine", nullptr, ""},
        {"actionBusBenchmark", "Bus benchmark", nullptr, ""},
        {"actionManagedBuffersBenchmark", "Managed Buffers benchmark", nullptr, ""},
        {"actionDiskBenchmark", "Disk benchmark", nullptr, ""},
        {"actionPowerMonitor", "Power monitor", nullptr, ""},
        {"actionSpectrumInformation", "Spectrum information", nullptr, ""},
        {"actionAcquireToFile", "Acquire to file", nullptr, ""},
        {"actionStreamToMemory", "Stream to memory", nullptr, ""},
        {"actionEnableQVXApiLog", "Start logging calls made to QVXApi.dll", nullptr, ""},
        {"actionViewQVXApiLog", "View API log file", nullptr, ""},
        {"actionClearQVXApiLog", "Clear API log file", nullptr, ""},
        {"actionAbout", "About", nullptr, ""},
        {"actionFeedback", "Feedback", nullptr, ""},
        {"actionAcquireOn", "", nullptr, "Ctrl+A"},
        {"actionForce_Trigger", "Force Trigger", "Force a single trigger event", ""},
        {"actionAutoRestart", "AutoRestart", "Restart acquisition automatically", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* action = window.findChild<QAction*>(row.name);
        // A missing action ends the whole test here, since the following lines dereference the
        // pointer. The trace above names the row it stopped at.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), row.text);
        if (row.tip) {
            EXPECT_EQ(action->toolTip(), row.tip);
        }
        EXPECT_EQ(action->shortcut().toString(), row.shortcut);
    }
    // Entries are compared in menu order, and an entry without text, as between "Display..." and
    // "SaveConfig", counts as an empty string.
    struct menu_row_t {
        const char* name;
        const char* title;
        QStringList entries;
    };
    const std::vector<menu_row_t> menus = {
        {"menuFile", "File", {"Save Data", "Load Data", "Exit"}},
        {"menuView", "View", {"Hide settings sidebar"}},
        {"menuConfigure",
         "Configure",
         {"System...", "Acquire...", "Trigger...", "Clock...", "Input", "On-FPGA FFT...", "GPU FFT...", "CPU FFT...",
          "Display...", "", "SaveConfig", "LoadConfig", "LoadDefault", "Language", "Display Engine"}},
        {"menuTools",
         "Tools",
         {"Benchmarks...", "Power monitor", "Spectrum information", "Acquire to file", "Stream to memory",
          "Debugging"}},
        // The default display shows the time domain alone: the menu serves it directly (the two
        // submenus come with the FFT graph, see DisplayReactions.CursorsMenuFollowsTheShownGraphs).
        {"menuCursors", "Cursors", {"Show Vertical", "Show Horizontal"}},
        {"menuCursorsActionsTd", "Time Domain", {"Show Vertical", "Show Horizontal"}},
        {"menuCursorsActionsDsp", "FFT", {"Show Vertical", "Show Horizontal"}},
        {"menuBenchmarks", "Benchmarks...", {"Bus benchmark", "Managed Buffers benchmark", "Disk benchmark"}},
        {"menuDebugging", "Debugging", {"Start logging calls made to QVXApi.dll", "View API log file", "Clear API log file"}},
        {"menuHelp", "Help", {"About"}},
    };
    for (const auto& row : menus) {
        SCOPED_TRACE(row.name);
        auto* menu = window.findChild<QMenu*>(row.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), row.title);
        QStringList entries;
        // `actions()` also returns hidden actions. That is why "GPU FFT..." is expected among the
        // Configure entries although the last check of this test finds it invisible.
        for (auto* action : menu->actions())
            entries << action->text();
        EXPECT_EQ(entries, row.entries);
    }
    QStringList bar;
    for (auto* action : window.form()->menuBar->actions())
        bar << action->text();
    EXPECT_EQ(bar, (QStringList{"File", "View", "Configure", "Tools", "Cursors", "Help", "Feedback"}));
    // Time-domain mode: no GPU page to open.
    EXPECT_FALSE(window.form()->actionQVX_GPU->isVisible());
}

// The emulated kind has the FFT page, so what changes the action here is the acquisition mode:
// hidden in time_domain, shown once a configuration in fpga_fft mode has been applied.
TEST(MainWindow, OnFpgaFftHiddenForAKindWithoutTheModule) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("fft-action");
    Orvane window(nullptr, scratch.settings);
    const bool has_page = window.configuration_pages()->pages().systems.at(1).ffts.count(0) != 0;
    // The action is offered only with the page, and only in the on-board FFT mode.
    ASSERT_EQ(window.applied_configuration().systems.at(1).acquire.mode, Acquisition_mode::time_domain);
    // The visibility of a QAction is its own property and does not depend on the window being on
    // screen, so the test needs no `show()`.
    EXPECT_FALSE(window.form()->actionFFT->isVisible());
    ASSERT_TRUE(has_page) << "kind 56 has the module";
    // Works on a copy: changing the tree has no effect on the window until `set_and_apply_config`
    // takes it.
    HostNode<Config_types> tree = window.applied_configuration();
    tree.systems.at(1).acquire.mode = Acquisition_mode::fpga_fft;
    window.set_and_apply_config(tree);
    EXPECT_EQ(window.form()->actionFFT->isVisible(), has_page);
}

// The request must wait for the event loop. The first recorder exists before the window and so
// would catch anything published while it is being constructed; the second counts from the
// finished window on.
TEST(MainWindow, AutoscaleOnceOnTheFirstTurnWithoutAStoredConfiguration) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("autoscale");
    hub_recorder autoscale(notification_t::autoscale_requested, 0);
    auto window = std::make_unique<Orvane>(nullptr, scratch.settings);
    EXPECT_EQ(autoscale.size(), 0u) << "published during construction";
    hub_recorder after(notification_t::autoscale_requested, 0);
    // Two turns on purpose: the request must have come by then, and a request repeated on the
    // second turn would raise the count above 1 and fail the test.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(after.size(), 1u);
    const auto request = after.at<autoscale_channel_t>(0);
    EXPECT_EQ(request.graph, 1);
    EXPECT_EQ(request.channel, -1);
}

// The window goes on reporting the back end it asked for, CUDA on device 0, while
// `effective_backend` names the one that really draws. The two must not be confused when reading
// the checks.
TEST(MainWindow, WithoutDisplayEngineFileAsksForCudaAndDraws) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("engine", false);
    Orvane window(nullptr, scratch.settings);
    EXPECT_EQ(window.display_backend(), rendererBackend::CUDA);
    EXPECT_EQ(window.display_device_index(), 0u);
    EXPECT_EQ(effective_backend(rendererBackend::CUDA, 0), rendererBackend::CPU);
    // Shown, the window draws through the back end it fell back to: its graphs show more than a
    // plain surface.
    window.show();
    // Counts the distinct colours on every third pixel in both directions, about a ninth of the
    // picture. That is enough to tell drawn content from a plain surface and keeps the repeated
    // polling cheap.
    const auto colours_of = [](const QImage& picture) {
        std::set<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3)
                colours.insert(picture.pixel(x, y));
        return colours.size();
    };
    // The graphs' 33 ms timers paint and present: until the graph's picture shows them.
    int width = 0, height = 0;
    // Keeps the last picture grabbed by the wait, with its width and height. The result of the
    // wait is dropped, because the assertions after it repeat both conditions and tell a missing
    // picture from a plain one.
    const char* text = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            text = window.display_manager()->grab_screenshot_1d(0, &width, &height);
            return text && colours_of(screenshots::decoded(text, width, height)) > 4u;
        },
        hang_bound::ms);
    ASSERT_NE(text, nullptr) << "the time-domain graph has no picture";
    const QImage picture = screenshots::decoded(text, width, height);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colours_of(picture), 4u);
}

// The save under test happens in the window's destructor, hence the inner scope: the files are
// looked at only after it has closed.
TEST(MainWindow, TeardownSavesTheAppliedConfigurationAndCreatesTheFolder) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("teardown");
    HostNode<Config_types> applied;
    {
        Orvane window(nullptr, scratch.settings);
        // Copied while the window is alive, since there is nothing left to ask once the scope
        // ends.
        applied = window.applied_configuration();
        // Pulls the folder away under the running window, so the save at the end succeeds only if
        // it makes the folder again. DisplayEngine.json, written by `window_scratch`, goes with
        // it.
        std::filesystem::remove_all(scratch.settings.folder);
    }
    const auto file = std::filesystem::path(scratch.settings.folder) / "configuration.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(window_read_tree(file), applied);
    // The comparison above uses the program's own reader, which could share a mistake with its
    // writer. These two checks have jq and Python read the same file.
    EXPECT_TRUE(json_checks::jq_finds(file, "type == \"object\""));
    EXPECT_EQ(json_checks::python_view(file, json_checks::script()).status, 0);
    EXPECT_TRUE(std::filesystem::exists(scratch.settings.channel_configs_file));

    // The next window shows it again.
    notifier::instance().clear();
    Orvane again(nullptr, scratch.settings);
    EXPECT_FALSE(again.configuration_rejected());
    EXPECT_EQ(again.applied_configuration(), applied);
}

TEST(MainWindow, RejectedStoredConfigurationIsKeptAsideAndNothingIsWritten) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    // Answers message boxes with Ok at once; a modal box would otherwise wait for a user and hang
    // the test. The answerer is global, so it is taken out again on the last line. The test uses
    // only EXPECT checks, which do not return early and skip that line.
    ui::set_answerer([](const ui::message_t&) { return QMessageBox::Ok; });
    const auto scratch = window_scratch("rejected");
    std::filesystem::create_directories(scratch.settings.folder);
    const auto file = std::filesystem::path(scratch.settings.folder) / "configuration.json";
    // Well-formed JSON whose "configuration" is a number where a tree is needed, so it is the
    // content that gets rejected and not the syntax. The temporary stream closes at the end of the
    // statement, so the text is on disk before the window reads it.
    std::ofstream(file) << "{ \"configuration\": 5 }";
    {
        Orvane window(nullptr, scratch.settings);
        EXPECT_TRUE(window.configuration_rejected());
    }
    // Checked after the window's teardown, which normally saves configuration.json. After a
    // rejection it must not, and the user's text has to survive unchanged in the ".rejected" file.
    EXPECT_FALSE(std::filesystem::exists(file));
    std::ifstream aside(file.string() + ".rejected");
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    std::string text((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_EQ(text, "{ \"configuration\": 5 }");
    ui::set_answerer({});
}

TEST(MainWindow, HidingTheSidebarNarrowsTheWindowByItsWidth) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("sidebar");
    Orvane window(nullptr, scratch.settings);
    // The window must be shown and the events processed before measuring, because the tool bar
    // gets its real width only from the layout.
    window.show();
    QCoreApplication::processEvents();
    auto* bar = window.form()->configToolBar;
    const int width = window.width();
    // Measured while the bar is still visible; this is the amount by which the window has to
    // shrink later.
    const int bar_width = bar->width();
    window.on_hideMenuButton_clicked();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window.form()->actionHideSidebar->text(), "Show settings sidebar");
    EXPECT_EQ(window.hide_sidebar_button()->toolTip(), "Show settings sidebar");
    // Hiding works in two steps: the bar and the texts change at once, the window narrows on the
    // next turn of the event loop. Showing it again restores the full width within the click
    // itself, so no turn is needed before the checks below.
    EXPECT_EQ(window.width(), width) << "resized before the next turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), width - bar_width);
    window.on_hideMenuButton_clicked();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window.width(), width);
    EXPECT_EQ(window.form()->actionHideSidebar->text(), "Hide settings sidebar");

}

// Calls the slot itself instead of sending the key. The same editor pointer after each call shows
// that one editor is kept and reused.
TEST(MainWindow, CtrlF5OpensOneChipsEditorClosedWithTheWindow) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("chips");
    Orvane window(nullptr, scratch.settings);
    window.show();
    window.onConfigureRegister();
    auto* editor = window.chips_editor();
    ASSERT_NE(editor, nullptr);
    window.onConfigureRegister();
    EXPECT_EQ(window.chips_editor(), editor);
    EXPECT_TRUE(editor->isVisible());
    // The real editor, with the emulated board's entry.
    auto* chips = dynamic_cast<ChipsEditor*>(editor);
    ASSERT_NE(chips, nullptr);
    EXPECT_EQ(chips->windowTitle(), "Chips Editor - 2.0.2 [ QX56:1:1 ]");
    // Closing it only hides it and writes its settings; Ctrl+F5 shows the same window again.
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(std::filesystem::exists(chips->folders().settings));
    window.onConfigureRegister();
    EXPECT_EQ(window.chips_editor(), editor);
    EXPECT_TRUE(editor->isVisible());
    // Closing the main window must take the editor along; a separate top-level window left visible
    // would stay on screen after it.
    window.close();
    EXPECT_FALSE(editor->isVisible());
}

// With no board emulated the window falls back to a simulated one. The two bus benchmarks must
// then return without opening a wizard, while the disk benchmark opens its own.
TEST(MainWindow, BusBenchmarksDoNothingOnASimulatedBoardTheDiskBenchmarkRuns) {
    EMULATE_BOARDS("none");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("benchmarks");
    Orvane window(nullptr, scratch.settings);
    ASSERT_TRUE(window.board_map().at(1).at(1).is_simulated);
    QSignalSpy ran(&window, &Orvane::benchmarkRan);
    QSignalSpy stop(&window, &Orvane::acquisitionStop);
    QStringList wizards;
    // Arms a timer that notes the title of the modal dialog and rejects it. It has to be armed
    // before the action, because the call blocks in the dialog's own event loop, and it is in that
    // loop that the timer fires.
    const auto close_wizard = [&wizards] {
        QTimer::singleShot(0, [&wizards] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                wizards << dialog->windowTitle();
                dialog->reject();
            }
        });
    };
    close_wizard();
    window.on_actionBusBenchmark_triggered();
    window.on_actionManagedBuffersBenchmark_triggered();
    // Lets the pending timer fire with no dialog open. Were it still waiting, it could close the
    // disk wizard below in place of the timer armed for it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(wizards.isEmpty());
    EXPECT_EQ(ran.count(), 0);
    close_wizard();
    window.on_actionDiskBenchmark_triggered();
    EXPECT_EQ(wizards, QStringList{"Disk Benchmark Wizard"});
    EXPECT_EQ(ran.count(), 0);
    EXPECT_EQ(stop.count(), 0) << "no acquisition runs";
}

// `benchmarkRan` counts even though the wizard is rejected at once, so opening it on a real board
// is enough: one signal for each of the two actions.
TEST(MainWindow, BusBenchmarkOnARealBoardRecordsThatABenchmarkRan) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("benchmark-real");
    Orvane window(nullptr, scratch.settings);
    QSignalSpy ran(&window, &Orvane::benchmarkRan);
    QStringList wizards;
    QTimer::singleShot(0, [&wizards] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            wizards << dialog->windowTitle();
            dialog->reject();
        }
    });
    window.on_actionBusBenchmark_triggered();
    EXPECT_EQ(ran.count(), 1);
    EXPECT_EQ(wizards, QStringList{"Bus Benchmark Wizard"});
    // A single-shot timer is used up after one dialog, so the second wizard needs its own.
    QTimer::singleShot(0, [&wizards] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            wizards << dialog->windowTitle();
            dialog->reject();
        }
    });
    window.on_actionManagedBuffersBenchmark_triggered();
    EXPECT_EQ(ran.count(), 2);
    EXPECT_EQ(wizards, (QStringList{"Bus Benchmark Wizard", "Managed Buffers Benchmark Wizard"}));
}

// Two boards of four channels give time-domain tabs 1 to 8, numbered on across the boards, and 16
// tabs on the FFT side, twice as many.
TEST(MainWindow, SidebarHoldsTheChannelPagesOfBothBoards) {
    EMULATE_BOARDS("16,16"); // kind 16: four channels
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("sidebar-pages");
    Orvane window(nullptr, scratch.settings);
    MainMenuWidget* menu = window.main_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parentWidget(), window.form()->configToolBar);
    EXPECT_EQ(menu->system_id(), window.current_system_id());
    QStringList td;
    auto* tabs = menu->time_domain_tab()->channel_tabs();
    for (int i = 0; i < tabs->count(); ++i)
        td << tabs->tabText(i);
    EXPECT_EQ(td, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(menu->fft_tab()->channel_tabs()->count(), 16);
}

// A scale chosen in the sidebar reaches the graph as a request (event 2), the graph publishes
// its new view (event 3), and the sidebar shows that view without asking again; a zoom step in
// the graph's own rounding comes back as the neighbouring entry.
TEST(MainWindow, SidebarScaleReachesTheGraphAndComesBack) {
    EMULATE_BOARDS("56");
    window_identity();
    notifier::instance().clear();
    const auto scratch = window_scratch("sidebar-scale");
    Orvane window(nullptr, scratch.settings);
    window.show();
    QCoreApplication::processEvents();
    Graph1DSignalTab* td = window.main_menu()->time_domain_tab();
    // Tabs are indexed from 0 while channels count from 1, so widget 0 is the page of channel 1.
    auto* page = qobject_cast<ChannelVerticalDivTab*>(td->channel_tabs()->widget(0));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tab_id(), 1);
    // Created after the window has been shown and has settled, so that requests and views from
    // start-up are not counted.
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    hub_recorder views(notification_t::graph_view_updated, 0);

    auto* volts = page->vertical_scale();
    // The list holds volts per division and the request carries the whole span: 1 V over 8
    // divisions is 8.0.
    volts->setCurrentIndex(volts->findText("1 V"));
    QCoreApplication::processEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_DOUBLE_EQ(requests.at<update_display_scaling_t>(0).value, 8.0);
    ASSERT_GE(views.size(), 1u) << "the time-domain graph answers with its view";
    // The graph may publish more than one view for a request, so the last one counts as its
    // answer.
    const auto view = views.values().back().value<update_graph_view_t>();
    EXPECT_EQ(view.graph_type, 0);
    EXPECT_DOUBLE_EQ(view.view.vertical.at(1).scaling, 8.0) << "the graph keeps the span it was asked for";
    EXPECT_EQ(volts->currentText(), "1 V");

    // Zoom in and out in the graph: the list follows with the neighbouring entries, silently.
    page->zoom_in_button()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(volts->currentText(), "500 mV");
    // Both clicks come before the next turn, yet each must count: from 500 mV the first leads to 1
    // V and the second to 2 V.
    page->zoom_out_button()->click();
    page->zoom_out_button()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(volts->currentText(), "2 V");
    page->zoom_out_button()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(volts->currentText(), "5 V") << "4 V rounds to the graph's 5 V per division";
    // The chosen entry, one zoom in and three zooms out make 5. A higher count would mean that
    // showing a returned view sends a new request, which could make the sidebar and the graph
    // answer each other endlessly.
    EXPECT_EQ(requests.size(), 5u) << "one request per action, none from showing the views";

    // Horizontally: 1 µs per division is ten divisions of 1 µs in the graph.
    auto* horizontal = td->horizontal_scale();
    // Restarts the count, so the 2 expected at the end are the chosen entry and the one zoom step.
    requests.clear();
    horizontal->setCurrentIndex(horizontal->findText(QString::fromUtf8("1 µs")));
    QCoreApplication::processEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_DOUBLE_EQ(requests.at<update_display_scaling_t>(0).value, 1e-5);
    EXPECT_DOUBLE_EQ(views.values().back().value<update_graph_view_t>().view.horizontal_scaling, 1e-5);
    td->horizontal_zoom_in_button()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(horizontal->currentText().toStdString(), "500 ns");
    EXPECT_EQ(requests.size(), 2u);
}
