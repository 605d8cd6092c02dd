// The buttons of the windows the assembled window opens, beyond their Ok/Cancel/Apply, used as a
// user uses them (the menu's own action, a click on the button found in the widget tree, keys
// typed) and their effect checked: the board call counted by the emulator, the box with its title
// and text, the text found in the log viewer. Nothing here calls a slot or emits a signal.
#include "tests/shell/assembled_window.h"

#include "shell/api_log_viewer.h"
#include "tests/shell/window_walk_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "wizards/benchmarks/disk_volumes.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextEdit>
#include <QWizard>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace assembled_window;

// The sidebar's "Force" during an infinite acquisition in the normal trigger mode (picked in the
// sidebar's list and applied with the Trigger page's Ok) reaches the board as one series of forced
// triggers.
TEST(WindowPageButtons, SidebarForceForcesATriggerOfARunningNormalModeAcquisition) {
    EMULATE_BOARDS("56");
    window_t w("page-buttons-force");
    MainMenuWidget* sidebar = w->main_menu();
    ASSERT_NE(sidebar, nullptr);
    pick(sidebar->trigger_mode(), "Normal");
    auto* trigger = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
    ASSERT_NE(trigger, nullptr);
    click(find_shown<QAbstractButton>(trigger, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).trigger.trig_mode == trig_mode_t::normal; }));

    ASSERT_TRUE(set_infinite_acquisition(*w));

    EXPECT_FALSE(sidebar->force_button()->isEnabled()) << "Force waits for an acquisition";
    click(sidebar->single_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquisition_running(); }));
    ASSERT_TRUE(sidebar->force_button()->isEnabled());
    // One force a round, as many rounds as the frame has records and one more, so that every
    // record of the frame is triggered.
    const auto& applied = w->applied_configuration();
    const uint64_t rounds =
        uint64_t(applied.systems.at(1).acquire.records_per_buffer) * applied.display.data.buffers_per_frame + 1;
    const uint64_t before = emulated_boards::call_count("KorvelForceTrigger");
    click(sidebar->force_button());
    EXPECT_TRUE(shell_dialogs::wait_until(
        [&] { return emulated_boards::call_count("KorvelForceTrigger") >= before + rounds; }, hang_bound::ms))
        << emulated_boards::call_count("KorvelForceTrigger") - before << " calls";
    click(sidebar->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
    EXPECT_EQ(emulated_boards::call_count("KorvelForceTrigger"), before + rounds) << "one click, one series";
    EXPECT_FALSE(sidebar->force_button()->isEnabled());
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

// Tools > Power Monitor, "Clear Int.": the board's interrupts read (and so cleared) and told in a box.
TEST(WindowPageButtons, PowerMonitorClearIntTellsTheInterrupts) {
    EMULATE_BOARDS("56");
    window_t w("page-buttons-power");
    w->form()->actionPowerMonitor->trigger();
    QWidget* monitor = shown_window<QWidget>("Power Monitor");
    ASSERT_NE(monitor, nullptr);
    auto* clear = monitor->findChild<QPushButton*>("clearIntButton");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear Int.");
    const struct {
        uint32_t mask;
        const char* text;
    } cases[] = {
        {0, "No interrupts detected."},
        {(1u << 0) | (1u << 5), "The following interrupts were cleared:\n\nVdd value exceeds limits.\n3.3V input "
                                "current value exceeds limits."},
        {0, "No interrupts detected."}, // the board cleared what it told
    };
    for (const auto& c : cases) {
        if (c.mask)
            emulated_boards::set_power_interrupts(1, 1, c.mask);
        w.messages.shown.clear();
        click(clear);
        ASSERT_EQ(w.messages.shown.size(), 1u) << c.mask;
        EXPECT_EQ(w.messages.shown[0].title, "Orvane");
        EXPECT_EQ(w.messages.shown[0].kind, ui::message_kind::warning);
        EXPECT_EQ(w.messages.shown[0].text.toStdString(), c.text) << c.mask;
    }
    monitor->close();
}

// Tools > View QVXApi log: the search field and "Next"/"Previous" select the matches in turn,
// forward and back; a word the log lacks selects nothing.
TEST(WindowPageButtons, ApiLogViewerNextAndPreviousWalkTheMatches) {
    EMULATE_BOARDS("56");
    window_t w("page-buttons-api-log");
    const auto log = api_log_file();
    std::filesystem::create_directories(log.parent_path());
    {
        std::ofstream out(log, std::ios::trunc);
        out << "first line\nKorvelStartCapture(1)\nsecond line\nKorvelStartCapture(2)\n";
    }
    w->form()->actionViewQVXApiLog->trigger();
    QWidget* viewer = shown_window<QWidget>("QVXApi log");
    ASSERT_NE(viewer, nullptr);
    auto* text = viewer->findChild<QTextEdit*>();
    auto* search = viewer->findChild<QLineEdit*>();
    ASSERT_TRUE(text && search);
    const QString log_text = text->toPlainText();
    const int first = int(log_text.indexOf("StartCapture")), second = int(log_text.lastIndexOf("StartCapture"));
    ASSERT_LT(first, second);
    type_into(search, "StartCapture");
    struct step_t {
        const char* button;
        int at;
    };
    for (const step_t& s : {step_t{"Next", first}, step_t{"Next", second}, step_t{"Previous", first}}) {
        click(find_shown<QAbstractButton>(viewer, s.button));
        EXPECT_EQ(text->textCursor().selectedText(), "StartCapture") << s.button;
        EXPECT_EQ(text->textCursor().selectionStart(), s.at) << s.button;
    }
    type_into(search, "NotInTheLog");
    click(find_shown<QAbstractButton>(viewer, "Next"));
    EXPECT_FALSE(text->textCursor().hasSelection());
    viewer->close();
    std::filesystem::remove(log);
}

// Tools > Benchmarks > Managed buffers benchmark, walked with the wizard's buttons: no channel
// ticked, Next refuses with the box; one channel and 40 transfers typed, Next runs them on the
// board (each a wait for the board's next managed buffer) and the last page tells the rate.
TEST(WindowPageButtons, ManagedBuffersBenchmarkRunsTheTypedTransfersOnTheBoard) {
    EMULATE_BOARDS("56");
    window_t w("page-buttons-managed");
    const uint64_t waits = emulated_boards::call_count("KorvelWaitNextAsyncBufferComplete");
    std::vector<std::string> refusals;
    QString result;
    bool finished = false;
    window_walk::modal_visitor_t visitor([&](QDialog& d) {
        auto& wizard = static_cast<QWizard&>(d);
        EXPECT_EQ(wizard.windowTitle(), "Managed Buffers Benchmark Wizard");
        QAbstractButton* next = wizard.button(QWizard::NextButton);
        click(next); // the welcome page
        QWizardPage* options = wizard.currentPage();
        std::vector<QCheckBox*> channels;
        for (QCheckBox* box : options->findChildren<QCheckBox*>())
            if (box->text().startsWith("Ch "))
                channels.push_back(box);
        ASSERT_FALSE(channels.empty());
        w.messages.shown.clear();
        for (QCheckBox* box : channels)
            if (box->isChecked())
                click(box);
        const int options_id = wizard.currentId();
        click(next);
        EXPECT_EQ(wizard.currentId(), options_id) << "Next with no channel must stay";
        for (const auto& m : w.messages.shown)
            refusals.push_back(m.title.toStdString() + ": " + m.text.toStdString());
        click(channels.front());
        const auto spins = options->findChildren<QSpinBox*>();
        ASSERT_GE(spins.size(), 3); // record length, records per buffer, transfers
        QTest::keyClick(spins[2], Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spins[2], "40");
        ASSERT_EQ(spins[2]->value(), 40);
        click(next);
        QAbstractButton* finish = wizard.button(QWizard::FinishButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (finish->isVisible() && finish->isEnabled()) || (next->isVisible() && next->isEnabled()); },
            hang_bound::ms));
        if (!(finish->isVisible() && finish->isEnabled()))
            click(next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible() && finish->isEnabled(); }, hang_bound::ms));
        for (QLabel* label : wizard.currentPage()->findChildren<QLabel*>())
            if (label->text().contains("The average transfer rate was"))
                result = label->text();
        click(finish);
        finished = !wizard.isVisible();
    });
    w->form()->actionManagedBuffersBenchmark->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(refusals, (std::vector<std::string>{"Error: Select at least 1 channel to run benchmark",
                                                  "Error: Select at least 1 channel to run benchmark"}))
        << "the box of the last unticked channel, then Next's";
    EXPECT_EQ(emulated_boards::call_count("KorvelWaitNextAsyncBufferComplete") - waits, 40u);
    EXPECT_FALSE(result.isEmpty()) << "no transfer rate on the last page";
}

// The names made and removed right in the folder, as inotify told them, since `fd` was made.
struct page_buttons_folder_events_t {
    std::vector<std::string> made, removed;
};
page_buttons_folder_events_t page_buttons_folder_events(int fd) {
    page_buttons_folder_events_t events;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0)
                (event->mask & IN_CREATE ? events.made : events.removed).push_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    return events;
}

// Tools > Benchmarks > Disk benchmark, walked with the wizard's buttons on the first drive offered
// that this user may write to: 100 blocks of 64 kB typed, the run makes its dated folder on the
// drive and removes it, and the last page tells the rate and names the drive.
TEST(WindowPageButtons, DiskBenchmarkWritesItsFileOnTheChosenDriveAndRemovesIt) {
    EMULATE_BOARDS("56");
    std::string drive;
    for (const disk_volume_t& volume : mounted_disk_volumes())
        if (drive.empty() && volume.valid && volume.ready && access(volume.root.c_str(), W_OK) == 0)
            drive = volume.root;
    if (drive.empty())
        GTEST_SKIP() << "no drive offered can be written here";
    window_t w("page-buttons-disk");
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, drive.c_str(), IN_CREATE | IN_DELETE), 0);
    QString result, drive_name;
    bool finished = false;
    window_walk::modal_visitor_t visitor([&](QDialog& d) {
        auto& wizard = static_cast<QWizard&>(d);
        EXPECT_EQ(wizard.windowTitle(), "Disk Benchmark Wizard");
        QAbstractButton* next = wizard.button(QWizard::NextButton);
        click(next); // the welcome page
        QWizardPage* options = wizard.currentPage();
        auto* drives = options->findChild<QComboBox*>();
        ASSERT_NE(drives, nullptr);
        pick(drives, QString::fromStdString(drive));
        const auto spins = options->findChildren<QSpinBox*>();
        ASSERT_EQ(spins.size(), 2); // block size (kB), blocks per file
        for (const auto& [spin, text] : {std::pair{spins[0], "64"}, std::pair{spins[1], "100"}}) {
            QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(spin, text);
        }
        ASSERT_EQ(spins[0]->value() * spins[1]->value(), 6400);
        click(next);
        QAbstractButton* finish = wizard.button(QWizard::FinishButton);
        const auto at_end = [&] { return finish->isVisible() && finish->isEnabled(); };
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return at_end() || (next->isVisible() && next->isEnabled()); }, hang_bound::ms));
        if (!at_end())
            click(next);
        ASSERT_TRUE(QTest::qWaitFor(at_end, hang_bound::ms));
        for (QLabel* label : wizard.currentPage()->findChildren<QLabel*>()) {
            if (label->text().contains("The average transfer rate was"))
                result = label->text();
            if (label->text() == QString::fromStdString(drive))
                drive_name = label->text();
        }
        click(finish);
        finished = !wizard.isVisible();
    });
    w->form()->actionDiskBenchmark->trigger();
    QCoreApplication::processEvents();
    const auto events = page_buttons_folder_events(watch);
    close(watch);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(result.isEmpty()) << "no transfer rate on the last page";
    EXPECT_EQ(drive_name.toStdString(), drive);
    const std::regex dated(R"(\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d)");
    ASSERT_EQ(events.made.size(), 1u);
    EXPECT_TRUE(std::regex_match(events.made[0], dated)) << events.made[0];
    EXPECT_EQ(events.removed, events.made) << "the run's folder is removed";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(drive) / events.made[0]));
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

// Configure > Display..., "Hide all" / "Show all": the button unticks (ticks) every channel of the
// plot, names the other command, and Ok applies the choice.
TEST(WindowPageButtons, DisplayPageHideAllAndShowAllChooseThePlottedChannels) {
    EMULATE_BOARDS("56");
    window_t w("page-buttons-display");
    const struct {
        const char* button;
        bool plotted;
        const char* then;
    } cases[] = {{"Hide all", false, "Show all"}, {"Show all", true, "Hide all"}};
    for (const auto& c : cases) {
        auto* page = open_from_menu<QDialog>(*w, "Configure", "Display...", "Configure Display");
        ASSERT_NE(page, nullptr);
        auto* button = page->findChild<QPushButton*>("showAllButton");
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->text().toStdString(), c.button);
        click(button);
        EXPECT_EQ(button->text().toStdString(), c.then);
        const auto boxes = page->findChildren<QCheckBox*>(QRegularExpression("^channelCheck\\d+$"));
        ASSERT_FALSE(boxes.empty());
        for (QCheckBox* box : boxes)
            EXPECT_EQ(box->isChecked(), c.plotted) << box->text().toStdString();
        click(find_shown<QAbstractButton>(page, "Ok"));
        ASSERT_TRUE(shell_dialogs::wait_until([&] {
            const auto& plotted = w->applied_configuration().display.data.plot_channels;
            return plotted.size() == size_t(boxes.size()) &&
                   std::all_of(plotted.begin(), plotted.end(), [&](const auto& p) { return p.second == c.plotted; });
        })) << c.button;
    }
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

} // namespace
