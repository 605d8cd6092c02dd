// The menus of the assembled window, used as a user uses them: each action triggered through the
// menu's own QAction (and the heads-up display's and sidebar's buttons clicked), and the effect
// checked: the page or window shown with its title, the box with its title and text, the file
// written and read back, the setting switched.
//
// File > Save Data and Tools > Acquire to file have tests of their own.
#include "tests/shell/shell_dialog_support.h"
#include "tests/shell/window_walk_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include "display_manager/cursor_window.h"
#include "shell/api_log_viewer.h"
#include "shell/main_menu_widget.h"
#include "shell/settings_files.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>
#include <QWizard>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace window_walk;

struct menu_window_t {
    shell_dialogs::scratch_t files;
    std::unique_ptr<Orvane> window;
    explicit menu_window_t(const std::string& name) {
        start_assembled_window_test();
        files = shell_dialogs::scratch("menus-" + name);
        window = std::make_unique<Orvane>(nullptr, files.settings);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), hang_bound::ms));
    }
    ~menu_window_t() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible() && !qobject_cast<QMenu*>(w))
                w->close();
        window->close();
    }
};

// The shown windows of that title, but the main window.
std::vector<QWidget*> menu_shown_titled(const QString& title) {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title && !qobject_cast<Orvane*>(w))
            found.push_back(w);
    return found;
}

// The title of the modal dialog the action opens (empty when none shows), with its class; the
// dialog is handed to `look` and then closed with Escape.
struct modal_seen_t {
    std::string title, class_name;
};
modal_seen_t menu_modal_of(QAction* action, const std::function<void(QDialog&)>& look = {}) {
    modal_seen_t seen;
    modal_visitor_t visitor([&](QDialog& d) {
        seen = {d.windowTitle().toStdString(), d.metaObject()->className()};
        if (look)
            look(d);
    });
    action->trigger();
    QCoreApplication::processEvents();
    return seen;
}

// Configure: each page action shows its page with its title; the channel actions show the
// channels page on their channel.
TEST(WindowMenus, ConfigurePageActionsShowTheirPages) {
    EMULATE_BOARDS("56");
    menu_window_t m("pages");
    quiet_answers_t answers;
    Ui_Orvane& form = *m.window->form();
    const struct {
        QAction* action;
        const char* title;
    } pages[] = {
        {form.actionSystem, "Configure System"},   {form.actionAcquireOptions, "Configure Acquire"},
        {form.actionTrigger, "Configure Trigger"}, {form.actionClock, "Configure Clock"},
        {form.actionAuxIO, "Configure AUX I/O"},   {form.actionCPUFFT, "Configure CPU FFT"},
        {form.actionDisplay, "Configure Display"},
    };
    for (const auto& p : pages) {
        ASSERT_TRUE(p.action->isEnabled()) << p.title;
        p.action->trigger();
        const auto shown = menu_shown_titled(p.title);
        ASSERT_EQ(shown.size(), 1u) << p.title;
        shown[0]->close();
    }
    // The time domain offers no on-board or GPU FFT pages.
    EXPECT_FALSE(form.actionFFT->isEnabled() && form.actionFFT->isVisible());
    EXPECT_FALSE(form.actionQVX_GPU->isEnabled() && form.actionQVX_GPU->isVisible());

    ASSERT_GE(form.channel_actions.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        QAction* channel = form.channel_actions[i];
        EXPECT_EQ(channel->text(), QString("Ch %1...").arg(i + 1));
        channel->trigger();
        const auto shown = menu_shown_titled("Configure Channels");
        ASSERT_EQ(shown.size(), 1u);
        auto* tabs = shown[0]->findChild<QTabWidget*>();
        if (tabs) {
            EXPECT_EQ(tabs->currentIndex(), int(i));
        }
        shown[0]->close();
    }
    EXPECT_TRUE(answers.shown.empty());
}

// Configure > SaveConfig writes the applied configuration where the chooser says; LoadConfig reads
// it back without a complaint; LoadDefault asks first and, answered Yes, applies the defaults.
TEST(WindowMenus, ConfigurationFilesAndTheDefaults) {
    EMULATE_BOARDS("56");
    menu_window_t m("files");
    const auto file = keep_files::path_for("menus-saved-configuration.json", m.files.root);
    std::filesystem::remove(file);
    QString save_caption, open_caption;
    ui::set_save_file_chooser([&](const ui::save_file_request_t& r) {
        save_caption = r.caption;
        return QString::fromStdString(file.string());
    });
    ui::set_open_file_chooser([&](const ui::save_file_request_t& r) {
        open_caption = r.caption;
        return QString::fromStdString(file.string());
    });
    shell_dialogs::messages_t yes(QMessageBox::Yes);
    m.window->form()->actionSave->trigger();
    EXPECT_EQ(save_caption, "Save configuration");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(shell_dialogs::jq_text(file, "has(\"value0\")"), "true") << "not a configuration document";

    m.window->form()->actionLoad->trigger();
    EXPECT_EQ(open_caption, "Load configuration");
    EXPECT_TRUE(yes.shown.empty()) << yes.shown.front().text.toStdString();

    // A changed record length, applied from the Acquire page as a user types it.
    m.window->form()->actionAcquireOptions->trigger();
    const auto acquire = menu_shown_titled("Configure Acquire");
    ASSERT_EQ(acquire.size(), 1u);
    auto* length = acquire[0]->findChild<QSpinBox*>("recordLengthSpinBox");
    ASSERT_TRUE(length);
    length->selectAll();
    QTest::keyClicks(length, QString::number(length->value() * 2));
    QTest::keyClick(length, Qt::Key_Tab);
    QTest::mouseClick(acquire[0]->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(m.window->applied_configuration() == m.window->default_configuration()); }, hang_bound::ms))
        << "the changed record length was not applied";
    m.window->form()->actionLoadDefault->trigger();
    ASSERT_EQ(yes.shown.size(), 1u);
    EXPECT_EQ(yes.shown[0].title, "Load default configuration");
    EXPECT_EQ(yes.shown[0].text,
              "You are about to reset all configuration to the default values.\nDo you want to continue?");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.window->applied_configuration() == m.window->default_configuration(); },
                                hang_bound::ms));
    ui::set_save_file_chooser({});
    ui::set_open_file_chooser({});
}

// The modal dialogs of the menus: Language, Display Engine, the three benchmark wizards, Stream to
// memory, About and Feedback, each with its title (and the boxes with their texts); Escape leaves
// the window running.
TEST(WindowMenus, ModalDialogsOfTheMenusShowWithTheirTitles) {
    EMULATE_BOARDS("56");
    menu_window_t m("modal");
    quiet_answers_t answers;
    Ui_Orvane& form = *m.window->form();
    QSignalSpy benchmarks(m.window.get(), &Orvane::benchmarkRan);

    // The tests' own folder of two translations, English and German.
    set_translations_folder(shell_dialogs::test_languages());
    QStringList languages;
    menu_modal_of(form.actionChangeLanguage, [&](QDialog& d) {
        if (auto* box = d.findChild<QComboBox*>("languageComboBox"))
            for (int i = 0; i < box->count(); ++i)
                languages << box->itemText(i);
    });
    EXPECT_EQ(languages, QStringList({"English  (English)", "Deutsch  (German)"}));
    set_translations_folder({});
    QStringList backends;
    EXPECT_EQ(menu_modal_of(form.actionConfigureDisplayEngine,
                            [&](QDialog& d) {
                                if (auto* box = d.findChild<QComboBox*>("backendComboBox"))
                                    for (int i = 0; i < box->count(); ++i)
                                        backends << box->itemText(i);
                            })
                  .title,
              "Display engine");
    EXPECT_TRUE(backends.contains("CPU")) << backends.join(",").toStdString();

    EXPECT_EQ(menu_modal_of(form.actionBusBenchmark).title, "Bus Benchmark Wizard");
    EXPECT_EQ(menu_modal_of(form.actionManagedBuffersBenchmark).title, "Managed Buffers Benchmark Wizard");
    EXPECT_EQ(benchmarks.count(), 2);
    EXPECT_EQ(menu_modal_of(form.actionDiskBenchmark).title, "Disk Benchmark Wizard");
    EXPECT_EQ(menu_modal_of(form.actionStreamToMemory).class_name, "StreamToMemoryWizard");

    QString about, feedback;
    EXPECT_EQ(menu_modal_of(form.actionAbout, [&](QDialog& d) { about = static_cast<QMessageBox&>(d).text(); }).title,
              "About Pelorin\u00ae");
    EXPECT_EQ(about, "Pelorin\u00ae 3.1.3");
    EXPECT_EQ(
        menu_modal_of(form.actionFeedback, [&](QDialog& d) { feedback = static_cast<QMessageBox&>(d).text(); }).title,
        "Pelorin feedback");
    EXPECT_TRUE(feedback.startsWith("Please send your feedback about this application to: \n"))
        << feedback.toStdString();
    EXPECT_TRUE(m.window->isVisible());
    EXPECT_TRUE(answers.shown.empty());
}

// Tools: the power monitor and the spectrum information show; the board API's call trace is
// switched on and off, its log shown and emptied.
TEST(WindowMenus, ToolsShowTheirWindowsAndTheApiLogIsSwitchedShownAndCleared) {
    EMULATE_BOARDS("56");
    menu_window_t m("tools");
    quiet_answers_t answers;
    Ui_Orvane& form = *m.window->form();
    form.actionPowerMonitor->trigger();
    EXPECT_EQ(menu_shown_titled("Power Monitor").size(), 1u);
    form.actionSpectrumInformation->trigger();
    bool spectrum = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        spectrum = spectrum || (w->isVisible() && w->inherits("SpectrumInformation"));
    EXPECT_TRUE(spectrum);

    const QString start = "Start logging calls made to QVXApi.dll", stop = "Stop logging calls made to QVXApi.dll";
    const bool was_on = form.actionEnableQVXApiLog->text() == stop;
    form.actionEnableQVXApiLog->trigger();
    EXPECT_EQ(form.actionEnableQVXApiLog->text(), was_on ? start : stop);
    EXPECT_EQ(api_trace_enabled(), !was_on);
    form.actionEnableQVXApiLog->trigger();
    EXPECT_EQ(form.actionEnableQVXApiLog->text(), was_on ? stop : start);
    EXPECT_EQ(api_trace_enabled(), was_on);

    const auto log = api_log_file();
    std::filesystem::create_directories(log.parent_path());
    {
        std::ofstream out(log, std::ios::app);
        out << "a line of the call trace\n";
    }
    form.actionViewQVXApiLog->trigger();
    EXPECT_EQ(menu_shown_titled("QVXApi log").size(), 1u);
    for (QWidget* w : menu_shown_titled("QVXApi log"))
        w->close();
    form.actionClearQVXApiLog->trigger();
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    EXPECT_TRUE(answers.shown.empty()) << answers.shown.front().text.toStdString();
}

// Cursors: each graph's Show Vertical / Show Horizontal shows the cursor window with the read-out
// and becomes Hide; Hide takes the read-out away, and the last one the window.
TEST(WindowMenus, CursorActionsShowAndHideTheReadOuts) {
    EMULATE_BOARDS("56");
    menu_window_t m("cursors");
    Ui_Orvane& form = *m.window->form();
    CursorWindow* cursors = m.window->cursor_window();
    ASSERT_TRUE(cursors);
    QAction* vertical = form.vertical_cursor_actions[Graph_type::time_domain];
    QAction* horizontal = form.horizontal_cursor_actions[Graph_type::time_domain];
    EXPECT_EQ(vertical->text(), "Show Vertical");
    vertical->trigger();
    EXPECT_EQ(vertical->text(), "Hide Vertical");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cursors->isVisible(); }, hang_bound::ms));
    EXPECT_TRUE(cursors->vertical_header->isVisible());
    EXPECT_FALSE(cursors->vertical_labels.isEmpty());
    horizontal->trigger();
    EXPECT_EQ(horizontal->text(), "Hide Horizontal");
    ASSERT_TRUE(cursors->horizontal_labels.contains("Time Domain"));
    EXPECT_TRUE(cursors->horizontal_labels["Time Domain"]->text().contains(QString::fromUtf8("\u0394T")));
    vertical->trigger();
    EXPECT_EQ(vertical->text(), "Show Vertical");
    EXPECT_TRUE(cursors->vertical_labels.isEmpty());
    EXPECT_TRUE(cursors->isVisible());
    horizontal->trigger();
    EXPECT_EQ(horizontal->text(), "Show Horizontal");
    EXPECT_FALSE(cursors->isVisible());
}

// View > Hide settings sidebar and the heads-up display's own buttons: the sidebar goes and comes
// back, the gear shows the display page, the page button shows the call log.
TEST(WindowMenus, TheSidebarActionAndTheHudButtons) {
    EMULATE_BOARDS("56");
    menu_window_t m("hud");
    quiet_answers_t answers;
    Ui_Orvane& form = *m.window->form();
    ASSERT_TRUE(form.configToolBar->isVisible());
    form.actionHideSidebar->trigger();
    EXPECT_FALSE(form.configToolBar->isVisible());
    EXPECT_EQ(form.actionHideSidebar->text(), "Show settings sidebar");
    QTest::mouseClick(m.window->hide_sidebar_button(), Qt::LeftButton);
    EXPECT_TRUE(form.configToolBar->isVisible());
    EXPECT_EQ(form.actionHideSidebar->text(), "Hide settings sidebar");

    QPushButton* gear = nullptr;
    QPushButton* log = nullptr;
    for (QPushButton* b : m.window->findChildren<QPushButton*>()) {
        if (b->toolTip() == "Configure display settings")
            gear = b;
        if (b->toolTip().startsWith("Logging "))
            log = b;
    }
    ASSERT_TRUE(gear);
    QTest::mouseClick(gear, Qt::LeftButton);
    EXPECT_EQ(menu_shown_titled("Configure Display").size(), 1u);
    ASSERT_TRUE(log);
    const auto file = api_log_file();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::app) << "x\n";
    QTest::mouseClick(log, Qt::LeftButton);
    EXPECT_EQ(menu_shown_titled("QVXApi log").size(), 1u);
}

// A page's own buttons: Cancel hides it and shows the applied tree again; Ok hides it.
TEST(WindowMenus, PageButtonsOkAndCancelCloseThePage) {
    EMULATE_BOARDS("56");
    menu_window_t m("page-buttons");
    quiet_answers_t answers;
    for (QAction* action : {m.window->form()->actionAcquireOptions, m.window->form()->actionTrigger,
                            m.window->form()->actionClock, m.window->form()->actionDisplay}) {
        for (const char* name : {"cancelButton", "okButton"}) {
            action->trigger();
            QWidget* page = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle().startsWith("Configure"))
                    page = w;
            ASSERT_TRUE(page) << action->text().toStdString();
            QPushButton* button = nullptr;
            for (QPushButton* b : page->findChildren<QPushButton*>())
                if (b->objectName().compare(name, Qt::CaseInsensitive) == 0 ||
                    (std::string(name) == "okButton" && (b->text() == "Ok" || b->text() == "OK")) ||
                    (std::string(name) == "cancelButton" && b->text() == "Cancel"))
                    button = b;
            ASSERT_TRUE(button) << name << " on " << page->windowTitle().toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isVisible(); }, hang_bound::ms))
                << name << " left " << page->windowTitle().toStdString() << " open";
        }
    }
    EXPECT_TRUE(answers.shown.empty()) << answers.shown.front().text.toStdString();
}

// The sidebar's single start runs one acquisition on the emulated board and the stop button ends
// a running one.
TEST(WindowMenus, TheSidebarsStartAndStopButtons) {
    EMULATE_BOARDS("56");
    menu_window_t m("start-stop");
    quiet_answers_t answers;
    MainMenuWidget* sidebar = m.window->main_menu();
    ASSERT_TRUE(sidebar);
    QSignalSpy stopped(m.window->acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    QTest::mouseClick(sidebar->loop_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.window->acquisition_running(); }, hang_bound::ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->stop_button()->isEnabled(); }, hang_bound::ms));
    QTest::mouseClick(sidebar->stop_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.window->acquisition_running(); }, hang_bound::ms));
    EXPECT_GE(stopped.count(), 1);
    EXPECT_TRUE(answers.shown.empty()) << answers.shown.front().text.toStdString();
}

// File > Load Data asks for a record file; cancelled, nothing opens. File > Exit closes the window.
TEST(WindowMenus, LoadDataAsksForARecordFileAndExitClosesTheWindow) {
    EMULATE_BOARDS("56");
    menu_window_t m("file");
    quiet_answers_t answers;
    QString caption, filter;
    set_record_file_chooser([&](QWidget*, const QString& c, const QString& f) {
        caption = c;
        filter = f;
        return QString();
    });
    QSignalSpy viewers(m.window.get(), &Orvane::recordViewerOpened);
    m.window->form()->actionLoad_Records->trigger();
    EXPECT_EQ(caption, "Load Data file");
    EXPECT_EQ(filter, "JSON (*.json);;QVF (*.qvf)");
    EXPECT_EQ(viewers.count(), 0);
    set_record_file_chooser({});
    m.window->form()->actionExit->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m.window->isVisible(); }, hang_bound::ms));
}

// The System page: a board clicked in the systems tree enables "Identify..."; clicked, it opens the
// identify dialog on that board, whose LED the board API blinks until the dialog is closed.
TEST(WindowMenus, SystemPageIdentifyBlinksTheChosenBoardsLed) {
    EMULATE_BOARDS("56;56");
    menu_window_t m("identify");
    quiet_answers_t answers;
    m.window->form()->actionSystem->trigger();
    const auto pages = menu_shown_titled("Configure System");
    ASSERT_EQ(pages.size(), 1u);
    QWidget* page = pages[0];
    auto* tree = page->findChild<QTreeWidget*>("systemsTree");
    auto* identify = page->findChild<QPushButton*>("identifyButton");
    ASSERT_TRUE(tree && identify);
    EXPECT_FALSE(identify->isEnabled());
    const auto items = tree->findItems("Board 1", Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 2);
    QTreeWidgetItem* board = items[1]; // board 1 of system 2
    ASSERT_TRUE(board->parent() && board->parent()->text(0) == "System 2");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(board).center());
    ASSERT_TRUE(identify->isEnabled());
    const size_t before = emulated_boards::led_states(2, 1).size();
    QTest::mouseClick(identify, Qt::LeftButton);
    const auto dialogs = menu_shown_titled("Identify");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->findChild<QLineEdit*>("systemIdEdit")->text(), "2");
    EXPECT_EQ(dialogs[0]->findChild<QLineEdit*>("boardIdEdit")->text(), "1");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return emulated_boards::led_states(2, 1).size() >= before + 2; }, hang_bound::ms));
    EXPECT_TRUE(emulated_boards::led_states(1, 1).empty()) << "the other board blinked";
    dialogs[0]->close();
    const auto states = emulated_boards::led_states(2, 1);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), 0u) << "the LED was left on";
    const size_t after_close = states.size();
    // An absence: watched for longer than one blink period.
    // A fixed wait on purpose: the LED may not change within it.
    EXPECT_FALSE(QTest::qWaitFor([&] { return emulated_boards::led_states(2, 1).size() > after_close; }, 1500))
        << "the LED went on blinking after the dialog closed";
    EXPECT_TRUE(answers.shown.empty()) << answers.shown.front().text.toStdString();
}

// Tools > Benchmarks > Bus benchmark, walked with the wizard's own buttons: Next through its pages
// runs the transfers on the emulated board (posted buffers the board API counts) and the last page
// tells the average rate; Finish closes it. The option page is set to a small run (64 transfers of
// 4 KiB, as a user may type it), which moves buffers through the board as the default's 40 GiB do.
TEST(WindowMenus, TheBusBenchmarkWizardRunsItsTransfersOnTheBoard) {
    EMULATE_BOARDS("56");
    menu_window_t m("bus-benchmark");
    quiet_answers_t answers;
    const uint64_t posted = emulated_boards::call_count("KorvelPostAsyncBuffer");
    QString result;
    int pages = 0;
    bool finished = false;
    bool small_run = false;
    const auto seen = menu_modal_of(m.window->form()->actionBusBenchmark, [&](QDialog& d) {
        auto& wizard = static_cast<QWizard&>(d);
        std::set<int> ids;
        const auto at_end = [&] {
            QAbstractButton* finish = wizard.button(QWizard::FinishButton);
            return finish->isVisible() && finish->isEnabled();
        };
        while (!at_end() && ids.size() < 10) {
            ids.insert(wizard.currentId());
            QWizardPage* page = wizard.currentPage();
            if (auto* unit = page->findChild<QComboBox*>(); unit && unit->findText("K") >= 0) {
                unit->setCurrentText("K");
                for (QSpinBox* box : page->findChildren<QSpinBox*>())
                    box->setValue(box->maximum() == 1000000 ? 64 : 4); // transfers, KiB each
                small_run = page->findChildren<QSpinBox*>().size() == 2;
            }
            QAbstractButton* next = wizard.button(QWizard::NextButton);
            // A running page enables Next when its work is done.
            if (!QTest::qWaitFor([&] { return at_end() || (next->isVisible() && next->isEnabled()); }, hang_bound::ms))
                break;
            if (at_end())
                break;
            QTest::mouseClick(next, Qt::LeftButton);
        }
        pages = int(ids.size()) + 1;
        for (QLabel* label : wizard.currentPage()->findChildren<QLabel*>())
            if (label->text().contains("The average transfer rate was"))
                result = label->text();
        if (at_end()) {
            QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
            finished = !wizard.isVisible();
        }
    });
    EXPECT_EQ(seen.title, "Bus Benchmark Wizard");
    EXPECT_GE(pages, 3);
    EXPECT_TRUE(small_run) << "the option page's size and transfers were not found";
    EXPECT_FALSE(result.isEmpty()) << "no transfer rate on the last page";
    EXPECT_TRUE(finished);
    EXPECT_GT(emulated_boards::call_count("KorvelPostAsyncBuffer"), posted);
    EXPECT_TRUE(answers.shown.empty()) << answers.shown.front().text.toStdString();
}

// The sidebar's "..." buttons show the Acquire and Trigger pages.
TEST(WindowMenus, TheSidebarsPageButtons) {
    EMULATE_BOARDS("56");
    menu_window_t m("sidebar-buttons");
    quiet_answers_t answers;
    MainMenuWidget* sidebar = m.window->main_menu();
    ASSERT_TRUE(sidebar);
    QTest::mouseClick(sidebar->acquire_settings_button(), Qt::LeftButton);
    EXPECT_EQ(menu_shown_titled("Configure Acquire").size(), 1u);
    QTest::mouseClick(sidebar->trigger_settings_button(), Qt::LeftButton);
    EXPECT_EQ(menu_shown_titled("Configure Trigger").size(), 1u);

    // "Force" waits for an acquisition in the normal trigger mode.
    EXPECT_FALSE(sidebar->force_button()->isEnabled());
    EXPECT_TRUE(answers.shown.empty()) << answers.shown.front().text.toStdString();
}

} // namespace
