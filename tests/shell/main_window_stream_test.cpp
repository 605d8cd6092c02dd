// Tools > Stream to memory on the emulated board: the wizard run from the main window, the
// finite acquisition it prepares with its progress dialog, and the raw data saved at its end.
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "config/page_tree.h"
#include "display_manager/display_manager_widget.h"
#include "model/buffer.h"
#include "records/record_common.h"
#include "records/record_loading.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/support/widget_pictures.h"
#include "wizards/stream_to_memory/stream_to_memory_acquisition_page.h"
#include "wizards/stream_to_memory/stream_to_memory_save_page.h"
#include "wizards/stream_to_memory/stream_to_memory_wizard.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The protected receiver count of a signal, for the check that a connection went.
struct stream_receivers_t : QObject {
    static int of(const QObject* object, const char* signal) { return (object->*(&stream_receivers_t::receivers))(signal); }
};

// What the user does in the wizard: nothing (Cancel at once), or the pages through to Finish,
// saving under `file` in `folder` when `save`. `inside` runs first, with the wizard open.
struct stream_user_t {
    bool finish = true;
    bool save = false;
    std::string file = "stream_to_memory_run";
    fs::path folder;
    std::function<void(StreamToMemoryWizard&)> inside;
    bool opened = false;
    bool reached_finish = false;
};

void stream_play(stream_user_t& user) {
    shell_dialogs::when_dialog_shows([&user](QDialog& dialog) {
        auto* wizard = qobject_cast<StreamToMemoryWizard*>(&dialog);
        user.opened = true;
        if (!wizard) {
            ADD_FAILURE() << "not the wizard: " << dialog.windowTitle().toStdString();
            dialog.reject();
            return;
        }
        if (user.inside)
            user.inside(*wizard);
        if (!user.finish) {
            wizard->button(QWizard::CancelButton)->click();
            return;
        }
        // Each page's entry may apply (the acquisition page asks for a finite acquisition): the
        // queued apply and the pages' refresh come before the next page.
        for (int id = StreamToMemoryWizard::acquisition_page_id; id <= StreamToMemoryWizard::save_page_id; ++id) {
            wizard->next();
            QTest::qWait(30); // pacing on purpose: the queued apply and refresh run before the next page
            if (wizard->currentId() != id) {
                ADD_FAILURE() << "the wizard stayed on page " << wizard->currentId() << " instead of " << id;
                wizard->reject();
                return;
            }
        }
        wizard->save_page()->save_box()->setChecked(user.save);
        wizard->save_page()->file_edit()->setText(QString::fromStdString(user.file));
        wizard->save_page()->directory_edit()->setText(QString::fromStdString(user.folder.string()));
        wizard->next();
        QTest::qWait(30); // pacing on purpose, as between the pages above
        if (wizard->currentId() != StreamToMemoryWizard::conclusion_page_id) {
            ADD_FAILURE() << "the save page refused";
            wizard->reject();
            return;
        }
        user.reached_finish = true;
        wizard->button(QWizard::FinishButton)->click();
    });
}

// The live window set up for a run of 100 buffers: the display's buffers per frame is the count
// the wizard checks and runs; the acquire section's own count differs, and the acquisition is
// infinite until the wizard asks for a finite one.
struct stream_window_t {
    assembled_window::live_window_t fixture;
    Orvane& window;
    explicit stream_window_t(const std::string& name, uint32_t records_per_buffer = 0, uint32_t record_length = 0)
        : fixture(name, false), window(*fixture.window) {
        window.show();
        HostNode<Config_types> tree = window.applied_configuration();
        auto& acquire = tree.systems.at(1).acquire;
        acquire.infinite_acquisition = true;
        acquire.buffers_per_acquisition = 7;
        if (records_per_buffer)
            acquire.records_per_buffer = records_per_buffer;
        if (record_length)
            acquire.record_length = record_length;
        tree.display.data.buffers_per_frame = 100;
        window.set_and_apply_config(tree);
        QTest::qWait(20); // pacing on purpose: the pages' queued refresh runs before the test goes on
    }
    QProgressDialog* dialog() const { return window.progress_dialog(); }
    bool dialog_shows(const char* label) const {
        return dialog() && dialog()->isVisible() && dialog()->labelText() == label;
    }
    fs::path folder(const std::string& name) const {
        const fs::path folder = keep_files::path_for(name, fixture.scratch.root);
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
};

std::set<std::string> stream_files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

// A run of 100 buffers with free pace: "Allocating buffers" (busy) shows after 100 ms, then
// "Acquiring data" with maximum 101 while the board is held, the value follows the buffers
// completed, and the run ends with the dialog hidden, no box and no file (not saving).
TEST(StreamToMemory, AllocatingThenAcquiringToTheBufferCountPlusOneThenHiddenWithoutABox) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    stream_window_t s("stream-progress");
    shell_dialogs::messages_t messages;
    QSignalSpy stops(&s.window, &Orvane::acquisitionStop);
    emulated_boards::set_stall(1, 1, true);

    stream_user_t user;
    user.folder = s.folder("stream_not_saved");
    stream_play(user);
    s.window.form()->actionStreamToMemory->trigger();
    QElapsedTimer since_finish;
    since_finish.start();
    ASSERT_TRUE(user.reached_finish);
    ASSERT_TRUE(s.window.acquisition_running());
    EXPECT_FALSE(s.dialog() && s.dialog()->isVisible()) << "the dialog waits 100 ms";
    const auto& acquire = s.window.applied_configuration().systems.at(1).acquire;
    EXPECT_FALSE(acquire.infinite_acquisition);
    EXPECT_EQ(acquire.buffers_per_acquisition, 100u) << "the run takes the wizard's count";

    ASSERT_TRUE(shell_dialogs::wait_until([&] { return s.dialog() && s.dialog()->isVisible(); }));
    EXPECT_GE(since_finish.elapsed(), 95);
    const bool busy_first = s.dialog()->labelText() == "Allocating buffers" && s.dialog()->maximum() == 0;
    // The engine may already run when the dialog first shows; then the first check relabels it
    // in the same turn.
    EXPECT_TRUE(busy_first || s.dialog_shows("Acquiring data")) << s.dialog()->labelText().toStdString();

    ASSERT_TRUE(shell_dialogs::wait_until([&] { return s.dialog_shows("Acquiring data"); }));
    EXPECT_EQ(s.dialog()->maximum(), 101);
    EXPECT_EQ(s.dialog()->value(), 0) << "the board is held";
    EXPECT_FALSE(s.window.stream_first_check());
    EXPECT_EQ(s.window.acquisition_manager()->published_buffers_per_acquisition(), 100u);
    widget_pictures::picture_of(*s.dialog(), "stream-to-memory-progress.png");

    std::vector<int> values;
    auto* bar = s.dialog()->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (s.window.acquisition_running()) // not the reset as the dialog hides
            values.push_back(v);
    });
    emulated_boards::set_stall(1, 1, false);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !s.window.acquisition_running(); }));
    // The dialog goes at the monitor's next look (every 100 ms, later on a loaded machine).
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !s.dialog()->isVisible(); }));
    QTest::qWait(250); // a fixed wait on purpose: no completion box may show within it
    EXPECT_TRUE(messages.shown.empty()) << "no completion box";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(stops.count(), 0) << "the run ended by itself";
    EXPECT_TRUE(s.window.stream_first_check());
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LE(values[i - 1], values[i]);
    for (const int v : values)
        EXPECT_LE(v, 100);
    ASSERT_EQ(s.window.display_manager()->held_frame.buffers.size(), 100u);
    EXPECT_TRUE(stream_files_in(user.folder).empty()) << "not saving writes nothing";
}

// Saving, at the boards' own pace so that the run takes about a second: the value follows the
// buffers the engine completed (never ahead of them), and the frame the display holds at the end
// is saved once under the chosen name and folder; loaded back it is the same bytes.
TEST(StreamToMemory, TheValueFollowsTheBuffersAndTheHeldFrameIsSavedAsRawData) {
    unsetenv("QVXAPI_EMULATED_PACE");
    EMULATE_BOARDS("56");
    // 100 short records per buffer at the emulated 10 kHz trigger rate: 10 ms a buffer.
    stream_window_t s("stream-save", 100, 1024);
    shell_dialogs::messages_t messages;

    stream_user_t user;
    user.save = true;
    user.folder = s.folder("stream_saved");
    stream_play(user);
    s.window.form()->actionStreamToMemory->trigger();
    ASSERT_TRUE(user.reached_finish);

    struct sample_t {
        int value;
        uint64_t completed;
    };
    std::vector<sample_t> samples;
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] {
            if (s.dialog_shows("Acquiring data")) {
                const int value = s.dialog()->value();
                samples.push_back({value, s.window.acquisition_manager()->buffers_acquired()});
            }
            return !s.window.acquisition_running();
        },
        hang_bound::ms));
    std::set<int> between;
    for (const auto& sample : samples) {
        EXPECT_LE(uint64_t(std::max(sample.value, 0)), sample.completed) << "never ahead of the engine";
        if (sample.value > 0 && sample.value < 100)
            between.insert(sample.value);
    }
    EXPECT_GE(between.size(), 3u) << "the value moved with the buffers";

    const fs::path description = user.folder / (user.file + ".json");
    const fs::path data = user.folder / (user.file + ".bin");
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return fs::exists(description) && !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown.size(), 1u) << "the save's own \"Done\"";
    EXPECT_EQ(stream_files_in(user.folder), (std::set<std::string>{user.file + ".bin", user.file + ".json"}));

    const auto& held = s.window.display_manager()->held_frame.buffers;
    ASSERT_EQ(held.size(), 100u);
    uint64_t bytes = 0;
    for (const auto& buffer : held)
        bytes += buffer_data_bytes(*buffer);
    EXPECT_EQ(fs::file_size(data), bytes);
    const auto loaded = load_records(raw_load_request(description), nullptr);
    ASSERT_EQ(loaded.size(), held.size());
    for (size_t b = 0; b < held.size(); ++b) {
        ASSERT_EQ(buffer_data_bytes(*loaded[b]), buffer_data_bytes(*held[b])) << b;
        EXPECT_EQ(std::memcmp(loaded[b]->data(), held[b]->data(), buffer_data_bytes(*held[b])), 0) << b;
        EXPECT_EQ(loaded[b]->config, held[b]->config) << b;
    }
}

// Closing the progress dialog while the board is held stops the run as the user's stop (the loop
// does not start it again) and saves nothing, even with a name and folder; the next run sets its
// maximum again.
TEST(StreamToMemory, ClosingTheDialogStopsTheRunSavesNothingAndTheNextRunStartsAfresh) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    stream_window_t s("stream-close");
    shell_dialogs::messages_t messages;
    QSignalSpy stops(&s.window, &Orvane::acquisitionStop);
    QSignalSpy starts(&s.window, &Orvane::acquisitionStart);
    emulated_boards::set_stall(1, 1, true);

    stream_user_t user;
    user.save = true;
    user.folder = s.folder("stream_closed");
    stream_play(user);
    s.window.form()->actionStreamToMemory->trigger();
    ASSERT_TRUE(user.reached_finish);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return s.dialog_shows("Acquiring data"); }));
    s.dialog()->close();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !s.window.acquisition_running(); }));
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(s.window.stream_first_check());
    QTest::qWait(300); // a fixed wait on purpose: no restart may come within it
    EXPECT_FALSE(s.window.acquisition_running()) << "a user stop never restarts";
    EXPECT_EQ(starts.count(), 1);
    EXPECT_TRUE(stream_files_in(user.folder).empty());
    EXPECT_TRUE(messages.shown.empty());

    // A second run, to its end.
    stream_user_t again;
    again.folder = s.folder("stream_second");
    stream_play(again);
    s.window.form()->actionStreamToMemory->trigger();
    ASSERT_TRUE(again.reached_finish);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return s.dialog_shows("Acquiring data"); }));
    EXPECT_EQ(s.dialog()->maximum(), 101);
    emulated_boards::set_stall(1, 1, false);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !s.window.acquisition_running(); }));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !s.dialog()->isVisible(); }));
    EXPECT_TRUE(s.window.stream_first_check());
}

// Cancelling: a running acquisition is stopped as the user's stop before the wizard opens; while
// it is open every apply refreshes its pages (queued); afterwards nothing runs, the configuration
// is the one in force before, and the connection to the applies is gone.
TEST(StreamToMemory, CancellingRestoresTheConfigurationAndLeavesNothingRunningOrConnected) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    stream_window_t s("stream-cancel");
    shell_dialogs::messages_t messages;
    const HostNode<Config_types> before = s.window.applied_configuration();
    const int receivers = stream_receivers_t::of(&s.window, SIGNAL(configApplied()));

    s.window.main_menu()->loop_button()->click();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return s.window.acquire_state_icon() == "play"; }));
    QSignalSpy starts(&s.window, &Orvane::acquisitionStart);
    QSignalSpy stops(&s.window, &Orvane::acquisitionStop);

    stream_user_t user;
    user.finish = false;
    bool stopped_as_users = false, ended_while_open = false;
    QString shown_before, shown_at_once, shown_after;
    user.inside = [&](StreamToMemoryWizard& wizard) {
        // Asked for before the wizard opened; a user stop (or one already over, which no loop
        // restarted).
        stopped_as_users = stops.count() == 1 && (s.window.user_stop_pending() || !s.window.acquisition_running());
        ended_while_open = shell_dialogs::wait_until([&] { return !s.window.acquisition_running(); });
        EXPECT_EQ(stream_receivers_t::of(&s.window, SIGNAL(configApplied())), receivers + 1);
        auto* transfers =
            wizard.acquisition_page()->row_value(StreamToMemoryConfigureAcquisition::transfers_row);
        wizard.refresh_pages();
        shown_before = transfers->text();
        HostNode<Config_types> tree = s.window.applied_configuration();
        tree.display.data.buffers_per_frame = 77;
        s.window.set_and_apply_config(tree);
        shown_at_once = transfers->text();
        (void)QTest::qWaitFor([&] { return transfers->text() != shown_at_once; }, hang_bound::ms);
        shown_after = transfers->text();
    };
    stream_play(user);
    s.window.form()->actionStreamToMemory->trigger();
    ASSERT_TRUE(user.opened);
    EXPECT_TRUE(stopped_as_users);
    EXPECT_TRUE(ended_while_open);
    EXPECT_EQ(shown_before, "100");
    EXPECT_EQ(shown_at_once, "100") << "the refresh is queued";
    EXPECT_EQ(shown_after, "77");

    QTest::qWait(100); // a fixed wait on purpose: no start may come within it
    EXPECT_FALSE(s.window.acquisition_running());
    EXPECT_EQ(starts.count(), 0) << "neither the loop nor the wizard started again";
    EXPECT_TRUE(s.window.applied_configuration() == before);
    EXPECT_EQ(stream_receivers_t::of(&s.window, SIGNAL(configApplied())), receivers);
    EXPECT_FALSE(s.window.progress_dialog() && s.window.progress_dialog()->isVisible());
    EXPECT_TRUE(messages.shown.empty());
}

// A simulated board (no board found) opens nothing.
TEST(StreamToMemory, ASimulatedBoardOpensNothing) {
    EMULATE_BOARDS("none");
    assembled_window::live_window_t fixture("stream-simulated", false);
    Orvane& window = *fixture.window;
    ASSERT_TRUE(window.board_map().at(1).at(1).is_simulated);
    QSignalSpy stops(&window, &Orvane::acquisitionStop);
    stream_user_t user;
    user.finish = false;
    stream_play(user);
    window.form()->actionStreamToMemory->trigger();
    QTest::qWait(50); // a fixed wait on purpose: the wizard may not open within it
    EXPECT_FALSE(user.opened);
    EXPECT_EQ(stops.count(), 0);
    EXPECT_FALSE(window.acquisition_running());
}

// Tools > Stream to memory, then Next clicked at one place of the window page after page, as a
// user does: each click lands on Next and goes one page on, and the wizard keeps its size and its
// buttons their places to the last page (the memory page's long heading once widened it, and the
// second click where Next had been landed on Back).
TEST(StreamToMemory, NextStaysUnderThePointerOnEveryPage) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    stream_window_t s("stream-one-size");
    shell_dialogs::messages_t messages;
    struct seen_t {
        int id;
        QSize size;
        QRect next, back;
    };
    std::vector<seen_t> seen;
    bool opened = false;
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        opened = true;
        auto* wizard = qobject_cast<StreamToMemoryWizard*>(&dialog);
        if (!wizard) {
            ADD_FAILURE() << "not the wizard: " << dialog.windowTitle().toStdString();
            dialog.reject();
            return;
        }
        const auto place_of = [wizard](QWidget* button) {
            return QRect(button->mapTo(wizard, QPoint(0, 0)), button->size());
        };
        const auto look = [&] {
            seen.push_back({wizard->currentId(), wizard->size(), place_of(wizard->button(QWizard::NextButton)),
                            place_of(wizard->button(QWizard::BackButton))});
        };
        look();
        const QPoint pointer = seen.front().next.center();
        while (wizard->currentId() != StreamToMemoryWizard::conclusion_page_id) {
            const int before = wizard->currentId();
            // The acquisition page asks for a finite acquisition as it opens; the apply is queued.
            if (before == StreamToMemoryWizard::acquisition_page_id &&
                !QTest::qWaitFor(
                    [&] { return !s.window.applied_configuration().systems.at(1).acquire.infinite_acquisition; },
                    hang_bound::ms)) {
                ADD_FAILURE() << "the acquisition stayed infinite";
                break;
            }
            QWidget* under = wizard->childAt(pointer);
            if (!under) {
                ADD_FAILURE() << "nothing under the pointer on page " << before;
                break;
            }
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(wizard, pointer));
            if (!QTest::qWaitFor([&] { return wizard->currentId() != before; }, hang_bound::ms)) {
                ADD_FAILURE() << "the click on page " << before << " went nowhere";
                break;
            }
            look();
            if (wizard->currentId() != before + 1) {
                ADD_FAILURE() << "the click on page " << before << " went to page " << wizard->currentId();
                break;
            }
        }
        wizard->button(QWizard::CancelButton)->click();
    });
    s.window.form()->actionStreamToMemory->trigger();
    ASSERT_TRUE(opened);
    ASSERT_EQ(seen.size(), 6u) << "the six pages, one click each";
    for (const seen_t& page : seen) {
        SCOPED_TRACE("page " + std::to_string(page.id));
        EXPECT_EQ(page.size, seen.front().size);
        EXPECT_EQ(page.back, seen.front().back);
        if (page.id != StreamToMemoryWizard::conclusion_page_id) {
            EXPECT_EQ(page.next, seen.front().next);
        }
    }
    for (const auto& m : messages.shown)
        ADD_FAILURE() << "a page refused: " << m.text.toStdString();
}
