// The records without a main window: a controller whose acquisition, progress dialog and viewer
// are played by the test.
#include "shell/records_controller.h"

#include "acquisition/acquire_to_file.h"
#include "records/save_records_widget.h"
#include "shell/record_loading.h"
#include "tests/shell/shell_dialog_support.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using shell_dialogs::messages_t;

// Drives a RecordsController whose surroundings are played by the test: records_t fills the
// controller's context with small callbacks that count calls or answer from a flag, so no
// acquisition engine, viewer or main window of the program is needed. A test sets the state it
// wants in `played`, calls a method of the controller and then reads the counters. The fake stop
// clears the same `running` flag that the fake engine reports, so a stop is visible to the
// controller at its next question. Dialogs are answered by a callback that has to be installed
// before the call that opens them, and the message boxes are collected in a messages_t.
struct records_played_t {
    bool running = false;
    int starts = 0, menu_starts = 0, stops = 0, viewers = 0, saves = 0, applies = 0;
    int hides = 0;
    std::vector<bool> writers; // per request: a writer, or the release of one
    QProgressDialog* progress = nullptr;
};

// The callbacks capture `this`, so the object must stay where it was built. `records` is declared
// last and is therefore destroyed first, while the window, the applied settings and the counters
// it refers to still exist.
struct records_t {
    QMainWindow window;
    HostNode<Config_types> applied;
    records_played_t played;
    std::unique_ptr<RecordsController> records;

    explicit records_t(bool live = true) {
        RecordsController::context_t context{.window = &window, .applied = applied};
        context.live = live;
        context.display_manager = [] { return nullptr; };
        auto& a = context.acquisition;
        a.available = [] { return true; };
        a.running = [this] { return played.running; };
        a.start = [this] {
            ++played.starts;
            played.running = true;
        };
        a.trigger_acquire_on = [this] { ++played.menu_starts; };
        // Stopping an idle engine is not counted, so `stops` tells how often a running acquisition
        // was really ended.
        a.stop = [this] {
            if (!played.running)
                return;
            ++played.stops;
            played.running = false;
        };
        // The fake stop takes effect at once, so after a stop this wait succeeds without waiting.
        a.wait_for_end = [this] { return !played.running; };
        a.manager = [] { return nullptr; };
        a.set_acquire_to_file = [this](std::shared_ptr<acquire_to_file_manager_t> writer) {
            played.writers.push_back(writer != nullptr);
        };
        context.progress.show = [](QString, int, bool) {};
        context.progress.hide = [this](QString) { ++played.hides; };
        context.progress.dialog = [this] { return played.progress; };
        context.apply_pages = [this] { ++played.applies; };
        // Board 1 counts as simulated in each test here; the stream to memory test rests on that
        // answer.
        context.board_1_simulated = [] { return true; };
        context.save_records = [this](RecordsController::frame_t) { ++played.saves; };
        context.open_viewer = [this](RecordsController::frame_t, const QString&) { ++played.viewers; };
        context.stream_services = [] { return nullptr; };
        context.title = [] { return QString("title"); };
        records = std::make_unique<RecordsController>(std::move(context));
    }
};

// Gives an empty folder: what an earlier run left under the same name is removed before the folder
// is made. The process id keeps test programs running side by side apart, for example
// pelorin-records-1234-load for process 1234 and the name "load".
std::filesystem::path records_scratch(const std::string& name) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("pelorin-records-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(RecordsController, OnlyTheLiveWindowHasASaveDialog) {
    records_t live;
    ASSERT_NE(live.records->save_records_widget(), nullptr);
    EXPECT_FALSE(live.records->save_records_widget()->isVisible());
    records_t viewer(false);
    EXPECT_EQ(viewer.records->save_records_widget(), nullptr);
    // A viewer neither loads nor acquires: nothing is asked.
    viewer.played.running = true;
    viewer.records->load_data();
    viewer.records->acquire_to_file();
    viewer.records->stream_to_memory();
    // `running` was set above, so a call that got as far as stopping the acquisition would have
    // been counted here.
    EXPECT_EQ(viewer.played.stops, 0);
    EXPECT_TRUE(viewer.played.writers.empty());
}

TEST(RecordsController, SaveDataWithoutAFrameSaysSoAndSavesNothing) {
    records_t t;
    // The collector has to exist before save_data is called, as the box is shown during that call.
    messages_t messages;
    t.records->save_data();
    EXPECT_EQ(t.played.saves, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().title, "Save Records");
    EXPECT_EQ(messages.shown.front().text, "No buffer to save");
}

TEST(RecordsController, LoadDataStopsFirstAndRefusesWhatItCannotRead) {
    const auto folder = records_scratch("load");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the controller reads the file.
    std::ofstream(folder / "notes.txt") << "not a record";
    struct case_t {
        std::string name;
        QString chosen;
        QString title; // of the box, empty for none
    };
    // An empty choice stands for a cancelled chooser and shows no box. The folder and the missing
    // file fail on opening, while notes.txt can be opened but holds neither kind of record, which
    // gives the other title.
    const case_t cases[] = {
        {"cancelled", QString(), QString()},
        {"a folder", QString::fromStdString(folder.string()), "Error opening file"},
        {"missing", QString::fromStdString((folder / "gone.json").string()), "Error opening file"},
        {"neither kind", QString::fromStdString((folder / "notes.txt").string()), "Load failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records_t t;
        t.played.running = true;
        int asked = 0;
        set_record_file_chooser([&](QWidget* parent, const QString&, const QString&) {
            ++asked;
            EXPECT_EQ(parent, &t.window);
            // The acquisition has been stopped before the user chooses.
            EXPECT_FALSE(t.played.running);
            return c.chosen;
        });
        messages_t messages;
        t.records->load_data();
        // The chooser outlives the loop's variables, which its lambda holds by reference, so it is
        // taken out before they go.
        set_record_file_chooser({});
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(t.played.stops, 1);
        // A refused or cancelled load leaves neither a load object nor its progress dialog behind.
        EXPECT_EQ(t.records->records_load(), nullptr);
        EXPECT_EQ(t.records->load_progress_dialog(), nullptr);
        ASSERT_EQ(messages.shown.size(), c.title.isEmpty() ? 0u : 1u);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(messages.shown.front().title, c.title);
        }
        EXPECT_EQ(t.played.viewers, 0);
    }
}

TEST(RecordsController, AcquireToFileHandsTheEngineAWriterOrReleasesIt) {
    const auto folder = records_scratch("acquire-to-file");
    // Both answers stop the run and reach set_acquire_to_file exactly once: cancelling passes a
    // null writer, recorded as false, and accepting passes a real one, recorded as true and
    // followed by one start through the menu.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        records_t t;
        t.played.running = true;
        // Registered before acquire_to_file, which does not return until the dialog has been
        // answered.
        shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), "acquireToFileDialog");
            auto* directory = dialog.findChild<QLineEdit*>("directoryLineEdit");
            auto* name = dialog.findChild<QLineEdit*>("fileNameLineEdit");
            ASSERT_NE(directory, nullptr);
            ASSERT_NE(name, nullptr);
            EXPECT_FALSE(name->text().isEmpty()) << "a name from the date and time";
            directory->setText(QString::fromStdString(folder.string()));
            name->setText("run");
            if (accept)
                dialog.accept();
            else
                dialog.reject();
        });
        messages_t messages;
        t.records->acquire_to_file();
        EXPECT_EQ(t.played.stops, 1) << "a running acquisition stops as the user's stop";
        ASSERT_EQ(t.played.writers.size(), 1u);
        EXPECT_EQ(t.played.writers.front(), accept);
        EXPECT_EQ(t.played.menu_starts, accept ? 1 : 0) << "Acquire On through the menu's action";
        EXPECT_TRUE(messages.shown.empty());
    }
}

// With the simulated board the request ends before anything is touched: the running acquisition is
// not stopped and the settings pages are not applied.
TEST(RecordsController, StreamToMemoryNeedsARealBoard) {
    records_t t;
    t.played.running = true;
    t.records->stream_to_memory();
    EXPECT_EQ(t.played.stops, 0);
    EXPECT_EQ(t.played.applies, 0);
}

TEST(RecordsController, ClosingTheStreamsProgressStopsTheRunAndSavesNothing) {
    records_t t;
    // Never shown, so the controller sees a closed dialog. It is declared after `t` and so
    // destroyed before its parent window, which would otherwise delete an object on the stack.
    QProgressDialog progress(&t.window);
    t.played.progress = &progress;
    // Running with the dialog closed: the user's stop, and the next run's first check is again
    // the first.
    t.played.running = true;
    // This first call finds the engine running and stops it, which clears `running`. The same call
    // further down therefore takes the path for an ended run, hides the progress and adds no
    // second stop.
    t.records->monitor_stream_to_memory(std::string("name"), std::string("folder"));
    EXPECT_EQ(t.played.stops, 1);
    EXPECT_TRUE(t.records->stream_first_check());
    EXPECT_EQ(t.played.hides, 0);
    // Ended: the dialog goes; a closed dialog (or no display) saves nothing.
    t.records->monitor_stream_to_memory(std::string("name"), std::string("folder"));
    EXPECT_EQ(t.played.hides, 1);
    EXPECT_EQ(t.played.stops, 1);
}

} // namespace
