#pragma once
// The program's start-up after the Qt application exists: binding the board API, the choice of
// a board kind to simulate when the computer has no board, the stored language, and the
// restart loop that builds main windows until one ends with an exit code of its own.

#include <QApplication>
#include <QMainWindow>

#include <functional>
#include <optional>
#include <vector>
#include <memory>

class QSplashScreen;

// The application object: an exception escaping an event handler is reported ("Run-Time
// error" with its text) and the event counts as handled; the program goes on.
class guarded_application : public QApplication {
  public:
    guarded_application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs the delivery of one event; an exception from it is reported as guarded_application
// reports it, and the event then counts as handled.
bool deliver_guarded(const std::function<bool()>& deliver);

// The exit code after an error that ended the start-up or a window: never 0.
inline constexpr int startup_failure_code = 1;

// Exit codes of a window's event loop that build a new window in the same process.
inline constexpr int restart_for_language = 65536;
inline constexpr int restart_for_display_engine = 65537;

// What the restart loop needs of a main window: whether it refused its stored configuration
// (it is then thrown away unshown and built again).
// Before a restart tears the window down, `hand_over` (when set) tells what the next window takes
// over; that is applied to the next window built before it is shown.
struct startup_window_t {
    std::unique_ptr<QMainWindow> window;
    std::function<bool()> rejected;
    std::function<std::function<void(QMainWindow&)>()> hand_over = {};
};
using window_factory_t = std::function<startup_window_t()>;
// Runs the window's event loop; QApplication::exec by default (tests end it with a code).
using event_loop_t = std::function<int(QMainWindow&)>;

// The board kinds offered for simulation, in the order of the dialog's list.
const std::vector<uint32_t>& simulation_board_kinds();

// "No boards found!": the chosen kind, or nothing when the user leaves.
std::optional<uint32_t> ask_simulated_board_kind();

// Catches SIGTERM and SIGINT from here on; the start-up's event loops then end the program as the
// Exit command of what is up does. Called first thing in main (run_startup calls it too).
void catch_end_signals();

// Binding, simulation choice and stored language; then the restart loop. Returns the process's
// exit code: -1 without a board library or without a chosen kind, startup_failure_code after
// an error that escaped a window's construction or teardown (reported), else the code the last
// event loop ended with.
int run_startup(QSplashScreen* splash, const window_factory_t& make_window, const event_loop_t& run_loop = {});
