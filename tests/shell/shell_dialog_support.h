#pragma once
// Helpers of the shell's dialog tests: a main window on a settings folder of the test's own,
// answering the modal dialog a slot opens, and the exit code a slot ends the event loop with.

#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "model/notifier.h"
#include "platform/ui/dialogs.h"
#include "shell/main_window.h"
#include "shell/settings_files.h"
#include "shell/startup.h"
#include "tests/support/hang_bound.h"
#include "tests/support/json_checks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell_dialogs {

// The restart loop's window as `main` makes it: a main window on the process's settings, on a
// cleared hub.
inline startup_window_t main_window_for_startup() {
    notifier::instance().clear();
    auto window = std::make_unique<Orvane>(nullptr);
    auto* raw = window.get();
    return startup_window_t{std::move(window), [raw] { return raw->configuration_rejected(); }};
}

// The code the loop ends with when the slot under test did not end it.
inline constexpr int slot_returned = -77;

struct scratch_t {
    std::filesystem::path root;
    window_settings_t settings;
    std::filesystem::path language_file() const { return std::filesystem::path(settings.folder) / "language.json"; }
    std::filesystem::path engine_file() const { return settings.display_engine_file; }
};

// A settings folder under a fresh root, also the home and the registry's folder of the
// process. `backend` names the back end DisplayEngine.json asks for; none leaves the file out.
inline scratch_t scratch(const std::string& name, std::optional<rendererBackend> backend = rendererBackend::CPU) {
    scratch_t s;
    s.root =
        std::filesystem::temp_directory_path() / ("pelorin-shell-dialogs-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(s.root);
    const auto folder = s.root / "Documents/DedezuZuvo/Pelorin";
    std::filesystem::create_directories(folder);
    setenv("HOME", s.root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s.root / ".config").c_str(), 1);
    s.settings = {folder.string(), (folder / "channel_configs.json").string(),
                  (folder / "DisplayEngine.json").string()};
    if (backend) {
        EXPECT_TRUE(write_display_engine_file(s.settings.display_engine_file, {*backend, 0}));
    }
    return s;
}

inline void identity() {
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    QCoreApplication::setApplicationName("Pelorin");
    QCoreApplication::setApplicationVersion("3.1.3");
}

// The folder the build puts the tests' two translations in (English and German).
inline QString test_languages() {
    return QCoreApplication::applicationDirPath() + "/test-languages";
}

// Runs the event loop until `done` or `ms` have passed; false on the time-out, which only ends a
// hang (tests/support/hang_bound.h).
inline bool wait_until(const std::function<bool()>& done, int ms = hang_bound::ms) {
    return QTest::qWaitFor(done, ms);
}

// Calls `act` with the next modal dialog of its kind once it shows (a modal dialog already open
// under it, such as the one whose button opens it, is passed over); polls every 10 ms.
template <class Dialog>
void when_dialog_of_kind_shows(std::function<void(Dialog&)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

// Calls `act` with the next modal dialog once it shows; polls every 10 ms.
inline void when_dialog_shows(std::function<void(QDialog&)> act) {
    when_dialog_of_kind_shows<QDialog>(std::move(act));
}

// Runs the slot on the event loop: the code the loop ended with, slot_returned when the slot
// did not end it.
inline int exit_code_of(const std::function<void()>& slot) {
    // The window under test is never shown: closing its dialog must not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer start, finish, guard;
    start.setSingleShot(true);
    finish.setSingleShot(true);
    guard.setSingleShot(true);
    QObject::connect(&finish, &QTimer::timeout, [] { QCoreApplication::exit(slot_returned); });
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(slot_returned - 1); });
    QObject::connect(&start, &QTimer::timeout, [&] {
        slot();
        // Later than the loop's own end after an exit from the slot.
        finish.start(50);
    });
    start.start(0);
    guard.start(20000);
    return QApplication::exec();
}

// What `jq -r filter` prints for the file, without the last line feed.
inline std::string jq_text(const std::filesystem::path& file, const std::string& filter) {
    auto text =
        json_checks::run("jq -r " + json_checks::quoted(filter) + " " + json_checks::quoted(file.string())).output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Records every message box instead of showing it, and answers it with the button given.
struct messages_t {
    std::vector<ui::message_t> shown;
    explicit messages_t(QMessageBox::StandardButton answer = QMessageBox::Ok) : messages_t(true, answer) {}
    // `answering` false: the seam stays as the test set it (and nothing is kept).
    messages_t(bool answering, QMessageBox::StandardButton answer) : m_answering(answering) {
        if (m_answering)
            ui::set_answerer([this, answer](const ui::message_t& m) {
                shown.push_back(m);
                return answer;
            });
    }
    ~messages_t() {
        if (m_answering)
            ui::set_answerer({});
    }
    messages_t(const messages_t&) = delete;
    messages_t& operator=(const messages_t&) = delete;

  private:
    bool m_answering;
};

} // namespace shell_dialogs
