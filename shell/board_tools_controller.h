#pragma once
// The main window's board tools: the power monitors of the boards, the board API's call trace
// switch, log viewer and log clearing, the bus, managed-buffers and disk benchmarks, the GPU
// page's linearization function, the board properties and the register editor.
//
// It owns the tools' windows and state. What belongs to other roles it is told: the systems and
// the current system (read only), the applied configuration (read only), and what it asks of the
// acquisition control and of the pages through callbacks. GUI thread only.

#include "model/board.h"
#include "model/config_tree.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class BoardProperties;
class GpuConfWidget;
class PowerMonitor;
class PowerMonitorMultiBoard;
class QAction;
class QPushButton;
class QWidget;

class BoardToolsController : public QObject {
    Q_OBJECT

  public:
    // What the tools ask of the acquisition control.
    struct acquisition_t {
        std::function<bool()> running = {};
        // The user asked for a stop that has not ended yet.
        std::function<bool()> user_stop_pending = {};
        // The window's Acquire On and Acquire Off.
        std::function<void()> start = {};
        std::function<void()> stop = {};
        // Stops the running acquisition and waits for its end; false when it did not end in time.
        std::function<bool()> stop_and_wait = {};
        // A benchmark is about to take the boards: the acquisition engine lets go of its buffers.
        std::function<void()> benchmark_ran = {};
    };

    struct context_t {
        QWidget* window = nullptr; // the parent of the tools' dialogs and monitors
        const systems_map_t& board_map;
        const uint32_t& current_system_id;
        const HostNode<Config_types>& applied;
        // The Debugging menu's trace switch, whose text says what it does next.
        QAction* trace_action = nullptr;
        // The system's multi-board properties dialog, null for a system of one board.
        std::function<QWidget*(uint32_t system_id)> multi_board_properties = {};
        // The GPU page of the current system, null without one.
        std::function<GpuConfWidget*()> current_gpu_page = {};
        acquisition_t acquisition = {};
    };

    explicit BoardToolsController(context_t context);
    ~BoardToolsController() override;
    BoardToolsController(const BoardToolsController&) = delete;
    BoardToolsController& operator=(const BoardToolsController&) = delete;

    // The live window's tools: the board properties dialog, and a power monitor per board (a
    // dialog of them for a system of several boards). A record viewer builds neither.
    void build_board_properties();
    void build_power_monitors();
    // The monitors of one system (a sync-device system made later), unless it has them; and their
    // release with the system.
    void build_power_monitors(uint32_t system_id);
    void release_power_monitors(uint32_t system_id);
    // The HUD's call-log button (a child of the window, shown in the HUD's left section): it opens
    // the log viewer and shows whether the trace is on, as the library has it now.
    QPushButton* make_api_log_button();
    // Lets go of the register editor, the board properties and the power monitors.
    void release();

    PowerMonitor* power_monitor(uint32_t system_id, uint32_t board_id) const;
    PowerMonitorMultiBoard* power_monitor_multi(uint32_t system_id) const;
    QWidget* chips_editor() const { return m_chips_editor; }
    BoardProperties* board_properties() const { return m_board_properties; }
    QPushButton* api_log_button() const { return m_api_log_button; }
    // Board 1 of the current system is simulated, or there is none.
    bool board_1_simulated() const;

    // Tools > Power monitor: the system's multi-board dialog when it has one, else the monitor of
    // its board 1.
    void show_power_monitor();
    // The monitor of board 1 of the current system (the HUD's temperature field).
    void show_board_1_power_monitor();
    // Debugging: the trace on or off, a viewer on the log, the log emptied (a running acquisition
    // is stopped first and started again after).
    void toggle_api_trace();
    void view_api_log();
    void clear_api_log();
    void run_bus_benchmark();
    void run_managed_buffers_benchmark();
    void run_disk_benchmark();
    // "Generate linearization function": a k-clock record of board 1 of the current system becomes
    // "Linearization.bin" in the working folder, and the GPU page selects it. While an acquisition
    // runs it is stopped first (and not started again).
    void generate_linearization_function();
    // F4: the current system's multi-board properties, else those of its board 1.
    void show_current_board_properties();
    // The systems page's "Properties...".
    void show_board_properties(uint32_t system_id, uint32_t board_id);
    // Ctrl+F5: the register editor, made on first use.
    void show_register_editor();

  private:
    // The trace switch's action text and the HUD button's tool tip and icon.
    void show_api_trace_state(bool on);
    // Stops a running acquisition and waits for its end; false (and told) when it did not end.
    bool stop_for_benchmark();
    // A benchmark of the board's bus: board 1 is real and the acquisition has ended; the engine
    // is told it lets go of its buffers. False when the benchmark is not run.
    bool ready_for_board_benchmark();

    context_t m_context;
    BoardProperties* m_board_properties = nullptr;
    QWidget* m_chips_editor = nullptr;
    QPushButton* m_api_log_button = nullptr;
    std::map<std::pair<uint32_t, uint32_t>, QPointer<PowerMonitor>> m_power_monitors; // (system, board)
    std::map<uint32_t, PowerMonitorMultiBoard*> m_power_monitor_multi;                // per system, owned
    bool m_api_log_clear_stopped = false; // the clear command stopped the acquisition
};
