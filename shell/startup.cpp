#include "shell/startup.h"

#include "board/qvxapi_binding.h"
#include "board/typed_calls.h"
#include "config/system_board_data.h"
#include "model/board.h"
#include "model/text_aliases.h"
#include "platform/ui/dialogs.h"
#include "shell/settings_files.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPixmapCache>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QTranslator>
#include <QVBoxLayout>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <functional>
#include <optional>
#include <utility>

namespace {
QString startup_tr(const char* text) { return QCoreApplication::translate("QObject", text); }

int startup_signal_pipe[2] = {-1, -1};

void startup_on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(startup_signal_pipe[0], &byte, 1);
}

// What a SIGTERM or SIGINT does while the start-up's board-choice dialog is up (leave it as its
// Exit does); empty otherwise.
std::function<void()>& startup_signal_action() {
    static std::function<void()> action;
    return action;
}

// Whether a signal asked the program to end. Ending the event loop is not enough: a signal that
// arrives while the window is still being built is read by an event loop of the construction's
// own (a progress dialog's, the splash screen's wait), and the main loop started after it would
// never learn of it.
bool& startup_quit_requested() {
    static bool requested = false;
    return requested;
}

// SIGTERM and SIGINT (the session ending, Ctrl+C in a terminal) end the program as the Exit
// command of what is up does: the board-choice dialog's Exit, or the main window's, so that the
// window's teardown still saves the configuration. The handler only writes a byte; the event
// loop reads it.
void startup_quit_on_signals() {
    static bool installed = false;
    if (installed)
        return;
    catch_end_signals();
    if (startup_signal_pipe[1] < 0)
        return;
    installed = true;
    auto* notifier = new QSocketNotifier(startup_signal_pipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(startup_signal_pipe[1], &byte, 1);
        if (const auto& action = startup_signal_action()) {
            action();
        } else {
            startup_quit_requested() = true;
            QCoreApplication::exit(0);
        }
    });
}
// What the gone window's icons left in the pixmap cache. Each icon the window made (the sidebar's
// and the division tabs' buttons, the window's own) cached its pixmaps under a key of that icon's
// own; no later icon asks for them, and the cache would keep them until it is full (a window rebuilt
// every few minutes added about 100 KB a window for hours). The next window fills it again with
// what it draws.
void startup_forget_window_pixmaps() {
    QPixmapCache::clear();
}

// The program's end after its last window: a failed exit save is told (not when a signal ended the
// session: no one is there to answer a box), and the end is no success then.
int startup_exit_told(int code) {
    const auto failed = take_failed_exit_save();
    if (!failed)
        return code;
    if (!startup_quit_requested())
        ui::message(
            nullptr, ui::message_kind::warning, startup_tr("Settings"),
            startup_tr("The configuration could not be saved to %1.\nThe settings of this session are not kept.")
                .arg(QString::fromStdString(*failed)),
            QMessageBox::Ok);
    return code == 0 ? startup_failure_code : code;
}
} // namespace

void catch_end_signals() {
    // The signals are caught from the first moment on and wait in the socket until the event
    // loop reads them: one that came before the handler would end the program at once (SIGTERM)
    // or be lost (SIGINT, ignored in a program a script started in the background).
    static bool caught = false;
    if (caught || ::socketpair(AF_UNIX, SOCK_STREAM, 0, startup_signal_pipe) != 0)
        return;
    caught = true;
    struct sigaction action {};
    action.sa_handler = startup_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool guarded_application::notify(QObject* receiver, QEvent* event) {
    return deliver_guarded([&] { return QApplication::notify(receiver, event); });
}

bool deliver_guarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        ui::message(nullptr, ui::message_kind::critical, startup_tr("Run-Time error"), QString::fromStdString(e.what()),
                    QMessageBox::Ok);
    } catch (...) {
        ui::message(nullptr, ui::message_kind::critical, startup_tr("Run-Time error"), startup_tr("Unknown error"),
                    QMessageBox::Ok);
    }
    return true;
}

const std::vector<uint32_t>& simulation_board_kinds() {
    static const std::vector<uint32_t> kinds = {56, 29, 25, 53, 33, 45, 58, 35, 44, 47, 11, 57, 30, 54, 16, 37, 34, 32};
    return kinds;
}

std::optional<uint32_t> ask_simulated_board_kind() {
    QDialog dialog;
    dialog.setWindowTitle(startup_tr("No boards found!"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(startup_tr("No board found in system.\nSelect board type for simulation or exit application.")));
    auto* kinds = new QComboBox(&dialog);
    kinds->setObjectName("simulatedKindComboBox");
    for (const auto kind : simulation_board_kinds())
        kinds->addItem(QString::fromStdString(
            text_aliases::to_display(fmt::format("{}", static_cast<qvx::board_type_t>(kind)))));
    layout->addWidget(kinds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(startup_tr("Exit"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    startup_signal_action() = [&dialog] { dialog.reject(); };
    // A signal read before the dialog was up ends it as its Exit does, at once.
    const int answer = std::exchange(startup_quit_requested(), false) ? int(QDialog::Rejected) : dialog.exec();
    startup_signal_action() = nullptr;
    if (answer != QDialog::Accepted)
        return std::nullopt;
    try {
        return static_cast<uint32_t>(board_type_from_string(text_aliases::to_key(kinds->currentText().toStdString())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int run_startup(QSplashScreen* splash, const window_factory_t& make_window, const event_loop_t& run_loop) {
    // From the first dialog on: the board-choice dialog may be up when the session ends.
    startup_quit_on_signals();
    startup_quit_requested() = false;
    settings_new_start();
    if (RTQVXApi() == -1) {
        ui::message(nullptr, ui::message_kind::critical, startup_tr("Run-Time error"),
                    startup_tr("Failed to load QVXApi library"), QMessageBox::Ok);
        return -1;
    }
    try {
        if (qvx::num_of_systems() == 0) {
            const auto kind = ask_simulated_board_kind();
            if (!kind)
                return -1;
            simulated_board_type() = static_cast<qvx::board_type_t>(*kind);
        }
    } catch (const std::exception& e) {
        ui::message(nullptr, ui::message_kind::critical, startup_tr("Run-Time error"), QString::fromStdString(e.what()),
                    QMessageBox::Ok);
        return -1;
    }
    if (const auto language = read_language_file(language_settings_path()))
        QLocale::setDefault(QLocale(language->language, language->script, QLocale::AnyTerritory));

    // What the window of the last turn handed over to the next one.
    std::function<void(QMainWindow&)> take_over;
    for (;;) {
        try {
            auto translator = std::make_unique<QTranslator>();
            const QLocale current;
            // A bare system's C locale (no language set up at all) reads English.
            const auto language = current.language() == QLocale::C ? QLocale::English : current.language();
            const QLocale locale(language, current.script(), QLocale::AnyTerritory);
            if (!translator->load(locale, "Pelorin", "_", translations_folder(), QString()))
                ui::message(nullptr, ui::message_kind::critical, startup_tr("Error"),
                            startup_tr("Error while loading application translation file"), QMessageBox::Ok);
            QCoreApplication::installTranslator(translator.get());
            auto made = make_window();
            if (made.rejected && made.rejected()) {
                made.window.reset();
                startup_forget_window_pixmaps();
                QCoreApplication::removeTranslator(translator.get());
                continue;
            }
            if (auto handed = std::exchange(take_over, {}))
                handed(*made.window);
            made.window->show();
            made.window->setWindowIcon(QIcon(":/res/app_icon.png"));
            if (splash)
                splash->finish(made.window.get());
            int code = 0;
            if (std::exchange(startup_quit_requested(), false))
                made.window->close(); // the end was asked for while the window was built: its teardown
            else
                code = run_loop ? run_loop(*made.window) : QApplication::exec();
            const bool restart = code == restart_for_language || code == restart_for_display_engine;
            if (restart && made.hand_over)
                take_over = made.hand_over();
            made.window.reset();
            startup_forget_window_pixmaps();
            QCoreApplication::removeTranslator(translator.get());
            if (!restart)
                return startup_exit_told(code);
        } catch (const std::exception& e) {
            ui::message(nullptr, ui::message_kind::critical, startup_tr("Run-Time error"),
                        QString::fromStdString(e.what()), QMessageBox::Ok);
            return startup_failure_code;
        }
    }
}
