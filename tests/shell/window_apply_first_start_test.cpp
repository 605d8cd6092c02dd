// One Apply puts every setting of the pages in force at once, and the first acquisition after it
// programs all of them, also when the click on Apply and the click on the sidebar's loop button
// are handled in one turn of the event loop (a busy window; QTest's clicks never turn it). Two
// fields of a page changed as a user changes them (an entry picked from a list, a value typed, a
// radio button clicked), the page's Apply (or Ok) clicked, the loop button clicked at once, and
// what the emulated board was programmed with read back as that first acquisition begins to read:
// its settings and the last set-up call's arguments, from the emulator's test exports.
#include "tests/shell/assembled_window.h"

#include "platform/ui/save_file_dialog.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QComboBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace assembled_window;

// What board 1 of system 1 was programmed with: a setting the emulator keeps (name and index), or
// an argument of the last call of an entry (the board's handle is argument 0).
struct first_start_probe_t {
    const char* setting = nullptr;
    uint64_t index = 0;
    const char* entry = nullptr;
    size_t argument = 0;
    uint64_t want = 0;
};

first_start_probe_t first_start_setting(const char* name, uint64_t index, uint64_t want) {
    return {.setting = name, .index = index, .want = want};
}
first_start_probe_t first_start_argument(const char* entry, size_t argument, uint64_t want) {
    return {.entry = entry, .argument = argument, .want = want};
}

// -1 when the board never had the setting or the call.
int64_t first_start_read(const first_start_probe_t& probe) {
    if (probe.setting)
        return emulated_boards::board_setting(1, 1, probe.setting, probe.index);
    const auto args = emulated_boards::board_last_call_args(probe.entry, 1, 1);
    return probe.argument < args.size() ? int64_t(args[probe.argument].bits) : -1;
}

std::string first_start_name(const first_start_probe_t& probe) {
    return probe.setting ? std::string(probe.setting) + "[" + std::to_string(probe.index) + "]"
                         : std::string(probe.entry) + " argument " + std::to_string(probe.argument);
}

// Clicks the loop button (or does what `start` does) and reads the probes as the first
// acquisition after it begins to read (the manager's first tryRead, on its own thread, comes after
// it programmed the boards and started the capture, and before anything could program them
// again); then stops the loop.
std::vector<int64_t> first_start_programmed(window_t& w, const std::vector<first_start_probe_t>& probes,
                                            const std::function<void()>& start = {}) {
    std::mutex lock;
    std::vector<int64_t> read;
    bool taken = false;
    std::atomic<bool> done{false};
    AcquisitionManager* manager = w->acquisition_manager();
    const auto connection = QObject::connect(
        manager, &AcquisitionManager::tryRead, manager,
        [&] {
            std::lock_guard hold(lock);
            if (taken)
                return;
            taken = true;
            for (const first_start_probe_t& probe : probes)
                read.push_back(first_start_read(probe));
            done = true;
        },
        Qt::DirectConnection);
    if (start)
        start();
    else
        click(w->main_menu()->loop_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return done.load(); })) << "no acquisition started";
    QObject::disconnect(connection);
    click(w->main_menu()->stop_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
    std::lock_guard hold(lock);
    return read;
}

QDialog* first_start_page(window_t& w, const char* entry, const char* title) {
    return open_from_menu<QDialog>(*w, "Configure", entry, title);
}

struct first_start_row_t {
    const char* name;
    // Changes the fields and leaves the page by Apply or Ok; never turns the event loop.
    std::function<void(window_t&)> change;
    std::vector<first_start_probe_t> probes;
    int applies = 1; // the window's applies, each answer once
};

// After the answers: the pages show the tree in force (a Cancel showed it again).
void expect_pages_show_applied(window_t& w) {
    ASSERT_NE(w->configuration_pages(), nullptr);
    EXPECT_TRUE(w->configuration_pages()->pages().get_config() == w->applied_configuration());
}

void first_start_leave(QDialog* page, const char* button) {
    ASSERT_NE(page, nullptr);
    click(find_shown<QAbstractButton>(page, button));
}

} // namespace

TEST(WindowApplyFirstStart, TheFirstAcquisitionAfterAnApplyProgramsEverySettingOfIt) {
    EMULATE_BOARDS("56");
    constexpr uint32_t engine_j = 0;
    constexpr uint64_t channel_a = 1;
    constexpr uint64_t rate_1_gsps = 53; // the board API's number of 1 GS/s
    const std::vector<first_start_row_t> rows = {
        {"trigger page: slope and level, Apply",
         [](window_t& w) {
             QDialog* page = first_start_page(w, "Trigger...", "Configure Trigger");
             ASSERT_NE(page, nullptr);
             pick(page->findChild<QComboBox*>("engineJSlopeComboBox"), "Negative");
             type_into(page->findChild<QSpinBox*>("engineJLevelSpinBox"), 170);
             first_start_leave(page, "Apply");
         },
         {first_start_setting("trigger_slope", engine_j, 2), first_start_setting("trigger_level", engine_j, 170)}},
        {"trigger page: source and delay, Ok",
         [](window_t& w) {
             QDialog* page = first_start_page(w, "Trigger...", "Configure Trigger");
             ASSERT_NE(page, nullptr);
             pick(page->findChild<QComboBox*>("engineJSourceComboBox"), "Channel B");
             type_into(page->findChild<QSpinBox*>("triggerDelaySpinBox"), 64);
             first_start_leave(page, "Ok");
         },
         {first_start_setting("trigger_source", engine_j, 1), first_start_setting("trigger_delay", 0, 64)}},
        {"acquire page: record length and records per buffer, Apply",
         [](window_t& w) {
             QDialog* page = first_start_page(w, "Acquire...", "Configure Acquire");
             ASSERT_NE(page, nullptr);
             type_into(page->findChild<QSpinBox*>("recordLengthSpinBox"), 2048);
             type_into(page->findChild<QSpinBox*>("recordPerBufferSpinBox"), 3);
             first_start_leave(page, "Apply");
         },
         {first_start_argument("KorvelBeforeAsyncRead", 3, 2048), first_start_argument("KorvelBeforeAsyncRead", 4, 3)}},
        {"channels page (kind 56 has one input range, coupling and impedance): channel 2 off, Apply",
         [](window_t& w) {
             choose(*w, "Configure", "Ch 1...");
             auto* page = shown_window<QDialog>("Configure Channels");
             ASSERT_NE(page, nullptr);
             auto* tabs = page->findChild<QTabWidget*>("channelTabs");
             ASSERT_NE(tabs, nullptr);
             QTabBar* bar = tabs->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
             ASSERT_EQ(tabs->currentIndex(), 1);
             click(tabs->currentWidget()->findChild<QCheckBox*>("disableChanCheckBox"));
             first_start_leave(page, "Apply");
         },
         {first_start_argument("KorvelBeforeAsyncRead", 1, channel_a)}},
        {"AUX I/O page: pacer output and its divider, Apply",
         [](window_t& w) {
             choose(*w, "Configure", "Aux I/O...");
             auto* page = shown_window<QDialog>("Configure AUX I/O");
             ASSERT_NE(page, nullptr);
             click(page->findChild<QRadioButton*>("outPacerRadioButton"));
             type_into(page->findChild<QSpinBox*>("outPacerDividerSpinBox"), 7);
             first_start_leave(page, "Apply");
         },
         {first_start_setting("aux_io_mode", 0, 2), first_start_setting("aux_io_parameter", 0, 7)}},
        {"a field of the trigger page and one of the acquire page, the acquire page's Apply",
         [](window_t& w) {
             QDialog* trigger = first_start_page(w, "Trigger...", "Configure Trigger");
             ASSERT_NE(trigger, nullptr);
             type_into(trigger->findChild<QSpinBox*>("engineJLevelSpinBox"), 90);
             QDialog* acquire = first_start_page(w, "Acquire...", "Configure Acquire");
             ASSERT_NE(acquire, nullptr);
             type_into(acquire->findChild<QSpinBox*>("recordPerBufferSpinBox"), 5);
             first_start_leave(acquire, "Apply");
         },
         {first_start_setting("trigger_level", engine_j, 90), first_start_argument("KorvelBeforeAsyncRead", 4, 5)}},
        {"trigger page: a level applied, then another typed and the page cancelled",
         [](window_t& w) {
             QDialog* page = first_start_page(w, "Trigger...", "Configure Trigger");
             ASSERT_NE(page, nullptr);
             QSpinBox* level = page->findChild<QSpinBox*>("engineJLevelSpinBox");
             type_into(level, 170);
             first_start_leave(page, "Apply");
             type_into(level, 100);
             first_start_leave(page, "Cancel");
         },
         {first_start_setting("trigger_level", engine_j, 170)}},
        {"clock page (the internal clock's one field the board takes): 1 GS/s, Apply",
         [](window_t& w) {
             QDialog* page = first_start_page(w, "Clock...", "Configure Clock");
             ASSERT_NE(page, nullptr);
             pick(page->findChild<QComboBox*>("internalClockFreqComboBox"), "1 GS/s");
             first_start_leave(page, "Apply");
         },
         {first_start_setting("clock_rate", 0, rate_1_gsps)}},
        {"the sidebar's trigger mode Normal: no time-out",
         [](window_t& w) { pick(w->main_menu()->trigger_mode(), "Normal"); },
         {first_start_setting("trigger_timeout", 0, 0)}},
    };
    for (const first_start_row_t& row : rows) {
        SCOPED_TRACE(row.name);
        window_t w("apply-first-start");
        QSignalSpy applied(w.window.get(), &Orvane::configApplied);
        ASSERT_NO_FATAL_FAILURE(row.change(w));
        const std::vector<int64_t> programmed = first_start_programmed(w, row.probes);
        ASSERT_EQ(programmed.size(), row.probes.size());
        for (size_t i = 0; i < programmed.size(); ++i)
            EXPECT_EQ(programmed[i], int64_t(row.probes[i].want)) << first_start_name(row.probes[i]);
        // The answers that ran before the start are not run again.
        QCoreApplication::processEvents();
        EXPECT_EQ(applied.size(), row.applies);
        expect_pages_show_applied(w);
        EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    }
}

// While the loop runs: the Apply clicked just after a pass ended, before the window heard of the
// end (the end's notice and the Apply's answer wait in one turn of the event loop, the end's
// first). The pass the loop starts next is the first after the Apply, and programs its settings.
TEST(WindowApplyFirstStart, TheLoopsNextPassAfterAnApplyProgramsIt) {
    EMULATE_BOARDS("56");
    window_t w("apply-next-pass");
    QDialog* page = first_start_page(w, "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    AcquisitionManager* manager = w->acquisition_manager();
    // Pass ends as the manager tells them (its thread) and as the window has heard them (after
    // the window's own answer, which was connected first).
    std::mutex lock;
    std::condition_variable ended;
    uint64_t told = 0;
    std::atomic<uint64_t> heard{0};
    const auto telling = QObject::connect(
        manager, &AcquisitionManager::acquisitionStopped, manager,
        [&] {
            std::lock_guard hold(lock);
            ++told;
            ended.notify_all();
        },
        Qt::DirectConnection);
    const auto hearing = QObject::connect(
        manager, &AcquisitionManager::acquisitionStopped, w.window.get(), [&] { ++heard; }, Qt::QueuedConnection);
    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return heard.load() >= 2; })) << "the loop runs";

    // Waits without turning the event loop for a pass end the window has not heard yet; turns it
    // between the tries, as the manager may wait for the display to give frames back.
    bool caught = false;
    const auto give_up = std::chrono::steady_clock::now() + hang_bound::bound;
    while (!caught && std::chrono::steady_clock::now() < give_up) {
        {
            std::unique_lock hold(lock);
            ended.wait_for(hold, std::chrono::milliseconds(5), [&] { return told > heard.load(); });
            caught = told > heard.load();
        }
        if (!caught)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(caught) << "no pass end caught before the window heard it";

    pick(page->findChild<QComboBox*>("engineJSlopeComboBox"), "Negative");
    type_into(page->findChild<QSpinBox*>("engineJLevelSpinBox"), 170);
    const std::vector<int64_t> programmed = first_start_programmed(
        w, {first_start_setting("trigger_slope", 0, 2), first_start_setting("trigger_level", 0, 170)},
        [&] { first_start_leave(page, "Apply"); });
    QObject::disconnect(telling);
    QObject::disconnect(hearing);
    ASSERT_EQ(programmed.size(), 2u);
    EXPECT_EQ(programmed[0], 2) << "the slope of the Apply";
    EXPECT_EQ(programmed[1], 170) << "the level of the Apply";
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

// The page's Ok clicked, then File > Exit in the same turn: the window goes before the Ok's answer
// could run, and the configuration it writes as it goes holds what the Ok applied.
TEST(WindowApplyFirstStart, AnOkJustBeforeTheExitIsInTheStoredConfiguration) {
    EMULATE_BOARDS("56");
    window_t w("ok-before-exit");
    QDialog* page = first_start_page(w, "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    pick(page->findChild<QComboBox*>("engineJSlopeComboBox"), "Negative");
    type_into(page->findChild<QSpinBox*>("engineJLevelSpinBox"), 170);
    first_start_leave(page, "Ok");
    choose(*w, "File", "Exit");
    w.window.reset();
    std::ifstream in(std::filesystem::path(w.scratch.settings.folder) / "configuration.json", std::ios::binary);
    ASSERT_TRUE(in) << "no configuration written";
    HostNode<Config_types> stored;
    ASSERT_NO_THROW(read_configuration(in, stored));
    const Trigger_engine_configuration& engine = stored.systems.at(1).trigger.engines.at(0);
    EXPECT_EQ(engine.slope, qvx::trigger_slope_t::negative);
    EXPECT_EQ(int(engine.level), 170);
}

// A level applied, then in the same turn Configure > LoadConfig of a file with another level (its
// file chooser answering at once): the file, which came last, is in force and the first
// acquisition after it programs the file's level, not the one of the Apply before it.
TEST(WindowApplyFirstStart, AFileLoadedAfterAnApplyIsWhatTheFirstAcquisitionPrograms) {
    EMULATE_BOARDS("56");
    window_t w("load-after-apply");
    HostNode<Config_types> file_tree = w->applied_configuration();
    file_tree.systems.at(1).trigger.engines.at(0).level = 90;
    const auto file = std::filesystem::path(w.scratch.root) / "level-90.json";
    save_configuration_file(file, file_tree);
    ui::set_open_file_chooser([&](const ui::save_file_request_t&) { return QString::fromStdString(file.string()); });

    QDialog* page = first_start_page(w, "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    type_into(page->findChild<QSpinBox*>("engineJLevelSpinBox"), 170);
    first_start_leave(page, "Apply");
    choose(*w, "Configure", "LoadConfig");
    const std::vector<int64_t> programmed = first_start_programmed(w, {first_start_setting("trigger_level", 0, 90)});
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0], 90) << "the loaded file's level";
    QCoreApplication::processEvents();
    EXPECT_EQ(int(w->applied_configuration().systems.at(1).trigger.engines.at(0).level), 90);
    expect_pages_show_applied(w);
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

// The input range follows the vertical scale. Channel 2 switched off and the channels page
// cancelled, then in the same turn a zoom step of the sidebar moves channel 1's range: the Cancel,
// which came first, takes the channel back, and the range the zoom asked for is in force.
TEST(WindowApplyFirstStart, ARangeMovedByTheZoomAfterACancelIsApplied) {
    EMULATE_BOARDS("35"); // a board of six input ranges
    window_t w("zoom-after-cancel");
    choose(*w, "Configure", "Ch 1...");
    auto* page = shown_window<QDialog>("Configure Channels");
    ASSERT_NE(page, nullptr);
    auto* tabs = page->findChild<QTabWidget*>("channelTabs");
    ASSERT_NE(tabs, nullptr);
    click(tabs->currentWidget()->findChild<QCheckBox*>("rangeFromScaleCheckBox"));
    first_start_leave(page, "Apply");
    QCoreApplication::processEvents();
    const auto channel_1 = [&]() -> const auto& {
        return w->applied_configuration().systems.at(1).boards.at(1).channels.begin()->second;
    };
    ASSERT_TRUE(channel_1().range_from_scale);
    const auto range_before = channel_1().range;

    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    click(tabs->currentWidget()->findChild<QCheckBox*>("disableChanCheckBox"));
    first_start_leave(page, "Cancel");
    auto* zoom = qobject_cast<ChannelVerticalDivTab*>(w->main_menu()->time_domain_tab()->channel_tabs()->widget(0));
    ASSERT_NE(zoom, nullptr);
    click(zoom->zoom_out_button());
    ASSERT_EQ(w->range_from_scale_applies(), 1) << "the zoom step moved the range (in the same turn)";
    QCoreApplication::processEvents();
    EXPECT_NE(channel_1().range, range_before) << "the zoom moved the range";
    EXPECT_TRUE(std::next(w->applied_configuration().systems.at(1).boards.at(1).channels.begin())->second.enable)
        << "the cancelled channel 2 off";
    expect_pages_show_applied(w);
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}
