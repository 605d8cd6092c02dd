// The window soak: the program's start-up as `main` runs it (the restart loop, the main window on
// two emulated single-board systems, the CPU and OpenCL display back ends), driven only through
// the window's own controls, cycle after cycle: the sidebar's loop button until frames arrive, the
// Acquire page's record length typed and Ok pressed (a changed configuration applied while
// acquiring restarts it), the other system ticked on the systems page and Ok pressed, and every
// second cycle the Display Engine dialog set to the other back end and Ok pressed (the window is
// torn down and built again in the same process).
//
// After every cycle it prints one line: the time, the cycle, the windows built, the resident
// memory, the heap's own view (mallinfo2: the bytes in use, the bytes free inside the heap, the
// bytes in mapped blocks), the threads and the open descriptors. The lines also go to
// window-soak.csv in the folder named by PELORIN_TEST_KEEP_FILES, and at the end the heap's full
// report (malloc_info) to window-soak-heap.xml, with the resident memory before and after the heap
// gives back its free pages (malloc_trim).
//
// Short by default (three cycles, one engine switch); long on demand:
//   PELORIN_SOAK_MINUTES  cycles until that many minutes have passed
//   PELORIN_SOAK_CYCLES   that many cycles
//   PELORIN_SOAK_ENGINE_EVERY  the engine switch every that many cycles (2; 0: never, the window
//                              stays, to tell what a cycle leaves from what a window leaves; also
//                              without an OpenCL device, where the dialog takes no other engine)
//   PELORIN_SOAK_FRAMES   the frames shown after the loop starts and again after the Apply (10); a
//                         few thousand make a cycle last about a minute, so that a window lives
//                         for minutes as a user's does, not for a second
//   PELORIN_SOAK_END_AT_ONCE  1: the process ends (_Exit) after the last cycle with the window up,
//                             so that a heap profiler's "leaked" is everything then alive: two runs
//                             of different lengths compared tell what each window or cycle keeps
//                             (heaptrack, then heaptrack_print -d)
// A long run is meant for the Release build under a real X server:
//   xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb PELORIN_SOAK_MINUTES=60
//       PELORIN_TEST_KEEP_FILES=<dir> build/bin/soak_tests --gtest_filter='WindowSoak.*'
// (one command line).
// The test fails on a message box, a failed acquisition or a step that does not finish; it
// asserts nothing about memory (the figures are for the reader).
#include "acquisition/acquisition_manager.h"
#include "display/backends/display_engine_cl.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display_manager/display_manager_widget.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "shell/settings_dialogs.h"
#include "shell/settings_files.h"
#include "shell/startup.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

uint64_t window_soak_setting(const char* name, uint64_t fallback) {
    if (const char* text = std::getenv(name); text && *text)
        return std::strtoull(text, nullptr, 10);
    return fallback;
}

// A number of /proc/self/status ("Threads:", "VmRSS:").
uint64_t window_soak_status(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + field.size(), nullptr, 10);
    return 0;
}

int window_soak_fds() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// One line per cycle, on standard output and in the kept file.
struct window_soak_report_t {
    std::ofstream file;
    QElapsedTimer clock;
    window_soak_report_t() {
        clock.start();
        if (const auto folder = keep_files::folder())
            file.open(*folder / "window-soak.csv");
        line("seconds,cycle,windows,rss_kib,heap_in_use_kib,heap_free_kib,heap_mapped_kib,threads,fds");
    }
    void line(const std::string& text) {
        std::printf("window soak: %s\n", text.c_str());
        std::fflush(stdout);
        if (file)
            file << text << '\n' << std::flush;
    }
    void cycle(uint64_t cycle, int windows) {
        const struct mallinfo2 heap = mallinfo2();
        line(std::to_string(clock.elapsed() / 1000) + "," + std::to_string(cycle) + "," + std::to_string(windows) +
             "," + std::to_string(window_soak_status("VmRSS:")) + "," + std::to_string(heap.uordblks / 1024) + "," +
             std::to_string(heap.fordblks / 1024) + "," + std::to_string(heap.hblkhd / 1024) + "," +
             std::to_string(window_soak_status("Threads:")) + "," + std::to_string(window_soak_fds()));
    }
};

// A shown page or dialog of the window by its title.
QWidget* window_soak_shown(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == title)
            return top;
    return nullptr;
}

QAbstractButton* window_soak_button(QWidget* root, const QString& text) {
    for (auto* button : root->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

void window_soak_click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// The frames the acquisition sent the window, counted on the GUI thread.
struct window_soak_frames_t {
    QObject context;
    uint64_t count = 0;
    explicit window_soak_frames_t(Orvane& window) {
        QObject::connect(
            window.acquisition_manager(), &AcquisitionManager::frameAcquired, &context, [this] { ++count; },
            Qt::QueuedConnection);
    }
    // Ten frames at a time: the wait's bound ends a hang of the loop, not a long wait.
    bool wait_for_more(uint64_t more) {
        const uint64_t until = count + more;
        while (count < until) {
            const uint64_t step = std::min(until, count + 10);
            if (!shell_dialogs::wait_until([&] { return count >= step; }))
                return false;
        }
        return true;
    }
};

// One cycle on the window: loop, Apply of a changed record length, the other system; `shown`
// frames after the loop starts and again after the Apply.
void window_soak_cycle(Orvane& window, uint64_t cycle, uint64_t shown) {
    window_soak_frames_t frames(window);
    window_soak_click(window.main_menu()->loop_button());
    ASSERT_TRUE(frames.wait_for_more(shown)) << "the loop shows no frames";

    window.form()->actionAcquireOptions->trigger();
    QWidget* acquire = window_soak_shown("Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    auto* length = acquire->findChild<QSpinBox*>("recordLengthSpinBox");
    ASSERT_NE(length, nullptr);
    length->setFocus();
    length->selectAll();
    QTest::keyClicks(length, QString::number(cycle % 2 ? 2048 : 4096));
    QTest::keyClick(length, Qt::Key_Tab);
    // What the page made of it (a length the board cannot take is aligned).
    const int wanted = length->value();
    const uint32_t system = window.current_system_id();
    window_soak_click(window_soak_button(acquire, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return window.applied_configuration().systems.at(system).acquire.record_length == uint32_t(wanted);
    })) << "the record length was not applied";
    ASSERT_TRUE(frames.wait_for_more(shown)) << "no frames after the apply";

    ASSERT_TRUE(assembled_window::pick_system(window, system == 1 ? 2 : 1)) << "the system switch did not finish";
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !window.acquisition_running(); }));
}

} // namespace

TEST(WindowSoak, LoopApplySystemAndEngineCycles) {
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 0);
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 0);
    EMULATE_BOARDS("56;56");
    const auto files = shell_dialogs::scratch("window-soak");
    QCoreApplication::setApplicationName("Pelorin");
    QCoreApplication::setApplicationVersion("3.1.3");
    const auto renderer = [] { return std::make_unique<device_frame_renderer>(); };
    register_cpu_display_backend(renderer);
    register_opencl_display_backend(renderer);
    QApplication::setQuitOnLastWindowClosed(false);
    shell_dialogs::messages_t messages;
    const uint64_t minutes = window_soak_setting("PELORIN_SOAK_MINUTES", 0);
    const uint64_t cycles = window_soak_setting("PELORIN_SOAK_CYCLES", minutes ? 0 : 3);
    const uint64_t shown = std::max<uint64_t>(1, window_soak_setting("PELORIN_SOAK_FRAMES", 10));
    const bool end_at_once = window_soak_setting("PELORIN_SOAK_END_AT_ONCE", 0) != 0;
    // The engine switches between the host's back end and OpenCL. Without an OpenCL device the
    // dialog takes no other engine (a back end without a device is refused): the window then stays.
    const bool opencl = !display_device_text(rendererBackend::OPENCL, 0).empty();
    const uint64_t engine_every = opencl ? window_soak_setting("PELORIN_SOAK_ENGINE_EVERY", 2) : 0;
    std::printf("window soak: %s\n", !opencl        ? "no OpenCL device: no engine switch, one window"
                                     : engine_every ? "engines CPU and OPENCL"
                                                    : "no engine switch, one window");
    window_soak_report_t report;
    uint64_t cycle = 0;
    int windows = 0;
    const auto done = [&] {
        if (cycles && cycle >= cycles)
            return true;
        return minutes && uint64_t(report.clock.elapsed()) >= minutes * 60'000;
    };

    const int result = run_startup(nullptr, shell_dialogs::main_window_for_startup, [&](QMainWindow& main) {
        auto& window = dynamic_cast<Orvane&>(main);
        ++windows;
        window.resize(1100, 700);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
        while (!done() && !testing::Test::HasFatalFailure() && messages.shown.empty()) {
            window_soak_cycle(window, cycle, shown);
            ++cycle;
            report.cycle(cycle, windows);
            if (engine_every && cycle % engine_every == 0 && !done())
                break;
        }
        if (done() && end_at_once)
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        if (done() || testing::Test::HasFatalFailure() || !messages.shown.empty()) {
            QTimer::singleShot(0, &window, [] { QCoreApplication::exit(0); });
            return QApplication::exec();
        }
        // The other engine, through the dialog: its Ok ends the loop with the restart code.
        const rendererBackend next =
            window.display_backend() == rendererBackend::CPU ? rendererBackend::OPENCL : rendererBackend::CPU;
        shell_dialogs::when_dialog_shows([next](QDialog& dialog) {
            auto* backends = dialog.findChild<QComboBox*>("backendComboBox");
            backends->setCurrentIndex(int(next) - 1);
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QTimer::singleShot(0, &window, [&window] { window.form()->actionConfigureDisplayEngine->trigger(); });
        return QApplication::exec();
    });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(cycle, cycles ? cycles : cycle);
    EXPECT_GE(windows, engine_every && cycle > engine_every ? 2 : 1);
    for (const auto& m : messages.shown)
        ADD_FAILURE() << "unexpected box " << m.title.toStdString() << ": " << m.text.toStdString();

    // The heap's own report, and what it holds that it could give back.
    if (const auto folder = keep_files::folder()) {
        if (FILE* xml = std::fopen((*folder / "window-soak-heap.xml").c_str(), "w")) {
            malloc_info(0, xml);
            std::fclose(xml);
        }
    }
    const uint64_t before = window_soak_status("VmRSS:");
    malloc_trim(0);
    report.line("resident " + std::to_string(before) + " KiB, after malloc_trim " +
                std::to_string(window_soak_status("VmRSS:")) + " KiB");
}
